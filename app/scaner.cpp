#include "scaner.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <algorithm>

#include "CSaveImage.h"
#include "CScan.h"
#include "Globals.h"
#include "PageLoader.h"
#include "SaneApi.h"
#include "Schedule.h"
#include "SetParam.h"

scaner::scaner(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("scaner"));
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    listWidget = new QListWidget(central);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setIconSize(QSize(120, 160));
    m_view = new QLabel(central);
    m_view->setObjectName(QStringLiteral("pictureBox"));
    layout->addWidget(listWidget, 1);
    layout->addWidget(m_view, 3);
    setCentralWidget(central);
    m_status = new QLabel(this);
    statusBar()->addWidget(m_status);

    m_setparam = new SetParam(this);
    m_schedule = new Schedule;
    m_scan = new CScan(this);
    m_save = new CSaveImage(this);

    connect(m_scan, &CScan::test_progress, m_schedule, &Schedule::test_view_progress);
    connect(m_scan, &CScan::mopendevice, m_setparam, &SetParam::reopendevice);
    connect(m_scan, &CScan::sign_scanNum, m_schedule, &Schedule::solt_scanNum);
    connect(m_scan, &CScan::sign_scanProgress, m_schedule, &Schedule::set_scanProgress);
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
    connect(m_scan, &CScan::set_mainWindowEnable, this, &scaner::set_mainWindowEnable);
    connect(m_save, &CSaveImage::scanAPage, this, &scaner::add_listweight);
    connect(m_save, &CSaveImage::sign_scanProgress, m_schedule, &Schedule::set_scanProgress);
    connect(m_save, &CSaveImage::sign_pageNotStored, m_schedule, &Schedule::solt_page_not_stored);
    connect(m_schedule, &Schedule::showscannerui, this, &scaner::showscanner);
    connect(m_setparam, &SetParam::setparam_triggle_scan, this, &scaner::on_scan_action_triggered);

    m_scan->start();
    m_save->start();
}

scaner::~scaner() {
    shutDown();
    delete m_schedule;
}

void scaner::shutDown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // Stopping the scan thread takes its mutex, which it frees only when it waits between batches:
    // a running batch ends first, its pages still reaching the page store thread.
    m_scan->stop();
    m_save->stop();
    m_scan->wait();
    m_save->wait();
    sane().exit();
}

void scaner::closeEvent(QCloseEvent* event) {
    shutDown();
    event->accept();
}

void scaner::insertscan() {
    if (listWidget->count() == 0) {
        QMessageBox::critical(nullptr, QStringLiteral("提示"), QStringLiteral("请先选择插入图片的位置"));
        return;
    }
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
    m_save->setCurrentIndex(listWidget->currentRow());
    m_save->setScanMode(mode);
    if (!show_progressui) setAllWidgetEnable(false);
    scanRequest.wake();
}

void scaner::setAllWidgetEnable(bool enable) {
    centralWidget()->setEnabled(enable);
    m_status->setText(enable ? QString() : QStringLiteral("Esc取消扫描"));
}

void scaner::set_mainWindowEnable() {
    setAllWidgetEnable(true);
}

void scaner::interfaces_clicked() {
    m_setparam->exec();
}

void scaner::showscanner() {
    mShowmainui = true;
    show();
}

void scaner::add_listweight(int position, QString path, bool first) {
    const QImage page = loadPageImage(path);
    QIcon icon(QPixmap::fromImage(page.scaled(listWidget->iconSize(), Qt::KeepAspectRatio)));
    auto* item = new QListWidgetItem(icon, QString());
    item->setData(Qt::UserRole, path);
    const int row = std::clamp(position, 0, listWidget->count());
    listWidget->insertItem(row, item);
    for (int i = 0; i < listWidget->count(); ++i)
        listWidget->item(i)->setText(QString::asprintf("%05d", i + 1));
    if (first) {
        listWidget->setCurrentItem(item);
        m_view->setPixmap(QPixmap::fromImage(page));
    }
}
