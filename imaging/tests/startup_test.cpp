/*
 * Exercises library start-up and shut-down, which share a process-wide user count, and the debug
 * word and folder that start-up takes from SetDebugMode or from the ini file. The fixture brings
 * the count to zero before and after a test, so the first InitializeLib in a test is a real first
 * start. Module state is dirtied on purpose and then looked at again, to tell a reset from a mere
 * change of the count. The last test covers the version string, which needs no start-up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "DebugWord.h"
#include "IniFixture.h"
#include "PlantedFile.h"
#include "carriersheet/CDCSCarrierSheet.h"
#include "colour/bgpState.h"
#include "contform/CFPContFormPaper.h"
#include "contform/CFPContFormPaperLib.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "entries/Interface_Start.h"
#include "include/Lumetra.h"
#include "patchcode/PCRPatchCode.h"
#include "threshold/MultiStreamList.h"

namespace {

// Every test starts with the library shut down and its own folders; the debug word and folder come back.
class Startup : public ::testing::Test {
  protected:
    // ini_ is declared before word_, so its work folder exists when word_ takes the path. The loop
    // is needed because the user count belongs to the process and an earlier test may have left it
    // above zero.
    Startup() : word_(0, ini_.work().path().c_str()) {
        while (GetInitializeStatus() > 0) TerminateLib();
    }
    // The body runs before the members are destroyed, so the shut-down still finds the test's
    // debug word and folders in place.
    ~Startup() override {
        while (GetInitializeStatus() > 0) TerminateLib();
    }

    // Module state that start-up resets.
    static void DirtyModules() {
        bgpStateFlag = true;
        cdcSetPageMode(1);
        cdcRun();
        cdcsState()->IsSheet = 5;
        cfpSideStates[1].ImageStatus = 1;
        pcrSetBusyFlag();
    }
    // True while the whole set from DirtyModules is intact; a single module that has been reset
    // makes it false.
    static bool ModulesDirty() {
        return bgpStateFlag && cdcGetPageMode() && cdcIsRunning() && cdcsIsCarrierSheet() == 5 &&
               cfpCheckImage(1) == 1 && pcrBusyFlag().Busy();
    }
    // This is not the negation of ModulesDirty: a state that is reset in part satisfies neither,
    // so a forgotten module is noticed.
    static bool ModulesReset() {
        return !bgpStateFlag && !cdcGetPageMode() && !cdcIsRunning() && cdcsIsCarrierSheet() == 0 &&
               cfpCheckImage(1) == 0 && !pcrBusyFlag().Busy();
    }
    // The block is 8 rows of 8 bytes. Once appended it belongs to the list: the tests don't free
    // it, and shut-down must release it.
    static void HoldMultiStreamResult() {
        auto* data = static_cast<uint8_t*>(AllocateMemory(nullptr, 64, kAllocZeroFill));
        ASSERT_TRUE(msAppendNode(data, 8, 8, 8, kStreamGray));
    }

    // Returns 0 for a missing path and for one that is no folder, so 0 can stand for "not
    // created". The mask drops the file type and keeps the permission and special bits.
    static mode_t FolderMode(const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
        return st.st_mode & 07777;
    }

    IniFixture ini_;
    ScopedDebugWord word_;
};

// The count goes 0, 1, 2, 1, 0. Modules are dirtied after the first start, so a reset by the
// second user or by the first shut-down would be seen. The held results follow another rule and go
// even while a user remains.
TEST_F(Startup, CountsUsersAndResetsOnlyAtFirstAndLast) {
    EXPECT_EQ(InitializeLib(nullptr), 0);
    EXPECT_EQ(GetInitializeStatus(), 1);
    EXPECT_TRUE(ModulesReset());

    DirtyModules();
    HoldMultiStreamResult();
    EXPECT_EQ(InitializeLibEx(nullptr, nullptr), 0);
    EXPECT_EQ(GetInitializeStatus(), 2);
    EXPECT_TRUE(ModulesDirty()) << "a later user must not reset the modules";

    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(GetInitializeStatus(), 1);
    EXPECT_TRUE(ModulesDirty()) << "no reset while a user remains";
    EXPECT_EQ(msNodeCount(), 0) << "held multistream results are released on every shut-down";

    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(GetInitializeStatus(), 0);
    EXPECT_TRUE(ModulesReset());
}

TEST_F(Startup, TerminateAtZeroStaysAtZeroAndReportsMemory) {
    // Set before the allocation so that the block is counted; the low bit lets the shut-down write
    // its log lines.
    nDebugLevel = kDebugMemoryAccounting | 1;
    // Stays allocated across the shut-down, so the zeros below must come from clearing the
    // counters and not from a matching free.
    void* block = AllocateMemory(nullptr, 100, 0);
    EXPECT_GT(MemoryUsage_Current(), 0u);
    DirtyModules();
    HoldMultiStreamResult();

    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(GetInitializeStatus(), 0);
    EXPECT_TRUE(ModulesReset());
    EXPECT_EQ(msNodeCount(), 0);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    EXPECT_EQ(MemoryUsage_Max(), 0u);
    const std::string log = ReadFile(ini_.work().file("DebugLog.Log"));
    EXPECT_NE(log.find("TerminateLib Out: Current memory usage: "), std::string::npos) << log;
    EXPECT_NE(log.find("TerminateLib Out: Maximum memory usage: "), std::string::npos) << log;
    FreeMemory(block);
}

// The folder does not exist beforehand: SetDebugMode creates it for its owner alone and appends
// the slash. InitializeLib must then leave both the word and the path as they are, and it logs to
// that folder.
TEST_F(Startup, SetDebugModeBeforeInitializeKeepsItsSettings) {
    const std::string folder = ini_.work().file("debug");
    EXPECT_EQ(SetDebugMode(0x40000005, folder.c_str()), 0);
    EXPECT_EQ(nDebugLevel, 0x40000005u);
    EXPECT_STREQ(DebugPath, (folder + "/").c_str());
    EXPECT_EQ(FolderMode(folder), 0700u);

    EXPECT_EQ(InitializeLib(nullptr), 0);
    EXPECT_EQ(nDebugLevel, 0x40000005u);
    EXPECT_STREQ(DebugPath, (folder + "/").c_str());
    const std::string log = ReadFile(folder + "/DebugLog.Log");
    EXPECT_NE(log.find("[Interface:"), std::string::npos) << log;
    EXPECT_NE(log.find("Out: Success, LMInitializeCount = 1, DebugLevel = 0x40000005"), std::string::npos)
        << log;
}

TEST_F(Startup, SetDebugModeWithoutFolder) {
    // With an empty path and no folder given, the library's own folder is taken.
    DebugPath[0] = '\0';
    EXPECT_EQ(SetDebugMode(1, nullptr), 0);
    EXPECT_STREQ(DebugPath, (ini_.library().path().string() + "/").c_str());

    // Level 0 creates nothing.
    const std::string folder = ini_.work().file("quiet");
    EXPECT_EQ(SetDebugMode(0, folder.c_str()), 0);
    EXPECT_EQ(FolderMode(folder), 0u);
}

// With level 0 the image key is not applied either: the word is plain 0, whereas level 5 with the
// same key gives 0x40000005 in the table below.
TEST_F(Startup, DebugLevelZeroInFileSwitchesLoggingOff) {
    SetDebugMode(5, ini_.work().path().c_str());
    ini_.WriteLibraryIni("[Lumetra]\nDEBUGLEVEL=0\nDEBUGIMAGE=1\n");
    InitializeLib(nullptr);
    EXPECT_EQ(nDebugLevel, 0u);
}

// Start-up does not wait on a FIFO named "Lumetra.ini" in the working folder; it passes it over.
TEST_F(Startup, FifoInWorkingFolderIsPassedOver) {
    // Opening a FIFO for reading normally blocks until a writer comes, so a start-up that opened
    // it that way would hang here. Level 3 is set first to show that it survives.
    SetDebugMode(3, ini_.work().path().c_str());
    ASSERT_TRUE(Plant(Planted::kFifo, ini_.work().file(kIniFileName), ""));
    EXPECT_EQ(InitializeLib(nullptr), 0);
    EXPECT_EQ(nDebugLevel, 3u);
}

// A null image leaves the DEBUGIMAGE line out of the file.
struct DebugFileCase {
    const char* name;
    const char* level;   // DEBUGLEVEL value
    const char* image;   // DEBUGIMAGE value or null
    const char* folder;  // DEBUGPATH relative to the test folder
    uint32_t word;
    const char* path;  // expected DebugPath relative to the test folder
};

// Lets GoogleTest print the case name in its messages instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const DebugFileCase& c) {
    return os << c.name;
}

class StartupDebugFile : public Startup, public ::testing::WithParamInterface<DebugFileCase> {};

TEST_P(StartupDebugFile, TakesLevelImageAndFolder) {
    const DebugFileCase& c = GetParam();
    // Starts from level 0 and the plain work folder, which differ from what the rows expect, so
    // the results must come from the file.
    SetDebugMode(0, ini_.work().path().c_str());
    const std::string base = ini_.work().path().string() + "/";
    std::string text =
        std::string("[Lumetra]\nDEBUGLEVEL=") + c.level + "\nDEBUGPATH=" + base + c.folder + "\n";
    if (c.image != nullptr) text += std::string("DEBUGIMAGE=") + c.image + "\n";
    ini_.WriteLibraryIni(text);

    InitializeLib(nullptr);
    EXPECT_EQ(nDebugLevel, c.word);
    EXPECT_STREQ(DebugPath, (base + c.path).c_str());
    EXPECT_EQ(FolderMode(base + c.path), 0700u);
}

// "logs" gains a slash, while a closing slash or backslash is kept; on Linux a backslash is an
// ordinary character, so that folder's name really ends in one. Image value 1 adds 0x40000000 to
// level 5, and value 2 adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Lumetra, StartupDebugFile,
    ::testing::Values(DebugFileCase{"SlashAppended", "0x3", nullptr, "logs", 0x3, "logs/"},
                      DebugFileCase{"SlashKept", "3", nullptr, "logs/", 0x3, "logs/"},
                      DebugFileCase{"BackslashKept", "0x3", nullptr, "logs\\", 0x3, "logs\\"},
                      DebugFileCase{"ImageDumpsAdded", "0x5", "1", "d", 0x40000005, "d/"},
                      DebugFileCase{"ImageValueOtherThanOne", "0x5", "2", "d", 0x5, "d/"}),
    [](const ::testing::TestParamInfo<DebugFileCase>& p) { return std::string(p.param.name); });

// The return value is the number of characters copied, without the terminator. Size 4 copies
// "1.2." and adds no terminator, so the fifth byte is still 'z'; size 9 has room for the eight
// characters and their terminator and returns 8.
TEST(Version, CopiesWhatFits) {
    char buffer[16];
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetLumetraVersion(4, buffer), 4);
    EXPECT_EQ(std::string(buffer, 5), "1.2.z");
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetLumetraVersion(9, buffer), 8);
    EXPECT_STREQ(buffer, "1.2.63.0");
    EXPECT_EQ(GetLumetraVersion(0, buffer), ERR_BADVALUE);
    EXPECT_EQ(GetLumetraVersion(-1, buffer), ERR_BADVALUE);
    EXPECT_EQ(GetLumetraVersion(8, nullptr), ERR_BADVALUE);
    EXPECT_EQ(MachineReadableDetection(), 0);
}

}  // namespace
