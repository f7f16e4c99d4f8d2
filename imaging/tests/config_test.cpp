/*
 * Checks how settings are found in INI files and which values the built-in product settings hold.
 * The table-driven tests write a file through a fixture into the library folder or the working
 * directory, call one of the two readers, and compare the return code before looking at the value
 * and its length. Further tests plant files that must be ignored, read the debug log, and pass
 * null arguments. The cached library path and the product settings outlive a single call, so the
 * tests that depend on them set them to a known state first.
 */
#include "core/Config.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "DebugWord.h"
#include "IniFixture.h"
#include "PlantedFile.h"
#include "include/Lumetra.h"

namespace {

// Selects the function under test: kIni searches a named section directly, while kScanner starts
// from a model's section and falls back to others.
enum class Reader { kIni, kScanner };
enum class Place { kLibrary, kWorking, kLibraryFolderTooLong };

// When `result` is not 0, `value` is null and must not be read. `name` becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct IniCase {
    const char* name;
    std::string text;
    Place place;
    Reader reader;
    const char* section;  // section for ReadIniFile, PIDVID for ReadScannerSettings
    const char* key;
    char type;
    // The capacity of the output on entry: 4 for 'i', 8 for 'x' and the buffer size for 's'. The
    // reader writes the length it used back into the test's own copy.
    int length;
    long result;
    const char* value;  // expected value as text ("-12", "0x40000005", or the string)
};

// GoogleTest uses this to print a failing case; without it the struct would be shown as raw bytes.
// It must stay in the namespace of IniCase to be found.
std::ostream& operator<<(std::ostream& os, const IniCase& c) {
    return os << c.name;
}

class IniRead : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniRead, FindsWhatTheFileSays) {
    const IniCase& c = GetParam();
    IniFixture fixture;
    switch (c.place) {
        case Place::kLibrary:
            fixture.WriteLibraryIni(c.text);
            break;
        case Place::kWorking:
            // The mode is given outright because a file that group or others may write is ignored.
            fixture.WriteWorkingIni(c.text, 0644);
            break;
        // The cached folder has kIniPathSize - 7 characters, so adding the file name overruns a
        // path of kIniPathSize. A readable file waits in the working directory, yet the expected
        // result is an error: a folder that is too long does not lead to the fallback.
        case Place::kLibraryFolderTooLong: {
            fixture.WriteWorkingIni(c.text, 0644);
            SetLibraryPathCache(("/" + std::string(kIniPathSize - 8, 'd')).c_str());
            break;
        }
    }

    char out[kIniPathSize];
    // The filler makes a missing terminator or a partly written number visible.
    memset(out, 0x5A, sizeof out);
    int length = c.length;
    const long result = c.reader == Reader::kIni
                            ? ReadIniFile(kIniFileName, c.section, c.key, out, &length, c.type)
                            : ReadScannerSettings(kIniFileName, c.section, c.key, out, &length, c.type);
    ASSERT_EQ(result, c.result);
    // A failed read has no expected value to convert, and passing the null `value` to std::stol
    // would crash.
    if (result != 0) return;
    switch (c.type) {
        case 'i': {
            int32_t v;
            memcpy(&v, out, sizeof v);
            EXPECT_EQ(v, std::stol(c.value));
            EXPECT_EQ(length, 4);
            break;
        }
        case 'x': {
            uint64_t v;
            memcpy(&v, out, sizeof v);
            // Base 0 lets the expected text be hexadecimal or decimal, so "0x40000005" and "64" go
            // through the same check.
            EXPECT_EQ(v, std::stoull(c.value, nullptr, 0));
            break;
        }
        default:
            EXPECT_STREQ(out, c.value);
            // The reported length leaves out the terminator. With a capacity of 4, "abcdef" is cut
            // to "abc" and the length is 3.
            EXPECT_EQ(length, static_cast<int>(strlen(c.value)));
            break;
    }
}

// Section 0A1B04C5 names SeriesK as its series, which gives three levels of lookup. CropKey is 3
// from the series although the model says 1, OwnKey is 2 from the model, and OnlyGlobal is 7 from
// [Lumetra].
const char kModelFile[] =
    "[Lumetra]\nDEBUGLEVEL=0\nOnlyGlobal=7\n"
    "[0A1B04C5]\nModelSeries=SeriesK\nCropKey=1\nOwnKey=2\n"
    "[SeriesK]\nCropKey=3\n";

// The line limit is tested on both sides: "K=" with 256 zeros and a 7 has 259 characters and
// counts, while one more zero makes the line disappear and K=5 wins. In the overlong comment cases
// the semicolon and 258 letters fill exactly 259 characters, so a reader working in pieces would
// take the following "K=1" or "[B]" for a line of its own. Where a key appears twice, the first
// usable value wins: "abc" has no digit, so the later PageMode=1 is taken.
const IniCase kIniCases[] = {
    {"SeriesSectionWins", kModelFile, Place::kLibrary, Reader::kScanner, "0A1B04C5", "CropKey", 'i', 4, 0,
     "3"},
    {"ModelSectionWhenSeriesLacksKey", kModelFile, Place::kLibrary, Reader::kScanner, "0A1B04C5", "OwnKey",
     'i', 4, 0, "2"},
    {"GlobalSectionIsLastFallback", kModelFile, Place::kLibrary, Reader::kScanner, "0A1B04C5", "OnlyGlobal",
     'i', 4, 0, "7"},
    {"EmptyModelReadsGlobalOnly", kModelFile, Place::kLibrary, Reader::kScanner, "", "CropKey", 'i', 4,
     SS_NOIMAGE, nullptr},
    {"NoDigitDoesNotCount", "[A]\nPageMode=abc\nPageMode=1\n", Place::kLibrary, Reader::kIni, "A", "PageMode",
     'i', 4, 0, "1"},
    {"NoDigitOnlyIsNotFound", "[A]\nPageMode=abc\n", Place::kLibrary, Reader::kIni, "A", "PageMode", 'i', 4,
     SS_NOIMAGE, nullptr},
    {"MinusSign", "[A]\nEdgeCleanup_Top=-12\n", Place::kLibrary, Reader::kIni, "A", "EdgeCleanup_Top", 'i', 4,
     0, "-12"},
    {"LeadingTextIgnored", "[A]\nEdgeCleanup_Top=x-12\n", Place::kLibrary, Reader::kIni, "A",
     "EdgeCleanup_Top", 'i', 4, 0, "-12"},
    {"PlusResetsSign", "[A]\nK=-+5\n", Place::kLibrary, Reader::kIni, "A", "K", 'i', 4, 0, "5"},
    {"Hex", "[Lumetra]\nDEBUGLEVEL=0x40000005\n", Place::kLibrary, Reader::kIni, "Lumetra", "DEBUGLEVEL", 'x',
     8, 0, "0x40000005"},
    {"DecimalAsX", "[Lumetra]\nDEBUGLEVEL=64\n", Place::kLibrary, Reader::kIni, "Lumetra", "DEBUGLEVEL", 'x',
     8, 0, "64"},
    {"HexStopsAtOtherCharacter", "[Lumetra]\nDEBUGLEVEL=0x1G\n", Place::kLibrary, Reader::kIni, "Lumetra",
     "DEBUGLEVEL", 'x', 8, 0, "1"},
    {"XNeedsLength8", "[Lumetra]\nDEBUGLEVEL=1\n", Place::kLibrary, Reader::kIni, "Lumetra", "DEBUGLEVEL",
     'x', 4, ERR_BADVALUE, nullptr},
    {"UnknownType", "[A]\nK=1\n", Place::kLibrary, Reader::kIni, "A", "K", 'q', 4, ERR_BADVALUE, nullptr},
    {"HeaderCaseIgnored", "[lumetra]\ndebugpath=/var/x\n", Place::kLibrary, Reader::kIni, "Lumetra",
     "DEBUGPATH", 's', kIniPathSize, 0, "/var/x"},
    {"HeaderWithInnerBlanks", "[ Lumetra ]\nK=1\n", Place::kLibrary, Reader::kIni, "Lumetra", "K", 'i', 4,
     SS_NOIMAGE, nullptr},
    {"HeaderWithOuterBlanks", "  [Lumetra] \r\nK=1\n", Place::kLibrary, Reader::kIni, "Lumetra", "K", 'i', 4,
     0, "1"},
    {"BlankBeforeEqualsNeverMatches", "[A]\nK =1\nK= 2\n", Place::kLibrary, Reader::kIni, "A", "K", 'i', 4, 0,
     "2"},
    {"KeyWithBlankMatchesOnlyItself", "[A]\nK =1\n", Place::kLibrary, Reader::kIni, "A", "K ", 'i', 4, 0,
     "1"},
    {"SplitAtLastEquals", "[A]\nK=a=9\n", Place::kLibrary, Reader::kIni, "A", "K=a", 'i', 4, 0, "9"},
    {"NoCommentSyntax", "[A]\n;K=1\n", Place::kLibrary, Reader::kIni, "A", "K", 'i', 4, SS_NOIMAGE, nullptr},
    {"LeadingTabsAndTrailingBlanks", "[A]\n\t \rK=abc \t\r\n", Place::kLibrary, Reader::kIni, "A", "K", 's',
     kIniPathSize, 0, "abc"},
    {"EmptyTextDoesNotCount", "[A]\nK=\nK=v\n", Place::kLibrary, Reader::kIni, "A", "K", 's', kIniPathSize, 0,
     "v"},
    {"TextCutToBuffer", "[A]\nK=abcdef\n", Place::kLibrary, Reader::kIni, "A", "K", 's', 4, 0, "abc"},
    {"SectionEndsAtNextHeader", "[A]\n[B]\nK=1\n", Place::kLibrary, Reader::kIni, "A", "K", 'i', 4,
     SS_NOIMAGE, nullptr},
    {"RepeatedSectionSearched", "[0A1B04C5]\nX=1\n[Other]\nK=5\n[0a1b04c5]\nK=6\n", Place::kLibrary,
     Reader::kScanner, "0A1B04C5", "K", 'i', 4, 0, "6"},
    {"NoSectionSearchesWholeFile", "[B]\nK=4\n", Place::kLibrary, Reader::kIni, nullptr, "K", 'i', 4, 0, "4"},
    // A line holds at most 259 characters; a longer one is skipped whole, never read in pieces.
    {"LineOf259CharactersReadWhole", "[A]\nK=" + std::string(256, '0') + "7\nK=5\n", Place::kLibrary,
     Reader::kIni, "A", "K", 'i', 4, 0, "7"},
    {"LongerLineSkippedWhole", "[A]\nK=" + std::string(257, '0') + "7\nK=5\n", Place::kLibrary, Reader::kIni,
     "A", "K", 'i', 4, 0, "5"},
    {"OverlongCommentLineSkipped", "[A]\n;" + std::string(258, 'x') + "K=1\nK=2\n", Place::kLibrary,
     Reader::kIni, "A", "K", 'i', 4, 0, "2"},
    {"OverlongHeaderLineSkipped", "[A]\n;" + std::string(258, 'x') + "[B]\nK=3\n", Place::kLibrary,
     Reader::kIni, "A", "K", 'i', 4, 0, "3"},
    {"WorkingDirectoryFile", "[Lumetra]\nK=11\n", Place::kWorking, Reader::kIni, "Lumetra", "K", 'i', 4, 0,
     "11"},
    {"LibraryFolderTooLong", "[Lumetra]\nK=11\n", Place::kLibraryFolderTooLong, Reader::kIni, "Lumetra", "K",
     'i', 4, ERR_ILLEGALDATA, nullptr},
};

// The generator replaces the default numbering, so a failing case can be picked by its name.
INSTANTIATE_TEST_SUITE_P(Lumetra, IniRead, ::testing::ValuesIn(kIniCases),
                         [](const ::testing::TestParamInfo<IniCase>& p) {
                             return std::string(p.param.name);
                         });

// A "Lumetra.ini" that is a FIFO (no writer: opening it must not wait), a link, writable by group
// or others, or another user's file is ignored, in the library folder and in the working directory.
// One ignored in the library folder leaves the working directory's file in use.
struct UntrustedCase {
    const char* name;
    Planted kind;
    bool inLibraryFolder;
};

class UntrustedIni : public ::testing::TestWithParam<UntrustedCase> {};

// The first half shows that the planted file gives the same error as having no file at all; the
// second, for the library folder only, that the search then moves on.
TEST_P(UntrustedIni, IsIgnored) {
    const UntrustedCase& c = GetParam();
    // Only root can hand a file to another user, so the foreign-owner cases are skipped for
    // everyone else.
    if (PlantNeedsRoot(c.kind) && geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    IniFixture fixture;
    const TempDir& place = c.inLibraryFolder ? fixture.library() : fixture.work();
    ASSERT_TRUE(Plant(c.kind, place.file(kIniFileName), "[Lumetra]\nK=11\n"));
    // -1 must survive the failed read, which shows that the output is not touched on an error.
    int32_t v = -1;
    int length = 4;
    EXPECT_EQ(ReadIniFile(kIniFileName, "Lumetra", "K", &v, &length, 'i'), ERR_ILLEGALDATA);
    EXPECT_EQ(v, -1);
    // In the working directory cases the planted file already occupies the name that the next step
    // would write.
    if (!c.inLibraryFolder) return;
    fixture.WriteWorkingIni("[Lumetra]\nK=22\n");
    EXPECT_EQ(ReadIniFile(kIniFileName, "Lumetra", "K", &v, &length, 'i'), 0);
    EXPECT_EQ(v, 22);
}

// Each kind of planted file appears once per folder, because both places must apply the same
// checks.
const UntrustedCase kUntrustedCases[] = {
    {"LibraryFifo", Planted::kFifo, true},
    {"WorkingFifo", Planted::kFifo, false},
    {"LibrarySymlink", Planted::kSymlink, true},
    {"WorkingSymlink", Planted::kSymlink, false},
    {"LibraryGroupWritable", Planted::kGroupWritable, true},
    {"WorkingGroupWritable", Planted::kGroupWritable, false},
    {"LibraryOtherWritable", Planted::kOtherWritable, true},
    {"WorkingOtherWritable", Planted::kOtherWritable, false},
    {"LibraryForeignOwner", Planted::kForeignOwner, true},
    {"WorkingForeignOwner", Planted::kForeignOwner, false},
};

INSTANTIATE_TEST_SUITE_P(Lumetra, UntrustedIni, ::testing::ValuesIn(kUntrustedCases),
                         [](const ::testing::TestParamInfo<UntrustedCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(IniReadFiles, IgnoredFileAndSkippedLineAreLogged) {
    TempDir logs;
    // Logging is switched on before the reads, with the temporary folder as its target, so the log
    // contains what this test causes.
    ScopedDebugWord word(1, logs.path().c_str());
    IniFixture fixture;
    ASSERT_TRUE(Plant(Planted::kGroupWritable, fixture.library().file(kIniFileName), "[Lumetra]\nK=1\n"));
    // The comment line has 301 characters, over the limit of 259. K=2 behind it proves that
    // reading goes on after the skipped line.
    fixture.WriteWorkingIni("[Lumetra]\n;" + std::string(300, 'x') + "\nK=2\n");
    int32_t v = 0;
    int length = 4;
    EXPECT_EQ(ReadIniFile(kIniFileName, "Lumetra", "K", &v, &length, 'i'), 0);
    EXPECT_EQ(v, 2);
    const std::string log = ReadFile(logs.file("DebugLog.Log"));
    const std::string ignored =
        "Ignore INI file (writable by group or others)! Path=" + fixture.library().file(kIniFileName) + ".\n";
    EXPECT_NE(log.find(ignored), std::string::npos) << log;
    // The log quotes only the start of the skipped line: the semicolon and 31 letters, 32
    // characters in all.
    EXPECT_NE(log.find("Skip a line longer than 259 characters: ;" + std::string(31, 'x') + "\n"),
              std::string::npos)
        << log;
}

TEST(IniReadFiles, LibraryFolderFileBeforeWorkingDirectoryFile) {
    IniFixture fixture;
    fixture.WriteLibraryIni("[Lumetra]\nK=1\n");
    // W exists only here, so finding it would mean that the two files are merged. The expected
    // SS_NOIMAGE says that the key is missing, unlike ERR_ILLEGALDATA, which is the answer when no
    // file can be used.
    fixture.WriteWorkingIni("[Lumetra]\nK=2\nW=3\n");
    int32_t v = 0;
    int length = 4;
    EXPECT_EQ(ReadIniFile(kIniFileName, "Lumetra", "K", &v, &length, 'i'), 0);
    EXPECT_EQ(v, 1);
    // The library folder's file is the only one read when it exists.
    EXPECT_EQ(ReadIniFile(kIniFileName, "Lumetra", "W", &v, &length, 'i'), SS_NOIMAGE);
}

TEST(IniReadFiles, NoFileAnywhere) {
    IniFixture fixture;
    int32_t v = 0;
    int length = 4;
    EXPECT_EQ(ReadIniFile(kIniFileName, "Lumetra", "K", &v, &length, 'i'), ERR_ILLEGALDATA);
    EXPECT_EQ(ReadScannerSettings(kIniFileName, "0A1B04C5", "K", &v, &length, 'i'), ERR_ILLEGALDATA);
}

// The two readers report a missing argument with different codes, so ReadScannerSettings must
// check its own arguments before it relies on ReadIniFile. A null section is not among these
// errors: it means a search of the whole file.
TEST(IniReadFiles, MissingArguments) {
    int32_t v = 0;
    int length = 4;
    EXPECT_EQ(ReadIniFile(kIniFileName, "A", "K", nullptr, &length, 'i'), ERR_BADVALUE);
    EXPECT_EQ(ReadIniFile(kIniFileName, "A", nullptr, &v, &length, 'i'), ERR_BADVALUE);
    EXPECT_EQ(ReadIniFile(kIniFileName, "A", "K", &v, nullptr, 'i'), ERR_BADVALUE);
    EXPECT_EQ(ReadScannerSettings(kIniFileName, "A", "K", nullptr, &length, 'i'), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(ReadScannerSettings(kIniFileName, "A", nullptr, &v, &length, 'i'), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(ReadScannerSettings(kIniFileName, "A", "K", &v, nullptr, 'i'), ERR_ILLEGALINPUTBUFFER);
}

TEST(LibraryPath, IsTheFolderOfTheCodeItself) {
    // Drops a folder that an earlier test may have put in the cache, so that the path is worked
    // out afresh.
    SetLibraryPathCache(nullptr);
    char exe[PATH_MAX] = {};
    // readlink writes no terminator. The zeroed array and the size reduced by one supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string expected = std::filesystem::path(exe).parent_path().string() + "/";

    char buffer[kIniPathSize] = {};
    EXPECT_EQ(GetLibraryPath(sizeof buffer, buffer), static_cast<long>(expected.size()));
    EXPECT_EQ(buffer, expected);

    char small[5];
    memset(small, 'z', sizeof small);
    // A buffer of 5 takes 4 characters and the terminator, and the return value counts what was
    // stored, not the full length. A size of 0 gives 0.
    EXPECT_EQ(GetLibraryPath(sizeof small, small), 4);
    EXPECT_EQ(std::string(small), expected.substr(0, 4));
    EXPECT_EQ(GetLibraryPath(0, small), 0);
}

TEST(ProductSettings, DefaultsAfterReset) {
    // Comes first so that the values below do not depend on what an earlier test left in the
    // settings.
    GetProductSetting(nullptr, nullptr, 0, nullptr);
    struct Byte {
        long index;
        uint64_t value;
    };
    for (const Byte& b : {Byte{1, 20}, Byte{2, 25}, Byte{3, 0}, Byte{4, 0}, Byte{5, 50}, Byte{6, 50},
                          Byte{8, 37}, Byte{40, 20}}) {
        // Starting from all ones shows that a setting held as a byte is widened to the full 64
        // bits; writing only the low byte would leave the upper ones set.
        uint64_t word = ~0ull;
        EXPECT_EQ(GetProductSetting(nullptr, nullptr, b.index, &word), 0);
        EXPECT_EQ(word, b.value) << "index " << b.index;
    }
    for (long index = 35; index <= 39; ++index) {
        // Indices 35 to 39 deliver a double, so the caller must pass room for one and not for an
        // integer.
        double real = -1;
        GetProductSetting(nullptr, nullptr, index, &real);
        EXPECT_DOUBLE_EQ(real, index == 39 ? 12.7 : 2.0) << "index " << index;
    }
    // Index 41 writes one byte; unknown indices write nothing.
    uint8_t bytes[8];
    memset(bytes, 0xEE, sizeof bytes);
    GetProductSetting(nullptr, nullptr, 41, bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0xEE);
    // Index 7 has an entry in the table, as the next test shows, but asking for it writes nothing.
    for (long index : {7L, 9L, 34L, 42L, -1L}) {
        uint64_t word = 0x1234;
        GetProductSetting(nullptr, nullptr, index, &word);
        EXPECT_EQ(word, 0x1234u) << "index " << index;
    }
}

TEST(ProductSettings, IdentifyProductSettingRestoresDefaults) {
    ProductSettingTable table;
    // The table is filled with 0xFF first, so the 0 expected in entry 7 proves that the reset also
    // clears entries and does not only fill in nonzero defaults.
    memset(&table, 0xFF, sizeof table);
    ResetProductSetting(&table);
    EXPECT_EQ(table.byteValue[8], 37);
    EXPECT_EQ(table.byteValue[7], 0);

    long status = 99;
    EXPECT_EQ(IdentifyProductSetting("04C50A1B", nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    uint64_t word = 0;
    GetProductSetting(nullptr, nullptr, 8, &word);
    EXPECT_EQ(word, 37u);
}

TEST(PersistentSetting, IsAlwaysZero) {
    uint8_t out[6];
    // With a length of 4, exactly four bytes become zero; the last two keep the filler and show
    // that the call stays within its length.
    memset(out, 0xAB, sizeof out);
    EXPECT_EQ(ReadPersistentSetting("04C50A1B", "M2SSHEETTYPE", out, nullptr, 4), 0);
    const uint8_t expected[6] = {0, 0, 0, 0, 0xAB, 0xAB};
    EXPECT_EQ(memcmp(out, expected, sizeof out), 0);
}

}  // namespace
