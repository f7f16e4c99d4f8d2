// The dynamic threshold's parts against their documented cases, and the layer above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "ThresholdBlock.h"
#include "core/Config.h"
#include "core/Convert.h"
#include "entries/Interface_INT.h"
#include "include/Lumetra.h"
#include "threshold/DynamicThreshold.h"

namespace {

// The product settings at their defaults, as the library's start-up leaves them.
const bool kDefaults = (GetProductSetting(nullptr, nullptr, 0, nullptr), true);

// The name says gray, but bits may be 24 or 32 as well, and the colour tests pass those.
// ThresholdBlock makes the block; a test then overrides the members its case is about.
NIDATA GrayBlock(uint32_t w, uint32_t h, uint16_t dpi, uint8_t bits = 8) {
    return ThresholdBlock(w, h, dpi, bits);
}

// --- DoScanEye: defaults, output mode and refused input.

TEST(DoScanEye, WritesDefaultsBack) {
    // A zero dy comes back as 20 and a zero bpl as width / 8 rounded down: 1001 / 8 = 125, so the
    // reported width is 125 * 8 = 1000 and the last pixel column is dropped. A bpl that is given
    // wins over the page width: 10 bytes make 80 pixels for a page 64 wide.
    struct Case {
        uint32_t width;
        uint8_t dy;
        uint16_t bpl;
        uint8_t wantDy;
        uint16_t wantBpl;
        uint32_t wantWidth;
    } cases[] = {{1001, 0, 0, 20, 125, 1000}, {1001, 7, 0, 7, 125, 1000}, {64, 0, 10, 20, 10, 80}};
    for (const Case& c : cases) {
        NIDATA ni = GrayBlock(c.width, 40, 200);
        ni.OutImage.BW.DyThreshold = c.dy;
        ni.OutImage.BW.BytesPerLine = c.bpl;
        std::vector<uint8_t> src(uint64_t{c.width} * 40, 200);
        // The fill is neither black nor white, so a byte that the call skips fails the white check
        // below.
        std::vector<uint8_t> dst(uint64_t{c.wantBpl} * 40 + 16, 0xAA);
        long status = 0;
        EXPECT_EQ(DoScanEye(dst.data(), src.data(), &ni, 40, &status, 0), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(+ni.OutImage.BW.DyThreshold, c.wantDy) << c.width;
        // The level also lands in a global. MarkEdges takes no such argument, so tests that call
        // the steps directly set this global themselves first.
        EXPECT_EQ(g_nDyThreshold, c.wantDy);
        EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, c.wantBpl);
        EXPECT_EQ(+ni.OutImage.ImageWidth, c.wantWidth);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 40u);
        // A flat light page is white throughout.
        const uint64_t whole = std::min<uint64_t>(c.wantBpl, c.width / 8);
        // White is a set bit here. The check stops at the bytes that the page fills whole: for the
        // 64 pixel page in 10 byte lines that is 8, and the 2 bytes past the page edge are left
        // open.
        for (uint64_t y = 0; y < 40; ++y)
            for (uint64_t i = 0; i < whole; ++i) ASSERT_EQ(dst[y * c.wantBpl + i], 0xFF) << y << " " << i;
    }
}

// A page of gray 30 would leave black in the destination if it were packed. With OutMode 0 the
// call still succeeds and reports the size, here the full 100 pixels and not a multiple of 8.
TEST(DoScanEye, OutModeZeroLeavesDestination) {
    NIDATA ni = GrayBlock(100, 60, 300);
    ni.OutImage.OutMode = 0;
    std::vector<uint8_t> src(100 * 60, 30);
    std::vector<uint8_t> dst(13 * 60, 0x5A);
    long status = 0;
    EXPECT_EQ(DoScanEye(dst.data(), src.data(), &ni, 60, &status, 0), 0);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 100u);
    for (uint8_t b : dst) ASSERT_EQ(b, 0x5A);
}

// 32 bits per pixel give four samples. The refusal shows in two places, the returned code and the
// finer reason in status, and callers up to INT_lThreshold see the same pair.
TEST(DoScanEye, RefusesFourSamples) {
    NIDATA ni = GrayBlock(16, 16, 300, 32);
    std::vector<uint8_t> src(16 * 16 * 4, 100);
    std::vector<uint8_t> dst(2 * 16);
    long status = 0;
    EXPECT_EQ(DoScanEye(dst.data(), src.data(), &ni, 16, &status, 0), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
}

// Both sides of each switch point are listed: 250, 500 and 900 dpi already belong to the higher
// factor. RunBand picks its converter by this factor, so a moved limit changes which band step the
// later tests run.
TEST(DoScanEye, BandFactors) {
    const struct {
        uint16_t dpi;
        int f;
    } cases[] = {{100, 2}, {249, 2}, {250, 3}, {499, 3}, {500, 4}, {899, 4}, {900, 8}, {1200, 8}};
    for (const auto& c : cases) EXPECT_EQ(BandFactor(c.dpi), c.f) << c.dpi;
}

TEST(DoScanEye, GlobalLevel) {
    // The values fit the midpoint of paper and dark, held to 128 and to the paper: (200 + 40) / 2
    // = 120, while (250 + 40) / 2 = 145 is cut to 128. With dark 180 above paper 100 the midpoint
    // 140 is not used and the paper level itself comes back.
    const struct {
        uint8_t paper, dark, want;
    } cases[] = {{200, 40, 120}, {250, 40, 128}, {100, 100, 100}, {100, 180, 100}, {130, 130, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(GlobalLevel(c.paper, c.dark), c.want) << int{c.paper} << " " << int{c.dark};
}

// Regime from the marks of rows 2.. and columns 1..: s strong and n - s plain marks.
TEST(DoScanEye, RegimeFromStrongShare) {
    // The share of strong marks decides. 4 of 8 is one half and gives 1; 2 of 5 and 20 of 50 are
    // 40 per cent and give 40; 10 of 31 is about 32 per cent and falls back to 30, the same answer
    // as a page with no marks.
    const struct {
        int strong, plain, want;
    } cases[] = {{0, 0, 30}, {5, 0, 1}, {4, 4, 1}, {1, 3, 30}, {2, 3, 40}, {20, 30, 40}, {10, 21, 30}};
    for (const auto& c : cases) {
        const uint64_t w = 20, h = 10;
        std::vector<uint8_t> marks(w * (h + 1), 0);
        // Marks outside the counted rows and column 0 do not count.
        marks[0] = 0x44;
        // The three stray marks sit in row 0, in row 1 and in column 0 of row 5, and each is
        // strong. If they counted, the 0:0 case would hold strong marks alone, like 5:0, and give
        // 1 instead of 30.
        marks[w + 3] = 0x44;
        marks[5 * w] = 0x0C;
        int k = 0;
        // A strong mark carries 0x40 or 0x04, one bit for each half of the byte; alternating
        // between 0xC0 and 0x0E tests both halves. The index k fills 19 columns a row from column
        // 1 of row 2, so the 50 marks of the largest case end in row 4, above the stray mark of
        // row 5.
        for (int i = 0; i < c.strong; ++i, ++k) marks[(2 + k / 19) * w + 1 + k % 19] = (i % 2) ? 0xC0 : 0x0E;
        // k runs on from the loop above, so the plain marks follow the strong ones and overwrite
        // none of them.
        for (int i = 0; i < c.plain; ++i, ++k) marks[(2 + k / 19) * w + 1 + k % 19] = (i % 2) ? 0xA0 : 0x08;
        EXPECT_EQ(ChooseRegime(marks.data(), w, h), c.want) << c.strong << ":" << c.plain;
    }
}

// A horizontal step in row 2 of a reduced image 8 wide: the mark lands on the darker pixel; plain
// marks need the lighter side at 191 or below, strong ones do not.
TEST(DoScanEye, EdgeMarksAndThe191Rule) {
    // Earlier DoScanEye calls leave their own level in this global, so it is set here to keep the
    // result free of test order. The steps in the table are measured against it: 20 is enough for
    // a plain mark, 40 makes a strong one, 10 makes none.
    g_nDyThreshold = 20;
    const struct {
        int light, dark;
        uint8_t wantOnDark;
    } cases[] = {{192, 172, 0x00}, {191, 171, 0xA0}, {192, 152, 0xE0},
                 {100, 90, 0x00},  {100, 60, 0xE0},  {150, 125, 0xA0}};
    for (const auto& c : cases) {
        const uint64_t w = 8, h = 3;
        std::vector<uint8_t> reduced(w * (h + 1), static_cast<uint8_t>(c.light));
        // Row 2 alone gets the step, from column 4 on. The rows around it stay light, so the dark
        // half also differs from its vertical neighbours; the check therefore masks the mark with
        // 0xF0 and looks at the upper four bits alone.
        for (uint64_t j = 4; j < w; ++j) reduced[2 * w + j] = static_cast<uint8_t>(c.dark);
        std::vector<uint8_t> marks(w * (h + 1), 0);
        MarkEdges(reduced.data(), marks.data(), w, h);
        EXPECT_EQ(marks[2 * w + 4] & 0xF0, c.wantOnDark) << c.light << "->" << c.dark;
        // The pixel right of the step sees it two pixels away only.
        EXPECT_EQ(marks[2 * w + 3], 0) << c.light << "->" << c.dark;
    }
    // A light pixel right of a dark one: the mark goes to the dark pixel on the left.
    const uint64_t w = 8, h = 3;
    // The same step mirrored: 150 - 60 = 90 is far above twice the level, so column 3, the last
    // dark one, gets the strong mark 0xE0 and the light column 4 gets nothing in those bits.
    std::vector<uint8_t> reduced(w * (h + 1), 60);
    for (uint64_t j = 4; j < w; ++j) reduced[2 * w + j] = 150;
    std::vector<uint8_t> marks(w * (h + 1), 0);
    MarkEdges(reduced.data(), marks.data(), w, h);
    EXPECT_EQ(marks[2 * w + 3] & 0xF0, 0xE0);
    EXPECT_EQ(marks[2 * w + 4] & 0xF0, 0x00);
}

// --- Band steps.

TEST(BandSteps, GammaEntries) {
    uint8_t table[256];
    // The curve takes the given paper level to 165 and keeps 0 and 255. The entries fit 255 * (i /
    // 255) ^ g with g chosen for that: for paper 128 g is about 0.632, so entry 1 is about 7.7 and
    // rounds to 8, and entry 2 is about 11.9 and rounds to 12.
    MakeDynamicGamma(128, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 8);
    EXPECT_EQ(table[2], 12);
    EXPECT_EQ(table[3], 15);
    EXPECT_EQ(table[128], 165);
    EXPECT_EQ(table[255], 255);
    // Paper 165 is the fixed point, where the exponent is 1 and the table changes nothing. Above
    // it the curve darkens: 200 goes down to 165.
    MakeDynamicGamma(165, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
    MakeDynamicGamma(200, table);
    EXPECT_EQ(table[200], 165);
    // Paper 0 and 255 are the ends where the exponent degenerates. Paper 0 turns the whole table
    // white, entry 0 included; paper 255 turns it black except for entry 255.
    MakeDynamicGamma(0, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 255);
    MakeDynamicGamma(255, table);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(table[i], 0);
    EXPECT_EQ(table[255], 255);
}

// What one band step leaves behind: the page as full size gray, its block means, and the dark
// level found from those means.
struct BandRun {
    std::vector<uint8_t> gray, reduced;
    uint8_t dark;
};

// Runs the converter that belongs to the block's resolution, so a test picks a band by its dpi
// alone. The planes start at zero, which lets a test see cells that the step never wrote.
BandRun RunBand(const NIDATA& ni, const std::vector<uint8_t>& src, uint8_t paper, int force = 0) {
    const int f = BandFactor(ni.InImage.XRes);
    BandRun r;
    r.gray.assign(uint64_t{ni.InImage.Pixel} * ni.InImage.Line, 0);
    // One row and one byte more than the reduced image needs. For a page one pixel wide, Pixel / f
    // is 0 and the extra byte keeps the buffer from being empty.
    r.reduced.assign(uint64_t{ni.InImage.Pixel / f} * (ni.InImage.Line / f + 1) + 1, 0);
    // The converters take this value both ways: the paper level goes in, choosing between the
    // gamma and the plain path, and the dark level comes back in its place.
    r.dark = paper;
    switch (f) {
        case 2:
            Convert200dpiGamma(r.gray.data(), src.data(), r.reduced.data(), &ni, &r.dark, 100, force);
            break;
        case 3:
            Convert300dpiGamma(r.gray.data(), src.data(), r.reduced.data(), &ni, &r.dark, 100, force);
            break;
        case 4:
            Convert600dpiGamma(r.gray.data(), src.data(), r.reduced.data(), &ni, &r.dark, 100, force);
            break;
        default:
            ConvertNdpiGamma(r.gray.data(), src.data(), r.reduced.data(), &ni, &r.dark, 100, f, force);
    }
    return r;
}

TEST(BandSteps, PathsAndBlockMeans) {
    // 5 x 5 at 200 dpi on the gamma path: all 25 pixels mapped, 2 x 2 means, the third row untouched.
    NIDATA ni = GrayBlock(5, 5, 200);
    std::vector<uint8_t> src(25);
    // Values 100, 104 up to 196 differ at every pixel, so a mean over the wrong four pixels gives
    // a different number.
    for (int i = 0; i < 25; ++i) src[i] = static_cast<uint8_t>(100 + 4 * i);
    uint8_t table[256];
    MakeDynamicGamma(128, table);
    BandRun r = RunBand(ni, src, 128);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(r.gray[i], table[src[i]]) << i;
    // The mean is taken over the mapped values, not mapped afterwards, and the shift rounds down.
    // Block (1, 1) of the two blocks a row is reduced[3] and covers pixels 12, 13, 17 and 18 of
    // the rows 5 wide.
    EXPECT_EQ(r.reduced[0], (table[src[0]] + table[src[1]] + table[src[5]] + table[src[6]]) >> 2);
    EXPECT_EQ(r.reduced[3], (table[src[12]] + table[src[13]] + table[src[17]] + table[src[18]]) >> 2);
    // Cell 4 would start a third row of blocks. The fifth pixel row is too short for one, so the
    // cell keeps the zero from RunBand.
    EXPECT_EQ(r.reduced[4], 0);
    // Paper 165 maps identically, 166 takes the plain path: both leave the values as they are.
    for (uint8_t paper : {165, 166}) {
        r = RunBand(ni, src, paper);
        EXPECT_EQ(r.gray, src) << int{paper};
    }
    // A forced gamma darkens light paper.
    r = RunBand(ni, src, 200, 1);
    MakeDynamicGamma(200, table);
    // Without the force flag paper 200 takes the plain path and 100 would stay 100. The forced
    // table brings it down to about 48.
    EXPECT_EQ(r.gray[0], table[src[0]]);
    // 7 x 7 at 300 dpi: 3 x 3 means by 9, row and column 6 mapped but in no mean.
    NIDATA n3 = GrayBlock(7, 7, 300);
    std::vector<uint8_t> s3(49, 60);
    // Pixels 6 and 48 lie in column 6 of rows 0 and 6, outside the two by two blocks of 3 x 3.
    // Their value 10 would pull a mean below table[60] if a block reached that far.
    s3[6] = 10;
    s3[48] = 10;
    r = RunBand(n3, s3, 100);
    MakeDynamicGamma(100, table);
    EXPECT_EQ(r.gray[6], table[10]);
    EXPECT_EQ(r.gray[48], table[10]);
    EXPECT_EQ(r.reduced[0], table[60]);
    EXPECT_EQ(r.reduced[3], table[60]);
}

TEST(BandSteps, DarkLevel) {
    // Plain gray path: one black block halves the share (Pixel x Line / 200 instead of / 100).
    NIDATA ni = GrayBlock(40, 40, 200);
    std::vector<uint8_t> src(1600, 200);
    // 400 blocks; limit 16 pixels: the level lies above the first 16 blocks' value.
    for (int i = 0; i < 20; ++i) src[(i / 10) * 2 * 40 + (i % 10) * 2] = 0;  // 20 blocks of mean 150
    // Each of the 20 blocks holds one black pixel: (0 + 3 * 200) / 4 = 150. Counting blocks up
    // from black passes the limit of 1600 / 100 = 16 within the 150s, and the level is one above
    // that value.
    BandRun r = RunBand(ni, src, 200);
    EXPECT_EQ(r.dark, 151);
    src[38 * 40 + 38] = src[38 * 40 + 39] = src[39 * 40 + 38] = src[39 * 40 + 39] = 0;  // one black block
    r = RunBand(ni, src, 200);
    EXPECT_EQ(r.dark, 151);  // limit 8: the 9th block is still one of the 150s
    // All blocks 255 and more blocks than the limit: the level saturates at 255.
    std::vector<uint8_t> white(1600, 255);
    // The level is one above the block value, and 255 + 1 would wrap to 0 in a byte, so it has to
    // stop at 255.
    EXPECT_EQ(RunBand(ni, white, 255).dark, 255);
    // One pixel wide: no blocks, the level is 1.
    NIDATA thin = GrayBlock(1, 30, 200);
    std::vector<uint8_t> column(30, 100);
    // With factor 2 a page one pixel wide has 1 / 2 = 0 blocks a row, and the count starts and
    // ends with nothing.
    EXPECT_EQ(RunBand(thin, column, 100).dark, 1);
}

// The same random picture goes in as RGB, as RGBX and as XRGB and must give equal planes and dark
// levels. Paper 120 takes the gamma path and 200 the plain one, so both are compared in every
// band.
TEST(BandSteps, ColourLayoutsAgree) {
    std::mt19937 rng(5);
    for (uint16_t dpi : {200, 300, 600, 1200}) {
        for (uint8_t filter : {0, 1, 2, 3, 7}) {
            // Neither 37 nor 29 divides by 2, 3, 4 or 8, so each band has pixels left over at the
            // right and the bottom.
            const uint32_t w = 37, h = 29;
            std::vector<uint8_t> rgb(w * h * 3);
            for (auto& v : rgb) v = static_cast<uint8_t>(rng());
            std::vector<uint8_t> rgbx(w * h * 4), xrgb(w * h * 4);
            for (uint32_t i = 0; i < w * h; ++i) {
                for (int k = 0; k < 3; ++k) {
                    rgbx[4 * i + k] = rgb[3 * i + k];
                    xrgb[4 * i + 1 + k] = rgb[3 * i + k];
                }
                // The unused byte is random and not zero, so a converter that read it as a sample
                // would make the layouts differ.
                rgbx[4 * i + 3] = xrgb[4 * i] = static_cast<uint8_t>(rng());
            }
            for (uint8_t paper : {120, 200}) {
                NIDATA n24 = GrayBlock(w, h, dpi, 24);
                n24.OutImage.BW.ColorFilter = filter;
                NIDATA n32 = GrayBlock(w, h, dpi, 32);
                n32.OutImage.BW.ColorFilter = filter;
                const BandRun a = RunBand(n24, rgb, paper);
                const BandRun b = RunBand(n32, rgbx, paper);
                // The block is reused with the filler byte moved to the front; the filter and the
                // size stay as set above.
                n32.InImage.ScanMode = LM_MODE_XRGB;
                const BandRun c = RunBand(n32, xrgb, paper);
                EXPECT_EQ(a.gray, b.gray) << dpi;
                EXPECT_EQ(a.gray, c.gray) << dpi;
                EXPECT_EQ(a.reduced, c.reduced) << dpi;
                EXPECT_EQ(a.dark, c.dark) << dpi;
                if (paper == 200 && filter >= 1) {
                    // On the plain path a filter passes one sample through unchanged: 1, 2 and 3
                    // choose the first, second and third, and 7 acts like 3. Filter 0 is compared
                    // across the layouts but not with a single sample.
                    const int k = filter > 3 ? 2 : filter - 1;
                    for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(a.gray[i], rgb[3 * i + k]);
                }
            }
        }
    }
}

// --- Kernels and the window level.

struct KernelPlanes {
    // A page of 9 x 9 blocks of 2 x 2 pixels, 18 x 18 pixels in all, with the planes a kernel
    // reads and the one it writes. The output starts white and kernels set pixels to 0, so black
    // can be counted afterwards. The reduced and mark planes have one spare row each.
    static constexpr int kA = 9;
    static constexpr int kN = 2;
    static constexpr int kPixel = kA * kN;
    std::vector<uint8_t> gray = std::vector<uint8_t>(kPixel * kPixel, 255);
    std::vector<uint8_t> out = std::vector<uint8_t>(kPixel * kPixel, 255);
    std::vector<uint8_t> reduced = std::vector<uint8_t>(kA * (kA + 1), 0);
    std::vector<uint8_t> marks = std::vector<uint8_t>(kA * (kA + 1), 0);
    // The gray, output and reduced pointers are moved to the block itself, while the marks go in
    // as the plane's start with an index. For block (4, 4) the pixel offset is 4 * 2 * 18 + 4 * 2
    // = 152, the top left pixel at row 8, column 8.
    BlockView View(int x = 4, int y = 4) {
        const int64_t pi = int64_t{y} * kN * kPixel + x * kN;
        return BlockView{gray.data() + pi,
                         out.data() + pi,
                         reduced.data() + y * kA + x,
                         marks.data(),
                         int64_t{y} * kA + x,
                         kA * (kA + 1),
                         kA,
                         kPixel,
                         kN};
    }
    // Pixels 6 to 11 in both directions are written, the block with two pixels on each side. The
    // first 18 values are the upper three rows, so a two-part mix makes a dark half above a light
    // one.
    void Window(const std::vector<int>& values) {  // 36 values of the 6 x 6 window of block (4, 4)
        for (int i = 0; i < 36; ++i)
            gray[(8 - 2 + i / 6) * kPixel + 8 - 2 + i % 6] = static_cast<uint8_t>(values[i]);
    }
    // Sets the 3 x 3 reduced cells around block (4, 4), from which the kernels take their starting
    // level. They are not computed from the gray plane, so a test may choose a seed that does not
    // match its window.
    void Seed(int level) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) reduced[(4 + dy) * kA + 4 + dx] = static_cast<uint8_t>(level);
    }
};

// Each pair is a count and a value. The counts must add up to the 36 that Window reads.
std::vector<int> Mix(std::initializer_list<std::pair<int, int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.first, p.second);
    return v;
}

// The levels fit a search that starts at the seed and moves to the midpoint between the means of
// the darker and lighter pixels until it settles. The last window goes from 20 to (10 + 106) / 2 =
// 58, then (20 + 114) / 2 = 67, then (33 + 120) / 2 = 76 and stays. No level is found for a flat
// window, for means 5 apart, or for a dark mean of 0.
TEST(PixelKernels, WindowLevel) {
    const struct {
        std::vector<int> window;
        int seed, found, level;
    } cases[] = {
        {Mix({{18, 40}, {18, 220}}), 100, 1, 130},
        {Mix({{18, 40}, {18, 220}}), 128, 1, 130},
        {Mix({{18, 100}, {18, 105}}), 102, 0, 0},
        {Mix({{18, 100}, {18, 106}}), 102, 1, 103},
        {Mix({{18, 0}, {18, 200}}), 100, 0, 0},
        {Mix({{18, 1}, {18, 200}}), 100, 1, 100},
        {Mix({{36, 150}}), 100, 0, 0},
        {Mix({{36, 150}}), 150, 0, 0},
        {Mix({{36, 150}}), 200, 0, 0},
        {Mix({{3, 10}, {3, 30}, {3, 60}, {27, 120}}), 20, 1, 76},
    };
    for (const auto& c : cases) {
        KernelPlanes p;
        p.Window(c.window);
        p.Seed(c.seed);
        LevelSlots slots{};
        const int found = GetWindowLevel(p.View(), &slots);
        EXPECT_EQ(found, c.found) << c.seed;
        if (found != 0) {
            // A window yields one level for the whole neighbourhood, so all five slots receive it.
            // When nothing is found the slots are not checked.
            EXPECT_EQ(slots.left, c.level);
            EXPECT_EQ(slots.right, c.level);
            EXPECT_EQ(slots.up, c.level);
            EXPECT_EQ(slots.down, c.level);
            EXPECT_EQ(slots.centre, c.level);
        }
    }
}

// Counts the pixels a kernel turned black; the planes start at 255, so each zero is a kernel's
// work.
int Blackened(const KernelPlanes& p) {
    int n = 0;
    for (uint8_t v : p.out) n += v == 0;
    return n;
}

// The gray plane is nearly flat, so its window gives no level of its own. A strong mark on the
// block itself must still blacken the cross, at the mean of the five reduced cells, whichever
// kernel runs.
TEST(PixelKernels, StrongMarkOnBlockBlackensCross) {
    for (KernelKind kind : {KernelKind::MarkPair, KernelKind::MarkCluster, KernelKind::StrongMark}) {
        KernelPlanes p;
        std::fill(p.gray.begin(), p.gray.end(), 100);
        p.Seed(100);
        p.reduced[4 * 9 + 5] = 104;  // cross mean 504 / 5 = 100
        // One above the level of 100: the pixels at exactly 100 turn black and this one does not,
        // which fixes the comparison as at or below the level.
        p.gray[8 * 18 + 8] = 101;    // a centre pixel above the level stays white
        p.marks[4 * 9 + 4] = 0xE0;
        LevelSlots slots{};
        ThresholdKernel(kind, p.View(), &slots, -1);
        // Five blocks of four pixels, less the one pixel of 101.
        EXPECT_EQ(Blackened(p), 5 * 4 - 1);
        EXPECT_EQ(p.out[8 * 18 + 8], 255);
        EXPECT_EQ(p.out[6 * 18 + 6], 255);  // corner block of the square: not blackened
        EXPECT_EQ(slots.centre, 100);
    }
}

// The cross of five 2 x 2 blocks around block (4, 4), each at its own slot's level: blocks of gray 10 (up),
// 20 (down), 30 (left), 40 (right) and 50 (centre) on gray 5 around them; at their own levels each block
// turns black whole, one level lower none does, and nothing outside the cross changes.
TEST(PixelKernels, CrossBlocksTakeTheirOwnSlots) {
    const struct {
        int x, y;  // block
        uint8_t gray;
    } blocks[] = {{4, 3, 10}, {4, 5, 20}, {3, 4, 30}, {5, 4, 40}, {4, 4, 50}};
    for (int below : {0, 1}) {
        KernelPlanes p;
        std::fill(p.gray.begin(), p.gray.end(), 5);
        for (const auto& b : blocks)
            for (int i = 0; i < 4; ++i)
                p.gray[(2 * b.y + i / 2) * KernelPlanes::kPixel + 2 * b.x + i % 2] = b.gray;
        const auto level = [&](int k) { return static_cast<uint8_t>(blocks[k].gray - below); };
        // The initialiser runs left, right, up, down, centre, while the table above runs up, down,
        // left, right, centre; hence the indices 2, 3, 0, 1, 4. Swapped slots would blacken some
        // blocks at the wrong level and fail the check.
        const LevelSlots slots{level(2), level(3), level(0), level(1), level(4)};
        BlackenCross(p.View(), slots);
        for (int y = 0; y < KernelPlanes::kPixel; ++y) {
            for (int x = 0; x < KernelPlanes::kPixel; ++x) {
                bool inCross = false;
                for (const auto& b : blocks) inCross = inCross || (x / 2 == b.x && y / 2 == b.y);
                // The surrounding gray of 5 lies below every level used, the lowest being 9, so a
                // write outside the cross would show as black in either round.
                EXPECT_EQ(p.out[y * KernelPlanes::kPixel + x], inCross && below == 0 ? 0 : 255)
                    << "pixel " << x << "," << y << (below ? ", levels one lower" : "");
            }
        }
    }
}

// Evidence in the window: weak cells to count, or one strong cell; a window with a level (18 of 40,
// 18 of 220, seed 100) then blackens the square (pair kernels) or the cross.
TEST(PixelKernels, WindowEvidence) {
    // Offsets are row, then column, from block (4, 4), and a strong offset of 9 means none. The
    // pair kernel needs two weak cells and the cluster kernel five, with (3, 0) too far away to
    // count. StrongMark ignores even six weak cells. Side 0 disregards the strong cell three rows
    // above but takes the one below; side 1 does the reverse.
    const struct {
        KernelKind kind;
        int side;
        std::vector<std::pair<int, int>> weak;
        std::pair<int, int> strong;
        int blackened;
    } cases[] = {
        {KernelKind::MarkPair, -1, {{0, 1}}, {9, 9}, 0},
        {KernelKind::MarkPair, -1, {{0, 1}, {1, 1}}, {9, 9}, 1},
        {KernelKind::MarkCluster, -1, {{0, 1}, {1, 1}, {1, 0}, {-1, 0}}, {9, 9}, 0},
        {KernelKind::MarkCluster, -1, {{0, 1}, {1, 1}, {1, 0}, {-1, 0}, {2, 2}}, {9, 9}, 1},
        {KernelKind::MarkCluster, -1, {{0, 1}, {1, 1}, {1, 0}, {-1, 0}, {3, 0}}, {9, 9}, 0},
        {KernelKind::MarkCluster, -1, {}, {-3, 0}, 0},
        {KernelKind::MarkPair, -1, {}, {-3, 0}, 1},
        {KernelKind::StrongMark, -1, {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {-1, -1}, {-2, -2}}, {9, 9}, 0},
        {KernelKind::StrongMark, -1, {}, {3, 3}, 1},
        {KernelKind::StrongMark, 0, {}, {-3, -1}, 0},
        {KernelKind::StrongMark, 0, {}, {3, -1}, 1},
        {KernelKind::StrongMark, 1, {}, {3, 1}, 0},
        {KernelKind::StrongMark, 1, {}, {-3, 1}, 1},
    };
    for (const auto& c : cases) {
        KernelPlanes p;
        p.Window(Mix({{18, 40}, {18, 220}}));
        // The 6 x 6 window spreads its dark half over the top rows of the square and cross.
        p.Seed(100);
        // The block's own mark is plain. A strong one would blacken the cross by itself, as in
        // StrongMarkOnBlockBlackensCross, and the cells around it would prove nothing.
        p.marks[4 * 9 + 4] = 0x80;
        for (const auto& w : c.weak) p.marks[(4 + w.first) * 9 + 4 + w.second] = 0x08;
        if (c.strong.first != 9) p.marks[(4 + c.strong.first) * 9 + 4 + c.strong.second] = 0x0C;
        LevelSlots slots{};
        ThresholdKernel(c.kind, p.View(), &slots, c.side);
        // Just whether something turned black is compared, since the kernels blacken different
        // shapes.
        EXPECT_EQ(Blackened(p) > 0, c.blackened == 1) << static_cast<int>(c.kind) << " side " << c.side;
    }
}

// --- Scanner background level.

struct Plane {
    // Stands in for the reduced image that the background search reads. Its first and last rows
    // are cut into five segments each, 0 to 4 at the top and 5 to 9 at the bottom.
    int64_t cols, rows;
    std::vector<uint8_t> v;
    Plane(int64_t c, int64_t r, uint8_t level) : cols(c), rows(r), v(c * r, level) {}
    // The first pixel carries the minimum, the second the maximum and the rest the middle, so a
    // segment needs at least two pixels to show both. With 4 columns a segment is 4 / 5 = 0 pixels
    // long and nothing is written.
    void Segment(int i, int lo, int hi) {  // segment i: values from lo to hi
        const int64_t e = cols / 5;
        const int64_t row = i < 5 ? 0 : rows - 1;
        for (int64_t k = 0; k < e; ++k) {
            v[row * cols + (i % 5) * e + k] = static_cast<uint8_t>(k == 0 ? lo : k == 1 ? hi : (lo + hi) / 2);
        }
    }
};

TEST(BackgroundLevel, Segments) {
    // The allowed spread comes from these globals, not from arguments. With 20, the band 100 to
    // 200 is cut to 100..120 for a dark hint and to 180..200 for a light one, and the level is the
    // middle, 110 or 190.
    g_nDyThreshold = 20;
    g_nHalfDyThreshold = 0;
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> segments;  // segment, min, max
        int64_t cols;
        int hint;
        int want, wantMin, wantMax;
    };
    // The middle segments 2 and 7 are left out and keep the plane's 128, so the expected bands
    // also show that those two do not take part.
    const std::vector<int> all = {0, 1, 3, 4, 5, 6, 8, 9};
    auto uniform = [&](int lo, int hi) {
        std::vector<std::array<int, 3>> s;
        for (int i : all) s.push_back({i, lo, hi});
        return s;
    };
    std::vector<Case> cases = {
        {"narrow", {}, 4, 0, 0, 0, 0},
        {"black start",
         [&] {
             auto s = uniform(255, 255);
             s[0] = {0, 0, 0};
             return s;
         }(),
         50, 0, 0, 0, 0},
        {"white", uniform(255, 255), 50, 0, 255, 0, 0},
        {"agreeing band", uniform(180, 200), 50, 0, 190, 180, 200},
        {"wide band, dark hint", uniform(100, 200), 50, 0, 110, 100, 120},
        {"wide band, light hint", uniform(100, 200), 50, 200, 190, 180, 200},
        {"hint outside the band", uniform(180, 200), 50, 100, 100, 95, 105},
        {"dark level", uniform(8, 12), 50, 0, 16, 8, 26},
        {"top and bottom disagree",
         {{0, 10, 150},
          {1, 30, 150},
          {3, 50, 150},
          {4, 70, 150},
          {5, 100, 200},
          {6, 100, 210},
          {8, 100, 220},
          {9, 100, 230}},
         50,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        Plane p(c.cols, 4, 128);
        for (const auto& s : c.segments) p.Segment(s[0], s[1], s[2]);
        NIDATA ni = GrayBlock(static_cast<uint32_t>(c.cols * 2), 8, 200);
        // BackgroundColor is read as the hint and then overwritten with the level found. A hint
        // outside the band replaces it: 100 against 180..200 gives 100 with limits 95 and 105.
        ni.InImage.BackgroundColor = static_cast<uint8_t>(c.hint);
        std::vector<uint8_t> src(ni.InImage.Pixel * 8, 128);
        DetectBackgroundColor(src.data(), p.v.data(), &ni, p.cols, p.rows, 1, 0);
        EXPECT_EQ(+ni.InImage.BackgroundColor, c.want) << c.what;
        // For 0, no backing, and 255 the table's limits are fillers, so bkmin and bkmax are
        // compared just for a real level.
        if (c.want != 0 && c.want != 255) {
            EXPECT_EQ(bkmin, c.wantMin) << c.what;
            EXPECT_EQ(bkmax, c.wantMax) << c.what;
        }
    }
}

// The reduced plane is the same in both calls and reads as a backing of 185. The second call
// differs in the source colours, so the refusal must come from looking at the colour samples
// themselves.
TEST(BackgroundLevel, ColouredBorderIsNoBacking) {
    g_nDyThreshold = 20;
    const uint32_t w = 300, h = 20;
    NIDATA ni = GrayBlock(w, h, 200, 24);
    std::vector<uint8_t> src(w * h * 3, 180);
    Plane p(150, 4, 180);
    for (int i : {0, 1, 3, 4, 5, 6, 8, 9}) p.Segment(i, 180, 190);
    ni.InImage.BackgroundColor = 0;
    DetectBackgroundColor(src.data(), p.v.data(), &ni, p.cols, p.rows, 1, 0);
    EXPECT_EQ(+ni.InImage.BackgroundColor, 185);
    for (uint32_t i = 0; i < w * h; ++i) src[3 * i] = 250;  // saturated colour everywhere
    // The first call left 185 here, which the second would take as its hint.
    ni.InImage.BackgroundColor = 0;
    DetectBackgroundColor(src.data(), p.v.data(), &ni, p.cols, p.rows, 1, 0);
    EXPECT_EQ(+ni.InImage.BackgroundColor, 0);
}

// --- Paper level: the few-dark flag at 10 and 11 dark samples of 1000.

TEST(PaperLevel, FewDark) {
    for (int dark : {10, 11}) {
        // 100 x 40 at 150 dpi: step 2, 50 x 20 samples; a black run starts the top row (no backing).
        NIDATA ni = GrayBlock(100, 40, 150);
        std::vector<uint8_t> src(100 * 40, 200);
        // Just even columns are written because the sampling step is 2: x = 0 to 18 gives ten dark
        // samples, exactly 1 per cent of the 1000. The flag still holds at that share and falls at
        // eleven.
        for (int x = 0; x < 20; x += 2) src[x] = 0;
        if (dark == 11) src[20 * 100 + 50] = 50;
        uint8_t paper = 0, few = 0;
        EXPECT_EQ(GetMean(src.data(), 100, 40, 100, &paper, &few, &ni), 0);
        EXPECT_EQ(few, dark == 10 ? 1 : 0) << dark;
        EXPECT_EQ(+ni.InImage.BackgroundColor, 0);
        // The paper level is the mean over the samples with the dark ones included, rounded down:
        // 198 for ten dark samples and 197 for eleven.
        EXPECT_EQ(paper, dark == 10 ? (990 * 200) / 1000 : (989 * 200 + 50) / 1000);
    }
}

// --- The layer: checks and codes, parameters of background processing, gray quality.

TEST(IntLayer, ThresholdChecks) {
    // The null source has a valid mode, so its row tests the pointer check alone. Mode 0x81 shows
    // that bit 7 does not rescue a bad mode.
    std::vector<uint8_t> src(64 * 64, 200), dst(8 * 64);
    void* out = dst.data();
    const struct {
        bool nullSource;
        uint8_t mode;
        long result, status;
    } cases[] = {{true, 2, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
                 {false, 1, ERR_BADVALUE, SS_BADMODE},
                 {false, 0x81, ERR_BADVALUE, SS_BADMODE},
                 {false, 0x20, ERR_BADVALUE, SS_BITSUNSUPPORTED},
                 {false, 2, 0, 0}};
    for (const auto& c : cases) {
        NIDATA ni = GrayBlock(64, 64, 300);
        ni.InImage.ScanMode = c.mode;
        // A value no case expects, so the successful case proves that status is set to 0 and not
        // merely left alone.
        long status = 77;
        EXPECT_EQ(INT_lThreshold(c.nullSource ? nullptr : src.data(), &out, &ni, nullptr, &status), c.result);
        EXPECT_EQ(status, c.status);
    }
}

// A threshold that fails runs no G4 step: its result comes back and the page pointer stays.
TEST(IntLayer, FailedThresholdCodesNothing) {
    for (uint8_t compression : {1, 2}) {
        // Four samples a pixel are refused by the threshold.
        NIDATA ni = GrayBlock(64, 64, 300, 32);
        ni.OutImage.BW.Compression = compression;
        std::vector<uint8_t> src(64 * 64 * 4, 200), dst(8 * 64, 0x11);
        void* out = dst.data();
        long status = 0;
        EXPECT_EQ(INT_lThreshold(src.data(), &out, &ni, nullptr, &status), ERR_NOTSUPPORT);
        EXPECT_EQ(status, SS_BITSUNSUPPORTED);
        // A G4 step would put a block of its own here, which the caller must release with
        // FreeMemory. After a failure the pointer has to be the caller's own page.
        EXPECT_EQ(out, dst.data());
        EXPECT_EQ(+ni.OutImage.BW.G4SizeLowByte, 0);
        for (uint8_t b : dst) ASSERT_EQ(b, 0x11);
    }
}

// Arguments are kept by position so that a test can name the few it checks. The pointers,
// including status, are stored as 0 to keep the later positions in step with the parameter list.
struct Recorded {
    long args[23];
    int calls = 0;
} g_recorded;

long RecordBackground(const uint8_t*, void**, long bits, long seq, long w, long h, long bpl, long xr, long yr,
                      long cc, long mode, long removeAll, long pad, long hatch, long perf, uint8_t th,
                      long region, uint8_t fg, uint8_t bg, uint8_t r, uint8_t g, uint8_t b, long* status) {
    const long values[] = {0,   0,     bits, seq, w,      h,  bpl, xr, yr, cc, mode, removeAll,
                           pad, hatch, perf, th,  region, fg, bg,  r,  g,  b,  0};
    // Copies all 23 values. The order of the list above must match the positions in the enum of
    // BackgroundParameters.
    std::memcpy(g_recorded.args, values, sizeof values);
    ++g_recorded.calls;
    *status = 0;
    return 0;
}

TEST(IntLayer, BackgroundParameters) {
    enum { kMode = 10, kRemoveAll = 11, kPad = 12, kHatch = 13, kPerf = 14, kFg = 17, kBg = 18 };
    // The rows pair a smoothing byte with a sensitivity. 0x10 and 0x11 at sensitivity 3 differ in
    // the lowest bit alone, and that turns hatch from 1 to 0. 0x10 at sensitivity 1 instead of 3
    // changes mode, removeAll, pad, hatch and both levels.
    const struct {
        uint8_t bs, s;
        long mode, removeAll, pad, hatch, fg, bg;
    } cases[] = {
        {0x10, 3, 0, 0, 0, 1, 16, 12}, {0xC2, 4, 1, 2, 1, 0, 16, 12}, {0x20, 1, 1, 1, 1, 0, 8, 3},
        {0x11, 3, 0, 0, 0, 0, 16, 12}, {0x30, 9, 0, 0, 0, 1, 14, 20}, {0x40, 0, 1, 0, 0, 0, 14, 0},
        {0x00, 0, 1, 1, 1, 0, 10, 0},  {0x10, 1, 1, 1, 1, 0, 12, 0},  {0xC0, 2, 1, 1, 0, 0, 14, 4},
    };
    // The entry table is global, so it is copied whole before an entry is swapped and written back
    // at the end for the tests that follow.
    const IntModuleEntries saved = g_IntModuleEntries;
    g_IntModuleEntries.bgpBackgroundProcess = RecordBackground;
    for (const auto& c : cases) {
        NIDATA ni = GrayBlock(32, 16, 300, 24);
        ni.OutImage.BackgroundSmooth = c.bs;
        ni.OutImage.Mask.BackgroundSensitivity = c.s;
        std::vector<uint8_t> src(32 * 16 * 3, 100);
        void* out = nullptr;
        long status = 5;
        g_recorded.calls = 0;
        EXPECT_EQ(INT_BackgroundProcess(src.data(), &out, &ni, nullptr, &status), 0);
        ASSERT_EQ(g_recorded.calls, 1);
        const long* a = g_recorded.args;
        EXPECT_EQ(a[kMode], c.mode) << int{c.bs} << "/" << int{c.s};
        EXPECT_EQ(a[kRemoveAll], c.removeAll) << int{c.bs} << "/" << int{c.s};
        EXPECT_EQ(a[kPad], c.pad) << int{c.bs} << "/" << int{c.s};
        EXPECT_EQ(a[kHatch], c.hatch) << int{c.bs} << "/" << int{c.s};
        EXPECT_EQ(a[kFg], c.fg) << int{c.bs} << "/" << int{c.s};
        EXPECT_EQ(a[kBg], c.bg) << int{c.bs} << "/" << int{c.s};
        // The value is 2 when neither bit of 0x30 is set or the sensitivity is 0, otherwise 0. So
        // 0x40 with 0 gives 2, and 0x20 with 1 gives 0.
        EXPECT_EQ(a[kPerf], (c.bs & 0x30) == 0 || c.s == 0 ? 2 : 0);
        EXPECT_EQ(a[3], 1);  // RGB
        EXPECT_EQ(+ni.OutImage.ImageWidth, 32u);
    }
    // A build without the module.
    g_IntModuleEntries.bgpBackgroundProcess = nullptr;
    NIDATA ni = GrayBlock(32, 16, 300, 24);
    std::vector<uint8_t> src(32 * 16 * 3, 100);
    void* out = nullptr;
    long status = 0;
    EXPECT_EQ(INT_BackgroundProcess(src.data(), &out, &ni, nullptr, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_NOTSUPPORT);
    g_IntModuleEntries = saved;
}

// How the block looked at the moment of the photo call. The layer changes those members just for
// the call, so looking at them afterwards would show the restored values.
struct PhotoSeen {
    uint8_t mode, bits, samples;
    uint32_t stride;
    const uint8_t* src;
    int calls;
} g_photo;
// The photo entry receives no block, so the test leaves a pointer to its own here before the call.
NIDATA* g_photoBlock = nullptr;

int RecordPhoto(const uint8_t* src, uint8_t*, uint32_t, uint32_t) {
    const NIINIMAGE& in = g_photoBlock->InImage;
    g_photo = {in.ScanMode, in.BitsPerPixel, in.SamplePerPixel, in.BytesPerLine, src, g_photo.calls + 1};
    return 0;
}

TEST(IntLayer, GrayQuality) {
    const uint32_t w = 20, h = 10;
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    // Mode 2: the plain conversion.
    NIDATA ni = GrayBlock(w, h, 300, 24);
    ni.OutImage.Gray.Mode = 2;
    std::vector<uint8_t> got(w * h), want(w * h);
    void* out = got.data();
    long status = 3;
    EXPECT_EQ(INT_GrayQuality(rgb.data(), &out, &ni, nullptr, &status), 0);
    NIDATA ref = GrayBlock(w, h, 300, 24);
    Color2Gray(want.data(), rgb.data(), &ref);
    EXPECT_EQ(got, want);
    // Mode 1 on colour: the photo step reads the converted page described as gray, then the four
    // members come back (ScanMode without bit 7).
    const IntModuleEntries saved = g_IntModuleEntries;
    g_IntModuleEntries.PhotoGray = RecordPhoto;
    ni = GrayBlock(w, h, 300, 24);
    ni.InImage.ScanMode = LM_MODE_RGB | 0x80;
    // 64 bytes instead of the packed 60: a stride recomputed from the width on the way back would
    // show as a wrong value.
    ni.InImage.BytesPerLine = w * 3 + 4;
    ni.OutImage.Gray.Mode = 1;
    g_photoBlock = &ni;
    g_photo.calls = 0;
    EXPECT_EQ(INT_GrayQuality(rgb.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(g_photo.calls, 1);
    // During the call the page is described as gray with one 8 bit sample and a stride of 20, and
    // the source is the destination buffer, which by then holds the converted page.
    EXPECT_EQ(g_photo.mode, LM_MODE_GRAY);
    EXPECT_EQ(g_photo.bits, 8);
    EXPECT_EQ(g_photo.samples, 1);
    EXPECT_EQ(g_photo.stride, w);
    EXPECT_EQ(g_photo.src, got.data());
    EXPECT_EQ(+ni.InImage.ScanMode, LM_MODE_RGB);
    EXPECT_EQ(+ni.InImage.BitsPerPixel, 24);
    EXPECT_EQ(+ni.InImage.SamplePerPixel, 3);
    EXPECT_EQ(+ni.InImage.BytesPerLine, w * 3 + 4);
    // Mode 1 on gray: the page itself.
    std::vector<uint8_t> gray(w * h, 90);
    ni = GrayBlock(w, h, 300);
    ni.OutImage.Gray.Mode = 1;
    EXPECT_EQ(INT_GrayQuality(gray.data(), &out, &ni, nullptr, &status), 0);
    // No conversion is needed for a gray page, so the photo step gets the caller's buffer
    // directly.
    EXPECT_EQ(g_photo.src, gray.data());
    // Modules a build does not have; the checks before them.
    g_IntModuleEntries.GrayDocument = nullptr;
    g_IntModuleEntries.PhotoGray = nullptr;
    g_IntModuleEntries.DoAdvColorDrop = nullptr;
    const struct {
        uint8_t mode, bits, filter, scanMode;
        long result, statusWant;
    } cases[] = {{0, 8, 0, 2, ERR_NOTSUPPORT, SS_NOTSUPPORT},
                 {1, 8, 0, 2, ERR_NOTSUPPORT, SS_NOTSUPPORT},
                 {1, 24, 4, 4, ERR_NOTSUPPORT, SS_NOTSUPPORT},
                 {0, 32, 0, 8, ERR_BADVALUE, SS_BITSUNSUPPORTED},
                 {0, 8, 0, 1, ERR_BADVALUE, SS_BADMODE}};
    // The first three cases pass the checks and end at an entry that is null. The last two come
    // back with ERR_BADVALUE although the entries are null too, so the checks run first.
    for (const auto& c : cases) {
        ni = GrayBlock(w, h, 300, c.bits);
        ni.InImage.ScanMode = c.scanMode;
        ni.OutImage.Gray.Mode = c.mode;
        ni.OutImage.Gray.ColorFilter = c.filter;
        std::vector<uint8_t> page(w * h * 4, 50);
        status = 0;
        EXPECT_EQ(INT_GrayQuality(page.data(), &out, &ni, nullptr, &status), c.result);
        EXPECT_EQ(status, c.statusWant);
    }
    g_IntModuleEntries = saved;
}

// --- Small and odd pages in every band, gray and colour: clean under the sanitizers.

TEST(DoScanEye, RandomSmallPages) {
    // The fixed seed gives the same pages in each run, so a failure can be repeated. An additional
    // draw anywhere in the loop changes the pages after it.
    std::mt19937 rng(36);
    for (int round = 0; round < 160; ++round) {
        const uint32_t w = 1 + rng() % 300, h = 1 + rng() % 300;
        const uint16_t dpi = std::array<uint16_t, 4>{200, 300, 600, 1200}[round % 4];
        // Eight rounds cover the four resolutions in gray and then in colour. The frame below goes
        // on odd rounds, which are the pages at 300 and 1200 dpi.
        const uint8_t bits = round % 8 < 4 ? 8 : 24;
        NIDATA ni = GrayBlock(w, h, dpi, bits);
        // From 1 to 30 and never 0, since 0 would be replaced by the default 20.
        ni.OutImage.BW.DyThreshold = static_cast<uint8_t>(1 + rng() % 30);
        ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((w + 7) / 8);
        std::vector<uint8_t> src(uint64_t{w} * h * (bits / 8));
        const int paper = 120 + static_cast<int>(rng() % 130);
        // About one sample in eight is dark, drawn per sample and not per pixel, so the colour
        // pages also carry coloured specks.
        for (auto& v : src) v = static_cast<uint8_t>(rng() % 8 == 0 ? rng() % 90 : paper);
        if (round % 2 == 1) {
            // A dark gray backing frame, so that the backing is peeled off.
            const uint32_t d = 1 + static_cast<uint32_t>(rng() % (1 + std::min(w, h) / 3));
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    // Skips the inside of the page; what is within d pixels of an edge becomes
                    // backing of gray 25 to 31. On a very small page d can leave no inside at all.
                    if (x >= d && x + d < w && y >= d && y + d < h) continue;
                    for (int k = 0; k < bits / 8; ++k) {
                        src[(uint64_t{y} * w + x) * (bits / 8) + k] = static_cast<uint8_t>(25 + rng() % 7);
                    }
                }
            }
        }
        // Exactly the bytes the output needs and no more, so a write past the last line is caught
        // by the sanitizers.
        std::vector<uint8_t> dst(uint64_t{ni.OutImage.BW.BytesPerLine} * h);
        long status = 0;
        ASSERT_EQ(DoScanEye(dst.data(), src.data(), &ni, h, &status, 0), 0) << w << "x" << h << "@" << dpi;
        EXPECT_EQ(status, 0);
        // The paper-area search with a margin in a buffer of just its two planes.
        const int c = 1 + static_cast<int>(rng() % 4);
        const int m = static_cast<int>(rng() % 8);
        // The casts keep the subtraction signed: a page 10 wide with a margin of 7 gives -4, which
        // becomes 0 columns, where unsigned arithmetic would wrap to a huge count. Otherwise a
        // cell is 2 * c pixels: width 300, margin 2 and c = 3 give 296 / 6 = 49.
        const int64_t cols = std::max<int64_t>(0, static_cast<int64_t>(w) - 2 * m) / (2 * c);
        const int64_t rows = std::max<int64_t>(0, static_cast<int64_t>(h) - 2 * m) / (2 * c);
        // At least one byte, so a page swallowed by its margins still hands over a buffer.
        std::vector<uint8_t> planes(static_cast<size_t>(std::max<int64_t>(1, 2 * cols * rows)));
        PaperArea area{};
        int peaks[10], valleys[11];
        const long found = DetectPaperEdge(src.data(), planes.data(), &ni, w, h, c, &area, m, peaks, valleys);
        // Random pages have no known paper area, so either outcome passes and the area itself is
        // not compared; the point is that the search stays within its buffers.
        EXPECT_TRUE(found == 0 || found == SS_BLANKPAGE) << found;
    }
}

}  // namespace
