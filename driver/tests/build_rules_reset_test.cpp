// The USB reset configuration as each build's driver start takes it, against a device of the
// build's model and one of another model (each case under its own vscan-run, so that the start
// reads the files afresh): the branch build resets every matching device before each enumeration
// and before opening, each followed by the pause; the canonical build never reads the files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HVInterface.h"
#include "LogFolder.h"
#include "VscanJournal.h"
#include "device/BuildRules.h"
#include "log/dbg.h"

namespace {

constexpr DWORD kCtrl = 0x00013579;

bool Branch() {
    return std::string(HvBuild().name) == "branch";
}

std::vector<std::string> Events(const std::string& device) {
    return JournalEvents(device);
}

size_t Resets(const std::vector<std::string>& events) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), "reset"));
}

class HV_RULES_SUITE : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run"; }
    void TearDown() override {
        if (handle_ != 0) HVTerminateDevice(kCtrl, &handle_);
        HVTerminateDriver(kCtrl);
    }
    void Write(const std::string& name, const std::string& text) { folder_.Write(name, text); }
    // The driver start, one device list and the opening of the listed device.
    void StartListAndOpen() {
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
        afterStart_ = Events("branch-entries");
        void* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        ASSERT_EQ(count, 1u);
        afterList_ = Events("branch-entries");
        EXPECT_EQ(HVInitializeDevice(kCtrl, static_cast<DEVLIST*>(list)->pFirst->pDeviceName, &handle_), 0);
        HVMemFree(kCtrl, list);
    }
    std::string Log() const { return folder_.Log(); }

    LogFolder folder_{"first.conf", "second.conf"};
    DWORD handle_ = 0;
    std::vector<std::string> afterStart_, afterList_;
};

// ResetUSB 1 with a pause of 1000 us: the driver start lists the devices and opens the matching
// one, each step after a reset of that device; the list the caller asks for then is the start's, and
// the device's first command (the inquiry of the caller's opening) follows the two resets. The
// device of the other model is never reset.
TEST_F(HV_RULES_SUITE, ResetBeforeEnumerationAndBeforeOpening) {
    Write("first.conf", "ResetUSB 1\nResetUSBTimeout 1000\n");
    const auto start = std::chrono::steady_clock::now();
    StartListAndOpen();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::vector<std::string> events = Events("branch-entries");
    if (!Branch()) {
        EXPECT_EQ(Resets(events), 0u);
        EXPECT_EQ(dwResetUSB, 0u);
        return;
    }
    EXPECT_EQ(afterStart_, (std::vector<std::string>{"reset", "reset"}));
    EXPECT_EQ(afterList_, afterStart_);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], "e2") << "the opened device's first command, its inquiry, follows";
    EXPECT_EQ(Resets(events), 2u);
    EXPECT_EQ(Resets(Events("other-model")), 0u);
    EXPECT_GE(elapsed, std::chrono::microseconds(2 * 1000));
    EXPECT_NE(Log().find(" Reset device 0 USB ID="), std::string::npos);
}

// Which file says so: the second only when the first cannot be opened, the last of a repeated
// key, nothing without either file.
TEST_F(HV_RULES_SUITE, TheFilesThatSwitchTheReset) {
    struct Case {
        const char* name;
        const char* first;  // null: no such file
        const char* second;
        bool reset;
    };
    const Case cases[] = {
        {"the second file when the first is missing", nullptr, "ResetUSB 1\nResetUSBTimeout 1\n", true},
        {"the first file wins", "ResetUSB 0\n", "ResetUSB 1\nResetUSBTimeout 1\n", false},
        {"the last of a repeated key", "ResetUSB 1\nResetUSBTimeout 1\nResetUSB 0\n", nullptr, false},
        {"no file", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(folder_.File("first.conf").c_str());
        unlink(folder_.File("second.conf").c_str());
        if (c.first != nullptr) Write("first.conf", c.first);
        if (c.second != nullptr) Write("second.conf", c.second);
        const size_t before = Resets(Events("branch-entries"));
        // Each driver start reads the files afresh after the log ended.
        StartListAndOpen();
        EXPECT_EQ(Resets(Events("branch-entries")) - before, Branch() && c.reset ? 2u : 0u);
        EXPECT_EQ(Resets(Events("other-model")), 0u);
        HVTerminateDevice(kCtrl, &handle_);
        handle_ = 0;
        HVTerminateDriver(kCtrl);
    }
}

}  // namespace
