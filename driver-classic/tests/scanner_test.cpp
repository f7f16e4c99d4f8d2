// The scanner base class: feature bit set, SET WINDOW block, transfer sizes, line and pixel boundaries.
#include "driver-classic/device/Scanner.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ClassicFixtures.h"

using classic::CScanner;
using classic::Device_Features;

namespace {

// Reads width bytes from at, most significant first, so one table can check one-, two- and
// four-byte fields: 1D E2 with width 2 gives 0x1DE2, which is 7650. A width above 4 would shift
// the leading bytes out of the 32-bit result.
uint32_t BE(const uint8_t* at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | at[i];
    return v;
}

}  // namespace

TEST(ClassicScanner, FeatureBitSetEdges) {
    const Device_Features onlyEnd[] = {0};
    // The 0 ends a list and is not itself a feature, so GetFeature(0) must stay false for all
    // three scanners. 63 and 64 sit on either side of a byte and a 64-bit boundary, and 71 is the
    // last of the group of eight that 64 opens.
    const Device_Features high[] = {1, 63, 64, 71, 0};
    CScanner none;
    CScanner empty(onlyEnd);
    CScanner edges(high);
    // The range starts below the first feature number and runs past the highest listed one, so
    // numbers outside the list have to answer false as well.
    for (Device_Features n = -1; n <= 80; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(none.GetFeature(n));
        EXPECT_FALSE(empty.GetFeature(n));
        EXPECT_EQ(edges.GetFeature(n), n == 1 || n == 63 || n == 64 || n == 71);
    }
}

TEST(ClassicScanner, WindowBlock) {
    SelectedModel model("CModelBI");  // no feature 52: duplex counts both sides
    InquiryBlock().Store();
    struct Case {
        const char* name;
        SCANPARAMETER p;
        // Byte offset and byte count of the checked field within the window block; BE reads it
        // big-endian.
        size_t at, width;
        uint32_t expected;
    };
    // Starts from an all-zero parameter block, so a row states just the fields that matter to it.
    auto p = [](auto set) {
        SCANPARAMETER v{};
        set(v);
        return v;
    };
    // Some values are checked in two pieces. The line count has its low 16 bits at 47 and the next
    // 8 at 60: 5000 duplex lines give 10000 and 0. 0xFFFFFFFF is the open length and is kept,
    // while 0x80000000 cannot double within 32 bits and comes out as FF FF FE, one below the open
    // value. Bytes per line are split over 45 and 59: 2550 x 24 / 8 = 7650. Left becomes 301 x 4 =
    // 1204, or 301 / 2 = 150 with bit 6, and 5 pages halve to 3, rounded up.
    const Case cases[] = {
        {"duplex doubles the lines", p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.LineNum = 5000; }), 47, 2,
         10000},
        {"duplex high byte", p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.LineNum = 5000; }), 60, 1, 0},
        {"open length stays open",
         p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.LineNum = 0xFFFF, v.HiWordLineNum = 0xFFFF; }), 47, 2,
         0xFFFF},
        {"open length high byte",
         p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.LineNum = 0xFFFF, v.HiWordLineNum = 0xFFFF; }), 60, 1,
         0xFF},
        {"too many to double",
         p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.LineNum = 0, v.HiWordLineNum = 0x8000; }), 47, 2,
         0xFFFE},
        {"too many to double, high",
         p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.LineNum = 0, v.HiWordLineNum = 0x8000; }), 60, 1, 0xFF},
        {"Left with bit 6 halved", p([](SCANPARAMETER& v) { v.Left = 301, v.ExtScanParam = 0x40; }), 6, 4,
         150},
        {"Left times 4", p([](SCANPARAMETER& v) { v.Left = 301; }), 6, 4, 1204},
        {"JPEG composition", p([](SCANPARAMETER& v) { v.ScanMode = 8, v.ExtScanParam = 1; }), 25, 1, 5},
        {"JPEG bits", p([](SCANPARAMETER& v) { v.ScanMode = 8, v.ExtScanParam = 1; }), 26, 1, 8},
        {"JPEG compression type", p([](SCANPARAMETER& v) { v.ScanMode = 8, v.ExtScanParam = 1; }), 32, 1, 3},
        {"JPEG argument", p([](SCANPARAMETER& v) { v.ScanMode = 8, v.ExtScanParam = 1; }), 33, 1, 2},
        {"JPEG offset 65",
         p([](SCANPARAMETER& v) { v.ScanMode = 8, v.ExtScanParam = 1, v.CompressionArgument = 77; }), 65, 1,
         77},
        {"colour bytes per line",
         p([](SCANPARAMETER& v) { v.ScanMode = 4, v.BitsPerPixel = 24, v.PixelNum = 2550; }), 45, 2, 7650},
        {"colour bytes per line, high",
         p([](SCANPARAMETER& v) { v.ScanMode = 4, v.BitsPerPixel = 24, v.PixelNum = 2550; }), 59, 1, 0},
        {"halftone pattern", p([](SCANPARAMETER& v) { v.ScanMode = 1, v.HTPatternNo = 3; }), 27, 2, 2},
        {"invert", p([](SCANPARAMETER& v) { v.Invert = 1; }), 29, 1, 0x83},
        {"gray filter code", p([](SCANPARAMETER& v) { v.ScanMode = 2, v.ColorFilter = 2; }), 42, 1,
         0x40 | 2 << 3},
        {"feeder batch flags", p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.EnableBatchScan = 1; }), 57, 1,
         0x90},
        {"duplex page count halved", p([](SCANPARAMETER& v) { v.ScanMethod = 4, v.byTotalpages = 5; }), 62, 1,
         3},
        {"quality bit", p([](SCANPARAMETER&) {}), 49, 1, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        classic::HV_WindowDescription w;
        CScanner::GetWindowDescriptor(&w, &c.p);
        EXPECT_EQ(BE(w.bytes + c.at, c.width), c.expected);
        // These two bytes are expected to be the same whatever the parameters, so they are checked
        // for each row.
        EXPECT_EQ(w.bytes[40], 0xFF);
        EXPECT_EQ(w.bytes[41], 0x1D);
    }
    // The member form clears the quality bit for a gray scan of a binary request.
    model->blGrayScanForBinary = true;
    classic::HV_WindowDescription w;
    // This form takes its parameters from the scanner object. The last table row shows the static
    // form setting bit 0x10 of byte 49 for an all-zero request.
    model->GetWindowDescriptor(&w);
    EXPECT_EQ(w.bytes[49] & 0x10, 0);
}

TEST(ClassicScanner, TransferSizes) {
    const Device_Features feature23[] = {23, 0};
    struct Case {
        const char* name;
        const Device_Features* list;
        uint32_t nominal;
        uint8_t mode, bits, method, batch;
        uint16_t pixels, yres;
        // 1-bit data get 65536 / 24 = 2730, rounded down, while mode 8 keeps the nominal size
        // although its row also says 1 bit. With feature 23 the smaller of the nominal size and
        // one inch of lines wins: 200 x 300 = 60000 is below 262144, but 2000 x 300 = 600000 is
        // not, so 262144 stays.
        uint32_t expected;
    } cases[] = {
        {"1-bit", nullptr, 0x10000, 0, 1, 0, 0, 0, 0, 2730},
        {"24-bit colour", nullptr, 0x10000, 4, 24, 0, 0, 0, 0, 65536},
        {"device JPEG", nullptr, 0x10000, 8, 1, 0, 0, 0, 0, 65536},
        {"feature 23, one inch exceeds", feature23, 0x40000, 2, 8, 1, 0, 2000, 300, 0x40000},
        {"feature 23, one inch is less", feature23, 0x40000, 2, 8, 1, 0, 200, 300, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScanner scanner(c.list);
        scanner.dwTransferSize = c.nominal;
        scanner.NewScanParameter.ScanMode = c.mode;
        scanner.NewScanParameter.BitsPerPixel = c.bits;
        scanner.NewScanParameter.ScanMethod = c.method;
        scanner.NewScanParameter.EnableBatchScan = c.batch;
        scanner.NewScanParameter.PixelNum = c.pixels;
        scanner.NewScanParameter.YRes = c.yres;
        EXPECT_EQ(scanner.GetTransferSize(), c.expected);
    }
}

TEST(ClassicScanner, LineAndPixelBoundaries) {
    struct Case {
        uint8_t sensor;
        uint16_t inquiryLines;
        uint8_t method, mode, callerMode;
        // Rows one to three: the inquiry line count applies only with value 8 in the sensor byte,
        // and a count of 0 gives 1. Rows four and five: mode 6 gives 2, even over a count of 7,
        // and it is enough that the caller's saved mode is 6.
        uint32_t expected;
    } lines[] = {
        {8, 0, 4, 2, 2, 1}, {8, 6, 4, 2, 2, 6}, {0, 6, 4, 2, 2, 1}, {8, 7, 4, 6, 6, 2}, {0, 0, 1, 2, 6, 2},
    };
    for (const Case& c : lines) {
        SCOPED_TRACE(c.inquiryLines * 100 + c.mode);
        InquiryBlock().Set(91, {c.sensor}).Word(142, c.inquiryLines).Store();
        CScanner scanner;
        scanner.NewScanParameter.ScanMethod = c.method;
        scanner.NewScanParameter.ScanMode = c.mode;
        scanner.SaveScanParameter.ScanMode = c.callerMode;
        EXPECT_EQ(scanner.GetLineBoundary(), c.expected);
    }
    // Device side from the inquiry (0 counts as 1); caller side with feature 29.
    InquiryBlock().Set(54, {3, 0, 2, 8, 7, 9}).Set(64, {4}).Store();
    struct Pixel {
        uint8_t mode, bits, pattern;
        // The inquiry bytes differ, so a result shows its source: colour takes the 3 from byte 54,
        // pattern 4 the 9 from byte 59, pattern 2 the 7 from byte 58.
        uint32_t device, callerWith29;
    } pixels[] = {
        {0, 1, 0, 8, 8}, {1, 1, 4, 9, 8},  {1, 1, 2, 7, 8},  {2, 8, 0, 1, 1},
        {2, 4, 0, 2, 2}, {4, 24, 0, 3, 1}, {6, 24, 0, 2, 2}, {8, 24, 0, 1, 1},
    };
    // Held for its effect alone: the boundary functions are static and get no scanner, so feature
    // 29 has to come from the selected model.
    SelectedModel with29("CModelAE");
    for (const Pixel& c : pixels) {
        SCOPED_TRACE(c.mode * 10 + c.pattern);
        SCANPARAMETER p{};
        p.ScanMode = c.mode;
        p.BitsPerPixel = c.bits;
        p.HTPatternNo = c.pattern;
        EXPECT_EQ(CScanner::GetPixelBoundaryFWSide(&p), c.device);
        EXPECT_EQ(CScanner::GetPixelBoundaryAPSide(&p), c.callerWith29);
    }
    // A 0 counts as 1. Neighbouring numbers share no factor, so their LCM is their product: 65535
    // x 65534 = 4294770690 still fits in 32 bits, while the last pair overflows and is held at
    // 0xFFFFFFFF.
    EXPECT_EQ(classic::GetLCM(0, 6), 6u);
    EXPECT_EQ(classic::GetLCM(65535, 65534), 65535u * 65534u);
    EXPECT_EQ(classic::GetLCM(0xFFFFFFFFu, 0xFFFFFFFEu), 0xFFFFFFFFu);
}
