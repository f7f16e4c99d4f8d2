// The binding line, the gain map and its application, and the worker's refusals and fall-backs, each on
// the smallest image that shows the case.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "bookscan/BSCBookScan.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "toolkit/ikPixels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The threshold is pinned from both sides: eight agreeing samples give a line, seven give
// kBSCNoLine. For a found line, steep tells which coordinate is read from it: x for a given row
// when 1, y for a given column when 0.
TEST(BindingLine, Cases) {
    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<int32_t> dottedColumns;  // column samples k carrying a dot in row 20 (0 for all: uniform)
        uint8_t uniform;
        int32_t result;
        uint8_t steep;
        int32_t at;  // line coordinate at 0
    } cases[] = {
        {"all zero", 64, 48, {}, 0, kBSCNoLine, 0, 0},
        {"uniform: the row line x = 8 wins the tie", 40, 30, {}, 90, 0, 1, 8},
        {"eight agreeing samples", 256, 256, {10, 11, 12, 13, 14, 15, 16, 17}, 0, 0, 0, 20},
        {"seven agreeing samples", 256, 256, {10, 11, 12, 13, 14, 15, 16}, 0, kBSCNoLine, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(size_t(c.w) * c.h, c.uniform);
        // Sample k falls in column k * w / 128, rounded down: with w = 256, k = 10 to 17 marks
        // columns 20, 22, ... 34. A dotted case needs h above 20, or this write leaves the image.
        for (int32_t k : c.dottedColumns) image[size_t(20) * c.w + size_t((k * c.w) >> 7)] = 10;
        // The sevens are markers: after a refusal, line.a must still be 7, which shows that the
        // caller's line was not overwritten.
        IKLine line{7, 7, 7, 7};
        ASSERT_EQ(BSCDetectBindingLine(image.data(), c.w, c.h, &line), c.result);
        if (c.result != 0) {
            EXPECT_EQ(line.a, 7);
            continue;
        }
        EXPECT_EQ(line.steep, c.steep);
        // The line is measured at both ends of its run, rows 0 to h - 1 when steep and columns 0
        // to w - 1 otherwise. One end alone would not reveal a tilt.
        const int32_t last = (c.steep ? c.h : c.w) - 1;
        EXPECT_NEAR(BSCLineCoordinate(line, 0), c.at, 1);
        EXPECT_NEAR(BSCLineCoordinate(line, last), c.at, 1);
    }
}

// A w × h gray image of `gray`, a vertical binding at column w / 2, and its gain map.
struct GainCase {
    GainCase(int32_t width, int32_t height, uint8_t gray)
        : w(width), h(height), image(size_t(width) * height, gray), mask(size_t(width) * height, 0) {
        // The coefficients read as 1 * x + 0 * y - w / 2 = 0, so w = 40 puts the binding at x =
        // 20, with steep set to 1.
        line = IKLine{1, 0, -(w / 2), 1};
    }
    // Tests change image and mask first and then call this once; the new map lands in gain, which
    // the destructor releases even when a failed ASSERT leaves the test early.
    int32_t Build() { return BSCBuildGainMap(image.data(), w, h, mask.data(), line, &gain); }
    ~GainCase() { FreeMemory(gain); }
    // Valid only after a successful Build, since gain is null until then; that is why the tests
    // ASSERT on Build before reading. The coordinates are not range checked.
    int32_t At(int32_t x, int32_t y) const { return gain[size_t(y) * w + x]; }
    int32_t w, h;
    Bytes image, mask;
    IKLine line;
    int32_t* gain = nullptr;
};

// Gains are fixed point with 1024 as factor one. Paper of 200 gets 1018, which darkens it
// slightly: 200 * 1018 / 1024 is 198 after rounding down.
TEST(GainMap, PaperLevelsAndFilling) {
    {
        SCOPED_TRACE("one gray 200: gain 1018 inside, 1024 on the border and the line");
        GainCase c(40, 30, 200);
        ASSERT_EQ(c.Build(), 0);
        EXPECT_EQ(c.At(10, 10), 1018);
        EXPECT_EQ(c.At(30, 20), 1018);
        for (int32_t y : {0, 15, 29}) EXPECT_EQ(c.At(20, y), 1024) << y;
        EXPECT_EQ(c.At(0, 5), 1024);
        EXPECT_EQ(c.At(39, 5), 1024);
        EXPECT_EQ(c.At(5, 0), 1024);
        EXPECT_EQ(c.At(5, 29), 1024);
    }
    {
        SCOPED_TRACE("paper of 64 or less keeps 1024");
        GainCase c(40, 30, 64);
        ASSERT_EQ(c.Build(), 0);
        EXPECT_EQ(c.At(10, 10), 1024);
    }
    {
        SCOPED_TRACE("a small region enclosed by edges takes the gain of the paper around it");
        GainCase c(40, 30, 200);
        for (int32_t y = 8; y <= 12; ++y) {
            for (int32_t x = 8; x <= 12; ++x) {
                // The ring is the outline of a 5 x 5 square, marked as edge in the mask only. Its
                // image pixels stay 200, while the 3 x 3 inside drops to 100, so a gain taken from
                // the inside itself would differ from 1018.
                const bool ring = y == 8 || y == 12 || x == 8 || x == 12;
                c.mask[size_t(y) * c.w + x] = ring ? kBSCEdge : 0;
                if (!ring) c.image[size_t(y) * c.w + x] = 100;
            }
        }
        ASSERT_EQ(c.Build(), 0);
        EXPECT_EQ(c.At(10, 10), 1018);
        // The edge pixels are filled as well, not just the region they enclose.
        EXPECT_EQ(c.At(8, 10), 1018);
    }
}

TEST(GainMap, EnlargementHoldsTheLargestGains) {
    // This gain lifts a value of 1 to 255. It is large for 32-bit arithmetic: 261120 times a
    // weight of 8225 already exceeds int32_t, so interpolation with fine weights could overflow.
    const int32_t top = 255 * 1024;
    std::vector<int32_t> small(4, top);
    int32_t* big = nullptr;
    ASSERT_EQ(BSCEnlargeGainMap(small.data(), 2, 2, 6, 5, &big), 0);
    // Four equal corners must interpolate to that same value at all 6 * 5 = 30 positions, so a
    // rounding loss shows up as clearly as an overflow.
    for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(big[i], top) << i;
    FreeMemory(big);
}

TEST(GainMap, SmoothingRunsAlongTheBindingOnly) {
    // A single raised row: smoothing along columns spreads it, along rows leaves it.
    const int32_t w = 20, h = 20;
    std::vector<int32_t> map(size_t(w) * h, 1024);
    for (int32_t x = 0; x < w; ++x) map[size_t(10) * w + x] = 1024 + 64;
    // Smoothing works in place, so each direction gets its own copy and map stays as the
    // reference.
    std::vector<int32_t> along = map, across = map;
    ASSERT_EQ(BSCSmoothAlongBinding(along.data(), w, h, 1), 0);
    // Within a row the values are constant, 1024 or 1088, so averaging along rows must return the
    // map unchanged; a swapped direction flag would spread the raised row here.
    ASSERT_EQ(BSCSmoothAlongBinding(across.data(), w, h, 0), 0);
    EXPECT_EQ(along[size_t(10) * w + 5], 1024 + 12);
    EXPECT_EQ(along[size_t(11) * w + 5], 1024 + 8);
    EXPECT_EQ(along[size_t(2) * w + 5], 1024 + 0);  // end rows keep their values
    EXPECT_EQ(across, map);
}

// Row by row from the working map gives the bytes of the whole-map steps (enlarge, smooth, apply), both
// binding directions, enlarged and at the working size, gray and colour.
TEST(ApplyGain, RowByRowEqualsTheWholeMap) {
    const struct {
        int32_t w, h, width, height, layout;
        uint8_t steep;
    } cases[] = {
        {7, 9, 40, 51, kIKRGB, 1},  {7, 9, 40, 51, kIKRGB, 0},   {9, 7, 53, 38, kIKGray, 1},
        {9, 7, 53, 38, kIKRGBX, 0}, {30, 25, 30, 25, kIKRGB, 1}, {30, 25, 30, 25, kIKGray, 0},
        {5, 5, 12, 12, kIKRGB, 1},
    };
    // A fixed seed makes the maps and pixels the same on every run; the unsigned arithmetic wraps
    // modulo 2^32 by definition.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.width << "x" << c.height
                                        << " layout " << c.layout << " steep " << int(c.steep));
        std::vector<int32_t> small(size_t(c.w) * c.h);
        // The + 1 makes the largest gain, 255 * 1024, reachable; 0 is included too.
        for (int32_t& g : small) g = int32_t(next() % (255 * 1024 + 1));
        IKLayout lay{};
        ASSERT_TRUE(ikLayoutOf(c.layout, &lay));
        Bytes image(size_t(c.width) * c.height * lay.bytes);
        // The low byte of this generator repeats after 256 draws, so the pixels take bits 16 to 23
        // instead.
        for (uint8_t& b : image) b = uint8_t(next() >> 16);
        Bytes whole = image, rows = image;
        int32_t* big = nullptr;
        ASSERT_EQ(BSCEnlargeGainMap(small.data(), c.w, c.h, c.width, c.height, &big), 0);
        ASSERT_EQ(BSCSmoothAlongBinding(big, c.width, c.height, c.steep), 0);
        EXPECT_EQ(BSCApplyGain(whole.data(), c.width, c.height, c.layout, big), 0);
        FreeMemory(big);
        // This path gets the small map and both sizes, and does enlarging and smoothing itself. It
        // must stay in step with the three calls above: a rounding change in one path alone breaks
        // the equality below.
        ASSERT_EQ(
            BSCApplyWorkingGain(rows.data(), c.width, c.height, c.layout, small.data(), c.w, c.h, c.steep),
            0);
        // Without this check, two paths that both did nothing would pass as equal.
        EXPECT_NE(whole, image);
        EXPECT_EQ(rows, whole);
    }
}

// A colour pixel's factor is limited by its largest channel, which keeps the hue. With gain 1400,
// 200 would become 273, so the factor drops to 255 * 1024 / 200 = 1305, giving 254, 127 and 63.
// Clamping channels separately would give 255, 136 and 68. Gray is simply clamped to 255. The pad
// byte keeps its 9, and layout 1 leaves the pixel alone yet returns 0.
TEST(ApplyGain, ChannelsShareOneFactor) {
    struct Case {
        int32_t layout;
        Bytes pixel, expected;
        int32_t gain;
    } cases[] = {
        {kIKGray, {200}, {198}, 1018},
        {kIKGray, {200}, {255}, 1400},
        {kIKRGB, {200, 100, 50}, {254, 127, 63}, 1400},
        {kIKRGBX, {200, 100, 50, 9}, {254, 127, 63, 9}, 1400},
        {kIKXRGB, {9, 200, 100, 50}, {9, 254, 127, 63}, 1400},
        {1, {200, 100, 50}, {200, 100, 50}, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Bytes p = c.pixel;
        EXPECT_EQ(BSCApplyGain(p.data(), 1, 1, c.layout, &c.gain), 0);
        EXPECT_EQ(p, c.expected);
    }
}

// A log that cannot be opened reads as an empty string, so a search for an expected message fails,
// but a check that some text is absent would pass on its own.
std::string LogOf(const TempDir& dir) {
    std::ifstream in(dir.file("DebugLog.Log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BookScanWorker, RefusalsAndTheUnfoundBinding) {
    struct Case {
        const char* name;
        int32_t srcMode, desMode;
        uint32_t mode;
        const char* message;
    } refusals[] = {
        {"processing mode 0", 2, 2, 0,
         "Warning! Without assigning any Book Scan Correction processing mode."},
        {"processing mode 4 alone", 2, 2, 4,
         "Warning! Without assigning any Book Scan Correction processing mode."},
        {"source mode 1", 1, 2, 1, "Warning! Not support source image color mode: 1."},
        {"source mode 3", 3, 2, 1, "Warning! Not support source image color mode: 3."},
        {"destination mode 32", 2, 32, 1, "Warning! Not support destination image color mode: 32."},
    };
    Bytes page(64 * 48, 0);
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Declared after dir, so it is destroyed first, while the directory that receives the log
        // still exists.
        ScopedDebugWord word(1, dir.path().c_str());
        uint8_t* out = nullptr;
        // The 5 is a marker: these refusals come before the output size is written. The
        // unsupported colour pair further down differs, as it still reports 64 x 48.
        uint32_t ow = 5, oh = 5;
        EXPECT_EQ(
            BSCBookScanCorrection(page.data(), 64, 48, c.srcMode, c.desMode, 100, c.mode, &out, &ow, &oh),
            -4003);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(ow, 5u);
        const std::string log = LogOf(dir);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Checked!"), std::string::npos);
    }
    struct Copy {
        const char* name;
        int32_t srcMode, desMode, resolution;
        uint32_t mode;
        int32_t result;
        size_t outBytes;  // per pixel; 0: nothing delivered
    } copies[] = {
        {"gray at 100 dpi", 2, 2, 100, 1, 0, 1},       {"gray at 300 dpi", 2, 2, 300, 1, 0, 1},
        {"colour to gray", 4, 2, 150, 1, 0, 1},        {"colour to R, G, B, pad", 4, 8, 150, 1, 0, 4},
        {"gray to colour", 2, 4, 100, 1, -4003, 0},    {"dewarping requested", 4, 8, 150, 3, 0, 4},
        {"dewarping alone, gray", 2, 2, 200, 2, 0, 1},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedDebugWord word(1, dir.path().c_str());
        // Three bytes per pixel are enough for the colour source; the gray cases read the same
        // buffer as one byte per pixel. An all-zero page has no binding line to find.
        Bytes zero(64 * 48 * 3, 0);
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        EXPECT_EQ(BSCBookScanCorrection(zero.data(), 64, 48, c.srcMode, c.desMode, c.resolution, c.mode, &out,
                                        &ow, &oh),
                  c.result);
        // An unfound binding is logged as an error but does not fail the call: where the colour
        // pair is supported, the result is 0 and the page is delivered uncorrected.
        EXPECT_NE(LogOf(dir).find("Error! Can not detect the binding line."), std::string::npos);
        EXPECT_EQ(ow, 64u);
        EXPECT_EQ(oh, 48u);
        if (c.outBytes == 0) {
            EXPECT_EQ(out, nullptr);
            EXPECT_NE(LogOf(dir).find("Error! Not support input value of SrcColorMode:2 and DesColorMode:4."),
                      std::string::npos);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + 64 * 48 * c.outBytes), Bytes(64 * 48 * c.outBytes, 0));
        FreeMemory(out);
    }
}

TEST(PageGeometry, ABlankSpreadHasNoAngles) {
    const int32_t w = 120, h = 90;
    Bytes blank(size_t(w) * h, 0);
    SCContourSet set{};
    ASSERT_EQ(SCInitContourSet(&set, int64_t{w} * h, 1024, 1024), 0);
    ASSERT_EQ(SCTraceContours(blank.data(), w, h, true, &set), 0);
    const IKLine line{1, 0, -60, 1};
    // Starting from 7 proves that the zeros are written by the call and were not there before.
    int32_t angles[2] = {7, 7};
    EXPECT_EQ(BSCEstimatePageAngles(w, h, line, set, angles), 0);
    EXPECT_EQ(angles[0], 0);
    EXPECT_EQ(angles[1], 0);
    // Without content the extents keep their starting values: no page the warp could fill.
    BSCPageMesh meshes[2];
    int32_t widths[2] = {}, heights[2] = {};
    // The call succeeds even on a blank spread, so its return value does not tell whether there is
    // a page; the heights do.
    EXPECT_EQ(BSCBuildPageMeshes(w, h, blank.data(), set, line, angles, meshes, widths, heights), 0);
    EXPECT_LE(heights[0], 0);
    EXPECT_LE(heights[1], 0);
    SCFreeContourSet(&set);
}

// A mesh whose 17 × 17 points all stand at (x, y): every output pixel samples that one position.
BSCPageMesh Still(int32_t x, int32_t y) {
    BSCPageMesh m{};
    for (auto& column : m.p) {
        for (BSCPoint& p : column) p = BSCPoint{x, y};
    }
    return m;
}

TEST(Warp, SamplingAtAndBeyondTheEdges) {
    // An 8 × 4 gray source whose columns count 10, 20, ... 80.
    Bytes src(8 * 4);
    for (int32_t i = 0; i < 32; ++i) src[i] = static_cast<uint8_t>(10 * (i % 8 + 1));
    struct Case {
        const char* name;
        int32_t x, y, outLayout;
        uint8_t expected;
    } cases[] = {
        {"one pixel before the first column: that column", -1, 1, kIKGray, 10},
        {"two pixels before: black", -2, 1, kIKGray, 0},
        {"the last column alone", 7, 1, kIKGray, 80},
        {"beyond the last column: black", 9, 1, kIKGray, 0},
        {"below the last row: black", 3, 5, kIKGray, 0},
        {"gray to colour writes nothing", 3, 1, kIKRGB, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer has room for 3 x 3 colour pixels, and 77 differs from both black and the
        // source columns, so untouched output can be told from output painted black.
        Bytes out(3 * 3 * 3, 77);
        BSCWarpPageMesh(src.data(), 8, 4, kIKGray, 3, 3, 0, 0, Still(c.x, c.y), 3, 3, c.outLayout,
                        out.data());
        EXPECT_EQ(out[0], c.expected);
        // The last byte written: index 8 for nine gray pixels, 26 for nine colour pixels of three
        // bytes.
        EXPECT_EQ(out[c.outLayout == kIKGray ? 8 : 26], c.expected);
    }
}

TEST(Warp, PagesPlacedByTheirBindingCorners) {
    // Colour source of one value; page 1's binding corners 5 rows above page 0's: F = -5.
    Bytes src(20 * 20 * 3, 200);
    BSCPageMesh meshes[2] = {Still(5, 5), Still(5, 5)};
    // Points are indexed by column, then row, so [16][16] is the lower right corner of page 0 and
    // [0][16] the lower left of page 1, which meet at the binding. Their y values give F = 10 - 15
    // = -5.
    meshes[0].p[16][16] = BSCPoint{10, 15};
    meshes[1].p[0][16] = BSCPoint{10, 10};
    const int32_t widths[2] = {4, 6}, heights[2] = {10, 8};
    uint8_t* out = reinterpret_cast<uint8_t*>(&src);  // replaced, not released
    uint32_t ow = 0, oh = 0;
    ASSERT_EQ(BSCDewarpPages(src.data(), 20, 20, kIKRGB, 1, meshes, widths, heights, kIKRGBX, &out, &ow, &oh),
              0);
    ASSERT_NE(out, reinterpret_cast<uint8_t*>(&src));
    // The widths add up, 4 + 6 = 10. The height covers the lower page end: page 0 fills rows 5 to
    // 14 and page 1 rows 0 to 7, so 15 rows.
    EXPECT_EQ(ow, 10u);
    EXPECT_EQ(oh, 15u);  // page 0 at row 5, page 1 at row 0
    auto px = [&](uint32_t x, uint32_t y) { return out + (size_t(y) * ow + x) * 4; };
    // The source is 200 throughout, so 0 marks pixels outside both pages: row 4 lies just above
    // page 0, and row 8 just below page 1, whose first column is 4.
    EXPECT_EQ(px(0, 4)[0], 0);
    EXPECT_EQ(px(0, 5)[0], 200);
    EXPECT_EQ(px(4, 0)[0], 200);
    EXPECT_EQ(px(4, 8)[0], 0);
    // The fourth byte must be 0 inside the pages as well as in the gaps.
    for (uint32_t i = 0; i < ow * oh; ++i) EXPECT_EQ(out[4 * i + 3], 0) << i;
    FreeMemory(out);
}

}  // namespace
