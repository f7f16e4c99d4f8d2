// The JPEG-only edition on its own: start-up and shut-down counts, debug folders, version, its log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "LumetraEdition.h"
#include "PlantedFile.h"
#include "TempDir.h"
#include "core/debug.h"

// Exercises the entry points that work without an image: the start-up count, the debug path, the
// version text and the log. The count, level and path are shared by the whole process, so the
// tests depend on balanced start-ups elsewhere, and those that turn logging on turn it off again
// before they read or check the log file.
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
    // The slash is added by SetDebugMode, and the non-zero level makes it create the folder
    // checked below.
    EXPECT_EQ(std::string(DebugPath), folder + "/");
    struct stat st {};
    EXPECT_EQ(stat(folder.c_str(), &st), 0);

    char empty[] = "";
    EXPECT_EQ(SetDebugMode(0, empty), 0);
    EXPECT_STREQ(DebugPath, "./");

    // Already ends in a slash, so the path must come back unchanged, without a second one.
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
        // Number of bytes to compare; the byte after them must still hold the 'x' fill, which
        // proves nothing was written past the given length.
        size_t compare;
    } cases[] = {{20, 8, "1.2.17.0\0\0\0\0\0\0\0\0\0\0\0", 20}, {5, 5, "1.2.1", 5}, {0, 0, "", 0}};
    for (const Case& c : cases) {
        char buffer[24];
        // The fill makes untouched bytes visible: for length 5 the sixth byte stays 'x', so no
        // terminator was added, and for length 0 the first one does.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetLumetraVersion(c.length, buffer), c.result);
        EXPECT_EQ(memcmp(buffer, c.text, c.compare), 0);
        EXPECT_EQ(buffer[c.compare], 'x');
    }
    EXPECT_EQ(GetLumetraVersion(10, nullptr), 0);
    long status = 77;
    EXPECT_EQ(IdentifyProductSetting(nullptr, nullptr, &status), 0);
    // The call accepts a status pointer but leaves its target alone.
    EXPECT_EQ(status, 77);
}

TEST(Edition, LogsToItsOwnFileWithoutTimeStamps) {
    TempDir dir;
    std::string folder = dir.path().string();
    ASSERT_EQ(SetDebugMode(0x80000000, folder.data()), 0);
    MDBG(0x80000005, "", "", "[%s:%d] %s probe\n", LM_HERE);
    // Lacks the high bit that the level above was set to, so this line must be dropped.
    MDBG(5, "", "", "[%s:%d] %s not written\n", LM_HERE);
    char off[] = "";
    SetDebugMode(0, off);
    const std::string log = ReadFile(dir.file("LMJPGDebugLog.Log"));
    const size_t probe = log.find("probe");
    ASSERT_NE(probe, std::string::npos) << log;
    // When the probe is on the first line, rfind gives npos, and adding 1 wraps it to 0, the start
    // of the log.
    const size_t lineStart = log.rfind('\n', probe) + 1;
    // The 17 characters are the bracket and the 16 of the file name; matching them at the line
    // start rules out a time stamp before them.
    EXPECT_EQ(log.compare(lineStart, 17, "[edition_test.cpp"), 0) << log.substr(lineStart);
    EXPECT_EQ(log.find("not written"), std::string::npos);
    EXPECT_NE(log.find("Start time:\t"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.file("DebugLog.Log")), "");
}

// The edition writes its log through the image library's file opening: a file of the log's name that
// has a second name is left alone.
TEST(Edition, LogLeavesAHardLinkedFileAlone) {
    TempDir dir;
    const std::string path = dir.file("LMJPGDebugLog.Log");
    // Planted before SetDebugMode, since that call itself issues a log line once the path is set.
    ASSERT_TRUE(Plant(Planted::kHardLink, path, "keep"));
    std::string folder = dir.path().string();
    ASSERT_EQ(SetDebugMode(0x80000000, folder.data()), 0);
    MDBG(0x80000005, "", "", "[%s:%d] %s probe\n", LM_HERE);
    char off[] = "";
    SetDebugMode(0, off);
    EXPECT_TRUE(PlantedIntact(Planted::kHardLink, path, "keep"));
}
