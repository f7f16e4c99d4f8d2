// The progress dialogs of document jobs (count, file name, remaining time, cancel) and of simple
// operations (count and bar). Escape does not hide either while its job runs.
#pragma once

#include <QDialog>

// Declares two modal progress displays that are driven entirely from outside. Each keeps the total
// from setCount() and derives its "done/count" text from it, so the count has to be set before
// progress is reported. The detailed dialog also keeps the last time estimate and reports a cancel
// request by signal, without ending the job itself.
class QLabel;
class QProgressBar;
class QPushButton;

class ProgressDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    void setCount(int count);
    void setValue(int value);
    void setProgressLabel(int done);
    void setTitle(const QString& text);
    void setProgressFilename(const QString& text);
    // Replaces the "done/count" text until the next setCount() or setProgressLabel().
    void setProgressText(const QString& text);
    // Takes microseconds; the text is rounded up to 5 seconds.
    void setRemainTime(int micros);
    void setProgressEnd();

    QLabel* titleLabel() const { return m_title; }
    QLabel* remainTimeLabel() const { return m_remainTime; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QLabel* remainIndexLabel() const { return m_remainIndex; }
    QLabel* filenameLabel() const { return m_filename; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

  public slots:
    void updateProgressBar();
    void on_cancleButton_clicked();
    void reject() override;

  signals:
    void convert_cancled();

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Asks whether to cancel; anything but yes keeps the dialog open.
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* m_title;
    QProgressBar* m_bar;
    QLabel* m_progressLabel;
    QLabel* m_filename;
    QLabel* m_remainTime;
    QLabel* m_remainIndex;
    QPushButton* m_cancel;
    // The total that setProgressLabel() subtracts from to get the remaining items.
    int m_count = 0;
    int m_remain = 0;
};

class CommonProgressDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CommonProgressDlg(QWidget* parent = nullptr);
    void setCount(int count);
    void setValue(int value);
    void setProgressLabel(int done);
    QLabel* progressLabel() const { return m_label; }
    QProgressBar* progressBar() const { return m_bar; }

  public slots:
    void reject() override;

  private:
    QLabel* m_label;
    QProgressBar* m_bar;
    int m_count = 0;
};
