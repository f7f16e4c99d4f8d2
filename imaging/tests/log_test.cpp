/*
 * Exercises the debug log, the raw and image dumps, and the clock, folder and version helpers,
 * mostly by writing into a temporary folder and reading the files back. A test creates its TempDir
 * before the ScopedDebugWord that points to it, so the word is undone before the folder goes away.
 * The logger remembers things for the life of the process, such as the names it has already
 * started, so tests use their own file names or run in a child through EXPECT_EXIT. A child
 * reports its verdict by exit code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "DebugWord.h"
#include "PlantedFile.h"
#include "TempDir.h"
#include "TestRegex.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

// One pairing of debug word and message level, with what should come out: whether the line is
// written, and whether it carries a number in front instead of the plain prefix.
struct LevelCase {
    uint32_t word;
    uint32_t level;
    bool written;
    bool stamped;
};

class LogLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevels, WritesOnlyWhenTheLevelPasses) {
    const LevelCase& c = GetParam();
    TempDir dir;
    ScopedDebugWord word(c.word, dir.path().c_str());
    // Word and level are both part of the name, so each case starts a log of its own. A name used
    // before would get no second start line, which the check below relies on.
    const std::string name = "levels-" + std::to_string(c.word) + "-" + std::to_string(c.level) + ".log";
    MDBG(c.level, name.c_str(), "  ", "[%s:%d] %s hello\n", LM_HERE);
    const std::string text = ReadFile(dir.file(name));
    if (!c.written) {
        // An existing file is accepted as long as the message is not in it.
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)) && text.find("hello") != std::string::npos);
        return;
    }
    EXPECT_TRUE(orlix_test::RegexSearch(
        text, "\nStart time:\t\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n\n"))
        << text;
    // The stamped form has a right-aligned number and an arrow before the prefix. The plain form
    // starts straight after the blank line that ends the start block.
    const std::string line = c.stamped ? " {0,10}\\d{1,11} =>   \\[log_test.cpp:\\d+\\] TestBody hello\n$"
                                       : "\n  \\[log_test.cpp:\\d+\\] TestBody hello\n$";
    EXPECT_TRUE(orlix_test::RegexSearch(text, line)) << text;
}

// Word 3 lets levels 2 and 3 through but not 4. The top bit works as a separate switch: level
// 0x80000005 passes word 0x80000000 although the word's low bits are 0, while the same level fails
// word 3 and plain level 5 fails word 0x80000000.
INSTANTIATE_TEST_SUITE_P(DebugWord, LogLevels,
                         ::testing::Values(LevelCase{0x3, 2, true, false}, LevelCase{0x3, 3, true, false},
                                           LevelCase{0x3, 4, false, false},
                                           LevelCase{0x3, 0x80000005, false, false},
                                           LevelCase{0x80000000, 0x80000005, true, true},
                                           LevelCase{0x80000000, 5, false, false},
                                           LevelCase{0x80000001, 0x80000001, true, true}));

TEST(Log, DebugWordZeroTouchesNothing) {
    TempDir dir;
    ScopedDebugWord word(0, dir.path().c_str());
    MDBG(0, "", "", "x\n");
    // The tick count leaves its argument alone while the word is 0, so callers have to initialise
    // the variable themselves.
    uint64_t ms = 1234;
    MGetTickCount(&ms);
    EXPECT_EQ(ms, 1234u);
    EXPECT_TRUE(dir.empty());
}

TEST(Log, TickCountReadsMonotonicClockWhenOn) {
    ScopedDebugWord word(1);
    const auto monotonicMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Rounds down to whole milliseconds: 2 s and 3999999 ns give 2003.
        return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    };
    // Between two readings of the clock, however long the machine takes between them.
    const uint64_t before = monotonicMs();
    uint64_t ms = 0;
    MGetTickCount(&ms);
    const uint64_t after = monotonicMs();
    EXPECT_LE(before, ms);
    EXPECT_LE(ms, after);
}

// Writes nine bytes and then extends the file to the wanted size. The added part reads as zeros
// and needs no real writing, which keeps files of hundreds of megabytes cheap. A failed ASSERT
// here only leaves this helper; the caller carries on.
void MakeSparse(const std::string& path, off_t size) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("old line\n", f);
    fclose(f);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// The default log is checked once per process, so each size runs in its own child.
TEST(LogRestart, OversizedDefaultLogIsEmptiedOnFirstUse) {
    // 300 MiB is 314572800 bytes, above the limit of 268435456 used in the next test. The match
    // covers the whole text, so any leftover of the old contents fails it. The empty name selects
    // DebugLog.Log.
    EXPECT_EXIT(
        {
            TempDir dir;
            ScopedDebugWord word(1, dir.path().c_str());
            MakeSparse(dir.file("DebugLog.Log"), 300ll << 20);
            MDBG(1, "", "", "first\n");
            MDBG(1, "", "", "second\n");
            const std::string text = ReadFile(dir.file("DebugLog.Log"));
            const bool ok = orlix_test::RegexMatch(
                text, "Delete the previous log data\\.\n\nStart time:\t[^\n]+\n\nfirst\nsecond\n");
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LogRestart, LogOfExactlyTheLimitIsKept) {
    // A size equal to the limit must not trigger the restart, so the old head has to survive and
    // the new text has to begin exactly at the old end of the file.
    EXPECT_EXIT(
        {
            TempDir dir;
            ScopedDebugWord word(1, dir.path().c_str());
            const off_t limit = 0x10000000;
            MakeSparse(dir.file("DebugLog.Log"), limit);
            MDBG(1, "", "", "appended\n");
            struct stat st {};
            stat(dir.file("DebugLog.Log").c_str(), &st);
            FILE* f = fopen(dir.file("DebugLog.Log").c_str(), "r");
            char head[9] = {};
            const bool headKept = fread(head, 1, 8, f) == 8 && std::string(head) == "old line";
            fseek(f, limit, SEEK_SET);
            char tail[256] = {};
            const size_t n = fread(tail, 1, sizeof tail - 1, f);
            fclose(f);
            const std::string rest(tail, n);
            const bool ok = headKept && orlix_test::RegexMatch(rest, "\nStart time:\t[^\n]+\n\nappended\n");
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Log, StartLineOncePerNameWhenAlternating) {
    TempDir dir;
    ScopedDebugWord word(1, dir.path().c_str());
    // Alternating matters: a logger that remembered only the last name would write a new start
    // line at every switch.
    for (int i = 0; i < 3; ++i) {
        MDBG(1, "alt-a.log", "", "a%d\n", i);
        MDBG(1, "alt-b.log", "", "b%d\n", i);
    }
    for (const char* name : {"alt-a.log", "alt-b.log"}) {
        const std::string text = ReadFile(dir.file(name));
        // The first and the last occurrence being at the same position means there is exactly one.
        EXPECT_EQ(text.find("Start time"), text.rfind("Start time")) << name;
        EXPECT_NE(text.find("Start time"), std::string::npos) << name;
    }
}

TEST(Log, NameLengthLimit) {
    TempDir dir;
    ScopedDebugWord word(1, dir.path().c_str());
    const std::string fifty(50, 'n');
    const std::string fiftyOne(51, 'm');
    MDBG(1, fifty.c_str(), "", "kept\n");
    // One character over the limit loses the message; no file with the full name appears.
    MDBG(1, fiftyOne.c_str(), "", "dropped\n");
    EXPECT_NE(ReadFile(dir.file(fifty)).find("kept"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file(fiftyOne)));
}

TEST(Log, FullNameTableDropsNewNamesOnly) {
    // The names are used up in a child process, so this process's own table stays as it was. Fifty
    // names fit, the fifty-first is dropped, and names already in the table keep working. The
    // table has to be empty at the start, or t49 would no longer fit.
    EXPECT_EXIT(
        {
            TempDir dir;
            ScopedDebugWord word(1, dir.path().c_str());
            for (int i = 0; i < 50; ++i) MDBG(1, ("t" + std::to_string(i)).c_str(), "", "x\n");
            MDBG(1, "t50", "", "x\n");
            MDBG(1, "t0", "", "again\n");
            MDBG(1, "t49", "", "again\n");
            const bool ok = !std::filesystem::exists(dir.file("t50")) &&
                            ReadFile(dir.file("t0")).find("again") != std::string::npos &&
                            ReadFile(dir.file("t49")).find("again") != std::string::npos;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Log, FilesArePrivateAndLinksAreNotFollowed) {
    TempDir dir;
    ScopedDebugWord word(1, dir.path().c_str());
    MDBG(1, "private.log", "", "x\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("private.log").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string target = dir.file("target");
    // The link points to a file that does not exist. Opening through it for writing would create
    // that file, so its absence shows that the link was not followed.
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.log").c_str()), 0);
    MDBG(1, "link.log", "", "x\n");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(Log, SharedFolderIsRefused) {
    TempDir dir;
    // World-writable with the sticky bit, like a typical /tmp. The sticky bit is not enough for
    // the folder to be accepted.
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    // The dump bit is set as well; without it, a missing shared.tif might only mean that image
    // dumps were off.
    ScopedDebugWord word(kDebugImageDump | 1, dir.path().c_str());
    MDBG(1, "shared.log", "", "x\n");
    MDBG_RAWLv(1, "x", 1, "shared.bin");
    const unsigned char pixel[1] = {0};
    MDBG_IMG(1, pixel, 1, 1, 1, 2, 300, 300, "shared.tif");
    EXPECT_TRUE(dir.empty());
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
}

class ExistingDebugFile : public ::testing::TestWithParam<PlantedCase> {};

// The log, the raw dump and the image dump each refuse a FIFO (without waiting for a reader), a
// link and a file of another user.
TEST_P(ExistingDebugFile, IsLeftAlone) {
    const PlantedCase& c = GetParam();
    // Only root can give a file to another user, so just that kind is skipped for ordinary users.
    if (PlantNeedsRoot(c.kind) && geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    TempDir dir;
    ScopedDebugWord word(kDebugImageDump | 1, dir.path().c_str());
    const unsigned char pixel[1] = {0};
    // Pairs each file name with the call that would write it. The two names in a row must agree,
    // or the planted file would be left alone for the wrong reason.
    const struct {
        const char* file;
        std::function<void()> write;
    } writers[] = {
        {"found.log", [] { MDBG(1, "found.log", "", "x\n"); }},
        {"found.bin", [] { MDBG_RAWLv(1, "x", 1, "found.bin"); }},
        {"found.tif", [&pixel] { MDBG_IMG(1, pixel, 1, 1, 1, 2, 300, 300, "found.tif"); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.file);
        const std::string path = dir.file(w.file);
        // The file is planted before the write and holds known text, so a truncated, extended or
        // replaced file can be told from an untouched one.
        ASSERT_TRUE(Plant(c.kind, path, "keep"));
        w.write();
        EXPECT_TRUE(PlantedIntact(c.kind, path, "keep"));
    }
}

INSTANTIATE_TEST_SUITE_P(Log, ExistingDebugFile, ::testing::ValuesIn(kNotOursToWrite), PlantedCaseName);

TEST(DebugFolder, CreatedPrivateAndExistingIsNoError) {
    TempDir dir;
    const std::string folder = dir.file("dbg");
    EXPECT_TRUE(MakeDebugFolder(folder.c_str()));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeDebugFolder(folder.c_str()));
    EXPECT_TRUE(MakeDebugFolder((folder + "/").c_str()));
    EXPECT_FALSE(MakeDebugFolder(dir.file("a/b").c_str()));  // only the last level is made
    const std::string file = dir.file("plain");
    fclose(fopen(file.c_str(), "w"));
    // Only an existing folder counts as success; a plain file of that name does not.
    EXPECT_FALSE(MakeDebugFolder(file.c_str()));
}

TEST(DebugFolder, MissingFolderFallsBackToWorkingFolder) {
    ScopedDebugWord word(1);
    SetFixedFolder("/nonexistent/lumetra/folder");
    char cwd[kDebugPathSize];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(DebugPath, cwd);
}

TEST(DebugFolder, HomeOfSuperuserIsEmpty) {
    // The preset text shows that the empty result for root was really written.
    char home[kDebugPathSize] = "junk";
    GetHomeDirectory(home);
    if (getuid() == 0) {
        EXPECT_STREQ(home, "");
    } else {
        EXPECT_STRNE(home, "");
    }
}

TEST(Version, TextForEachBufferLength) {
    char buffer[64];
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetVersionText(64, buffer), 8);
    EXPECT_STREQ(buffer, "1.2.63.0");

    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetVersionText(4, buffer), 4);
    // When the buffer is too short, the text is cut to the given length and no terminator is
    // added: the fifth byte is still z. A caller has to go by the returned length.
    EXPECT_EQ(std::string(buffer, 5), "1.2.z");

    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetVersionText(0, buffer), 0);
    EXPECT_EQ(buffer[0], 'z');
}

}  // namespace
