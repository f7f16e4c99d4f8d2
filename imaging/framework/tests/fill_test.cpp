/*
 * Checks the region fills, which repaint one 8-connected object from a seed pixel and report its
 * inclusive box and pixel count. Small drawn pictures cover the shapes that are easy to get wrong,
 * a wide rule forces the seed lists to grow, and random bitmaps are compared with Leptonica's
 * components. The fixture supplies the two pooled list buffers that the image fills work with, and
 * the last test passes plain arrays under several allocation modes instead.
 */
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "framework/gxFill.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kKey = 0x7711;

class Fill : public ::testing::Test {
  protected:
    // Releases the blocks of a_ and b_, which the buffers themselves do not free.
    void TearDown() override { gx_FreeAllPools(); }
    GX_BUF a_{nullptr, 0, 0, kKey, GX_MODE_POOL};
    GX_BUF b_{nullptr, 0, 0, kKey, GX_MODE_POOL};
};

// Rows of text, '#' for 128 and '.' for 0.
struct Picture {
    std::vector<uint8_t> pixels;
    // Points into the pixels vector beside it. Moving a Picture keeps that address valid, but the
    // image of a copy would still refer to the original's pixels.
    GX_IMAGE image;
};

Picture Draw(const std::vector<const char*>& rows) {
    Picture p;
    // The first row sets the width, so the others must be at least as long.
    const int32_t width = int32_t(strlen(rows[0])), height = int32_t(rows.size());
    for (const char* row : rows) {
        for (int32_t x = 0; x < width; ++x) p.pixels.push_back(row[x] == '#' ? 128 : 0);
    }
    // Built after the last push_back, because a growing vector moves its data and would leave the
    // pointer stale.
    p.image = GX_IMAGE{p.pixels.data(), width, height, 300, 300, 8, width, 0, 0, {}};
    return p;
}

using Box = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;  // left, right, top, bottom, count

Box BoxOf(const GX_REGION& r) {
    return {r.left, r.right, r.top, r.bottom, r.count};
}

TEST_F(Fill, SmallObjects) {
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        int32_t x, y;
        Box box;
    };
    // The x, y pair is the seed. Each picture holds a single object, so its count is the number of
    // '#' signs: 5 + 2 + 5 = 12 for the ring.
    const Case cases[] = {
        {"single pixel", {".....", "..#..", "....."}, 2, 1, {2, 2, 1, 1, 1}},
        {"corner touch", {"#....", ".#...", "..#.."}, 0, 0, {0, 2, 0, 2, 3}},
        {"corner touch upward", {"..#..", ".#...", "#...."}, 0, 2, {0, 2, 0, 2, 3}},
        {"ring around a hole", {"#####", "#...#", "#####"}, 4, 2, {0, 4, 0, 2, 12}},
        {"left edge and bottom row", {"....", "#...", "##.#", "###."}, 1, 3, {0, 3, 1, 3, 7}},
        {"run end diagonal", {"##..", "..#.", "...#"}, 0, 0, {0, 3, 0, 2, 4}},
    };
    for (const Case& c : cases) {
        Picture p = Draw(c.rows);
        GX_REGION region{};
        // The new value 1 has no bit in common with the mask 0x80, so a painted pixel no longer
        // matches and is not visited again.
        ASSERT_EQ(gx_FillByMask(GX_POOL_FLR, &p.image, c.x, c.y, 0x80, 1, &region, &a_, &b_), 0) << c.name;
        EXPECT_EQ(BoxOf(region), c.box) << c.name;
        EXPECT_EQ(region.width, std::get<1>(c.box) - std::get<0>(c.box) + 1) << c.name;
        EXPECT_EQ(region.height, std::get<3>(c.box) - std::get<2>(c.box) + 1) << c.name;
        // Both lists must be empty at the end: no seed is left unprocessed.
        EXPECT_EQ(a_.iDataNumber, 0);
        EXPECT_EQ(b_.iDataNumber, 0);
        int filled = 0;
        for (uint8_t v : p.pixels) {
            EXPECT_NE(v, 128) << c.name << ": one object, all repainted";
            filled += v == 1;
        }
        EXPECT_EQ(filled, std::get<4>(c.box)) << c.name;
    }
    // The hole of the ring keeps its value.
    Picture ring = Draw({"#####", "#...#", "#####"});
    GX_REGION region{};
    ASSERT_EQ(gx_FillByValue(GX_POOL_FLR, &ring.image, 0, 0, 16, &region, &a_, &b_), 0);
    // Index 6 is row 1, column 1 of the five-wide picture, inside the hole.
    EXPECT_EQ(ring.pixels[6], 0);
    EXPECT_EQ(ring.pixels[0], 16);
}

TEST_F(Fill, RefusedArguments) {
    Picture p = Draw({"#.", ".."});
    GX_REGION region{};
    // 0x10 lies within the mask 0x70, so painted pixels would go on matching; such a value is
    // refused before anything is written.
    EXPECT_EQ(gx_FillByMask(GX_POOL_FLR, &p.image, 0, 0, 0x70, 0x10, &region, &a_, &b_), GX_ERR_UNSUITABLE);
    // The seed at 1, 1 is background and does not match the mask.
    EXPECT_EQ(gx_FillByMask(GX_POOL_FLR, &p.image, 1, 1, 0x80, 1, &region, &a_, &b_), GX_ERR_NO_MATCH);
    // Painting 128 over 128 would change nothing, so there would be no way to tell visited pixels
    // from others.
    EXPECT_EQ(gx_FillByValue(GX_POOL_FLR, &p.image, 0, 0, 128, &region, &a_, &b_), GX_ERR_NO_MATCH);
    // Mode 3 is neither pool nor heap, and an empty buffer of that mode cannot be grown.
    GX_BUF odd{nullptr, 0, 0, kKey, 3};
    EXPECT_EQ(gx_FillByValue(GX_POOL_FLR, &p.image, 0, 0, 5, &region, &a_, &odd), GX_ERR_UNSUITABLE);
    // Column 2 lies just outside the picture of width 2.
    EXPECT_EQ(gx_FillByValue(GX_POOL_FLR, &p.image, 2, 0, 5, &region, &a_, &b_), GX_ERR_ARGUMENT);
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{128, 0, 0, 0})) << "refused fills change nothing";
}

// A rule across the whole width, its middle row dotted so that one wave finds more than 2W seeds: the
// next list grows by 2W pairs at a time.
TEST_F(Fill, FullWidthRule) {
    constexpr int32_t kWidth = 40, kHeight = 12;
    std::vector<uint8_t> pixels(kWidth * kHeight, 0);
    for (int32_t y = 3; y <= 8; ++y) std::fill_n(&pixels[y * kWidth], kWidth, 128);
    // Clears the 20 odd columns of row 5 and leaves the seed at column 0 set. The remaining dots
    // still touch the full rows above and below.
    for (int32_t x = 1; x < kWidth; x += 2) pixels[5 * kWidth + x] = 0;
    GX_IMAGE image{pixels.data(), kWidth, kHeight, 300, 300, 8, kWidth, 0, 0, {}};
    GX_REGION region{};
    ASSERT_EQ(gx_FillByMask(GX_POOL_FLR, &image, 0, 5, 0x80, 1, &region, &a_, &b_), 0);
    // Six rows of 40 less the 20 cleared pixels: 5 x 40 + 20 = 220.
    EXPECT_EQ(BoxOf(region), Box(0, kWidth - 1, 3, 8, kWidth * 5 + kWidth / 2));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 1), kWidth * 5 + kWidth / 2);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 128), 0);
    // 2W pairs of two int32_t are 2 x 40 x 8 = 640 bytes, which is 16 x 40. Whole multiples of it
    // show that the lists grow in such steps.
    const int32_t step = 16 * kWidth;
    EXPECT_GT(std::max(a_.capacity, b_.capacity), step) << "a list grew";
    EXPECT_EQ(a_.capacity % step, 0);
    EXPECT_EQ(b_.capacity % step, 0);
}

// Random bitmaps: every object's box and size equal Leptonica's 8-connected components.
TEST_F(Fill, RandomBitmapsAgainstLeptonica) {
    std::mt19937 random(4343);
    for (int round = 0; round < 30; ++round) {
        const int32_t width = 1 + int32_t(random() % 90), height = 1 + int32_t(random() % 70);
        // Up to three padding bytes per row make a fill fail that steps by the width instead of
        // bytesPerLine.
        const int32_t stride = width + int32_t(random() % 4);
        const unsigned density = 30 + random() % 30;
        std::vector<uint8_t> pixels(size_t(stride) * height, 0);
        PIX* pix = pixCreate(width, height, 1);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (random() % 100 < density) {
                    pixels[y * stride + x] = 0x40;
                    pixSetPixel(pix, x, y, 1);
                }
            }
        }
        PIXA* parts = nullptr;
        BOXA* boxes = pixConnComp(pix, &parts, 8);
        std::vector<Box> expected;
        for (int i = 0; i < boxaGetCount(boxes); ++i) {
            l_int32 bx, by, bw, bh, count;
            boxaGetBoxGeometry(boxes, i, &bx, &by, &bw, &bh);
            // A clone shares the component through a reference count, so destroying it here leaves
            // the one in parts intact.
            PIX* part = pixaGetPix(parts, i, L_CLONE);
            pixCountPixels(part, &count, nullptr);
            pixDestroy(&part);
            expected.emplace_back(bx, bx + bw - 1, by, by + bh - 1, count);
        }
        // The variant without component images must find the same number of boxes.
        BOXA* onlyBoxes = pixConnCompBB(pix, 8);
        EXPECT_EQ(boxaGetCount(onlyBoxes), boxaGetCount(boxes));
        boxaDestroy(&onlyBoxes);
        boxaDestroy(&boxes);
        pixaDestroy(&parts);
        pixDestroy(&pix);

        GX_IMAGE image{pixels.data(), width, height, 300, 300, 8, stride, 0, 0, {}};
        std::vector<Box> found;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Filled pixels have become 1, so an object is started once, at its first pixel in
                // row order. An incomplete fill would show up as an extra object.
                if (pixels[y * stride + x] != 0x40) continue;
                GX_REGION region{};
                ASSERT_EQ(gx_FillByMask(GX_POOL_FLR, &image, x, y, 0x70, 1, &region, &a_, &b_), 0);
                found.push_back(BoxOf(region));
            }
        }
        // Leptonica may list the components in another order, so both lists are sorted first.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, expected) << width << " x " << height << " density " << density;
    }
}

TEST_F(Fill, PlainRasterListsByMode) {
    Picture p = Draw({"##..#", "#...#", "....#"});
    GX_REGION region{};
    // The new value equals the seed's 128. This raster function answers with GX_ERR_NOT_FOUND,
    // where gx_FillByValue gives GX_ERR_NO_MATCH.
    EXPECT_EQ(gx_FillBytesByValue(GX_POOL_FLR, p.pixels.data(), 5, 3, 0, 0, 128, &region, nullptr, nullptr,
                                  nullptr, nullptr, 8, kKey),
              GX_ERR_NOT_FOUND);
    // Mode 2 works in the caller's arrays, so null slots are an argument error; mode 8 below
    // accepts them and uses scratch lists.
    EXPECT_EQ(gx_FillBytesByValue(GX_POOL_FLR, p.pixels.data(), 5, 3, 0, 0, 7, &region, nullptr, nullptr,
                                  nullptr, nullptr, 2, kKey),
              GX_ERR_ARGUMENT);
    ASSERT_EQ(gx_FillBytesByValue(GX_POOL_FLR, p.pixels.data(), 5, 3, 0, 0, 7, &region, nullptr, nullptr,
                                  nullptr, nullptr, 8, kKey),
              0);
    // The right-hand column has the same value but is not connected to the seed, so it stays out
    // of the box.
    EXPECT_EQ(BoxOf(region), Box(0, 1, 0, 1, 3));
    EXPECT_TRUE(gx_PoolEmpty(GX_POOL_FLR) || gx_CountBlocks(GX_POOL_FLR, GX_OWNER_THREAD) == 0)
        << "scratch lists released";

    int32_t* a = nullptr;
    int32_t* b = nullptr;
    int32_t capA = 0, capB = 0;
    ASSERT_EQ(gx_FillBytesByValue(GX_POOL_FLR, p.pixels.data(), 5, 3, 4, 2, 9, &region, &a, &capA, &b, &capB,
                                  1, kKey),
              0);
    EXPECT_EQ(BoxOf(region), Box(4, 4, 0, 2, 3));
    EXPECT_NE(a, nullptr);
    // Room for 2W pairs at a width of 5: 10 pairs of 8 bytes are 80.
    EXPECT_GE(capA, 16 * 5);
    // Mode 1 leaves both lists allocated for the caller to reuse; here TearDown releases them.
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 2) << "the caller's lists stay, under its key";
}

}  // namespace
