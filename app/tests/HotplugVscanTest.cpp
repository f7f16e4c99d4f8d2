// The hot-plug watch against the virtual scanner through our backend: unplugging it drops the
// handle, plugging it in again re-opens the scanner of the same model once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <cstdlib>
#include <string>

#include "CTestUSB.h"
#include "ControlServer.h"
#include "Globals.h"
#include "SaneApi.h"

namespace {

std::string control(const std::string& request) {
    const char* path = std::getenv("VSCAN_CONTROL");
    return path ? vscan::ControlServer::Request(path, request) : std::string("not under vscan-run");
}

TEST(HotplugOnTheVirtualScanner, UnplugDropsTheHandleAndReplugReopensIt) {
    SANE_Int version = 0;
    ASSERT_EQ(sane().init(&version), SANE_STATUS_GOOD);
    const SANE_Device** list = nullptr;
    ASSERT_EQ(sane().getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_TRUE(list && list[0]) << "the virtual scanner is not listed";
    EXPECT_STREQ(list[0]->vendor, "ORLIX");
    current_model = QString::fromUtf8(list[0]->model);
    const std::string name = list[0]->name;
    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane().open(name.c_str(), &handle), SANE_STATUS_GOOD);
    device = handle;

    CTestUSB watch;
    watch.setDelaysForTest(0, 50);
    QSignalSpy notices(&watch, &CTestUSB::reOpenMessagebox);

    ASSERT_EQ(control("unplug first"), "ok");
    watch.handleEvent("remove@/devices/usb1/1-1", 24);
    EXPECT_EQ(device.load(), nullptr);
    EXPECT_TRUE(watch.unplugged());

    ASSERT_EQ(control("plug first"), "ok");
    watch.handleEvent("add@/devices/usb1/1-1", 21);
    EXPECT_NE(device.load(), nullptr);
    EXPECT_FALSE(watch.unplugged());
    EXPECT_EQ(notices.count(), 1);

    // A second add while the scanner is open changes nothing.
    watch.handleEvent("add@/devices/usb1/1-1", 21);
    EXPECT_EQ(notices.count(), 1);

    device = nullptr;
    current_model.clear();
    sane().exit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
