// Derivation of the device scan parameters and the window descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "GoldenWindow.h"
#include "TempDir.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "device/models/ModelClasses.h"
#include "log/dbg.h"

namespace {

// All ones stands for a length or line count that is not known when the scan is requested. Scaled
// from 150 to 200 dpi, or rounded to a multiple of 4, it would turn into an ordinary number, so
// the derivation has to pass it on untouched.
constexpr uint32_t kUnknown = 0xFFFFFFFF;
// Feature lists end at the first 0, so the terminator must stay last. Static storage keeps the
// list valid for as long as a scanner built from it lives.
const Device_Features kFeature28[] = {28, 0};
// The stock CModelAB list with 28 added. Feature 28 switches the pixel alignment on, so this list
// brings out the rounding of that class, which its stock list leaves off.
const Device_Features kABWith28[] = {8, 9, 10, 12, 19, 28, 36, 37, 48, 59, 60, 67, 68, 61, 0};

using Bytes = std::vector<std::pair<int, uint8_t>>;

// Pixel multiples at inquiry 0x46-0x4B and line multiples at 0x70-0x77 for every mode, then overrides.
void SetMultiples(CScanner* s, uint8_t pixel, uint8_t line, const Bytes& overrides) {
    // The fill comes before the overrides so that an override wins: with 16 for every mode and
    // {0x47, 8}, the gray entry ends as 8 and the others stay 16. The bytes go straight into the
    // scanner's block, without SetInquiryData and its version check.
    for (int i = 0x46; i <= 0x4B; ++i) s->byInquiry[i] = pixel;
    for (int i = 0x70; i <= 0x77; ++i) s->byInquiry[i] = line;
    for (const auto& [offset, value] : overrides) s->byInquiry[offset] = value;
}

// What the caller asks for. Width and length are in 1/300 inch: 2550 at 150 dpi gives 2550 * 150 /
// 300 = 1275 pixels. The rows of kCases fill the members by position, so a changed order here
// shifts the meaning of the rows.
struct Request {
    uint16_t res;
    uint32_t width;
    uint32_t length;
    uint32_t pixels;
    uint32_t lines;
    uint32_t mode;
    uint8_t bits;
    uint16_t method;
    uint8_t backgroundLines;
};

// What the device is told, and what the host must take off again. The pixel count still contains
// both cuts: in A_150, 1704 less the right cut of 4 leaves 1700 pixels of the window. The line
// count contains the padding in the same way.
struct Expected {
    uint16_t xres, yres;
    uint32_t pixels;
    uint32_t lineCount;
    uint32_t padding;
    uint32_t leftCut, rightCut;
    bool resize;
    uint32_t mode;
    uint8_t bits;
    uint8_t backgroundLines;
};

struct DeriveCase {
    const char* name;
    // Hands over a new scanner that the test owns, so no state passes from one case to the next.
    std::function<CScanner*()> create;
    uint8_t pixelMultiple;
    uint8_t lineMultiple;
    Bytes inquiry;
    bool rawConfig;
    Request in;
    Expected out;
};

CScanner* WithFeatures(const Device_Features* f) {
    return new CScanner(f);
}

// Three rows traced. A_150: 2550 * 200 / 300 = 1700 pixels, rounded up to a multiple of 8 is 1704,
// so 4 are cut on the right. AA_800: 2550 * 1200 / 300 = 10200, rounded up to a multiple of 16 is
// 10208; the excess of 8 is cut left with scan method 1 and right with method 0. S_RoundsDown:
// 2550 becomes 318 * 8 = 2544, which leaves nothing to cut but needs a resize.
const DeriveCase kCases[] = {
    // Variant A: 150 dpi scans at 200 x 200, 200 stays, 400 scans at 600 x 600.
    {"A_150",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {150, 2550, 3300, 1275, 1650, 2, 8, 1, 1},
     {200, 200, 1704, 2200, 0, 0, 4, true, 2, 8, 1}},
    {"A_200Kept",
     CModelAC::Create,
     4,
     1,
     {},
     false,
     {200, 2550, 3300, 1700, 2200, 2, 8, 1, 1},
     {200, 200, 1700, 2200, 0, 0, 0, false, 2, 8, 1}},
    {"A_400",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {400, 2550, 3300, 3400, 4400, 2, 8, 1, 1},
     {600, 600, 5104, 6600, 0, 0, 4, true, 2, 8, 1}},
    // Variant B: 200 dpi scans 300 across and 200 down. With a resize every variant cuts the pixels beyond
    // the window (2552 for 2550 here), or the scaled line comes out narrower than 200 dpi.
    {"B_200",
     CModelAC_DPI200with300X200::Create,
     8,
     1,
     {},
     false,
     {200, 2550, 3300, 1700, 2200, 2, 8, 1, 1},
     {300, 200, 2552, 2200, 0, 0, 2, true, 2, 8, 1}},
    // Variant G: 200 stays 200 but counts as a change.
    {"G_200",
     CModelAG::Create,
     4,
     1,
     {},
     false,
     {200, 2550, 3300, 1700, 2200, 2, 8, 1, 1},
     {200, 200, 1700, 2200, 0, 0, 0, true, 2, 8, 1}},
    // Variant AA: 800 scans at 1200; beyond the resized width the excess goes to the left cut (ADF).
    {"AA_800",
     CModelAA::Create,
     16,
     1,
     {},
     false,
     {800, 2550, 3300, 6800, 8800, 2, 8, 1, 1},
     {1200, 1200, 10208, 13200, 0, 8, 0, true, 2, 8, 1}},
    {"AA_800Flatbed",
     CModelAA::Create,
     16,
     1,
     {},
     false,
     {800, 2550, 3300, 6800, 8800, 2, 8, 0, 1},
     {1200, 1200, 10208, 13200, 0, 0, 8, true, 2, 8, 1}},
    // Alignment at a kept resolution: the excess is cut on the variant's side; S rounds down.
    {"A_AlignCutRight",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {300, 2550, 3300, 2550, 3300, 2, 8, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 2, false, 2, 8, 1}},
    {"W_AlignCutLeft",
     CModelCW::Create,
     8,
     1,
     {},
     false,
     {300, 2550, 3300, 2550, 3300, 2, 8, 1, 1},
     {300, 300, 2552, 3300, 0, 2, 0, false, 2, 8, 1}},
    {"S_RoundsDown",
     [] { return new CModelAB(kABWith28); },
     8,
     1,
     {},
     false,
     {300, 2550, 3300, 2550, 3300, 2, 8, 1, 1},
     {300, 300, 2544, 3300, 0, 0, 0, true, 2, 8, 1}},
    {"S_WithoutFeature28NoAlignment",
     CModelAB::Create,
     8,
     1,
     {},
     false,
     {300, 2550, 3300, 2550, 3300, 2, 8, 1, 1},
     {300, 300, 2550, 3300, 0, 0, 0, false, 2, 8, 1}},
    // Line multiple 4: 3301 lines become 3304 with 3 lines of padding.
    {"A_LinePadding",
     CModelAC::Create,
     8,
     4,
     {},
     false,
     {300, 2552, 3301, 2552, 3301, 2, 8, 1, 1},
     {300, 300, 2552, 3304, 3, 0, 0, false, 2, 8, 1}},
    // An unknown length stays unknown through the resolution change and the line multiple.
    {"A_UnknownLength",
     CModelAC::Create,
     8,
     4,
     {},
     false,
     {150, 2550, kUnknown, 1275, kUnknown, 2, 8, 1, 1},
     {200, 200, 1704, kUnknown, 0, 0, 4, true, 2, 8, 1}},
    // A pixel multiple of 0 counts as 1.
    {"A_PixelMultipleZero",
     CModelAC::Create,
     0,
     1,
     {},
     false,
     {150, 2550, 3300, 1275, 1650, 2, 8, 1, 1},
     {200, 200, 1700, 2200, 0, 0, 0, true, 2, 8, 1}},
    // Halftone and error diffusion on the host scan 8-bit gray.
    {"G_HalftoneOnHost",
     CModelAG::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 1, 1, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 2, 8, 1}},
    {"A_HalftoneOnDevice",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 1, 1, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 1, 1, 1}},
    {"U_ErrorDiffusionOnHost",
     CModelAD::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 5, 1, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 2, 8, 1}},
    // Device JPEG when the inquiry block allows it, unless the debug configuration asks for raw data.
    {"A_ColourAsJpeg",
     CModelAC::Create,
     8,
     1,
     {{0x34, 0x10}},
     false,
     {300, 2552, 3300, 2552, 3300, 4, 24, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 0x4000004, 24, 1}},
    {"A_ColourRawByConfig",
     CModelAC::Create,
     8,
     1,
     {{0x34, 0x10}},
     true,
     {300, 2552, 3300, 2552, 3300, 4, 24, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 4, 24, 1}},
    {"A_GrayAsJpeg",
     CModelAC::Create,
     8,
     1,
     {{0x33, 0x01}},
     false,
     {300, 2552, 3300, 2552, 3300, 2, 8, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 0x6000002, 8, 1}},
    {"CY_NoJpegFeature",
     CModelCY::Create,
     8,
     1,
     {{0x34, 0x10}},
     false,
     {300, 2552, 3300, 2552, 3300, 4, 24, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 4, 24, 1}},
    // Background lines: 0 by transfer kind, above 100 cut to 100.
    {"A_BackgroundYcc",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 0x1000004, 16, 1, 0},
     {300, 300, 2552, 3300, 0, 0, 0, false, 0x1000004, 16, 2}},
    {"A_BackgroundJpeg",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 0x3000004, 24, 1, 0},
     {300, 300, 2552, 3300, 0, 0, 0, false, 0x3000004, 24, 0}},
    {"A_BackgroundRaw",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 2, 8, 1, 0},
     {300, 300, 2552, 3300, 0, 0, 0, false, 2, 8, 1}},
    {"A_BackgroundCapped",
     CModelAC::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 2, 8, 1, 150},
     {300, 300, 2552, 3300, 0, 0, 0, false, 2, 8, 100}},
    // Variant U: IR/UV requests scan as colour, aligned by the caller's mode (gray: 0x47).
    {"U_IrUvGrayAsColour",
     CModelAD::Create,
     16,
     1,
     {{0x47, 8}},
     false,
     {300, 2550, 3300, 2550, 3300, 0xA000002, 8, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 2, false, 0xA000004, 24, 1}},
    {"U_IrAsColour",
     CModelBG::Create,
     8,
     1,
     {},
     false,
     {300, 2552, 3300, 2552, 3300, 6, 8, 1, 1},
     {300, 300, 2552, 3300, 0, 0, 0, false, 0x8000004, 24, 1}},
    // The base derivation aligns only with feature 28, rounding up without a cut, and keeps the lines.
    {"Base_Feature28",
     [] { return WithFeatures(kFeature28); },
     8,
     4,
     {},
     false,
     {300, 2550, 3301, 2550, 3301, 2, 8, 1, 1},
     {300, 300, 2552, 3304, 3, 0, 0, false, 2, 8, 1}},
    {"Base_AH",
     CModelAH::Create,
     8,
     4,
     {},
     false,
     {150, 2550, 3301, 1275, 1651, 2, 8, 1, 0},
     {150, 150, 1275, 1652, 1, 0, 0, false, 2, 8, 1}},
};

// The debug configuration path is state of the whole process, so the fixture sets it for each case
// and clears it afterwards. Without the reset a raw-data setting from one case could reach the
// next and suppress its device JPEG.
class Derivation : public ::testing::TestWithParam<DeriveCase> {
  protected:
    void SetUp() override { DbgSetConfigurationPath(dir_.file("Debug.conf").c_str()); }
    void TearDown() override { DbgSetConfigurationPath(nullptr); }
    // The ASSERT macros need a function that returns void. A failed open returns from this helper
    // without writing through a null handle.
    void WriteConfiguration(const char* text) {
        FILE* f = fopen(dir_.file("Debug.conf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
    // Destroyed after TearDown has run, so the path is cleared before the directory it points into
    // goes away.
    TempDir dir_;
};

// Takes one row through the whole derivation: multiples into the inquiry block, the caller's
// record in, the device's record out. The repair values are then read from the scanner's own
// members, since the device record does not carry them.
TEST_P(Derivation, DeviceParametersAndRepairs) {
    const DeriveCase& c = GetParam();
    // Written before the scanner exists, so the setting is in place at whatever point it is read.
    if (c.rawConfig) WriteConfiguration("DebugLevel 0\nLLDScanRealRaw 1\n");
    std::unique_ptr<CScanner> s(c.create());
    // Has to come before InitializeNewScanParameter, which rounds pixels and lines by these bytes.
    SetMultiples(s.get(), c.pixelMultiple, c.lineMultiple, c.inquiry);
    SCANPARAMETER_UNION ap{};
    SCANPARAMETER_VER200& a = ap.Ver200;
    a.Version = 200;
    a.Size = 116;
    // Both axes start equal, so a difference in the result comes from the derivation, as in B_200,
    // where 200 x 200 becomes 300 x 200.
    a.XRes = a.YRes = c.in.res;
    a.Width = c.in.width;
    a.Length = c.in.length;
    a.PixelNum = c.in.pixels;
    a.LineNum = c.in.lines;
    a.ScanMode = c.in.mode;
    a.BitsPerPixel = c.in.bits;
    a.BytesPerLine = c.in.pixels * c.in.bits / 8;
    a.ScanMethod = c.in.method;
    a.byBackgroundLines = c.in.backgroundLines;
    // A value other than 0, so that the reset to 0 for host halftone can be told from a field that
    // was left alone.
    a.DitherIndex = 3;
    // The derivation starts from the stored caller's record, so the record must be set first.
    s->SetAPScanParameter(&ap);
    s->InitializeNewScanParameter();

    SCANPARAMETER_UNION dev;
    s->GetNewScanParameter(&dev);
    const SCANPARAMETER_VER200& d = dev.Ver200;
    EXPECT_EQ(d.XRes, c.out.xres);
    EXPECT_EQ(d.YRes, c.out.yres);
    EXPECT_EQ(d.PixelNum, c.out.pixels);
    // The line size has to follow the device's depth, not the caller's: U_IrUvGrayAsColour asks
    // for 8 bits but scans 24, so 2552 pixels make 2552 * 24 / 8 = 7656 bytes.
    EXPECT_EQ(d.BytesPerLine, c.out.pixels * c.out.bits / 8);
    EXPECT_EQ(s->dwLineCount, c.out.lineCount);
    EXPECT_EQ(d.LineNum, c.out.lineCount);
    // Padding changes the line count but not the length: A_LinePadding scans 3304 lines for a
    // length that stays 3301.
    EXPECT_EQ(d.Length, c.in.length);
    EXPECT_EQ(s->dwLinePadding, c.out.padding);
    EXPECT_EQ(s->dwLeftCut, c.out.leftCut);
    EXPECT_EQ(s->dwRightCut, c.out.rightCut);
    EXPECT_EQ(s->blSoftwareResize, c.out.resize);
    EXPECT_EQ(d.ScanMode, c.out.mode);
    EXPECT_EQ(d.BitsPerPixel, c.out.bits);
    EXPECT_EQ(d.byBackgroundLines, c.out.backgroundLines);
    // 0x84 is filled in when the derivation itself chose a JPEG mode, with 3 to 6 in the top byte.
    // A_ColourAsJpeg turns 4 into 0x4000004 and gets it; A_BackgroundJpeg already asked for
    // 0x3000004, so the caller's 0 stays.
    EXPECT_EQ(d.Compression,
              (c.out.mode >> 24) >= 3 && (c.out.mode >> 24) <= 6 && c.out.mode != c.in.mode ? 0x84 : 0);
    // The index is cleared when a one-bit mode becomes plain gray because the host does the
    // halftoning. G_HalftoneOnHost goes from mode 1 to 2 and gets 0. A_GrayAsJpeg also changes its
    // mode, but to 0x6000002, and keeps 3.
    EXPECT_EQ(d.DitherIndex, c.out.mode != c.in.mode && c.out.mode == 2 ? 0 : 3);
    // The caller's record is left as it was.
    SCANPARAMETER_UNION after;
    s->GetAPScanParameter(&after);
    // Compares the raw bytes of the whole union, so a change in a field that no other check names
    // is found too.
    EXPECT_EQ(memcmp(&after, &ap, sizeof ap), 0);
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, Derivation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeriveCase>& row) { return row.param.name; });

// The control id is static in CScannerManager and ends up in the window. Restoring it on scope
// exit, also after a failed assertion, keeps one test's id out of the next.
struct CtrlIdScope {
    // The old id is saved in the initializer list, before the body overwrites it.
    explicit CtrlIdScope(uint16_t id) : saved(CScannerManager::GetCtrlID()) {
        CScannerManager::SetCtrlID(id);
    }
    ~CtrlIdScope() { CScannerManager::SetCtrlID(saved); }
    uint16_t saved;
};

std::vector<uint8_t> Window(const SCANPARAMETER_UNION& p) {
    HV_WindowDataSet_VER2 w;
    // Fills the target with a value other than zero, so a byte that GetWindowDescriptor leaves
    // unwritten shows up as 0xEE instead of passing for a zero.
    memset(&w, 0xEE, sizeof w);
    CScanner::GetWindowDescriptor(nullptr, &w, &p);
    return std::vector<uint8_t>(w.byRaw, w.byRaw + kWindowSize);
}

}  // namespace

// A simplex ADF gray page at 300 dpi, ultrasonic multiple-feed detection, fixed length.
TEST(WindowDescriptor, GoldenSimplexGray) {
    CtrlIdScope id(kGoldenSimplexCtrlId);
    SCANPARAMETER_UNION u = GoldenSimplexGrayParameters();
    EXPECT_EQ(Window(u), GoldenSimplexGrayWindow());
}

// A duplex colour device-JPEG job of 5 pages with every flag source in use.
TEST(WindowDescriptor, GoldenDuplexColourJpeg) {
    // The id is written high byte first: 0xAB and 0xCD are bytes 0 and 1 of the window.
    CtrlIdScope id(0xABCD);
    SCANPARAMETER_UNION u{};
    SCANPARAMETER_VER200& p = u.Ver200;
    p.Left = 30;
    p.Top = 60;
    p.Width = 2400;
    p.Length = 3000;
    p.XRes = p.YRes = 200;
    // BytesPerLine is left at zero, yet bytes 35-38 hold 0x12C0 = 4800. The window works it out
    // from the pixels and the depth: 1600 * 24 / 8.
    p.PixelNum = 1600;
    p.LineNum = 2000;
    p.ScanMode = 0x4000004;
    p.ScanMethod = 4;
    p.Compression = 0x84;
    p.BitsPerPixel = 24;
    p.SpeedMode = 2;
    p.Contrast = 0;
    p.Brightness = -128;
    p.Highlight = 0xF0;
    p.Shadow = 0x10;
    p.ColorFilter = 0x13;
    p.Invert = 1;
    p.CtrlMode = 0x6;
    // Duplex, so 5 pages need 3 sheets, and bytes 57-58 carry 3.
    p.JobPages = 5;
    // Bytes 60-61 hold 0x012C = 300, which is this feed length less the page length of 3000.
    p.DetectFeedLength = 3300;
    // The two bytes form a little-endian word that the window stores high byte first, so 0x34,
    // 0x12 appears as 0x12, 0x34 at bytes 66-67.
    p.Reserved1[0] = 0x34;
    p.Reserved1[1] = 0x12;
    p.ExtParam0 = 0x40 | 0x10 | 0x10000 | 0x3 | 0x400 | 0x800 | 0x8000;
    const std::vector<uint8_t> golden = {
        0xAB, 0xCD, 0x02, 0x00, 0x60, 0x01, 0x2C, 0x00,
        0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x3C, 0x00,  // 0-15
        0x00, 0x09, 0x60, 0x00, 0x00, 0x0B, 0xB8, 0x00,
        0xC8, 0x00, 0xC8, 0x00, 0x00, 0x06, 0x40, 0x00,  // 16-31
        0x00, 0x07, 0xD0, 0x00, 0x00, 0x12, 0xC0, 0x00,
        0x00, 0x00, 0x80, 0x00, 0x04, 0x04, 0x02, 0x84,  // 32-47
        0x00, 0x00, 0x80, 0x00, 0x00, 0xF0, 0x10, 0x47,
        0x00, 0x00, 0x03, 0x00, 0x01, 0x2C, 0xAF, 0x74,  // 48-63
        0x90, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 64-79
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 80-95
    };
    EXPECT_EQ(Window(u), golden);
}

// Image-type word, transfer kind and variant, and the dynamic-threshold byte by scan mode.
TEST(WindowDescriptor, ModeBytes) {
    struct Row {
        uint32_t mode;
        uint8_t bits;
        uint16_t ctrl;
        uint32_t imageType;
        uint8_t kind, variant, dynamic;
    };
    // The top byte of the mode selects transfer kind and variant, while the low byte and the depth
    // select the image type. A depth without a type gives 0, as for gray at 2 bits or colour at
    // 16. Low byte 3 sets the dynamic byte, also below a transfer kind, as 0x7000003 shows.
    const Row rows[] = {
        {0, 1, 0, 0x1, 0, 0, 0},
        {3, 1, 0, 0x1, 0, 0, 1},
        {1, 1, 0, 0x2, 0, 0, 0},
        {2, 16, 0, 0x20, 0, 0, 0},
        {2, 4, 0, 0x8, 0, 0, 0},
        {2, 2, 0, 0, 0, 0, 0},
        {4, 48, 0, 0x200, 0, 0, 0},
        {4, 32, 0, 0x100, 0, 0, 0},
        {4, 8, 0, 0x40, 0, 0, 0},
        {5, 1, 0, 0x4, 0, 0, 0},
        {6, 8, 0, 0x400, 0, 0, 0},
        {7, 8, 0, 0x800, 0, 0, 0},
        {0x1000004, 16, 0, 0x80 * 0, 1, 1, 0},
        {0x2000004, 12, 2, 0, 2, 2, 0},
        {0x3000004, 24, 0, 0x80, 3, 1, 0},
        {0x5000004, 24, 2, 0x80, 4, 3, 0},
        {0x6000002, 8, 0, 0x10, 3, 4, 0},
        {0x7000003, 1, 2, 0x1, 6, 0, 1},
        {0x8000004, 24, 2, 0x80, 0, 0, 0},
        {9, 8, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCANPARAMETER_UNION u{};
        u.Ver200.ScanMode = r.mode;
        u.Ver200.BitsPerPixel = r.bits;
        u.Ver200.CtrlMode = r.ctrl;
        // The same value for each row, so byte 47 shows two rules: it takes the low byte 0x84
        // alone, and it does so just for kinds 3 and 4.
        u.Ver200.Compression = 0x1F84;
        const std::vector<uint8_t> w = Window(u);
        SCOPED_TRACE(testing::Message() << std::hex << r.mode << " bits " << std::dec << int(r.bits));
        EXPECT_EQ(static_cast<uint32_t>(w[39] << 24 | w[40] << 16 | w[41] << 8 | w[42]), r.imageType);
        EXPECT_EQ(w[45], r.kind);
        EXPECT_EQ(w[46], r.variant);
        EXPECT_EQ(w[47], r.kind >= 3 && r.kind <= 4 ? 0x84 : 0);
        EXPECT_EQ(w[70], r.dynamic);
    }
}

// Duplex windows carry sheets, not pages; a missing feed length leaves bytes 60-61 zero.
TEST(WindowDescriptor, JobPagesAndFeedLength) {
    struct Row {
        uint16_t method;
        uint32_t pages;
        uint16_t expected;
    };
    // The page count is cut to 16 bits before it is halved: 0x10005 becomes 5 and then 3 sheets.
    // Halving first would give 0x8003. An odd count rounds up, and 0 stays 0.
    for (const Row& r : {Row{4, 5, 3}, Row{4, 0, 0}, Row{4, 0x10005, 3}, Row{1, 5, 5}, Row{1, 0x10005, 5}}) {
        SCANPARAMETER_UNION u{};
        u.Ver200.ScanMethod = r.method;
        u.Ver200.JobPages = r.pages;
        // With the feed length left at 0, a plain subtraction of this length would put a wrapped
        // number into bytes 60-61; they must be 0.
        u.Ver200.Length = 3000;
        const std::vector<uint8_t> w = Window(u);
        EXPECT_EQ(w[57] << 8 | w[58], r.expected) << r.method << " " << r.pages;
        EXPECT_EQ(w[60] << 8 | w[61], 0);
    }
}
