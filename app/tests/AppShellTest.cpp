/*
 * These tests drive the progress dialog, the Qt translation, the command line parser and the whole
 * main window, with a scripted fake in place of the SANE library. A message box or the batch view
 * blocks its caller in a nested event loop, so whatever answers it, a MessageBoxCatcher or a
 * single-shot timer, has to be armed before the call that opens it. State passes through globals
 * such as cancel_scan, device and m_file_path, which tests set before they act. In the window
 * tests a scan request runs through the scan and save threads, and its results come back to the
 * page list through the event loop.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "AppTestSupport.h"
#include "AppTranslation.h"
#include "CSaveImage.h"
#include "CScan.h"
#include "FakeSane.h"
#include "Globals.h"
#include "Schedule.h"
#include "SignalWait.h"
#include "StoreFailure.h"
#include "scaner.h"

namespace {

// Runs the slots through member pointers, so one body checks them all. The dialog itself must stay
// hidden: a status outside a batch shows its box and nothing else.
TEST(ProgressDialog, StatusSlotsShowTheirTexts) {
    struct Case {
        void (Schedule::*slot)();
        const char* text;
    } cases[] = {
        {&Schedule::solt_sane_status_unsupported, "操作不支持"},
        {&Schedule::solt_sane_status_cancelled, "操作被取消"},
        {&Schedule::solt_sane_status_device_busy, "设备忙,稍后再试"},
        {&Schedule::solt_sane_status_inval, "数据是无效的"},
        {&Schedule::solt_sane_status_eof, "没有可用数据"},
        {&Schedule::solt_sane_status_jammed, "自动进稿器卡纸或重叠进纸"},
        {&Schedule::solt_sane_status_no_docs, "自动进稿器无纸"},
        {&Schedule::solt_sane_status_cover_open, "扫描仪盖打开"},
        {&Schedule::solt_sane_status_io_error, "设备已拔出，请重新插入"},
        {&Schedule::solt_sane_status_no_mem, "内存出错"},
        {&Schedule::solt_sane_status_access_denied, "访问资源一直不存在"},
        {&Schedule::solt_sane_length_detection_denied, "重张或纸张大小错误"},
        {&Schedule::solt_invalid_path, "无效路径或没有写入权限，请重新选择文件保存路径"},
    };
    Schedule dialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new catcher for each case keeps texts down to this one box. It has to exist before the
        // slot is called, since its timer closes the box from inside the slot's nested loop.
        MessageBoxCatcher catcher;
        (dialog.*c.slot)();
        EXPECT_EQ(catcher.texts, QStringList{QString::fromUtf8(c.text)});
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(ProgressDialog, PageStoreFailureShowsItsCause) {
    Schedule dialog;
    MessageBoxCatcher catcher;
    // The text is built from an errno value and the page folder: ENOSPC becomes the "disk full"
    // wording with /media/pages/ in the brackets.
    dialog.solt_page_store_failed(pageStoreFailureText(ENOSPC, "/media/pages/"));
    EXPECT_EQ(catcher.texts, QStringList{"图像保存失败：磁盘空间已满（/media/pages/），扫描已停止"});
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ProgressDialog, SecondStatusWhileBoxIsUpIsNotShown) {
    Schedule dialog;
    QStringList seen;
    // Fires inside the nested loop of the box that solt_sane_status_jammed() opens below. The
    // captured references stay valid because that call does not return until done(0) closes the
    // box; without done(0) the test would hang there.
    QTimer::singleShot(20, [&] {
        // The box of the first status is up: a second status is dropped.
        seen << dialog.messageBox()->text();
        dialog.solt_sane_status_io_error();
        seen << dialog.messageBox()->text();
        dialog.messageBox()->done(0);
    });
    dialog.solt_sane_status_jammed();
    // The same text twice: the I/O error neither replaced the text of the open box nor queued
    // behind it.
    EXPECT_EQ(seen, (QStringList{"自动进稿器卡纸或重叠进纸", "自动进稿器卡纸或重叠进纸"}));
}

TEST(ProgressDialog, BarCreepsAndBatchStates) {
    Schedule dialog;
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    auto* current = dialog.findChild<QLabel*>("label_3");
    auto* count = dialog.findChild<QLabel*>("label_2");
    auto* ok = dialog.findChild<QPushButton*>("pushButton");
    auto* cancel = dialog.findChild<QPushButton*>("pushButton_2");
    // findChild gives null when an object name in the form changes; stopping here avoids
    // dereferencing it in the timer below.
    ASSERT_TRUE(bar && current && count && ok && cancel);
    // The checks run from a timer because test_view_progress(true) at the end blocks in the
    // dialog's modal loop. The 50 ms leave it time to come up.
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(cancel->isVisible());
        EXPECT_FALSE(ok->isVisible());
        dialog.set_scanProgress(2, 1);
        std::vector<int> creep;
        // The expected values fit a start at 5 with steps of 4: the tenth call gives 5 + 9 * 4 =
        // 41, and 5 + 23 * 4 = 97 falls on the 24th. The two calls after that still expect 97, so
        // the bar waits short of 100 until the batch ends.
        for (int i = 0; i < 26; ++i) {
            dialog.timerDone();
            creep.push_back(bar->value());
        }
        EXPECT_EQ(creep.front(), 5);
        EXPECT_EQ(creep[9], 41);
        EXPECT_EQ(creep.back(), 97);
        EXPECT_EQ(current->text(), "2");
        dialog.solt_scanNum(2);
        EXPECT_EQ(count->text(), "2");
        // Refuses to close during the batch.
        dialog.close();
        EXPECT_TRUE(dialog.isVisible());
        // The end of the batch fills the bar and swaps the cancel button for the OK button, but
        // leaves the dialog up.
        dialog.test_view_progress(false);
        EXPECT_EQ(bar->value(), 100);
        EXPECT_TRUE(ok->isVisible());
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_EQ(dialog.findChild<QLabel*>("scanend")->text(), "      扫描完成 ! ! !");
        // Ends the modal loop, so that test_view_progress(true) returns and the test can finish.
        ok->click();
    });
    dialog.test_view_progress(true);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ProgressDialog, CancelAndEscape) {
    Schedule dialog;
    cancel_scan = false;
    dialog.findChild<QPushButton*>("pushButton_2")->click();
    EXPECT_TRUE(cancel_scan);
    cancel_scan = false;
    // With the flag clear the key sets it silently. Called again while the flag is still set, it
    // reports that cancelling is under way, which is why the catcher is created between the two
    // calls.
    dialog.key_to_cancel_scan();
    EXPECT_TRUE(cancel_scan);
    MessageBoxCatcher catcher;
    dialog.key_to_cancel_scan();
    EXPECT_EQ(catcher.texts, QStringList{"正在取消"});
    // Esc without a batch goes nowhere and does not close the dialog.
    cancel_scan = false;
    dialog.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &esc);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(cancel_scan);
    dialog.hide();
    // During a batch it cancels as "取消" does: the flag set, the dialog gone (its modal loop ended).
    QTimer::singleShot(0, &dialog, [&dialog] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &key);
    });
    dialog.test_view_progress(true);
    EXPECT_TRUE(cancel_scan);
    EXPECT_FALSE(dialog.isVisible());
    // cancel_scan is global; left set, it would carry a cancel over into the tests that follow.
    cancel_scan = false;
}

TEST(QtTexts, StandardButtonsAreChinese) {
    QTranslator* translator = installQtTranslations(qApp);
    ASSERT_NE(translator, nullptr);
    // Built after the translator is installed, because the standard buttons take their texts when
    // they are created.
    QMessageBox box(QMessageBox::Question, "提示", "x", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "是(&Y)");
    EXPECT_EQ(box.button(QMessageBox::No)->text(), "否(&N)");
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// The program name counts in argc, so embedded mode means argc == 3. The first argument may be any
// non-empty text, "x" as well as "anything"; an empty one in either place turns the mode off.
TEST(CommandLine, EmbeddedModeNeedsExactlyTwoNonEmptyArguments) {
    struct Case {
        std::vector<const char*> args;
        bool embedded;
    } cases[] = {
        {{"OrlixScan", "x", "/tmp/out.ofd"}, true},
        {{"OrlixScan", "anything", "o"}, true},
        {{"OrlixScan", "", "o"}, false},
        {{"OrlixScan", "x", ""}, false},
        {{"OrlixScan", "x"}, false},
        {{"OrlixScan", "x", "y", "z"}, false},
        {{"OrlixScan"}, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // argv is char** by convention, hence the cast. The strings are literals, so the parser
        // must not write to them.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(embeddedMode(), c.embedded) << c.args.size();
    }
    // The parsed result outlives the call, so an empty command line is parsed last to leave no
    // case's arguments behind.
    parseCommandLine(0, nullptr);
}

// The whole window with a scripted scanner: device states mid-batch show their message and keep
// the pages stored before them.
class MainWindowBatch : public ::testing::Test {
  protected:
    // The fake goes in before the window is built, so that the window's SANE calls reach it from
    // the start. The handle is a mere non-null value, enough to count as an open scanner.
    void SetUp() override {
        setSaneApiForTest(&fake);
        m_file_path = env.home.path() + "/pages/";
        show_progressui = false;
        page_to_scan = 0;
        device = reinterpret_cast<SANE_Handle>(0x1);
        window = std::make_unique<scaner>();
    }
    // The window goes first: its end still makes SANE calls, which must reach the fake and not the
    // real library.
    void TearDown() override {
        window.reset();
        device = nullptr;
        setSaneApiForTest(nullptr);
    }
    // Declared first so that HOME and the configuration folder are redirected before the window
    // exists.
    AppEnvironment env;
    FakeSane fake;
    std::unique_ptr<scaner> window;
};

TEST_F(MainWindowBatch, MultipleFeedAndUnplugShowTheirMessagesAndKeepPages) {
    // The cases share one window, so the listed count adds up: two good starts give 2, one more
    // gives 3, another 4, and the last batch fails at once and leaves 4. A start of 0 delivers a
    // page; the other values end the batch with their message.
    struct Case {
        std::vector<int> starts;
        const char* text;
        int listed;
    } cases[] = {
        {{0, 0, 3101}, "重张或纸张大小错误", 2},
        {{0, -2023}, "设备已拔出，请重新插入", 3},
        {{0, -2999}, "扫描出错，错误代码：-2999", 4},
        {{-2005}, "扫描出错，错误代码：-2005", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake.starts.assign(c.starts.begin(), c.starts.end());
        MessageBoxCatcher catcher;
        // Attached before the scan starts, so a batch that ends quickly is not missed.
        QSignalSpy ended(window->scanThread(), &CScan::set_mainWindowEnable);
        window->on_scan_action_triggered();
        EXPECT_FALSE(window->centralWidget()->isEnabled());
        ASSERT_TRUE(caught(ended));
        // The end signal alone does not prove that the message was shown or the last page listed,
        // so both are waited for.
        ASSERT_TRUE(
            waitUntil([&] { return !catcher.texts.isEmpty() && window->pageList()->count() == c.listed; }));
        EXPECT_EQ(catcher.texts, QStringList{QString::fromUtf8(c.text)});
        EXPECT_TRUE(window->centralWidget()->isEnabled());
        // The tooltip holds the page's file path. Pages of earlier cases are checked again, so a
        // later failure may not delete them.
        for (int r = 0; r < window->pageList()->count(); ++r)
            EXPECT_TRUE(QFile::exists(window->pageList()->item(r)->toolTip()));
    }
}

TEST_F(MainWindowBatch, CloseDuringABatchWaitsForItsEnd) {
    // Thirty starts at 10 ms take about 300 ms, which keeps the batch running when the window is
    // closed after the first listed page.
    fake.starts.assign(30, SANE_STATUS_GOOD);
    fake.startDelayMs = 10;
    std::atomic<int> stored{0};
    // A direct connection counts in the emitting thread, even while the GUI thread is blocked in
    // close(); the counter is atomic for that reason.
    QObject::connect(
        window->saveThread(), &CSaveImage::scanAPage, window->saveThread(),
        [&stored](int, QString, bool) { ++stored; }, Qt::DirectConnection);
    window->on_scan_action_triggered();
    // Listed, not only stored: the close question depends on the list.
    ASSERT_TRUE(waitUntil([this] { return window->pageList()->count() > 0; }));
    // A hang here is the failure; the watchdog turns it into one.
    std::atomic<bool> closed{false};
    // Needs its own thread, since a hang would hold the GUI thread inside close().
    std::thread watchdog([&closed] {
        const auto until = std::chrono::steady_clock::now() + kHangGuard;
        while (!closed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!closed) {
            std::fprintf(stderr, "close did not return\n");
            std::abort();
        }
    });
    MessageBoxCatcher keepPages;
    // With pages listed, closing asks whether to clear them; this answer keeps them.
    keepPages.answer = QStringLiteral("不清空");
    window->close();
    // Must come before join(), or the watchdog would run to its limit and abort.
    closed = true;
    watchdog.join();
    // All 30 pages were stored, so close waited for the batch rather than cutting it short, and
    // SANE was not called again after its exit.
    EXPECT_EQ(stored, 30);
    EXPECT_TRUE(fake.exited);
    EXPECT_EQ(fake.callsAfterExit, 0);
}

TEST_F(MainWindowBatch, RequestsNeedAScannerAndAPlaceToInsert) {
    MessageBoxCatcher catcher;
    window->insertscan();
    // Cleared after the first request, so that the two messages have separate causes: no insert
    // position first, no scanner second.
    device = nullptr;
    window->on_scan_action_triggered();
    EXPECT_EQ(catcher.texts, (QStringList{"请先选择插入图片的位置", "没有可用的扫描仪，请连接扫描仪"}));
    EXPECT_EQ(fake.pagesServed, 0);
}

}  // namespace

// A main of its own, because the platform and SANE settings must be in the environment before
// QApplication is created.
int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
