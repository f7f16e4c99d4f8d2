// The main window's export: the export of all pages through the export settings, the export of the
// selected pages through a save dialog, and the progress slots that the export thread and the
// scanning thread's batch documents report to, with the question to delete the exported pages.
#pragma once

#include <QObject>
#include <QString>

class CScan;
class CommonProgressDlg;
class ExportSetting;
class ProgressDialog;
class QAction;
class SelFormatOutput;
class scaner;

class ExportActions : public QObject {
    Q_OBJECT
  public:
    // Creates the export thread and starts it, the settings and the two progress dialogs.
    ExportActions(scaner* window, CScan* scan);
    ~ExportActions() override;

    SelFormatOutput* exportThread() const { return m_thread; }
    ExportSetting* exportSetting() const { return m_setting; }
    ProgressDialog* progressDialog() const { return m_progress; }
    CommonProgressDlg* commonProgressDialog() const { return m_common; }
    // The rotate actions post their job with this set, so that the simple dialog shows it.
    void setRotateJob(bool on) { m_rotateJob = on; }
    // Ends the export thread; run once at shut-down.
    void stop();
    // Test seam: the pauses before the end question (1 s and 0.5 s).
    void setEndPausesForTest(unsigned long firstMs, unsigned long secondMs);

  public slots:
    void on_action_saveasAll_triggered();
    void start_export_image();
    void saveas_ofd_tiff();
    void progress_convert_show(bool start, int value);
    void progress_convert_index(int i);
    void progress_convert_remaintime(int micros);
    void progress_convert_opt(QString text);
    void progress_convert_time(QString text);
    void progress_convert_imagename(QString name);

  private slots:
    void batch_document(QString path, int start);
    void batch_show(bool start, int value);

  private:
    void wakeExport();
    // offerDelete false: only tells where the document went.
    void endOfDocument(int code, const QString& name, bool allPages, int batchStart, bool offerDelete);

    scaner* m_window;
    SelFormatOutput* m_thread;
    ExportSetting* m_setting;
    ProgressDialog* m_progress;
    CommonProgressDlg* m_common;
    bool m_rotateJob = false;
    bool m_exportAll = false;
    bool m_stopped = false;
    QString m_batchPath;
    int m_batchStart = -1;
    unsigned long m_pause1 = 1000;
    unsigned long m_pause2 = 500;
};
