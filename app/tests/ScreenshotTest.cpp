// The application on a real X server: start-up, device list, Select, the main window on screen.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFontDatabase>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <cstdlib>

#include "AppTestSupport.h"
#include "DeviceModels.h"
#include "Devicelist.h"
#include "Globals.h"
#include "about.h"
#include "scaner.h"

namespace {

TEST(MainWindowOnScreen, SelectShowsTheWindowWithItsBarsAndDocks) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AppEnvironment env;
    // With SANE's test backend its device is taken as a supported model.
    if (qEnvironmentVariable("SANE_CONFIG_DIR") == ORLIX_TEST_SANE_DIR)
        DeviceModels::acceptForTest({"frontend-tester"});
    SANE_Int version = 0;
    sane().init(&version);

    auto list = std::make_unique<Devicelist>();
    ASSERT_TRUE(waitUntil([&] { return list->searchThread()->isFinished(); }));
    QApplication::processEvents();
    auto* rows = list->findChild<QListWidget*>("devicelist");
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(rows->count(), 0);
    list->on_select_clicked();
    ASSERT_NE(device.load(), nullptr);

    scaner* main = list->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kHangGuardMs));
    EXPECT_EQ(main->windowHandle()->title(), "OrlixScan");
    for (const char* name : {"toolBar", "view_edit"}) {
        auto* bar = main->findChild<QToolBar*>(name);
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_TRUE(bar->isVisible()) << name;
        EXPECT_FALSE(bar->visibleRegion().isEmpty()) << name;
    }
    for (const char* name : {"dockWidget", "ocrresoult"}) {
        auto* dock = main->findChild<QDockWidget*>(name);
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_TRUE(dock->isVisible()) << name;
        EXPECT_FALSE(dock->visibleRegion().isEmpty()) << name;
    }
    EXPECT_FALSE(QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty());

    QTest::qWait(300);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(main->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), main->size());
    const QString path = qEnvironmentVariableIsEmpty("ORLIX_SCREENSHOT")
                             ? QString(ORLIX_SCREENSHOT)
                             : qEnvironmentVariable("ORLIX_SCREENSHOT");
    EXPECT_TRUE(shot.save(path));
    // Drawn, not blank: the bars and docks give many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    // The about box beside it, for a look at the logo and texts.
    about* box = main->aboutBox();
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, kHangGuardMs));
    const QImage aboutShot = box->grab().toImage();
    EXPECT_TRUE(aboutShot.save(QString(path).replace(QRegularExpression("\\.png$"), "-about.png")));
    list.reset();
}

// A leak of our own, asked for by the test that proves the leak checker still sees our code.
void* volatile plantedLeak = nullptr;
__attribute__((noinline)) void PlantLeakInOurCode() {
    plantedLeak = std::malloc(4096);
    plantedLeak = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The windows are plain widgets: no GL integration, so no GL driver of the machine is loaded.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    if (!qEnvironmentVariableIsEmpty("ORLIX_TEST_PLANT_LEAK")) PlantLeakInOurCode();
    keepMachineDeviceEventsOut();
    if (qEnvironmentVariableIsEmpty("SANE_CONFIG_DIR")) qputenv("SANE_CONFIG_DIR", ORLIX_TEST_SANE_DIR);
    dlopen(ORLIX_TEST_SANE_BACKEND, RTLD_NOW | RTLD_LOCAL);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
