// The page list and view of the application on a real X server, fed by the virtual scanner through
// our backend and driver: sheets that show their number and a corner mark of their own colour are
// scanned, shown, deleted from the context menu, reordered by a real pointer drag and cleared.
#include <gtest/gtest.h>

#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <atomic>
#include <functional>

#include "CSaveImage.h"

#include "OnScreenSupport.h"

namespace {

// The scan window of the sheets: 2 x 1.6 in, in colour at 300 dpi from the feeder's front.
const QStringList kSheetWindow = {"source", "ADF Front", "mode", "Color", "resolution",
                                  "300",    "br-x",      "50.8", "br-y",  "40.6"};
// The upper-left mark of each sheet, 0.35 in from the page's corner.
const QRgb kMarks[] = {qRgb(220, 30, 30), qRgb(30, 170, 40), qRgb(40, 60, 220),
                       qRgb(240, 150, 0), qRgb(200, 0, 200), qRgb(0, 190, 200)};
constexpr int kMarkAt = 105;

class PagesOnScreen : public OnScreenTest {
  protected:
    void SetUp() override {
        AppScanTest::SetUp();
        scanSheets(kSheetWindow, 5);
    }
    // Right-clicks at `pos` of the list and picks `entry` of the menu that opens.
    void menuEntry(QPoint pos, const QString& entry) {
        QTest::mouseClick(pageList->viewport(), Qt::RightButton, {}, pos);
        QMenu* menu = main->pageMenu();
        ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == entry) action = a;
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    QStringList texts() {
        QStringList out;
        for (int r = 0; r < pageList->count(); ++r) out << pageList->item(r)->text();
        return out;
    }
    static QStringList numbers(int n) {
        QStringList out;
        for (int i = 1; i <= n; ++i) out << QString::asprintf("%05d", i);
        return out;
    }
    QStringList idsAndFiles() {
        return QString::fromUtf8(
                   runProgram("sqlite3", {AppPaths::databaseFile(), "select id,filename from scanimage"}))
            .split('\n', Qt::SkipEmptyParts);
    }
    static QStringList rowsOf(const QStringList& files) {
        QStringList out;
        for (int i = 0; i < files.size(); ++i) out << QString("%1|%2").arg(i + 1).arg(files[i]);
        return out;
    }
    // The sheet (1 ...) whose mark is nearest to the shown page's upper-left mark; the scan's gamma
    // lightens the colours, so the nearest is taken, and a gray or missing mark gives 0.
    int shownSheet() {
        const QImage& shown = ui->picturebox->image();
        if (shown.width() <= kMarkAt || shown.height() <= kMarkAt) return 0;
        const QRgb got = shown.pixel(kMarkAt, kMarkAt);
        auto distance = [got](QRgb c) {
            return std::abs(qRed(got) - qRed(c)) + std::abs(qGreen(got) - qGreen(c)) +
                   std::abs(qBlue(got) - qBlue(c));
        };
        int best = 0;
        for (int k = 1; k < 6; ++k)
            if (distance(kMarks[k]) < distance(kMarks[best])) best = k;
        return qMax(qRed(got), qMax(qGreen(got), qBlue(got))) -
                           qMin(qRed(got), qMin(qGreen(got), qBlue(got))) >
                       60
                   ? best + 1
                   : 0;
    }
};

TEST_F(PagesOnScreen, ListShowDeleteDragAndClear) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    EXPECT_EQ(texts(), numbers(5));
    const QStringList files = listed();
    EXPECT_EQ(idsAndFiles(), rowsOf(files));
    EXPECT_EQ(main->currentPageNo(), 1);
    EXPECT_EQ(shownSheet(), 1);

    // Thumbnail 3: its status line, with the size from djpeg and the resolution from the table.
    clickItem(2);
    EXPECT_EQ(main->currentPageNo(), 3);
    EXPECT_EQ(shownSheet(), 3);
    const Pnm page = parsePnm(runProgram("djpeg", {"-pnm", files[2]}));
    ASSERT_GT(page.width, 0);
    const QString resolution =
        QString::fromUtf8(
            runProgram("sqlite3", {AppPaths::databaseFile(), "select resolution from scanimage where id=3"}))
            .trimmed();
    EXPECT_EQ(resolution, "300");
    const qint64 bytes = QFileInfo(files[2]).size();
    ASSERT_LT(bytes, 1000000);
    EXPECT_EQ(ui->statusBar->currentMessage(),
              QString("文件名：%1，宽：%2，高：%3，分辨率：%4，文件大小：%5 KB（%6字节）")
                  .arg(QFileInfo(files[2]).fileName())
                  .arg(page.width)
                  .arg(page.height)
                  .arg(resolution)
                  .arg(QString::number(bytes / 1000.0, 'f', 1))
                  .arg(bytes));
    screenshot("pages");

    // Pages 2 and 4 deleted from the context menu.
    clickItem(1);
    clickItem(3, Qt::ControlModifier);
    ASSERT_EQ(pageList->selectedItems().size(), 2);
    {
        MessageBoxCatcher catcher;
        catcher.answer = "Yes";
        menuEntry(itemCentre(3), "删除图片");
        ASSERT_TRUE(waitUntil([this] { return pageList->count() == 3; }));
        EXPECT_EQ(catcher.texts, QStringList{"是否删除选中的图片"});
    }
    const QStringList kept = {files[0], files[2], files[4]};
    EXPECT_EQ(texts(), numbers(3));
    EXPECT_EQ(listed(), kept);
    EXPECT_EQ(idsAndFiles(), rowsOf(kept));
    EXPECT_FALSE(QFile::exists(files[1]));
    EXPECT_FALSE(QFile::exists(files[3]));
    EXPECT_EQ(main->currentPageNo(), 1);
    EXPECT_EQ(shownSheet(), 1);

    // Thumbnail 3 dragged onto thumbnail 1 by the X server's pointer: the toolkit's drag loop reads it.
    const QPoint from = pageList->viewport()->mapToGlobal(itemCentre(2));
    const QPoint to = pageList->viewport()->mapToGlobal(itemCentre(0));
    QStringList script = at(from) + QStringList{"sleep", "0.3", "mousedown", "1", "sleep", "0.3"};
    for (int k = 1; k <= 8; ++k) script += at(from + (to - from) * k / 8) + QStringList{"sleep", "0.15"};
    script += at(to + QPoint(1, 1)) + QStringList{"sleep", "0.4", "mouseup", "1", "sleep", "0.3"};
    runXdotool(script);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil(
        [this, &kept] {
            return listed() == QStringList{kept[2], kept[0], kept[1]};
        },
        5000))
        << listed().join(' ').toStdString();
    EXPECT_EQ(texts(), numbers(3));
    EXPECT_EQ(idsAndFiles(), rowsOf({kept[2], kept[0], kept[1]}));
    EXPECT_EQ(main->currentPageNo(), 1);
    EXPECT_EQ(main->currentFile(), kept[2]);
    EXPECT_EQ(shownSheet(), 5);
    screenshot("pages-reordered");

    // Cleared from the context menu: list, view, files and database.
    {
        MessageBoxCatcher catcher;
        catcher.answer = "Yes";
        menuEntry(itemCentre(0), "清空图片");
        ASSERT_TRUE(waitUntil([this] { return pageList->count() == 0; }));
        EXPECT_EQ(catcher.texts, QStringList{"是否清空列表"});
    }
    EXPECT_TRUE(ui->picturebox->image().isNull());
    for (const QString& f : files) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    EXPECT_FALSE(QFile::exists(AppPaths::databaseFile()));
}

TEST_F(PagesOnScreen, InsertBeforeTheShownThirdPage) {
    clickItem(2);
    ASSERT_EQ(main->currentPageNo(), 3);
    QStringList files = listed();
    page_to_scan = 1;
    {
        QSignalSpy ended(main->scanThread(), &CScan::set_mainWindowEnable);
        menuEntry(itemCentre(2), "插入扫描");
        ASSERT_TRUE(caught(ended));
        ASSERT_TRUE(waitUntil([this] { return pageList->count() == 6; }));
    }
    const QString added = pageList->item(2)->toolTip();
    EXPECT_FALSE(files.contains(added));
    files.insert(2, added);
    EXPECT_EQ(listed(), files);
    EXPECT_EQ(texts(), numbers(6));
    EXPECT_EQ(idsAndFiles(), rowsOf(files));
    EXPECT_EQ(main->currentPageNo(), 4);
    // The shown page is still sheet 3; the inserted page is the sixth sheet.
    EXPECT_EQ(shownSheet(), 3);
    clickItem(2);
    EXPECT_EQ(shownSheet(), 6);
}

// Real size, two steps of "放大", then the hand tool drags the page with the X server's pointer.
TEST_F(PagesOnScreen, ZoomAndPanWithTheHandTool) {
    clickItem(1);
    QTest::mouseClick(ui->pushButton_real_size, Qt::LeftButton);
    QTest::mouseClick(ui->pushButton_zoomout, Qt::LeftButton);
    QTest::mouseClick(ui->pushButton_zoomout, Qt::LeftButton);
    EXPECT_NEAR(ui->picturebox->scale(), 1.2, 1e-9);
    const QImage& page = ui->picturebox->image();
    QScrollBar* h = ui->m_scrollArea->horizontalScrollBar();
    QScrollBar* v = ui->m_scrollArea->verticalScrollBar();
    ASSERT_TRUE(waitUntil([v] { return v->maximum() > 0; }));
    EXPECT_EQ(v->maximum(), qRound(page.height() * 1.2) - ui->m_scrollArea->viewport()->height());
    QTest::mouseClick(ui->pushButton_drag, Qt::LeftButton);
    ASSERT_TRUE(ui->m_scrollArea->mouseMoveEnabled());
    const int h0 = h->value(), v0 = v->value();
    // Up and to the left by 120 and 100 pixels: the page follows, the scroll bars go down and right.
    const QPoint from =
        ui->m_scrollArea->viewport()->mapToGlobal(ui->m_scrollArea->viewport()->rect().center());
    QStringList script = at(from) + QStringList{"sleep", "0.2", "mousedown", "1", "sleep", "0.2"};
    for (int k = 1; k <= 6; ++k) script += at(from - QPoint(20, 17) * k) + QStringList{"sleep", "0.1"};
    script += QStringList{"mouseup", "1", "sleep", "0.2"};
    runXdotool(script);
    if (HasFatalFailure()) return;
    QApplication::processEvents();
    // The first step only starts the drag; the others move the page by the pointer's travel (the X
    // connection may merge two steps into one under load).
    const int dh = h->value() - h0, dv = v->value() - v0;
    const int roomH = h->maximum() - h0, roomV = v->maximum() - v0;
    ASSERT_GE(roomV, 85);
    EXPECT_TRUE(dh >= std::min(60, roomH) && dh <= std::min(100, roomH)) << dh << " of " << roomH;
    EXPECT_TRUE(dv >= 51 && dv <= 85) << dv;
    screenshot("pages-zoomed");
}

// The keys of the main window on the X server's keyboard.
class KeysOnScreen : public OnScreenTest {
  protected:
    void SetUp() override {
        AppScanTest::SetUp();
        openScanner("ModelDA", kSheetWindow, 0, 300, 0);
        if (HasFatalFailure()) return;
        ui = main->form();
        pageList = ui->listWidget;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }
    void key(const char* name) { runXdotool({"key", name}); }
    // Gives `w`'s window the X server's keyboard, the pointer over it.
    void focusOn(QWidget* w) {
        w->window()->raise();
        w->window()->activateWindow();
        runXdotool(at(w->mapToGlobal(w->rect().center())));
        ASSERT_TRUE(waitUntil([w] { return w->window()->isActiveWindow(); }));
    }
    // Runs `action` once from the event loop (a modal dialog's own loop too) as soon as `ready` holds.
    void once(const std::function<bool()>& ready, const std::function<void()>& action) {
        auto* timer = new QTimer(main);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
            if (!ready()) return;
            timer->stop();
            action();
            timer->deleteLater();
        });
        timer->start();
    }
};

// Esc during a batch, with the progress dialog on (the dialog's key) and off (the main window's): the
// batch ends with the sheet that was being read when the key came; its page is kept. The first page's
// store waits for the key, so that the batch is on whatever the machine's speed.
TEST_F(KeysOnScreen, EscStopsABatchWithinASheet) {
    std::atomic<int> stored{0};
    QObject::connect(
        main->saveThread(), &CSaveImage::scanAPage, main->saveThread(),
        [&stored](int, QString, bool) {
            if (++stored != 1) return;
            QDeadlineTimer hang(kHangGuardMs);
            while (!cancel_scan && !hang.hasExpired()) QThread::msleep(10);
        },
        Qt::DirectConnection);
    QWidget* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Schedule") dialog = w;
    ASSERT_NE(dialog, nullptr) << "the progress dialog";
    int listed = 0;
    for (bool progress : {true, false}) {
        SCOPED_TRACE(progress ? "progress dialog on" : "progress dialog off");
        stored = 0;
        show_progressui = progress;
        QWidget* target = progress ? dialog : static_cast<QWidget*>(main);
        bool pressed = false;
        // The dialog runs its own modal loop: the key is pressed from the event loop.
        once([&] { return stored.load() == 1 && target->isVisible(); },
             [&] {
                 focusOn(target);
                 screenshot(progress ? "keys-esc-progress" : "keys-esc-main", target);
                 key("Escape");
                 pressed = true;
             });
        // A dialog the key left on screen in its finished state would hold its modal loop: "确定" ends it.
        once([&] { return pressed && !is_scanning && dialog->isVisible(); },
             [&] { dialog->findChild<QPushButton*>("pushButton")->click(); });
        QTest::mouseClick(ui->toolBar->widgetForAction(ui->scan_action), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pressed && !is_scanning; }));
        ASSERT_TRUE(waitUntil([&] { return pageList->count() == listed + 1; })) << pageList->count();
        EXPECT_EQ(stored.load(), 1);
        EXPECT_FALSE(dialog->isVisible()) << "the progress dialog is gone";
        listed = pageList->count();
        if (!progress) {
            ASSERT_TRUE(waitUntil([this] { return ui->toolBar->isEnabled(); }));
        }
    }
}

// Every key the help names does what it says: the arrow keys choose a page in the list; Ctrl+Z,
// Ctrl+Shift+Z and Ctrl+S undo, redo and save an edit; Ctrl++ and Ctrl+- zoom in and out.
TEST_F(KeysOnScreen, TheHelpsKeysDoWhatItSays) {
    page_to_scan = 2;
    scanBatch([this] { QTest::mouseClick(ui->toolBar->widgetForAction(ui->scan_action), Qt::LeftButton); }, 2);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList files = listed();
    QTest::mouseClick(pageList->viewport(), Qt::LeftButton, {}, itemCentre(0));
    ASSERT_TRUE(waitUntil([&] { return main->currentFile() == files[0]; }));
    focusOn(pageList);
    pageList->setFocus();
    ASSERT_TRUE(waitUntil([this] { return pageList->hasFocus(); }));
    // The arrow towards the second thumbnail, as the list lays them out, and back.
    const bool beside = itemCentre(1).y() == itemCentre(0).y();
    key(beside ? "Right" : "Down");
    ASSERT_TRUE(waitUntil([&] { return main->currentFile() == files[1]; })) << "an arrow shows page 2";
    key(beside ? "Left" : "Up");
    ASSERT_TRUE(waitUntil([&] { return main->currentFile() == files[0]; })) << "an arrow shows page 1";

    const double scale = ui->picturebox->displayScale();
    key("ctrl+plus");
    ASSERT_TRUE(waitUntil([&] { return ui->picturebox->displayScale() > scale; })) << "Ctrl++";
    const double larger = ui->picturebox->displayScale();
    key("ctrl+minus");
    ASSERT_TRUE(waitUntil([&] { return ui->picturebox->displayScale() < larger; })) << "Ctrl+-";

    QPushButton* right = editButton("右旋90度");
    ASSERT_NE(right, nullptr);
    QTest::mouseClick(right, Qt::LeftButton);
    const QString step = main->currentFile();
    ASSERT_NE(step, files[0]);
    key("ctrl+z");
    ASSERT_TRUE(waitUntil([&] { return main->currentFile() == files[0]; })) << "Ctrl+Z";
    key("ctrl+shift+z");
    ASSERT_TRUE(waitUntil([&] { return main->currentFile() == step; })) << "Ctrl+Shift+Z";
    const QSize before = QImage(files[0]).size();
    key("ctrl+s");
    ASSERT_TRUE(waitUntil([&] { return main->currentFile() == files[0]; })) << "Ctrl+S";
    EXPECT_EQ(QImage(files[0]).size(), before.transposed());
}

}  // namespace

int main(int argc, char** argv) {
    return runOnScreenTests(argc, argv);
}
