// The page list of the main window and the page table behind it, offscreen: adding, showing,
// deleting, clearing and reordering pages, with the failures that must change nothing.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "HotplugSane.h"
#include "MainWindowFixture.h"
#include "PageDatabase.h"
#include "PageItems.h"
#include "PageLoader.h"
#include "ScanTestSupport.h"
#include "ui_scaner.h"

namespace {

// A JPEG page of w x h whose colour tells it apart; padded with comment segments to `bytes` when given.
void writeJpeg(const QString& path, int w, int h, int shade, qint64 bytes = 0) {
    // The ASSERT_ macros return from this helper alone, so after a failure here the calling test
    // still runs on with whatever file there is.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(shade, 255 - shade, 90));
    image.setDotsPerMeterX(11811);  // 300 dpi
    image.setDotsPerMeterY(11811);
    ASSERT_TRUE(image.save(path, "JPEG", 90));
    if (bytes == 0) return;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    // A comment segment takes at least four bytes, two of marker and two of length field, so a gap
    // of one to three bytes could not be filled.
    qint64 pad = bytes - data.size();
    ASSERT_GE(pad, 4);
    QByteArray segments;
    while (pad > 0) {
        qint64 len = std::min<qint64>(pad, 65537);  // marker + 65535 of length field and payload
        // What is left after this segment must be nothing or at least four bytes. With pad 65539 a
        // full segment of 65537 would leave 2, so it shrinks to 65533 and leaves 6.
        if (pad - len > 0 && pad - len < 4) len -= 4;
        segments += QByteArray("\xFF\xFE", 2);
        // The length field counts itself and the payload but not the marker, high byte first. A
        // full segment of 65537 has the field 65535 and 65533 bytes of payload; the smallest, of
        // 4, has the field 2 and no payload.
        const int field = static_cast<int>(len - 2);
        segments += static_cast<char>(field >> 8);
        segments += static_cast<char>(field & 0xFF);
        segments += QByteArray(static_cast<int>(len - 4), 'x');
        pad -= len;
    }
    // The first two bytes are the start-of-image marker, which has to stay in front, so the
    // padding goes right behind it.
    data.insert(2, segments);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    ASSERT_EQ(QFileInfo(path).size(), bytes);
}

// (id, filename) rows of the page table as the sqlite3 program prints them.
QStringList tableRows() {
    // The rows are read by a separate process, so they show what was committed and not what a
    // connection in the test still holds open. The query asks for no sorting, so a comparison with
    // expectedRows also rests on the order in which sqlite walks the table.
    return QString::fromUtf8(
               runProgram("sqlite3", {AppPaths::databaseFile(), "select id,filename from scanimage"}))
        .split('\n', Qt::SkipEmptyParts);
}

QString integrity() {
    return QString::fromUtf8(runProgram("sqlite3", {AppPaths::databaseFile(), "pragma integrity_check"}))
        .trimmed();
}

// Ids must start at 1 and run without gaps in list order: files a and b give "1|a" and "2|b". A
// comparison with this catches a page out of place as well as a gap left by a deletion.
QStringList expectedRows(const QStringList& files) {
    QStringList rows;
    for (int i = 0; i < files.size(); ++i) rows << QString("%1|%2").arg(i + 1).arg(files[i]);
    return rows;
}

QStringList texts(QListWidget* list) {
    QStringList out;
    for (int r = 0; r < list->count(); ++r) out << list->item(r)->text();
    return out;
}

// The tool tip carries the full path of the page's file, so this list tells which page sits in
// which row, whatever number its text shows.
QStringList tips(QListWidget* list) {
    QStringList out;
    for (int r = 0; r < list->count(); ++r) out << list->item(r)->toolTip();
    return out;
}

// numbers(3) gives 00001, 00002, 00003: the texts the items must bear after each change, counted
// from 1 and padded to five digits.
QStringList numbers(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i) out << QString::asprintf("%05d", i);
    return out;
}

// Drives the page list through a whole main window. addPages fills the table and the list
// together, click shows a page, and select changes the selection without moving the current item,
// so the shown page and the selected pages can differ.
class PageList : public MainWindowFixture {
  protected:
    QString pagePath(int n) const { return m_file_path + QString("page%1.jpg").arg(n); }
    // n pages appended as a batch would store them: row, then item; page 1 shown.
    QStringList addPages(int n, int resolution = 300) {
        // EXPECT_ is used throughout because the ASSERT_ macros need a function that returns void.
        QStringList files;
        PageDatabase db(AppPaths::databaseFile());
        EXPECT_TRUE(db.createTable());
        for (int i = 1; i <= n; ++i) {
            const QString path = pagePath(i);
            // Width and colour both depend on the page number, so the size of the shown image
            // tells the page: 41 x 30 is page 1, 43 x 30 is page 3.
            writeJpeg(path, 40 + i, 30, i * 40);
            EXPECT_TRUE(db.appendRow(m_file_path, path, "jpg", resolution, i));
            window->add_listweight(list->count() + 1, path, i == 1);
            files << path;
        }
        return files;
    }
    // The current row moves first, then the slot runs by a direct call. No mouse event is
    // involved, so this also works while the window is not shown.
    void click(int row) {
        list->setCurrentRow(row);
        window->on_listWidget_itemClicked(list->item(row));
    }
    void select(std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows) list->item(r)->setSelected(true);
    }
};

TEST_F(PageList, AppendedPagesAreNumberedAndTheFirstIsShown) {
    const QStringList files = addPages(3);
    EXPECT_EQ(texts(list), numbers(3));
    EXPECT_EQ(tips(list), files);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_FALSE(list->item(1)->isSelected());
    EXPECT_FALSE(list->item(2)->isSelected());
    EXPECT_EQ(window->currentPageNo(), 1);
    EXPECT_EQ(ui->picturebox->image().size(), QSize(41, 30));
    // The size in the status line counts 1000 bytes to the KB, with one decimal, followed by the
    // exact number of bytes.
    const QString status =
        QString("文件名：page1.jpg，宽：41，高：30，分辨率：300，文件大小：%1 KB（%2字节）")
            .arg(QFileInfo(files[0]).size() / 1000.0, 0, 'f', 1)
            .arg(QFileInfo(files[0]).size());
    EXPECT_EQ(window->statusText(), status);
    EXPECT_EQ(ui->statusBar->currentMessage(), status);
    // The item as the other parts read it.
    QListWidgetItem* item = list->item(1);
    EXPECT_EQ(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    EXPECT_EQ(item->textAlignment(), int(Qt::AlignHCenter | Qt::AlignBottom));
    EXPECT_EQ(item->sizeHint(), QSize(100, 100));
    EXPECT_EQ(item->icon().availableSizes(), QList<QSize>{QSize(280, 200)});  // 42 / 30 * 200
    // The tools of a shown page.
    EXPECT_TRUE(ui->pushButton_tranleft->isEnabled());
    EXPECT_TRUE(ui->pushButton_merge_TB->isEnabled());
    EXPECT_TRUE(ui->action_saveas->isEnabled());
    EXPECT_TRUE(ui->transfer_180->isEnabled());
    EXPECT_FALSE(ui->pushButton_undo->isEnabled());
    EXPECT_FALSE(ui->save->isEnabled());
}

TEST_F(PageList, ThumbnailsOfLargePagesAreReducedWhileDecoded) {
    struct Case {
        QSize page;
        const char* format;
        QSize icon;
        // This bound shows whether the decoder reduced the page: 3508 / 8 rounds up to 439 and
        // 2480 / 8 is 310, far below a full decode. For the last two pages it is the full height,
        // so no reduction is demanded. Halving 250 would give 125, less than the 200 of the icon.
        int decodedHeight;  // at most
    } cases[] = {
        {{2480, 3508}, "JPEG", {141, 200}, 439},  // an eighth
        {{3508, 2480}, "JPEG", {282, 200}, 310},  // an eighth
        {{300, 250}, "JPEG", {240, 200}, 250},    // too small to reduce
        {{900, 600}, "PNG", {300, 200}, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width() << "x" << c.page.height() << " " << c.format);
        // The three JPEG cases overwrite one file, so each thumbnail has to be made before the
        // next round writes its page.
        const QString path = m_file_path + "large." + QString(c.format).toLower();
        QImage image(c.page, QImage::Format_RGB32);
        image.fill(qRgb(30, 120, 200));
        ASSERT_TRUE(image.save(path, c.format));
        QSize size;
        const QImage thumb = loadPageThumbnail(path, kThumbnailHeight, &size);
        // The reported size must be that of the page in the file, even when the returned image is
        // smaller.
        EXPECT_EQ(size, c.page);
        // The decoded image must not be lower than the thumbnail, or the icon would have to be
        // enlarged. Icon widths drop the fraction: 3508 / 2480 * 200 is 282.9 and gives 282.
        EXPECT_GE(thumb.height(), kThumbnailHeight);
        EXPECT_LE(thumb.height(), c.decodedHeight);
        window->add_listweight(list->count() + 1, path, false);
        ASSERT_GT(list->count(), 0);
        EXPECT_EQ(list->item(list->count() - 1)->icon().availableSizes(), QList<QSize>{c.icon});
    }
}

TEST_F(PageList, StatusLineSizesAreDecimalKilobytesUpToAMillionBytes) {
    // The unit changes above 1000000 bytes, not at it. 999999 rounds to 1000.0 KB, 1000000 is
    // still 1000.0 KB, and one byte more gives 1.0 MB; 2560000 is 2.56 and rounds to 2.6 MB.
    struct Case {
        qint64 bytes;
        const char* size;
    } cases[] = {{999999, "1000.0 KB（999999字节）"},
                 {1000000, "1000.0 KB（1000000字节）"},
                 {1000001, "1.0 MB（1000001字节）"},
                 {2560000, "2.6 MB（2560000字节）"}};
    PageDatabase db(AppPaths::databaseFile());
    ASSERT_TRUE(db.createTable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString path = m_file_path + QString("big%1.jpg").arg(c.bytes);
        writeJpeg(path, 64, 48, 100, c.bytes);
        // Still a JPEG that djpeg decodes.
        const Pnm decoded = parsePnm(runProgram("djpeg", {"-pnm", path}));
        EXPECT_EQ(decoded.width, 64);
        EXPECT_EQ(decoded.height, 48);
        // The row says 200 while writeJpeg stamps 300 dpi into the file. The status line must show
        // 200, so the resolution comes from the table and not from the image.
        ASSERT_TRUE(db.appendRow(m_file_path, path, "jpg", 200, 1));
        window->add_listweight(list->count() + 1, path, true);
        EXPECT_EQ(window->statusText(),
                  QString("文件名：big%1.jpg，宽：64，高：48，分辨率：200，文件大小：%2")
                      .arg(c.bytes)
                      .arg(QString::fromUtf8(c.size)));
    }
    EXPECT_EQ(pageStatusText("a", 1, 2, "75", 512),
              "文件名：a，宽：1，高：2，分辨率：75，文件大小：0.5 KB（512字节）");
}

TEST_F(PageList, InsertBeforeTheShownPageRenumbersAndKeepsItShown) {
    QStringList files = addPages(5);
    click(2);
    ASSERT_EQ(window->currentPageNo(), 3);
    // The page store thread's part: the row at id 3, then the item at row 2.
    window->setScanModeForTest(INSERT_BEFORE);
    const QString added = m_file_path + "inserted.jpg";
    writeJpeg(added, 50, 30, 7);
    {
        // The block closes this connection before the window goes on to work with the list.
        PageDatabase db(AppPaths::databaseFile());
        // The table counts pages from 1 and the list counts rows from 0, so id 3 here and row 2
        // below are the same place. A result of 0 means success.
        ASSERT_EQ(db.insertscan(3, m_file_path, added, "jpg", 300, 2), 0);
    }
    window->add_listweight(2, added, true);
    files.insert(2, added);
    EXPECT_EQ(texts(list), numbers(6));
    EXPECT_EQ(tips(list), files);
    // The page that was number 3 was pushed to 4 by the insertion. Number and file must move
    // together, so the file checked below is still that of the old page 3, although the call
    // passed true for the new one.
    EXPECT_EQ(window->currentPageNo(), 4);
    EXPECT_EQ(tableRows(), expectedRows(files));
    EXPECT_EQ(window->currentFile(), files[3]);
}

TEST_F(PageList, DeletingPagesTwoAndFourKeepsTheOldOrder) {
    const QStringList files = addPages(5);
    // Page 5 is shown while pages 2 and 4 are selected, so the test tells apart deletion by
    // selection and deletion of the shown page.
    click(4);
    select({1, 3});
    MessageBoxCatcher catcher;
    catcher.answer = "Yes";
    window->deleteImage();
    EXPECT_EQ(catcher.texts, QStringList{"是否删除选中的图片"});
    EXPECT_EQ(catcher.titles, QStringList{"删除提示"});
    EXPECT_EQ(catcher.defaults, QStringList{"Yes"});
    EXPECT_EQ(texts(list), numbers(3));
    const QStringList kept = {files[0], files[2], files[4]};
    EXPECT_EQ(tips(list), kept);
    EXPECT_EQ(tableRows(), expectedRows(kept));
    EXPECT_FALSE(QFile::exists(files[1]));
    EXPECT_FALSE(QFile::exists(files[3]));
    for (const QString& f : kept) EXPECT_TRUE(QFile::exists(f));
    // After the deletion page 1 is shown, although page 5, which was shown before, is still in the
    // list as number 3.
    EXPECT_EQ(window->currentPageNo(), 1);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(ui->picturebox->image().size(), QSize(41, 30));
    // "No" deletes nothing; no current item asks for one.
    catcher.answer = "No";
    window->deleteImage();
    EXPECT_EQ(list->count(), 3);
    list->setCurrentItem(nullptr);
    window->deleteImage();
    EXPECT_EQ(catcher.texts.last(), "请选择需要删除的图片");
    EXPECT_EQ(list->count(), 3);
}

TEST_F(PageList, DeletingTheOnlyPageEmptiesViewAndTools) {
    const QStringList files = addPages(1);
    ASSERT_FALSE(ui->statusBar->currentMessage().isEmpty());
    window->dsk_DeleteImage(list->item(0));
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(ui->picturebox->image().isNull());
    // Page numbers start at 1, which leaves 0 to say that no page is shown.
    EXPECT_EQ(window->currentPageNo(), 0);
    EXPECT_TRUE(ui->statusBar->currentMessage().isEmpty());
    for (QWidget* w :
         {static_cast<QWidget*>(ui->pushButton_tranleft), static_cast<QWidget*>(ui->pushButton_split_TB),
          static_cast<QWidget*>(ui->pushButton_save)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(ui->action_saveas->isEnabled());
    EXPECT_FALSE(ui->correct->isEnabled());
    EXPECT_FALSE(QFile::exists(files[0]));
    EXPECT_TRUE(tableRows().isEmpty());
}

TEST_F(PageList, LockedDatabaseLeavesListTableAndFilesAsTheyWere) {
    const QStringList files = addPages(5);
    // The rows are read before the lock is taken, to have something to compare with once it is
    // released.
    const QStringList rowsBefore = tableRows();
    {
        WriteLock lock;
        ASSERT_TRUE(lock.ok);
        select({1, 3});
        // Called without an item, the deletion works on the selected rows, here pages 2 and 4. The
        // table cannot be written, so the items must stay, and the files too: removing a file
        // before the table has changed would leave a row without its page.
        window->dsk_DeleteImage();
        // A drop moved page 5 to the front; its rewrite of the table fails.
        list->insertItem(0, list->takeItem(4));
        EXPECT_FALSE(list->successToChangeOrder());
    }
    EXPECT_EQ(texts(list), numbers(5));
    EXPECT_EQ(tips(list), files);
    for (const QString& f : files) EXPECT_TRUE(QFile::exists(f));
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(tableRows(), rowsBefore);
}

TEST_F(PageList, PageNumbersOutsideTheListChangeNothing) {
    const QStringList files = addPages(3);
    // The number in the item's text says which page is meant, so it is forced out of range on both
    // sides: 9 lies above the three pages, 0 below the first. Neither may touch a row or a file.
    list->item(1)->setText("00009");
    window->dsk_DeleteImage(list->item(1));
    list->item(1)->setText("00000");
    window->dsk_DeleteImage(list->item(1));
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(QFile::exists(files[1]));
    EXPECT_EQ(tableRows(), expectedRows(files));
    // The text of the second item is still 00000 here, so the rewrite of the order must refuse it
    // as well and leave the table alone.
    EXPECT_FALSE(list->successToChangeOrder());
    EXPECT_EQ(tableRows(), expectedRows(files));
}

TEST_F(PageList, UnreadablePagesAndMissingRowsOrFiles) {
    // A file that is no image gets no item.
    const QString junk = m_file_path + "junk.jpg";
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    // Even with true, which asks for the page to be shown, an unreadable file must leave the list
    // empty.
    window->add_listweight(1, junk, true);
    EXPECT_EQ(list->count(), 0);

    const QStringList files = addPages(3);
    // No row for page 3: its own file from the tool tip, not page 1's.
    ASSERT_TRUE(
        runProgram("sqlite3", {AppPaths::databaseFile(), "delete from scanimage where id = 3"}).isEmpty());
    click(2);
    EXPECT_EQ(window->currentFile(), files[2]);
    EXPECT_EQ(ui->picturebox->image().size(), QSize(43, 30));
    // A missing file: the notice, an empty view and no status.
    QFile::remove(files[1]);
    MessageBoxCatcher catcher;
    click(1);
    EXPECT_EQ(catcher.texts, QStringList{"文件不存在"});
    EXPECT_EQ(catcher.titles, QStringList{"提示"});
    EXPECT_TRUE(ui->picturebox->image().isNull());
    EXPECT_TRUE(ui->statusBar->currentMessage().isEmpty());
    // The page counts as the current one although its file is gone and the view is empty.
    EXPECT_EQ(window->currentPageNo(), 2);
}

TEST_F(PageList, ClickingTheShownPageKeepsTheViewAndRefreshesTheStatus) {
    const QStringList files = addPages(2);
    // The small red image stands for an edit that exists in the view alone. The file is then
    // rewritten behind the window's back with another size: loading it again on the click would
    // lose the edit, while a status line left as it was would show the old size.
    QImage edited(10, 10, QImage::Format_ARGB32);
    edited.fill(Qt::red);
    ui->picturebox->setImage(edited);
    writeJpeg(files[0], 41, 30, 40, 1000001);
    click(0);
    EXPECT_EQ(ui->picturebox->image(), edited);
    EXPECT_TRUE(window->statusText().endsWith("1.0 MB（1000001字节）")) << window->statusText().toStdString();
}

TEST_F(PageList, ContextMenuNeedsAPageUnderThePointerOrShown) {
    window->show();
    // The clicks below are aimed at positions in the viewport, so the window must be on screen and
    // laid out before they are computed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangGuardMs));
    auto enabled = [this] {
        QStringList on;
        for (QAction* a : window->pageMenu()->actions())
            if (!a->isSeparator() && a->isEnabled()) on << a->text();
        return on;
    };
    // A point five pixels above the lower edge, in the middle, lies clear of the thumbnails both
    // with no page and with two.
    const QPoint empty(list->viewport()->width() / 2, list->viewport()->height() - 5);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, empty);
    EXPECT_TRUE(window->pageMenu()->isVisible());
    // With no page in the list a normal scan is the one entry that makes sense; the other five
    // need a page to work on.
    EXPECT_EQ(enabled(), QStringList{"正常扫描"});
    window->pageMenu()->hide();
    addPages(2);
    const QPoint onItem = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, onItem);
    const QStringList all = {"插入扫描", "追加扫描", "正常扫描", "删除图片", "清空图片", "导出图片"};
    EXPECT_EQ(enabled(), all);
    window->pageMenu()->hide();
    // Empty space while a page is shown.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, empty);
    EXPECT_EQ(enabled(), all);
    window->pageMenu()->hide();
}

// Keys that move the current item show its page, like a click; the recognition pane never keeps the
// text of a page that is no longer shown.
TEST_F(PageList, KeyMovesShowThePageAndThePaneHoldsOnlyItsText) {
    const QStringList files = addPages(3);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangGuardMs));
    QTextEdit* pane = window->recognitionPane();
    pane->setPlainText("text of page 1");
    list->setFocus();
    struct Step {
        Qt::Key key;
        int page;
    } const steps[] = {{Qt::Key_End, 3}, {Qt::Key_Home, 1}, {Qt::Key_Right, 2}};
    // Each key starts from where the last one left the list: from page 1 to 3, back to 1, then on
    // to 2.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        QTest::keyClick(list, s.key);
        EXPECT_EQ(list->currentRow(), s.page - 1);
        EXPECT_EQ(window->currentPageNo(), s.page);
        EXPECT_EQ(window->currentFile(), files[s.page - 1]);
        EXPECT_EQ(ui->picturebox->image().size(), QSize(40 + s.page, 30));
        EXPECT_TRUE(pane->toPlainText().isEmpty());
        // The pane is filled again so that the next move has a text to drop. The text of the last
        // round stays for the check after the loop, where row 1 is page 2, already shown.
        pane->setPlainText("text of the shown page");
    }
    // The shown page clicked again keeps its text.
    click(1);
    EXPECT_EQ(pane->toPlainText(), "text of the shown page");
}

TEST_F(PageList, SaveBcCommitsOrDropsTheViewsPreview) {
    const QStringList files = addPages(1);
    const QImage page = ui->picturebox->image();
    ui->picturebox->setBrightness(60);
    // A null path drops the preview, so the view must return to the pixels it had before the
    // brightness changed; a path writes the adjusted image to that file.
    emit window->save_bc(nullptr, 0, 0);
    EXPECT_EQ(ui->picturebox->image(), page);
    // A dropped preview is not what a later commit writes.
    QByteArray unchanged = QFile::encodeName(m_file_path + "unchanged.png");
    emit window->save_bc(unchanged.data(), 0, 0);
    EXPECT_EQ(QImage(QString::fromUtf8(unchanged)).pixel(5, 5), page.pixel(5, 5));
    ui->picturebox->setBrightness(60);
    QByteArray path = QFile::encodeName(m_file_path + "adjusted.png");
    emit window->save_bc(path.data(), 0, 0);
    const QImage written(QString::fromUtf8(path));
    ASSERT_EQ(written.size(), page.size());
    // The expected value starts from the pixel as decoded, because JPEG may have shifted the
    // colour slightly, and stops at 255 as a colour channel does.
    EXPECT_EQ(qRed(written.pixel(5, 5)), std::min(255, qRed(page.pixel(5, 5)) + 60));
    // The page's 300 dpi go with the pixels, not the 72 of a new image.
    EXPECT_NEAR(written.dotsPerMeterX(), 11811, 1);
    EXPECT_NEAR(written.dotsPerMeterY(), 11811, 1);
    // A commit also makes the adjusted pixels the image of the view, where a dropped preview left
    // the old ones.
    EXPECT_EQ(ui->picturebox->image().pixel(5, 5), written.pixel(5, 5));
}

TEST_F(PageList, ClearingRemovesItemsFilesAndTheDatabase) {
    MessageBoxCatcher catcher;
    catcher.answer = "Yes";
    // An empty list gets a notice and not the question whether to clear it.
    window->clearImageList();
    EXPECT_EQ(catcher.texts, QStringList{"列表已为空"});
    const QStringList files = addPages(3);
    // A file named like the page with .temp added must go together with the page.
    QFile temp(files[1] + ".temp");
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    temp.close();
    window->clearImageList();
    EXPECT_EQ(catcher.texts.last(), "是否清空列表");
    EXPECT_EQ(catcher.titles.last(), "清空提示");
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(ui->picturebox->image().isNull());
    for (const QString& f : files) EXPECT_FALSE(QFile::exists(f));
    EXPECT_FALSE(QFile::exists(files[1] + ".temp"));
    EXPECT_FALSE(QFile::exists(AppPaths::databaseFile()));
    EXPECT_FALSE(ui->pushButton_tranleft->isEnabled());
}

TEST_F(PageList, PagesKeptAtCloseAreListedAtTheNextStart) {
    const QStringList files = addPages(4);
    MessageBoxCatcher catcher;
    // This answer keeps the pages at closing, so their files and rows are there for the next
    // window.
    catcher.answer = "不清空";
    EXPECT_TRUE(window->close());
    // The window is destroyed before the files are changed, so that the next one has to find out
    // from the disk. From here on ui and list point into a destroyed window until they are set
    // again below.
    window.reset();
    // Page 2's file went meanwhile, page 3's is no longer an image.
    QFile::remove(files[1]);
    QFile broken(files[2]);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.close();
    window = std::make_unique<scaner>();
    ui = window->form();
    list = ui->listWidget;
    window->restoreKeptPages();
    // Pages 1 and 4 survive and become 1 and 2 in the list and in the table alike, so the restore
    // also has to close the gaps in the ids.
    const QStringList kept = {files[0], files[3]};
    EXPECT_EQ(texts(list), numbers(2));
    EXPECT_EQ(tips(list), kept);
    EXPECT_EQ(tableRows(), expectedRows(kept));
    EXPECT_EQ(window->currentPageNo(), 1);
    EXPECT_FALSE(ui->picturebox->image().isNull());
    // A database that keeps no page is removed, as at any scanner opening.
    window->dsk_DeleteImage(list->item(0));
    window->dsk_DeleteImage(list->item(0));
    window.reset();
    ASSERT_TRUE(QFile::exists(AppPaths::databaseFile()));
    window = std::make_unique<scaner>();
    window->restoreKeptPages();
    // The members ui and list were not renewed after this second restart, so the list is reached
    // through the window.
    EXPECT_EQ(window->pageList()->count(), 0);
    EXPECT_FALSE(QFile::exists(AppPaths::databaseFile()));
}

// The list alone, with a drop of its own in place of the toolkit's drag loop.
class DropList : public QMyListWidget {
  public:
    QPoint dropAt;     // where the drag ends in the viewport
    bool drop = true;  // false: the drag ends outside the list
    int drags = 0;

  protected:
    Qt::DropAction runDrag() override {
        ++drags;
        if (!drop) return Qt::IgnoreAction;
        // The drop carries no data, so the list must know by itself which pages are being dragged.
        // The event merely points to this object, which therefore has to outlive it.
        QMimeData empty;
        QDropEvent e(dropAt, Qt::MoveAction, &empty, Qt::LeftButton, Qt::NoModifier);
        dropEvent(&e);
        return e.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
    }
};

// Tests reordering on a bare list with a real table behind it. The mouse helper feeds press, move
// and release to the viewport, and DropList turns the drag into a drop at dropAt.
class Reorder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(AppPaths::ensureBaseDir());
        PageDatabase db(AppPaths::databaseFile());
        ASSERT_TRUE(db.createTable());
        list.setViewMode(QListView::IconMode);
        list.setIconSize(QSize(100, 70));
        // Icon mode lets items be moved about freely by default; static movement turns that off
        // and leaves reordering to the list's own drag code.
        list.setMovement(QListView::Static);
        list.setSpacing(1);
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
        list.setAcceptDrops(true);
        // At 130 pixels two icons of 100 do not fit side by side, so the pages form one column,
        // and the height leaves blank space below the fifth for drops behind the last page.
        list.resize(130, 700);
        QImage page(60, 40, QImage::Format_ARGB32);
        for (int i = 1; i <= 5; ++i) {
            // No file is written under these paths: reordering must get by with the items and the
            // table rows.
            const QString path = QString("/pages/p%1.jpg").arg(i);
            ASSERT_TRUE(db.appendRow("/pages/", path, "jpg", 300, i));
            page.fill(qRgb(i * 40, 0, 0));
            list.addItem(makePageItem(page, page.size(), path, i, 100));
        }
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kHangGuardMs));
    }
    QPoint centre(int row) { return list.visualItemRect(list.item(row)).center(); }
    // Presses on `row` and moves the pointer by `by` with the button held.
    void pressAndMove(int row, QPoint by) {
        mouse(list.viewport(), QEvent::MouseButtonPress, centre(row));
        mouse(list.viewport(), QEvent::MouseMove, centre(row) + by);
    }
    QStringList order() {
        QStringList out;
        // The folder part "/pages/" has seven characters, so the two that follow are the short
        // name: "/pages/p3.jpg" gives "p3".
        for (const QString& t : tips(&list)) out << t.mid(7, 2);
        return out;
    }

    // Declared before the list, so it is set up first and taken down last.
    AppEnvironment env;
    DropList list;
};

TEST_F(Reorder, DraggedBlockLandsBeforeTheTargetInPageOrder) {
    struct Case {
        // Left empty, the press alone picks the page. In the first case row 4 is selected before
        // row 1, yet p2 must land before p5: the block follows page order, not selection order.
        std::vector<int> selected;  // rows, in the order they are selected
        int pressed;                // row
        int target;                 // row, -1: below the last thumbnail
        QStringList want;
    } cases[] = {
        {{4, 1}, 4, 0, {"p2", "p5", "p1", "p3", "p4"}},  {{}, 2, -1, {"p1", "p2", "p4", "p5", "p3"}},
        {{1, 3}, 1, -1, {"p1", "p3", "p5", "p2", "p4"}}, {{}, 0, 0, {"p1", "p2", "p3", "p4", "p5"}},
        {{}, 0, 3, {"p2", "p3", "p1", "p4", "p5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.join(" ").toStdString());
        // Back to pages 1 to 5 in the list and the table: the texts name the rows of the last order.
        QList<QListWidgetItem*> items;
        while (list.count() > 0) items << list.takeItem(0);
        std::sort(items.begin(), items.end(),
                  [](QListWidgetItem* a, QListWidgetItem* b) { return a->toolTip() < b->toolTip(); });
        for (QListWidgetItem* item : items) list.addItem(item);
        // Besides writing the table this renumbers the texts, so each case starts with both in
        // step.
        ASSERT_TRUE(list.successToChangeOrder());
        list.clearSelection();
        for (int r : c.selected) list.item(r)->setSelected(true);
        // Remembered as a path, because after the drop another page may sit in the pressed row.
        const QString pressedFile = list.item(c.pressed)->toolTip();
        list.dropAt = c.target < 0 ? QPoint(20, list.viewport()->height() - 10) : centre(c.target);
        QList<QListWidgetItem*> shown;
        QObject scope;  // the connection ends with the case
        QObject::connect(&list, &QMyListWidget::setMyCurrentIndex, &scope,
                         [&shown](QListWidgetItem* item) { shown << item; });
        // Sixty pixels are enough to start a drag. The drop happens inside this call, at dropAt
        // and not where the pointer went.
        pressAndMove(c.pressed, {0, 60});
        mouse(list.viewport(), QEvent::MouseButtonRelease, centre(c.pressed) + QPoint(0, 60));
        EXPECT_EQ(order(), c.want);
        EXPECT_EQ(texts(&list), numbers(5));
        QStringList files;
        for (const QString& p : c.want) files << "/pages/" + p + ".jpg";
        EXPECT_EQ(tableRows(), expectedRows(files));
        // The signal must come exactly once, even when a page is dropped on itself and the order
        // stays, and must name the pressed page by an item that still belongs to the list.
        ASSERT_EQ(shown.size(), 1);
        QListWidgetItem* item = shown[0];
        ASSERT_NE(item, nullptr);
        EXPECT_GE(list.row(item), 0);
        EXPECT_EQ(item->toolTip(), pressedFile);
    }
}

TEST_F(Reorder, DragStartsBeyondFiftyPixelsOfTravel) {
    struct Case {
        // Travel is the sum of both distances, and it must exceed 50: 30 + 20 does not drag, 30 +
        // 21 does. 25 and -26 add up to 51 and drag, although the straight line is about 36.
        QPoint by;
        bool drags;
    } cases[] = {{{30, 20}, false}, {{30, 21}, true}, {{-50, 0}, false}, {{0, -51}, true}, {{25, -26}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x() << "," << c.by.y());
        list.drags = 0;
        // The drag is made to end outside the list, so no case changes the order and the next one
        // finds page 3 in row 2 again.
        list.drop = false;
        list.clearSelection();
        QList<QListWidgetItem*> shown;
        QObject scope;  // the connection ends with the case
        QObject::connect(&list, &QMyListWidget::setMyCurrentIndex, &scope,
                         [&shown](QListWidgetItem* item) { shown << item; });
        pressAndMove(2, c.by);
        EXPECT_EQ(list.drags, c.drags ? 1 : 0);
        mouse(list.viewport(), QEvent::MouseButtonRelease, centre(2) + c.by);
        // A drag that ends outside the list names the pressed page, still listed.
        if (c.drags) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0], list.item(2));
        }
        EXPECT_EQ(order(), (QStringList{"p1", "p2", "p3", "p4", "p5"}));
    }
}

TEST_F(Reorder, PressOnAnUnselectedItemWhileTwoAreSelectedArmsNoDrag) {
    list.item(0)->setSelected(true);
    list.item(3)->setSelected(true);
    mouse(list.viewport(), QEvent::MouseButtonPress, centre(2));
    EXPECT_FALSE(list.dragArmed());
    // Eighty pixels are well over the threshold, so a drag that fails to start here is due to the
    // press and not to a short move.
    mouse(list.viewport(), QEvent::MouseMove, centre(2) + QPoint(0, 80));
    EXPECT_EQ(list.drags, 0);
    mouse(list.viewport(), QEvent::MouseButtonRelease, centre(2) + QPoint(0, 80));
    EXPECT_EQ(order(), (QStringList{"p1", "p2", "p3", "p4", "p5"}));
    // Two selected, the press on one of them: both are armed, in page order.
    list.clearSelection();
    // Selected from the back to the front on purpose: the armed items must still come out with
    // 00001 before 00004.
    list.item(3)->setSelected(true);
    list.item(0)->setSelected(true);
    mouse(list.viewport(), QEvent::MouseButtonPress, centre(3));
    EXPECT_TRUE(list.dragArmed());
    ASSERT_EQ(list.dragItems().size(), 2);
    EXPECT_EQ(list.dragItems()[0]->text(), "00001");
    EXPECT_EQ(list.dragItems()[1]->text(), "00004");
    mouse(list.viewport(), QEvent::MouseButtonRelease, centre(3));
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
