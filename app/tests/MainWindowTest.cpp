/*
 * Drives the complete main window against a fake SANE with one scanner, from its first look to
 * closing in the middle of a re-open loop. The window's scan and USB watch threads run beside the
 * test, so effects that cross threads are awaited and not read at once. Tests and threads share
 * process-wide state, such as the scanner handle, the model name and the scan flags, which the
 * fixture resets once the window is gone. A MessageBoxCatcher has to exist before the action whose
 * message box it records or answers.
 */
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <thread>

#include "AppTestSupport.h"
#include "CScan.h"
#include "CTestUSB.h"
#include "ConfigCheck.h"
#include "Globals.h"
#include "HotplugSane.h"
#include "about.h"
#include "scaner.h"
#include "ui_scaner.h"

namespace {

// Counts exact pixel values, so shades from smoothed edges count as colours of their own, while a
// flat square gives just one.
int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    return colours.size();
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake and the page folder are set before the window is built, so whatever its
        // constructor reads is already the test's own.
        setSaneApiForTest(&fake);
        m_file_path = env.home.path() + "/pages/";
        window = std::make_unique<scaner>();
        ui = window->form();
    }
    void TearDown() override {
        // The window goes first: its threads use the same globals and the fake, so resetting those
        // earlier could be undone or hit a running call.
        window.reset();
        device = nullptr;
        is_scanning = false;
        show_progressui = true;
        cancel_scan = false;
        current_model.clear();
        setSaneApiForTest(nullptr);
    }
    // A page file in the list.
    QString addPage(int n) {
        // The number makes the file name, so using it twice in one test overwrites the first
        // picture.
        const QString path = env.home.path() + QString("/page%1.png").arg(n);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_TRUE(image.save(path));
        // The current count as the row puts the page at the end of the list.
        window->add_listweight(window->pageList()->count(), path, true);
        return path;
    }

    // Declared first and so destroyed last: the home folder outlives the window that keeps files
    // in it.
    AppEnvironment env;
    HotplugSane fake{{{"orlix_adv:libusb:001:002", "ORLIX", "M1"}}};
    std::unique_ptr<scaner> window;
    Ui_scaner* ui = nullptr;
};

TEST_F(MainWindow, FormAndShellStartAsTheWindowIsShown) {
    EXPECT_EQ(window->windowTitle(), "OrlixScan");
    EXPECT_EQ(window->contextMenuPolicy(), Qt::NoContextMenu);
    // The window isn't shown in this test, so isVisible() would be false for every child;
    // isVisibleTo tells whether a child would appear with its window.
    EXPECT_FALSE(ui->menuBar->isVisibleTo(window.get()));
    EXPECT_FALSE(ui->setBC->isVisibleTo(window.get()));
    EXPECT_FALSE(ui->action_split->isVisible());
    EXPECT_FALSE(ui->action_saveasAll->isEnabled());
    EXPECT_FALSE(ui->pushButton_tranleft->isEnabled());
    EXPECT_TRUE(ui->pushButton_zoomin->isEnabled());
    EXPECT_EQ(window->pageList()->currentRow(), -1);
    // Every picture the form names is there.
    const QSize small(16, 16);
    EXPECT_FALSE(window->windowIcon().pixmap(small).isNull());
    // An icon can name a picture that doesn't load and still not be null, so the check asks for a
    // drawn pixmap.
    for (QAction* a : window->findChildren<QAction*>())
        if (!a->icon().isNull()) {
            EXPECT_FALSE(a->icon().pixmap(small).isNull()) << a->objectName().toStdString();
        }
    for (QPushButton* b : ui->editButtons()) EXPECT_FALSE(b->icon().pixmap(small).isNull());
    EXPECT_FALSE(ui->brightness_revert->icon().pixmap(small).isNull());
    QStringList menuTexts;
    for (QAction* a : window->pageMenu()->actions())
        if (!a->isSeparator()) menuTexts << a->text();
    EXPECT_EQ(menuTexts,
              (QStringList{"插入扫描", "追加扫描", "正常扫描", "删除图片", "清空图片", "导出图片"}));
    // Checks both ways at once: a separator has no picture, and every other entry has one.
    for (QAction* a : window->pageMenu()->actions())
        EXPECT_EQ(a->isSeparator(), a->icon().pixmap(small).isNull());
}

// Within each bar and the page menu, every entry has its own drawn icon: not a flat square (a few
// colours), and not another entry's picture.
TEST_F(MainWindow, EachEntryOfABarOrTheMenuShowsItsOwnDrawnIcon) {
    struct Entry {
        QString name;
        QIcon icon;
    };
    auto actionsOf = [](const QList<QAction*>& actions) {
        std::vector<Entry> out;
        // Separators and hidden actions show no icon on screen and are left out of the comparison.
        for (QAction* a : actions)
            if (!a->isSeparator() && a->isVisible()) out.push_back({a->text(), a->icon()});
        return out;
    };
    std::vector<Entry> editBar;
    // The tool tip only names the button in failure messages.
    for (QPushButton* b : ui->editButtons()) editBar.push_back({b->toolTip(), b->icon()});
    const std::vector<std::pair<const char*, std::vector<Entry>>> groups = {
        {"tool bar", actionsOf(ui->toolBar->actions())},
        {"edit bar", editBar},
        {"page menu", actionsOf(window->pageMenu()->actions())},
        {"window", {{"window icon", window->windowIcon()}}},
    };
    for (const auto& [group, entries] : groups) {
        SCOPED_TRACE(group);
        std::vector<QImage> pictures;
        for (const Entry& e : entries) {
            const QImage picture = e.icon.pixmap(24, 24).toImage();
            ASSERT_FALSE(picture.isNull()) << e.name.toStdString();
            EXPECT_GE(distinctColours(picture), 8) << e.name.toStdString();
            // Each picture is compared with the earlier ones of its group, which covers every pair
            // once. The same picture in two different groups is allowed.
            for (size_t k = 0; k < pictures.size(); ++k)
                EXPECT_NE(picture, pictures[k])
                    << e.name.toStdString() << " looks like " << entries[k].name.toStdString();
            pictures.push_back(picture);
        }
    }
}

TEST_F(MainWindow, ZoomEntriesAreExclusiveAndSetTheScale) {
    addPage(1);  // the zoom entries act on a shown page
    struct Case {
        QAction* action;
        double scale;  // 0: fitted to the window
    } cases[] = {
        {ui->action25, 0.25}, {ui->action50, 0.5},  {ui->action75, 0.75},       {ui->action100, 1.0},
        {ui->action150, 1.5}, {ui->action200, 2.0}, {ui->action_autozoom, 0.0}, {ui->action_real_size, 1.0},
    };
    // Starts from 200%, so that the first case, 25%, has to change both the scale and the check
    // mark.
    ui->action200->trigger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        c.action->trigger();
        // Exactly the triggered entry is checked. action100 and action_real_size both give 1.0,
        // yet they are told apart here.
        for (const Case& other : cases) EXPECT_EQ(other.action->isChecked(), other.action == c.action);
        EXPECT_DOUBLE_EQ(ui->picturebox->scale(), c.scale);
    }
    // Buttons of the edit bar: real size and fit.
    ui->pushButton_autosize->click();
    // The last case left the scale at 1.0, so both clicks have to change it: to 0.0 and back to
    // 1.0.
    EXPECT_DOUBLE_EQ(ui->picturebox->scale(), 0.0);
    ui->pushButton_real_size->click();
    EXPECT_DOUBLE_EQ(ui->picturebox->scale(), 1.0);
}

TEST_F(MainWindow, HideAndShowAllFollowTheToolBarsAndPreviewButNotTheTextDock) {
    window->show();
    // The checks below use isVisible(), which is true only for widgets whose window is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangGuardMs));
    ui->action_hide->trigger();
    EXPECT_FALSE(ui->action_all->isChecked());
    EXPECT_FALSE(ui->action_tool->isChecked());
    EXPECT_FALSE(ui->action_preview->isChecked());
    EXPECT_FALSE(ui->toolBar->isVisible());
    EXPECT_FALSE(ui->view_edit->isVisible());
    EXPECT_FALSE(ui->dockWidget->isVisible());
    // The text dock stays up although everything else was hidden.
    EXPECT_TRUE(ui->ocrresoult->isVisible());
    ui->action_all->trigger();
    EXPECT_TRUE(ui->action_tool->isChecked());
    EXPECT_TRUE(ui->action_preview->isChecked());
    EXPECT_TRUE(ui->toolBar->isVisible());
    EXPECT_TRUE(ui->view_edit->isVisible());
    EXPECT_TRUE(ui->dockWidget->isVisible());

    // The text dock and its action follow each other.
    ui->ocrresoult->hide();
    // The dock was hidden directly and not through its action, so the missing check mark shows
    // that the action follows the dock. The trigger then tests the other direction.
    EXPECT_FALSE(ui->action_textview->isChecked());
    ui->action_textview->trigger();
    EXPECT_TRUE(ui->ocrresoult->isVisible());
    EXPECT_TRUE(ui->action_textview->isChecked());
}

TEST_F(MainWindow, CloseQuestions) {
    // The number of pages picks the question: none asks only whether to close, two ask whether to
    // clear the pages as well. The refused closes also check that nothing was stopped or deleted.
    struct Case {
        int pages;
        const char* answer;
        const char* question;
        bool closes;
        bool filesKept;
        const char* defaultButton;  // the choice that loses nothing
    } cases[] = {
        {0, "No", "是否确认关闭", false, true, "Yes"},
        {2, "取消", "是否清空图片并退出", false, true, "不清空"},
        {2, "不清空", "是否清空图片并退出", true, true, "不清空"},
        {2, "清空", "是否清空图片并退出", true, false, "不清空"},
        {0, "Yes", "是否确认关闭", true, true, "Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.question) + " " + c.answer);
        window.reset();  // the worker threads share process-wide hand-offs: one window at a time
        window = std::make_unique<scaner>();
        // A case that closed its window has set this flag, so it is cleared for the next one.
        // callsAfterExit is not cleared, so the check after the loop covers all cases.
        fake.exited = false;
        QStringList files;
        for (int i = 0; i < c.pages; ++i) files << addPage(i);
        ASSERT_TRUE(AppPaths::ensureBaseDir());
        // An empty file is enough, since the case looks only at whether the file is still there
        // afterwards.
        QFile(AppPaths::databaseFile()).open(QIODevice::WriteOnly);
        MessageBoxCatcher catcher;
        catcher.answer = QString::fromUtf8(c.answer);
        EXPECT_EQ(window->close(), c.closes);
        EXPECT_EQ(catcher.texts, QStringList{QString::fromUtf8(c.question)});
        EXPECT_EQ(catcher.titles, QStringList{"关闭提示"});
        EXPECT_EQ(catcher.defaults, QStringList{QString::fromUtf8(c.defaultButton)});
        // SANE is shut down and both threads end only when the close goes through; after a refusal
        // the window must stay usable.
        EXPECT_EQ(fake.exited.load(), c.closes);
        EXPECT_EQ(window->scanThread()->isRunning(), !c.closes);
        EXPECT_EQ(window->usbWatch()->isRunning(), !c.closes);
        for (const QString& f : files) EXPECT_EQ(QFile::exists(f), c.filesKept) << f.toStdString();
        // Only the clearing answer empties the list and removes the database. A close that keeps
        // the pages leaves the list at 2, and with no pages the database stays too.
        EXPECT_EQ(window->pageList()->count(), c.filesKept ? c.pages : 0);
        EXPECT_EQ(QFile::exists(AppPaths::databaseFile()), c.filesKept);
    }
    EXPECT_EQ(fake.callsAfterExit.load(), 0);
}

TEST_F(MainWindow, EscCancelsOnlyABatchWhoseProgressDialogIsHidden) {
    // The first row is the one that cancels; each other row differs from it in one point: the
    // dialog shown, no batch running, or another key.
    struct Case {
        int key;
        bool scanning;
        bool progressShown;
        bool cancels;
    } cases[] = {
        {Qt::Key_Escape, true, false, true},
        {Qt::Key_Escape, true, true, false},
        {Qt::Key_Escape, false, false, false},
        {Qt::Key_Space, true, false, false},
    };
    // The idle scan thread writes is_scanning only with this held: it cannot undo the cases' value.
    QMutexLocker idle(&scanRequest.mutex());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << c.scanning << c.progressShown);
        cancel_scan = false;
        is_scanning = c.scanning;
        show_progressui = c.progressShown;
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        // sendEvent returns after the key was handled, so the flag can be read on the next line
        // without waiting.
        QApplication::sendEvent(window.get(), &press);
        EXPECT_EQ(cancel_scan.load(), c.cancels);
    }
}

TEST_F(MainWindow, DisablingDuringABatchCoversBarsAndDocksAndSaysHowToCancel) {
    window->setAllWidgetEnable(false);
    for (QWidget* w : {window->centralWidget(), static_cast<QWidget*>(ui->toolBar),
                       static_cast<QWidget*>(ui->dockWidget), static_cast<QWidget*>(ui->ocrresoult)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Found by its object name, so renaming the label breaks this test.
    auto* status = window->findChild<QLabel*>("statusLabel");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Esc取消扫描");
    // Has to undo both effects of the disabling: the greyed widgets and the hint in the status
    // label.
    window->set_mainWindowEnable();
    EXPECT_TRUE(ui->toolBar->isEnabled());
    EXPECT_EQ(status->text(), "就绪");
}

TEST_F(MainWindow, BrightnessAndContrastSlidersFollowTheirSpinBoxes) {
    for (auto [slider, spin] :
         {std::pair{ui->brightness, ui->brightness_value}, std::pair{ui->contrast, ui->contrast_value}}) {
        // The slider moves the spin box first, then the spin box the slider. The two values
        // differ, so one left over from the first step can't pass the second.
        slider->setValue(-40);
        EXPECT_EQ(spin->value(), -40);
        spin->setValue(75);
        EXPECT_EQ(slider->value(), 75);
        // Read-only stops typing and stepping by the user; setValue from the code still works, as
        // the lines above show.
        EXPECT_TRUE(spin->isReadOnly());
    }
}

TEST_F(MainWindow, SettingsNeedAnOpenScanner) {
    device = nullptr;
    MessageBoxCatcher catcher;
    ui->setting->trigger();
    EXPECT_EQ(catcher.texts, QStringList{"无可用的扫描仪"});
}

TEST_F(MainWindow, HelpFailuresAndTheViewerGetsThePathAsOneArgument) {
    // The tool bar and the menu have an action each, and both must report a missing document
    // alike.
    struct Case {
        QAction* action;
    } actions[] = {{ui->help}, {ui->action_help}};
    window->setHelpDocument(env.home.path() + "/missing.html");
    for (const Case& c : actions) {
        MessageBoxCatcher catcher;
        c.action->trigger();
        EXPECT_EQ(catcher.texts, QStringList{"加载帮助文件失败"});
    }
    // A shell would end the command at the ";" and run touch. Handed over as one argument, the
    // whole name reaches the viewer unchanged.
    const QString doc = env.home.path() + "/help; touch injected $(id).pdf";
    QFile(doc).open(QIODevice::WriteOnly);
    window->setHelpDocument(doc);
    // The document exists now, so the failure comes from the viewer, which can't be started, and
    // has its own text.
    window->setHelpViewerForTest(env.home.path() + "/no-viewer");
    {
        MessageBoxCatcher catcher;
        ui->action_help->trigger();
        EXPECT_EQ(catcher.texts, QStringList{"加载帮助阅读器组件失败"});
    }
    const QString viewer = env.home.path() + "/viewer";
    const QString argsFile = env.home.path() + "/args";
    writeRecordingViewer(viewer, argsFile);
    window->setHelpViewerForTest(viewer);
    MessageBoxCatcher catcher;
    ui->help->trigger();
    EXPECT_TRUE(catcher.texts.isEmpty());
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Read straight after the trigger without waiting, so the action must not return before the
    // viewer has finished.
    EXPECT_EQ(QString::fromUtf8(args.readAll()), doc + "\n");
    // The current folder is where a shell would have made the file.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("injected")));
    // A viewer that starts no browser (xdg-open's "no method available", or a browser that refuses
    // root) says so, with the document's path.
    const QString failing = env.home.path() + "/failing-viewer";
    {
        QFile script(failing);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");
    }
    // Without the execute permission the script would not start at all, and the test would meet
    // the other message instead of the exit status 3.
    QFile::setPermissions(failing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    window->setHelpViewerForTest(failing);
    // The catcher is still the one from the successful run, so its list is emptied before the next
    // message is expected.
    catcher.texts.clear();
    ui->help->trigger();
    EXPECT_EQ(catcher.texts, QStringList{"无法启动浏览器打开帮助文件，请手动打开：" + doc});
}

// The document the build puts in its tree: Chinese HTML, the program's default, and what the tool bar's
// "帮助" hands to xdg-open.
TEST_F(MainWindow, HelpOpensTheBuiltDocument) {
    // Compared before setHelpDocument replaces the default further down.
    EXPECT_EQ(window->helpDocument(), AppPaths::helpDocument());
    QFile built(ORLIX_BUILT_HELP);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(built.readAll());
    EXPECT_TRUE(html.contains("<html lang=\"zh-CN\">"));
    EXPECT_TRUE(html.contains("<title>OrlixScan 帮助</title>"));
    EXPECT_TRUE(html.contains("导出扫描件"));
    const QString viewer = env.home.path() + "/xdg-open";
    const QString argsFile = env.home.path() + "/opened";
    writeRecordingViewer(viewer, argsFile);
    window->setHelpDocument(ORLIX_BUILT_HELP);
    window->setHelpViewerForTest(viewer);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangGuardMs));
    // The tool bar makes this button for the action itself; clicking it tests the way a user
    // takes, not just the action.
    QWidget* button = ui->toolBar->widgetForAction(ui->action_help);
    ASSERT_NE(button, nullptr);
    MessageBoxCatcher catcher;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(catcher.texts.isEmpty());
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QString(ORLIX_BUILT_HELP) + "\n");
}

// The export of the selection has a tool bar button beside the export of all pages, and the actions
// with standard keys answer them while the window is active.
TEST_F(MainWindow, ExportButtonsAndEditKeysAreOnScreen) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangGuardMs));
    const QList<QAction*> bar = ui->toolBar->actions();
    const int all = bar.indexOf(ui->action_saveasAll);
    ASSERT_GE(all, 0);
    // value() gives a null action past the end of the list, so a missing neighbour fails the
    // comparison and doesn't read out of range.
    EXPECT_EQ(bar.value(all + 1), ui->action_saveas);
    QWidget* button = ui->toolBar->widgetForAction(ui->action_saveas);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(ui->action_saveas->text(), "导出扫描件");
    EXPECT_FALSE(ui->menuBar->isVisible());

    QApplication::setActiveWindow(window.get());
    // A window shortcut fires only while its window is active; being shown is not enough.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kHangGuardMs));
    // zoomout carries the standard ZoomIn keys and zoomin the ZoomOut keys: go by this table and
    // not by the actions' names.
    const struct {
        QAction* action;
        QKeySequence keys;
    } cases[] = {{ui->undo, QKeySequence("Ctrl+Z")},
                 {ui->redo, QKeySequence("Ctrl+Shift+Z")},
                 {ui->save, QKeySequence("Ctrl+S")},
                 {ui->zoomout, QKeySequence(QKeySequence::ZoomIn)},
                 {ui->zoomin, QKeySequence(QKeySequence::ZoomOut)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        EXPECT_EQ(c.action->shortcut(), c.keys);
        // A disabled action doesn't answer its shortcut, and no page is loaded here that would
        // enable the editing ones.
        c.action->setEnabled(true);
        QSignalSpy fired(c.action, &QAction::triggered);
        // Qt 5 packs the key and its modifiers into one int. Ctrl+S is 0x04000000 | 0x53, which
        // the mask splits into the two arguments keyClick wants.
        const int key = c.keys[0];
        QTest::keyClick(window.get(), Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        // Two actions with the same keys would make the shortcut ambiguous; Qt then triggers
        // neither, and the count is 0.
        EXPECT_EQ(fired.count(), 1);
    }
}

// A configuration folder that can't be made or written is replaced by the user's own folder, and the
// user is told both; a writable one is kept without a word.
TEST_F(MainWindow, AnUnwritableConfigurationFolderIsNamedAndReplaced) {
    // A plain file stands where a parent folder is needed, so making the folder fails even for
    // root, whom permission bits wouldn't stop.
    QFile blocker(env.home.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString wanted = env.home.path() + "/blocker/orlixconfig";
    const QString own = env.home.path() + "/xdg/OrlixScan";
    // Kept for the end of the test, since the environment belongs to the whole process.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(env.home.path() + "/xdg"));
    AppPaths::setConfigDirForTest(wanted);
    {
        MessageBoxCatcher catcher;
        EXPECT_FALSE(checkConfigDir(nullptr));
        EXPECT_EQ(catcher.texts,
                  QStringList{"配置文件夹 " + wanted + " 无法写入，扫描设置和模板保存在 " + own});
    }
    EXPECT_EQ(AppPaths::configDir(), own);
    EXPECT_TRUE(QFileInfo(own).isDir());
    // The replacement folder must be closed to others for reading and writing, and to the group
    // for reading.
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
              QFile::Permissions{});
    // Paths derived from the configuration folder move along with it.
    EXPECT_EQ(AppPaths::userLogFile(), own + "/USR_LOG.txt");

    // The parent folder is missing as well, so the whole path has to be made, not just its last
    // part.
    const QString fresh = env.home.path() + "/fresh/orlixconfig";
    AppPaths::setConfigDirForTest(fresh);
    {
        MessageBoxCatcher catcher;
        EXPECT_TRUE(checkConfigDir(nullptr));
        EXPECT_TRUE(catcher.texts.isEmpty());
    }
    EXPECT_EQ(AppPaths::configDir(), fresh);
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    AppPaths::setConfigDirForTest(env.configDir());
    // A null array means that the variable was not set at all; setting it to empty would be a
    // different state, so it is removed again.
    if (xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
}

TEST_F(MainWindow, AboutBoxIsTheSameBoxEachTime) {
    ui->action_about->trigger();
    about* box = window->aboutBox();
    EXPECT_TRUE(box->isVisible());
    EXPECT_GE(box->width(), 362);
    EXPECT_GE(box->height(), 235);
    auto* version = box->findChild<QLabel*>("label_4");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "软件版本   1.4.5.011");
    // Every text has the room its font asks for.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Picture labels have no text and are left out; the logo gets its own checks below.
        if (label->text().isEmpty()) continue;
        // The size hint grows with the font, so this catches text cut off by a fixed layout under
        // a larger font.
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->objectName().toStdString();
    }
    // The logo is a picture, not a bar.
    auto* picture = box->findChild<QLabel*>("label_5");
    ASSERT_NE(picture, nullptr);
    // The tag selects the overload of pixmap() that returns a copy instead of a pointer.
    const QPixmap logo = picture->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.width(), logo.height());
    EXPECT_GE(distinctColours(logo.toImage()), 8);
    // The button only hides the box. The later trigger must show that same object again, as the
    // pointer comparison proves.
    box->findChild<QPushButton*>("pushButton")->click();
    EXPECT_FALSE(box->isVisible());
    ui->about->trigger();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(window->aboutBox(), box);
}

TEST_F(MainWindow, ReconnectNoticeClosesItselfAfterTwoSeconds) {
    QStringList seen;
    // openDevMessagebox returns only after the notice has closed, so the look at the screen is
    // scheduled before it and runs inside the box's own event loop.
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen << box->text();
                // No button is offered, so the notice has to go away by itself.
                EXPECT_TRUE(box->buttons().isEmpty());
            }
    });
    QElapsedTimer t;
    t.start();
    window->openDevMessagebox();
    // Qt's coarse timers may fire up to 5% early, which is 100 ms of 2000, hence the lower bound
    // of 1900.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_EQ(seen, QStringList{"扫描仪已接入"});
}

// Unplug and re-plug as the watch sees them: the handle is dropped, re-opened, the settings are
// pushed again and the notice is shown once.
TEST_F(MainWindow, ReplugReopensTheScannerAndShowsTheNoticeOnce) {
    current_model = QStringLiteral("M1");
    // A made-up handle stands for the open scanner; it must be non-null, or the wait for the drop
    // would be over before the removal is handled.
    device = reinterpret_cast<SANE_Handle>(static_cast<quintptr>(0x42));
    // The answer must not depend on the devices attached to the machine that runs the test.
    window->usbWatch()->setDeviceProbeForTest([] { return false; });
    window->usbWatch()->setDelaysForTest(10, 10);
    QSignalSpy pushed(window->scanThread(), &CScan::mopendevice);
    QStringList notices;
    QTimer poll;
    // A visible box is noted together with an "up" mark and accepted at once. The mark goes when a
    // widget that isn't a visible box turns up, so a second notice would be noted as well and fail
    // the test.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && !notices.contains("up")) {
                notices << box->text() << "up";
                box->accept();
            } else if (!box || !box->isVisible()) {
                notices.removeAll("up");
            }
    });
    poll.start(5);
    window->usbWatch()->injectEventForTest("remove@/devices/usb1/1-1");
    // Waits for the drop in the watch thread, so the removal is seen by itself and not only
    // through the re-open.
    ASSERT_TRUE(waitUntil([] { return device.load() == nullptr; }));
    window->usbWatch()->injectEventForTest("add@/devices/usb1/1-1");
    window->usbWatch()->injectEventForTest("add@/devices/usb1/1-1/1-1:1.0");
    ASSERT_TRUE(waitUntil([&] { return pushed.count() == 1 && notices.contains("扫描仪已接入"); }));
    // Gives a wrong second notice or a second push time to appear; at 5 ms a poll, that is about
    // 60 looks.
    QTest::qWait(300);
    notices.removeAll("up");
    EXPECT_EQ(notices, QStringList{"扫描仪已接入"});
    // The two add events of one plug lead to a single open.
    EXPECT_EQ(fake.opened(), QStringList{"orlix_adv:libusb:001:002"});
    EXPECT_NE(device.load(), nullptr);
    EXPECT_EQ(pushed.count(), 1);
}

TEST_F(MainWindow, ClosingDuringTheReopenLoopEndsPromptly) {
    current_model = QStringLiteral("M1");
    // Every open fails, so the watch keeps retrying with half a second between attempts.
    fake.failOpens = true;
    window->usbWatch()->setDeviceProbeForTest([] { return false; });
    window->usbWatch()->setDelaysForTest(0, 500);
    window->usbWatch()->injectEventForTest("remove@/x");
    window->usbWatch()->injectEventForTest("add@/x");
    // The close has to fall into the running loop, which two logged attempts prove.
    ASSERT_TRUE(waitUntil([this] { return fake.opened().size() >= 2; }));
    MessageBoxCatcher catcher;
    // The list has no pages, so the plain question comes up, and its accepting button is "Yes".
    catcher.answer = "Yes";
    EXPECT_TRUE(window->close());
    // Ended, and before the loop's hundred attempts (about 50 seconds) were made.
    EXPECT_FALSE(window->usbWatch()->isRunning());
    EXPECT_LT(fake.opened().size(), 100);
    // The watch thread has to end before SANE is shut down; one more attempt after exit() would be
    // counted here.
    EXPECT_EQ(fake.callsAfterExit.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
