/*
 * Exercises the backend's functions against temporary folders, test libraries and scanner handles
 * filled in by hand. Much of the state is global: g_bNewHvApi picks the interface,
 * g_bDeviceStatusCodes the form of statuses, and g_Lld, g_Lm and g_hDLL hold the loaded libraries,
 * so a test sets what it depends on and puts back what others would trip over. The Binding fixture
 * surrounds its tests with an init record and CloseDriver; PageCallback supplies the handle that
 * the driver callback finds through g_pCurrentScanner. The read tests fill a page buffer, describe
 * it in the handle and call ReadImage until the status is no longer good.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Backend.h"
#include "ScanRoad.h"
#include "TempDir.h"
#include "TestHandle.h"
#include "TestPaths.h"
#include "hv/PageHandOff.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next call can read it. Opening truncates, so a second call replaces the text. Binary mode keeps
// line ends as given.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The two interfaces report the same event with opposite signs: a jam is -2013 through the HV
// interface and 2013 through the classic one. In these rows a code with the other interface's sign
// comes back unchanged, except -2000, which is busy in both.
TEST(StatusMapping, EachInterfaceHasItsOwnTable) {
    struct Row {
        long code;
        int hv;
        int classic;
    };
    // With device codes on: the code itself where an interface has no SANE counterpart.
    g_bDeviceStatusCodes = 1;
    // The last row needs a 64-bit long: 0x100000005 loses its upper half and comes back as 5
    // through both interfaces.
    const Row rows[] = {
        {0, SANE_STATUS_GOOD, SANE_STATUS_GOOD},
        {-2000, SANE_STATUS_DEVICE_BUSY, SANE_STATUS_DEVICE_BUSY},
        {-2001, SANE_STATUS_DEVICE_BUSY, -2001},
        {-2009, SANE_STATUS_DEVICE_BUSY, -2009},
        {-2006, SANE_STATUS_NO_MEM, -2006},
        {-2010, SANE_STATUS_CANCELLED, -2010},
        {-2013, SANE_STATUS_JAMMED, -2013},
        {-2025, SANE_STATUS_JAMMED, -2025},
        {-2014, SANE_STATUS_COVER_OPEN, -2014},
        {-2026, SANE_STATUS_COVER_OPEN, -2026},
        {-2015, SANE_STATUS_NO_DOCS, -2015},
        {-3211, SANE_STATUS_NO_DOCS, -3211},
        {-2019, SANE_STATUS_INVAL, -2019},
        {-2039, -2039, -2039},
        {2000, 2000, SANE_STATUS_DEVICE_BUSY},
        {2001, 2001, SANE_STATUS_DEVICE_BUSY},
        {2002, 2002, SANE_STATUS_DEVICE_BUSY},
        {2009, 2009, SANE_STATUS_DEVICE_BUSY},
        {2006, 2006, SANE_STATUS_NO_MEM},
        {2010, 2010, SANE_STATUS_CANCELLED},
        {2013, 2013, SANE_STATUS_JAMMED},
        {2025, 2025, SANE_STATUS_JAMMED},
        {2029, 2029, SANE_STATUS_JAMMED},
        {3205, 3205, SANE_STATUS_JAMMED},
        {3206, 3206, SANE_STATUS_JAMMED},
        {3207, 3207, SANE_STATUS_JAMMED},
        {3301, 3301, SANE_STATUS_JAMMED},
        {3399, 3399, SANE_STATUS_JAMMED},
        {2014, 2014, SANE_STATUS_COVER_OPEN},
        {2028, 2028, SANE_STATUS_COVER_OPEN},
        {2015, 2015, SANE_STATUS_NO_DOCS},
        {3211, 3211, SANE_STATUS_NO_DOCS},
        {2019, 2019, SANE_STATUS_INVAL},
        {129, 129, SANE_STATUS_INVAL},
        {0x100000005L, 5, 5},  // cut to 32 bits
    };
    // The interface flag is read at the time of the call, so one loop can switch it back and forth
    // and check both columns.
    for (const Row& r : rows) {
        g_bNewHvApi = 1;
        EXPECT_EQ(LLDToSaneErrorCode(r.code), r.hv) << "HV code " << r.code;
        g_bNewHvApi = 0;
        EXPECT_EQ(LLDToSaneErrorCode(r.code), r.classic) << "classic code " << r.code;
    }
    // The flag is global and would otherwise change the statuses seen by tests that run later in
    // the same process.
    g_bDeviceStatusCodes = 0;
}

// Without device codes every device event reaches the frontend as a standard status, and the code with
// the driver's text stays for the log and the option "last-device-status".
TEST(StatusMapping, StandardFrontendsGetStandardStatusesAndTheCodeIsKept) {
    // The text in kept starts with the code exactly as it came, sign included, followed by the
    // driver's wording. A code without wording gets "no text", as -1234 does.
    struct Row {
        long code;
        int hv;
        int classic;
        const char* kept;
    };
    // Codes that the first test saw passed through now need a standard status. -2013 is a jam for
    // HV but only an I/O error for classic, whose table knows 2013, while -3101 and 3101 are jams
    // through both. -2039, unmapped above, becomes an I/O error.
    const Row rows[] = {
        {-3101, SANE_STATUS_JAMMED, SANE_STATUS_JAMMED, "-3101 Multiple feed"},
        {3101, SANE_STATUS_JAMMED, SANE_STATUS_JAMMED, "3101 Multiple feed"},
        {-60000, SANE_STATUS_JAMMED, SANE_STATUS_JAMMED, "-60000 EOP+Multifeed"},
        {-2013, SANE_STATUS_JAMMED, SANE_STATUS_IO_ERROR, "-2013 Paper Jam"},
        {-2023, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, "-2023 System error"},
        {2023, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, "2023 System error"},
        {-2999, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, "-2999 unknow error"},
        {-2003, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, "-2003 HandShake Time Out"},
        {-2005, SANE_STATUS_INVAL, SANE_STATUS_INVAL, "-2005 Parameter Check Error"},
        {-3007, SANE_STATUS_COVER_OPEN, SANE_STATUS_COVER_OPEN, "-3007 Flatbed cover open"},
        {-2039, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, "-2039 Blank paper"},
        {-2015, SANE_STATUS_NO_DOCS, SANE_STATUS_IO_ERROR, "-2015 No paper in ADF"},
        {-1234, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, "-1234 no text"},
    };
    g_bDeviceStatusCodes = 0;
    for (const Row& r : rows) {
        g_bNewHvApi = 1;
        // Both calls of a row leave the same text, so without clearing before each one the second
        // check could pass on what the first call left behind.
        ClearLastDeviceStatus();
        EXPECT_EQ(LLDToSaneErrorCode(r.code), r.hv) << "HV code " << r.code;
        EXPECT_STREQ(LastDeviceStatus(), r.kept);
        g_bNewHvApi = 0;
        ClearLastDeviceStatus();
        EXPECT_EQ(LLDToSaneErrorCode(r.code), r.classic) << "classic code " << r.code;
        EXPECT_STREQ(LastDeviceStatus(), r.kept);
    }
    // A good answer keeps the last event.
    EXPECT_EQ(LLDToSaneErrorCode(0), SANE_STATUS_GOOD);
    EXPECT_STREQ(LastDeviceStatus(), "-1234 no text");
    ClearLastDeviceStatus();
    // The cleared state reads as code 0 with its text, so a caller gets a printable string here
    // too, not a null pointer.
    EXPECT_STREQ(LastDeviceStatus(), "0 OK");

    // What leaves the entry points: a status outside the SANE range only with device codes on.
    const struct {
        // The SANE statuses end at SANE_STATUS_ACCESS_DENIED, which is 11, so 12 is the first
        // value above the range and -4001 lies below it. Values inside the range leave unchanged
        // whatever the flag says.
        int status;
        int codesOff, codesOn;
    } leaving[] = {{SANE_STATUS_NO_DOCS, SANE_STATUS_NO_DOCS, SANE_STATUS_NO_DOCS},
                   {SANE_STATUS_ACCESS_DENIED, SANE_STATUS_ACCESS_DENIED, SANE_STATUS_ACCESS_DENIED},
                   {-4001, SANE_STATUS_IO_ERROR, -4001},
                   {12, SANE_STATUS_IO_ERROR, 12}};
    for (const auto& l : leaving) {
        g_bDeviceStatusCodes = 0;
        EXPECT_EQ(FrontendStatus(l.status), l.codesOff) << l.status;
        g_bDeviceStatusCodes = 1;
        EXPECT_EQ(FrontendStatus(l.status), l.codesOn) << l.status;
    }
    g_bDeviceStatusCodes = 0;
}

// The first argument names the source of the status and decides how the code behind the pointer is
// treated: mapped through the device table, passed on, or replaced by the driver's own last code.
TEST(StatusMapping, SourcesOfGetSaneStatus) {
    g_bNewHvApi = 1;
    long busy = -2001;
    EXPECT_EQ(GetSaneStatus(ERR_TYPE_NEWAPI, &busy), SANE_STATUS_DEVICE_BUSY);
    // For the image library a null pointer means that there is no status to report, which counts
    // as good.
    EXPECT_EQ(GetSaneStatus(ERR_TYPE_LUMETRA, nullptr), SANE_STATUS_GOOD);
    long blank = -1003;
    // The image library's code is handed back as it is; the device table is not applied to it.
    EXPECT_EQ(GetSaneStatus(ERR_TYPE_LUMETRA, &blank), -1003);
    // An unknown source is an I/O error even though the code behind the pointer would map to busy.
    EXPECT_EQ(GetSaneStatus(7, &busy), SANE_STATUS_IO_ERROR);
    // Classic: without a status function bound the given code is mapped.
    g_bNewHvApi = 0;
    // Emptying the table drops bindings left by any earlier test, GetLastStatusCode among them, so
    // the call has no driver to ask.
    g_Lld = {};
    long jam = 2025;
    EXPECT_EQ(GetSaneStatus(ERR_TYPE_API, &jam), SANE_STATUS_JAMMED);
    // The caller's code must stay as given here. With a driver bound, the same call overwrites it
    // with the driver's last code, as the classic binding test shows with 0 turning into 2025.
    EXPECT_EQ(jam, 2025);
}

TEST(StatusMapping, StatusNames) {
    EXPECT_STREQ(get_error_string(SANE_STATUS_GOOD), "SANE_STATUS_GOOD");
    EXPECT_STREQ(get_error_string(SANE_STATUS_ACCESS_DENIED), "SANE_STATUS_ACCESS_DENIED");
    // -1 and 12 lie directly beside the valid range of 0 to 11, so the lookup needs its bounds
    // check at both ends.
    EXPECT_STREQ(get_error_string(-1), "SANE_STATUS_UNKNOWN");
    EXPECT_STREQ(get_error_string(12), "SANE_STATUS_UNKNOWN");
}

// An image library call reports twice, by its return value and by a status, and either one alone
// marks a failure. A nonzero status wins: -4002 with -1014 gives -1014, and 0 with -1003 gives
// -1003. With status 0 the return value is mapped, -4001 to a lack of memory and -4003 to an I/O
// error.
TEST(StatusMapping, FailedImageLibraryCallIsNeverGood) {
    struct Case {
        long result, status;
        int expected;
    };
    const Case cases[] = {
        {0, 0, SANE_STATUS_GOOD},         {-4001, 0, SANE_STATUS_NO_MEM}, {-4003, 0, SANE_STATUS_IO_ERROR},
        {-4005, 0, SANE_STATUS_IO_ERROR}, {-4002, -1014, -1014},          {0, -1003, -1003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LumetraCallStatus(c.result, c.status), c.expected) << c.result << "/" << c.status;
    }
}

// The backend's own pixel operations: their memory code -4005 is a lack of memory (the library's -4005
// is not), a depth they do not handle an unsupported step, anything else success.
TEST(StatusMapping, PixelOperationResults) {
    const struct {
        long result;
        int expected;
    } cases[] = {{0, SANE_STATUS_GOOD},
                 {1, SANE_STATUS_GOOD},
                 {-4005, SANE_STATUS_NO_MEM},
                 {-1, SANE_STATUS_UNSUPPORTED}};
    for (const auto& c : cases) EXPECT_EQ(PixelStatus(c.result, "step"), c.expected) << c.result;
}

TEST(DeviceList, LineShapes) {
    // A line holds a model name, two hexadecimal IDs and an optional type. Quotes allow blanks in
    // the name, the 0x prefix and leading zeros are optional (202 is 0x0202), and a carriage
    // return at the end is dropped. A leading blank or #, a single ID or an unclosed quote makes
    // the line invalid.
    struct Case {
        const char* line;
        bool parsed;
        const char* model;
        unsigned vid, pid;
        const char* type;
    };
    const std::string longModel(200, 'M');
    // The table below keeps only a pointer into this string, so it must live as long as the cases
    // do. The 200-character name does not fit the 128-byte buffer, and the line is rejected, not
    // cut.
    const std::string longLine = longModel + " 3F4A 0201";
    const Case cases[] = {
        {"\"Model With Blanks\" 3F4A 0201", true, "Model With Blanks", 0x3F4A, 0x0201, ""},
        {"\"ModelDA\" 0x3F4A 0x0201 Sheetfed scanner", true, "ModelDA", 0x3F4A, 0x0201, "Sheetfed scanner"},
        {"ModelCV 3f4a 202 Scanner\r", true, "ModelCV", 0x3F4A, 0x0202, "Scanner"},
        {"# ModelDA 3F4A 0201", false, "", 0, 0, ""},
        {" ModelDA 3F4A 0201", false, "", 0, 0, ""},
        {"", false, "", 0, 0, ""},
        {"ModelDA 3F4A", false, "", 0, 0, ""},
        {"\"Unclosed 3F4A 0201", false, "", 0, 0, ""},
        {longLine.c_str(), false, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        char model[128];
        char type[128];
        unsigned vid = 0;
        unsigned pid = 0;
        ASSERT_EQ(ParseDeviceListLine(c.line, model, type, &vid, &pid), c.parsed) << c.line;
        // For a rejected line only the return value is checked; the test demands nothing of the
        // output buffers, which were not initialised.
        if (!c.parsed) continue;
        EXPECT_STREQ(model, c.model);
        EXPECT_EQ(vid, c.vid);
        EXPECT_EQ(pid, c.pid);
        EXPECT_STREQ(type, c.type);
    }
}

TEST(DeviceList, LookupInTheFixedFolders) {
    TempDir first;
    TempDir second;
    // The first list holds the folders searched for configuration files, the second those searched
    // for libraries. Their order is the search order.
    SetBackendTestPaths({first.path().string(), second.path().string()}, {});
    char model[128];
    char type[128];
    EXPECT_FALSE(GetConnectedScannerName(model, type, 0x3F4A, 0x0201));  // no file at all
    WriteText(second.file("DeviceList_orlix.conf"),
              "# models\n\n\"Model A\" 3F4A 0201\nModelB 3F4A 0201 Flat\n"
              "ModelC 3F4A 0203 Sheetfed");
    ASSERT_TRUE(GetConnectedScannerName(model, type, 0x3F4A, 0x0201));
    EXPECT_STREQ(model, "Model A");  // the first line of the IDs
    // The line of Model A names no type. The parser alone leaves the type empty in that case; the
    // lookup fills in "Scanner".
    EXPECT_STREQ(type, "Scanner");
    ASSERT_TRUE(GetConnectedScannerName(model, type, 0x3F4A, 0x0203));  // last line without a line feed
    EXPECT_STREQ(model, "ModelC");
    EXPECT_STREQ(type, "Sheetfed");
    // A list that exists but has no line for the IDs fails in the same way as no list at all.
    EXPECT_FALSE(GetConnectedScannerName(model, type, 0x1209, 0x7D03));
    // The first folder is searched first.
    WriteText(first.file("DeviceList_orlix.conf"), "ModelZ 3F4A 0201\n");
    // The new file is found without any reset in between, so the folders are read again at each
    // lookup and no earlier result is kept.
    ASSERT_TRUE(GetConnectedScannerName(model, type, 0x3F4A, 0x0201));
    EXPECT_STREQ(model, "ModelZ");
}

TEST(DeviceList, MakersVendorNameNeedsNoLookup) {
    char name[128];
    GetVendorName(name, sizeof name, 0x3F4A);
    EXPECT_STREQ(name, "ORLIX");
}

TEST(DeviceRecord, ListsAndPredicates) {
    // The record must start zeroed: the add functions fill the next free entry of a list, and a
    // null entry marks the list's end.
    Halvyne_Device dev{};
    EXPECT_EQ(add_color_mode(&dev, HV_THRESHOLDED, "Lineart"), SANE_STATUS_GOOD);
    EXPECT_EQ(add_color_mode(&dev, HV_GRAYSCALE, "Gray"), SANE_STATUS_GOOD);
    EXPECT_EQ(add_color_mode(&dev, HV_TRUECOLOR, "Color"), SANE_STATUS_GOOD);
    EXPECT_EQ(add_color_mode(&dev, HV_AUTO_DETECTION, "Auto Detection"), SANE_STATUS_GOOD);
    // The list takes four modes. A fifth is refused and entry 4 stays null, because code that
    // walks the list stops at that null.
    EXPECT_EQ(add_color_mode(&dev, HV_GRAYSCALE, "Fifth"), SANE_STATUS_NO_MEM);
    EXPECT_STREQ(dev.color_list[3], "Auto Detection");
    EXPECT_EQ(dev.color_list[4], nullptr);
    add_source_mode(&dev, HV_ADF_DUPLEX, "ADF Duplex");
    add_source_mode(&dev, HV_ADF, "ADF Front");
    EXPECT_EQ(match_source_mode(&dev, "ADF Front"), HV_ADF);
    // A name that was not added to the record gives HV_NORMAL and no error, so a caller cannot
    // tell a wrong name from the normal source.
    EXPECT_EQ(match_source_mode(&dev, "Flatbed"), HV_NORMAL);
    const SANE_String_Const dropout[] = {"No color dropout", "Red", "Green", "Blue", nullptr};
    // The size counts the terminating NUL: "No color dropout" has 16 characters, so the longest
    // entry needs 17 bytes.
    EXPECT_EQ(max_string_size(dropout), 17u);
    const SANE_String_Const none[] = {nullptr};  // a device without sources: the empty string's NUL
    EXPECT_EQ(max_string_size(none), 1u);
    // The second argument says whether power saving can be switched on: with 0 the list is only
    // "Disable", with 1 "Enable" follows.
    Init_powersaving_status_list(&dev, 0);
    EXPECT_STREQ(dev.powersaving_status_list[0], "Disable");
    EXPECT_EQ(dev.powersaving_status_list[1], nullptr);
    Init_powersaving_status_list(&dev, 1);
    EXPECT_STREQ(dev.powersaving_status_list[1], "Enable");
    // With a null device the answer comes from the mode alone. Automatic detection counts as a
    // mode with colour.
    EXPECT_TRUE(color_mode_has_color(nullptr, HV_AUTO_DETECTION));
    EXPECT_FALSE(color_mode_has_color(nullptr, HV_GRAYSCALE));
    EXPECT_TRUE(color_mode_has_gray(nullptr, HV_GRAYSCALE));
    EXPECT_TRUE(color_mode_has_bw(nullptr, HV_THRESHOLDED));
    // The record is released with its own strings.
    auto* heap = static_cast<Halvyne_Device*>(calloc(1, sizeof(Halvyne_Device)));
    *heap = dev;
    // The record must be on the heap. The assignment above copied only pointers, so heap and dev
    // share their strings; after this call dev must be neither read nor released.
    FreeDeviceRecord(heap);
}

TEST(Gamma, DefaultJobTableIsTheLightCurve) {
    // Both flags are global. With them cleared and no vectors given, the table comes from the
    // built-in curve.
    g_bAPSetGamma = g_bAPSetRGBGamma = 0;
    uint8_t table[256];
    BuildAPIGammaTable(table, 1, nullptr, nullptr, 0, 0);
    EXPECT_EQ(table[0], 0);
    // The curve lifts the middle tones and holds both ends. The checked points agree with 255 * (k
    // / 255)^(1 / 1.8), rounded: 64 gives 118.3 and so 118, 128 gives 173.9 and so 174.
    EXPECT_EQ(table[64], 118);
    EXPECT_EQ(table[128], 174);
    EXPECT_EQ(table[192], 218);
    EXPECT_EQ(table[255], 255);
}

TEST(Gamma, BrightnessContrastAndFrontendVectors) {
    uint8_t t[256];
    // Brightness is added to the sample and the sum is limited to a byte: 0 becomes 127, and 128 +
    // 127 just reaches 255.
    BuildGammaTable(t, 127, 0, 100);
    EXPECT_EQ(t[128], 255);
    EXPECT_EQ(t[0], 127);
    // Positive contrast cuts that many levels off each end and stretches the rest. With 63, the
    // input 62 is still 0 and 192, which is 255 - 63, is already 255.
    BuildGammaTable(t, 0, 63, 100);
    EXPECT_EQ(t[62], 0);
    EXPECT_EQ(t[192], 255);
    // Strong negative contrast squeezes the whole scale towards its middle: 0 to 254 give 127 at
    // the points checked, and only the top value still reaches 128.
    BuildGammaTable(t, 0, -127, 100);
    EXPECT_EQ(t[0], 127);
    EXPECT_EQ(t[254], 127);
    EXPECT_EQ(t[255], 128);
    SANE_Int vector[256];
    // A frontend may hand over words outside a byte. They are limited and not wrapped: -5 becomes
    // 0 and 300 becomes 255, where a plain cast would give 251 and 44.
    for (int k = 0; k < 256; ++k) vector[k] = k < 128 ? -5 : 300;
    g_bAPSetRGBGamma = 1;
    BuildAPIGammaTable(t, 0, vector, vector, 0, 0);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[200], 255);
    // Cleared again because the flag would make later table builds look for frontend vectors.
    g_bAPSetRGBGamma = 0;
}

// The log folder alone gives 5. A nonzero second argument adds 0x40000000 with or without the
// folder, and 1 and 3 give the same bits, so its size does not matter.
TEST(LumetraLog, DrvLogFolderAloneGivesNoImageDumps) {
    EXPECT_EQ(LumetraLogWord(false, 0), 0u);
    EXPECT_EQ(LumetraLogWord(true, 0), 0x00000005u);
    EXPECT_EQ(LumetraLogWord(false, 1), 0x40000005u);
    EXPECT_EQ(LumetraLogWord(true, 3), 0x40000005u);
}

// Gives each test two empty library folders and a zeroed init record. A test sets loadLLD_success
// itself once LoadLLD has worked, because CloseDriver goes by these flags to decide what there is
// to undo.
class Binding : public testing::Test {
  protected:
    void SetUp() override {
        g_pInitStatus = static_cast<InitStatusStuff*>(calloc(1, sizeof(InitStatusStuff)));
        g_bUSB_VER_1_0 = 1;
    }
    void TearDown() override {
        // CloseDriver reads and clears the flags in the init record, so it has to run before the
        // record is freed.
        CloseDriver();
        free(g_pInitStatus);
        g_pInitStatus = nullptr;
    }
    // A link lets one test library appear under whatever file name a case needs. Creating it
    // throws if the name is already taken in that folder.
    static void Link(const std::string& target, const std::string& link) { fs::create_symlink(target, link); }
    TempDir first_;
    TempDir second_;
};

TEST_F(Binding, ClassicDriverBindsTheClassicNames) {
    // The library is only in the second folder, so the search has to go on past the empty first
    // one.
    Link(CLASSIC_DOUBLE, second_.file("ModelQ_x64.so"));
    SetBackendTestPaths({}, {first_.path().string(), second_.path().string()});
    ASSERT_EQ(LoadLLD("ModelQ"), 1);
    g_pInitStatus->loadLLD_success = SANE_TRUE;
    EXPECT_EQ(g_bNewHvApi, 0);
    EXPECT_NE(g_Lld.InitializeDriver, nullptr);
    EXPECT_NE(g_Lld.GetScannerAbilityEx, nullptr);
    EXPECT_NE(g_Lld.GetLastStatusCode, nullptr);
    EXPECT_EQ(g_Lld.StartScan, nullptr);  // not exported: left null
    // The classic status fetch asks the driver for its last code and hands it back.
    long code = 0;
    EXPECT_EQ(GetSaneStatus(ERR_TYPE_API, &code), SANE_STATUS_JAMMED);
    EXPECT_EQ(code, 2025);
}

// The version suffix counts for more than the folder order: ModelQ_x64.so.1.0 in the second folder
// is taken although the first folder has a plain ModelQ_x64.so.
TEST_F(Binding, VersionedFileWinsWhateverTheFolderAndTheHvNameDecides) {
    Link(CLASSIC_DOUBLE, first_.file("ModelQ_x64.so"));
    Link(HYBRID_DOUBLE, second_.file("ModelQ_x64.so.1.0"));
    SetBackendTestPaths({}, {first_.path().string(), second_.path().string()});
    ASSERT_EQ(LoadLLD("ModelQ"), 1);
    g_pInitStatus->loadLLD_success = SANE_TRUE;
    EXPECT_EQ(g_bNewHvApi, 1);
    EXPECT_NE(g_Lld.HVInitializeDriver, nullptr);
    // This library exports the classic name as well, so it is the presence of HVInitializeDriver
    // that selects the HV interface, not the absence of the classic functions.
    EXPECT_NE(dlsym(g_hDLL, "InitializeDriver"), nullptr);
}

TEST_F(Binding, ModelNamesThatAreNoFileNamesLoadNothing) {
    // A name that climbs out of the library folder would reach this file.
    Link(CLASSIC_DOUBLE, first_.file("ModelQ_x64.so"));
    fs::create_directory(first_.file("sub"));
    SetBackendTestPaths({}, {first_.file("sub")});
    // From the folder sub, "../ModelQ" would lead to the library one level up, which exists, so a
    // plain joining of folder and name would load it. The last entry is a proper name and fails
    // only because sub holds no such file.
    for (const char* model : {"../ModelQ", "./../ModelQ", "sub/../../ModelQ", "..", "", "ModelQ"}) {
        EXPECT_EQ(LoadLLD(model), 0) << model;
        EXPECT_EQ(g_hDLL, nullptr);
    }
    // The check must still let blanks through, since device list names in quotes may contain them.
    EXPECT_TRUE(IsSafeModelName("Model With Blanks"));
}

TEST_F(Binding, TearDownUndoesOnlyWhatWasStartedAndOnlyOnce) {
    Link(CLASSIC_DOUBLE, first_.file("ModelQ_x64.so.1.0"));
    SetBackendTestPaths({}, {first_.path().string()});
    ASSERT_EQ(LoadLLD("ModelQ"), 1);
    g_pInitStatus->loadLLD_success = SANE_TRUE;
    // The two flags are set by hand without calling the driver, so any change in the call count
    // below comes from the tear-down alone.
    g_pInitStatus->init_driver_success = SANE_TRUE;
    g_pInitStatus->init_device_success = SANE_TRUE;
    auto calls = reinterpret_cast<int (*)()>(dlsym(g_hDLL, "ClassicDoubleCalls"));
    ASSERT_NE(calls, nullptr);
    const int before = calls();
    // Keep the double loaded to read its counter after the tear-down.
    void* keep = dlopen(first_.file("ModelQ_x64.so.1.0").c_str(), RTLD_LAZY | RTLD_LOCAL);
    // The dlopen above raised the library's reference count, so the close inside CloseDriver does
    // not unmap it and the pointer calls can still be used until the dlclose at the end.
    CloseDriver();
    EXPECT_EQ(calls(), before + 1);  // TerminateDriver
    EXPECT_FALSE(g_pInitStatus->init_driver_success);
    EXPECT_TRUE(g_pInitStatus->init_device_success);  // the classic interface has no device tear-down
    EXPECT_FALSE(g_pInitStatus->loadLLD_success);
    EXPECT_EQ(g_hDLL, nullptr);
    CloseDriver();
    // The first run cleared init_driver_success, so the second finds nothing to undo and
    // TerminateDriver is not called again.
    EXPECT_EQ(calls(), before + 1);
    dlclose(keep);
}

TEST_F(Binding, DriverVersionIsTheFirstLineCutToTheBuffer) {
    SetBackendTestPaths({first_.path().string()}, {});
    char version[30];
    EXPECT_EQ(GetDriverVersion(version, sizeof version), 0);
    WriteText(first_.file("DriverInfo_halvyne.conf"), "");
    // An empty file has no first line and is treated like an absent one.
    EXPECT_EQ(GetDriverVersion(version, sizeof version), 0);
    WriteText(first_.file("DriverInfo_halvyne.conf"), "1.0.300\nsecond line\n");
    ASSERT_EQ(GetDriverVersion(version, sizeof version), 1);
    EXPECT_STREQ(version, "1.0.300");
    WriteText(first_.file("DriverInfo_halvyne.conf"), std::string(40, 'v') + "\n");
    ASSERT_EQ(GetDriverVersion(version, sizeof version), 1);
    // Of the 40 characters 29 are kept, since the 30th byte of the buffer is needed for the NUL.
    EXPECT_EQ(std::string(version), std::string(29, 'v'));
}

TEST_F(Binding, ImageLibraryIsLoadedUnderItsFileName) {
    SetBackendTestPaths({}, {first_.path().string()});
    EXPECT_EQ(LoadLumetra(), 0);
    Link(LUMETRA_LIBRARY, first_.file("libLumetra.so_x64_1.0_orlix"));
    // The failed attempt above leaves nothing behind that blocks another: the folder is searched
    // again and the library, now present, is loaded.
    ASSERT_EQ(LoadLumetra(), 1);
    g_pInitStatus->loadLM_success = SANE_TRUE;
    EXPECT_NE(g_Lm.InitializeLib, nullptr);
    EXPECT_NE(g_Lm.JpegDecoder, nullptr);
    EXPECT_NE(g_Lm.GrayQuality, nullptr);
    EXPECT_NE(g_Lm.Merge2Side, nullptr);
    EXPECT_EQ(LM_InitializeLib(), 0);
    EXPECT_EQ(LM_TerminateLib(), 0);
}

// Device settings from options through the classic interface's own calls; the reverse and pickup
// counters and the paper eject have none there. A refused call is the driver's status, and a
// reset counter keeps its value.
TEST_F(Binding, ClassicDeviceSettingsUseTheClassicCalls) {
    Link(CLASSIC_DOUBLE, first_.file("ModelQ_x64.so"));
    SetBackendTestPaths({}, {first_.path().string()});
    ASSERT_EQ(LoadLLD("ModelQ"), 1);
    g_pInitStatus->loadLLD_success = SANE_TRUE;
    // settings() returns the calls recorded since it was last asked and empties the record. That
    // is why a case can compare the text with its own single call.
    auto settings = reinterpret_cast<const char* (*)()>(dlsym(g_hDLL, "ClassicDoubleSettings"));
    auto refuse = reinterpret_cast<void (*)(int)>(dlsym(g_hDLL, "ClassicDoubleRefuseSettings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(refuse, nullptr);
    TestHandle h(false);
    h.Open();
    Halvyne_Scanner* s = h.s;
    // The handle owns its option strings on the heap. The old one is freed and the new one
    // allocated with strdup, so that whoever frees it next gets a pointer free() accepts.
    auto text = [s](int option, const char* value) {
        std::free(s->val[option].s);
        s->val[option].s = strdup(value);
    };
    struct Case {
        int option;
        std::function<void()> arrange;
        const char* calls;
    };
    // The prefeed time goes to the driver in tenths: 0.7 is sent as 7. SANE_FIX(0.7) is 45875 /
    // 65536, slightly less than 0.7, so the conversion has to round; cutting 6.9999 would send 6.
    // The cases with an empty text must succeed without any driver call.
    const Case cases[] = {
        {OPT_POWERSAVING, [&] { text(OPT_POWERSAVING, "Disable"); },
         "SetPowerSavingTime value=0 size=2 tag=0\n"},
        {OPT_POWERSAVING_TIME, [&] { s->val[OPT_POWERSAVING_TIME].w = 30; },
         "SetPowerSavingTime value=30 size=2 tag=0\n"},
        {OPT_POWEROFF,
         [&] {
             // Applying the power-off switch sends the time held in the neighbouring option, so
             // both values have to be in place before the call.
             text(OPT_POWEROFF, "Enable");
             s->val[OPT_POWEROFF_TIME].w = 120;
         },
         "SendPowerOffTime value=120 size=2 tag=0\n"},
        {OPT_PREFEED, [&] { s->val[OPT_PREFEED].w = SANE_TRUE; }, "SetNVRAMValue value=1 size=1 tag=14\n"},
        {OPT_PREFEED_TIME, [&] { s->val[OPT_PREFEED_TIME].w = SANE_FIX(0.7); },
         "SetNVRAMValue value=7 size=1 tag=15\n"},
        {OPT_RESET_PADSCAN_COUNT, [] {}, "SetNVRAMValue value=0 size=4 tag=8\n"},
        {OPT_RESET_ROLLER_COUNT, [] {}, "SetNVRAMValue value=0 size=4 tag=9\n"},
        {OPT_RESET_REVERSE_ROLLER_COUNT, [] {}, ""},
        {OPT_RESET_PICKUP_ROLLER_COUNT, [] {}, ""},
        {OPT_EJECTPAPER, [] {}, ""},
    };
    // The cases share one handle, so values from earlier ones stay. OPT_POWERSAVING_TIME still
    // sends its 30 although the case before it set power saving to "Disable".
    for (const Case& c : cases) {
        c.arrange();
        SANE_Int info = 0;
        EXPECT_EQ(ApplyDeviceSetting(s, c.option, &info), SANE_STATUS_GOOD) << c.option;
        EXPECT_EQ(std::string(settings()), c.calls) << c.option;
    }
    // A reset that the driver accepted also sets the displayed counter to 0.
    EXPECT_EQ(s->val[OPT_PADSCAN_COUNT].w, 0);

    refuse(1);
    s->val[OPT_ROLLER_COUNT].w = 99;
    // The button is switched on by hand so that the check below can tell that a refused reset
    // leaves it active.
    Active(s, OPT_RESET_ROLLER_COUNT, true);
    EXPECT_EQ(ApplyDeviceSetting(s, OPT_RESET_ROLLER_COUNT, nullptr), SANE_STATUS_JAMMED)
        << "the driver's 2025";
    EXPECT_EQ(s->val[OPT_ROLLER_COUNT].w, 99);
    EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(s->opt[OPT_RESET_ROLLER_COUNT].cap));
    refuse(0);
    // Drops what the refused call left in the record, so that an empty text further down really
    // means that no call was made.
    settings();

    // A library without a power call: the timer is refused, not reported as set.
    const auto saving = g_Lld.SetPowerSavingTime;
    const auto off = g_Lld.SendPowerOffTime;
    // A null pointer is what loading leaves for a function that the library does not export. The
    // originals are put back afterwards because the table is global and the handle and the driver
    // are still to be closed.
    g_Lld.SetPowerSavingTime = nullptr;
    g_Lld.SendPowerOffTime = nullptr;
    EXPECT_EQ(ApplyDeviceSetting(s, OPT_POWERSAVING_TIME, nullptr), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(ApplyDeviceSetting(s, OPT_POWEROFF_TIME, nullptr), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(std::string(settings()), "");
    g_Lld.SetPowerSavingTime = saving;
    g_Lld.SendPowerOffTime = off;
}

// The job's tables over a whole image in place, as the read calls serve it.
void ApplyGammaTables(const uint8_t (*tables)[256], uint8_t* image, size_t bytes, unsigned bitsPerPixel) {
    // Source and target are the same buffer. That works because a served byte depends only on its
    // own value and its position, not on its neighbours.
    ServeTone tone;
    SetServeTone(&tone, tables, bitsPerPixel, false, bytes);
    ServeToned(tone, image, image, 0, bytes);
}

TEST(JobGamma, ColourSamplesGoThroughTheirOwnChannelTables) {
    uint8_t tables[4][256];
    for (int t = 0; t < 4; ++t) {
        // The value shows which table was used: its tens are the table number, its last digit the
        // sample's lowest bit. Table 0 is for gray, tables 1 to 3 are for the three colour
        // channels.
        for (int k = 0; k < 256; ++k) tables[t][k] = static_cast<uint8_t>(t * 10 + (k & 1));
    }
    // Only 6 of the 7 bytes are passed on; the last one, 7, must come out untouched and so shows
    // that nothing is written past the given length.
    uint8_t colour[] = {1, 1, 1, 0, 0, 0, 7};
    ApplyGammaTables(tables, colour, 6, 24);
    const uint8_t rgb[] = {11, 21, 31, 10, 20, 30, 7};
    EXPECT_EQ(std::memcmp(colour, rgb, sizeof rgb), 0);
    uint8_t gray[] = {0, 1};
    ApplyGammaTables(tables, gray, 2, 8);
    EXPECT_EQ(gray[0], 0);
    EXPECT_EQ(gray[1], 1);
    // Bytes with one bit per pixel hold eight pixels and not a sample, so the tables must not
    // touch them.
    uint8_t bw[] = {0x5A};
    ApplyGammaTables(tables, bw, 1, 1);
    EXPECT_EQ(bw[0], 0x5A);
    // Identity tables but for one entry of one channel: that channel still goes through its table.
    for (int t = 0; t < 4; ++t) {
        for (int k = 0; k < 256; ++k) tables[t][k] = static_cast<uint8_t>(k);
    }
    // Identity tables allow the step to be skipped, and this makes sure that the decision looks at
    // all entries of all channels and not at a few of them.
    tables[3][200] = 201;
    uint8_t nearly[] = {200, 200, 200};
    ApplyGammaTables(tables, nearly, 3, 24);
    EXPECT_EQ(nearly[2], 201);
    tables[0][9] = 90;
    uint8_t grayNearly[] = {9};
    ApplyGammaTables(tables, grayNearly, 1, 8);
    EXPECT_EQ(grayNearly[0], 90);
}

// The served byte at `i` of an image of `bytes` bytes: the tables over whole colour pixels or gray
// samples, then the inversion.
uint8_t TonedByte(const uint8_t (*t)[256], unsigned bits, bool invert, size_t bytes, size_t i, uint8_t x) {
    // The channel follows from the position in the whole image, not in the piece being read. Bytes
    // after the last whole pixel skip the tables: of 61 bytes, 60 make up pixels and byte 60 keeps
    // its value.
    if (bits == 24 && i < bytes / 3 * 3) x = t[1 + i % 3][x];
    if (bits == 8) x = t[0][x];
    // The inversion comes after the tables and also reaches the leftover bytes and black-and-white
    // data. Swapping the two steps would look up a different table entry.
    return invert ? static_cast<uint8_t>(255 - x) : x;
}

// The four tables differ in slope and offset, so a byte sent through the wrong channel shows up:
// the sample 1 gives 3, 21, 39 and 57 in tables 0 to 3.
struct ToneTables {
    uint8_t t[4][256];
    ToneTables() {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 256; ++k) t[c][k] = static_cast<uint8_t>(k * (c + 3) + c * 17);
        }
    }
};

TEST(JobGamma, ReadsInAnyPiecesServeTheTonedImage) {
    const ToneTables tables;
    // The piece sizes make reads start inside a pixel, and 64 asks for more than the image holds.
    // Sizes 61 and 62 leave one and two bytes after the last whole pixel.
    const struct {
        unsigned bits;
        bool invert;
        size_t bytes;
        size_t piece;
    } cases[] = {
        {24, false, 60, 7}, {24, true, 60, 1}, {24, false, 61, 4}, {24, true, 62, 32},
        {8, false, 50, 3},  {8, true, 50, 64}, {1, true, 9, 2},    {1, false, 9, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.invert ? " inverted, " : ", ") + std::to_string(c.bytes) +
                     " bytes in pieces of " + std::to_string(c.piece));
        std::vector<uint8_t> image(c.bytes);
        for (size_t i = 0; i < c.bytes; ++i) image[i] = static_cast<uint8_t>(i * 37 + 11);
        ServeTone tone;
        SetServeTone(&tone, tables.t, c.bits, c.invert, c.bytes);
        std::vector<uint8_t> served(c.bytes);
        for (size_t at = 0; at < c.bytes; at += c.piece) {
            // The source is the start of the image with the offset passed separately, while the
            // target is already moved to the piece. The offset tells which channel a piece starts
            // with. The last piece is shorter: 60 bytes in sevens end with 4.
            ServeToned(tone, served.data() + at, image.data(), at, std::min(c.piece, c.bytes - at));
        }
        for (size_t i = 0; i < c.bytes; ++i) {
            ASSERT_EQ(served[i], TonedByte(tables.t, c.bits, c.invert, c.bytes, i, image[i])) << i;
        }
        // The same in place, as the gamma step on a page does it.
        std::vector<uint8_t> inPlace = image;
        ServeToned(tone, inPlace.data(), inPlace.data(), 0, c.bytes);
        EXPECT_EQ(inPlace, served);
    }
    // Nothing to change: the bytes as stored.
    ServeTone none;
    uint8_t identity[4][256];
    for (auto& table : identity) {
        for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    }
    SetServeTone(&none, identity, 24, false, 6);
    // With identity tables and no inversion the tone stays inactive, which tells the readers that
    // the bytes can be passed on unchanged.
    EXPECT_EQ(none.active, 0);
}

TEST(SplitRead, RightColourHalvesComeThroughTheirChannelTables) {
    // Lines of 2 x 5 colour pixels; the right half read 7 bytes at a time, so reads start inside pixels.
    const ToneTables tables;
    auto* s = static_cast<Halvyne_Scanner*>(calloc(1, sizeof(Halvyne_Scanner)));
    StatusCode status = SANE_STATUS_GOOD;
    constexpr uint32_t kLine = 30, kLines = 3, kHalf = 15;
    ASSERT_EQ(AllocIPBuffer(s, kLine * kLines, &status), 1);
    for (uint32_t i = 0; i < kLine * kLines; ++i) s->ip_buffer.pBuffer[i] = static_cast<uint8_t>(i * 29 + 3);
    // A copy is needed for the comparison, because reading the second half to its end releases the
    // page buffer.
    const std::vector<uint8_t> stored(s->ip_buffer.pBuffer, s->ip_buffer.pBuffer + kLine * kLines);
    SetServeTone(&s->serveTone, tables.t, 24, true, kLine * kLines);
    s->scanning = SANE_TRUE;
    s->adv_setting.SplitImage = HV_SPLIT_IMAGE_VERTICAL;
    // With this flag at 0 the reads serve the second half, here the right one, without the first
    // having been read.
    s->bIsSplitImage_FirstPart = 0;
    s->splitImageInfo = Image_Info{5, kLines, kHalf, 24, 300};
    s->splitSecondOffset = kHalf;
    s->dwOriginBytesPerLine = kLine;
    s->pSplitImageHead = s->ip_buffer.pBuffer;
    s->window_remain_size = kHalf * kLines;
    std::vector<uint8_t> all;
    SANE_Byte out[7];
    SANE_Int length = 0;
    while (ReadImage(s, out, 7, &length) == SANE_STATUS_GOOD) all.insert(all.end(), out, out + length);
    ASSERT_EQ(all.size(), size_t{kHalf} * kLines);
    for (uint32_t line = 0; line < kLines; ++line) {
        for (uint32_t at = 0; at < kHalf; ++at) {
            const size_t i = size_t{line} * kLine + kHalf + at;
            ASSERT_EQ(all[line * kHalf + at], TonedByte(tables.t, 24, true, kLine * kLines, i, stored[i]))
                << line << " " << at;
        }
    }
    FreeIPBuffer(s);
    free(s);
}

// A handle with a page buffer of `size` bytes, as the page callback finds it.
class PageCallback : public testing::Test {
  protected:
    void SetUp() override {
        g_bNewHvApi = 1;
        s_ = static_cast<Halvyne_Scanner*>(calloc(1, sizeof(Halvyne_Scanner)));
        StatusCode status = SANE_STATUS_GOOD;
        // Ten bytes are few enough for a test to run over the end of the buffer.
        ASSERT_EQ(AllocDriverBuffer(s_, 10, &status), 1);
        // The callback is not given a handle; it finds the one to fill through this global.
        g_pCurrentScanner = s_;
    }
    void TearDown() override {
        // The global is cleared before the handle is freed, so that no late callback could follow
        // a dangling pointer.
        g_pCurrentScanner = nullptr;
        FreeDriverBuffer(s_);
        free(s_);
    }
    long Piece(std::initializer_list<long> codes, const std::string& bytes) {
        // The list starts zeroed, so entries after the given codes read as 0. Nothing here checks
        // the number of codes against the size of the list.
        STATUSLIST_VER200 list{};
        int i = 0;
        for (long c : codes) list.Status[i++] = c;
        // The callback takes a pointer to writable data, hence the copy. An empty piece is passed
        // as a null pointer with size 0.
        std::string data = bytes;
        return GetXferImageEx(kHalvyneAppId, &g_HDevice, data.empty() ? nullptr : data.data(),
                              static_cast<DWORD>(data.size()), 1, 1, &list);
    }
    std::string Stored() const {
        return std::string(reinterpret_cast<char*>(s_->driver_buffer.pBuffer), s_->nJpegRecvSize);
    }
    Halvyne_Scanner* s_ = nullptr;
};

TEST_F(PageCallback, StatusListsFoldIntoOneStatus) {
    // The result is what the callback returns and also posts to the hand-off. With stored false,
    // the bytes that came with the status must be left out of the page.
    struct Case {
        std::initializer_list<long> codes;
        long result;
        bool stored;
        long after;  // the fault held for after the page
    };
    const Case cases[] = {
        {{0, 0}, 0, true, 0},
        {{-2038, -2022}, -2022, true, 0},
        // A fault beside the end of page: the page is whole and ends, the fault is held for after it; an
        // empty feeder beside it is only logged.
        {{-3101, -2022}, -2022, true, -3101},
        {{-2022, -3101, -2022}, -2022, true, -3101},
        {{-2022, -2013}, -2022, true, -2013},
        {{-2015, -2022}, -2022, true, 0},
        // Beside an end of file the page is not whole: the fault ends it, as when it comes alone.
        {{-3101, -2038}, -3101, false, 0},
        {{-3101}, -3101, false, 0},
        {{-3211, -2038}, -2038, true, 0},
        {{-2038}, -2038, true, 0},
        {{-2039}, -2039, false, 0},
        {{-2039, -2022}, -2039, false, 0},  // a sheet flagged blank
        {{-2013, -2025}, -2025, false, 0},  // the later error wins
    };
    for (const Case& c : cases) {
        // The write position, the received size and the hand-off all last from one callback to the
        // next, so they are put back before each case; otherwise its bytes would follow those of
        // the case before.
        s_->driver_buffer.pData = s_->driver_buffer.pBuffer;
        s_->nJpegRecvSize = 0;
        HvPageHandOff().Reset();
        EXPECT_EQ(Piece(c.codes, "ab"), c.result);
        EXPECT_EQ(HvPageHandOff().Status(), c.result);
        EXPECT_TRUE(HvPageHandOff().Posted());
        EXPECT_EQ(HvPageHandOff().After(), c.after);
        EXPECT_EQ(Stored(), c.stored ? "ab" : "");
    }
}

TEST_F(PageCallback, PiecesStackUpAndAreCutAtTheEndOfTheBuffer) {
    EXPECT_EQ(Piece({0}, "0123"), 0);
    EXPECT_EQ(Piece({0}, ""), 0);  // nothing to store
    // Four bytes are in and twelve arrive, but only six still fit. The rest is dropped without an
    // error: the end of page is reported as usual.
    EXPECT_EQ(Piece({-2022}, "456789ABCDEF"), -2022);
    EXPECT_EQ(Stored(), "0123456789");
    EXPECT_EQ(s_->driver_buffer.pData, s_->driver_buffer.pBuffer + 10);
}

TEST(SplitRead, HalfLinesComeFromTheStoredWholeLines) {
    auto* s = static_cast<Halvyne_Scanner*>(calloc(1, sizeof(Halvyne_Scanner)));
    StatusCode status = SANE_STATUS_GOOD;
    ASSERT_EQ(AllocIPBuffer(s, 2 * 2000, &status), 1);
    for (uint32_t i = 0; i < 4000; ++i) s->ip_buffer.pBuffer[i] = static_cast<uint8_t>(i * 13 / 7);
    const std::vector<uint8_t> page(s->ip_buffer.pBuffer, s->ip_buffer.pBuffer + 4000);
    const auto stored = [&](uint32_t line, uint32_t at) { return page[line * 2000 + at]; };
    s->scanning = SANE_TRUE;
    s->dwOriginBytesPerLine = 2000;
    s->pSplitImageHead = s->ip_buffer.pBuffer;
    // Horizontal halves of lines of 1,000 bytes read 600 at a time: 600 and 400 alternate.
    s->adv_setting.SplitImage = HV_SPLIT_IMAGE_HORIZONTAL;
    s->splitImageInfo = Image_Info{1000, 2, 1000, 8, 300};
    s->dwOriginBytesPerLine = 1000;
    // The same 4,000 bytes are now seen as four lines of 1,000, and the upper half is the first
    // two of them.
    s->window_remain_size = 2000;
    s->bIsSplitImage_FirstPart = 1;
    std::vector<uint8_t> out(600);
    SANE_Int length = 0;
    std::vector<SANE_Int> lengths;
    std::vector<uint8_t> all;
    while (ReadImage(s, out.data(), 600, &length) == SANE_STATUS_GOOD) {
        lengths.push_back(length);
        all.insert(all.end(), out.begin(), out.begin() + length);
    }
    // A read that begins inside a line stops at the line's end, so the second one returns 400
    // bytes although 600 were asked for and more are left.
    EXPECT_EQ(lengths, (std::vector<SANE_Int>{600, 400, 600, 400}));
    ASSERT_EQ(all.size(), 2000u);
    for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(all[i], page[i]) << i;
    EXPECT_EQ(s->bIsSplitImage_FirstPart, 0);  // the next start serves the other half
    EXPECT_NE(s->ip_buffer.pBuffer, nullptr);  // which it is served from
    // The right half of vertically split lines of 2,000 bytes: every line from its second half.
    s->adv_setting.SplitImage = HV_SPLIT_IMAGE_VERTICAL;
    s->splitImageInfo = Image_Info{1000, 2, 1000, 8, 300};
    s->splitSecondOffset = 1000;
    s->dwOriginBytesPerLine = 2000;
    s->pSplitImageHead = s->ip_buffer.pBuffer;
    s->window_remain_size = 2000;
    std::vector<uint8_t> right(4000);
    // With enough room one read returns several half lines joined together, here 2 x 1,000 bytes,
    // leaving out the left halves between them.
    ASSERT_EQ(ReadImage(s, right.data(), 4000, &length), SANE_STATUS_GOOD);
    ASSERT_EQ(length, 2000);
    for (uint32_t line = 0; line < 2; ++line) {
        for (uint32_t at = 0; at < 1000; ++at) ASSERT_EQ(right[line * 1000 + at], stored(line, 1000 + at));
    }
    EXPECT_EQ(ReadImage(s, right.data(), 4000, &length), SANE_STATUS_EOF);
    EXPECT_EQ(s->ip_buffer.pBuffer, nullptr);  // both halves out: the page leaves memory
    free(s);
}

// Both halves of a split page together are the whole page, also at odd sizes: the odd line or column goes
// to the second half, and each half's parameters say its own size.
TEST(SplitRead, TheTwoHalvesHoldEveryPixelAtOddSizes) {
    struct Case {
        const char* what;
        uint8_t split;
        uint32_t width, height, bits;
        uint32_t firstWidth, firstHeight, secondWidth, secondHeight;
    };
    // A half is rounded down for the first part: 5 lines make 2 and 3. Black-and-white columns are
    // also cut at a whole byte, since a byte holds eight pixels: half of 21 is 10, cut to 8, which
    // leaves 13.
    const Case cases[] = {
        {"horizontal, 5 gray lines", HV_SPLIT_IMAGE_HORIZONTAL, 6, 5, 8, 6, 2, 6, 3},
        {"vertical, 7 gray columns", HV_SPLIT_IMAGE_VERTICAL, 7, 3, 8, 3, 3, 4, 3},
        {"vertical, 5 colour columns", HV_SPLIT_IMAGE_VERTICAL, 5, 2, 24, 2, 2, 3, 2},
        {"vertical, 21 black-and-white columns", HV_SPLIT_IMAGE_VERTICAL, 21, 2, 1, 8, 2, 13, 2},
        {"horizontal, even", HV_SPLIT_IMAGE_HORIZONTAL, 4, 4, 8, 4, 2, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* s = static_cast<Halvyne_Scanner*>(calloc(1, sizeof(Halvyne_Scanner)));
        // Black-and-white lines are rounded up to whole bytes, so 21 columns take 3; 5 colour
        // columns take 15.
        const uint32_t line = c.bits == 1 ? (c.width + 7) / 8 : c.width * (c.bits / 8);
        StatusCode status = SANE_STATUS_GOOD;
        ASSERT_EQ(AllocIPBuffer(s, line * c.height, &status), 1);
        for (uint32_t i = 0; i < line * c.height; ++i)
            s->ip_buffer.pBuffer[i] = static_cast<uint8_t>(i * 37 + 1);
        const std::vector<uint8_t> page(s->ip_buffer.pBuffer, s->ip_buffer.pBuffer + line * c.height);
        s->scanning = SANE_TRUE;
        s->adv_setting.SplitImage = c.split;
        s->bIsSplitImage_FirstPart = 1;
        Image_Info info{c.width, c.height, line, static_cast<uint16_t>(c.bits), 300};
        // PrepareSplit receives the size of the whole page and overwrites it with that of the
        // first half. The number of bytes left to read must therefore be computed after it.
        PrepareSplit(s, &info);
        EXPECT_EQ(info.Width, c.firstWidth);
        EXPECT_EQ(info.Height, c.firstHeight);
        s->window_remain_size = info.BytesPerLine * info.Height;
        // Reads of 5 bytes match few of the line lengths, so they often start or end inside a line
        // or a pixel.
        const auto readAll = [&] {
            std::vector<uint8_t> got;
            SANE_Byte out[5];
            SANE_Int length = 0;
            while (ReadImage(s, out, sizeof out, &length) == SANE_STATUS_GOOD)
                got.insert(got.end(), out, out + length);
            return got;
        };
        const std::vector<uint8_t> first = readAll();
        const uint32_t firstLine = info.BytesPerLine;
        // Called only after the first half has been read to its end: it switches the handle and
        // its reported parameters to the second half, which is served from the same stored page.
        ServeSecondHalf(s);
        EXPECT_EQ(s->params_after_ip.pixels_per_line, static_cast<SANE_Int>(c.secondWidth));
        EXPECT_EQ(s->params_after_ip.lines, static_cast<SANE_Int>(c.secondHeight));
        const std::vector<uint8_t> second = readAll();
        const uint32_t secondLine = s->splitImageInfo.BytesPerLine;
        ASSERT_EQ(first.size(), size_t{firstLine} * c.firstHeight);
        ASSERT_EQ(second.size(), size_t{secondLine} * c.secondHeight);
        // The stored page again, from the halves.
        std::vector<uint8_t> whole;
        // Horizontal halves simply follow each other. Vertical ones are joined line by line, the
        // first half's bytes and then the second's; for 21 black-and-white columns that is 1 + 2
        // bytes per line.
        if (c.split == HV_SPLIT_IMAGE_HORIZONTAL) {
            whole = first;
            whole.insert(whole.end(), second.begin(), second.end());
        } else {
            for (uint32_t y = 0; y < c.height; ++y) {
                whole.insert(whole.end(), first.begin() + y * firstLine, first.begin() + (y + 1) * firstLine);
                whole.insert(whole.end(), second.begin() + y * secondLine,
                             second.begin() + (y + 1) * secondLine);
            }
        }
        EXPECT_TRUE(whole == page);
        EXPECT_EQ(s->ip_buffer.pBuffer, nullptr);
        free(s);
    }
}

TEST(SplitRead, ReadsOfNothingAndReadsAfterTheEndChangeNothing) {
    // An image of 2 lines of 4 bytes, whole or in halves: the upper half is the first line of 4 bytes,
    // a vertical half the left or right 2 bytes of each line.
    const struct {
        uint8_t split;
        int firstPart;
        Image_Info half;
        std::vector<uint8_t> served;
    } cases[] = {
        {HV_SPLIT_IMAGE_NO, 1, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {HV_SPLIT_IMAGE_HORIZONTAL, 1, {4, 1, 4, 8, 300}, {0, 1, 2, 3}},
        {HV_SPLIT_IMAGE_VERTICAL, 1, {2, 2, 2, 8, 300}, {0, 1, 4, 5}},
        {HV_SPLIT_IMAGE_VERTICAL, 0, {2, 2, 2, 8, 300}, {2, 3, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.split) * 10 + c.firstPart);
        auto* s = static_cast<Halvyne_Scanner*>(calloc(1, sizeof(Halvyne_Scanner)));
        StatusCode status = SANE_STATUS_GOOD;
        ASSERT_EQ(AllocIPBuffer(s, 8, &status), 1);
        for (uint8_t i = 0; i < 8; ++i) s->ip_buffer.pBuffer[i] = i;
        s->scanning = SANE_TRUE;
        s->adv_setting.SplitImage = c.split;
        s->bIsSplitImage_FirstPart = c.firstPart;
        // The bytes left are those of the served part only: 8 for the whole image, 4 for a half.
        s->window_remain_size = static_cast<uint32_t>(c.served.size());
        s->splitImageInfo = c.half;
        s->splitSecondOffset = 2;
        s->dwOriginBytesPerLine = 4;
        s->pSplitImageHead = s->ip_buffer.pBuffer;
        std::vector<uint8_t> got;
        SANE_Byte out[8];
        // Starting from -1 shows that ReadImage really writes the length, also when there is
        // nothing to return.
        SANE_Int length = -1;
        // One byte, then a read of nothing in the middle of a (half) line and of the image.
        ASSERT_EQ(ReadImage(s, out, 1, &length), SANE_STATUS_GOOD);
        got.push_back(out[0]);
        std::vector<uint8_t> before(sizeof *s);
        // The handle is compared byte by byte, so a change to any of its fields by the empty read
        // is noticed.
        std::memcpy(before.data(), s, sizeof *s);
        EXPECT_EQ(ReadImage(s, out, 0, &length), SANE_STATUS_GOOD);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(std::memcmp(before.data(), s, sizeof *s), 0) << "a read of nothing changed the handle";
        while (ReadImage(s, out, 8, &length) == SANE_STATUS_GOOD) got.insert(got.end(), out, out + length);
        EXPECT_EQ(got, c.served);
        EXPECT_EQ(length, 0);
        // The end of the image, read again and again, and with nothing asked, stays the end.
        const int nextPart = c.split == HV_SPLIT_IMAGE_NO ? c.firstPart : !c.firstPart;
        // Reaching the end of a half has already flipped the part flag once. If a further read
        // flipped it again, the next start would serve the wrong half.
        for (SANE_Int max : {8, 8, 0, 8}) {
            length = -1;
            EXPECT_EQ(ReadImage(s, out, max, &length), SANE_STATUS_EOF) << max;
            EXPECT_EQ(length, 0);
            EXPECT_EQ(s->bIsSplitImage_FirstPart, nextPart);
            EXPECT_EQ(s->window_remain_size, 0u);
        }
        // After a first half the page is still held for the second one and has to be released
        // here. After a second half the reads have already released it, and the call finds a null
        // buffer.
        FreeIPBuffer(s);
        free(s);
    }
}

}  // namespace
