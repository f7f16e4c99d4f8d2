/*
 * These tests run the scanner selection window against the SANE library's test devices, through a
 * recorder that notes the names opened and can refuse them. A search thread fills the list with
 * the devices whose model is accepted; selecting a row opens that device, sets the global device
 * and brings up the main window, which lists the pages kept in the page table. Accepted models
 * have to be set before a search starts. The end of a main window also ends the SANE session, so a
 * test that starts the window again must call init first.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

#include "AppTestSupport.h"
#include "DeviceModels.h"
#include "Devicelist.h"
#include "Globals.h"
#include "PageDatabase.h"
#include "scaner.h"

namespace {

// Members are destroyed in reverse order, so the window goes before the recorder it calls and
// before the temporary home that holds its files.
class DeviceListWindow : public ::testing::Test {
  protected:
    // The recorder is installed first so that init already passes through it. device and
    // mShowmainui are globals that an earlier test may have left set.
    void SetUp() override {
        setSaneApiForTest(&recorder);
        SANE_Int version = 0;
        sane().init(&version);
        device = nullptr;
        mShowmainui = false;
    }
    // The window ends while the recorder is still installed. The extra accepted models are dropped
    // too, or later tests would find scanners they expect to be unsupported.
    void TearDown() override {
        list.reset();
        DeviceModels::acceptForTest({});
        setSaneApiForTest(nullptr);
    }
    // Creating the window starts the search. The finished thread may have left its results queued
    // for the GUI thread, so one more pass of the event loop delivers them. A caller that already
    // has a window resets it first, because the assignment would build the new one before
    // destroying the old.
    void startSearch() {
        list = std::make_unique<Devicelist>();
        ASSERT_TRUE(waitUntil([this] { return list->searchThread()->isFinished(); }));
        QApplication::processEvents();
    }
    QListWidget* rows() { return list->findChild<QListWidget*>("devicelist"); }

    AppEnvironment env;
    RecordingSane recorder;
    std::unique_ptr<Devicelist> list;
};

// Both devices report the same model, so the text of a row cannot tell them apart: row 0 must open
// test:0 and row 1 test:1.
TEST_F(DeviceListWindow, SelectOpensTheChosenRowOfTwoAlikeScanners) {
    DeviceModels::acceptForTest({"frontend-tester"});
    // The name carries two control characters, which the log is expected to drop, giving "oper".
    // The literal is split because "e" is a hex digit and would otherwise be read as part of \x1b.
    qputenv("LOGNAME",
            "op\x01\x1b"
            "er");
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        recorder.opened.clear();
        // Puts an empty file where the page table belongs. With no pages to list, opening the
        // scanner must remove it, as checked below.
        QFile db(AppPaths::databaseFile());
        QDir().mkpath(AppPaths::baseDir());
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.close();
        startSearch();
        ASSERT_EQ(rows()->count(), 2);
        EXPECT_EQ(rows()->item(0)->text(), "frontend-tester");
        EXPECT_EQ(rows()->item(1)->text(), "frontend-tester");
        EXPECT_TRUE(list->isVisible());
        rows()->setCurrentRow(row);
        list->on_select_clicked();
        ASSERT_EQ(recorder.opened, QStringList{QString("test:%1").arg(row)});
        EXPECT_NE(device.load(), nullptr);
        EXPECT_EQ(current_model, "frontend-tester");
        EXPECT_TRUE(list->mainWindow()->isVisible());
        EXPECT_FALSE(list->isVisible());
        EXPECT_FALSE(QFile::exists(AppPaths::databaseFile()));
        // Select acts only while the main window is hidden.
        list->on_select_clicked();
        EXPECT_EQ(recorder.opened.size(), 1);
        list.reset();
        // Destroying the window ended the SANE session, so the next round, or the teardown, starts
        // from a new init.
        SANE_Int version = 0;
        sane().init(&version);
    }
    QFile log(AppPaths::userLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    // Both rounds append to one log, so two opens give two lines; the repeated select, which
    // opened nothing, adds none.
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines) {
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d").match(line).hasMatch());
        EXPECT_TRUE(line.endsWith("        用户名:oper      打开扫描仪：frontend-tester"))
            << line.toStdString();
    }
}

// Pages kept at the last close are listed again when a scanner is opened.
TEST_F(DeviceListWindow, SelectListsThePagesKeptAtTheLastClose) {
    DeviceModels::acceptForTest({"frontend-tester"});
    ASSERT_TRUE(AppPaths::ensureBaseDir());
    const QString kept = AppPaths::baseDir() + "/kept.png";
    QImage page(30, 20, QImage::Format_RGB32);
    page.fill(Qt::blue);
    ASSERT_TRUE(page.save(kept));
    {
        // Scoped so that the table is closed before the window opens the same file. The first row
        // names a file that does not exist in a folder that does, so it counts as deleted, unlike
        // the pages of a folder that is away.
        PageDatabase db(AppPaths::databaseFile());
        ASSERT_TRUE(db.createTable());
        ASSERT_TRUE(db.appendRow(AppPaths::baseDir(), AppPaths::baseDir() + "/gone.png", "png", 200, 1));
        ASSERT_TRUE(db.appendRow(AppPaths::baseDir(), kept, "png", 200, 2));
    }
    startSearch();
    list->on_select_clicked();
    ASSERT_NE(device.load(), nullptr);
    QListWidget* pages = list->mainWindow()->pageList();
    // Two rows went in and one page comes out; it is numbered from the start again, as 00001, and
    // becomes the current page.
    ASSERT_EQ(pages->count(), 1);
    EXPECT_EQ(pages->item(0)->text(), "00001");
    EXPECT_EQ(pages->item(0)->toolTip(), kept);
    EXPECT_EQ(list->mainWindow()->currentPageNo(), 1);
    // The table is brought in line with the list: the row without a file is gone, and the kept
    // page, though appended second, now has id 1.
    PageDatabase db(AppPaths::databaseFile());
    const std::vector<PageRow> rows = db.allRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].filename, kept);
}

// A page folder that is not there at start-up (a disk not mounted yet) keeps its pages in the table
// and says so; once it is back the pages are listed with their thumbnails again.
TEST_F(DeviceListWindow, PagesOfAFolderThatIsAwayComeBackWithIt) {
    DeviceModels::acceptForTest({"frontend-tester"});
    ASSERT_TRUE(AppPaths::ensureBaseDir());
    const QString folder = env.home.path() + "/disk/pages";
    const QString away = env.home.path() + "/disk/away";
    QDir().mkpath(folder);
    QStringList files;
    {
        PageDatabase db(AppPaths::databaseFile());
        ASSERT_TRUE(db.createTable());
        for (int i = 1; i <= 3; ++i) {
            files << folder + QString("/p%1.png").arg(i);
            QImage page(30 + i, 20, QImage::Format_RGB32);
            // A plain colour, so that one pixel of the icon is enough to recognise the page's own
            // thumbnail later.
            page.fill(Qt::blue);
            ASSERT_TRUE(page.save(files.last()));
            ASSERT_TRUE(db.appendRow(folder + "/", files.last(), "png", 200, i));
        }
    }
    // Each step begins and ends with the pages in place. The second one covers a mount point that
    // exists but is empty: it must be treated like a missing folder, not as three deleted pages.
    struct Step {
        const char* name;
        bool there;
        QStringList messages;
    } steps[] = {
        {"folder away",
         false,
         {"页面文件夹 " + folder +
          " 不在（磁盘可能尚未挂载），其中 3 页暂时无法显示；这些页面已保留，文件夹恢复后即可重新显示"}},
        {"folder mounted empty",
         false,
         {"页面文件夹 " + folder +
          " 不在（磁盘可能尚未挂载），其中 3 页暂时无法显示；这些页面已保留，文件夹恢复后即可重新显示"}},
        {"folder back", true, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Renaming takes the pages away without deleting them, so the same files can come back.
        if (!s.there) {
            QDir().rename(folder, away);
            if (QByteArray(s.name).contains("empty")) QDir().mkpath(folder);
        }
        MessageBoxCatcher catcher;
        // Each start as a new run: the last main window's end called sane_exit.
        device = nullptr;
        SANE_Int version = 0;
        sane().init(&version);
        startSearch();
        list->on_select_clicked();
        ASSERT_NE(device.load(), nullptr);
        QListWidget* pages = list->mainWindow()->pageList();
        // The message may come after select has returned. The last step expects none, so its wait
        // ends at once.
        ASSERT_TRUE(waitUntil([&catcher, &s] { return catcher.texts.size() >= s.messages.size(); }));
        // The three pages stand in the list either way, in table order.
        ASSERT_EQ(pages->count(), 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(pages->item(r)->text(), QString::asprintf("%05d", r + 1));
            EXPECT_EQ(pages->item(r)->toolTip(), files[r]);
        }
        // The first page is shown once its folder is back; its thumbnail is its own then.
        EXPECT_EQ(catcher.texts.mid(0, s.messages.size()), s.messages);
        // The centre pixel is blue when the thumbnail was made from the page file. The comparison
        // works both ways: with the folder away the icon must show something else.
        const QImage icon = pages->item(0)->icon().pixmap(100, 100).toImage();
        EXPECT_EQ(icon.pixel(icon.width() / 2, icon.height() / 2) == QColor(Qt::blue).rgb(), s.there);
        // Ends the main window before the table is read, so the check covers what closing leaves
        // behind: still three rows.
        list.reset();
        PageDatabase db(AppPaths::databaseFile());
        EXPECT_EQ(db.allRows().size(), 3u);
        // The empty folder, or one created meanwhile, has to go first, because a rename onto an
        // existing path fails.
        if (!s.there) {
            QDir(folder).removeRecursively();
            QDir().rename(away, folder);
        }
    }
}

// No extra model is accepted here, so the test devices are found but filtered out and the list
// stays empty. The search dialog then turns into the error view and the list window is not shown.
TEST_F(DeviceListWindow, NoSupportedScannerShowsTheErrorView) {
    startSearch();
    EXPECT_EQ(rows()->count(), 0);
    EXPECT_FALSE(list->isVisible());
    nodev* dialog = list->searchingDialog();
    EXPECT_TRUE(dialog->isVisible());
    auto* error = dialog->findChild<QLabel*>("error");
    auto* sure = dialog->findChild<QPushButton*>("error_sure");
    ASSERT_TRUE(error && sure);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "没用可用的扫描仪，请连接扫描仪!!");
    EXPECT_TRUE(sure->isVisible());
    EXPECT_EQ(sure->text(), "确定");
    EXPECT_FALSE(dialog->findChild<QLabel*>("searching")->isVisible());
    sure->click();
    EXPECT_FALSE(dialog->isVisible());

    // Selecting with no row must end in a message; the empty record proves that no open was tried.
    MessageBoxCatcher catcher;
    list->on_select_clicked();
    EXPECT_EQ(catcher.texts, QStringList{"没有可用的扫描仪"});
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(DeviceListWindow, FailedOpenKeepsTheListAndSaysWhy) {
    DeviceModels::acceptForTest({"frontend-tester"});
    // The recorder still notes the name but returns this status instead of calling the library.
    recorder.openResult = SANE_STATUS_DEVICE_BUSY;
    startSearch();
    MessageBoxCatcher catcher;
    list->on_select_clicked();
    ASSERT_EQ(catcher.texts.size(), 1);
    // The reason comes from the library's own status text, so the expected message is built from
    // the same call and does not depend on its wording.
    EXPECT_EQ(catcher.texts[0],
              QString("打开失败（错误码：%1），请更换或重新插拔USB后点击重新搜索，然后选定")
                  .arg(QString::fromUtf8(saneLibrary().strstatus(SANE_STATUS_DEVICE_BUSY))));
    // A failed open leaves no handle, and the user stays at the list to choose or search again.
    EXPECT_EQ(device.load(), nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->mainWindow()->isVisible());
}

TEST_F(DeviceListWindow, ResearchEmptiesTheListAndFindsAgain) {
    DeviceModels::acceptForTest({"frontend-tester"});
    startSearch();
    ASSERT_EQ(rows()->count(), 2);
    list->on_pushButton_clicked();
    // Waits for the rows as well as the thread, since they reach the list through the event loop.
    ASSERT_TRUE(waitUntil([this] { return list->searchThread()->isFinished() && rows()->count() == 2; }));
    // A re-search that finds nothing after an earlier find shows the empty list, not the error view.
    DeviceModels::acceptForTest({});
    // The list held two rows before this search, so the zero count below shows that old rows are
    // removed even when nothing replaces them.
    list->on_pushButton_clicked();
    ASSERT_TRUE(waitUntil([this] { return list->searchThread()->isFinished(); }));
    QApplication::processEvents();
    EXPECT_EQ(rows()->count(), 0);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->searchingDialog()->isVisible());
}

// Near misses must fail: another case, a trailing space, an empty name and a null pointer. The
// test device's model is refused as well, which holds only while no test leaves it accepted.
TEST(SupportedModels, ExactMatchOnly) {
    struct Case {
        const char* model;
        bool supported;
    } cases[] = {{"ModelDA", true}, {"ModelCL", true},  {"ModelJA", true},
                 {"ModelIR", true}, {"modelDA", false}, {"ModelDA ", false},
                 {"", false},       {nullptr, false},   {"frontend-tester", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "(null)");
        EXPECT_EQ(DeviceModels::isSupported(c.model), c.supported);
    }
}

}  // namespace

// Uses the shared main, which selects the offscreen platform and the test SANE configuration
// before QApplication starts.
int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
