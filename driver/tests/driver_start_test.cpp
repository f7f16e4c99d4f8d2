// Driver start and end with the JPEG-only edition linked in: the edition's debug word follows the
// driver's debug level, and the edition's own start-up rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "HVInterface.h"
#include "LumetraEdition.h"
#include "PlantedFile.h"
#include "TempDir.h"
#include "debug.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"

namespace {

class DriverStart : public ::testing::Test {
  protected:
    void StartWithLevel(unsigned level) {
        const std::string conf = dir_.file("Debug.conf");
        std::ofstream(conf) << "DebugLevel " << level << "\nSavePath " << dir_.path().string()
                            << "\nBufferedLog 0\n";
        chmod(conf.c_str(), 0600);
        DbgSetConfigurationPath(conf.c_str());
        ASSERT_EQ(HVInitializeDriver(0x00010000), 0);
    }
    void TearDown() override {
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
    EXPECT_EQ(CScannerManager::GetCtrlID(), 0x0001);
    EXPECT_EQ(HVInitializeDriver(0xABCD1234), 0);
    EXPECT_EQ(CScannerManager::GetCtrlID(), 0x1234);
    EXPECT_NE(pManager, nullptr);
    EXPECT_NE(pMemManager, nullptr);
}

TEST_F(DriverStart, BlocksHandedOutAreFreedByTheDriverEnd) {
    StartWithLevel(0);
    void* list = nullptr;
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
    handle = 1;
    void* ability = nullptr;
    EXPECT_EQ(HVGetDeviceAbility(0, &handle, &ability), -2019);
    EXPECT_EQ(HVDeviceStatus(0, &handle), -2019);
    EXPECT_EQ(HVTerminateDevice(0, &handle), -2019);
    HVTerminateDriver(0);
    EXPECT_EQ(HVTerminateDevice(0, &handle), 0);
}

TEST(Edition, StartAndEndCounts) {
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(EditionInitializeCount(), 0);
    EXPECT_EQ(InitializeLib(), 0);
    EXPECT_EQ(InitializeLib(), 0);
    EXPECT_EQ(EditionInitializeCount(), 2);
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(EditionInitializeCount(), 0);
}

TEST(Edition, DebugFolders) {
    TempDir dir;
    const std::string folder = dir.file("log");
    std::string text = folder;
    EXPECT_EQ(SetDebugMode(5, text.data()), 0);
    EXPECT_EQ(std::string(DebugPath), folder + "/");
    struct stat st {};
    EXPECT_EQ(stat(folder.c_str(), &st), 0);

    char empty[] = "";
    EXPECT_EQ(SetDebugMode(0, empty), 0);
    EXPECT_STREQ(DebugPath, "./");

    const std::string kept = dir.file("other") + "/";
    text = kept;
    EXPECT_EQ(SetDebugMode(0, text.data()), 0);
    EXPECT_EQ(std::string(DebugPath), kept);
    EXPECT_NE(stat(dir.file("other").c_str(), &st), 0);  // nothing created with the log off
}

TEST(Edition, VersionAndProductSetting) {
    struct Case {
        long length;
        long result;
        const char* text;
        size_t compare;
    } cases[] = {{20, 8, "1.2.17.0\0\0\0\0\0\0\0\0\0\0\0", 20}, {5, 5, "1.2.1", 5}, {0, 0, "", 0}};
    for (const Case& c : cases) {
        char buffer[24];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetLumetraVersion(c.length, buffer), c.result);
        EXPECT_EQ(memcmp(buffer, c.text, c.compare), 0);
        EXPECT_EQ(buffer[c.compare], 'x');
    }
    EXPECT_EQ(GetLumetraVersion(10, nullptr), 0);
    long status = 77;
    EXPECT_EQ(IdentifyProductSetting(nullptr, nullptr, &status), 0);
    EXPECT_EQ(status, 77);
}

TEST(Edition, LogsToItsOwnFileWithoutTimeStamps) {
    TempDir dir;
    std::string folder = dir.path().string();
    ASSERT_EQ(SetDebugMode(0x80000000, folder.data()), 0);
    MDBG(0x80000005, "", "", "[%s:%d] %s probe\n", LM_HERE);
    MDBG(5, "", "", "[%s:%d] %s not written\n", LM_HERE);
    char off[] = "";
    SetDebugMode(0, off);
    const std::string log = ReadFile(dir.file("LMJPGDebugLog.Log"));
    const size_t probe = log.find("probe");
    ASSERT_NE(probe, std::string::npos) << log;
    const size_t lineStart = log.rfind('\n', probe) + 1;
    EXPECT_EQ(log.compare(lineStart, 22, "[driver_start_test.cpp"), 0) << log.substr(lineStart);
    EXPECT_EQ(log.find("not written"), std::string::npos);
    EXPECT_NE(log.find("Start time:\t"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.file("DebugLog.Log")), "");
}

// The edition writes its log through the image library's file opening: a file of the log's name that
// has a second name is left alone.
TEST(Edition, LogLeavesAHardLinkedFileAlone) {
    TempDir dir;
    const std::string path = dir.file("LMJPGDebugLog.Log");
    ASSERT_TRUE(Plant(Planted::kHardLink, path, "keep"));
    std::string folder = dir.path().string();
    ASSERT_EQ(SetDebugMode(0x80000000, folder.data()), 0);
    MDBG(0x80000005, "", "", "[%s:%d] %s probe\n", LM_HERE);
    char off[] = "";
    SetDebugMode(0, off);
    EXPECT_TRUE(PlantedIntact(Planted::kHardLink, path, "keep"));
}
