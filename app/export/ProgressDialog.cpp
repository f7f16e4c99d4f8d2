/*
 * Shows the progress of a running job in two modal dialogs, a detailed one with a cancel button
 * and a plain one with a count and a bar. A job calls setCount() first, because later calls to
 * setProgressLabel() compute their texts from the stored count. The dialogs do no work and stop
 * none: cancelling only changes the title and emits convert_cancled(), and whoever runs the job
 * has to react and hide the dialog.
 */
#include "ProgressDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

#include "ExportNaming.h"

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int points) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setPointSize(points);
    l->setFont(f);
    return l;
}

// Moves text and bar together: 5 of 12 gives "5/12" and bar value 5. QProgressBar ignores a value
// outside its range, so the range must be set beforehand.
void showDone(QLabel* label, QProgressBar* bar, int done, int count) {
    label->setText(QStringLiteral("%1/%2").arg(done).arg(count));
    bar->setValue(done);
}

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("正在导出文件"));
    m_title = label(this, "titleName", tr("准备中…"), 15);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setValue(0);
    m_bar->setTextVisible(true);
    m_progressLabel = label(this, "progressLabel", QStringLiteral("0/0"), 11);
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_filename = label(this, "filename", QString(), 11);
    m_remainTime = label(this, "remain_time", tr("正在计算..."), 11);
    m_remainIndex = label(this, "remain_index", QStringLiteral("0"), 11);
    m_remainIndex->setAlignment(Qt::AlignCenter);
    QLabel* unit = label(this, "remain_index_2", tr("个"), 11);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancleButton"));
    m_cancel->setIcon(QIcon(QStringLiteral(":/icons/cancel.svg")));
    m_cancel->setIconSize(QSize(24, 24));
    m_cancel->setFlat(true);
    // Push buttons in a dialog are auto-default, so Enter could press this one. With both defaults
    // off and no focus, the keyboard cannot cancel a job by accident.
    m_cancel->setDefault(false);
    m_cancel->setAutoDefault(false);
    m_cancel->setStyleSheet(QStringLiteral("background: transparent;"));
    m_cancel->setFocusPolicy(Qt::NoFocus);

    auto* top = new QHBoxLayout;
    top->addWidget(m_title, 1);
    top->addWidget(m_cancel);
    auto* grid = new QGridLayout;
    grid->addWidget(label(this, "finished", tr("已完成"), 11), 0, 0);
    grid->addWidget(m_progressLabel, 0, 1, 1, 2);
    grid->addWidget(label(this, "filename_label", tr("名    称："), 11), 1, 0);
    grid->addWidget(m_filename, 1, 1, 1, 2);
    grid->addWidget(label(this, "remaining_time", tr("剩余时间："), 11), 2, 0);
    grid->addWidget(m_remainTime, 2, 1, 1, 2);
    grid->addWidget(label(this, "remaining_index", tr("剩余项目："), 11), 3, 0);
    grid->addWidget(m_remainIndex, 3, 1);
    grid->addWidget(unit, 3, 2);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(m_bar);
    v->addLayout(grid);
    setFixedSize(482, 271);
    // Connected by hand although the slot has an auto-connect name; a call to connectSlotsByName()
    // as well would run it twice per click.
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::on_cancleButton_clicked);
}

void ProgressDialog::setCount(int count) {
    m_count = count;
    // A count of 0 makes the range 0 to 0, which QProgressBar shows as a busy indicator instead of
    // a percentage.
    m_bar->setRange(0, count);
    // A job opens at 0 of its own count, not at the count of an earlier one.
    setProgressLabel(0);
}

// Moves the bar only; the "done/count" text and the remaining items change through
// setProgressLabel().
void ProgressDialog::setValue(int value) {
    m_bar->setValue(value);
}

void ProgressDialog::setProgressLabel(int done) {
    showDone(m_progressLabel, m_bar, done, m_count);
    // With 12 items and 5 done this shows 7.
    m_remainIndex->setText(QStringLiteral("%1").arg(m_count - done));
}

void ProgressDialog::setTitle(const QString& text) {
    m_title->setText(text);
}
void ProgressDialog::setProgressFilename(const QString& text) {
    m_filename->setText(text);
}
void ProgressDialog::setProgressText(const QString& text) {
    m_progressLabel->setText(text);
}

void ProgressDialog::setRemainTime(int micros) {
    m_remain = micros;
    updateProgressBar();
}

// Puts the "calculating" text back but keeps m_remain, so a later updateProgressBar() would show
// the last estimate again.
void ProgressDialog::setProgressEnd() {
    m_remainTime->setText(tr("正在计算..."));
}

void ProgressDialog::updateProgressBar() {
    m_remainTime->setText(ExportNaming::remainTimeText(m_remain));
}

// The title stays at "cancelling" until setTitle() is called again, since neither setCount() nor a
// progress update resets it.
void ProgressDialog::on_cancleButton_clicked() {
    m_title->setText(tr("正在取消..."));
    emit convert_cancled();
}

// Escape: the dialog stays while its job runs; the job's end hides it.
void ProgressDialog::reject() {}

void ProgressDialog::paintEvent(QPaintEvent*) {
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

// Closing the window counts as a request to cancel and is confirmed first. Only an explicit yes
// cancels and lets the dialog close; No, the default button, or dismissing the question keeps it
// open.
void ProgressDialog::closeEvent(QCloseEvent* event) {
    QMessageBox box(QMessageBox::Information, tr("提示"), tr("是否取消当前操作?"), QMessageBox::NoButton,
                    this);
    QPushButton* yes = box.addButton(tr("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("否"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    // exec() runs its own event loop, so queued progress updates still reach the dialog while the
    // question is open.
    box.exec();
    if (box.clickedButton() == yes) {
        on_cancleButton_clicked();
        event->accept();
    } else {
        event->ignore();
    }
}

CommonProgressDlg::CommonProgressDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CommonProgressDlg"));
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("正在操作..."));
    m_label = label(this, "progressLabel", QStringLiteral("0/0"), 11);
    m_label->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setOrientation(Qt::Horizontal);
    // The bar draws no text of its own because the label above it already shows the count.
    m_bar->setTextVisible(false);
    m_bar->setValue(0);
    auto* v = new QVBoxLayout(this);
    v->addWidget(m_label);
    v->addWidget(m_bar);
    setFixedSize(400, 65);
}

void CommonProgressDlg::setCount(int count) {
    m_count = count;
    m_bar->setRange(0, count);
    // A job starts at 0 of its count, not at the "0/0" of an earlier one.
    showDone(m_label, m_bar, 0, count);
}

void CommonProgressDlg::setValue(int value) {
    m_bar->setValue(value);
}

void CommonProgressDlg::setProgressLabel(int done) {
    showDone(m_label, m_bar, done, m_count);
}

// Escape ends in reject(), and so does QDialog's own closeEvent(), which ignores the event if the
// dialog is still visible afterwards. The empty body therefore blocks the window's close button
// too, and the job has to hide the dialog.
void CommonProgressDlg::reject() {}
