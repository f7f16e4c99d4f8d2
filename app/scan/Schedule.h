// The scan progress dialog and the message box of the scan thread's device states.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

// The slots are the targets of the scan and save threads' signals. Whoever makes the dialog
// without a parent has to delete it.
class Schedule : public QDialog {
    Q_OBJECT
  public:
    explicit Schedule(QWidget* parent = nullptr);
    ~Schedule() override;

    void key_to_cancel_scan();
    // Still owned by the dialog; the caller must not delete it.
    QMessageBox* messageBox() const { return m_box; }
    // Stays true after a cancel until test_view_progress(false) arrives, even with the dialog
    // hidden.
    bool batchOnScreen() const { return m_scanning; }

  public slots:
    // With true it returns only once the dialog has been hidden.
    void test_view_progress(bool show);
    void set_scanProgress(int page, int value);
    void timerDone();
    void solt_scanNum(int n);
    void solt_invalid_path();
    void solt_sane_status_unsupported();
    void solt_sane_status_cancelled();
    void solt_sane_status_device_busy();
    void solt_sane_status_inval();
    void solt_sane_status_eof();
    void solt_sane_status_jammed();
    void solt_sane_status_no_docs();
    void solt_sane_status_cover_open();
    void solt_sane_status_io_error();
    void solt_sane_status_no_mem();
    void solt_sane_status_access_denied();
    void solt_sane_length_detection_denied();
    void solt_sane_status_error(int status);
    void solt_page_store_failed(QString message);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

  signals:
    void showscannerui();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Hides the dialog and blocks in the box until it is closed, or returns at once when the box
    // is already open.
    void showStatus(const QString& text);

    QPushButton* pushButton;
    QLabel* label_2;
    QLabel* page;
    QLabel* scanning;
    QLabel* scanend;
    QPushButton* pushButton_2;
    QLabel* page_2;
    QLabel* label_3;
    QProgressBar* progressBar;

    bool m_scanning = false;
    QTimer m_timer;
    QMessageBox* m_box;
};
