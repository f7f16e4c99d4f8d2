// The export thread: exports a list of pages into one OFD (optionally with a text layer), multi-page
// TIFF or PDF document, or rotates a list of page files in place. Jobs come through exportJob.
#pragma once

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>

class QListWidgetItem;

class SelFormatOutput : public QThread {
    Q_OBJECT
  public:
    explicit SelFormatOutput(QObject* parent = nullptr);
    ~SelFormatOutput() override;

    QString getNameOnly() const;
    void setRotate(int degrees);
    void setFilename(const QString& base);
    void setStyle(int style);
    void setDoubleLayerOFD(bool on);
    void setNameFilter(const QString& filter);
    // Takes each item's page file (tool tip) and page number (text) now, on the caller's thread.
    void setWidgetItem(const QList<QListWidgetItem*>& items);
    void stop();
    // End code of the last export: 0 written, −1 cancelled, −2 failed (for tests and the main window).
    int lastEnd() const { return m_lastEnd; }

    // Test seam: the folder OFD_Init is given (default: the configuration folder).
    void setOfdConfigDirForTest(const QString& dir);

  public slots:
    void cancel_convert() { m_cancel = true; }

  signals:
    void progress_convert_show(bool show, int n);
    void progress_convert_opt(QString text);
    void progress_convert_index(int i);
    void progress_convert_remaintime(int t);
    void progress_convert_imagename(QString name);
    void progress_convert_time(QString text);

  protected:
    void run() override;

  private:
    struct Page {
        QString file;
        int number;
    };
    struct Job {
        bool rotate;
        int angle;
        int style;
        bool doubleLayer;
        QString base;
        QString filter;
        QList<Page> pages;
        QString ofdConfigDir;
    };
    void rotateSelectedImage(const Job& job);
    // 0, −1 or −2 as lastEnd.
    int saveImagesAsOfdOrTiff(const Job& job);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_lastEnd{0};
    // Job fields, guarded by mutex_saveas.
    bool m_rotate = false;
    bool m_doubleLayer = false;
    int m_angle = 0;
    int m_style = 0;
    QString m_outputName;
    QString m_base;
    QString m_filter;
    QList<Page> m_pages;
    QString m_ofdConfigDir;
};

// Rotates the page file in place as the page edits turn it (PageEdits::rotate): loaded and saved checked, through a temporary file and a rename. false leaves the file unchanged.
bool rotatePageFile(const QString& path, int degrees);
