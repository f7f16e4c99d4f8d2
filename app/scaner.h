// The main window: creates the dialogs and worker threads and connects them; the view, zoom,
// show/hide, settings, help and close handling; the scan requests and the page list.
#pragma once

#include <QMainWindow>

#include "PageNaming.h"

class CSaveImage;
class CScan;
class CSimpleThread;
class CTestUSB;
class EditActions;
class ExportActions;
class QActionGroup;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTextEdit;
class Schedule;
class SetParam;
class Ui_scaner;
class about;

class scaner : public QMainWindow {
    Q_OBJECT
  public:
    explicit scaner(QWidget* parent = nullptr);
    ~scaner() override;

    Ui_scaner* form() const { return ui; }
    SetParam* setParam() const { return m_setparam; }
    SetParam* getsetparam() const { return m_setparam; }
    Schedule* schedule() const { return m_schedule; }
    CScan* scanThread() const { return m_scan; }
    ExportActions* exportActions() const { return m_export; }
    EditActions* editActions() const { return m_edit; }
    CSaveImage* saveThread() const { return m_save; }
    CTestUSB* usbWatch() const { return m_testusb; }
    about* aboutBox() const { return m_about; }
    QMenu* pageMenu() const { return m_listMenu; }
    QTextEdit* recognitionPane() const { return m_ocrText; }
    QListWidget* pageList() const;
    int scanMode() const { return m_scanMode; }
    // The shown page's number (0: none), the file the view shows and the status line.
    int currentPageNo() const { return m_curPageNo; }
    QString currentFile() const { return m_curFile; }
    QString statusText() const { return m_statusText; }
    // The status line of the shown file, read again (after its file changed).
    void refreshStatus();
    // Lists the pages of a page table kept at the last close whose files still read as images, ids
    // 1 to n again; removes a database that keeps none. Run when a scanner is opened.
    void restoreKeptPages();
    // Test seam: the scan start mode that the page list follows.
    void setScanModeForTest(SCANMODE mode) { m_scanMode = mode; }

    void StartScanimage(SCANMODE mode);
    void setAllWidgetEnable(bool enable);
    // Stops the worker threads and the hot-plug watch and shuts SANE down; runs once.
    void shutDown();

    // The help document; the build's own by default.
    void setHelpDocument(const QString& path) { m_helpDocument = path; }
    QString helpDocument() const { return m_helpDocument; }
    // Test seam: the document viewer program.
    void setHelpViewerForTest(const QString& path) { m_helpViewer = path; }

  public slots:
    void insertscan();
    void addscan();
    void on_scan_action_triggered();
    void add_listweight(int position, QString path, bool first);
    void set_mainWindowEnable();
    void showscanner();
    void interfaces_clicked();
    void quit_clicked();
    void openDevMessagebox();
    void dsk_ClearList();
    void on_listWidget_itemClicked(QListWidgetItem* item);
    void setListWidgetCurrentIndex(QListWidgetItem* item);
    void deleteImage();
    // One item, or every selected item when none is given.
    void dsk_DeleteImage(QListWidgetItem* item = nullptr);
    void clearImageList();
    void mycustomContextMenuRequested(const QPoint& pos);

    void on_about_triggered();
    void on_help_triggered();
    void on_action_2_toggled(bool on);
    void on_action100_triggered();
    void on_real_size_triggered();
    void on_action_real_size_toggled(bool on);
    void on_action75_triggered();
    void on_action50_triggered();
    void on_action25_triggered();
    void on_action150_triggered();
    void on_action200_triggered();
    void on_action_autozoom_toggled(bool on);
    void on_action_all_toggled(bool on);
    void on_action_tool_toggled(bool on);
    void on_action_preview_toggled(bool on);
    void on_action_textview_toggled(bool on);
    void on_action_triggered();
    void setzoomdisabled(int scale);
    // Recognises the current page's stored file into the recognition pane.
    void on_start_recognize_triggered();
    // The page menu's "导出图片": the export of the selected pages.
    void exportSelectedPages();

  signals:
    // Commits (with a path) or drops (without) the view's brightness and contrast preview.
    void save_bc(char* path, int, unsigned);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildCodeActions();
    void buildPageMenu();
    // The tool bar gets the export of the selected pages; the window gets the actions with shortcuts.
    void placeHiddenActions();
    // Tools of a shown page (true) or of an emptied list (false).
    void setPageTools(bool pageLoaded);
    // Shows that the page file is missing and empties the view.
    void reportMissingPage();
    void showStatus(const QImage& image);
    // The item for a readable page file at row `row`; false when the file is no image.
    bool insertPageItem(int row, const QString& path);
    // A grey stand-in for a page whose folder is not there; it gets its thumbnail once it is.
    void insertAwayPageItem(int row, const QString& path);
    void renumber();
    void connectEditBar();
    // false when the user keeps the window open.
    bool askToClose();

    friend class EditActions;
    Ui_scaner* ui;
    QLabel* m_statusLabel;
    QTextEdit* m_ocrText;
    QMenu* m_listMenu;
    QList<QAction*> m_pageActions;  // the menu entries that need a page
    QActionGroup* m_zoomGroup;
    QActionGroup* m_showGroup;
    QAction* m_scanAct;
    QAction* m_prefsAct;
    QAction* m_metaAct;
    QAction* m_quitAct;
    CScan* m_scan;
    ExportActions* m_export;
    EditActions* m_edit;
    CSaveImage* m_save;
    CTestUSB* m_testusb;
    CSimpleThread* m_simple;
    Schedule* m_schedule;
    SetParam* m_setparam;
    about* m_about;
    QString m_helpDocument;
    QString m_helpViewer = QStringLiteral("/usr/bin") + QStringLiteral("/xdg-open");
    int m_scanMode = APPEND;
    int m_curPageNo = 0;
    QString m_curFile;
    QString m_pageFile;
    QString m_statusText;
    QString m_resolutionText;
    QListWidgetItem* m_curItem = nullptr;
    bool m_inListEdit = false;
    bool m_shutDown = false;
};
