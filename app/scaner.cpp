/*
 * Runs the main window: starts scans, and keeps the page list, the shown page and the page
 * database in step. A scan request copies the settings to the scan and save threads, then wakes
 * the scan; each stored page comes back through scanAPage into add_listweight. List row r stands
 * for page r + 1, which is also the database id looked up for it. m_curPageNo names the shown
 * page; 0 means none, and code sets it to 0 to make on_listWidget_itemClicked load a page anew.
 * shutDown ends the threads before SANE.
 */
#include "scaner.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <set>

#include "AppPaths.h"
#include "CSaveImage.h"
#include "CScan.h"
#include "CTestUSB.h"
#include "Devicelist.h"
#include "EditActions.h"
#include "EditCache.h"
#include "ExportActions.h"
#include "FormWidgets.h"
#include "Globals.h"
#include "KeptPages.h"
#include "PageDatabase.h"
#include "PageItems.h"
#include "PageLoader.h"
#include "SaneApi.h"
#include "Schedule.h"
#include "about.h"
#include "setparam.h"
#include "ui_scaner.h"

// The order matters: setupUi comes before the code that works on its widgets, the helper objects
// before the connects that name them, and the scan and save threads start after their connects.
scaner::scaner(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_scaner), m_helpDocument(AppPaths::helpDocument()) {
    registerAppResources();
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("OrlixScan"));
    setContextMenuPolicy(Qt::NoContextMenu);

    // Enabled once a page is shown.
    for (QAction* a : {ui->zoom_in, ui->transfer_left, ui->transfer_right, ui->transfer_180,
                       ui->brightness_set, ui->contrast_set, ui->correct, ui->save, ui->undo, ui->redo})
        a->setEnabled(false);
    for (QPushButton* b : ui->pageEditButtons()) b->setEnabled(false);
    ui->listWidget->setAcceptDrops(true);

    m_setparam = new SetParam(this);
    m_about = new about(this);
    // Made without a parent, unlike its neighbours, so the destructor deletes it.
    m_schedule = new Schedule;
    m_simple = new CSimpleThread(this);
    m_scan = new CScan(this);
    m_save = new CSaveImage(this);
    m_export = new ExportActions(this, m_scan);

    connect(m_save, &CSaveImage::scanAPage, this, &scaner::add_listweight);
    connect(m_setparam, &SetParam::setparam_triggle_scan, this, &scaner::on_scan_action_triggered);
    ui->setBC->hide();

    buildCodeActions();
    connect(m_scan, &CScan::mopendevice, m_setparam, &SetParam::reopendevice);
    connect(m_scan, &CScan::test_progress, m_schedule, &Schedule::test_view_progress);
    connect(m_scan, &CScan::sign_scanNum, m_schedule, &Schedule::solt_scanNum);
    connect(m_scan, &CScan::sign_scanProgress, m_schedule, &Schedule::set_scanProgress);
    connect(m_save, &CSaveImage::sign_scanProgress, m_schedule, &Schedule::set_scanProgress);
    connect(m_schedule, &Schedule::showscannerui, this, &scaner::showscanner);
    connect(m_scan, &CScan::sign_invalid_path, m_schedule, &Schedule::solt_invalid_path);
    connect(m_scan, &CScan::sane_status_unsupported, m_schedule, &Schedule::solt_sane_status_unsupported);
    connect(m_scan, &CScan::sane_status_cancelled, m_schedule, &Schedule::solt_sane_status_cancelled);
    connect(m_scan, &CScan::sane_status_device_busy, m_schedule, &Schedule::solt_sane_status_device_busy);
    connect(m_scan, &CScan::sane_status_inval, m_schedule, &Schedule::solt_sane_status_inval);
    connect(m_scan, &CScan::sane_status_eof, m_schedule, &Schedule::solt_sane_status_eof);
    connect(m_scan, &CScan::sane_status_jammed, m_schedule, &Schedule::solt_sane_status_jammed);
    connect(m_scan, &CScan::sane_status_no_docs, m_schedule, &Schedule::solt_sane_status_no_docs);
    connect(m_scan, &CScan::sane_status_cover_open, m_schedule, &Schedule::solt_sane_status_cover_open);
    connect(m_scan, &CScan::sane_status_io_error, m_schedule, &Schedule::solt_sane_status_io_error);
    connect(m_scan, &CScan::sane_status_no_mem, m_schedule, &Schedule::solt_sane_status_no_mem);
    connect(m_scan, &CScan::sane_status_access_denied, m_schedule, &Schedule::solt_sane_status_access_denied);
    connect(m_scan, &CScan::sane_length_detection_denied, m_schedule,
            &Schedule::solt_sane_length_detection_denied);
    connect(m_scan, &CScan::sane_status_error, m_schedule, &Schedule::solt_sane_status_error);
    connect(m_scan, &CScan::sign_pageStoreFailed, m_schedule, &Schedule::solt_page_store_failed);
    connect(m_scan, &CScan::set_mainWindowEnable, this, &scaner::set_mainWindowEnable);
    // Slider and spin box drive each other; the circle ends because setValue emits valueChanged
    // only when the value differs.
    connect(ui->contrast, &QSlider::valueChanged, ui->contrast_value, &QSpinBox::setValue);
    connect(ui->contrast_value, qOverload<int>(&QSpinBox::valueChanged), ui->contrast, &QSlider::setValue);
    connect(ui->brightness, &QSlider::valueChanged, ui->brightness_value, &QSpinBox::setValue);
    connect(ui->brightness_value, qOverload<int>(&QSpinBox::valueChanged), ui->brightness,
            &QSlider::setValue);
    connectEditBar();
    m_edit = new EditActions(this);
    connect(ui->action_help, &QAction::triggered, this, &scaner::on_help_triggered);
    connect(ui->action_about, &QAction::triggered, this, &scaner::on_about_triggered);
    connect(ui->action_quit, &QAction::triggered, this, &scaner::quit_clicked);
    connect(ui->setting, &QAction::triggered, this, &scaner::interfaces_clicked);
    connect(ui->action_insertscan, &QAction::triggered, this, &scaner::insertscan);
    connect(ui->action_deleteimage, &QAction::triggered, this, &scaner::deleteImage);
    connect(ui->action_clearimage, &QAction::triggered, this, &scaner::clearImageList);
    connect(ui->listWidget, &QMyListWidget::myMouseReleaseEvent, this, &scaner::mycustomContextMenuRequested);
    connect(ui->listWidget, &QMyListWidget::setMyCurrentIndex, this, &scaner::setListWidgetCurrentIndex);
    connect(ui->listWidget, &QMyListWidget::keyMovedTo, this, &scaner::on_listWidget_itemClicked);
    connect(this, &scaner::save_bc, ui->picturebox, &PictureBox::save_image);
    // Closing the dock by its own button unchecks the menu entry. The reverse way runs through
    // on_action_textview_toggled, and setChecked with an unchanged state emits nothing, so the two
    // do not chase each other.
    connect(ui->ocrresoult, &QDockWidget::visibilityChanged, ui->action_textview, &QAction::setChecked);
    ui->action_saveas->setEnabled(false);
    ui->action_saveasAll->setEnabled(false);

    ui->m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea {background-color:rgb(245,245,245);;}"));
    ui->m_scrollArea->viewport()->setStyleSheet(QStringLiteral("background-color:rgb(245,245,245);;"));
    ui->picturebox->setBackground(QBrush(QColor(245, 245, 245), Qt::SolidPattern));
    ui->picturebox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->picturebox->setFocusPolicy(Qt::StrongFocus);

    // Started after the connects above, so a signal sent early in either thread already has its
    // slot.
    m_scan->start();
    m_save->start();

    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    m_ocrText = new QTextEdit(ui->dockWidgetContents_3);
    m_ocrText->setObjectName(QStringLiteral("ocrText"));
    ui->verticalLayout_3->addWidget(m_ocrText);
    m_zoomGroup = new QActionGroup(this);
    for (QAction* a : {ui->action25, ui->action50, ui->action75, ui->action100, ui->action150, ui->action200,
                       ui->action_autozoom, ui->action_real_size})
        m_zoomGroup->addAction(a);
    // Exclusive: checking one action unchecks the one before it, which sends that action's toggled
    // signal with false.
    m_zoomGroup->setExclusive(true);
    m_showGroup = new QActionGroup(this);
    m_showGroup->addAction(ui->action_all);
    m_showGroup->addAction(ui->action_hide);
    m_showGroup->setExclusive(true);

    m_statusLabel = new QLabel(QStringLiteral("就绪"), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    ui->statusBar->addPermanentWidget(m_statusLabel);
    buildPageMenu();

    ui->menuBar->hide();
    placeHiddenActions();
    ui->action_split->setVisible(false);
    ui->action_merge->setVisible(false);

    m_testusb = new CTestUSB(this);
    m_testusb->start();
    connect(m_testusb, &CTestUSB::reopendevice, m_scan, &CScan::monitor_opendevice);
    connect(m_testusb, &CTestUSB::reOpenMessagebox, this, &scaner::openDevMessagebox);
}

scaner::~scaner() {
    // Does nothing if closeEvent has run it already. It has to come before the deletes: the
    // threads' signals reach m_schedule, and a QThread destroyed while it runs aborts the program.
    shutDown();
    delete m_schedule;
    delete ui;
}

void scaner::buildCodeActions() {
    m_scanAct = new QAction(QStringLiteral("扫描"), this);
    m_prefsAct = new QAction(QStringLiteral("首选项"), this);
    m_metaAct = new QAction(QStringLiteral("元数据"), this);
    m_quitAct = new QAction(QStringLiteral("退出"), this);
    ui->menu_1->addAction(m_scanAct);
    ui->menu_1->addAction(m_prefsAct);
    ui->menu_1->addAction(m_quitAct);
    connect(m_scanAct, &QAction::triggered, this, &scaner::on_scan_action_triggered);
    connect(m_prefsAct, &QAction::triggered, this, &scaner::interfaces_clicked);
    connect(m_quitAct, &QAction::triggered, this, &scaner::quit_clicked);
}

void scaner::placeHiddenActions() {
    // The export of the selected pages is otherwise only in the hidden menu bar.
    const QList<QAction*> bar = ui->toolBar->actions();
    // Goes right after action_saveasAll. If that is the last action, value() is out of range and
    // gives null, and insertAction then appends; if it is not in the bar, indexOf's -1 becomes
    // index 0 and the action goes first.
    ui->toolBar->insertAction(bar.value(bar.indexOf(ui->action_saveasAll) + 1), ui->action_saveas);
    ui->action_saveas->setIcon(appIcon("export-selected"));
    ui->action_saveas->setToolTip(QStringLiteral("导出选中图片"));
    // Shortcuts fire only for actions that belong to a shown widget.
    ui->zoomout->setShortcut(QKeySequence::ZoomIn);
    // The key names and the slot names run crosswise: the ZoomIn key reaches PictureBox::zoomout,
    // the ZoomOut key zoomin.
    ui->zoomin->setShortcut(QKeySequence::ZoomOut);
    connect(ui->zoomout, &QAction::triggered, ui->picturebox, &PictureBox::zoomout);
    connect(ui->zoomin, &QAction::triggered, ui->picturebox, &PictureBox::zoomin);
    addActions({ui->undo, ui->redo, ui->save, ui->zoomout, ui->zoomin});
}

void scaner::exportSelectedPages() {
    m_export->saveas_ofd_tiff();
}

void scaner::connectEditBar() {
    PictureBox* view = ui->picturebox;
    connect(ui->pushButton_zoomout, &QPushButton::clicked, view, &PictureBox::zoomout);
    connect(ui->pushButton_zoomin, &QPushButton::clicked, view, &PictureBox::zoomin);
    connect(ui->pushButton_autosize, &QPushButton::clicked, view, &PictureBox::setautosize);
    connect(ui->pushButton_real_size, &QPushButton::clicked, this, &scaner::on_real_size_triggered);
    connect(ui->pushButton_drag, &QPushButton::toggled, this, &scaner::on_action_2_toggled);
}

void scaner::buildPageMenu() {
    m_listMenu = new QMenu(this);
    m_listMenu->setStyleSheet(QStringLiteral("background-color:rgb(225,225,225);"));
    struct Entry {
        const char* icon;
        const char* text;
        const char* tip;
        void (scaner::*slot)();
    } const entries[] = {
        {"scan-insert", "插入扫描", "在当前位置之前插入", &scaner::insertscan},
        {"scan-append", "追加扫描", "在当前位置之后追加", &scaner::addscan},
        {"scan", "正常扫描", "在文件列表末尾追加扫描", &scaner::on_scan_action_triggered},
        {nullptr, nullptr, nullptr, nullptr},
        {"delete", "删除图片", "删除选中图片", &scaner::deleteImage},
        {"clear-list", "清空图片", "删除列表中的所有图片", &scaner::clearImageList},
        {"export", "导出图片", "导出选中图片", &scaner::exportSelectedPages},
    };
    for (const Entry& e : entries) {
        if (!e.text) {
            m_listMenu->addSeparator();
            continue;
        }
        QAction* a = m_listMenu->addAction(appIcon(e.icon), QString::fromUtf8(e.text));
        a->setToolTip(QString::fromUtf8(e.tip));
        a->setIconVisibleInMenu(true);
        if (e.slot) connect(a, &QAction::triggered, this, e.slot);
        // The plain scan stays out of the list, so mycustomContextMenuRequested leaves it enabled
        // when there is no page; the other five entries are switched.
        if (e.slot != &scaner::on_scan_action_triggered) m_pageActions << a;
    }
}

QListWidget* scaner::pageList() const {
    return ui->listWidget;
}

void scaner::shutDown() {
    // closeEvent and the destructor both come here; the second call must not stop the threads or
    // leave SANE again.
    if (m_shutDown) return;
    m_shutDown = true;
    // The watch may be in a re-open; it ends first so that nothing calls SANE after sane_exit.
    m_testusb->stop();
    m_export->stop();
    // Stopping the scan thread takes its mutex, which it frees only when it waits between batches:
    // a running batch ends first, its pages still reaching the page store thread.
    m_scan->stop();
    m_save->stop();
    m_testusb->wait();
    m_scan->wait();
    m_save->wait();
    sane().exit();
}

bool scaner::askToClose() {
    if (ui->listWidget->count() == 0) {
        return QMessageBox::question(nullptr, QStringLiteral("关闭提示"), QStringLiteral("是否确认关闭"),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("关闭提示"), QStringLiteral("是否清空图片并退出"),
                    QMessageBox::NoButton, this);
    QPushButton* clear = box.addButton(QStringLiteral("清空"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QStringLiteral("不清空"), QMessageBox::RejectRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    // Two buttons have RejectRole, so Qt cannot tell which one Esc means; without this line Esc
    // would choose no button.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == clear) {
        // Deletes the page files and the database. The keep answer leaves both on disk, where
        // restoreKeptPages finds them; cancel returns false and the window stays.
        dsk_ClearList();
        return true;
    }
    return box.clickedButton() == keep;
}

void scaner::closeEvent(QCloseEvent* event) {
    // After a shutDown the question is skipped, as the close can no longer be taken back.
    if (!m_shutDown && !askToClose()) {
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
}

void scaner::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}

void scaner::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ui->picturebox->setMaxwindows(true);
}

void scaner::keyPressEvent(QKeyEvent* event) {
    // For a batch without the progress dialog; when the dialog is in use it handles Esc itself.
    if (event->key() == Qt::Key_Escape && is_scanning && !show_progressui) m_schedule->key_to_cancel_scan();
}

void scaner::quit_clicked() {
    close();
}

void scaner::interfaces_clicked() {
    if (!device) {
        QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("无可用的扫描仪"));
        return;
    }
    m_setparam->setScannerInfo();
    m_setparam->exec();
}

void scaner::openDevMessagebox() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("扫描仪已接入"),
                    QMessageBox::NoButton, this);
    box.setStandardButtons(QMessageBox::NoButton);  // no Ok button added when shown
    // With &box as context the call is dropped if the box is destroyed first; otherwise it closes
    // the box after two seconds, which is its way out without buttons.
    QTimer::singleShot(2000, &box, &QMessageBox::accept);
    box.exec();
}

void scaner::on_about_triggered() {
    m_about->show();
}

void scaner::on_help_triggered() {
    if (m_helpDocument.isEmpty() || !QFileInfo::exists(m_helpDocument)) {
        QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("加载帮助文件失败"));
        return;
    }
    if (!QFileInfo::exists(m_helpViewer)) {
        QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("加载帮助阅读器组件失败"));
        return;
    }
    // A viewer that could start no browser (none installed, or none that runs for this user, as for
    // root) ends with a failure code; the user is told where the document is.
    if (QProcess::execute(m_helpViewer, QStringList{m_helpDocument}) != 0)
        QMessageBox::critical(this, QStringLiteral("提示"),
                              QStringLiteral("无法启动浏览器打开帮助文件，请手动打开：%1").arg(m_helpDocument));
}

void scaner::on_action_2_toggled(bool on) {
    ui->m_scrollArea->setMouseMoveEnable(on);
    ui->picturebox->setRipewhiteEnable(0, on);
    if (on) ui->m_scrollArea->setCursor(Qt::ArrowCursor);
}

void scaner::on_action100_triggered() {
    ui->picturebox->setrealsize(1.0);
}

void scaner::on_real_size_triggered() {
    ui->picturebox->setrealsize(1.0);
}

void scaner::on_action_real_size_toggled(bool on) {
    // Unchecking comes here as well, when another zoom action of the exclusive group is taken;
    // acting on it would override the zoom just chosen.
    if (on) ui->picturebox->setrealsize(1.0);
}

void scaner::on_action75_triggered() {
    ui->picturebox->setrealsize(0.75);
}

void scaner::on_action50_triggered() {
    ui->picturebox->setrealsize(0.5);
}

void scaner::on_action25_triggered() {
    ui->picturebox->setrealsize(0.25);
}

void scaner::on_action150_triggered() {
    ui->picturebox->setrealsize(1.5);
}

void scaner::on_action200_triggered() {
    ui->picturebox->setrealsize(2.0);
}

void scaner::on_action_autozoom_toggled(bool on) {
    if (on) ui->picturebox->setautosize();
}

void scaner::on_action_all_toggled(bool on) {
    // The two actions carry the change on through their own toggled slots, which keeps their check
    // marks true. Checking action_hide unchecks action_all through the exclusive group, and so
    // hides both.
    ui->action_tool->setChecked(on);
    ui->action_preview->setChecked(on);
}

void scaner::on_action_tool_toggled(bool on) {
    ui->toolBar->setVisible(on);
    ui->view_edit->setVisible(on);
}

void scaner::on_action_preview_toggled(bool on) {
    ui->dockWidget->setVisible(on);
}

void scaner::on_action_textview_toggled(bool on) {
    ui->ocrresoult->setVisible(on);
}

void scaner::on_action_triggered() {
    ui->picturebox->refreshWindow();
}

void scaner::setzoomdisabled(int scale) {
    ui->picturebox->setScale(scale);
}

void scaner::insertscan() {
    // The new pages go before the current one, so the list must hold a page; addscan has no such
    // check and also runs on an empty list.
    if (ui->listWidget->count() == 0) {
        QMessageBox::critical(nullptr, QStringLiteral("提示"), QStringLiteral("请先选择插入图片的位置"));
        return;
    }
    // Kept beyond the request: add_listweight reads it for each page that comes back.
    m_scanMode = INSERT_BEFORE;
    StartScanimage(INSERT_BEFORE);
}

void scaner::addscan() {
    m_scanMode = INSERT_AFTER;
    StartScanimage(INSERT_AFTER);
}

void scaner::on_scan_action_triggered() {
    m_scanMode = APPEND;
    StartScanimage(APPEND);
}

void scaner::StartScanimage(SCANMODE mode) {
    if (!device) {
        QMessageBox::critical(nullptr, QStringLiteral("提示"),
                              QStringLiteral("没有可用的扫描仪，请连接扫描仪"));
        return;
    }
    bool autormgray = false, blackBorder = false, brighten = false;
    int fileType = 0, gammaMode = 0, borderWidth = 0, quality = 0, resolution = 0;
    m_setparam->getImageConfig(autormgray, fileType, gammaMode, blackBorder, borderWidth, quality, brighten,
                               resolution);
    QString prefix, dateFormat;
    bool dateOn = false, timeOn = false, overwrite = false;
    int digits = 0;
    m_setparam->getNameFormat(prefix, dateFormat, dateOn, timeOn, digits, overwrite);
    m_save->SetImageConfig(autormgray, fileType, gammaMode, blackBorder, borderWidth, quality, brighten,
                           resolution);
    m_scan->setdevice(device);
    m_scan->setfiletype(fileType);
    m_save->SetFilenameFormat(prefix, dateFormat, dateOn, timeOn, digits, overwrite);
    m_scan->setNameRule({prefix, dateFormat, dateOn, timeOn, digits});
    // The row is taken now, before a new page shifts it; it is -1 when no item is current.
    m_save->setCurrentIndex(ui->listWidget->currentRow());
    m_save->setScanMode(mode);
    // Without the progress dialog the window's parts are locked against changes to the list during
    // the batch; set_mainWindowEnable unlocks them.
    if (!show_progressui) setAllWidgetEnable(false);
    // Comes last: from here the scan thread may run with the settings, so none of them may be set
    // after it.
    scanRequest.wake();
}

void scaner::setAllWidgetEnable(bool enable) {
    // The window itself and its status bar stay enabled, so keyPressEvent still gets Esc, as the
    // status text promises.
    for (QWidget* w :
         {centralWidget(), static_cast<QWidget*>(ui->toolBar), static_cast<QWidget*>(ui->menuBar),
          static_cast<QWidget*>(ui->dockWidget), static_cast<QWidget*>(ui->ocrresoult)})
        w->setEnabled(enable);
    m_statusLabel->setText(enable ? QStringLiteral("就绪") : QStringLiteral("Esc取消扫描"));
}

void scaner::set_mainWindowEnable() {
    setAllWidgetEnable(true);
}

void scaner::showscanner() {
    mShowmainui = true;
    show();
}

void scaner::renumber() {
    QListWidget* list = ui->listWidget;
    for (int r = 0; r < list->count(); ++r) list->item(r)->setText(QString::asprintf("%05d", r + 1));
}

void scaner::insertAwayPageItem(int row, const QString& path) {
    // Stands in for a page that cannot be read now, in the 3:4 shape of an upright sheet: a height
    // of 200 would give a width of 150.
    QImage blank(kThumbnailHeight * 3 / 4, kThumbnailHeight, QImage::Format_RGB32);
    blank.fill(Qt::lightGray);
    QListWidget* list = ui->listWidget;
    QListWidgetItem* item = makePageItem(blank, blank.size(), path, row, list->iconSize().width());
    // on_listWidget_itemClicked looks for this mark to put in the real thumbnail once the file can
    // be loaded.
    item->setData(kAwayPageRole, true);
    list->insertItem(std::clamp(row, 0, list->count()), item);
}

bool scaner::insertPageItem(int row, const QString& path) {
    QSize pageSize;
    const QImage page = loadPageThumbnail(path, kThumbnailHeight, &pageSize);
    // Fails before the list is touched, so a caller that gets false has nothing to undo.
    if (page.isNull()) return false;
    QListWidget* list = ui->listWidget;
    QListWidgetItem* item = makePageItem(page, pageSize, path, row, list->iconSize().width());
    // The clamp turns a row past the end into an append; the list owns the item from here.
    list->insertItem(std::clamp(row, 0, list->count()), item);
    return true;
}

void scaner::add_listweight(int position, QString path, bool first) {
    QListWidget* list = ui->listWidget;
    if (!insertPageItem(position, path)) return;
    // Finds the item just inserted: with 3 items and position 9 the insert is clamped to row 3,
    // and so is this, as the count is now 4.
    QListWidgetItem* item = list->item(std::clamp(position, 0, list->count() - 1));
    renumber();
    if (m_scanMode == INSERT_BEFORE || m_scanMode == INSERT_AFTER || m_inListEdit) {
        // The shown page has moved down by the page put before it, so page 2 is now page 3, and a
        // click on it must still count as the same page. Pages inserted after it leave its number
        // alone, and 0 stays 0, as no page is shown.
        if (m_scanMode == INSERT_BEFORE && !m_inListEdit && m_curPageNo != 0) ++m_curPageNo;
        return;
    }
    // Of an appended batch only the first page is brought to the view; the rest just lengthen the
    // list.
    if (!first) return;
    list->clearSelection();
    list->setCurrentItem(item);
    // Otherwise a page with the number already shown would take the short branch and not be
    // loaded.
    m_curPageNo = 0;
    on_listWidget_itemClicked(item);
}

void scaner::reportMissingPage() {
    ui->picturebox->clearpaint();
    QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("文件不存在"), QMessageBox::Ok);
    ui->statusBar->clearMessage();
}

void scaner::showStatus(const QImage& image) {
    // The page's own name, with the size of what the view shows (an edit step's file until saved).
    const QString name = QFileInfo(m_pageFile.isEmpty() ? m_curFile : m_pageFile).fileName();
    m_statusText =
        pageStatusText(name, image.width(), image.height(), m_resolutionText, QFileInfo(m_curFile).size());
    ui->statusBar->showMessage(m_statusText);
}

void scaner::refreshStatus() {
    // Reads the file again, since an edit may have changed both its pixels and its size.
    if (QFileInfo::exists(m_curFile)) showStatus(loadPageImage(m_curFile));
}

void scaner::on_listWidget_itemClicked(QListWidgetItem* item) {
    QListWidget* list = ui->listWidget;
    if (!item || list->row(item) < 0) return;
    const int n = list->row(item) + 1;
    // A click on the page already shown refreshes the status line and leaves the view, the history
    // and the text alone.
    if (n == m_curPageNo) {
        if (!QFileInfo::exists(m_curFile)) {
            reportMissingPage();
            return;
        }
        showStatus(loadPageImage(m_curFile));
        return;
    }
    // Set before anything can fail: if the file is missing, the next click takes the branch above
    // and reports it again.
    m_curPageNo = n;
    // dsk_DeleteImage and dsk_ClearList reset this pointer when the item goes, so that it does not
    // dangle.
    m_curItem = list->currentItem();
    // The pane holds the text of the shown page only.
    m_ocrText->clear();
    clearHistory();
    {
        PageDatabase db(AppPaths::databaseFile());
        // The id equals the list position counted from 1, so row 4 reads id 5; this holds only
        // while list and table change together.
        if (const std::optional<PageRow> row = db.rowById(n)) {
            m_curFile = m_pageFile = row->filename;
            m_resolutionText = QString::number(row->resolution);
        } else {
            // No row: the page file of the item itself, never the previous page's.
            m_curFile = m_pageFile = item->toolTip();
            m_resolutionText.clear();
        }
    }
    if (!QFileInfo::exists(m_curFile)) {
        reportMissingPage();
        return;
    }
    const QImage image = loadPageImage(m_curFile);
    // A page whose folder has come back gets its thumbnail.
    if (item->data(kAwayPageRole).toBool() && !image.isNull()) {
        // The mark is cleared along with the icon change, so later clicks skip this.
        item->setIcon(pageThumbnail(m_curFile));
        item->setData(kAwayPageRole, QVariant());
    }
    // A null image alone does not say why; the size test separates a page over the bound, which
    // gets its own message and an empty view.
    if (image.isNull() && pageFileTooLarge(m_curFile)) {
        ui->picturebox->clearpaint();
        ui->statusBar->clearMessage();
        QMessageBox::warning(this, QStringLiteral("提示"), pageTooLargeText(), QMessageBox::Ok);
        return;
    }
    showStatus(image);
    ui->picturebox->setImage(image);
    setPageTools(true);
    // A new page starts with neutral sliders; the spin boxes follow through valueChanged.
    ui->brightness->setValue(0);
    ui->contrast->setValue(0);
    ui->setBC->hide();
}

void scaner::setPageTools(bool pageLoaded) {
    for (QAction* a : {ui->transfer_left, ui->transfer_right, ui->transfer_180, ui->brightness_set,
                       ui->contrast_set, ui->correct, ui->action_saveas, ui->action_saveasAll})
        a->setEnabled(pageLoaded);
    for (QPushButton* b :
         {ui->pushButton_tranleft, ui->pushButton_tranright, ui->pushButton_tran180, ui->pushButton_ripein,
          ui->pushButton_ripeout, ui->pushButton_correct, ui->pushButton_split_LR, ui->pushButton_split_TB,
          ui->pushButton_merge_LR, ui->pushButton_merge_TB})
        b->setEnabled(pageLoaded);
    // Off in both cases: a page just loaded has no edit to undo, redo or save.
    for (QPushButton* b : {ui->pushButton_undo, ui->pushButton_redo, ui->pushButton_save})
        b->setEnabled(false);
    if (pageLoaded) {
        for (QAction* a : {ui->undo, ui->redo, ui->save}) a->setEnabled(false);
        ui->view_edit->setEnabled(true);
    } else {
        ui->statusBar->clearMessage();
    }
}

void scaner::setListWidgetCurrentIndex(QListWidgetItem* item) {
    if (!item || ui->listWidget->row(item) < 0) return;
    ui->listWidget->setCurrentItem(item);
    m_curPageNo = 0;
    on_listWidget_itemClicked(item);
}

void scaner::deleteImage() {
    if (!ui->listWidget->currentItem()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请选择需要删除的图片"));
        return;
    }
    if (QMessageBox::question(this, QStringLiteral("删除提示"), QStringLiteral("是否删除选中的图片"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
        dsk_DeleteImage();
}

void scaner::dsk_DeleteImage(QListWidgetItem* item) {
    QListWidget* list = ui->listWidget;
    // A given item is deleted alone; with none, the selection is taken, which may hold several
    // pages.
    const QList<QListWidgetItem*> chosen = item ? QList<QListWidgetItem*>{item} : list->selectedItems();
    if (chosen.isEmpty()) return;
    QList<int> ids;
    for (QListWidgetItem* it : chosen) {
        const int n = ui->listWidget->pageNumber(it);
        if (n == 0) return;  // not a page number of this list: nothing is deleted
        ids << n;
    }
    {
        PageDatabase db(AppPaths::databaseFile());
        // The database goes first: if it refuses, files and items are still whole and the list is
        // unchanged.
        if (!db.deletePages(ids)) return;
    }
    // The rows are gone: now the files and the items.
    for (int k = chosen.size() - 1; k >= 0; --k) {
        // toolTip holds the page file's path in this list, so other text must not be put there.
        QFile::remove(chosen[k]->toolTip());
        if (chosen[k] == m_curItem) m_curItem = nullptr;
        // takeItem hands the item over, so it is deleted here. The row is looked up at each step
        // because earlier removals shift the others.
        delete list->takeItem(list->row(chosen[k]));
    }
    m_curPageNo = 0;
    if (list->count() > 0) {
        // After page 2 of 4 goes, the old pages 3 and 4 become 00002 and 00003.
        renumber();
        list->setCurrentRow(0);
        on_listWidget_itemClicked(list->item(0));
    } else {
        ui->picturebox->clearpaint();
        setPageTools(false);
    }
}

void scaner::clearImageList() {
    if (ui->listWidget->count() == 0) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("列表已为空"));
        return;
    }
    if (QMessageBox::question(this, QStringLiteral("清空提示"), QStringLiteral("是否清空列表"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
        dsk_ClearList();
}

void scaner::dsk_ClearList() {
    QListWidget* list = ui->listWidget;
    QStringList files;
    // Collected before clear(), which deletes the items that hold the paths.
    for (int r = 0; r < list->count(); ++r) files << list->item(r)->toolTip();
    list->clear();
    m_curItem = nullptr;
    m_ocrText->clear();
    ui->picturebox->clearpaint();
    m_curPageNo = 0;
    {
        PageDatabase db(AppPaths::databaseFile());
        // Adds files the table knows and the list may not; a path met twice does not matter, as
        // removing a missing file just returns false.
        for (const PageRow& row : db.allRows()) files << row.filename;
    }
    for (const QString& f : files) {
        QFile::remove(f);
        QFile::remove(f + QStringLiteral(".temp"));
    }
    setPageTools(false);
    // Removed once the block above has ended the PageDatabase that used it.
    QFile::remove(AppPaths::databaseFile());
}

void scaner::mycustomContextMenuRequested(const QPoint& pos) {
    // A click on empty space still offers the page entries while a page is shown.
    const bool page = ui->listWidget->itemAt(pos) || m_curPageNo != 0;
    for (QAction* a : m_pageActions) a->setEnabled(page);
    m_listMenu->popup(QCursor::pos());
}

void scaner::restoreKeptPages() {
    const QString file = AppPaths::databaseFile();
    QListWidget* list = ui->listWidget;
    // Works only into an empty list, so a second call cannot double the pages.
    if (list->count() > 0 || !QFileInfo::exists(file)) return;
    KeptPages kept;
    {
        PageDatabase db(file);
        const std::vector<PageRow> rows = db.allRows();
        // Splits the rows: those in gone are to be deleted, those in away belong to a folder that
        // is not there now; the rest are tried as images below.
        kept = sortKeptPages(rows, scanFolder());
        const std::set<int> away(kept.away.begin(), kept.away.end());
        const std::set<int> deleted(kept.gone.begin(), kept.gone.end());
        // Starts with the rows already found gone and grows by those whose file gives no
        // thumbnail, so one deletePages call handles both.
        QList<int> gone(kept.gone.begin(), kept.gone.end());
        // A row given as count + 1 is clamped to an append, so the list keeps the order of the
        // rows read.
        for (const PageRow& row : rows) {
            if (deleted.count(row.id)) continue;
            // A page of a folder that is not there keeps its row and stands in the list until it is.
            if (away.count(row.id))
                insertAwayPageItem(list->count() + 1, row.filename);
            else if (!insertPageItem(list->count() + 1, row.filename))
                gone << row.id;
        }
        // Rows whose files are gone or no image go too; the table starts anew when that fails.
        if (list->count() > 0 && !gone.isEmpty() && !db.deletePages(gone)) list->clear();
    }
    // Reached with no page restored or after a failed deletion; the block above has ended the
    // database object, so its file can go.
    if (list->count() == 0) {
        QFile::remove(file);
        return;
    }
    if (!kept.away.empty())
        QMessageBox::warning(this, QStringLiteral("提示"),
                             awayPagesText(static_cast<int>(kept.away.size()), kept.awayFolders));
    renumber();
    list->setCurrentRow(0);
    m_curPageNo = 0;
    on_listWidget_itemClicked(list->item(0));
}
