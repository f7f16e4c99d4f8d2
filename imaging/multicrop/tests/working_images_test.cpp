// The gray conversion, the two samplings and the reduced test image on small hand-made images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "multicrop/MCDRGBToGray.h"
#include "multicrop/MCDReduceTestArea.h"
#include "multicrop/MCDScaleImage.h"

namespace {

// One pixel's channels and the gray value expected for it.
struct GrayCase {
    unsigned char r, g, b;
    unsigned char gray;
};

// The lift needs two things at once: the brightest channel below 40 and a spread between channels
// above 25. The lifted cases all have a brightest channel of 39 and give 39 + 20 = 59; the other
// cases give the brightest channel itself.
TEST(MCDRGBToGray, BrightestChannelAndDarkColourLift) {
    const GrayCase cases[] = {
        {30, 30, 30, 30},    // neutral
        {10, 10, 39, 59},    // dark blue lifted
        {39, 13, 14, 59},    // dark red lifted
        {200, 50, 50, 200},  // bright colour kept
        {40, 0, 0, 40},      // 40 is not lifted
        {14, 39, 39, 39},    // spread of 25 counts as neutral
        {13, 39, 39, 59},    // spread of 26 does not
    };
    NIDATA ni{};
    // Mode 4 takes the three bytes of src as one pixel.
    ni.InImage.ScanMode = 4;
    for (const GrayCase& c : cases) {
        const unsigned char src[3] = {c.r, c.g, c.b};
        unsigned char gray = 0;
        EXPECT_EQ(MCDRGBToGray(src, 1, 1, &gray, &ni), 0);
        EXPECT_EQ(gray, c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(MCDRGBToGray, ChannelLayoutByScanMode) {
    // Two 32-bit pixels: bytes 0 to 2 bright, bytes 1 to 3 dark and coloured.
    const unsigned char src[8] = {200, 10, 10, 39, 200, 10, 10, 39};
    // Mode 8 reads bytes 0 to 2 (200, 10, 10) and keeps 200. Mode 16 reads bytes 1 to 3 (10, 10,
    // 39), a dark colour with a spread of 29, so it is lifted to 59. The second pixel checks the
    // step of 4 bytes: with a step of 3, mode 16 would find 200, 10, 10 there and give 200.
    const struct {
        uint8_t mode;
        unsigned char gray;
    } cases[] = {{8, 200}, {16, 59}};
    for (const auto& c : cases) {
        NIDATA ni{};
        ni.InImage.ScanMode = c.mode;
        unsigned char gray[2] = {0, 0};
        MCDRGBToGray(src, 2, 1, gray, &ni);
        EXPECT_EQ(gray[0], c.gray) << int(c.mode);
        EXPECT_EQ(gray[1], c.gray) << int(c.mode);
    }
}

// Neighbouring pixels always differ and the values repeat only after 251 pixels, so a copy shifted
// by a pixel or a row does not compare equal.
std::vector<unsigned char> Ramp(uint64_t w, uint64_t h) {
    std::vector<unsigned char> v(w * h);
    for (uint64_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>((i * 37) % 251);
    return v;
}

// Holds the results of one scaling call and frees the image on scope exit, also when a failed
// ASSERT returns early.
struct Scaled {
    unsigned char* image = nullptr;
    int64_t width = 0, height = 0;
    double rx = 0, ry = 0;
    int64_t memory = 0;
    ~Scaled() { FreeMemory(image); }
};

TEST(MCDScaleImage, AnalysisSizeAndRatioByResolution) {
    // The ratio is resolution / 100 for each axis on its own, but not below 1: 75 dpi stays at
    // 1.0. Sizes round up: 17 / 1.5 = 11.33 gives 12 and 61 / 6 = 10.17 gives 11, while 60 / 6
    // stays 10.
    const struct {
        uint16_t xres, yres;
        uint64_t w, h;
        int64_t sw, sh;
        double rx, ry;
    } cases[] = {
        {100, 100, 31, 17, 31, 17, 1.0, 1.0}, {75, 75, 31, 17, 31, 17, 1.0, 1.0},
        {150, 150, 31, 17, 21, 12, 1.5, 1.5}, {600, 600, 61, 60, 11, 10, 6.0, 6.0},
        {300, 150, 31, 17, 11, 12, 3.0, 1.5},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> src = Ramp(c.w, c.h);
        Scaled s;
        ASSERT_EQ(MCDScaleImage(src.data(), c.w, c.h, c.xres, c.yres, &s.image, &s.width, &s.height, &s.rx,
                                &s.ry, &s.memory),
                  0);
        EXPECT_EQ(s.width, c.sw) << c.xres;
        EXPECT_EQ(s.height, c.sh) << c.yres;
        EXPECT_EQ(s.rx, c.rx);
        EXPECT_EQ(s.ry, c.ry);
        EXPECT_EQ(s.memory, s.width * s.height);
        // At ratio 1 the pixels are copied, not averaged: the 2 x 2 block mean would turn the
        // first ramp pixel from 0 into 89.
        if (c.rx == 1.0 && c.ry == 1.0) {
            EXPECT_EQ(std::memcmp(s.image, src.data(), src.size()), 0);
        }
    }
}

TEST(MCDSample, TruncatedBlockMeansAndLastColumnAndRow) {
    // 4 x 3 source at ratio 1.5: destination columns read source columns 0, 1 and 3 (shifted to 2,3).
    const unsigned char src[12] = {1, 2, 40, 200,  //
                                   3, 4, 60, 100,  //
                                   9, 9, 80, 0};
    unsigned char dst[6] = {};
    MCDSample(src, 4, 3, dst, 3, 2, 1.5, 1.5);
    // (0,0): ((1+2)>>1 + (3+4)>>1)>>1 = (1 + 3) >> 1 = 2, not the 2.5 of the plain mean.
    EXPECT_EQ(dst[0], 2);
    // (2,0): columns 2 and 3, rows 0 and 1: ((40+200)>>1 + (60+100)>>1)>>1 = (120 + 80) >> 1.
    EXPECT_EQ(dst[2], 100);
    // (0,1): source row 1 (65536*1.5>>16 = 1), rows 1 and 2.
    EXPECT_EQ(dst[3], (((3 + 4) >> 1) + ((9 + 9) >> 1)) >> 1);
    // (2,1): row 1 and column 3: block rows 1,2, columns 2,3.
    EXPECT_EQ(dst[5], (((60 + 100) >> 1) + ((80 + 0) >> 1)) >> 1);
    // Both beyond: the single last pixel.
    unsigned char one = 0;
    MCDSample(src, 4, 3, &one, 1, 1, 3.0, 2.0);  // (0,0) reads block at (0,0)
    EXPECT_EQ(one, 2);
    const unsigned char corner[4] = {10, 20, 30, 77};
    unsigned char out[2] = {};
    MCDSample(corner, 2, 2, out, 2, 1, 1.0, 1.5);  // column 1 is past w - 2, row 0 is not
    EXPECT_EQ(out[1], (15 + 53) >> 1);
    unsigned char four[4] = {};
    // Only when both row and column are past the last full block is one pixel taken. At (2,1) of
    // the 4 x 3 source, row 1 still equals h - 2, so four pixels were averaged there.
    MCDSample(corner, 2, 2, four, 2, 2, 1.0, 1.5);  // (1,1): row 1 and column 1 both at the end
    EXPECT_EQ(four[3], 77);
}

// With a width of 1 the last pair of columns would start at w - 2 = -1, before the image. The mean
// must therefore run along the long side only: (10 + 20) >> 1 = 15 down the column, (40 + 50) >> 1
// = 45 along the row.
TEST(MCDSample, OnePixelWideOrHighStaysInside) {
    const unsigned char column[5] = {10, 20, 30, 40, 50};
    unsigned char out[3] = {};
    MCDSample(column, 1, 5, out, 1, 3, 1.5, 1.5);
    EXPECT_EQ(out[0], 15);
    MCDSample(column, 5, 1, out, 3, 1, 1.5, 1.5);
    EXPECT_EQ(out[2], 45);
}

TEST(MCDScaleImage_300dpi, SamplesIntoTheGivenSize) {
    const std::vector<unsigned char> src = Ramp(40, 20);
    unsigned char* dst = nullptr;
    // Starts above zero to show that the call adds its 10 x 10 bytes to the count and does not
    // overwrite it.
    int64_t memory = 5;
    ASSERT_EQ(MCDScaleImage_300dpi(src.data(), 40, 20, 1200, 600, &dst, 4.0, 2.0, 10, 10, &memory), 0);
    EXPECT_EQ(memory, 105);
    std::vector<unsigned char> expected(100);
    MCDSample(src.data(), 40, 20, expected.data(), 10, 10, 4.0, 2.0);
    EXPECT_EQ(std::memcmp(dst, expected.data(), 100), 0);
    FreeMemory(dst);
}

struct ReduceCase {
    const char* what;
    uint64_t sw, sh;
    double mm;  // every margin, mm, before the division by the ratio
    double ratio;
    int res;
    long result;
    // Expected margin on each side in analysis pixels; not looked at when the call is to fail.
    double px;
};

TEST(MCDReduceTestArea, MarginsInAnalysisPixels) {
    // 2 mm at 300 dpi is 23.62 pixels, and 7.87 after the ratio of 3: 8 rounded, 7 truncated. So
    // 17 rows leave 17 - 16 = 1, while 16 rows leave none and must fail.
    const ReduceCase cases[] = {
        {"2 mm at 300 dpi", 80, 60, 2.0, 3.0, 300, 0, 8},
        {"2 mm after the 300-dpi step (600 passed)", 80, 60, 2.0, 3.0, 600, 0, 16},
        {"0.1 mm rounds to 0", 80, 60, 0.1, 3.0, 300, 0, 0},
        {"truncated pair 7 + 7 fits 17 rows", 80, 17, 2.0, 3.0, 300, 0, 8},
        {"truncated pair 7 + 7 fits 16 rows, rounded 8 + 8 leaves none", 80, 16, 2.0, 3.0, 300, -1, 0},
        {"truncated pair 7 + 7 reaches 14 rows", 80, 14, 2.0, 3.0, 300, -1, 0},
        {"negative margins", 80, 60, -2.0, 3.0, 300, -1, 0},
    };
    for (const ReduceCase& c : cases) {
        const std::vector<unsigned char> scale = Ramp(c.sw, c.sh);
        unsigned char* reduce = nullptr;
        // Start values that no successful case produces, so that a failing call can be seen to
        // leave them alone.
        uint64_t rw = 99, rh = 99;
        double l = -1, u = -1, r = -1, d = -1;
        const double m = c.mm / c.ratio;
        EXPECT_EQ(MCDReduceTestArea(scale.data(), c.sw, c.sh, &reduce, &rw, &rh, m, m, m, m, c.ratio, c.ratio,
                                    c.res, c.res, &l, &u, &r, &d, nullptr),
                  c.result)
            << c.what;
        if (c.result != 0) {
            EXPECT_EQ(reduce, nullptr) << c.what;
            EXPECT_EQ(rw, 99u) << c.what;
            EXPECT_EQ(l, -1) << c.what;
            continue;
        }
        EXPECT_EQ(l, c.px) << c.what;
        EXPECT_EQ(u, c.px) << c.what;
        EXPECT_EQ(r, c.px) << c.what;
        EXPECT_EQ(d, c.px) << c.what;
        const uint64_t px = static_cast<uint64_t>(c.px);
        // Both sizes must hold before the loops below, which index the buffer by them.
        ASSERT_EQ(rw, c.sw - 2 * px) << c.what;
        ASSERT_EQ(rh, c.sh - 2 * px) << c.what;
        // Rows are packed rw bytes apart, with the spare bytes all at the end: a 64 x 44 result
        // fills bytes 0 to 2815 and leaves 2816 to 3035 zero.
        for (uint64_t y = 0; y < rh; ++y)
            for (uint64_t x = 0; x < rw; ++x)
                ASSERT_EQ(reduce[y * rw + x], scale[(y + px) * c.sw + x + px]) << c.what;
        // The frame bytes past the image stay zero.
        for (uint64_t i = rw * rh; i < (rw + 2) * (rh + 2); ++i) ASSERT_EQ(reduce[i], 0) << c.what;
        FreeMemory(reduce);
    }
}

}  // namespace
