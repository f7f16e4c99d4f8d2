/*
 * Checks the resampling of a page to a coarser sample grid, as luminance, chrominance and RGB.
 * cdcGetResizeInfo gives the grid size, and callers allocate from it before any of the resize
 * calls write. A plain sample is the truncated mean of two neighbouring columns in two
 * neighbouring rows, so the tests can work out expected bytes by hand. The later tests drive
 * cdcResizeFromTwoInputs, which treats carried rows and a strip as one source and fills several
 * outputs in one call. Random geometries and a comparison with ImageMagick complete the hand-made
 * cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Pnm.h"
#include "TempDir.h"
#include "crop/CDCResizeImage.h"

namespace {

// One call of cdcGetResizeInfo: the source size, offset and factor, then the return code and the
// sample width, height and offset it must write.
struct GridCase {
    int64_t w, h, offset;
    float f;
    int result;
    int64_t sw, sh, so;
};

TEST(ResizeGrid, SizesOfTheSampleGrid) {
    // The sizes fit a truncated quotient, less one where the last sample's right-hand neighbour
    // would fall outside. 2480 / 3.0 gives 826. 1000 / 1.0 gives 1000, but sample 999 would need
    // column 1000, so 999 remain. 10 / 0.75 gives 13, but sample 12 sits at column 9 and would
    // need column 10, so 12 remain.
    const GridCase cases[] = {
        {2480, 3508, 0, 3.0f, 1, 826, 1169, 0}, {300, 300, 0, 1.5f, 1, 200, 200, 0},
        {1000, 1000, 0, 1.0f, 1, 999, 999, 0},  {2480, 3508, 3, 3.0f, 1, 826, 1169, 2},
        {10, 10, 0, 0.75f, 1, 12, 12, 0},       {2, 2, 0, 3.0f, -7, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the -7 case really writes zeros, because a source of 2 at
        // factor 3 holds no whole sample.
        int64_t sw = -1, sh = -1, so = -1;
        EXPECT_EQ(cdcGetResizeInfo(c.w, c.h, c.offset, &sw, &sh, &so, c.f, c.f), c.result)
            << c.w << " @" << c.f;
        EXPECT_EQ(sw, c.sw) << c.w << " @" << c.f;
        EXPECT_EQ(sh, c.sh) << c.h << " @" << c.f;
        EXPECT_EQ(so, c.so) << c.offset << " @" << c.f;
    }
    int64_t sw = -1, sh = -1;
    // Unlike -7, a refused factor leaves the outputs as they were. The null offset is not the
    // cause of the -2: other calls here pass null and succeed.
    EXPECT_EQ(cdcGetResizeInfo(100, 100, 0, &sw, &sh, nullptr, 0.005f, 1.0f), -2);
    EXPECT_EQ(sw, -1) << "nothing written";
}

TEST(ResizeColour, FormulasOfTheWorkingImages) {
    EXPECT_EQ(cdcLuminance(255, 0, 0), 76);
    EXPECT_EQ(cdcBlueDiff(255, 0, 0), -43);
    EXPECT_EQ(cdcRedDiff(255, 0, 0), 127);
    // The chrominance is the length of the two differences: sqrt(43 * 43 + 127 * 127) = 134.08,
    // cut to 134. The cases below fix its ceiling at 182, so 183 already comes back as 182.
    EXPECT_EQ(cdcChrominance(-43, 127), 134);
    for (int v : {0, 77, 255}) {
        EXPECT_EQ(cdcBlueDiff(v, v, v), 0);
        EXPECT_EQ(cdcRedDiff(v, v, v), 0);
    }
    EXPECT_EQ(cdcChrominance(0, 0), 0);
    EXPECT_EQ(cdcChrominance(181, 0), 181);
    EXPECT_EQ(cdcChrominance(183, 0), 182);
    EXPECT_EQ(cdcChrominance(255, 255), 182);
}

// At factor 3 each sample averages the top left 2 x 2 pixels of its 3 x 3 cell; the third row and
// column are not read. The first sample is (0 + 4 + 36 + 40) >> 2 = 20.
TEST(Resize, WholePixelStepsAtFactorThree) {
    const int64_t w = 9, h = 6;
    std::vector<uint8_t> src(w * h);
    for (int64_t i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(i * 4);
    std::vector<uint8_t> dst(3 * 2, 0);
    ASSERT_EQ(cdcResize(src.data(), nullptr, dst.data(), 8, 1, 0, 3.0f, 3.0f, w, h, w, 3, 2, 3, 100), 1);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            auto s = [&](int y, int x) { return src[y * w + x]; };
            const int expect =
                (s(3 * j, 3 * i) + s(3 * j, 3 * i + 1) + s(3 * j + 1, 3 * i) + s(3 * j + 1, 3 * i + 1)) >> 2;
            EXPECT_EQ(dst[j * 3 + i], expect) << i << "," << j;
        }
}

TEST(Resize, FixedPointStepsAndTheLastColumn) {
    // 240 dpi: 12-bit steps of trunc(2.4 * 4096) = 9830.
    const int64_t w = 24, h = 1;
    std::vector<uint8_t> src(w);
    for (int64_t i = 0; i < w; ++i) src[i] = static_cast<uint8_t>(i * 10);
    std::vector<uint8_t> dst(10);
    ASSERT_EQ(cdcResize(src.data(), nullptr, dst.data(), 8, 1, 0, 2.4f, 2.4f, w, h, w, 10, 1, 10, 100), 1);
    for (int i = 0; i < 10; ++i) {
        // The truncated step matters: for i = 5, 49150 >> 12 is column 11, although 5 * 2.4 is
        // exactly 12. A floating-point position would therefore expect other bytes.
        int c0 = (i * 9830) >> 12, c1 = c0 + 1;
        if (c1 >= w) c0 = c1 = static_cast<int>(w - 1);
        // Each column counts twice because the source has a single row, which serves as both rows
        // of the sample. For i = 5 that is (2 * 110 + 2 * 120) >> 2 = 115.
        EXPECT_EQ(dst[i], (2 * src[c0] + 2 * src[c1]) >> 2) << i;
    }
    // At the last source column both reads are that column.
    std::vector<uint8_t> one(1);
    // One column of two rows, so only the column is doubled: the result is 520 >> 2 = 130.
    const uint8_t px[2] = {10, 250};
    ASSERT_EQ(cdcResize(px, nullptr, one.data(), 8, 1, 0, 1.0f, 1.0f, 1, 2, 1, 1, 1, 1, 100), 1);
    EXPECT_EQ(one[0], (10 + 10 + 250 + 250) >> 2);
}

TEST(Resize, ColumnMapReadsTheNeighbour) {
    // The 200 in column 1 must not reach the output. Unmapped, the first sample would be (0 + 200
    // + 0 + 200) >> 2 = 100; with the map both of its reads land on column 0 and it stays 0.
    const uint8_t src[4] = {0, 200, 40, 40};
    const uint16_t map[4] = {0, 0, 2, 3};  // column 1 is bad, read from column 0
    uint8_t dst[2] = {};
    ASSERT_EQ(cdcResize(src, map, dst, 8, 1, 0, 2.0f, 2.0f, 4, 1, 4, 2, 1, 2, 100), 1);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 40);
}

// A 1 x 1 source makes all four reads hit the same pixel, so the results must equal the colour
// formulas exactly. The 99 is the filler byte; reading it as a colour would change the result.
TEST(Resize, ChannelOrdersGiveTheSameLuminanceAndColour) {
    // One RGB pixel in every layout of the channel-order table.
    const struct {
        int bytes, code;
        uint8_t px[4];
    } cases[] = {{3, 0, {200, 30, 10, 0}}, {3, 1, {200, 30, 10, 0}},  {4, 2, {200, 30, 10, 99}},
                 {3, 3, {10, 30, 200, 0}}, {4, 4, {10, 30, 200, 99}}, {4, 5, {99, 200, 30, 10}}};
    for (const auto& c : cases) {
        uint8_t y = 0, chr = 0, rgb[3] = {};
        ASSERT_EQ(cdcResize(c.px, nullptr, &y, 8, c.bytes, c.code, 1.0f, 1.0f, 1, 1, c.bytes, 1, 1, 1, 100),
                  1);
        EXPECT_EQ(y, cdcLuminance(200, 30, 10)) << c.code;
        // The argument order differs from cdcResize: the two steps and the depth come first, and
        // bytes and code follow the factors. Numbers convert silently between int and float, so a
        // mix-up would still compile.
        ASSERT_EQ(cdcResizeChrominance(c.px, nullptr, &chr, 0, 0, 8, 1.0f, 1.0f, c.bytes, c.code, 1, 1,
                                       c.bytes, 1, 1, 1, 100),
                  1);
        EXPECT_EQ(chr, cdcChrominance(cdcBlueDiff(200, 30, 10), cdcRedDiff(200, 30, 10))) << c.code;
        ASSERT_EQ(
            cdcResizeRGB(c.px, nullptr, rgb, 8, c.bytes, c.code, 1.0f, 1.0f, 1, 1, c.bytes, 1, 1, 3, 100), 1);
        EXPECT_EQ(rgb[0], 200);
        EXPECT_EQ(rgb[1], 30);
        EXPECT_EQ(rgb[2], 10);
    }
    uint8_t y = 0;
    const uint8_t px[3] = {1, 2, 3};
    EXPECT_EQ(cdcResize(px, nullptr, &y, 8, 3, 5, 1.0f, 1.0f, 1, 1, 3, 1, 1, 1, 100), -2)
        << "code 5 needs 4 bytes";
}

TEST(Resize, ChrominanceSkipsGrayAndAppliesTheSteps) {
    const uint8_t gray[4] = {1, 2, 3, 4};
    uint8_t out = 77;
    // A one-byte source succeeds without writing, so the caller's 77 survives even with non-zero
    // steps.
    EXPECT_EQ(cdcResizeChrominance(gray, nullptr, &out, 5, 5, 8, 1.0f, 1.0f, 1, 0, 4, 1, 4, 1, 1, 1, 100), 1);
    EXPECT_EQ(out, 77);
    const uint8_t grey[3] = {90, 90, 90};
    ASSERT_EQ(cdcResizeChrominance(grey, nullptr, &out, 3, -4, 8, 1.0f, 1.0f, 3, 0, 1, 1, 3, 1, 1, 1, 100),
              1);
    // Equal channels have zero differences, so only the steps 3 and -4 count: sqrt(9 + 16) = 5.
    EXPECT_EQ(out, 5);
}

TEST(Resize, WrongArguments) {
    uint8_t buf[16] = {};
    // An unsupported depth has its own code, -4; the other refusals are -2. In the last row, 4
    // samples do not fit a destination row of 2 bytes.
    const struct {
        const uint8_t* src;
        uint8_t* dst;
        int bits, bytes;
        int64_t dw, dh, dstep;
        int dpi, result;
    } cases[] = {
        {buf, buf, 8, 1, 0, 1, 1, 100, -2},     {buf, buf, 8, 1, 1, 0, 1, 100, -2},
        {buf, buf, 8, 1, 1, 1, 0, 100, -2},     {buf, buf, 8, 1, 1, 1, 1, 0, -2},
        {buf, nullptr, 8, 1, 1, 1, 1, 100, -2}, {nullptr, buf, 8, 1, 1, 1, 1, 100, -2},
        {buf, buf, 16, 1, 1, 1, 1, 100, -4},    {buf, buf, 8, 2, 1, 1, 1, 100, -2},
        {buf, buf, 8, 1, 4, 1, 2, 100, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cdcResize(c.src, nullptr, c.dst, c.bits, c.bytes, 0, 1.0f, 1.0f, 4, 4, 4, c.dw, c.dh,
                            c.dstep, c.dpi),
                  c.result)
            << c.dw << "x" << c.dh << "/" << c.dstep << " bits " << c.bits << " bytes " << c.bytes;
    }
}

// Random sizes, strides and channel orders: every read and write stays inside (ASan).
TEST(Resize, RandomGeometries) {
    // The fixed seed repeats the same geometries on every run, so a failing round can be
    // reproduced. Adding or moving a draw changes all the later ones.
    std::mt19937 rng(32);
    for (int round = 0; round < 300; ++round) {
        const int bytesChoice[3] = {1, 3, 4};
        const int bytes = bytesChoice[rng() % 3];
        // Code 5 is drawn only for 4-byte pixels, because a 3-byte source with it is refused with
        // -2.
        const int code = bytes == 1 ? 0 : static_cast<int>(rng() % (bytes == 4 ? 6 : 5));
        const int64_t w = 1 + rng() % 97, h = 1 + rng() % 61;
        const int64_t step = w * bytes + rng() % 9;
        const float f = 0.5f + static_cast<float>(rng() % 400) / 100.0f;
        std::vector<uint8_t> src(static_cast<size_t>(step * h));
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        int64_t sw = 0, sh = 0;
        // Small sources with a large factor have no whole sample; such rounds are skipped, since
        // there is no grid to draw.
        if (cdcGetResizeInfo(w, h, 0, &sw, &sh, nullptr, f, f) != 1) continue;
        // Three bytes a sample, because the RGB call writes into this same buffer; the one-channel
        // calls use only the start of each row.
        const int64_t dstep = sw * 3 + rng() % 5;
        std::vector<uint8_t> dst(static_cast<size_t>(dstep * sh));
        std::vector<uint16_t> map(static_cast<size_t>(w));
        for (int64_t i = 0; i < w; ++i) map[i] = static_cast<uint16_t>(rng() % w);
        const uint16_t* m = (round & 1) ? map.data() : nullptr;
        ASSERT_EQ(cdcResize(src.data(), m, dst.data(), 8, bytes, code, f, f, w, h, step, sw, sh, dstep, 100),
                  1);
        ASSERT_EQ(
            cdcResizeRGB(src.data(), m, dst.data(), 8, bytes, code, f, f, w, h, step, sw, sh, dstep, 100), 1);
        ASSERT_EQ(cdcResizeChrominance(src.data(), m, dst.data(), 3, 3, 8, f, f, bytes, code, w, h, step, sw,
                                       sh, dstep, 100),
                  1);
        // The same rows split into carried rows and a strip, with a compensation line.
        const int64_t carried = static_cast<int64_t>(rng() % static_cast<uint32_t>(h));
        std::vector<int32_t> comp(static_cast<size_t>(w), static_cast<int32_t>(rng() % 40) - 20);
        std::vector<uint8_t> lum(dst.size()), chr(dst.size());
        CDCResizeInputs a{};
        a.DoChroma = 1;
        a.pPrev = carried > 0 ? src.data() : nullptr;
        a.nPrevRows = carried;
        a.pStrip = src.data() + carried * step;
        a.pnMap = m;
        a.pOrg = dst.data();
        a.pLum = lum.data();
        a.pChr = chr.data();
        a.fx = a.fy = f;
        a.pnPixelComp = comp.data();
        a.nBits = 8;
        a.nBytes = bytes;
        a.nChannelSeq = code;
        a.nSrcWidth = w;
        a.nStripHeight = h - carried;
        a.nSrcStep = step;
        a.nDstWidth = sw;
        a.nDstHeight = sh;
        a.nDstStep = dstep;
        a.nDpi = 100;
        ASSERT_EQ(cdcResizeFromTwoInputs(a), 1);
    }
}

// A smooth page resampled to 100 dpi against ImageMagick's box filter on the same grid.
TEST(Resize, SmoothPageMatchesABoxFilter) {
    const long w = 900, h = 600;
    PnmImage page{'6', w, h, std::vector<uint8_t>(static_cast<size_t>(3 * w * h))};
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            uint8_t* p = &page.data[static_cast<size_t>(3 * (y * w + x))];
            p[0] = static_cast<uint8_t>(40 + 180 * x / w);
            p[1] = static_cast<uint8_t>(220 - 150 * y / h);
            p[2] = static_cast<uint8_t>(60 + (x + y) * 120 / (w + h));
        }
    TempDir dir;
    ASSERT_TRUE(WritePnm(dir.file("page.ppm"), page));
    int64_t sw = 0, sh = 0;
    ASSERT_EQ(cdcGetResizeInfo(w, h, 0, &sw, &sh, nullptr, 3.0f, 3.0f), 1);
    // Needs ImageMagick's convert on the path. The "!" forces the exact grid size instead of
    // keeping the aspect ratio.
    const std::string cmd = "convert " + dir.file("page.ppm") +
                            " -grayscale Rec601Luma -filter Box -resize " + std::to_string(sw) + "x" +
                            std::to_string(sh) + "! -depth 8 pgm:" + dir.file("ref.pgm");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    PnmImage ref;
    ASSERT_TRUE(ReadPnm(dir.file("ref.pgm"), &ref));
    // The comparison below indexes the reference by the size of lum, so a mismatch has to stop the
    // test here.
    ASSERT_EQ(ref.width, sw);
    ASSERT_EQ(ref.height, sh);
    std::vector<uint8_t> lum(static_cast<size_t>(sw * sh));
    ASSERT_EQ(
        cdcResize(page.data.data(), nullptr, lum.data(), 8, 3, 0, 3.0f, 3.0f, w, h, 3 * w, sw, sh, sw, 100),
        1);
    int worst = 0;
    for (size_t i = 0; i < lum.size(); ++i) worst = std::max(worst, std::abs(lum[i] - ref.data[i]));
    // The box filter averages whole 3 x 3 cells and the resize only 2 x 2 pixels of each, so
    // equality is not expected. The gradients change by less than one level a pixel, which keeps
    // the gap small.
    EXPECT_LE(worst, 3);
}

}  // namespace

namespace {

// Fills a request at factor 1 with packed rows; h counts the strip's rows without the carried
// ones. Fields not set here stay zero or null, so there is no column map, compensation or line
// pairing until a test adds it. The buffers are only pointed to and must outlive the request.
CDCResizeInputs Inputs(const uint8_t* prev, int64_t prevRows, const uint8_t* strip, int64_t h, int64_t w,
                       int bytes, uint8_t* org, uint8_t* lum, uint8_t* chr, int64_t dw, int64_t dh) {
    CDCResizeInputs a{};
    a.DoChroma = 1;
    a.pPrev = prev;
    a.nPrevRows = prevRows;
    a.pStrip = strip;
    a.pOrg = org;
    a.pLum = lum;
    a.pChr = chr;
    a.fx = a.fy = 1.0f;
    a.nBits = 8;
    a.nBytes = bytes;
    a.nSrcWidth = w;
    a.nStripHeight = h;
    a.nSrcStep = w * bytes;
    a.nDstWidth = dw;
    a.nDstHeight = dh;
    a.nDstStep = dw;
    a.nDpi = 100;
    return a;
}

TEST(ResizeTwoInputs, CarriedRowsComeFirstAndTheLineCompensates) {
    // Two carried rows of 10, a strip of two rows of 50; 3 x 4 samples at factor 1 (a grid one short).
    const uint8_t prev[2 * 3] = {10, 10, 10, 10, 10, 10};
    const uint8_t strip[2 * 3] = {50, 50, 50, 50, 50, 50};
    const int32_t comp[3] = {-4, 8, 250};
    uint8_t org[12] = {}, lum[12] = {}, chr[12] = {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77};
    // The grid is as large as the source, so the last column and row have no neighbour and are
    // read twice.
    CDCResizeInputs a = Inputs(prev, 2, strip, 2, 3, 1, org, lum, chr, 3, 4);
    a.pnPixelComp = comp;
    ASSERT_EQ(cdcResizeFromTwoInputs(a), 1);
    const uint8_t orgRows[4] = {10, 30, 50, 50};  // row 1 averages a carried and a strip row
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(org[j * 3], orgRows[j]) << j;
        // Sample 0 spans columns 0 and 1, whose compensations -4 and 8 average to 2: lum is 12,
        // 32, 52, 52 while org stays uncompensated. Sample 2 gets the full 250, and 10 + 250
        // already exceeds 255.
        EXPECT_EQ(lum[j * 3], std::clamp(orgRows[j] + (2 * -4 + 2 * 8) / 4, 0, 255)) << j;
        EXPECT_EQ(lum[j * 3 + 2], 255) << "clamped";
    }
    for (uint8_t c : chr) EXPECT_EQ(c, 77) << "a gray strip leaves the chrominance alone";
}

TEST(ResizeTwoInputs, LinePairsReadOneColumnAndSampleTheLines) {
    const uint8_t strip[3 * 4] = {10, 200, 30, 40, 12, 200, 32, 42, 14, 200, 34, 44};
    const int32_t line[4] = {1, 2, 3, 4}, com[4] = {5, 6, 7, 8};
    int32_t smp[2] = {}, smpCom[2] = {};
    uint8_t org[2] = {}, lum[2] = {};
    // The null chrominance buffer is accepted although DoChroma is 1, because the strip is gray; a
    // colour strip is refused for it in the next test.
    CDCResizeInputs a = Inputs(nullptr, 0, strip, 3, 4, 1, org, lum, nullptr, 2, 1);
    a.fx = a.fy = 2.0f;
    a.IsLinePair = 1;
    a.pnBgLine = line;
    a.pnSmpLine = smp;
    a.pnBgLineCom = com;
    a.pnSmpLineCom = smpCom;
    ASSERT_EQ(cdcResizeFromTwoInputs(a), 1);
    // With IsLinePair a sample is the mean of one column in two rows, so the divisor is 2 and not
    // 4. At factor 2 sample 1 starts at column 2, which is also where both lines are sampled: 3
    // and 7.
    EXPECT_EQ(org[0], (10 + 12) >> 1) << "column 1 is not read";
    EXPECT_EQ(org[1], (30 + 32) >> 1);
    EXPECT_EQ(smp[1], 3);
    EXPECT_EQ(smpCom[1], 7);
}

TEST(ResizeTwoInputs, ColourChrominanceAndNullOutputs) {
    const uint8_t red[2 * 2 * 3] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    uint8_t org[1] = {}, lum[1] = {}, chr[1] = {};
    CDCResizeInputs a = Inputs(nullptr, 0, red, 2, 2, 3, org, lum, chr, 1, 1);
    ASSERT_EQ(cdcResizeFromTwoInputs(a), 1);
    EXPECT_EQ(org[0], 76);
    EXPECT_EQ(chr[0], 134);
    a.pChr = nullptr;
    EXPECT_EQ(cdcResizeFromTwoInputs(a), -2);
    // Turning chroma off lifts the need for pChr; pLum is still required.
    a.DoChroma = 0;
    EXPECT_EQ(cdcResizeFromTwoInputs(a), 1);
    a.pLum = nullptr;
    EXPECT_EQ(cdcResizeFromTwoInputs(a), -2);
}

}  // namespace
