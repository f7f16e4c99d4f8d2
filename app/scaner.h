// The main window, as far as scanning needs it: the worker threads and dialogs, the scan requests,
// the page list and the close handler.
#pragma once

#include <QMainWindow>

#include "PageNaming.h"

class CSaveImage;
class CScan;
class QLabel;
class QListWidget;
class Schedule;
class SetParam;

class scaner : public QMainWindow {
    Q_OBJECT
  public:
    explicit scaner(QWidget* parent = nullptr);
    ~scaner() override;

    SetParam* setParam() const { return m_setparam; }
    Schedule* schedule() const { return m_schedule; }
    CScan* scanThread() const { return m_scan; }
    CSaveImage* saveThread() const { return m_save; }
    QListWidget* pageList() const { return listWidget; }
    int scanMode() const { return m_scanMode; }

    void StartScanimage(SCANMODE mode);
    void setAllWidgetEnable(bool enable);
    void interfaces_clicked();
    // Stops the worker threads and shuts SANE down; runs once.
    void shutDown();

  public slots:
    void insertscan();
    void addscan();
    void on_scan_action_triggered();
    void add_listweight(int position, QString path, bool first);
    void set_mainWindowEnable();
    void showscanner();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QListWidget* listWidget;
    QLabel* m_view;
    QLabel* m_status;
    CScan* m_scan;
    CSaveImage* m_save;
    Schedule* m_schedule;
    SetParam* m_setparam;
    int m_scanMode = APPEND;
    bool m_shutDown = false;
};
