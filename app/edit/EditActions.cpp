/*
 * Carries out the main window's page edits with undo, redo and save. An edit such as a turn or a
 * wipe loads the current file, changes the bitmap in memory and writes it as a new step file,
 * which is recorded in the history and becomes m_curFile. Undo and redo switch between recorded
 * files, and on_save_triggered moves the current one over the page. Merge and split keep no steps:
 * they rewrite page files at once, with a hard link as backup for rolling back, and their buttons
 * are off while steps are pending.
 */
#include "EditActions.h"

#include <unistd.h>

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "AppPaths.h"
#include "EditCache.h"
#include "ExportActions.h"
#include "FormWidgets.h"
#include "Globals.h"
#include "MergeSplit.h"
#include "PageDatabase.h"
#include "PageEdits.h"
#include "PageItems.h"
#include "PageLoader.h"
#include "PageNaming.h"
#include "SelFormatOutput.h"
#include "imagemagick.h"
#include "scaner.h"
#include "setparam.h"
#include "ui_scaner.h"

// A command's menu action and button lead to the same slot, so both take the same path. The object
// is a child of the window and is deleted with it.
EditActions::EditActions(scaner* window)
    : QObject(window), m_window(window), m_rotateDialog(new imagemagick(window)) {
    Ui_scaner* ui = window->form();
    connect(ui->undo, &QAction::triggered, this, &EditActions::on_undo_triggered);
    connect(ui->redo, &QAction::triggered, this, &EditActions::on_redo_triggered);
    connect(ui->save, &QAction::triggered, this, &EditActions::on_save_triggered);
    connect(ui->pushButton_undo, &QPushButton::clicked, this, &EditActions::on_undo_triggered);
    connect(ui->pushButton_redo, &QPushButton::clicked, this, &EditActions::on_redo_triggered);
    connect(ui->pushButton_save, &QPushButton::clicked, this, &EditActions::on_save_triggered);
    connect(ui->transfer_left, &QAction::triggered, this, &EditActions::on_transfer_left_triggered);
    connect(ui->transfer_right, &QAction::triggered, this, &EditActions::on_transfer_right_triggered);
    connect(ui->transfer_180, &QAction::triggered, this, &EditActions::on_transfer_180_triggered);
    connect(ui->pushButton_tranleft, &QPushButton::clicked, this, &EditActions::on_transfer_left_triggered);
    connect(ui->pushButton_tranright, &QPushButton::clicked, this, &EditActions::on_transfer_right_triggered);
    connect(ui->pushButton_tran180, &QPushButton::clicked, this, &EditActions::on_transfer_180_triggered);
    connect(ui->pushButton_ripein, &QPushButton::clicked, this, &EditActions::on_ripewight_triggered);
    connect(ui->pushButton_ripeout, &QPushButton::clicked, this, &EditActions::on_clearblackline_triggered);
    connect(ui->correct, &QAction::triggered, this, &EditActions::on_correct_triggered);
    connect(ui->pushButton_correct, &QPushButton::clicked, this, &EditActions::on_correct_triggered);
    connect(ui->picturebox, &PictureBox::selected_rect, this, &EditActions::getselectedRect);
    connect(m_rotateDialog, &imagemagick::mimagemagick, this, &EditActions::mImagemagick);
    connect(ui->brightness_set, &QAction::triggered, this, &EditActions::on_brightness_set_triggered);
    connect(ui->contrast_set, &QAction::triggered, this, &EditActions::on_contrast_set_triggered);
    connect(ui->brightness, &QSlider::sliderReleased, this, &EditActions::on_brightness_sliderReleased);
    connect(ui->contrast, &QSlider::sliderReleased, this, &EditActions::on_contrast_sliderReleased);
    connect(ui->brightness_revert, &QPushButton::clicked, this, &EditActions::on_brightness_revert_clicked);
    connect(ui->brightness_cancel, &QPushButton::clicked, this, &EditActions::on_brightness_cancel_clicked);
    connect(ui->brightness_sure, &QPushButton::clicked, this, &EditActions::on_brightness_sure_clicked);
    connect(ui->pushButton_merge_LR, &QPushButton::clicked, this,
            &EditActions::on_pushButton_merge_LR_clicked);
    connect(ui->pushButton_merge_TB, &QPushButton::clicked, this,
            &EditActions::on_pushButton_merge_TB_clicked);
    // The LR button leads to the vertical slot: the cutting line stands upright and parts left
    // from right.
    connect(ui->pushButton_split_LR, &QPushButton::clicked, this,
            &EditActions::on_action_split_vertical_triggered);
    connect(ui->pushButton_split_TB, &QPushButton::clicked, this,
            &EditActions::on_action_split_horizon_triggered);
    connect(ui->picturebox, &PictureBox::selected_split_point, this, &EditActions::getselectedSplitPoint);
}

// Sets the controls for the state after a recorded step. Split and merge go off until the save,
// since merge reads the files named by the list items and not the step on screen.
void EditActions::setStepControls() {
    Ui_scaner* ui = m_window->form();
    for (QAction* a : {ui->save, ui->undo}) a->setEnabled(true);
    for (QPushButton* b : {ui->pushButton_save, ui->pushButton_undo}) b->setEnabled(true);
    for (QPushButton* b :
         {ui->pushButton_split_LR, ui->pushButton_split_TB, ui->pushButton_merge_LR, ui->pushButton_merge_TB})
        b->setEnabled(false);
    // A single entry in redolist counts as nothing to redo; the undo and redo slots use the same
    // bound.
    const bool redo = redolist.size() >= 2;
    ui->redo->setEnabled(redo);
    ui->pushButton_redo->setEnabled(redo);
}

void EditActions::showStep(const QString& file) {
    const QImage image = loadPageImage(file);
    m_window->form()->picturebox->setImage(image);
    // The status line follows the step: a turn changes the page's width and height.
    m_window->showStatus(image);
    setStepControls();
}

// Makes `result` the step that follows `from`. Saving comes first: when it fails, neither the
// history nor m_curFile has changed and the former file stays current. A null `result` is refused
// here, so callers hand over the outcome of an edit without testing it.
bool EditActions::writeStep(const QString& from, FIBITMAP* result, FIBITMAP* like) {
    const QString name = nextCacheName(formatOfName(from));
    if (name.isEmpty() || !result || !PageEdits::save(result, name, like)) return false;
    recordStep(from, name);
    m_window->m_curFile = name;
    showStep(name);
    return true;
}

void EditActions::showFile(const QString& name) {
    // With an empty name or a vanished file, the view and m_curFile stay as they are.
    if (name.isEmpty() || !QFileInfo::exists(name)) return;
    m_window->m_curFile = name;
    const QImage image = loadPageImage(name);
    m_window->form()->picturebox->setImage(image);
    m_window->showStatus(image);
}

void EditActions::dsk_Rotate(const QString& path, int angle) {
    BitmapPtr page = PageEdits::load(path);
    if (!page) return;
    BitmapPtr turned = PageEdits::rotate(page.get(), angle);
    writeStep(path, turned.get(), page.get());
}

int EditActions::dsk_WipeWhite(const QString& path, int x, int y, int w, int h) {
    BitmapPtr page = PageEdits::load(path);
    if (!page || !PageEdits::wipeWhite(page.get(), x, y, w, h)) return 0;
    // The page was wiped in place, so no separate original is left to pass as `like`. The returned
    // 1 tells that the wipe worked, not that the step was written.
    writeStep(path, page.get(), nullptr);
    return 1;
}

int EditActions::dsk_ClearSide(const QString& path, int x, int y, int w, int h) {
    BitmapPtr page = PageEdits::load(path);
    if (!page) return 0;
    BitmapPtr cleared = PageEdits::clearOutside(page.get(), x, y, w, h);
    // Here the edit yields a second bitmap, and the loaded page serves as `like`.
    writeStep(path, cleared.get(), page.get());
    return 0;
}

void EditActions::on_undo_triggered() {
    Ui_scaner* ui = m_window->form();
    // dsk_Undo changes the lists before the buttons are set, so the tests below see the state
    // after the step back.
    showFile(dsk_Undo());
    if (undolist.isEmpty()) {
        ui->undo->setEnabled(false);
        ui->pushButton_undo->setEnabled(false);
    }
    if (redolist.size() > 1) {
        ui->redo->setEnabled(true);
        ui->pushButton_redo->setEnabled(true);
    }
}

void EditActions::on_redo_triggered() {
    Ui_scaner* ui = m_window->form();
    // As with undo, the history moves first and the buttons follow from the lists it leaves.
    showFile(dsk_Redo());
    if (!undolist.isEmpty()) {
        for (QAction* a : {ui->undo, ui->save}) a->setEnabled(true);
        for (QPushButton* b : {ui->pushButton_undo, ui->pushButton_save}) b->setEnabled(true);
    }
    if (redolist.size() == 1) {
        ui->redo->setEnabled(false);
        ui->pushButton_redo->setEnabled(false);
    }
}

void EditActions::on_save_triggered() {
    Ui_scaner* ui = m_window->form();
    // A reference, so the assignment further down sets the window's m_curFile itself.
    QString& cur = m_window->m_curFile;
    const QString& page = m_window->m_pageFile;
    // When the current file is the page itself there is nothing to move, and only the history and
    // the controls are reset.
    if (cur != page) {
        // A missing step file keeps the chain like a failed move.
        if (!QFileInfo::exists(cur) || !moveOver(cur, page)) {
            QMessageBox::warning(m_window, QStringLiteral("错误"),
                                 QStringLiteral("文件保存失败，请检查文件夹的读写权限"), QMessageBox::Ok);
            return;
        }
        // Reached only after the move worked: a failed save returns above with the cache and
        // history intact, so the user can try again. The history goes next, as its entries name
        // step files.
        remove_dir(QFile::encodeName(cacheFolder()).constData());
        cur = page;
    }
    clearHistory();
    for (QAction* a : {ui->undo, ui->redo, ui->save}) a->setEnabled(false);
    for (QPushButton* b : {ui->pushButton_undo, ui->pushButton_redo, ui->pushButton_save})
        b->setEnabled(false);
    // No step is pending any more, so split and merge are offered again.
    for (QPushButton* b :
         {ui->pushButton_split_LR, ui->pushButton_split_TB, ui->pushButton_merge_LR, ui->pushButton_merge_TB})
        b->setEnabled(true);
    if (m_window->m_curItem) {
        setThumbnail(m_window->m_curItem, cur);
        // The status line tells the committed file's size.
        m_window->refreshStatus();
    }
}

void EditActions::setThumbnail(QListWidgetItem* item, const QString& file) {
    const QIcon icon = pageThumbnail(file);
    // A file without a usable thumbnail leaves the item's old icon in place.
    if (!icon.isNull()) item->setIcon(icon);
}

// With two or more pages selected the turn becomes a job for the export thread. With fewer, the
// page on screen is turned here as a step that can be undone.
void EditActions::turn(int angle) {
    QListWidget* list = m_window->pageList();
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    if (chosen.size() >= 2) {
        ExportActions* exp = m_window->exportActions();
        exp->setRotateJob(true);
        exp->exportThread()->setRotate(angle);
        exp->exportThread()->setWidgetItem(chosen);
        // Must stay last: the angle and the items have to be in place before the thread is woken.
        exportJob.wake();
        return;
    }
    dsk_Rotate(m_window->m_curFile, angle);
}

void EditActions::on_transfer_left_triggered() {
    turn(90);
}

void EditActions::on_transfer_right_triggered() {
    // Angles count counter-clockwise, so a quarter turn to the right is 270.
    turn(270);
}

void EditActions::on_transfer_180_triggered() {
    turn(180);
}

// Only readies the view for marking. The edit follows later, when the picture box reports a
// rectangle to getselectedRect or a point to getselectedSplitPoint.
void EditActions::armTool(const std::function<void(PictureBox*)>& arm) {
    Ui_scaner* ui = m_window->form();
    if (QFileInfo::exists(m_window->m_curFile)) {
        ui->action_2->setChecked(false);
        // Called by hand as well, because setChecked emits toggled only when the state really
        // changes.
        m_window->on_action_2_toggled(false);
        arm(ui->picturebox);
    }
    m_window->m_statusLabel->setText(QStringLiteral("Delete键确认"));
}

void EditActions::on_ripewight_triggered() {
    // Mode 1 is the number for which getselectedRect calls dsk_WipeWhite; the 2 in the next slot
    // stands for dsk_ClearSide. The numbers must agree in both places.
    armTool([](PictureBox* view) { view->setRipewhiteEnable(1, false); });
}

void EditActions::on_clearblackline_triggered() {
    armTool([](PictureBox* view) { view->setRipewhiteEnable(2, false); });
}

void EditActions::getselectedRect(QRect rect, int mode) {
    QLabel* status = m_window->m_statusLabel;
    // Mode 0 carries no edit: the status line goes back to its idle text and the rectangle is
    // ignored.
    if (mode == 0) {
        status->setText(QStringLiteral("就绪"));
        return;
    }
    // QRect::right() is left + width - 1, so w and h come out one below the rectangle's own width
    // and height: a width of 10 gives w = 9.
    const int x = rect.left(), y = rect.top(), w = rect.right() - rect.left(), h = rect.bottom() - rect.top();
    // Refused only when both sides are this small: 3 by 3 is turned away, while a thin strip of 3
    // by 200 goes through.
    if (w <= 4 && h <= 4) {
        QMessageBox::information(m_window, QStringLiteral("提示"),
                                 QStringLiteral("请选择一个不小于 %1x%2 的区域").arg(5).arg(5),
                                 QMessageBox::Ok);
        return;
    }
    if (mode == 1)
        dsk_WipeWhite(m_window->m_curFile, x, y, w, h);
    else if (mode == 2)
        dsk_ClearSide(m_window->m_curFile, x, y, w, h);
    status->setText(QStringLiteral("完成"));
}

void EditActions::on_correct_triggered() {
    Ui_scaner* ui = m_window->form();
    if (!QFileInfo::exists(m_window->m_curFile)) return;
    ui->action_2->setChecked(false);
    m_window->on_action_2_toggled(false);
    m_rotateDialog->setImage(QFile::encodeName(m_window->m_curFile).constData());
    m_rotateDialog->setrotate(0);
    // show() returns at once. The page is turned only when the dialog emits mimagemagick with the
    // chosen degrees.
    m_rotateDialog->show();
}

void EditActions::mImagemagick(int degrees) {
    // m_curFile is read when the angle arrives, so the turn applies to the file current at that
    // moment, not to the one current when the dialog opened.
    dsk_Rotate(m_window->m_curFile, degrees);
}

void EditActions::on_brightness_set_triggered() {
    Ui_scaner* ui = m_window->form();
    ui->setBC->show();
    // Stays disabled until the panel is left through the cancel or the confirm button, which
    // enable it again.
    ui->view_edit->setEnabled(false);
    ui->brightness_value->setValue(0);
    ui->contrast_value->setValue(0);
}

void EditActions::on_contrast_set_triggered() {
    Ui_scaner* ui = m_window->form();
    ui->setBC->show();
    ui->view_edit->setEnabled(false);
}

void EditActions::on_brightness_sliderReleased() {
    Ui_scaner* ui = m_window->form();
    // Runs when the slider is let go, not for each value on the way. No step is recorded yet; that
    // is left to on_brightness_sure_clicked.
    ui->picturebox->setBrightness(ui->brightness->value());
}

void EditActions::on_contrast_sliderReleased() {
    Ui_scaner* ui = m_window->form();
    ui->picturebox->AdjustContrast(ui->contrast->value());
}

void EditActions::on_brightness_revert_clicked() {
    Ui_scaner* ui = m_window->form();
    ui->brightness->setValue(0);
    ui->contrast->setValue(0);
    // Sent without a file name, here and on cancel. Only on_brightness_sure_clicked passes a name
    // and checks for a written file.
    emit m_window->save_bc(nullptr, 0, 0);
}

void EditActions::on_brightness_cancel_clicked() {
    Ui_scaner* ui = m_window->form();
    emit m_window->save_bc(nullptr, 0, 0);
    ui->view_edit->setEnabled(true);
    ui->setBC->hide();
}

void EditActions::on_brightness_sure_clicked() {
    Ui_scaner* ui = m_window->form();
    const QString from = m_window->m_curFile;
    BitmapPtr page = PageEdits::load(from);
    if (!page) return;
    // The values the panel shows, also when they were typed or keyed rather than dragged.
    ui->picturebox->setAdjustment(ui->brightness->value(), ui->contrast->value());
    // The bitmap is loaded just for its depth and pitch, which go out with the signal, and is
    // freed before the view writes the file.
    const unsigned bpp = FreeImage_GetBPP(page.get()), pitch = FreeImage_GetPitch(page.get());
    page.reset();
    const QString name = nextCacheName(formatOfName(from));
    if (!name.isEmpty()) {
        // The signal passes a raw pointer into this array, which lives only to the end of the
        // block, so the receiving slot must be connected directly and must not keep the pointer.
        QByteArray file = QFile::encodeName(name);
        emit m_window->save_bc(file.data(), static_cast<int>(bpp), pitch);
        // Recorded only once the view wrote the file.
        if (QFileInfo::exists(name)) {
            recordStep(from, name);
            m_window->m_curFile = name;
        }
    }
    // The step holds the adjustment: the panel starts again from 0.
    ui->brightness->setValue(0);
    ui->contrast->setValue(0);
    // If the history is empty because the file was not written, the controls stay as they were.
    if (!undolist.isEmpty()) setStepControls();
    ui->view_edit->setEnabled(true);
    ui->setBC->hide();
}

namespace {

// Writes the bitmap beside `file` and renames it over it, keeping the old file as `backup` (a
// hard link) so that a later failure can put it back. false leaves `file` as it was.
bool replaceKeeping(FIBITMAP* bitmap, const QString& file, const QString& backup, FIBITMAP* like) {
    const QString temp = file + QStringLiteral(".part");
    const QByteArray f = QFile::encodeName(file), t = QFile::encodeName(temp), b = QFile::encodeName(backup);
    ::unlink(b.constData());
    // The order keeps `file` present throughout: the new image is complete in `temp` first, then
    // the old one gets its second name, and only then does the rename switch over. link fails on
    // an existing name, so a leftover backup has to be gone before this.
    if (!PageEdits::saveAs(bitmap, temp, formatOfName(file), like) ||
        ::link(f.constData(), b.constData()) != 0 || ::rename(t.constData(), f.constData()) != 0) {
        ::unlink(t.constData());
        ::unlink(b.constData());
        return false;
    }
    return true;
}

// One rename puts the old image back and uses up the backup name, so nothing is left to delete.
void restore(const QString& file, const QString& backup) {
    ::rename(QFile::encodeName(backup).constData(), QFile::encodeName(file).constData());
}

}  // namespace

void EditActions::on_pushButton_merge_LR_clicked() {
    mergeSelected(1);
}

void EditActions::on_pushButton_merge_TB_clicked() {
    mergeSelected(2);
}

// Merge mode 1 joins left and right, mode 2 top and bottom. Split numbers run the other way: there
// 1 cuts at a y position and 2 at an x position.
void EditActions::mergeSelected(int mode) {
    QMyListWidget* list = m_window->form()->listWidget;
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    if (chosen.size() != 2) {
        QMessageBox::information(m_window, QStringLiteral("提示"), QStringLiteral("请选择两张需要合并的图片"),
                                 QMessageBox::Ok);
        return;
    }
    QListWidgetItem* first = chosen[0];
    QListWidgetItem* second = chosen[1];
    // The order of selection need not be page order, so the numbers shown decide: with 10 and 9
    // selected, 9 comes first. Compared as numbers, since as text "10" would sort before "9". The
    // first item keeps its row and receives the merged image.
    if (first->text().toInt() > second->text().toInt()) std::swap(first, second);
    if (!dsk_MergeImage(first, second, mode)) return;
    list->setCurrentItem(first);
    m_window->on_listWidget_itemClicked(first);
}

bool EditActions::dsk_MergeImage(QListWidgetItem* first, QListWidgetItem* second, int mode) {
    const QString f1 = first->toolTip(), f2 = second->toolTip();
    BitmapPtr a = PageEdits::load(f1), b = PageEdits::load(f2);
    if (!a || !b) return false;
    BitmapPtr merged = MergeSplit::merge(a.get(), b.get(), mode);
    const QString backup = f1 + QStringLiteral(".before-merge");
    // The merged image is in place before the second page goes, so a stop in between leaves a page
    // twice rather than losing it.
    if (!merged || !replaceKeeping(merged.get(), f1, backup, a.get())) return false;
    QListWidget* list = m_window->pageList();
    const int count = list->count();
    m_window->m_inListEdit = true;
    m_window->dsk_DeleteImage(second);
    m_window->m_inListEdit = false;
    // An unchanged row count is the sign that the second page was not deleted; the merge is then
    // taken back.
    if (list->count() == count) {
        // The row could not go: the first page gets its own image back.
        restore(f1, backup);
        return false;
    }
    // The backup is given up only now that the second row is gone and no rollback can follow.
    QFile::remove(backup);
    setThumbnail(first, f1);
    return true;
}

void EditActions::on_action_split_horizon_triggered() {
    armTool([](PictureBox* view) { view->setSplitImage(1); });
}

void EditActions::on_action_split_vertical_triggered() {
    armTool([](PictureBox* view) { view->setSplitImage(2); });
}

void EditActions::getselectedSplitPoint(QPoint point, int mode) {
    if (mode == 1 || mode == 2) {
        // A level cut (mode 1) needs only the point's y, an upright one (mode 2) only its x.
        dsk_SplitImage(m_window->m_curFile, mode == 1 ? point.y() : point.x(), mode);
        m_window->m_statusLabel->setText(QStringLiteral("完成"));
    } else if (mode == 0) {
        m_window->m_statusLabel->setText(QStringLiteral("就绪"));
    }
}

// Cuts the page in two: the first part replaces the file at `path`, the second becomes a new page
// behind it. The work goes from new file to old file to database to list, and a failure before the
// list undoes the file changes made so far. Returns -1 for an unknown mode and otherwise 0, so the
// value doesn't tell whether the page was split.
int EditActions::dsk_SplitImage(const QString& path, int position, int mode) {
    if (mode != 1 && mode != 2) return -1;
    BitmapPtr page = PageEdits::load(path);
    if (!page) return 0;
    const int limit =
        static_cast<int>(mode == 1 ? FreeImage_GetHeight(page.get()) : FreeImage_GetWidth(page.get()));
    // A cut on the edge would leave one part empty: a page 1000 pixels high takes positions 1 to
    // 999.
    if (position <= 0 || position >= limit) {
        QMessageBox::information(m_window, QStringLiteral("提示"), QStringLiteral("拆分线不能画到图像的边界"),
                                 QMessageBox::Ok);
        return 0;
    }
    std::optional<PageRow> row, last;
    {
        // Lives only in this block, so the database object is not held while the images are cut
        // and saved; the insert below uses a new one.
        PageDatabase db(AppPaths::databaseFile());
        row = db.rowAt(m_window->m_curPageNo);
        last = db.lastRow();
    }
    if (!row || !last) return 0;
    // The second part is a new page, named by the naming settings like a scanned one.
    PageNaming::NameRule rule;
    bool overwrite = false;
    m_window->setParam()->getNameFormat(rule.prefix, rule.dateFormat, rule.dateOn, rule.timeOn, rule.digits,
                                        overwrite);
    // Prefix and date format end up in a file name. If either is not a safe name part, the whole
    // rule is replaced by the default one.
    if (!PageNaming::isSafeNamePart(rule.prefix) || !PageNaming::isSafeNamePart(rule.dateFormat))
        rule = PageNaming::NameRule{};
    // The number follows the last row, not the page being split: with 12 as the last id the name
    // is built with 13.
    const QString name = PageNaming::newPageName(rule, row->path, row->type, last->id + 1,
                                                 QDateTime::currentDateTime(), PageNaming::fileExists);
    MergeSplit::Parts parts = MergeSplit::split(page.get(), position, mode);
    const QString backup = path + QStringLiteral(".before-split");
    // The second part is written first, while `path` is still untouched, so a failure here costs
    // no more than removing the new file.
    if (!parts.first || !parts.second || !PageEdits::saveAs(parts.second.get(), name, formatOfName(path))) {
        QFile::remove(name);
        return 0;
    }
    if (!replaceKeeping(parts.first.get(), path, backup, page.get())) {
        QFile::remove(name);
        return 0;
    }
    int failed;
    {
        PageDatabase db(AppPaths::databaseFile());
        // The new row asks for the id right behind the split page: splitting row 4 inserts at 5. A
        // nonzero result means failure.
        failed = db.insertscan(row->id + 1, row->path, name, row->type, row->resolution, row->mark);
    }
    if (failed) {
        // Without its row the second part would belong to no page, so the whole image returns to
        // `path` and the new file goes.
        restore(path, backup);
        QFile::remove(name);
        return 0;
    }
    QFile::remove(backup);
    m_window->m_inListEdit = true;
    // The list follows only once the files and the database agree on the new page.
    m_window->add_listweight(m_window->m_curPageNo, name, false);
    m_window->m_inListEdit = false;
    const QImage image = loadPageImage(path);
    // If the first part can't be read back, the view and thumbnail keep the old picture; the split
    // itself stands.
    if (!image.isNull()) {
        m_window->form()->picturebox->setImage(image);
        // The status line tells the first part's size.
        m_window->showStatus(image);
        if (m_window->m_curItem) setThumbnail(m_window->m_curItem, path);
    }
    return 0;
}
