// The first window: the device search, its searching dialog and the list of supported scanners.
#pragma once

#include <QDialog>
#include <QMap>
#include <QStringList>
#include <QThread>

class QLabel;
class QListWidget;
class QMovie;
class QPushButton;
class scaner;

// Runs one search per start and reports it in a fixed order: searchdev(true), one senddev for each
// supported scanner, searchdev(false), and last showdevlist when m_found is set.
class CSimpleThread : public QThread {
    Q_OBJECT
  public:
    using QThread::QThread;
    // The search thread writes the flag without a lock, so read it once the thread has finished.
    bool found() const { return m_found; }

  signals:
    void searchdev(bool searching, bool found);
    void senddev(QString name, QString model);
    void showdevlist();

  protected:
    void run() override;

  private:
    bool m_found = false;
};

// One dialog with two faces in the same space: the searching text with its animation, or the error
// text with its button. searchdev_or_error swaps them.
class nodev : public QDialog {
    Q_OBJECT
  public:
    explicit nodev(QWidget* parent = nullptr);

  public slots:
    void searchdev_or_error(bool searching, bool found);
    void on_error_sure_clicked();

  private:
    QLabel* error;
    QPushButton* error_sure;
    QLabel* searching;
    QLabel* label;
    QMovie* m_movie;
};

class Devicelist : public QDialog {
    Q_OBJECT
  public:
    explicit Devicelist(QWidget* parent = nullptr);
    ~Devicelist() override;

    scaner* mainWindow() const { return m_main; }
    CSimpleThread* searchThread() const { return m_thread; }
    nodev* searchingDialog() const { return m_nodev; }

  public slots:
    void on_select_clicked();
    void showdevicelist();
    void on_cancel_clicked();
    void setdevicelist(QString name, QString model);
    void on_pushButton_clicked();

  signals:
    // name is borrowed from the sender; a receiver that keeps it must copy the text.
    void mopendevice(const char* name, QString model);

  private:
    void noScanner();

    QListWidget* devicelist;
    QPushButton* pushButton;
    QPushButton* select;
    QPushButton* cancel;
    CSimpleThread* m_thread;
    scaner* m_main;
    nodev* m_nodev;
    // A new search doesn't clear this map; a name found again overwrites its entry.
    QMap<QString, QString> m_names;  // SANE name → model
    QStringList m_rowNames;          // SANE name of each list row
    QByteArray m_openedName;
};
