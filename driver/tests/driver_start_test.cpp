// Driver start and end with the JPEG-only edition linked in: the edition's debug word follows the
// driver's debug level. The edition's own rules are tested in imaging/edition/tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "HVInterface.h"
#include "LumetraEdition.h"
#include "TempDir.h"
#include "core/debug.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"

namespace {

// Gives each test its own directory for configuration and logs, and ends the driver afterwards so
// that its globals do not carry over into the next test.
class DriverStart : public ::testing::Test {
  protected:
    // The path is set before the start so that the driver reads this level. ASSERT_EQ returns from
    // this helper alone: after a failed start the calling test still runs on.
    void StartWithLevel(unsigned level) {
        const std::string conf = dir_.file("Debug.conf");
        // The temporary stream is destroyed at the semicolon, which flushes and closes the file
        // before the driver reads it.
        std::ofstream(conf) << "DebugLevel " << level << "\nSavePath " << dir_.path().string()
                            << "\nBufferedLog 0\n";
        chmod(conf.c_str(), 0600);
        DbgSetConfigurationPath(conf.c_str());
        ASSERT_EQ(HVInitializeDriver(0x00010000), 0);
    }
    void TearDown() override {
        // Also runs after tests that ended the driver themselves, so a second end must do no harm.
        HVTerminateDriver(0);
        DbgSetConfigurationPath(nullptr);
    }
    TempDir dir_;
};

}  // namespace

TEST_F(DriverStart, DebugLevelsUpToFourKeepTheEditionLogOff) {
    struct Case {
        unsigned driverLevel;
        uint32_t editionWord;
    } cases[] = {{0, 0}, {4, 0}, {5, 5}, {9, 9}};
    // Each pass is a full start and end in the same process, so the edition's count must return to
    // 0 before the next level is tried.
    for (const Case& c : cases) {
        StartWithLevel(c.driverLevel);
        EXPECT_EQ(nDebugLevel, c.editionWord) << "driver level " << c.driverLevel;
        EXPECT_EQ(EditionInitializeCount(), 1);
        HVTerminateDriver(0);
        EXPECT_EQ(EditionInitializeCount(), 0);
    }
    const std::string log = ReadFile(dir_.file("LMJPGDebugLog.Log"));
    EXPECT_NE(log.find("JPG Library Version: 1.2.17.0"), std::string::npos) << log;
}

TEST_F(DriverStart, ControlIdIsTheLowHalfOrElseTheHighHalf) {
    StartWithLevel(0);
    // The helper starts with 0x00010000: the low half is 0, so the high half counts.
    EXPECT_EQ(CScannerManager::GetCtrlID(), 0x0001);
    // There is no end in between: a repeated start succeeds and replaces the id, here by the
    // nonzero low half.
    EXPECT_EQ(HVInitializeDriver(0xABCD1234), 0);
    EXPECT_EQ(CScannerManager::GetCtrlID(), 0x1234);
    EXPECT_NE(pManager, nullptr);
    EXPECT_NE(pMemManager, nullptr);
}

TEST_F(DriverStart, BlocksHandedOutAreFreedByTheDriverEnd) {
    StartWithLevel(0);
    void* list = nullptr;
    // Starts nonzero so that the 0 expected below shows that the call wrote it.
    DWORD count = 5;
    ASSERT_EQ(HVGetDeviceList(0, &list, &count), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 0u);  // no scanner outside vscan-run
    const WORD version = static_cast<DEVLIST*>(list)->Version;
    const DEVLISTENTRY* first = static_cast<DEVLIST*>(list)->pFirst;
    EXPECT_EQ(version, 200);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(HVMemFree(0, nullptr), 0);
    // `list` stays with the driver; LeakSanitizer fails the run if the driver end loses it.
}

TEST_F(DriverStart, DeviceEntriesWithoutADevice) {
    StartWithLevel(0);
    DWORD handle = 0;
    EXPECT_EQ(HVInitializeDevice(0, nullptr, nullptr), -2005);
    EXPECT_EQ(HVInitializeDevice(0, nullptr, &handle), -2019);
    // No device was opened, so a nonzero handle is refused just like a missing one.
    handle = 1;
    void* ability = nullptr;
    EXPECT_EQ(HVGetDeviceAbility(0, &handle, &ability), -2019);
    EXPECT_EQ(HVDeviceStatus(0, &handle), -2019);
    EXPECT_EQ(HVTerminateDevice(0, &handle), -2019);
    HVTerminateDriver(0);
    // Once the driver has ended, the same handle gives 0 instead of -2019.
    EXPECT_EQ(HVTerminateDevice(0, &handle), 0);
}
