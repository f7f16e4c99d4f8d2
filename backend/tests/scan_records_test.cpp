// The driver's scan parameter records built from option settings. Expected values are worked out by hand from
// the device of TestHandle.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ScanRecordFakes.h"
#include "ScanRecords.h"
#include "TestHandle.h"

namespace {

// The job start's order of decisions before the record.
color_mode StartJob(Halvyne_Scanner* s) {
    // The order matters, since each step reads what an earlier one stored. The option text becomes
    // a mode, the paper check replaces an automatic mode, and centring and the stream mask both
    // depend on the final source. GetIPColorMode comes last because it reads the mask.
    s->source_mode = match_source_mode(s->hw, s->val[OPT_SOURCE].s);
    s->source_mode = GetActualSourceMode(s);
    s->bCenterAlignment = GetActualCenterAlignmentMode(s);
    InitMultiStreamInternalMode(s);
    return GetIPColorMode(s);
}

// The second argument is the scale: 0.0625 * 1000 = 62.5 becomes 63, hence 0.063. The inputs
// 0.0625, 2.1875 and 2.5 are exact in binary, so they are true halves; rounding halves to even
// would give 0.062 and 2.
TEST(FloatRound, HalvesGoAwayFromZero) {
    const struct {
        double in, out;
    } rows[] = {{0.0625, 0.063}, {-0.0625, -0.063}, {2.1875, 2.188}, {1.0004, 1.0}, {-1.0004, -1.0}};
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(FloatRound(r.in, 1000), r.out) << r.in;
    EXPECT_DOUBLE_EQ(FloatRound(2.5, 1), 3.0);
}

// The rows fill this struct by position, so a field added or moved here must be added or moved in
// every row.
struct HvCase {
    const char* name;
    // Runs on the opened handle before StartJob, so the decisions there see its settings.
    std::function<void(TestHandle&)> setup;
    // expected record fields
    uint32_t left, top, width, length;
    // Expected for both XRes and YRes. Left, top, width and length stay in 1/300 inch whatever
    // this value is.
    uint16_t res;
    // Pixels and lines are counted at the scan resolution, and pixels are cut to a multiple of 8.
    // A width of 2479 is 4958 pixels at 600 dpi, cut to 4952.
    uint32_t pixels, lines, bytesPerLine, scanMode;
    // 0 for the flatbed, 1 for one side from the feeder and 4 for duplex in the rows below.
    uint16_t scanMethod;
    uint8_t bits, colorFilter;
    uint16_t ctrl;
    uint8_t cacheMode;
    // Holds pages or bytes, depending on the cache mode.
    uint32_t cacheSize, detectFeedLength;
    // The amount is in 1/600 inch. Bit 15 marks an extension; without it the amount shortens the
    // scan.
    uint16_t tuneTop, tuneBottom;
    uint32_t ext0;
};

// Centring moves Left to the middle of the feeder, so most rows switch it off to keep Left equal
// to the chosen corner.
void NoCentre(TestHandle& h) {
    h.Set(OPT_CENTER_ALIGNMENT, SANE_FALSE);
}

// One row a case, as the record lists its fields.
// clang-format off
const HvCase kHvCases[] = {
    {"rounded corners, feeder colour, centred",
     [](TestHandle& h) {
         // 4.3176 mm is 50.995 units of 1/300 inch, yet 51 is expected: rounded to 4.318 mm it is
         // exactly 51. The right corner, 2360.9 units, is cut to 2360. The width is the difference
         // of the two corners, 2309, and gives 2304 pixels.
         h.Set(OPT_TL_X, kMm4_3176);
         h.Set(OPT_TL_Y, kMm0_72);
         h.Set(OPT_BR_X, kMm199_89);
         h.Set(OPT_BR_Y, kMm269_85);
     },
     // corners 51, 8, 2360, 3187; centred left (2480 - 2309) / 2
     85, 8, 2309, 3179, 300, 2304, 3179, 3 * 2304, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"rounded left offset without centring",
     [](TestHandle& h) {
         // Same area as the row before, so only Left differs: 51 in place of 85.
         NoCentre(h);
         h.Set(OPT_TL_X, kMm4_3176);
         h.Set(OPT_TL_Y, kMm0_72);
         h.Set(OPT_BR_X, kMm199_89);
         h.Set(OPT_BR_Y, kMm269_85);
     },
     51, 8, 2309, 3179, 300, 2304, 3179, 3 * 2304, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"descreen at 200 dpi scans at 300",
     [](TestHandle& h) {
         NoCentre(h);
         // The scan runs at 300 dpi, so pixels and lines are counted at 300 and not at the 200
         // asked for.
         h.Set(OPT_RESOLUTION, 200);
         h.Set(OPT_DESCREEN, SANE_TRUE);
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"descreen at 400 dpi scans at 600",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_RESOLUTION, 400);
         h.Set(OPT_DESCREEN, SANE_TRUE);
     },
     0, 0, 2479, 4200, 600, 4952, 8400, 3 * 4952, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"1200 dpi without descreen scans at 600",
     [](TestHandle& h) {
         NoCentre(h);
         // Stored directly and not through Set, so 1200 reaches the record builder whatever values
         // the option allows.
         h.s->val[OPT_RESOLUTION].w = 1200;
     },
     0, 0, 2479, 4200, 600, 4952, 8400, 3 * 4952, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"gray JPEG, 1003 pixels cut to the multiple of 8",
     [](TestHandle& h) {
         NoCentre(h);
         // Adds the high bits 0x06000000 to the gray scan mode 0x2, and the test below expects
         // compression 0x84 while this flag is set. Later rows expect neither, so they rely on a
         // new TestHandle to clear the flag.
         g_bNewApiSupportJpegScan = 1;
         h.Set(OPT_MODE, "Gray");
         h.Set(OPT_BR_X, kMm84_924);
     },
     0, 0, 1003, 4200, 300, 1000, 4200, 1000, 0x06000002, 1, 8, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"automatic source with paper, area wider than the feeder",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_SOURCE, "Automatic");
         h.Set(OPT_TL_X, kMm1_999);
         h.Set(OPT_BR_X, h.s->hw->x_range.max);  // 215.9 mm: 2526 base units from 1.999 mm
         h.Set(OPT_AUTO_SCAN_SOURCE_SETTING, "ADF Front");
         // Result 0 and byte 1 report paper, so StartJob turns the automatic source into HV_ADF.
         // Only then does the feeder's narrower width apply: 2526 units do not fit into 2479.
         gSensorResult = 0;
         gSensorByte = 1;
     },
     // TLX 0 and BRX the feeder width 209.973 mm: 2479 pixels
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"automatic source without paper, area longer than the flatbed",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_SOURCE, "Automatic");
         h.Set(OPT_BR_X, kMm199_89);
         h.Set(OPT_BR_Y, h.s->hw->y_range.max);  // 355.6 mm
         // Byte 0 means no paper, so the flatbed is used and its length limits the area. The width
         // of 2360 is already a multiple of 8 and stays whole.
         gSensorResult = 0;
         gSensorByte = 0;
     },
     // TLY 0 and BRY the flatbed length 297.011 mm: 3508 lines; flatbed: no cache settings, no page mode
     0, 0, 2360, 3508, 300, 2360, 3508, 3 * 2360, 0x4, 0, 24, 0, 0x2, 0, 0, 0, 0, 0, 0},
    {"automatic crop on the feeder adds the overscan",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_AUTO_CROP_DESKEW, SANE_TRUE);
         h.Set(OPT_TL_X, kMm10);  // ignored: the whole device range is scanned
         // Lines become 4200 + 17 + 30 = 4247. The record's amounts are worked out from the length
         // itself and not from the cut lines: 1.5 mm is 35 at 600 dpi, not 2 * 17. With bit 15
         // they read 0x8023 and 0x803C.
         h.s->bSupportVertOverScan = 1;
         h.s->hw->overscan_top_range.max = 98304;      // 1.5 mm: 17 lines, 35 optical
         h.s->hw->overscan_bottom_range.max = 166461;  // 2.54 mm: 30 lines, 60 optical
     },
     0, 0, 2479, 4247, 300, 2472, 4247, 3 * 2472, 0x4, 1, 24, 0, 0x1, 0, 0, 0, 0x8023, 0x803C, 0},
    {"a negative overscan shrinks and leaves bit 15 clear",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_AUTO_CROP_DESKEW, SANE_TRUE);
         h.s->bSupportVertOverScan = 1;
         // The same 1.5 mm with a minus sign takes 17 lines away, 4200 - 17 = 4183, and is sent as
         // plain 35.
         h.s->hw->overscan_top_range.max = -98304;
     },
     0, 0, 2479, 4183, 300, 2472, 4183, 3 * 2472, 0x4, 1, 24, 0, 0x1, 0, 0, 0, 35, 0, 0},
    {"paper length detection without extra length",
     [](TestHandle& h) {
         NoCentre(h);
         // With no extra length the detection length is one more than the scan length: 1770 + 1.
         h.Set(OPT_ADDITIONAL_LENGTH_DETECTION, "Enable");
         h.Set(OPT_BR_Y, kMm149_918);
     },
     0, 0, 2479, 1770, 300, 2472, 1770, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 1771, 0, 0, 0x20},
    {"paper length detection with 0.999 inch more",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_ADDITIONAL_LENGTH_DETECTION, "Enable");
         h.Set(OPT_BR_Y, kMm149_918);
         // The sum 2069.7 is cut to 2069 and gets no extra 1. The scan length itself stays 1770.
         h.Set(OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, 65470);  // 0.999 inch: 1770 + 299.7 lines
     },
     0, 0, 2479, 1770, 300, 2472, 1770, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 2069, 0, 0, 0x20},
    {"ultrasonic, eject to the other side, stop after the length, preview",
     [](TestHandle& h) {
         NoCentre(h);
         // The four options give four bits, 0x8000 + 0x20 + 0x08 + 0x01. Length detection alone
         // also sets 0x20, but here DetectFeedLength stays 0.
         h.Set(OPT_ULTRASONIC, "Enable");
         h.Set(OPT_EJECT_TO_OPPOSITE, SANE_TRUE);
         h.Set(OPT_STOP_EJECT_AFTER_SCAN_LENGTH, SANE_TRUE);
         h.Set(OPT_PREVIEW, SANE_TRUE);
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0x8029},
    {"cache of a page count",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_CACHE_MODE, "Page Number");
         // With cache mode 1 the size field carries this page count as it is, without a shift to
         // bytes.
         h.s->adv_setting.CacheMode.PageNumber = 3;
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 1, 3, 0, 0, 0, 0},
    {"cache of 64 MiB",
     [](TestHandle& h) {
         NoCentre(h);
         h.s->adv_setting.CacheMode.MemorySize = 64;
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 64u << 20, 0, 0, 0, 0},
    {"cache of 4096 MiB does not fit",
     [](TestHandle& h) {
         NoCentre(h);
         // 4096 << 20 is 2^32, one more than a uint32_t can hold, so the record carries a cache
         // size of 0.
         h.s->adv_setting.CacheMode.MemorySize = 4096;
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"no cache, page by page as with a cache",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_CACHE_MODE, "None");
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"gray with red dropout filters in the device",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_MODE, "Gray");
         // The device filters here: the scan stays gray at 8 bits and ColorFilter is 1, the list
         // index of Red.
         h.Set(OPT_COLORDROPOUT, "Red");
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 2472, 0x2, 1, 8, 1, 0x3, 0, 0, 0, 0, 0, 0},
    {"advanced red dropout scans colour and leaves the filter off",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_MODE, "Gray");
         h.Set(OPT_COLORDROPOUT, "Red");
         // StartJob now returns the colour mode, so the record has 24 bits and three bytes a pixel
         // although the option says Gray.
         h.Set(OPT_ADV_COLORDROPOUT, SANE_TRUE);
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 1, 24, 0, 0x3, 0, 0, 0, 0, 0, 0},
    {"duplex with long paper",
     [](TestHandle& h) {
         NoCentre(h);
         h.Set(OPT_SOURCE, "ADF Duplex");
         // The option is made active before its value is stored directly. It shows up as bit 0x400
         // in ExtParam0, next to scan method 4 for duplex.
         h.s->opt[OPT_LONG_PAPER_SCAN].cap &= ~SANE_CAP_INACTIVE;
         h.s->val[OPT_LONG_PAPER_SCAN].w = SANE_TRUE;
     },
     0, 0, 2479, 4200, 300, 2472, 4200, 3 * 2472, 0x4, 4, 24, 0, 0x3, 0, 0, 0, 0, 0, 0x400},
};
// clang-format on

TEST(BuildNewScanParameter, RecordFieldsFromOptionSettings) {
    g_Lld.HVSensorStatus = FakeSensorStatus;
    for (const HvCase& c : kHvCases) {
        SCOPED_TRACE(c.name);
        TestHandle h(true);
        h.Open();
        c.setup(h);
        // Taken from the job decisions and not from the row, so the rows test those decisions
        // together with the record.
        const color_mode mode = StartJob(h.s);
        SCANPARAMETER_VER200 p;
        // The pattern shows up any field the builder leaves alone; the zeros expected below must
        // therefore have been written. The status likewise starts as an error, so GOOD must come
        // from the call.
        std::memset(&p, 0xAB, sizeof p);
        SANE_Status status = SANE_STATUS_IO_ERROR;
        ASSERT_EQ(BuildNewScanParameter(h.s, &p, mode, &status), 1);
        EXPECT_EQ(status, SANE_STATUS_GOOD);
        EXPECT_EQ(+p.Version, 200);
        EXPECT_EQ(+p.Size, 116);
        EXPECT_EQ(+p.BaseRes, 300);
        // The unary plus makes a promoted copy, so the macro binds no reference to a field of the
        // record and prints byte fields as numbers.
        EXPECT_EQ(+p.Left, c.left);
        EXPECT_EQ(+p.Top, c.top);
        EXPECT_EQ(+p.Width, c.width);
        EXPECT_EQ(+p.Length, c.length);
        EXPECT_EQ(+p.XRes, c.res);
        EXPECT_EQ(+p.YRes, c.res);
        EXPECT_EQ(+p.PixelNum, c.pixels);
        EXPECT_EQ(+p.LineNum, c.lines);
        EXPECT_EQ(+p.BytesPerLine, c.bytesPerLine);
        EXPECT_EQ(+p.ScanMode, c.scanMode);
        EXPECT_EQ(+p.ScanMethod, c.scanMethod);
        EXPECT_EQ(+p.Compression, g_bNewApiSupportJpegScan ? 0x84 : 0);
        EXPECT_EQ(+p.BitsPerPixel, c.bits);
        EXPECT_EQ(+p.Highlight, 0xFF);
        EXPECT_EQ(+p.Threshold, 0x80);
        EXPECT_EQ(+p.ColorFilter, c.colorFilter);
        EXPECT_EQ(+p.CtrlMode, c.ctrl);
        EXPECT_EQ(+p.CacheMode, c.cacheMode);
        EXPECT_EQ(+p.CacheSize, c.cacheSize);
        EXPECT_EQ(+p.DetectFeedLength, c.detectFeedLength);
        EXPECT_EQ(+p.TuneScanLengthTop, c.tuneTop);
        EXPECT_EQ(+p.TuneScanLengthBottom, c.tuneBottom);
        EXPECT_EQ(+p.TuneScanLengthLeft, 0);
        EXPECT_EQ(+p.TuneScanLengthRight, 0);
        EXPECT_EQ(p.ExtParam0, c.ext0);
        // every other field is 0
        EXPECT_EQ(p.SpeedMode | p.Contrast | p.Brightness | p.DitherIndex | p.Shadow | p.Invert, 0);
        EXPECT_EQ(p.JobPages | p.ExtParam1 | p.ExtParam2 | p.ExtParam3 | p.ExtParam4, 0u);
        EXPECT_EQ(+p.byBackgroundLines, 0);
    }
    g_Lld.HVSensorStatus = nullptr;
}

// An area must have at least one pixel and one line after the cut. The narrow row is 655 * 50 /
// 65536 = 0.5 mm, about 5 pixels, and no multiple of 8 is left.
TEST(BuildNewScanParameter, EmptyAreasAndOtherModesFailWithoutWriting) {
    const struct {
        const char* name;
        std::function<void(TestHandle&)> setup;
        color_mode mode;
    } rows[] = {
        {"inverted width",
         [](TestHandle& h) {
             h.Set(OPT_TL_X, kMm199_89);
             h.Set(OPT_BR_X, kMm10);
         },
         HV_TRUECOLOR},
        {"empty height",
         [](TestHandle& h) {
             h.Set(OPT_TL_Y, kMm10);
             h.Set(OPT_BR_Y, kMm10);
         },
         HV_TRUECOLOR},
        {"narrower than the pixel multiple", [](TestHandle& h) { h.Set(OPT_BR_X, 655 * 50); }, HV_GRAYSCALE},
        {"automatic colour is no scan mode", [](TestHandle&) {}, HV_AUTO_DETECTION},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TestHandle h(true);
        h.Open();
        r.setup(h);
        // Called for what it stores in the handle. Its result is dropped because each row names
        // the mode itself, which is how HV_AUTO_DETECTION gets to the builder.
        StartJob(h.s);
        SCANPARAMETER_VER200 p;
        std::memset(&p, 0xAB, sizeof p);
        SANE_Status status = SANE_STATUS_GOOD;
        EXPECT_EQ(BuildNewScanParameter(h.s, &p, r.mode, &status), 0);
        EXPECT_EQ(status, SANE_STATUS_INVAL);
        // Two bytes of the fill pattern: a refused call has not begun to write the record.
        EXPECT_EQ(+p.Version, 0xABAB);
    }
}

// Overscan calls of the classic interface.
struct TuneCall {
    // Direction is 1 for an amount of zero or more and 0 for a negative one. Portions 1, 0, 2 and
    // 3 are top, bottom, left and right, and the amount is in 1/600 inch.
    uint16_t direction, amount;
    uint8_t portion;
};
// Global, because RecordTune is called through a plain function pointer and has nowhere else to
// keep the calls.
std::vector<TuneCall> gTuneCalls;
uint32_t RecordTune(uint16_t direction, uint16_t amount, uint8_t portion) {
    gTuneCalls.push_back({direction, amount, portion});
    return 1;
}

TEST(BuildScanParameter, ClassicRecordFromOptionSettings) {
    g_Lld.TuneScanLength = RecordTune;
    struct Row {
        const char* name;
        std::function<void(TestHandle&)> setup;
        color_mode mode;
        // These fields are 16 bits wide, so a larger length or line count is split into a low word
        // and the matching high word.
        uint16_t left, width, length, pixels, lines, hiLength, hiLines, res;
        uint8_t scanMode, bits, method, pages, batch;
        uint16_t ext;
        uint32_t paperLength;
        // The expected calls in the order in which they must arrive.
        std::vector<TuneCall> tune;
    };
    const Row rows[] = {
        {"100 dpi scans at 150, lineart",
         [](TestHandle& h) {
             NoCentre(h);
             // The area of 2479 units holds 1239 whole pixels at 150 dpi, which is 2478 units, and
             // the pixels are then cut to 1232. The 4200 units of length become 2100 lines.
             h.Set(OPT_RESOLUTION, 100);
         },
         HV_THRESHOLDED,
         0,
         2478,
         4200,
         1232,
         2100,
         0,
         0,
         150,
         0,
         1,
         1,
         0,
         1,
         0x9000,
         0,
         {}},
        {"more than 65535 lines carry a high word",
         [](TestHandle& h) {
             NoCentre(h);
             // InitGeometryRanges must run after this change, as the new maximum is read from
             // y_range below. At 600 dpi 40000 units are 80000 lines: high word 1, low word 14464.
             // The length itself still fits into 16 bits, so its high word is 0.
             h.s->ability_ex.ADFMaxLength = 40000;
             InitGeometryRanges(h.s);
             h.s->val[OPT_BR_Y].w = h.s->hw->y_range.max;  // the range's step would cut it
             h.Set(OPT_RESOLUTION, 600);
         },
         HV_GRAYSCALE,
         0,
         2479,
         40000,
         4952,
         80000 - 65536,
         0,
         1,
         600,
         2,
         8,
         1,
         0,
         1,
         0x9000,
         0,
         {}},
        {"duplex preview with ultrasonic and length detection",
         [](TestHandle& h) {
             NoCentre(h);
             h.Set(OPT_SOURCE, "ADF Duplex");
             // ExtScanParam gains 0x4000, 0x10 and 0x08 over the 0x9000 of the other rows. The
             // total of 2 pages and the batch flag of 0 also occur only in this row.
             h.Set(OPT_PREVIEW, SANE_TRUE);
             h.Set(OPT_ULTRASONIC, "Enable");
             h.Set(OPT_ADDITIONAL_LENGTH_DETECTION, "Enable");
             h.Set(OPT_BR_Y, kMm149_918);
         },
         // 1770 / 300 inch: 7080 + 1 in 1/1200 inch
         HV_TRUECOLOR,
         0,
         2479,
         1770,
         2472,
         1770,
         0,
         0,
         300,
         4,
         24,
         4,
         2,
         0,
         0xD018,
         7081,
         {}},
        {"centred, with overscan sent per side",
         [](TestHandle& h) {
             h.Set(OPT_AUTO_CROP_DESKEW, SANE_TRUE);
             // The classic record has no overscan fields in this test; each side goes out as its
             // own TuneScanLength call. Left is sent even though its amount is 0. The width of
             // 2509 gives 2504 pixels.
             h.s->bSupportVertOverScan = h.s->bSupportHorzOverScan = 1;
             h.s->hw->overscan_top_range.max = 98304;  // 1.5 mm: 35 at 600 dpi
             h.s->hw->overscan_bottom_range.max = -98304;
             h.s->hw->overscan_left_range.max = 0;
             h.s->hw->overscan_right_range.max = 166461;  // 2.54 mm: 30 pixels, 60 optical
         },
         // centred: |2480 - 2479| / 2 = 0; 2479 + 30 pixels wide, 4200 + 17 - 17 lines
         HV_GRAYSCALE,
         0,
         2509,
         4200,
         2504,
         4200,
         0,
         0,
         300,
         2,
         8,
         1,
         0,
         1,
         0x9000,
         0,
         {{1, 35, 1}, {0, 35, 0}, {1, 0, 2}, {1, 60, 3}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestHandle h(false);
        h.Open();
        r.setup(h);
        StartJob(h.s);
        // Cleared just before the build, so calls from the row before or from the setup are not
        // counted.
        gTuneCalls.clear();
        SCANPARAMETER p;
        std::memset(&p, 0xAB, sizeof p);
        SANE_Status status = SANE_STATUS_IO_ERROR;
        ASSERT_EQ(BuildScanParameter(h.s, &p, r.mode, &status), 1);
        EXPECT_EQ(status, SANE_STATUS_GOOD);
        EXPECT_EQ(+p.Left, r.left);
        EXPECT_EQ(+p.Top, 0);
        EXPECT_EQ(+p.Width, r.width);
        EXPECT_EQ(+p.Length, r.length);
        EXPECT_EQ(+p.PixelNum, r.pixels);
        EXPECT_EQ(+p.LineNum, r.lines);
        EXPECT_EQ(+p.HiWordLength, r.hiLength);
        EXPECT_EQ(+p.HiWordLineNum, r.hiLines);
        EXPECT_EQ(+p.XRes, r.res);
        EXPECT_EQ(+p.YRes, r.res);
        EXPECT_EQ(+p.ScanMode, r.scanMode);
        EXPECT_EQ(+p.BitsPerPixel, r.bits);
        EXPECT_EQ(+p.ScanMethod, r.method);
        EXPECT_EQ(+p.byTotalpages, r.pages);
        EXPECT_EQ(+p.EnableBatchScan, r.batch);
        EXPECT_EQ(+p.ExtScanParam, r.ext);
        EXPECT_EQ(+p.wPaperLength, r.paperLength);
        EXPECT_EQ(+p.HTPatternNo, 1);
        EXPECT_EQ(+p.Highlight, 0xFF);
        EXPECT_EQ(+p.ColorFilter, 0);
        EXPECT_EQ(p.RExposure + p.GExposure + p.BExposure, 300);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(gTuneCalls.size(), r.tune.size());
        for (size_t i = 0; i < r.tune.size(); ++i) {
            EXPECT_EQ(gTuneCalls[i].direction, r.tune[i].direction) << i;
            EXPECT_EQ(gTuneCalls[i].amount, r.tune[i].amount) << i;
            EXPECT_EQ(gTuneCalls[i].portion, r.tune[i].portion) << i;
        }
    }
    // A failing record sends no overscan.
    TestHandle h(false);
    h.Open();
    h.s->bSupportVertOverScan = 1;
    // A right edge of 0 leaves no width, so the builder has to refuse the area before it sends
    // anything to the driver.
    h.Set(OPT_BR_X, 0);
    gTuneCalls.clear();
    SCANPARAMETER p;
    SANE_Status status = SANE_STATUS_GOOD;
    EXPECT_EQ(BuildScanParameter(h.s, &p, HV_GRAYSCALE, &status), 0);
    EXPECT_EQ(status, SANE_STATUS_INVAL);
    EXPECT_TRUE(gTuneCalls.empty());
    g_Lld.TuneScanLength = nullptr;
}

}  // namespace
