/*
 * Starts the exports the user asks for and reports on them, and reports on the scan batches as
 * well. For an export the inputs are put into the export thread, the thread is woken, and its
 * progress signals come back to the slots here; the scanner's signals arrive at the same slots
 * except for start and end, which go to batch_show. Both ways finish in endOfDocument, which
 * closes the progress dialog, shows the outcome and may delete the exported pages. m_exportAll,
 * m_batchPath and m_batchStart carry what the end needs to know from the start of a job.
 */
#include "ExportActions.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include "CScan.h"
#include "ExportNaming.h"
#include "ExportSetting.h"
#include "Globals.h"
#include "PageItems.h"
#include "PageNaming.h"
#include "PictureBox.h"
#include "ProgressDialog.h"
#include "SelFormatOutput.h"
#include "scaner.h"
#include "ui_scaner.h"

ExportActions::ExportActions(scaner* window, CScan* scan)
    : QObject(window),
      m_window(window),
      m_thread(new SelFormatOutput(this)),
      m_setting(new ExportSetting(window)),
      m_progress(new ProgressDialog(window)),
      m_common(new CommonProgressDlg(window)) {
    // The thread runs as long as this object does and stop() ends it; single jobs are announced by
    // wakeExport.
    m_thread->start();
    // Signals emitted in another thread are queued to the thread of this object, so the slots
    // below may work on widgets.
    connect(m_thread, &SelFormatOutput::progress_convert_show, this, &ExportActions::progress_convert_show);
    connect(m_thread, &SelFormatOutput::progress_convert_index, this, &ExportActions::progress_convert_index);
    connect(m_thread, &SelFormatOutput::progress_convert_remaintime, this,
            &ExportActions::progress_convert_remaintime);
    connect(m_thread, &SelFormatOutput::progress_convert_opt, this, &ExportActions::progress_convert_opt);
    connect(m_thread, &SelFormatOutput::progress_convert_time, this, &ExportActions::progress_convert_time);
    connect(m_thread, &SelFormatOutput::progress_convert_imagename, this,
            &ExportActions::progress_convert_imagename);
    connect(scan, &CScan::batch_document, this, &ExportActions::batch_document);
    connect(scan, &CScan::progress_convert_show, this, &ExportActions::batch_show);
    connect(scan, &CScan::progress_convert_index, this, &ExportActions::progress_convert_index);
    connect(scan, &CScan::progress_convert_remaintime, this, &ExportActions::progress_convert_remaintime);
    connect(scan, &CScan::progress_convert_opt, this, &ExportActions::progress_convert_opt);
    connect(scan, &CScan::progress_convert_imagename, this, &ExportActions::progress_convert_imagename);
    // Direct, so that the cancel takes effect at once: a queued call could wait for an event loop
    // that is busy with the document. cancel_convert thus runs in the dialog's thread while the
    // job runs in its own.
    connect(m_progress, &ProgressDialog::convert_cancled, scan, &CScan::cancel_convert, Qt::DirectConnection);
    connect(m_progress, &ProgressDialog::convert_cancled, m_thread, &SelFormatOutput::cancel_convert,
            Qt::DirectConnection);
    connect(m_setting, &ExportSetting::export_image, this, &ExportActions::start_export_image);
    Ui_scaner* ui = window->form();
    connect(ui->action_saveas, &QAction::triggered, this, &ExportActions::saveas_ofd_tiff);
    connect(ui->action_saveasAll, &QAction::triggered, this, &ExportActions::on_action_saveasAll_triggered);
}

ExportActions::~ExportActions() {
    stop();
}

// May be called early; the destructor then finds m_stopped set. The wait is needed because a
// QThread must not be destroyed while it is running.
void ExportActions::stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_thread->stop();
    m_thread->wait();
}

void ExportActions::setEndPausesForTest(unsigned long firstMs, unsigned long secondMs) {
    m_pause1 = firstMs;
    m_pause2 = secondMs;
}

void ExportActions::wakeExport() {
    exportJob.wake();
}

void ExportActions::on_action_saveasAll_triggered() {
    if (m_window->pageList()->count() == 0) {
        QMessageBox::information(nullptr, tr("提示"), tr("没有可导出的文件"), QMessageBox::Ok);
        return;
    }
    m_setting->exec();
}

// Runs when the settings dialog asks for the export. The inputs of the thread are set before
// wakeExport, as the job is to start with them complete.
void ExportActions::start_export_image() {
    QString prefix, suffix, folder;
    int digits = 0, style = 1;
    bool doubleLayer = false;
    m_setting->getExportFormat(prefix, digits, suffix, folder, style, doubleLayer);
    const QString path = ExportNaming::exportAllName(folder, prefix, digits, suffix, PageNaming::fileExists);
    QList<QListWidgetItem*> items;
    QListWidget* list = m_window->pageList();
    for (int r = 0; r < list->count(); ++r) items << list->item(r);
    // One of the three filter texts that saveas_ofd_tiff offers, so both ways choose the format
    // alike.
    m_thread->setNameFilter(tr("ofd多页"));
    m_thread->setFilename(ExportNaming::withoutOfd(path));
    m_thread->setStyle(style);
    m_thread->setDoubleLayerOFD(doubleLayer);
    m_thread->setWidgetItem(items);
    // Kept for the end signal: if the user then agrees to delete, the whole list is cleared
    // instead of the selection.
    m_exportAll = true;
    wakeExport();
}

void ExportActions::saveas_ofd_tiff() {
    // Date, time and a random part make it unlikely that the suggestion meets an existing file.
    const QString suggested = QStringLiteral("%1-%2").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")), ExportNaming::rand8());
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    dialog.setObjectName(QStringLiteral("saveasDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The question about an existing file concerns the name with its extension, asked below.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters({tr("ofd多页"), tr("pdf多页"), tr("tiff多页")});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setWindowTitle(tr("图片另存为"));
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString filter = dialog.selectedNameFilter();
    const QString base = dialog.selectedFiles().first();
    // A filter that is neither PDF nor TIFF counts as OFD. The extension serves the question
    // below: "scan" with the TIFF filter is looked up as "scan.tiff", while the thread gets "scan"
    // and the filter.
    const QString ext = filter == tr("pdf多页")    ? QStringLiteral(".pdf")
                        : filter == tr("tiff多页") ? QStringLiteral(".tiff")
                                                   : QStringLiteral(".ofd");
    if (QFileInfo::exists(base + ext) &&
        QMessageBox::question(nullptr, tr("图片另存为"), tr("%1 已存在。\n要替换它吗？").arg(base + ext),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    m_thread->setNameFilter(filter);
    m_thread->setFilename(base);
    m_thread->setWidgetItem(m_window->pageList()->selectedItems());
    wakeExport();
}

// Arrives after the batch's start signal and before its end signal, which needs both values.
void ExportActions::batch_document(QString path, int start) {
    m_batchPath = path;
    m_batchStart = start;
}

// A batch opens the progress dialog with its page count and ends with an end code in `value`. A
// PDF batch gets a plain message, another one the offer to delete its pages.
void ExportActions::batch_show(bool start, int value) {
    if (start) {
        m_progress->setCount(value);
        // exec() runs its own event loop, so the progress signals and the end signal are handled
        // while this call has not yet returned; hiding the dialog ends it.
        m_progress->exec();
        return;
    }
    // Taken and reset before endOfDocument, whose message boxes run event loops in which the next
    // batch could already set it.
    const int batchStart = m_batchStart;
    m_batchStart = -1;
    // The whole path: the document went to the scan folder (or the command line's path), not to a
    // folder the user chose.
    endOfDocument(value, m_batchPath, false, batchStart, !m_batchPath.endsWith(QLatin1String(".pdf")));
}

// Serves two kinds of job. While m_rotateJob is set the common dialog is used and the end
// refreshes the selected pages; otherwise it is a document export with the progress dialog.
void ExportActions::progress_convert_show(bool start, int value) {
    if (m_rotateJob) {
        if (start) {
            m_common->setCount(value);
            m_common->exec();
            return;
        }
        m_common->hide();
        // Cleared at the end of the job, so the next start signal is taken for a document again.
        m_rotateJob = false;
        m_common->setValue(0);
        QListWidget* list = m_window->pageList();
        for (QListWidgetItem* item : list->selectedItems()) {
            // The tool tip of a list item holds the path of its page file. If no thumbnail can be
            // made, the item keeps its old icon.
            const QIcon icon = pageThumbnail(item->toolTip());
            if (icon.isNull()) continue;
            if (m_window->currentFile() == item->toolTip()) {
                m_window->form()->picturebox->setImage(QImage(item->toolTip()));
                // The shown page's status line with its new size.
                m_window->refreshStatus();
            }
            item->setIcon(icon);
        }
        return;
    }
    if (start) {
        m_progress->setCount(value);
        m_progress->exec();
        return;
    }
    // Read and cleared before the message boxes open, so that a following save of selected pages
    // is not taken for an export of the whole list.
    const bool all = m_exportAll;
    m_exportAll = false;
    endOfDocument(value, m_thread->getNameOnly(), all, -1, true);
}

// The codes are those of documentEndCode: 0 reports success, -2 and -3 show an error, and -1, a
// cancel, closes the dialog without a message.
void ExportActions::endOfDocument(int code, const QString& name, bool allPages, int batchStart,
                                  bool offerDelete) {
    // Blocks this thread, so the progress dialog stays on screen for the length of the pause
    // before it is hidden.
    QThread::msleep(m_pause1);
    m_progress->hide();
    m_progress->setValue(0);
    m_progress->setProgressEnd();
    QThread::msleep(m_pause2);
    if (code == -2 || code == -3) {
        QMessageBox::critical(m_window, tr("提示"),
                              code == -3 ? tr("文件保存失败：磁盘空间已满，请清理磁盘后重试")
                                         : tr("文件保存失败，请检查文件夹的读写权限"),
                              QMessageBox::Ok);
        return;
    }
    if (code != 0) return;
    if (!offerDelete) {
        QMessageBox::information(m_window, tr("提示"), tr("已经导出:%1").arg(name), QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Information, tr("删除提示"),
                    tr("已经导出:%1").arg(name) + QLatin1Char('\n') + tr("是否删除导出的图片"),
                    QMessageBox::NoButton, m_window);
    box.setObjectName(QStringLiteral("deleteQuestion"));
    QPushButton* yes = box.addButton(tr("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("否"), QMessageBox::NoRole);
    // Pressing Enter keeps the pages; closing the box without a choice does so too, since just a
    // click on "yes" goes on.
    box.setDefaultButton(no);
    box.exec();
    if (box.clickedButton() != yes) return;
    QListWidget* list = m_window->pageList();
    if (allPages) {
        m_window->dsk_ClearList();
        return;
    }
    // Selects the pages of the batch by the row number in the item text: with a start of 12, rows
    // 13 and up. A start of 0 is valid and -1 means no batch; the user's own selection is then
    // what gets deleted.
    if (batchStart >= 0) {
        list->clearSelection();
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->text().toInt() > batchStart) list->item(r)->setSelected(true);
    }
    m_window->dsk_DeleteImage();
}

// The page index goes to the dialog of the running kind of job, as chosen in
// progress_convert_show.
void ExportActions::progress_convert_index(int i) {
    if (m_rotateJob)
        m_common->setProgressLabel(i);
    else
        m_progress->setProgressLabel(i);
}

void ExportActions::progress_convert_remaintime(int micros) {
    m_progress->setRemainTime(micros);
}
void ExportActions::progress_convert_opt(QString text) {
    m_progress->setTitle(text);
}
void ExportActions::progress_convert_time(QString) {}
void ExportActions::progress_convert_imagename(QString name) {
    m_progress->setProgressFilename(name);
}
