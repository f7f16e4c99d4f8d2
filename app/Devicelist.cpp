/*
 * Searches for scanners on a worker thread and opens the one the user picks. CSimpleThread reports
 * through queued signals, so the slots run in the dialogs' thread: searchdev switches the nodev
 * dialog, senddev adds a row and showdevlist opens the list. The constructor starts the first
 * search and pushButton a further one. Selecting a row opens the device by its SANE name, stores
 * the handle and model in the globals, shows the main window and passes the name on through
 * mopendevice.
 */
#include "Devicelist.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>

#include "AppPaths.h"
#include "DeviceModels.h"
#include "FormWidgets.h"
#include "Globals.h"
#include "SaneApi.h"
#include "UserLog.h"
#include "scaner.h"
#include "setparam.h"

void CSimpleThread::run() {
    emit searchdev(true, m_found);
    // SANE_TRUE limits the search to devices attached to this machine, leaving out network
    // scanners. The resulting list belongs to SANE and holds only until the next call, so name and
    // model are copied into QStrings for the signal.
    if (sane().getDevices(&device_list, SANE_TRUE) != SANE_STATUS_GOOD) {
        emit searchdev(false, m_found);
        return;
    }
    for (const SANE_Device** d = device_list; d && *d; ++d) {
        if (DeviceModels::isSupported((*d)->model)) {
            emit senddev(QString::fromUtf8((*d)->name), QString::fromUtf8((*d)->model));
            m_found = true;
        }
    }
    // Sent ahead of showdevlist so that the searching dialog is gone before the list appears;
    // queued signals from one thread arrive in the order they were emitted.
    emit searchdev(false, m_found);
    if (m_found) emit showdevlist();
}

nodev::nodev(QWidget* parent) : QDialog(parent) {
    // Has to run before the QMovie below is created, since its ":/" path is looked up in the
    // registered resources.
    registerAppResources();
    setObjectName(QStringLiteral("nodev"));
    resize(355, 114);
    setFixedSize(355, 114);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    error = placeWidget<QLabel>(this, "error", 70, 20, 251, 31);
    error->setText(QStringLiteral("没用可用的扫描仪，请连接扫描仪!!"));
    error_sure = placeWidget<QPushButton>(this, "error_sure", 130, 70, 80, 28);
    error_sure->setText(QStringLiteral("确定"));
    searching = placeWidget<QLabel>(this, "searching", 90, 30, 231, 61);
    searching->setText(QStringLiteral("正在搜索扫描仪，请稍后!!!"));
    QFont font = searching->font();
    font.setPointSize(14);
    searching->setFont(font);
    label = placeWidget<QLabel>(this, "label", 40, 40, 41, 41);
    label->setScaledContents(true);
    m_movie = new QMovie(QStringLiteral(":/new/prefix1/picture/deng.gif"), QByteArray(), this);
    label->setMovie(m_movie);
    m_movie->start();
    error->hide();
    error_sure->hide();
    // Connects on_error_sure_clicked to the child whose object name is "error_sure". Renaming
    // either one alone breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void nodev::searchdev_or_error(bool searchingNow, bool found) {
    if (searchingNow) {
        error->hide();
        error_sure->hide();
        searching->show();
        label->show();
        m_movie->start();
        show();
        return;
    }
    error->show();
    error_sure->show();
    searching->hide();
    label->hide();
    m_movie->stop();
    // After a successful search the dialog disappears; otherwise it stays open with the error text
    // and its button.
    if (found) hide();
}

void nodev::on_error_sure_clicked() {
    close();
}

Devicelist::Devicelist(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Devicelist"));
    resize(330, 210);
    setFixedSize(size());
    setWindowTitle(QStringLiteral("扫描仪列表"));
    devicelist = placeWidget<QListWidget>(this, "devicelist", 20, 30, 171, 131);
    pushButton = placeWidget<QPushButton>(this, "pushButton", 220, 30, 80, 21);
    pushButton->setText(QStringLiteral("重新搜索"));
    select = placeWidget<QPushButton>(this, "select", 220, 110, 80, 21);
    select->setText(QStringLiteral("选定"));
    cancel = placeWidget<QPushButton>(this, "cancel", 220, 150, 80, 21);
    cancel->setText(QStringLiteral("关闭"));
    QMetaObject::connectSlotsByName(this);

    m_thread = new CSimpleThread(this);
    // Created without a parent, so no widget deletes it and the destructor has to.
    m_main = new scaner;
    m_nodev = new nodev(this);
    connect(m_thread, &CSimpleThread::searchdev, m_nodev, &nodev::searchdev_or_error, Qt::QueuedConnection);
    connect(m_thread, &CSimpleThread::senddev, this, &Devicelist::setdevicelist, Qt::QueuedConnection);
    connect(m_thread, &CSimpleThread::showdevlist, this, &Devicelist::showdevicelist, Qt::QueuedConnection);
    m_thread->start();
}

Devicelist::~Devicelist() {
    // A QThread must not be destroyed while it runs, and this one is a child of the dialog, so
    // closing down waits for a search in progress.
    m_thread->wait();
    delete m_main;
}

void Devicelist::setdevicelist(QString name, QString model) {
    // The row and its entry in m_rowNames are added together; on_select_clicked relies on equal
    // indexes to find the SANE name, as two scanners may show the same model text.
    devicelist->addItem(model);
    m_rowNames.append(name);
    m_names[name] = model;
}

void Devicelist::showdevicelist() {
    show();
}

void Devicelist::on_cancel_clicked() {
    close();
}

void Devicelist::on_pushButton_clicked() {
    devicelist->clear();
    m_rowNames.clear();
    if (m_thread->isFinished()) m_thread->start();
}

void Devicelist::noScanner() {
    QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("没有可用的扫描仪"), QMessageBox::Ok);
}

void Devicelist::on_select_clicked() {
    if (m_main->isVisible() || mShowmainui) return;
    if (devicelist->count() == 0) {
        noScanner();
        return;
    }
    // With nothing selected the first row is taken.
    if (devicelist->currentRow() < 0) devicelist->setCurrentRow(0);
    const int row = devicelist->currentRow();
    const QString model = devicelist->item(row)->text();
    if (model.isEmpty() || row >= m_rowNames.size()) {
        noScanner();
        return;
    }
    // The scanner of the chosen row, even when several share its model.
    m_openedName = m_rowNames[row].toUtf8();
    current_model = m_names.value(m_rowNames[row], model);

    // Pages kept at the last close are listed again; the page table starts anew otherwise.
    m_main->restoreKeptPages();
    // Cleared before the open, so after a failure the global holds no handle from an earlier
    // scanner.
    device = nullptr;
    UserLog::append(UserLog::kOpenScanner, current_model);

    SANE_Handle handle = nullptr;
    const SANE_Status status = sane().open(m_openedName.constData(), &handle);
    if (status != SANE_STATUS_GOOD) {
        QMessageBox::critical(
            this, QStringLiteral("提示"),
            QStringLiteral("打开失败（错误码：%1），请更换或重新插拔USB后点击重新搜索，然后选定")
                .arg(QString::fromUtf8(sane().strstatus(status))));
        return;
    }
    device = handle;
    centreOnDesktop(m_main);
    // The same scanner list can be used again after the main window closes. Qt::UniqueConnection
    // keeps a second selection from adding a second connection, which would run opendevice twice
    // for one signal.
    connect(this, &Devicelist::mopendevice, m_main->setParam(), &SetParam::opendevice, Qt::UniqueConnection);
    if (embeddedMode())
        m_main->interfaces_clicked();
    else
        m_main->show();
    // The pointer refers to the buffer of m_openedName, a member and not a temporary, so it
    // remains valid after this method returns, until another selection replaces the name.
    emit mopendevice(m_openedName.constData(), model);
    close();
}
