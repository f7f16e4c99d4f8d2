// The common image helpers on small hand-made images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "com/COMCommon.h"
#include "com/COMImageAnalysis.h"
#include "com/COMImageProcess.h"
#include "com/COMProject.h"

namespace {

TEST(ComPosition, Tables) {
    struct Case {
        const char* name;
        int dstRes, srcRes, dstCount, srcCount, shift;
        std::vector<int> expected;
    } cases[] = {
        {"equal: identity", 300, 300, 5, 5, 12, {0, 1, 2, 3, 4}},
        {"equal resolutions, other counts: step 1, capped", 300, 300, 6, 4, 12, {0, 1, 2, 3, 3, 3}},
        {"zero resolution: by the counts", 0, 300, 4, 8, 12, {0, 2, 4, 6}},
        {"half the resolution", 150, 300, 3, 9, 12, {0, 2, 4}},
        {"double, rounded half up", 200, 100, 4, 2, 4, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int pad = 2;
        std::vector<int> table(static_cast<size_t>(c.dstCount + 2 * pad), -7);
        ASSERT_EQ(
            comGetPosition(table.data() + pad, c.dstRes, c.srcRes, c.dstCount, c.srcCount, pad, c.shift), 1);
        EXPECT_EQ(std::vector<int>(table.begin() + pad, table.end() - pad), c.expected);
        EXPECT_EQ(table[0], c.expected.front());
        EXPECT_EQ(table[1], c.expected.front());
        EXPECT_EQ(table.back(), c.expected.back());
    }
    int t[4];
    EXPECT_EQ(comGetPosition(t, 300, 300, 0, 4, 0, 12), -2);
    EXPECT_EQ(comGetPosition(nullptr, 300, 300, 4, 4, 0, 12), -2);
    EXPECT_EQ(comGetPosition(t, 300, 300, 4, 0, 0, 12), -2);
    EXPECT_EQ(comGetPosition(t, 300, 300, 4, 4, -1, 12), -2);
}

TEST(ComConvert, GrayAndColour) {
    struct Case {
        const char* name;
        uint8_t r, g, b;
        int order, bpp;
        uint8_t gray;
    } cases[] = {
        {"white", 255, 255, 255, 1, 3, 254},  {"black", 0, 0, 0, 1, 3, 0},
        {"red RGB", 255, 0, 0, 1, 3, 76},     {"red BGR", 255, 0, 0, 3, 3, 76},
        {"green xRGB", 0, 255, 0, 5, 4, 149}, {"blue RGBx", 0, 0, 255, 2, 4, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int offs[4];
        ASSERT_EQ(comGetRGBChannelSequence(c.bpp, c.order, offs), 1);
        uint8_t px[2][4] = {};
        for (auto& p : px) {
            p[offs[0]] = c.r;
            p[offs[1]] = c.g;
            p[offs[2]] = c.b;
        }
        uint8_t gray[2] = {};
        ASSERT_EQ(comConvertRGBtoGray(&px[0][0], gray, 8, c.bpp, c.order, 1, 2, 4, 1), 1);
        EXPECT_EQ(gray[0], c.gray);
        EXPECT_EQ(gray[1], c.gray);
        // Back to colour: the gray byte in red, green and blue, the fourth byte left alone.
        uint8_t back[4] = {9, 9, 9, 9};
        ASSERT_EQ(comConvertGraytoRGB(gray, back, 8, c.bpp, c.order, 1, 1, 1, 4), 1);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(back[offs[k]], c.gray);
        if (c.bpp == 4) {
            EXPECT_EQ(back[6 - offs[0] - offs[1] - offs[2]], 9);
        }
    }
    uint8_t a[4] = {}, b[4] = {};
    EXPECT_EQ(comConvertRGBtoGray(a, b, 16, 3, 1, 1, 1, 4, 4), -2);
    EXPECT_EQ(comConvertRGBtoGray(a, b, 8, 2, 1, 1, 1, 4, 4), -2);
    EXPECT_EQ(comConvertGraytoRGB(nullptr, b, 8, 3, 1, 1, 1, 4, 4), -2);
    EXPECT_EQ(comConvertGraytoRGB(a, b, 8, 3, 5, 1, 1, 4, 4), -2) << "code 5 needs four bytes";
}

TEST(ComScale, NearestNeighbour) {
    // 4 x 2 colour source halved to 2 x 1: the pixels at even columns of row 0.
    const uint8_t src[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}};
    uint8_t dst[6] = {};
    ASSERT_EQ(comScaleRGB(&src[0][0], dst, 8, 3, 3, 4, 2, 12, 200, 200, 3, 1, 2, 1, 6, 100, 100), 1);
    const uint8_t expected[6] = {3, 2, 1, 9, 8, 7};  // BGR source to RGB
    EXPECT_EQ(std::memcmp(dst, expected, 6), 0);
    // A gray source to three bytes writes the gray byte to all three.
    const uint8_t gray[2] = {50, 60};
    uint8_t rgb[6] = {};
    ASSERT_EQ(comScaleRGB(gray, rgb, 8, 1, 0, 2, 1, 2, 100, 100, 3, 1, 2, 1, 6, 100, 100), 1);
    const uint8_t expectedRgb[6] = {50, 50, 50, 60, 60, 60};
    EXPECT_EQ(std::memcmp(rgb, expectedRgb, 6), 0);
    EXPECT_EQ(comScaleRGB(gray, rgb, 8, 1, 0, 2, 1, 2, 100, 100, 4, 2, 2, 1, 8, 100, 100), -2);
}

// A 5 x 5 image with one bright pixel in the middle and one in the corner.
std::vector<uint8_t> Dots() {
    std::vector<uint8_t> img(25, 10);
    img[12] = 200;
    img[0] = 100;
    return img;
}

TEST(ComMorphology, DilateErodeCloseOpen) {
    const std::vector<uint8_t> src = Dots();
    std::vector<uint8_t> dst(25, 0);
    ASSERT_EQ(comDilate3x3_C1M(src.data(), dst.data(), nullptr, 5, 5, 5, 5, 0, 1), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool mid = x >= 1 && x <= 3 && y >= 1 && y <= 3, corner = x <= 1 && y <= 1;
            EXPECT_EQ(dst[y * 5 + x], mid ? 200 : corner ? 100 : 10) << x << "," << y;
        }
    // Erosion removes both dots; opening keeps none, closing restores the source.
    ASSERT_EQ(comErode3x3_C1M(src.data(), dst.data(), nullptr, 5, 5, 5, 5, 0, 1), 1);
    EXPECT_EQ(dst, std::vector<uint8_t>(25, 10));
    ASSERT_EQ(comOpen3x3_C1M(src.data(), dst.data(), nullptr, 5, 5, 5, 5, 0, 1), 1);
    EXPECT_EQ(dst, std::vector<uint8_t>(25, 10));
    ASSERT_EQ(comClose3x3_C1M(src.data(), dst.data(), nullptr, 5, 5, 5, 5, 0, 1), 1);
    EXPECT_EQ(dst, src);
    // A mask of zeros leaves the destination; a mask row limits the work to its pixels.
    const std::vector<uint8_t> zeros(25, 0);
    std::vector<uint8_t> keep(25, 77);
    ASSERT_EQ(comDilate3x3_C1M(src.data(), keep.data(), zeros.data(), 5, 5, 5, 5, 5, 2), 1);
    EXPECT_EQ(keep, std::vector<uint8_t>(25, 77));
    std::vector<uint8_t> rowMask(25, 0);
    for (int x = 0; x < 5; ++x) rowMask[10 + x] = 1;
    ASSERT_EQ(comDilate3x3_C1M(src.data(), keep.data(), rowMask.data(), 5, 5, 5, 5, 5, 1), 1);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(keep[i], i >= 10 && i < 15 ? (i >= 11 && i <= 13 ? 200 : 10) : 77) << i;
    // No passes: masked pixels copied.
    std::vector<uint8_t> copy(25, 0);
    ASSERT_EQ(comErode3x3_C1M(src.data(), copy.data(), rowMask.data(), 5, 5, 5, 5, 5, 0), 1);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(copy[i], rowMask[i] ? src[i] : 0) << i;
    EXPECT_EQ(comDilate3x3_C1M(nullptr, copy.data(), nullptr, 5, 5, 5, 5, 0, 1), -2);
}

TEST(ComEdges, BorderNeverMarked) {
    // A vertical step and a horizontal step; every inner pixel next to them is marked, the border never.
    std::vector<uint8_t> img(36, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 3; x < 6; ++x) img[y * 6 + x] = 200;
    std::vector<uint8_t> edge(36, 0x10);
    ASSERT_EQ(cdcEdgeDetection_C1M(img.data(), edge.data(), nullptr, 6, 6, 6, 6, 0, 50, 1), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inner = x > 0 && x < 5 && y > 0 && y < 5;
            EXPECT_EQ(edge[y * 6 + x], inner && (x == 2 || x == 3) ? 0x11 : 0x10) << x << "," << y;
        }
    std::vector<uint8_t> rows(36, 0);
    for (int x = 0; x < 6; ++x) rows[4 * 6 + x] = rows[5 * 6 + x] = 200;
    std::fill(edge.begin(), edge.end(), 0);
    ASSERT_EQ(cdcEdgeDetection_C1M(rows.data(), edge.data(), nullptr, 6, 6, 6, 6, 0, 50, 4), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(edge[y * 6 + x], x > 0 && x < 5 && (y == 3 || y == 4) ? 4 : 0) << x << "," << y;
    EXPECT_EQ(cdcEdgeDetection_C1M(img.data(), img.data(), nullptr, 6, 6, 6, 6, 0, 50, 1), -2);
}

TEST(ComSub, MaskedSaturatingDifference) {
    const uint8_t a[4] = {10, 200, 50, 60}, b[4] = {20, 100, 50, 1}, mask[4] = {1, 1, 0, 1};
    uint8_t d[4] = {9, 9, 9, 9};
    ASSERT_EQ(comSub_M(a, b, mask, d, 1, 4, 1, 4, 4, 4, 4), 1);
    const uint8_t expected[4] = {0, 100, 9, 59};
    EXPECT_EQ(std::memcmp(d, expected, 4), 0);
    EXPECT_EQ(comSub_M(nullptr, b, mask, d, 1, 4, 1, 4, 4, 4, 4), -2);
}

TEST(ComRegions, ThinStructuresBecomeBoxes) {
    // At 100 dpi: two groups of thin lines (their outer lines survive the top-hat and merge into one box
    // each) and a block whose remaining frame is wider than the largest side.
    const int W = 200, H = 120;
    std::vector<uint8_t> edge(W * H, 0);
    auto line = [&](int x0, int x1, int y) {
        for (int x = x0; x < x1; ++x) edge[static_cast<size_t>(y) * W + x] = 255;
    };
    for (int y = 10; y < 30; y += 4) line(20, 60, y);
    for (int y = 70; y < 100; y += 5) line(120, 180, y);
    for (int y = 40; y < 60; ++y) line(60, 190, y);
    int count = -1;
    int* boxes = nullptr;
    std::vector<uint8_t> copy(W * H, 0);
    ASSERT_EQ(comGetROIFromEdge_C1M(&count, &boxes, 0, edge.data(), copy.data(), W, 0.06f, 0.02f, 0.1f, 1.0f,
                                    0.6f, H, W, W, 100, 0),
              1);
    ASSERT_EQ(count, 2);
    ASSERT_NE(boxes, nullptr);
    // Widened by 2 px on every side; the line groups merge into one box each.
    const int expected[2][4] = {{18, 8, 44, 21}, {118, 68, 64, 30}};
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(boxes[4 * b + k], expected[b][k]) << b << "," << k;
    EXPECT_EQ(copy[14 * W + 30], 255) << "boxes copy the edge image";
    EXPECT_EQ(copy[40 * W + 150], 0) << "the block is no box";
    LMCOMFreeMemory(boxes);
    EXPECT_EQ(comGetROIFromEdge_C1M(&count, &boxes, 0, edge.data(), nullptr, W, 0.06f, 0.02f, 0.1f, 1.0f,
                                    0.6f, H, W, 0, 40, 0),
              -2);
}

}  // namespace
