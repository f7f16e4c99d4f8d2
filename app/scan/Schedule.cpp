/*
 * Shows a batch's progress in a fixed-size modal dialog and its errors in one message box.
 * test_view_progress(true) resets the counters and stays in exec until the dialog is hidden;
 * meanwhile page counts and progress values arrive through the slots, and a timer fills the gaps
 * between them. test_view_progress(false) swaps the same dialog to its finished look. The status
 * slots pass their text to showStatus, which takes the dialog away first. m_scanning spans the
 * time between the two calls and decides what Esc and the close button do.
 */
#include "Schedule.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "FormWidgets.h"
#include "Globals.h"

namespace {

const char* const kPlainBackground = "background-color: rgb(245, 245, 245);";

QLabel* bigLabel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    QLabel* label = placeWidget<QLabel>(parent, name, x, y, w, h);
    QFont font = label->font();
    font.setPointSize(15);
    label->setFont(font);
    return label;
}

}  // namespace

// The message box has no parent, so the destructor deletes it; the box can show while this dialog
// is hidden.
Schedule::Schedule(QWidget* parent) : QDialog(parent), m_box(new QMessageBox) {
    setObjectName(QStringLiteral("Schedule"));
    setWindowModality(Qt::ApplicationModal);
    resize(323, 206);
    setFixedSize(323, 206);
    setStyleSheet(QString::fromLatin1(kPlainBackground));
    setWindowTitle(tr("提示"));

    pushButton = placeWidget<QPushButton>(this, "pushButton", 240, 160, 61, 31);
    pushButton->setText(tr("确定"));
    pushButton->setFocusPolicy(Qt::NoFocus);
    label_2 = placeWidget<QLabel>(this, "label_2", 200, 110, 51, 39);
    label_2->setText(QStringLiteral("0"));
    label_2->setStyleSheet(QString::fromLatin1(kPlainBackground) + QLatin1Char('\n'));
    page = placeWidget<QLabel>(this, "page", 30, 110, 61, 39);
    page->setText(tr("扫描页数："));
    page->setStyleSheet(QString::fromLatin1(kPlainBackground));
    scanning = bigLabel(this, "scanning", 90, 0, 161, 51);
    scanning->setText(tr("正在扫描 ……"));
    scanend = bigLabel(this, "scanend", 70, 0, 151, 51);
    scanend->setText(tr("      扫描完成 ! ! !"));
    // Same place as pushButton: test_view_progress shows one of the two and hides the other, as it
    // does with the scanning and scanend labels.
    pushButton_2 = placeWidget<QPushButton>(this, "pushButton_2", 240, 160, 61, 31);
    pushButton_2->setText(tr("取消"));
    pushButton_2->setFocusPolicy(Qt::NoFocus);
    page_2 = placeWidget<QLabel>(this, "page_2", 30, 60, 51, 39);
    page_2->setText(tr("当前页"));
    page_2->setStyleSheet(QString::fromLatin1(kPlainBackground));
    label_3 = placeWidget<QLabel>(this, "label_3", 80, 60, 51, 39);
    label_3->setText(QStringLiteral("0"));
    label_3->setAlignment(Qt::AlignCenter);
    label_3->setStyleSheet(QString::fromLatin1(kPlainBackground) + QLatin1Char('\n'));
    progressBar = placeWidget<QProgressBar>(this, "progressBar", 130, 70, 161, 23);
    progressBar->setValue(24);
    progressBar->setStyleSheet(QString::fromLatin1(kPlainBackground));
    // Links on_pushButton_clicked and on_pushButton_2_clicked by the children's object names, so
    // it has to follow their creation, and a renamed button loses its slot.
    QMetaObject::connectSlotsByName(this);

    m_box->setIcon(QMessageBox::Information);
    m_box->setWindowTitle(QStringLiteral("提示"));
    m_box->setWindowModality(Qt::ApplicationModal);
    connect(&m_timer, &QTimer::timeout, this, &Schedule::timerDone);
}

Schedule::~Schedule() {
    delete m_box;
}

void Schedule::test_view_progress(bool show) {
    if (!show) {
        m_scanning = false;
        scanning->hide();
        pushButton_2->hide();
        scanend->show();
        pushButton->show();
        m_timer.stop();
        progressBar->setValue(100);
        return;
    }
    m_timer.start(400);
    // A status box left open from an earlier batch would make showStatus drop this batch's first
    // message.
    m_box->hide();
    m_scanning = true;
    label_2->setText(QStringLiteral("0"));
    label_3->setText(QStringLiteral("1"));
    progressBar->setValue(0);
    scanning->show();
    pushButton_2->show();
    scanend->hide();
    pushButton->hide();
    // Blocks the GUI thread for a second; events posted meanwhile, timer ticks included, are
    // handled once exec runs its loop.
    QThread::sleep(1);
    exec();
}

void Schedule::set_scanProgress(int pageNumber, int value) {
    // -1 leaves the page number as it is and moves the bar alone.
    if (pageNumber != -1) label_3->setText(QString::number(pageNumber));
    progressBar->setValue(value);
}

// Creeps on while no real value comes: from 1 by 4 to 41, then by 8 to 97, where it stops short of
// 100. At 0 it does not move, so the bar starts with the first value set_scanProgress brings.
void Schedule::timerDone() {
    const int v = progressBar->value();
    if (v >= 1 && v < 40)
        progressBar->setValue(v + 4);
    else if (v >= 40 && v < 90)
        progressBar->setValue(v + 8);
}

void Schedule::solt_scanNum(int n) {
    label_2->setText(QString::number(n));
}

void Schedule::solt_invalid_path() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"),
                    QStringLiteral("无效路径或没有写入权限，请重新选择文件保存路径"));
    box.exec();
}

void Schedule::showStatus(const QString& text) {
    // Hiding ends the exec in test_view_progress. If the box is already up, the new text is
    // dropped and the first message stands.
    hide();
    if (m_box->isVisible()) return;
    m_box->setText(text);
    m_box->exec();
}

void Schedule::solt_sane_status_unsupported() {
    showStatus(QStringLiteral("操作不支持"));
}
void Schedule::solt_sane_status_cancelled() {
    showStatus(QStringLiteral("操作被取消"));
}
void Schedule::solt_sane_status_device_busy() {
    showStatus(QStringLiteral("设备忙,稍后再试"));
}
void Schedule::solt_sane_status_inval() {
    showStatus(QStringLiteral("数据是无效的"));
}
void Schedule::solt_sane_status_eof() {
    showStatus(QStringLiteral("没有可用数据"));
}
void Schedule::solt_sane_status_jammed() {
    showStatus(QStringLiteral("自动进稿器卡纸或重叠进纸"));
}
void Schedule::solt_sane_status_no_docs() {
    showStatus(QStringLiteral("自动进稿器无纸"));
}
void Schedule::solt_sane_status_cover_open() {
    showStatus(QStringLiteral("扫描仪盖打开"));
}
void Schedule::solt_sane_status_io_error() {
    showStatus(QStringLiteral("设备已拔出，请重新插入"));
}
void Schedule::solt_sane_status_no_mem() {
    showStatus(QStringLiteral("内存出错"));
}
void Schedule::solt_sane_status_access_denied() {
    showStatus(QStringLiteral("访问资源一直不存在"));
}
void Schedule::solt_sane_length_detection_denied() {
    showStatus(QStringLiteral("重张或纸张大小错误"));
}

void Schedule::solt_sane_status_error(int status) {
    showStatus(QStringLiteral("扫描出错，错误代码：%1").arg(status));
}

void Schedule::solt_page_store_failed(QString message) {
    showStatus(message);
}

void Schedule::on_pushButton_clicked() {
    hide();
    // Offers the editing window only in embedded mode while it is not shown yet; the default
    // answer is no.
    if (!embeddedMode() || mShowmainui) return;
    QMessageBox ask(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("是否打开图像编辑界面"),
                    QMessageBox::NoButton, this);
    ask.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = ask.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    ask.setDefaultButton(no);
    ask.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    ask.exec();
    if (ask.clickedButton() == no)
        close();
    else
        emit showscannerui();
}

void Schedule::on_pushButton_2_clicked() {
    // Raises the flag and frees the exec; m_scanning stays true until test_view_progress(false).
    cancel_scan = true;
    hide();
}

void Schedule::key_to_cancel_scan() {
    // A second Esc, with the flag already up, tells the user that the cancel is under way.
    if (cancel_scan && !m_box->isVisible()) {
        m_box->setText(QStringLiteral("正在取消"));
        m_box->exec();
    }
    cancel_scan = true;
    hide();
}

// Esc during a batch cancels it as "取消" does; no key reaches the base dialog, so Esc never closes it
// and Enter presses no button.
void Schedule::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_scanning) on_pushButton_2_clicked();
}

void Schedule::closeEvent(QCloseEvent* event) {
    if (m_scanning)
        event->ignore();
    else
        event->accept();
}
