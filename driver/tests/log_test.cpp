/*
 * Tests the driver's debug log, the readers of its two configuration files and the offset
 * arithmetic of the ring behind buffered logging. The log tests write a configuration into a
 * temporary folder, start the log from it, print, then read the log file back and compare the
 * texts after the line heads. The log is process-wide state, reached through pDbg, gdwDebugLevel
 * and szLogFile, so the fixture ends and resets it after each test. In buffered mode the file is
 * complete only after TerminateDbg, which is why those tests call it before reading. The ring is
 * also run alone, without threads, against a model that remembers what was written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlantedFile.h"
#include "ResetConfFuzz.h"
#include "TempDir.h"
#include "log/DbgPrint.h"
#include "log/dbg.h"
#include "os/hvos.h"

namespace {

// Text that ends with the separator gives no empty last line: "a\r\n" gives one line, and "a\r\nb"
// gives two. An empty text gives none.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\r\n") {
    std::vector<std::string> lines;
    size_t start = 0, pos;
    while ((pos = text.find(end, start)) != std::string::npos) {
        lines.push_back(text.substr(start, pos - start));
        start = pos + end.size();
    }
    if (start < text.size()) lines.push_back(text.substr(start));  // an unterminated rest
    return lines;
}

// Moves *i past a run of hex digits and fails when there is none, so an empty number in a line
// head is noticed.
bool SkipHex(const std::string& s, size_t* i) {
    size_t start = *i;
    while (*i < s.size() && isxdigit(static_cast<unsigned char>(s[*i]))) ++*i;
    return *i > start;
}

// With exact 0, one digit or more will do. Otherwise the whole run is taken and must have that
// length, so "1234" fails for exact 3 instead of leaving the 4 behind.
bool SkipDigits(const std::string& s, size_t* i, size_t exact = 0) {
    size_t start = *i;
    while (*i < s.size() && isdigit(static_cast<unsigned char>(s[*i]))) ++*i;
    return exact == 0 ? *i > start : *i - start == exact;
}

// Checks the "%x-%x:%.3f : " head of a line and gives the text after it.
bool StripPrefix(const std::string& line, std::string* text) {
    // For "1a-2b:12.345 : text" the index ends on the blank before the second colon. Just the
    // three characters " : " are dropped after it, so the blanks that indent a thread's column
    // stay in the text. On failure *text is left as it was.
    size_t i = 0;
    if (!SkipHex(line, &i) || i >= line.size() || line[i++] != '-') return false;
    if (!SkipHex(line, &i) || i >= line.size() || line[i++] != ':') return false;
    if (!SkipDigits(line, &i) || i >= line.size() || line[i++] != '.') return false;
    if (!SkipDigits(line, &i, 3) || line.compare(i, 3, " : ") != 0) return false;
    *text = line.substr(i + 3);
    return true;
}

// A line with a malformed head is kept and marked rather than dropped, so that counts and indexes
// still match the file and the comparison shows the line.
std::vector<std::string> LogTexts(const std::string& log) {
    std::vector<std::string> texts;
    for (const std::string& line : SplitLines(log)) {
        std::string text;
        texts.push_back(StripPrefix(line, &text) ? text : "<bad line> " + line);
    }
    return texts;
}

// Gives each test its own folder, which holds both the configuration and, through SavePath, the
// log. Tests that need a special configuration call WriteConf and InitializeDbg themselves; the
// others use Start.
class DriverLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mode of the folder is part of what the configuration reader checks, so it is set
        // here and not left to the umask.
        chmod(dir_.path().c_str(), 0700);
        DbgSetConfigurationPath(ConfPath().c_str());
    }
    void TearDown() override {
        // The log is ended before the globals are cleared, so that a running writer does not see
        // them change. Level and file name outlive the fixture and would otherwise carry over into
        // the next test.
        TerminateDbg();
        gdwDebugLevel = 0;
        szLogFile[0] = '\0';
        DbgSetConfigurationPath(nullptr);
    }

    std::string ConfPath() const { return dir_.file("Debug.conf"); }
    std::string LogPath() const { return dir_.file("HVDrv.txt"); }
    std::string SaveLine() const { return "SavePath " + dir_.path().string() + "\n"; }

    void WriteConf(const std::string& text, mode_t mode = 0600) {
        std::ofstream(ConfPath()) << text;
        // The mode is set after writing because the umask would trim the one given at creation.
        // The temporary stream is closed by then, so the text is already in the file.
        chmod(ConfPath().c_str(), mode);
    }
    void Start(const std::string& extra) {
        // The extra lines come last, so they win over the level and path given here.
        WriteConf("DebugLevel 1\n" + SaveLine() + extra);
        InitializeDbg(nullptr);
    }

    TempDir dir_;
};

// A configuration that is not trusted or beyond the limits leaves the log off.
TEST_F(DriverLog, RefusesUnsafeConfiguration) {
    const std::string good = "DebugLevel 1\n";
    // Except for the missing file, the cases hold the line "DebugLevel 1", and the overlong ones
    // hold it before the line that breaks a limit. A level of 0 afterwards therefore shows that
    // nothing read before the refusal is kept.
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"trusted", [&] { WriteConf(good + SaveLine()); }},
        {"no file", [] {}},
        {"file writable by others", [&] { WriteConf(good, 0602); }},
        {"file writable by group", [&] { WriteConf(good, 0620); }},
        {"file is a FIFO", [&] { ASSERT_EQ(mkfifo(ConfPath().c_str(), 0600), 0); }},
        {"folder writable by others",
         [&] {
             WriteConf(good);
             chmod(dir_.path().c_str(), 0777);
         }},
        {"file is a link",
         [&] {
             // The target is a regular file of mode 0600 with acceptable text, so the link itself
             // is the one reason left to refuse it.
             std::string target = dir_.file("real.conf");
             std::ofstream(target) << good;
             chmod(target.c_str(), 0600);
             symlink(target.c_str(), ConfPath().c_str());
         }},
        {"key over 255 characters", [&] { WriteConf(good + std::string(256, 'K') + " 1\n"); }},
        {"value over 255 characters", [&] { WriteConf(good + "SavePath /" + std::string(255, 'v') + "\n"); }},
        {"line over 1023 characters",
         [&] { WriteConf(good + "BufferedLog 1 " + std::string(1010, '#') + "\n"); }},
        // "/" + 244 characters + "/" + "HVDrv.txt" is 255 characters: fits the 256-byte path.
        {"SavePath that just fits", [&] { WriteConf(good + "SavePath /" + std::string(244, 'p') + "\n"); }},
        {"SavePath too long with the log name",
         [&] { WriteConf(good + "SavePath /" + std::string(245, 'p') + "\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before: a FIFO or link left at the path would receive the next
        // configuration, and an open folder would have it refused for the wrong reason.
        unlink(ConfPath().c_str());
        chmod(dir_.path().c_str(), 0700);
        c.prepare();
        DebugConfiguration conf;
        bool trusted = std::string(c.name) == "trusted" || std::string(c.name) == "SavePath that just fits";
        EXPECT_EQ(ReadDebugConfiguration(&conf), trusted);
        EXPECT_EQ(conf.dwDebugLevel, trusted ? 1u : 0u);
        if (!trusted) {
            // A refused file leaves the default folder in place, even when its own SavePath line
            // was well formed.
            EXPECT_STREQ(conf.szSavePath, "/tmp/DrvLog/");
        }
    }
    chmod(dir_.path().c_str(), 0700);
}

TEST_F(DriverLog, RefusesConfigurationOfAnotherOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "changing the owner needs the superuser";
    WriteConf("DebugLevel 1\n" + SaveLine());
    ASSERT_EQ(chown(ConfPath().c_str(), 12345, 12345), 0);
    DebugConfiguration conf;
    EXPECT_FALSE(ReadDebugConfiguration(&conf));
    // The file goes back to the superuser before the folder is given away, so each refusal has a
    // single cause. The last read, with both restored, shows that ownership alone made the
    // difference.
    ASSERT_EQ(chown(ConfPath().c_str(), 0, 0), 0);
    ASSERT_EQ(chown(dir_.path().c_str(), 12345, 12345), 0);
    EXPECT_FALSE(ReadDebugConfiguration(&conf));
    ASSERT_EQ(chown(dir_.path().c_str(), 0, 0), 0);
    EXPECT_TRUE(ReadDebugConfiguration(&conf));
}

TEST_F(DriverLog, RefusedConfigurationIsLogged) {
    // Starts the log while the file is still acceptable, and unbuffered, so the message about the
    // later refusal has a running log to go to and can be read at once.
    Start("BufferedLog 0\n");
    ASSERT_EQ(chmod(ConfPath().c_str(), 0620), 0);
    DebugConfiguration conf;
    EXPECT_FALSE(ReadDebugConfiguration(&conf));
    const std::string line = "Debug configuration " + ConfPath() + " ignored: writable by group or others";
    EXPECT_EQ(LogTexts(ReadFile(LogPath())).back(), line);
}

TEST_F(DriverLog, RefusedConfigurationWritesNothing) {
    // The file names this folder as SavePath, so a log started in spite of the refusal would
    // appear at LogPath.
    WriteConf("DebugLevel 1\n" + SaveLine(), 0666);
    InitializeDbg(nullptr);
    EXPECT_EQ(gdwDebugLevel, 0u);
    EXPECT_EQ(DbgPrintf(1, "not written"), 0);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(DriverLog, KeysAreExactAndLaterLinesWin) {
    // "debuglevel 7" must not count and the last exact "DebugLevel" gives 2. An unknown key and a
    // key without a value are passed over without refusing the file.
    WriteConf(
        "DebugLevel 3\ndebuglevel 7\nSavePath /var/tmp/x\nBufferedLog 0\nLLDScanRealRaw 1\nDebugLevel 2\n"
        "Unknown 5\nlonely\n");
    DebugConfiguration conf;
    ASSERT_TRUE(ReadDebugConfiguration(&conf));
    EXPECT_EQ(conf.dwDebugLevel, 2u);
    EXPECT_STREQ(conf.szSavePath, "/var/tmp/x/");
    EXPECT_EQ(conf.nBufferedLog, 0);
    EXPECT_EQ(conf.nLLDScanRealRaw, 1);
    // The path already ends in a slash here and must not get a second one. The level falls back to
    // 0, not to the 2 of the read before, because each read starts from the defaults.
    WriteConf("SavePath /var/tmp/x/\n");
    ASSERT_TRUE(ReadDebugConfiguration(&conf));
    EXPECT_STREQ(conf.szSavePath, "/var/tmp/x/");
    EXPECT_EQ(conf.dwDebugLevel, 0u);
}

// The USB reset configuration: the first file that is there is the only one read; keys are exact,
// later lines win, and a line without a decimal value keeps what the key had.
TEST(UsbResetConfiguration, ReadsTheFirstFileThatIsThere) {
    TempDir dir;
    chmod(dir.path().c_str(), 0700);
    const std::string first = dir.file("first.conf"), second = dir.file("second.conf");
    // The reader takes no path argument, so the paths set here apply to the whole process and are
    // cleared at the end of the test.
    DbgSetResetConfigurationPaths(first.c_str(), second.c_str());
    struct Case {
        const char* name;
        const char* firstText;   // null: no file
        const char* secondText;  // null: no file
        bool read;
        uint32_t reset, timeout;
    } cases[] = {
        {"no file", nullptr, nullptr, false, 0, 0},
        {"reset with its pause", "ResetUSB 1\nResetUSBTimeout 500000\n", nullptr, true, 1, 500000},
        {"the first file wins", "ResetUSB 1\n", "ResetUSB 0\nResetUSBTimeout 9\n", true, 1, 0},
        {"the second when the first is missing", nullptr, "ResetUSB 2\n", true, 2, 0},
        {"keys are exact", "resetusb 1\nResetUSBtimeout 5\n", nullptr, true, 0, 0},
        {"a later line wins", "ResetUSB 1\nResetUSB 0\n", nullptr, true, 0, 0},
        {"a key without a value keeps the value", "ResetUSBTimeout 7\nResetUSB 1\nResetUSBTimeout\n", nullptr,
         true, 1, 7},
        {"non-numbers keep the value", "ResetUSB 1\nResetUSB yes\nResetUSBTimeout 10s\nResetUSBTimeout -1\n",
         nullptr, true, 1, 0},
        {"a number beyond 32 bits keeps the value", "ResetUSBTimeout 4294967296\n", nullptr, true, 0, 0},
        {"a pause of a minute", "ResetUSBTimeout 60000000\n", nullptr, true, 0, 60000000},
        {"a pause beyond a minute keeps the value", "ResetUSBTimeout 250\nResetUSBTimeout 60000001\nResetUSB 1\n",
         nullptr, true, 1, 250},
        {"the largest pause keeps the value", "ResetUSBTimeout 4294967295\n", nullptr, true, 0, 0},
        {"an overlong line refuses the file",
         "ResetUSB 1\nResetUSB 0 "
         "#",
         nullptr, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(first.c_str());
        unlink(second.c_str());
        std::string firstText = c.firstText != nullptr ? c.firstText : "";
        // The table's text ends in an open comment-like line. Adding 1100 characters to its 12
        // makes 1112, beyond the 1023 a line may have. The "ResetUSB 1" before it must not survive
        // the refusal.
        if (std::string(c.name) == "an overlong line refuses the file") firstText += std::string(1100, '#');
        if (c.firstText != nullptr) std::ofstream(first) << firstText;
        if (c.secondText != nullptr) std::ofstream(second) << c.secondText;
        // For a case without one of the files this chmod just fails, and the result is ignored.
        chmod(first.c_str(), 0600);
        chmod(second.c_str(), 0600);
        UsbResetConfiguration conf;
        // A value that no case expects shows that the reader sets the field itself, also when it
        // returns false.
        conf.dwResetUSB = 99;
        EXPECT_EQ(ReadUsbResetConfiguration(&conf), c.read);
        EXPECT_EQ(conf.dwResetUSB, c.reset);
        EXPECT_EQ(conf.dwResetUSBTimeout, c.timeout);
    }
    DbgSetResetConfigurationPaths(nullptr, nullptr);
}

// A FIFO in place of the first file is there but refused before anything is read: the read returns
// without a writer (a wait would end only by the test's time-out), and the second file is not read.
TEST(UsbResetConfiguration, AFifoIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    chmod(dir.path().c_str(), 0700);
    const std::string first = dir.file("first.conf"), second = dir.file("second.conf");
    ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
    // The second file is acceptable and says 1. A result of 0 therefore proves that the refused
    // FIFO did not make the reader fall back to it.
    std::ofstream(second) << "ResetUSB 1\n";
    chmod(second.c_str(), 0600);
    DbgSetResetConfigurationPaths(first.c_str(), second.c_str());
    UsbResetConfiguration conf;
    conf.dwResetUSB = 99;
    EXPECT_FALSE(ReadUsbResetConfiguration(&conf));
    EXPECT_EQ(conf.dwResetUSB, 0u);
    DbgSetResetConfigurationPaths(nullptr, nullptr);
}

// The fuzz entry over reset configuration lines: the limits decide, keys and values are
// arbitrary bytes (NUL, blanks, tabs, carriage returns), and no input reads or writes past itself.
TEST(UsbResetConfiguration, FuzzEntryTakesLinesWithinTheLimits) {
    // The texts are strings with a length, so the NUL case is passed whole: 10 characters, the
    // NUL, " 2" and the line feed make 14. The limits are met from both sides: 10 + 1013 blanks is
    // a line of 1023 and is taken, while one blank more is refused.
    const struct {
        std::string text;
        int taken;
    } cases[] = {
        {"", 1},
        {"ResetUSB 1\nResetUSBTimeout 1000\n", 1},
        {"ResetUSB\t1\r\n", 1},
        {std::string("ResetUSB 1\0 2\n", 14), 1},
        {"ResetUSB 1" + std::string(1013, ' ') + "\n", 1},
        {"ResetUSB 1" + std::string(1014, ' ') + "\n", 0},
        {"ResetUSB " + std::string(256, '1') + "\n", 0},
        {std::string(256, 'K') + " 1\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HvResetConfFuzzOne(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.taken)
            << c.text.substr(0, 40);
    // Random lines of key fragments, digits and separators.
    const std::string nines(300, '9');
    // The two long numbers lie on either side of the 32-bit limit, and the 300 nines exceed the
    // 255 characters allowed for a value.
    const char* const pieces[] = {"ResetUSB", "ResetUSBTimeout", " ",          "\t", "\n", "\r",         "0",
                                  "1",        "4294967295",      "4294967296", "-",  "x",  nines.c_str()};
    // A fixed seed makes a failing round repeat in the next run.
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Uses the upper bits, because the low bits of such a generator repeat after a short
            // period.
            text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        // The result is ignored, since random lines may be within the limits or not; the round
        // only has to return without a fault.
        HvResetConfFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
}

TEST_F(DriverLog, DirectModeWritesEachLineAtOnce) {
    Start("BufferedLog 0\n");
    int length = DbgPrintf(1, "hello %d", 7);
    // The configured level is 1, so a line of level 2 is dropped and reports a length of 0.
    EXPECT_EQ(DbgPrintf(2, "too detailed"), 0);
    std::string log = ReadFile(LogPath());
    std::vector<std::string> texts = LogTexts(log);
    // Four lines are written when the log starts, so a test's own first line has index 4. The
    // other tests rely on the same count.
    ASSERT_EQ(texts.size(), 5u) << log;
    EXPECT_EQ(texts[0], "============Debug Start============");
    EXPECT_EQ(texts[1].rfind("Date: ", 0), 0u);
    EXPECT_EQ(texts[2].rfind("Process ID: ", 0), 0u);
    EXPECT_NE(texts[3].find(": Version "), std::string::npos);
    EXPECT_EQ(texts[4], "hello 7");
    // Keeps the subtraction in the next check from wrapping around on a short log.
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log.substr(log.size() - 9), "hello 7\r\n");
    // The returned length covers the head and the closing CR LF, which SplitLines has removed,
    // hence the 2.
    EXPECT_EQ(static_cast<size_t>(length), SplitLines(log).back().size() + 2);
}

TEST_F(DriverLog, BufferedModeFlushesTheRingWhenItStops) {
    Start("BufferedLog 1\n");
    for (int i = 0; i < 1000; ++i) DbgPrintf(1, "line %d", i);
    // Ends the log first, so that the lines still in the ring are in the file before it is read.
    TerminateDbg();
    std::vector<std::string> texts = LogTexts(ReadFile(LogPath()));
    ASSERT_EQ(texts.size(), 1004u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(texts[4 + i], "line " + std::to_string(i));
}

// Threads that write more than the ring holds wait for the printer, which wakes for their lines: every
// line reaches the file once, in each thread's order.
TEST_F(DriverLog, BufferedModeKeepsEveryLineOfAFullRing) {
    Start("BufferedLog 1\n");
    constexpr int kThreads = 4, kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                DbgPrintf(1, "thread %d line %d %s", t, i, std::string(80, 'x').c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();
    TerminateDbg();
    std::vector<int> next(kThreads, 0);
    int lines = 0;
    for (const std::string& text : LogTexts(ReadFile(LogPath()))) {
        int t = -1, i = -1;
        // The lines written at the start do not fit this pattern and are passed over.
        if (sscanf(text.c_str(), "thread %d line %d", &t, &i) != 2) continue;
        ASSERT_TRUE(t >= 0 && t < kThreads) << text;
        // Comparing with the next number expected for the thread catches a lost, repeated or
        // swapped line. Lines missing at a thread's end leave no later number to compare, so the
        // total is checked as well.
        ASSERT_EQ(i, next[t]) << text;
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST_F(DriverLog, OverlongLineIsCut) {
    for (const char* mode : {"BufferedLog 0\n", "BufferedLog 1\n"}) {
        SCOPED_TRACE(mode);
        // Both modes must give the same six lines, so the second round may not begin with the log
        // of the first.
        unlink(LogPath().c_str());
        Start(mode);
        std::string text(1000, 'x');
        EXPECT_EQ(DbgPrintf(1, "%s", text.c_str()), static_cast<int>(kDbgLineSize));
        DbgPrintf(1, "after");
        TerminateDbg();
        std::vector<std::string> lines = SplitLines(ReadFile(LogPath()));
        ASSERT_EQ(lines.size(), 6u);
        // The limit includes the CR LF: the text is shortened to leave room for it, so the line
        // after the cut one still starts on its own.
        EXPECT_EQ(lines[4].size() + 2, kDbgLineSize);
        std::string cut;
        ASSERT_TRUE(StripPrefix(lines[4], &cut));
        EXPECT_EQ(cut, std::string(cut.size(), 'x'));
        ASSERT_TRUE(StripPrefix(lines[5], &cut));
        EXPECT_EQ(cut, "after");
    }
}

TEST_F(DriverLog, ThreadColumnsIndentByFourBlanks) {
    Start("BufferedLog 0\n");
    ASSERT_NE(pDbg, nullptr);
    DbgNewThread(111);  // slot 1; slot 0 is the thread that started the log
    DbgNewThread(222);  // slot 2
    // A column is indented by four blanks per slot, so slot 2 gives eight. Once its slot is
    // released, the same thread prints without any indent.
    pDbg->ThreadPrintf(222, 1, "third column");
    DbgDelThread(222);
    pDbg->ThreadPrintf(222, 1, "released");
    DbgPrintf(1, "first column");
    std::vector<std::string> texts = LogTexts(ReadFile(LogPath()));
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[4], "        third column");
    EXPECT_EQ(texts[5], "released");
    EXPECT_EQ(texts[6], "first column");
    // Six ids take slot 2, free again since 222 was released, up to slot 7. With slots 0 and 1 in
    // use all eight are taken, so 999 finds no slot, and it cannot be deleted either.
    for (unsigned long id = 300; id < 306; ++id) DbgNewThread(id);  // fills slots 2 to 7
    EXPECT_FALSE(pDbg->NewThreadColumn(999));
    EXPECT_FALSE(pDbg->DeleteThreadColumn(999));
}

TEST_F(DriverLog, DumpWritesRowsOfSixteenBytes) {
    Start("BufferedLog 0\n");
    // 40 bytes make two full rows and one of 8. Rows are labelled with their offset in hex, so the
    // third, at byte 32, reads 0020.
    uint8_t data[40];
    for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(i);
    DbgDump(1, data, sizeof data);
    std::vector<std::string> texts = LogTexts(ReadFile(LogPath()));
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[4], "0000 : 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
    EXPECT_EQ(texts[5], "0010 : 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f ");
    EXPECT_EQ(texts[6], "0020 : 20 21 22 23 24 25 26 27 ");
}

TEST_F(DriverLog, AfterTerminateLinesGoDirectWithALineFeed) {
    Start("BufferedLog 1\n");
    TerminateDbg();
    // Without a running log the line has no head and ends in a bare line feed, so "late line"
    // counts 9 + 1. The 12 characters checked below are the CR LF of the line before and these 10.
    EXPECT_EQ(DbgPrintf(1, "late %s", "line"), 10);
    std::string log = ReadFile(LogPath());
    EXPECT_EQ(log.substr(log.size() - 12), "\r\nlate line\n");
}

TEST_F(DriverLog, FilesAre0600AndLinksAreNotFollowed) {
    std::string target = dir_.file("elsewhere.txt");
    std::ofstream(target) << "keep";
    // The link is planted before the log starts, so opening the log file is what has to refuse it.
    ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
    Start("BufferedLog 0\n");
    DbgPrintf(1, "must not arrive");
    EXPECT_EQ(ReadFile(target), "keep");

    AppendDebugRawFile("SN1-IORawFront001.raw", "abc", 3);
    AppendDebugRawFile("SN1-IORawFront001.raw", "de", 2);
    std::string dump = dir_.file("SN1-IORawFront001.raw");
    EXPECT_EQ(ReadFile(dump), "abcde");
    struct stat st;
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DeleteDebugRawFile("SN1-IORawFront001.raw");
    EXPECT_FALSE(std::filesystem::exists(dump));

    // The folder exists, so writing "sub/x.raw" would succeed if path parts in a name were
    // accepted. Likewise the victim is a real file that "sub/../victim" would reach.
    std::filesystem::create_directory(dir_.file("sub"));
    std::ofstream(dir_.file("victim")) << "x";
    for (const char* name : {"../escape.raw", "sub/x.raw", "..", ""}) AppendDebugRawFile(name, "zz", 2);
    DeleteDebugRawFile("sub/../victim");
    EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "escape.raw"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("sub/x.raw")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("victim")));
}

// In a log folder that anybody may write to, the log and the dumps never go into a FIFO (nor wait
// for its reader), through a link, or into another user's file; missing files are made 0600.
class DriverLogFolder : public DriverLog, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(DriverLogFolder, LeavesFilesNotItsOwnAlone) {
    const PlantedCase& c = GetParam();
    if (PlantNeedsRoot(c.kind) && geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    const std::string shared = dir_.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // A separate call, since the umask would trim a mode of 0777 passed to mkdir.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string log = shared + "/HVDrv.txt";
    const std::string dump = shared + "/SN1-IORawFront001.raw";
    const std::string block = shared + "/block.bin";
    for (const std::string& path : {log, dump, block}) ASSERT_TRUE(Plant(c.kind, path, "keep")) << path;
    // Runs through each way of writing in turn: the log itself, the raw dump, a block by relative
    // name and by full path, and a print after the log has ended.
    auto writeAll = [&](const char* buffered) {
        WriteConf("DebugLevel 1\nSavePath " + shared + "\n" + buffered);
        InitializeDbg(nullptr);
        ASSERT_NE(pDbg, nullptr);
        DbgPrintf(1, "line");
        AppendDebugRawFile("SN1-IORawFront001.raw", "abc", 3);
        pDbg->DebugSaveFileBin("block.bin", "abc", 3, kDbgSaveRelative | kDbgSaveRewrite);
        pDbg->DebugSaveFileBin(block.c_str(), "de", 2, kDbgSaveAppend);
        TerminateDbg();
        DbgPrintf(1, "after the writer");
    };
    writeAll("BufferedLog 0\n");
    writeAll("BufferedLog 1\n");
    for (const std::string& path : {log, dump, block})
        EXPECT_TRUE(PlantedIntact(c.kind, path, "keep")) << path;

    // With the planted files gone the same calls must create files. This shows that the writers
    // were working before and held back only because of what was in their way.
    for (const std::string& path : {log, dump, block}) ASSERT_EQ(unlink(path.c_str()), 0);
    writeAll("BufferedLog 0\n");
    for (const std::string& path : {log, dump, block}) {
        struct stat st;
        // Uses lstat so that a link would be seen as a link and not as the file behind it.
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        EXPECT_EQ(st.st_uid, geteuid()) << path;
    }
    EXPECT_EQ(ReadFile(dump), "abc");
    EXPECT_EQ(ReadFile(block), "abcde");
    // The line printed after the end has no head and becomes the last entry, so it does not
    // disturb index 4.
    EXPECT_EQ(LogTexts(ReadFile(log)).at(4), "line");
}

INSTANTIATE_TEST_SUITE_P(Planted, DriverLogFolder, ::testing::ValuesIn(kNotOursToWrite), PlantedCaseName);

TEST_F(DriverLog, SaveFileBinModes) {
    Start("BufferedLog 0\n");
    ASSERT_NE(pDbg, nullptr);
    std::string path = dir_.file("block.bin");
    EXPECT_TRUE(pDbg->DebugSaveFileBin("block.bin", "abc", 3, kDbgSaveRelative | kDbgSaveRewrite));
    EXPECT_TRUE(pDbg->DebugSaveFileBin(path.c_str(), "de", 2, kDbgSaveAppend));
    EXPECT_EQ(ReadFile(path), "abcde");
    EXPECT_TRUE(pDbg->DebugSaveFileBin(path.c_str(), "xy", 2, kDbgSaveRewrite));
    EXPECT_EQ(ReadFile(path), "xy");
    // Rewriting with no data removes the file instead of leaving an empty one.
    EXPECT_TRUE(pDbg->DebugSaveFileBin("block.bin", nullptr, 0, kDbgSaveRelative | kDbgSaveRewrite));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Slashes, blanks, control characters and bytes outside ASCII are dropped, while letters, digits,
// dots, hyphens and underscores stay. With its slashes gone, "../../etc/passwd" can no longer name
// another folder.
TEST(DriverLogNames, SerialIsFilteredForFileNames) {
    struct Case {
        const char* serial;
        const char* name;
    } cases[] = {
        {"AB12-x_y.z", "AB12-x_y.z"},
        {"../../etc/passwd", "....etcpasswd"},
        {"a b\tc\n", "abc"},
        {"\xe4\xb8\xad"
         "SN",
         "SN"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[128];
        FilterSerialForFileName(c.serial, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.serial;
    }
    // Four bytes hold three characters and the closing NUL, so a longer serial is cut and still
    // terminated.
    char small[4];
    FilterSerialForFileName("ABCDEFG", small, sizeof small);
    EXPECT_STREQ(small, "ABC");
}

// The ring's offsets against a model: whatever the order of writes and reader passes, the reader
// takes exactly the lines written, in order.
class RingModel {
  public:
    explicit RingModel(uint32_t size) : ring_(size), memory_(size) {}

    // Writes a numbered line of exactly the given length, line feed included. The number makes
    // each line different, so a swap is seen even among lines of equal length. The length must
    // leave room for the number, the colon and the line feed.
    bool TryWrite(size_t length) {
        if (!ring_.HasRoom(length)) return false;
        std::string line = std::to_string(next_++) + ":";
        line.resize(length - 1, '.');
        line += '\n';
        // The line is copied in one piece and never split at the ring's end. That relies on
        // HasRoom having been asked for this length first.
        memcpy(memory_.data() + ring_.WriteOffset(), line.data(), line.size());
        ring_.Advance(line.size());
        written_ += line;
        return true;
    }
    // Unread bytes come in up to two parts: one from firstOffset, then one from the ring start
    // after a wrap. Consumed comes last, because it frees the room that writers may then
    // overwrite.
    void Take(const DbgRingOffsets::Unread& unread) {
        read_.append(memory_.data() + unread.firstOffset, unread.firstLength);
        read_.append(memory_.data(), unread.secondLength);
        ring_.Consumed(unread);
    }

    // Where the reader's bytes first differ from the written ones; npos when they are equal.
    size_t FirstDifference() const {
        // Stops at the end of the shorter text, so a missing tail counts as a difference: "ab"
        // against "abc" gives 2.
        auto pair = std::mismatch(read_.begin(), read_.end(), written_.begin(), written_.end());
        if (pair.first == read_.end() && pair.second == written_.end()) return std::string::npos;
        return static_cast<size_t>(pair.first - read_.begin());
    }

    DbgRingOffsets ring_;
    std::vector<char> memory_;
    std::string written_, read_;
    // Goes up only when a write succeeds, so it is also the number of lines written.
    int next_ = 0;
};

TEST(DbgRing, FullRingWithoutReaderLosesNothing) {
    RingModel model(4096);
    while (model.TryWrite(100)) {
    }
    // At most 40 lines of 100 bytes fit into 4096. The bound of 30 leaves the ring some space it
    // may keep unused, yet shows that it was really filled.
    EXPECT_GT(model.next_, 30);
    model.Take(model.ring_.Pending());
    EXPECT_EQ(model.read_, model.written_);
    // After the reader, writing goes on at the ring start and the tail is skipped.
    ASSERT_TRUE(model.TryWrite(100));
    model.Take(model.ring_.Pending());
    EXPECT_EQ(model.read_, model.written_);
}

TEST(DbgRing, InterleavedWritersAndReaderKeepOrder) {
    RingModel model(4096);
    uint32_t seed = 12345;
    auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int step = 0; step < 50000; ++step) {
        uint32_t r = random();
        if (r % 4 != 0) {
            // Lengths run from 10 to kDbgLineSize. A write refused for lack of room is no failure,
            // since the model records only what went in.
            model.TryWrite(10 + r % (kDbgLineSize - 9));
        } else {
            // The reader takes a snapshot, writers go on, then it writes out what it saw.
            DbgRingOffsets::Unread unread = model.ring_.Pending();
            for (uint32_t k = random() % 6; k > 0; --k) model.TryWrite(10 + random() % (kDbgLineSize - 9));
            model.Take(unread);
        }
    }
    model.Take(model.ring_.Pending());
    // Makes sure that the run did not pass merely because almost every write was refused.
    EXPECT_GT(model.next_, 10000);
    EXPECT_EQ(model.FirstDifference(), std::string::npos) << "of " << model.written_.size() << " bytes";
}

// Many threads logging at once: every line arrives whole, in each thread's own order.
TEST_F(DriverLog, ConcurrentLinesStayWholeAndOrdered) {
    constexpr int kThreads = 8;
    constexpr int kLines = 20000;
    Start("BufferedLog 1\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread has its own letter and length, from 30 times "a" to 79 times "h", so a
            // mixture of two threads' lines cannot look like a whole one.
            std::string payload(30 + 7 * t, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) DbgPrintf(1, "T%d %06d %s", t, i, payload.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();
    TerminateDbg();

    std::vector<std::string> texts = LogTexts(ReadFile(LogPath()));
    ASSERT_EQ(texts.size(), 4u + kThreads * kLines);
    int next[kThreads] = {};
    for (size_t k = 4; k < texts.size(); ++k) {
        const std::string& text = texts[k];
        int t = -1, i = -1;
        char payload[128] = "";
        // The width of 127 leaves room for the closing NUL in the 128-byte buffer.
        ASSERT_EQ(sscanf(text.c_str(), "T%d %d %127s", &t, &i, payload), 3) << text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << text;
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ASSERT_EQ(text, "T" + std::to_string(t) + " " + std::string(6 - std::to_string(i).size(), '0') +
                            std::to_string(i) + " " + std::string(30 + 7 * t, static_cast<char>('a' + t)));
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

}  // namespace
