// The region-classifying threshold: its frame, statistics, edge maps, block maps, region thresholds,
// flat-colour fills and the pixel stage against their documented cases.
#include "threshold/ScanEye2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "ThresholdBlock.h"
#include "core/Config.h"
#include "include/Lumetra.h"

namespace {

// Run for the effect of the call during static initialisation, before the test bodies; the comma
// operator turns the expression into true.
const bool kDefaults = (GetProductSetting(nullptr, nullptr, 0, nullptr), true);

NIDATA Block10(uint32_t w, uint32_t h, uint16_t dpi, uint8_t bits = 8) {
    NIDATA ni = ThresholdBlock(w, h, dpi, bits);
    ni.OutImage.BW.Mode = 10;
    // Rounded down to whole bytes, so the last w % 8 pixels of a row have no place in the output.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(w / 8);
    return ni;
}

// A light page with dark text-like bars, a gray block with bars over it and a tinted band.
std::vector<uint8_t> TextPage(uint32_t w, uint32_t h, uint32_t seed) {
    // The seed fixes the noise and the bar positions, so equal arguments give the same page again.
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(uint64_t{w} * h);
    for (auto& v : p) v = static_cast<uint8_t>(225 + rng() % 9);
    // Draws a half-open rectangle clipped to the page, with noise of 3 either way around the
    // level; the clamp keeps the sum within a byte.
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int level) {
        for (uint32_t y = y0; y < std::min(y1, h); ++y)
            for (uint32_t x = x0; x < std::min(x1, w); ++x)
                p[uint64_t{y} * w + x] =
                    static_cast<uint8_t>(std::clamp<int>(level + int(rng() % 7) - 3, 0, 255));
    };
    // Drawing order matters: the block and the band come first, so the bars below overwrite them
    // and stay dark.
    fill(w / 10, h / 2, w / 2, h * 3 / 4, 170);
    fill(0, h / 5, w, h / 5 + h / 12, 205);
    // The row step is h / 14, so the page needs at least 14 rows for y to advance. At h = 240 bars
    // start at row 20, repeat every 17 rows and are 8 high.
    for (uint32_t y = h / 12; y + 8 < h * 9 / 10; y += h / 14) {
        // Steps of 7 to 15 against widths of 2 to 4 leave at least 3 light pixels between
        // neighbouring bars.
        for (uint32_t x = w / 12; x + 10 < w * 11 / 12; x += 7 + rng() % 9)
            fill(x, y, x + 2 + rng() % 3, y + h / 40 + 2, 25);
    }
    return p;
}

// Keeps what one call leaves behind: return value, status, output bytes and the parameter block as
// changed by the call.
struct CallResult {
    long result = 0;
    long status = 0;
    std::vector<uint8_t> bits;
    NIDATA ni{};
};

// Takes the block by value, so the caller's copy can be used again and compared with r.ni. The
// output has 8 bytes more than the packed rows and starts as 0x5A, which makes untouched bytes
// recognisable. A BytesPerLine of 0 is sized as Pixel / 8, the default the call fills in.
CallResult Threshold(const std::vector<uint8_t>& page, NIDATA ni, int reserved = 0) {
    CallResult r;
    r.bits.assign(
        uint64_t{ni.OutImage.BW.BytesPerLine == 0 ? ni.InImage.Pixel / 8 : ni.OutImage.BW.BytesPerLine} *
                ni.InImage.Line +
            8,
        0x5A);
    r.result = DoScanEye2(r.bits.data(), page.data(), &ni, ni.InImage.Line, &r.status, reserved);
    r.ni = ni;
    return r;
}

// --- The frame: bands, geometry, layout, refused and restored values.

TEST(ScanEye2Frame, Bands) {
    // The resolutions sit on both sides of each limit, such as 199 and 200 or 749 and 750, so a
    // limit moved by one fails. The margin is half the block throughout.
    const struct {
        uint16_t dpi;
        int block, margin, factor;
    } cases[] = {{150, 8, 4, 1},   {199, 8, 4, 1},   {200, 12, 6, 2},  {249, 12, 6, 2},
                 {250, 16, 8, 3},  {349, 16, 8, 3},  {350, 18, 9, 3},  {449, 18, 9, 3},
                 {450, 20, 10, 4}, {749, 20, 10, 4}, {750, 20, 10, 6}, {1200, 20, 10, 6}};
    for (const auto& c : cases) {
        const ScanEye2Band b = ScanEye2BandOf(c.dpi);
        EXPECT_EQ(b.blockSize, c.block) << c.dpi;
        EXPECT_EQ(b.margin, c.margin) << c.dpi;
        EXPECT_EQ(b.factor, c.factor) << c.dpi;
    }
}

TEST(ScanEye2Frame, GeometryAndLayout) {
    // At factor 1 the 8 cells plus two margins of 4 give a thumbnail width of 16. The half grid
    // has 8 / 2 = 4 columns, and 8 / 2 + 1 = 5 rows because it carries one extra row.
    ScanEye2Geometry g = ScanEye2GeometryOf(8, 8, ScanEye2BandOf(150));
    EXPECT_EQ(g.halfWidth, 4u);
    EXPECT_EQ(g.halfHeight, 5u);
    EXPECT_EQ(g.regionLimit, 0u);
    EXPECT_EQ(g.thumbWidth, 16u);
    // 100 pixels at 300 dpi: 33 block means and the borders.
    g = ScanEye2GeometryOf(100, 60, ScanEye2BandOf(300));
    EXPECT_EQ(g.thumbWidth, 33u + 16u);
    EXPECT_EQ(g.halfWidth, 16u);
    EXPECT_EQ(g.halfHeight, 11u);

    // An A4 page at 300 dpi: full layout under 64 MiB, the strip layout under 50 MiB.
    for (uint64_t limit : {uint64_t{0x4000000}, uint64_t{0x3200000}}) {
        // The geometry is rebuilt for each limit because ScanEye2LayoutOf takes it by pointer and
        // may change it.
        g = ScanEye2GeometryOf(2480, 3508, ScanEye2BandOf(300));
        ScanEye2Layout l;
        ASSERT_TRUE(ScanEye2LayoutOf(&g, limit, &l));
        const uint64_t wh = g.width * g.height;
        const uint64_t s = (g.thumbWidth + 1) * (g.thumbHeight + 1);
        // With 8-pixel borders the base is about 28.2 million bytes and 4 * wh another 35.2
        // million. The sum of 63.4 million fits 64 MiB (67.1 million) but not 50 MiB (52.4
        // million), hence the two layouts.
        EXPECT_EQ(l.baseSize, wh + 2480u * 3508u + 2 * s + std::max<uint64_t>(2480u * 3508u, 4 * s));
        EXPECT_EQ(l.stripLayout, limit == 0x3200000);
        // The strip layout replaces the page-sized sums with 2 * 8 + 21 = 37 rows of four-byte
        // values, or 2 * halfCells if that is larger, plus 84 bytes a column.
        const uint64_t strips =
            std::max<uint64_t>(2 * g.halfCells, 4 * g.width * (2 * 8 + 21)) + 84 * g.width;
        EXPECT_EQ(l.totalSize, l.baseSize + (l.stripLayout ? strips : 4 * wh));
        EXPECT_EQ(l.regionAreas, !l.stripLayout);
        EXPECT_EQ(l.edge33, wh + 2 * s);
        // The flat-colour area takes the last 2 * halfCells + halfWidth bytes; the long area must
        // start at or before it, on a multiple of 8.
        EXPECT_EQ(l.flat, l.totalSize - 2 * g.halfCells - g.halfWidth);
        EXPECT_GE(l.flat, l.longArea);
        EXPECT_EQ(l.longArea % 8, 0u);
        if (l.regionAreas) {
            // Each region's histogram takes 1024 bytes, 256 four-byte bins, and the last one must
            // end before the flat-colour area.
            EXPECT_LE(l.histogram + 1024 * g.regionLimit, l.flat);
        }
    }
    // A block that cannot be served.
    g = ScanEye2GeometryOf(60000, 60000, ScanEye2BandOf(150));
    ScanEye2Layout l;
    EXPECT_FALSE(ScanEye2LayoutOf(&g, 0x3200000, &l));
}

TEST(ScanEye2Frame, SmallPagesAndRestoredValues) {
    // One side below the block size is enough for refusal, as 8 x 7 at 150 dpi and 11 x 40 at 200
    // dpi show; a page of exactly one block is accepted.
    const struct {
        uint32_t w, h;
        uint16_t dpi;
        long result, status;
    } cases[] = {{7, 7, 150, ERR_ILLEGALDATA, SS_ILLEGALDATA},
                 {8, 7, 150, ERR_ILLEGALDATA, SS_ILLEGALDATA},
                 {8, 8, 150, 0, 0},
                 {11, 40, 200, ERR_ILLEGALDATA, SS_ILLEGALDATA},
                 {12, 12, 200, 0, 0},
                 {20, 20, 600, 0, 0},
                 {20, 20, 1200, 0, 0},
                 {33, 29, 300, 0, 0}};
    for (const auto& c : cases) {
        NIDATA ni = Block10(c.w, c.h, c.dpi);
        ni.InImage.BackgroundColor = 77;
        // Zero asks for the default row length, which an accepted call writes back: width 33 gives
        // 4 bytes and an image width of 32.
        ni.OutImage.BW.BytesPerLine = 0;
        std::vector<uint8_t> page(uint64_t{c.w} * c.h, 220);
        page[page.size() / 2] = 10;
        const CallResult r = Threshold(page, ni);
        EXPECT_EQ(r.result, c.result) << c.w << "x" << c.h;
        EXPECT_EQ(r.status, c.status) << c.w << "x" << c.h;
        // Page size and background colour must read as the caller set them, on refused pages as
        // well as accepted ones.
        EXPECT_EQ(+r.ni.InImage.Pixel, c.w);
        EXPECT_EQ(+r.ni.InImage.Line, c.h);
        EXPECT_EQ(+r.ni.InImage.BackgroundColor, 77);
        EXPECT_EQ(+r.ni.OutImage.BW.DyThreshold, 0);  // the default is used, not written back
        if (r.result == 0) {
            EXPECT_EQ(g_nDyThreshold, 20);
            EXPECT_EQ(+r.ni.OutImage.BW.BytesPerLine, c.w / 8);
            EXPECT_EQ(+r.ni.OutImage.ImageWidth, 8u * (c.w / 8));
            EXPECT_EQ(+r.ni.OutImage.ImageHeight, c.h);
        }
    }
}

TEST(ScanEye2Frame, OneBitInputRefusedByPaperEdge) {
    NIDATA ni = Block10(64, 64, 300);
    ni.InImage.ScanMode = LM_MODE_BW;
    ni.InImage.BitsPerPixel = 1;
    // 64 pixels of one bit take 8 bytes a row.
    ni.InImage.BytesPerLine = 8;
    std::vector<uint8_t> page(8 * 64, 0xF0);
    const CallResult r = Threshold(page, ni);
    EXPECT_EQ(r.result, ERR_NOTSUPPORT);
    // The refusal shows in the return value alone; status keeps its initial 0, unlike the size
    // refusals, which set both.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(+r.ni.InImage.Pixel, 64u);
    EXPECT_EQ(+r.ni.InImage.Line, 64u);
}

TEST(ScanEye2Frame, OutModeAndReachedThroughDoScanEye) {
    const std::vector<uint8_t> page = TextPage(320, 240, 3);
    NIDATA ni = Block10(320, 240, 300);
    const CallResult direct = Threshold(page, ni);
    ASSERT_EQ(direct.result, 0);
    // Same length and same fill as direct.bits, so the comparison covers the 8 spare bytes too.
    std::vector<uint8_t> viaDoScanEye(direct.bits.size(), 0x5A);
    NIDATA ni2 = ni;
    long status = 0;
    EXPECT_EQ(DoScanEye(viaDoScanEye.data(), page.data(), &ni2, 240, &status, 0), 0);
    EXPECT_EQ(viaDoScanEye, direct.bits);
    // Some ink and mostly paper.
    uint64_t black = 0;
    // A zero bit is ink, so 8 minus the set bits counts the black pixels of a byte. Of 76800
    // pixels, between 2000 and 25600 may be black.
    for (uint64_t i = 0; i < 40u * 240; ++i) black += 8 - __builtin_popcount(direct.bits[i]);
    EXPECT_GT(black, 2000u);
    EXPECT_LT(black, 40u * 240 * 8 / 3);

    // With OutMode 0 the call still succeeds, but no output byte may change.
    ni.OutImage.OutMode = 0;
    const CallResult none = Threshold(page, ni);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(+none.ni.OutImage.ImageWidth, 320u);
    for (uint8_t b : none.bits) ASSERT_EQ(b, 0x5A);

    // A negative reserved value skips the region thresholds: every cell classifies at level 255.
    ni.OutImage.OutMode = 1;
    const CallResult skipped = Threshold(page, ni, -1);
    EXPECT_EQ(skipped.result, 0);
}

TEST(ScanEye2Frame, StripLayoutGivesTheSameBits) {
    for (uint16_t dpi : {150, 300, 600}) {
        const uint32_t w = 600, h = 500;
        const std::vector<uint8_t> page = TextPage(w, h, dpi);
        const CallResult full = Threshold(page, Block10(w, h, dpi));
        // A limit of one byte rules out the full layout for any page. The setting is global, so it
        // goes back to 0 before the assertions, which could leave the test early.
        ScanEye2SetFullLayoutLimit(1);
        const CallResult strips = Threshold(page, Block10(w, h, dpi));
        ScanEye2SetFullLayoutLimit(0);
        ASSERT_EQ(full.result, 0);
        ASSERT_EQ(strips.result, 0);
        EXPECT_EQ(full.bits, strips.bits) << dpi;
    }
}

TEST(ScanEye2Frame, BlankPaperPacksAt128) {
    const uint32_t w = 20, h = 3;
    std::vector<uint8_t> gray(w * h);
    // The products reach 59 * 7 = 413 and wrap at 256, so values fall on both sides of 128.
    for (uint32_t i = 0; i < w * h; ++i) gray[i] = static_cast<uint8_t>(i * 7);
    NIDATA ni = Block10(w, h, 300);
    std::vector<uint8_t> dst(2 * h, 0);
    PackBlankPaper(dst.data(), gray.data(), &ni);
    // 20 pixels make two whole bytes; the last four pixels of a row are dropped.
    EXPECT_EQ(+ni.OutImage.ImageWidth, 16u);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ((dst[y * 2 + x / 8] >> (7 - x % 8)) & 1, gray[y * w + x] >= 128 ? 1 : 0)
                << x << "," << y;
    std::vector<uint8_t> colour(w * h * 3);
    // The other two bytes of each pixel stay 0. A weighted luminance would then be at most 3 * 252
    // / 10 = 75 and the page all black, so equal output means the first byte alone decides.
    for (uint32_t i = 0; i < w * h; ++i) colour[3 * i] = gray[i];
    NIDATA nc = Block10(w, h, 300, 24);
    std::vector<uint8_t> dc(2 * h, 0);
    PackBlankPaper(dc.data(), colour.data(), &nc);
    EXPECT_EQ(dc, dst);
}

TEST(ScanEye2Frame, PackingRules) {
    // 20 pixels in rows of 2 bytes, border 1: two whole bytes, 128 takes bit 7, other thresholds compare.
    const long inbytes = 20, border = 1;
    // Three rows of 22 bytes, one border byte at each side of the 20 pixels; pixels are placed in
    // the third row alone.
    std::vector<uint8_t> src((inbytes + 2) * 3, 0);
    for (long x = 0; x < inbytes; ++x)
        src[(1 + 1) * (inbytes + 2) + 1 + x] = static_cast<uint8_t>(60 + 5 * x);
    for (int threshold : {128, 100}) {
        std::vector<uint8_t> dst(3, 0xEE);
        // The pointer starts at the second row, and the routine skips its own border of one row
        // and one column from there, which lands on the pixels set above.
        EXPECT_EQ(GraySubArea2BW(dst.data(), src.data() + (inbytes + 2), 1, inbytes, 3, threshold, 0, nullptr,
                                 border),
                  0);
        // The ramp crosses 128 at x = 14 (value 130) and meets 100 exactly at x = 8, so the second
        // threshold also checks that an equal value turns white.
        for (long x = 0; x < 16; ++x)
            EXPECT_EQ((dst[x / 8] >> (7 - x % 8)) & 1, 60 + 5 * x >= threshold ? 1 : 0)
                << threshold << " " << x;
        EXPECT_EQ(dst[2], 0xEE);  // inbytes / 8 bytes written when the row is shorter
    }
}

TEST(ScanEye2Frame, LogLines) {
    TempDir dir;
    std::string log;
    {
        // The log is copied into a string declared outside this scope, so the debug setting and
        // its file are done with before the text is searched.
        ScopedDebugWord debug(8, dir.path().c_str());
        const std::vector<uint8_t> page = TextPage(200, 160, 9);
        EXPECT_EQ(Threshold(page, Block10(200, 160, 300)).result, 0);
        EXPECT_EQ(Threshold(std::vector<uint8_t>(49, 200), Block10(7, 7, 150)).result, ERR_ILLEGALDATA);
        log = ReadFile(dir.file("DebugLog.Log"));
    }
    // Both runs must have logged: length=160 is the height of the accepted page, and "image too
    // small" belongs to the 7 x 7 one. Addresses differ from run to run, so just their 0x prefix
    // is matched.
    for (const char* line : {"DoScanEye2 In", "XRes=300", "pBuffer: 0x", "pFlat: 0x", "memory allocated : ",
                             "GraySubArea2BW in: length=160", "DoScanEye2 out \n", "image too small"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// --- Statistics.

// The padded page and thumbnail of a w x h page at 300 dpi, NIDATA padded as the frame leaves it.
struct WorkImages {
    ScanEye2Geometry g;
    NIDATA ni;
    std::vector<uint8_t> buffer, thumb;
    PageStats st{};
    // Mirrors what the frame prepares before the statistics: Pixel and Line hold the padded size,
    // while g.w0 and g.h0 keep the size of the source page.
    WorkImages(uint32_t w, uint32_t h, uint8_t bits) : g(ScanEye2GeometryOf(w, h, ScanEye2BandOf(300))) {
        ni = Block10(w, h, 300, bits);
        ni.InImage.Pixel = static_cast<uint32_t>(g.width);
        ni.InImage.Line = static_cast<uint32_t>(g.height);
        buffer.assign(g.width * g.height, 0);
        thumb.assign(g.thumbWidth * g.thumbHeight, 0);
    }
    // The paper area spans the whole source page. A second call overwrites the same images, so one
    // object can serve several source pages.
    uint32_t Build(const std::vector<uint8_t>& src) {
        return BuildGrayWork(buffer.data(), src.data(), thumb.data(), &ni, g,
                             PaperArea{0, 0, static_cast<int64_t>(g.w0), static_cast<int64_t>(g.h0)}, &st);
    }
};

TEST(ScanEye2Statistics, ChannelAndWorkImages) {
    // A red-on-white colour page; channel 2 (the second byte) converts through that byte.
    const uint32_t w = 100, h = 60;
    std::vector<uint8_t> src(w * h * 3);
    for (uint32_t i = 0; i < w * h; ++i) {
        src[3 * i] = 250;
        // The period of 97 does not divide the row width of 100, so neighbouring rows differ and a
        // row mix-up shows.
        src[3 * i + 1] = static_cast<uint8_t>(i % 97 + 100);
        src[3 * i + 2] = 30;
    }
    WorkImages wi(w, h, 24);
    wi.ni.OutImage.BW.ColorFilter = 2;
    const ScanEye2Geometry& g = wi.g;
    const std::vector<uint8_t>& buffer = wi.buffer;
    const std::vector<uint8_t>& thumb = wi.thumb;
    // The global threshold is set first because the build must leave it unchanged, for either
    // channel choice.
    g_nDyThreshold = 20;
    wi.Build(src);
    EXPECT_EQ(g_nDyThreshold, 20);
    const uint64_t m = 8;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = buffer.data() + (y + m) * g.width;
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(row[m + x], src[3 * (y * w + x) + 1]);
        // The border repeats the nearest page pixel, here checked at both ends of each row.
        EXPECT_EQ(row[0], row[m]);
        EXPECT_EQ(row[g.width - 1], row[m + w - 1]);
    }
    // 33 block means a row; pixel 99 is only in the padded page.
    for (uint32_t c = 0; c < 33; ++c) {
        uint32_t sum = 0;
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx) sum += src[3 * ((3 + dy) * w + 3 * c + dx) + 1];
        EXPECT_EQ(thumb[(m + 1) * g.thumbWidth + m + c], sum / 9) << c;
    }
    // The border repeats the last block mean, so leftover pixel 99 has no influence on the
    // thumbnail.
    EXPECT_EQ(thumb[(m + 1) * g.thumbWidth + m + 33], thumb[(m + 1) * g.thumbWidth + m + 32]);
    // Luminance when no channel stands out.
    for (uint32_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            src[3 * i + c] = static_cast<uint8_t>(i % 97 + 100 + (c == 1 ? 10 : 5 * c));
    wi.ni.OutImage.BW.ColorFilter = 0;
    wi.Build(src);
    EXPECT_EQ(g_nDyThreshold, 20);
    // The weights are 3, 6 and 1 tenths in byte order. Pixel 5 holds 105, 115, 115, giving (315 +
    // 690 + 115) / 10 = 112.
    EXPECT_EQ(buffer[m * g.width + m + 5], (3 * src[15] + 6 * src[16] + src[17]) / 10);
}

TEST(ScanEye2Statistics, UniformBackingCountsNothing) {
    const uint32_t w = 64, h = 64;
    std::vector<uint8_t> src(w * h, 200);
    WorkImages wi(w, h, 8);
    // The page value 200 lies close to the given background of 195, so no pixel enters the
    // statistics; mean and count stay 0 and the result has just its top bit set.
    wi.ni.InImage.BackgroundColor = 195;
    // A global, set here so that the outcome does not hang on which test ran before.
    bkmax = 0;
    EXPECT_EQ(wi.Build(src), 0x80000000u);
    EXPECT_EQ(wi.st.meanOut, 0);
    EXPECT_EQ(wi.st.counted, 0u);
}

TEST(ScanEye2Statistics, LightBackgroundFirstPeak) {
    // One mode: t = 0 on a light background; the first peak above 127 sets absBlack.
    const struct { int peak, want; } cases[] = {{140, 110}, {157, 127}, {158, 127}, {200, 127}};
    g_nDyThreshold = 20;
    g_nHalfDyThreshold = 10;
    for (const auto& c : cases) {
        uint64_t h[258] = {};
        // A triangle around the peak: 100 at its centre, down to 50 five bins away, 800 counts in
        // all.
        for (int b = c.peak - 5; b <= c.peak + 5; ++b) h[b] = 100 - 10 * std::abs(b - c.peak);
        uint64_t count = 0;
        for (uint64_t v : h) count += v;
        PageStats st{};
        st.meanOut = static_cast<uint8_t>(c.peak);
        // This must run before GrayLevels, which reads the peaks and valleys it stores and takes
        // the number of modes it returns.
        const int n = FindGrayModes(h, count, st.peaks, st.valleys, 8, false, 0);
        EXPECT_EQ(st.peaks[0], c.peak);
        GrayLevels(h, count, n, 200, &st);
        EXPECT_EQ(st.absBlack, c.want) << c.peak;
        // The same level is also stored in valleys[8], so the two must agree.
        EXPECT_EQ(st.valleys[8], c.want) << c.peak;
    }
}

// --- Edge maps.

TEST(ScanEye2Edges, FlatThumbnailMarksNothing) {
    const uint64_t w = 40, h = 30;
    std::vector<uint8_t> thumb(w * h, 180), e33(2 * w * h + 64, 0), e55(2 * w * h + 64, 0);
    const int valleys[11] = {1, 256, 0, 0, 0, 0, 0, 0, 0, 200, 0};
    const EdgeResult r =
        BuildEdgeMaps(thumb.data(), e33.data(), e55.data(), w, h, CellRect{8, 8, 32, 22}, 20, valleys);
    // A page without any contrast still gets thresholds of at least 4, which keeps zero
    // differences from being marked.
    EXPECT_GE(r.thr33, 4);
    EXPECT_GE(r.thr55, 4);
    EXPECT_EQ(r.markLevel33, r.thr33);
    EXPECT_FALSE(r.oneLevel);
    for (uint64_t y = 8; y < 22; ++y)
        for (uint64_t x = 8; x < 32; ++x) ASSERT_EQ(e33[y * w + x], kMarkNone) << x << "," << y;
}

// Marks are relative to the strongest edge of the page: a dark dot alone, a dark bar alone, and the
// bar next to the (stronger) dot.
TEST(ScanEye2Edges, DotAndBarMarks) {
    const uint64_t w = 40, h = 30;
    const int valleys[11] = {60, 200, 0, 0, 0, 0, 0, 0, 0, 50, 0};
    // The dot is 2 x 2, so all four cells must be marked. The bar has 20 cells, of which 18 or
    // more marks are asked for when it stands alone; beside the dot the minimum is 0.
    const struct {
        bool dot, bar;
        int dotMarks, barMarks;
    } cases[] = {{true, false, 4, 0}, {false, true, 0, 18}, {true, true, 4, 0}};
    for (const auto& c : cases) {
        std::vector<uint8_t> thumb(w * h, 230), e33(2 * w * h, 0), e55(2 * w * h, 0);
        if (c.dot) {
            for (uint64_t y = 12; y < 14; ++y)
                for (uint64_t x = 12; x < 14; ++x) thumb[y * w + x] = 20;
        }
        if (c.bar) {
            for (uint64_t x = 10; x < 30; ++x) thumb[19 * w + x] = 20;
        }
        const EdgeResult r =
            BuildEdgeMaps(thumb.data(), e33.data(), e55.data(), w, h, CellRect{8, 8, 32, 24}, 20, valleys);
        int dot = 0, bar = 0, other = 0;
        for (uint64_t y = 8; y < 24; ++y)
            for (uint64_t x = 8; x < 32; ++x) {
                const uint8_t v = e33[y * w + x];
                ASSERT_TRUE(v == kMarkNone || v == kMarkStrong || v == kMarkWeak) << int{v};
                if (v == kMarkNone) continue;
                if (y >= 12 && y < 14 && x >= 12 && x < 14) {
                    // Marks one row above or below the bar count as the bar's; a mark elsewhere in
                    // the inner area goes to other, which must stay 0.
                    ++dot;
                } else if (y >= 18 && y <= 20) {
                    ++bar;
                } else {
                    ++other;
                }
            }
        EXPECT_EQ(dot, c.dotMarks) << c.dot << c.bar;
        EXPECT_GE(bar, c.barMarks) << c.dot << c.bar;
        EXPECT_EQ(other, 0) << c.dot << c.bar;
        // valleys[9] at most 63 and valleys[1] at least 128: the one-level path follows thr33 alone.
        EXPECT_EQ(r.oneLevel, r.thr33 >= 40);
    }
}

TEST(ScanEye2Edges, MarkLevels) {
    // The wanted values fit thr + t - 20 held within 0 to 255: 21 + 0 gives 1, 19 + 0 is held at
    // 0, and 250 + 40 gives 270, held at 255.
    const struct {
        int thr, t, want;
    } cases[] = {{30, 20, 30}, {10, 0, 0}, {19, 0, 0}, {20, 0, 0}, {21, 0, 1}, {250, 40, 255}, {0, 20, 0}};
    for (const auto& c : cases) EXPECT_EQ(MarkLevel(c.thr, c.t), c.want) << c.thr << " " << c.t;
}

// --- Block maps.

TEST(ScanEye2Blocks, LevelList) {
    // Dark modes ending at 90, a paper peak at 200: 116 - T is inserted.
    const int peaks[10] = {50, 200, 0, 0, 0, 0, 0, 0, 0, 0};
    const int valleys[11] = {90, 230, 230, 0, 0, 0, 0, 0, 70, 140, 0};
    const LevelList l = BuildLevelList(peaks, valleys, 60, 20);
    EXPECT_EQ(l.lev[0], 90);
    // With T = 20 the inserted level is 116 - 20 = 96, placed between the dark valley at 90 and
    // the bright one at 230.
    EXPECT_EQ(l.lev[1], 96);
    EXPECT_EQ(l.lev[2], 230);
    EXPECT_EQ(l.nDark, 1);
    // A first valley of 10 is too low to serve as a level and is raised to 15.
    const int low[11] = {10, 230, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int lowPeaks[10] = {5, 200, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BuildLevelList(lowPeaks, low, 60, 20).lev[0], 15);
}

TEST(ScanEye2Blocks, SeparationAndFilter) {
    // Half grid 8 x 6 (page 48 x 72 at 150 dpi); thumbnail blocks of 100 except the last column's 200.
    const ScanEye2Geometry g = ScanEye2GeometryOf(16, 12, ScanEye2BandOf(150));
    ASSERT_EQ(g.halfWidth, 8u);
    ASSERT_EQ(g.halfHeight, 7u);
    std::vector<uint8_t> thumb(g.thumbWidth * g.thumbHeight, 100);
    std::vector<uint8_t> level(g.halfCells), background(g.halfCells, 128), work(g.halfCells);
    PageStats st{};
    const int peaks[10] = {60, 200};
    const int valleys[11] = {110, 230, 230, 0, 0, 0, 0, 0, 110, 150, 0};
    std::copy(peaks, peaks + 10, st.peaks);
    std::copy(valleys, valleys + 11, st.valleys);
    st.absBlack = 80;
    // All background stays background.
    SeparateBackground(level.data(), background.data(), thumb.data(), g, st, 230, 20, 10);
    // Six of the seven rows are checked here; the extra last row is checked once FilterLevelMap
    // has run over the whole map.
    for (uint64_t c = 0; c < 6 * g.halfWidth; ++c) ASSERT_EQ(level[c], 128) << c;
    FilterLevelMap(level.data(), work.data(), g.halfWidth, g.halfHeight);
    for (uint64_t c = 0; c < g.halfCells; ++c) ASSERT_EQ(level[c], 128) << c;

    // An inner 128 block whose only 128 neighbour is on its right takes its block value.
    std::fill(background.begin(), background.end(), 50);
    background[2 * 8 + 3] = 128;
    background[2 * 8 + 4] = 128;
    SeparateBackground(level.data(), background.data(), thumb.data(), g, st, 230, 20, 10);
    EXPECT_EQ(background[2 * 8 + 3], 100);
    // The cell above the pair started at 50 and takes the block value as well.
    EXPECT_EQ(background[1 * 8 + 3], 100);
    EXPECT_EQ(level[2 * 8 + 1], 110);  // block value 100 quantised to the first dark level

    // A single level cell in bright cells is discarded; a bright cell among level cells is filled.
    std::vector<uint8_t> map(8 * 7, 255);
    map[3 * 8 + 3] = 60;
    FilterLevelMap(map.data(), work.data(), 8, 7);
    // 254 marks a discarded cell and stays distinct from both bright 255 and background 128.
    EXPECT_EQ(map[3 * 8 + 3], 254);
    std::fill(map.begin(), map.end(), 60);
    map[3 * 8 + 3] = 255;
    FilterLevelMap(map.data(), work.data(), 8, 7);
    EXPECT_EQ(map[3 * 8 + 3], 60);
    // Cells on the outer edge of the map become background, even though this one held the same
    // level as its neighbours.
    EXPECT_EQ(map[0], 128);
}

TEST(ScanEye2Blocks, NeighbourDirections) {
    const uint64_t w = 7, h = 5;
    std::vector<uint8_t> marks(w * h, kMarkNone), work(w * h);
    // One strong and one weak mark with a single cell between them; both kinds must give
    // directions to their neighbours.
    marks[2 * w + 2] = kMarkStrong;
    marks[2 * w + 4] = kMarkWeak;
    MarkNeighbourDirections(marks.data(), work.data(), w, h);
    EXPECT_EQ(marks[2 * w + 3], 128);  // edges left and right: left wins
    // The value tells where the edge lies as seen from the cell: 128 left, 64 right, 16 below, 32
    // above and 1 for below right.
    EXPECT_EQ(marks[2 * w + 1], 64);
    EXPECT_EQ(marks[1 * w + 2], 16);
    EXPECT_EQ(marks[3 * w + 2], 32);
    EXPECT_EQ(marks[1 * w + 1], 1);
    EXPECT_EQ(marks[2 * w + 5], 128);
    EXPECT_EQ(marks[0], kMarkNone);  // the outer ring is copied
}

// --- Connected-region thresholds.

struct RegionGrid {
    // Builds the inputs of RegionThresholds directly on the half grid. The areas point into
    // records, so a copied grid would still work in the memory of the grid it came from.
    ScanEye2Geometry g;
    std::vector<uint8_t> level, background, region, records;
    RegionAreas areas;
    explicit RegionGrid(uint64_t halfW, uint64_t halfH) {
        // Inverts the geometry at factor 1, where the half grid has half the page's width and half
        // its height plus one row.
        g = ScanEye2GeometryOf(2 * halfW, 2 * (halfH - 1), ScanEye2BandOf(150));
        level.assign(g.halfCells, 128);
        background.assign(g.halfCells, 200);
        region.assign(g.thumbWidth * (g.thumbHeight + 1), 0);
        const uint64_t labels = g.halfCells / 8;
        // The sizes follow the areas assigned below: 8 bytes a cell, 32 + 12 = 44 a label, two
        // line buffers of halfWidth + 2 four-byte entries and 1024 for each histogram. The last 64
        // bytes leave room for the alignment shift.
        records.assign(8 * g.halfCells + 44 * labels + 8 * (g.halfWidth + 2) + 1024 * labels + 64, 0);
        // Moves the start up to a multiple of 8. An address with remainder 3 moves by 5; the outer
        // % 8 turns a shift of 8 into 0 when it is aligned already.
        uint8_t* base = records.data() + (8 - reinterpret_cast<uintptr_t>(records.data()) % 8) % 8;
        areas.blood = base;
        areas.text = base + 8 * g.halfCells;
        areas.blank = areas.text + 32 * labels;
        areas.line = areas.text + 44 * labels;
        areas.blankLine = areas.line + 4 * (g.halfWidth + 2);
        areas.histogram = areas.blankLine + 4 * (g.halfWidth + 2);
        areas.regionLimit = labels;
        areas.labelLimit = labels;
    }
    void Fill(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint8_t lv, uint8_t bg) {
        for (uint64_t y = y0; y < y1; ++y)
            for (uint64_t x = x0; x < x1; ++x) {
                level[y * g.halfWidth + x] = lv;
                background[y * g.halfWidth + x] = bg;
            }
    }
    bool Run() {
        return RegionThresholds(level.data(), background.data(), region.data(), g, areas, 20, 10, 40);
    }
    // Each half-grid cell covers two by two cells of the region map, which has a border of 4: cell
    // (3, 3) is read at (10, 10).
    int At(uint64_t x, uint64_t y) const { return region[(4 + 2 * y) * g.thumbWidth + 4 + 2 * x]; }
};

TEST(ScanEye2Regions, GridsOfRegionsAndHoles) {
    {
        RegionGrid r(16, 16);
        ASSERT_TRUE(r.Run());
        for (uint64_t y = 0; y < 16; ++y)
            for (uint64_t x = 0; x < 16; ++x) ASSERT_EQ(r.At(x, y), 128);
    }
    {
        // 36 cells: no histogram, the minimum level unchanged and unlimited; diagonal neighbours join.
        RegionGrid r(16, 16);
        r.Fill(1, 1, 7, 7, 40, 40);
        // One cell of 5 becomes the level of the whole 6 x 6 region, as the probe at (3, 3) shows;
        // no lower limit is applied to so small a region.
        r.level[1 * 16 + 1] = 5;
        r.Fill(9, 9, 12, 12, 50, 50);
        // This square touches the previous one just at the corner (11, 11) to (12, 12), so both
        // form one region and share the lower level, 50.
        r.Fill(12, 12, 14, 14, 90, 90);
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(r.At(3, 3), 5);
        EXPECT_EQ(r.At(10, 10), 50);
        EXPECT_EQ(r.At(13, 13), 50);
        EXPECT_EQ(r.At(8, 8), 128);
    }
    {
        // More than 144 cells with under 3 counts a bin on average: the minimum level stays.
        RegionGrid r(20, 20);
        // 15 x 10 = 150 cells. The loop spreads 54 of them over bins of their own and leaves 96 at
        // 250, so 150 counts over 55 bins average about 2.7.
        r.Fill(1, 1, 16, 11, 70, 250);
        for (int k = 0; k < 54; ++k)
            r.background[(1 + k / 15) * 20 + 1 + k % 15] = static_cast<uint8_t>(2 + 3 * k);
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(r.At(5, 5), 70);
    }
    // A ring of one block value (one peak, no valley): a hole of two cells gives 16; without it the
    // limited rule gives T; a hole reached from the outside only up-left is still a hole, one reached
    // up-right is not.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> open;  // background cells inside the block
        int want;
    } cases[] = {
        {"no hole", {}, 20},
        {"hole of two", {{7, 7}, {8, 7}}, 16},
        {"hole of one", {{7, 7}}, 20},
        {"up-left chain", {{3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 7}}, 16},
        {"up-right opening", {{7, 7}, {8, 7}, {8, 6}, {9, 5}, {10, 4}, {11, 3}, {12, 2}}, 20},
    };
    for (const auto& c : cases) {
        RegionGrid r(16, 16);
        r.Fill(3, 3, 13, 13, 100, 160);
        // Opened cells get the same values as the paper outside, so just their connection to it
        // decides whether they are a hole.
        for (auto [x, y] : c.open)
            r.Fill(static_cast<uint64_t>(x), static_cast<uint64_t>(y), x + 1u, y + 1u, 128, 200);
        ASSERT_TRUE(r.Run()) << c.name;
        // The probe (4, 10) is a ring cell that none of the cases opens.
        EXPECT_EQ(r.At(4, 10), c.want) << c.name;
    }
    {
        // Labels run out: false.
        RegionGrid r(16, 16);
        // 64 single cells two apart, which do not touch even diagonally, so each needs a label of
        // its own and a limit of 3 is soon exceeded.
        for (uint64_t y = 0; y < 16; y += 2)
            for (uint64_t x = 0; x < 16; x += 2) r.Fill(x, y, x + 1, y + 1, 60, 60);
        r.areas.regionLimit = 3;
        EXPECT_FALSE(r.Run());
    }
}

TEST(ScanEye2Regions, RulesStayInRange) {
    std::mt19937 rng(5);
    for (int k = 0; k < 300; ++k) {
        uint32_t h[256] = {};
        const int modes = 1 + static_cast<int>(rng() % 3);
        for (int m = 0; m < modes; ++m) {
            const int centre = static_cast<int>(rng() % 200);
            const int width = 2 + static_cast<int>(rng() % 12);
            const uint32_t height = 5 + rng() % 200;
            // Modes may overlap, in which case their heights add up; the clamped bounds keep the
            // bins within 0 to 255 when a centre lies near 0.
            for (int b = std::max(0, centre - width); b <= std::min(255, centre + width); ++b) h[b] += height;
        }
        const int c = static_cast<int>(rng() % 256);
        const int holes = static_cast<int>(rng() % 4);
        // Whatever the modes, c and the number of holes from 0 to 3, the level must stay between
        // 16 and 116.
        const int level = RegionLevel(h, c, 100, holes, 20, 10, 40);
        if (level != 16) {
            EXPECT_GE(level, 16);
            EXPECT_LE(level, 116);
        }
    }
}

// --- Flat-colour marking.

struct FlatGrid {
    // Holds all the maps FlatColor reads and changes. They start as plain background without
    // marks, so a test sets just the cells it needs.
    ScanEye2Geometry g;
    std::vector<uint8_t> level, background, work, region, marks;
    int valleys[11] = {40, 200, 0, 0, 0, 0, 0, 0, 0, 200, 0};
    explicit FlatGrid(uint64_t halfW, uint64_t halfH) {
        g = ScanEye2GeometryOf(2 * halfW, 2 * (halfH - 1), ScanEye2BandOf(150));
        level.assign(g.halfCells, 128);
        background.assign(g.halfCells, 220);
        work.assign(g.halfCells, 0);
        region.assign(g.thumbWidth * (g.thumbHeight + 1), 0);
        marks.assign(g.thumbWidth * g.thumbHeight, kMarkNone);
    }
    long Run(int depth, int* budget) {
        // The depth budget is global: it is set for this one call and put back to 0 afterwards.
        // FlatColor reports the budget it used through the pointer, 2000 for a setting of 0.
        FlatColorSetDepthBudget(depth);
        const FlatColorInput in{
            level.data(),
            background.data(),
            work.data(),
            region.data(),
            marks.data(),
            200,
            CellRect{0, 0, static_cast<int64_t>(g.halfWidth), static_cast<int64_t>(g.halfHeight) - 1},
            valleys};
        const long r = FlatColor(in, g, 20, 10, budget);
        FlatColorSetDepthBudget(0);
        return r;
    }
};

TEST(ScanEye2Flat, DeepRegionFillsLikeAnUnboundedFill) {
    // A snake of one level through a 96 x 97 half grid: more than 4000 nested visits.
    auto make = [] {
        FlatGrid f(96, 97);
        for (uint64_t y = 1; y < 95; y += 2) {
            for (uint64_t x = 1; x < 95; ++x) f.level[y * 96 + x] = 60;
            // One connecting cell joins each row to the next, at the right end after rows 1, 5, 9
            // and at the left end after rows 3, 7, 11, so the path has no shortcut.
            f.level[(y + 1) * 96 + (y % 4 == 1 ? 94 : 1)] = 60;
        }
        // Strong marks on every second row of the snake, three cells apart, give the fill edges to
        // collect on its way.
        for (uint64_t y = 1; y < 95; y += 4)
            for (uint64_t x = 1; x < 95; x += 3)
                f.marks[(4 + 2 * y) * f.g.thumbWidth + 4 + 2 * x] = kMarkStrong;
        for (uint64_t c = 0; c < f.g.halfCells; ++c)
            if (f.level[c] == 60) f.background[c] = static_cast<uint8_t>(40 + c % 30);
        return f;
    };
    // Each run gets a fresh grid because FlatColor changes the level and region maps.
    FlatGrid bounded = make();
    FlatGrid deep = make();
    int budget = 0;
    ASSERT_EQ(bounded.Run(0, &budget), 0);
    EXPECT_EQ(budget, 2000);
    // The budget of 1 << 20 exceeds the 96 x 97 = 9312 cells, so this run stays nested throughout
    // and is the reference for the bounded ones.
    ASSERT_EQ(deep.Run(1 << 20, &budget), 0);
    EXPECT_EQ(bounded.region, deep.region);
    EXPECT_EQ(bounded.level, deep.level);
    FlatGrid small = make();
    // A budget of 7 runs out within the first row, so nearly the whole snake goes through the work
    // list and must still give the same regions.
    ASSERT_EQ(small.Run(7, &budget), 0);
    EXPECT_EQ(small.region, deep.region);
    EXPECT_EQ(budget, 7);
}

TEST(ScanEye2Flat, RegionWithoutEdgesKeepsItsSeedLevel) {
    // The wanted values fit a seed level held within 15 to 127: 60 passes, 10 is raised and 254
    // lowered.
    const struct { uint8_t level, want; } cases[] = {{60, 60}, {10, 15}, {254, 127}};
    for (const auto& c : cases) {
        FlatGrid f(12, 12);
        for (uint64_t y = 3; y < 8; ++y)
            for (uint64_t x = 3; x < 8; ++x) f.level[y * 12 + x] = c.level;
        int budget = 0;
        ASSERT_EQ(f.Run(0, &budget), 0);
        EXPECT_EQ(f.region[(4 + 2 * 5) * f.g.thumbWidth + 4 + 2 * 5], c.want) << int{c.level};
        EXPECT_EQ(f.region[(4 + 2 * 0) * f.g.thumbWidth + 4 + 2 * 0], 128);
    }
}

// --- Pixel stage.

struct PixelStage {
    // A uniform page of 200 in which every cell is background without an edge, until a test
    // changes pixels or cells.
    ScanEye2Geometry g;
    std::vector<uint8_t> buffer, region, marks, out;
    std::vector<uint32_t> sums;
    PixelStage(uint32_t w0, uint32_t h0, uint16_t dpi) : g(ScanEye2GeometryOf(w0, h0, ScanEye2BandOf(dpi))) {
        buffer.assign(g.width * g.height, 200);
        region.assign(g.thumbWidth * (g.thumbHeight + 1), 128);
        marks.assign(g.thumbWidth * g.thumbHeight, kMarkNone);
        out.assign(g.w0 * g.h0, 0);
        // Enough rows of sums for the padded page and its window margins, so that by default the
        // page is classified in one strip.
        sums.assign(g.width * (g.height + 2 * g.margin + 2), 0);
    }
    void Run(uint64_t longBytes = 0) {
        // A smaller byte count leaves room for fewer rows and makes ClassifyPixels work in several
        // strips.
        if (longBytes == 0) longBytes = 4 * sums.size();
        ClassifyPixels(buffer.data(), region.data(), marks.data(), out.data(), sums.data(), longBytes, g,
                       PaperArea{0, 0, static_cast<int64_t>(g.w0), static_cast<int64_t>(g.h0)}, 20);
    }
    // Takes page coordinates and skips the border, so (0, 0) is the first real pixel; the
    // reference allows writing.
    uint8_t& Gray(uint64_t x, uint64_t y) { return buffer[(y + g.margin) * g.width + g.margin + x]; }
    void Cells(uint8_t regionValue, uint8_t mark) {
        std::fill(region.begin(), region.end(), regionValue);
        std::fill(marks.begin(), marks.end(), mark);
    }
};

TEST(ScanEye2Pixels, Classification) {
    PixelStage p(40, 30, 300);
    std::mt19937 rng(3);
    for (auto& v : p.buffer) v = static_cast<uint8_t>(rng());
    // All background: an exact copy of the gray page, in any strip height.
    p.Run();
    for (uint64_t y = 0; y < 30; ++y)
        for (uint64_t x = 0; x < 40; ++x) ASSERT_EQ(p.out[y * 40 + x], p.Gray(x, y));
    std::vector<uint8_t> whole = p.out;
    // Room for 20 rows of sums: the 17 rows of a window with margin 8, and three more.
    p.Run(4 * p.g.width * (2 * 8 + 1 + 3));
    EXPECT_EQ(p.out, whole);

    // Cells without an edge: level 127 means 96.
    PixelStage q(40, 30, 300);
    q.Cells(127, kMarkNone);
    // Two neighbouring pixels at 95, so neither counts as alone; they come out dark (64), while
    // the pixel at exactly 96 comes out light (164).
    q.Gray(10, 10) = 95;
    q.Gray(11, 10) = 95;
    q.Gray(20, 10) = 96;
    q.Run();
    EXPECT_EQ(q.out[10 * 40 + 10], 64);
    EXPECT_EQ(q.out[10 * 40 + 20], 164);
    // A lone dark pixel among light ones becomes light.
    q.Cells(150, kMarkNone);
    std::fill(q.buffer.begin(), q.buffer.end(), 200);
    // 100 is below the cell level of 150 and would be dark, but no dark neighbour supports it; it
    // becomes 255 while the pixel beside it keeps the usual 164.
    q.Gray(15, 15) = 100;
    q.Run();
    EXPECT_EQ(q.out[15 * 40 + 15], 255);
    EXPECT_EQ(q.out[15 * 40 + 16], 164);

    // Edge cells around a mean of 199: dark below 185 (279/300) on strong, 177 (267/300) on weak edges.
    const struct {
        uint8_t mark, gray, regionLevel, want;
    } cases[] = {{kMarkStrong, 180, 0, 0},    {kMarkStrong, 190, 0, 129},
                 {kMarkWeak, 170, 0, 0},      {kMarkWeak, 182, 0, 129},
                 {kMarkStrong, 190, 195, 32}, {kMarkStrong, 190, 255, 255},
                 {kMarkStrong, 100, 255, 0},  {64, 170, 0, 0}};
    for (const auto& c : cases) {
        PixelStage s(48, 48, 300);
        s.Cells(c.regionLevel, c.mark);
        // Over a 17 x 17 window, two pixels of 180 among 287 of 200 average 199.86, rounded down
        // to 199; the other gray values here give 199 too.
        s.Gray(20, 20) = c.gray;
        s.Gray(21, 20) = c.gray;  // not alone
        s.Run();
        EXPECT_EQ(s.out[20 * 48 + 20], c.want)
            << int{c.mark} << " " << int{c.gray} << " " << int{c.regionLevel};
    }
}

}  // namespace
