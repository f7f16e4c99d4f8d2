/*
 * Checks the image helpers: unpacking 1-bit pages to one or three bytes a pixel, packing them
 * again, and pixel and neighbourhood operations on gray rasters. Mode and owner key decide where
 * an output lives: in the caller's buffer, in a pool block counted under the key, or in a plain
 * block that has to go through FreeMemory. Pool outputs are mostly left to the fixture, which
 * empties the pools after each case. Leptonica is the independent reference for unpacking, and
 * packing is then checked by turning that result back into the page.
 */
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/Memory.h"
#include "framework/gxImage.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kKey = 0x4242;

class WorkImages : public ::testing::Test {
  protected:
    // The cases leave pool blocks behind under the shared kKey, and a leftover block would falsify
    // the counts of the next case.
    void TearDown() override { gx_FreeAllPools(); }
};

// Wraps the caller's rows as a 1-bit page without copying them, so bits must outlive the result.
// The resolutions 300 and 200 differ so that exchanged axes show.
GX_IMAGE Page(uint8_t* bits, int32_t width, int32_t height, int32_t bytesPerLine) {
    return GX_IMAGE{bits, width, height, 300, 200, 1, bytesPerLine, 0, 0, {}};
}

TEST_F(WorkImages, UnpackRowAndPadding) {
    uint8_t row[] = {0xA5, 0xC0};
    const GX_IMAGE page = Page(row, 10, 1, 2);
    std::vector<uint8_t> pixels(12, 0xEE);
    // With mode 0 and pixels already set, the call writes into this buffer and fills in the zero
    // sizes from the page.
    GX_IMAGE work{pixels.data(), 0, 0, 0, 0, 0, 0, 0, 0, {}};
    ASSERT_EQ(gx_UnpackBits(GX_POOL_FLR, &page, &work, 12, 1), 0);
    // The row starts with the ten bits 1010010111, and a set bit becomes 128. The last two of the
    // 12 bytes are padding, where 0 replaces the 0xEE.
    EXPECT_EQ(pixels, (std::vector<uint8_t>{128, 0, 128, 0, 0, 128, 0, 128, 128, 128, 0, 0}));
    EXPECT_EQ(work.width, 10);
    EXPECT_EQ(work.height, 1);
    EXPECT_EQ(work.bits, 8);
    EXPECT_EQ(work.bytesPerLine, 12);
    EXPECT_EQ(work.xRes, 300);
    EXPECT_EQ(work.yRes, 200);

    // Polarity 0: the inverted page, the caller's bytes untouched.
    ASSERT_EQ(gx_UnpackBits(GX_POOL_FLR, &page, &work, 12, 0), 0);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 128, 0, 128, 128, 0, 128, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row[0], 0xA5);
    EXPECT_EQ(row[1], 0xC0);

    // Mode 1 allocates under the work image's key, mode 2 on the heap.
    GX_IMAGE pooled{nullptr, 0, 0, 0, 0, 0, 0, kKey, GX_MODE_POOL, {}};
    ASSERT_EQ(gx_UnpackBits(GX_POOL_FLR, &page, &pooled, 10, 1), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 1);
    EXPECT_EQ(pooled.pixels[9], 128);
    GX_IMAGE heap{nullptr, 0, 0, 0, 0, 0, 0, kKey, GX_MODE_HEAP, {}};
    // Ten pixels of three bytes need a row of 30. Bytes 0 to 2 are the first pixel, and byte 3
    // starts the second, whose bit is 0.
    ASSERT_EQ(gx_UnpackBits24(GX_POOL_FLR, &page, &heap, 30, 1), 0);
    EXPECT_EQ(heap.bits, 24);
    EXPECT_EQ(heap.pixels[0], 128);
    EXPECT_EQ(heap.pixels[2], 128);
    EXPECT_EQ(heap.pixels[3], 0);
    FreeMemory(heap.pixels);
    EXPECT_EQ(gx_UnpackBits(GX_POOL_FLR, &page, &work, 9, 1), GX_ERR_ARGUMENT)
        << "row shorter than the width";
}

TEST_F(WorkImages, PackValuesAndPadding) {
    const uint8_t values[] = {0, 32, 33, 255};
    uint8_t out[2] = {0, 0};
    // Values from 0 to 32, both ends included, pack to 0 and larger ones to 1.
    ASSERT_EQ(gx_PackBits(GX_POOL_FLR, values, 4, 1, 4, 1, 0, 32, out, 1, 2, kKey), 0);
    EXPECT_EQ(out[0], 0x3F);  // 0 0 1 1, the low four bits beyond the row stay 1

    // The second output byte lies wholly beyond the three pixels and is filled with 1 bits as
    // well. Mode 4 writes to the caller's buffer, as mode 2 does.
    ASSERT_EQ(gx_PackBits(GX_POOL_FLR, values, 3, 1, 3, 2, 0, 32, out, 2, 4, kKey), 0);
    EXPECT_EQ(out[0], 0x3F);
    EXPECT_EQ(out[1], 0xFF);

    uint8_t guard[4] = {1, 2, 3, 4};
    EXPECT_EQ(gx_PackBits(GX_POOL_FLR, values, 4, 2, 2, 2, 0, 32, guard, 3, 2, kKey), GX_ERR_ARGUMENT)
        << "source row shorter than the width";
    // Two rows of 2 bytes need 4, one more than the 3 offered.
    EXPECT_EQ(gx_PackBits(GX_POOL_FLR, values, 2, 2, 2, 2, 0, 32, guard, 3, 2, kKey), GX_ERR_BUFFER_SMALL);
    EXPECT_EQ(memcmp(guard, "\1\2\3\4", 4), 0) << "nothing written";
    EXPECT_EQ(gx_PackBits(GX_POOL_FLR, values, 2, 2, 2, 2, 0, 32, guard, 4, 3, kKey), GX_ERR_ARGUMENT);

    uint8_t* slot = nullptr;
    // Mode 1 takes the address of a pointer and allocates the block itself, so the capacity of 0
    // does not matter.
    ASSERT_EQ(gx_PackBits(GX_POOL_FLR, values, 4, 1, 4, 1, 0, 32, &slot, 0, 1, kKey), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[0], 0x3F);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 1);
    uint8_t* plain = nullptr;
    ASSERT_EQ(gx_PackBits(GX_POOL_FLR, values, 4, 1, 4, 1, 0, 32, &plain, 0, 1, GX_OWNER_UNTRACKED), 0);
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 1);
    // The untracked block did not raise the count, so emptying the pools would not release it.
    FreeMemory(plain);
}

// Random pages of random size and padding: unpacking matches Leptonica's 1 to 8 bit conversion, and
// packing with low = high = 0 gives the bits back (padding as 1 bits).
TEST_F(WorkImages, RandomPagesAgainstLeptonica) {
    std::mt19937 random(43);
    for (int round = 0; round < 40; ++round) {
        const int32_t width = 1 + int32_t(random() % 300), height = 1 + int32_t(random() % 60);
        // The row bytes are rounded up, so 10 pixels take 2, and stride adds up to 4 padding
        // bytes. Those get random content too, so padding read as pixels would show up.
        const int32_t line = (width + 7) / 8, stride = line + int32_t(random() % 5);
        std::vector<uint8_t> bits(size_t(stride) * height);
        for (uint8_t& b : bits) b = static_cast<uint8_t>(random());
        PIX* pix = pixCreate(width, height, 1);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x)
                pixSetPixel(pix, x, y, (bits[y * stride + x / 8] >> (7 - x % 8)) & 1);
        }
        PIX* eight = pixConvert1To8(nullptr, pix, 0, 128);
        const GX_IMAGE page = Page(bits.data(), width, height, stride);
        GX_IMAGE work{nullptr, 0, 0, 0, 0, 0, 0, kKey, GX_MODE_POOL, {}};
        const int32_t workLine = width + int32_t(random() % 3);
        ASSERT_EQ(gx_UnpackBits(GX_POOL_FLR, &page, &work, workLine, 1), 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                l_uint32 v = 0;
                pixGetPixel(eight, x, y, &v);
                ASSERT_EQ(work.pixels[y * workLine + x], v)
                    << width << "x" << height << " at " << x << "," << y;
            }
        }
        pixDestroy(&eight);
        pixDestroy(&pix);

        std::vector<uint8_t> packed(size_t(stride) * height);
        ASSERT_EQ(gx_PackBits(GX_POOL_FLR, work.pixels, width, height, uint32_t(workLine), uint32_t(stride),
                              0, 0, packed.data(), packed.size(), 2, kKey),
                  0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t b = 0; b < stride; ++b) {
                // used is the number of page bits in this byte: 8 inside the row, width % 8 in a
                // partly filled last byte, 0 in padding. For 3 the shift below gives 0x1FE0, cut
                // to 0xE0: the top three bits come from the page and the rest must be 1.
                const int used = b < line ? (b == line - 1 && width % 8 ? width % 8 : (b < line ? 8 : 0)) : 0;
                const uint8_t mask = static_cast<uint8_t>(0xFF00 >> used);
                const uint8_t expected = static_cast<uint8_t>((bits[y * stride + b] & mask) | ~mask);
                ASSERT_EQ(packed[y * stride + b], expected) << width << " row " << y << " byte " << b;
            }
        }
        // Releases the round's work image, so blocks do not pile up over the 40 rounds.
        gx_FreeOwner(GX_POOL_FLR, kKey);
    }
}

TEST_F(WorkImages, PixelPrimitives) {
    // 4 x 3 gray raster.
    const uint8_t gray[] = {10, 200, 30, 40, 50, 60, 255, 0, 90, 100, 110, 120};
    uint8_t* out = nullptr;
    // The limit belongs to the lower side: the fifth pixel is exactly 50 and maps to 1.
    ASSERT_EQ(gx_Threshold(GX_POOL_AO, gray, &out, 4, 3, 50, 1, 9, kKey), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
              (std::vector<uint8_t>{1, 9, 1, 1, 1, 9, 9, 1, 9, 9, 9, 9}));
    EXPECT_EQ(gx_Threshold(GX_POOL_AO, gray, nullptr, 4, 3, 50, 1, 9, kKey), GX_ERR_ARGUMENT);

    int32_t counts[256];
    // 1020 bytes are one entry short of 256 * 4 = 1024. counts is still uninitialised here, so the
    // total of 12 below holds only if the next call clears the table.
    EXPECT_EQ(gx_Histogram(GX_POOL_AO, gray, 4, 3, counts, 1020, 2, kKey), GX_ERR_BUFFER_SMALL);
    ASSERT_EQ(gx_Histogram(GX_POOL_AO, gray, 4, 3, counts, sizeof counts, 2, kKey), 0);
    EXPECT_EQ(counts[200], 1);
    EXPECT_EQ(counts[1], 0);
    int total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(total, 12);

    int32_t* columns = nullptr;
    int32_t* rows = nullptr;
    // Pixels from -5 to 60 are counted per column and per row. The first column holds 10, 50 and
    // 90, which makes 2.
    ASSERT_EQ(gx_RangeProfiles(GX_POOL_AO, gray, 4, 3, &columns, &rows, -5, 60, 3, kKey), 0);
    EXPECT_EQ(std::vector<int32_t>(columns, columns + 4), (std::vector<int32_t>{2, 1, 1, 2}));
    EXPECT_EQ(std::vector<int32_t>(rows, rows + 3), (std::vector<int32_t>{3, 3, 0}));
    EXPECT_EQ(gx_RangeProfiles(GX_POOL_AO, gray, 4, 3, &columns, nullptr, 0, 60, 3, kKey), GX_ERR_ARGUMENT);

    uint8_t* packed = nullptr;
    int32_t rowBytes = 0;
    // Values from 40 to 110 set a bit, starting at the high end of the row byte. Unused low bits
    // stay 0 here, whereas gx_PackBits sets them to 1.
    ASSERT_EQ(gx_PackMatches(GX_POOL_AO, &packed, &rowBytes, gray, 4, 3, 40, 110, kKey), 0);
    EXPECT_EQ(rowBytes, 1);
    EXPECT_EQ(packed[0], 0x10);  // 40
    EXPECT_EQ(packed[1], 0xC0);  // 50, 60
    EXPECT_EQ(packed[2], 0xE0);  // 90, 100, 110

    const uint8_t bgr[] = {0, 0, 0, 255, 255, 255, 10, 20, 30};
    uint8_t* grayOut = nullptr;
    int32_t length = 0;
    // The weights 1, 2, 1 add up to 4, and half of that is added before dividing: (80 + 2) / 4 =
    // 20. Weights that are all 0 are refused below, as they leave no divisor.
    ASSERT_EQ(gx_ColorToGray(GX_POOL_AO, bgr, &grayOut, &length, 1, 3, 1, 1, 2, 1, kKey), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(grayOut[1], 255);
    EXPECT_EQ(grayOut[2], (10 + 40 + 30 + 2) / 4);
    EXPECT_EQ(gx_ColorToGray(GX_POOL_AO, bgr, &grayOut, &length, 1, 3, 1, 0, 0, 0, kKey), GX_ERR_ARGUMENT);

    double h = 0, s = 0, i = 0;
    // Hue is in degrees and intensity is the mean of the channels, here 255 / 3 = 85.
    gx_RgbToHsi(255, 0, 0, &h, &s, &i);
    EXPECT_NEAR(h, 0, 1e-9);
    EXPECT_NEAR(s, 1, 1e-9);
    EXPECT_NEAR(i, 85, 1e-9);
    gx_RgbToHsi(0, 0, 255, &h, &s, &i);
    EXPECT_NEAR(h, 240, 1e-9);
}

TEST_F(WorkImages, EdgesAndThinning) {
    // A vertical step from 0 to 200 between columns 2 and 3 of a 6 x 5 raster.
    std::vector<uint8_t> step(30);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) step[y * 6 + x] = x >= 3 ? 200 : 0;
    }
    uint8_t* sobel = nullptr;
    // The 3 x 3 window sees the step from both sides, so columns 2 and 3 are marked. The first and
    // last rows have no full window and stay 0.
    ASSERT_EQ(gx_SobelEdge(GX_POOL_AO, step.data(), 6, 5, &sobel, 100, kKey), 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool edge = y > 0 && y < 4 && (x == 2 || x == 3);
            EXPECT_EQ(sobel[y * 6 + x], edge ? 255 : 0) << x << "," << y;
        }
    }
    uint8_t* roberts = nullptr;
    // A pixel is compared with its right and lower neighbours, so column 2 alone sees the step,
    // and the last row has nothing below it.
    ASSERT_EQ(gx_RobertsEdge(GX_POOL_AO, step.data(), 6, 5, &roberts, 200, kKey), 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) EXPECT_EQ(roberts[y * 6 + x], x == 2 && y < 4 ? 255 : 0) << x << "," << y;
    }
    // Erosion by range: the pixels next to the step see a value outside [0, 100].
    const int32_t mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t* eroded = nullptr;
    // 255 marks a pixel whose window holds a value out of range. Positions beyond the raster do
    // not count, since columns 0 and 1 stay 0 up to the border.
    ASSERT_EQ(gx_RangeErode(GX_POOL_AO, step.data(), &eroded, 6, 5, 0, 100, mask, 3, kKey), 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) EXPECT_EQ(eroded[y * 6 + x], x >= 2 ? 255 : 0) << x << "," << y;
    }

    // A 3-pixel-thick bar thins to a one-pixel line.
    std::vector<uint8_t> bar(12 * 7, 255);
    for (int y = 2; y <= 4; ++y) {
        for (int x = 1; x <= 10; ++x) bar[y * 12 + x] = 0;
    }
    uint8_t* thin = nullptr;
    ASSERT_EQ(gx_Thin(bar.data(), 12, 7, &thin), 0);
    int left = 0;
    for (int x = 0; x < 12; ++x) {
        int inColumn = 0;
        for (int y = 0; y < 7; ++y) inColumn += thin[y * 12 + x] == 0;
        EXPECT_LE(inColumn, 1) << x;
        left += inColumn;
    }
    // Thinning may shorten the bar at its ends, so 6 of its 10 columns are enough.
    EXPECT_GE(left, 6);
    FreeMemory(thin);
}

}  // namespace
