/*
 * Checks the document edge detector, its row-wise variant and the mask helpers against hand-made
 * images. Gradient and level marks are tested apart by switching the level pass on or off through
 * a small wrapper, with inputs just below and just above the thresholds. Erosion, dilation and
 * side clearing are then compared pixel by pixel. The last test runs detection, erosion, dilation
 * and clearing one after another on the same random buffers, each step using what the one before
 * it left.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeTestMap.h"
#include "crop/CDCEdgeProcessing.h"

namespace {

// Passes one difference ld for both difference arguments and one bg for all three background
// arguments, with line pairs off. useLum switches the level pass, so with 0 only gradient marks
// can appear.
int Docs(Map& src, Map& map, int useLum, int found, int bg, int ld) {
    return cdcGetDocEdges(useLum, 1, 0, 0, src.px.data(), src.w, src.h, src.step, map.px.data(), map.w, map.h,
                          map.step, found, bg, ld, ld, bg, bg, 0, nullptr, nullptr);
}

TEST(EdgeMap, ThreeRowMapGradientsOnlyInTheMiddleRow) {
    Map src(20, 3), map(20, 3);
    // Row 1 has a neighbour on both sides, 200 levels apart, and so gets a strong mark. Rows 0 and
    // 2 lack one neighbour and must stay free of gradient marks.
    for (int64_t x = 0; x < 20; ++x) {
        src.at(x, 0) = 20;
        src.at(x, 1) = 120;
        src.at(x, 2) = 220;
    }
    ASSERT_EQ(Docs(src, map, 0, 0, 20, 10), 1);
    for (int64_t x = 0; x < 20; ++x) {
        EXPECT_EQ(map.at(x, 0), 0) << x;
        EXPECT_EQ(map.at(x, 2), 0) << x;
        EXPECT_EQ(map.at(x, 1), kEdgeStrong) << x;
    }
    // With the level pass the outer rows may carry only level marks.
    Map lev(20, 3);
    ASSERT_EQ(Docs(src, lev, 1, 1, 20, 10), 1);
    for (int64_t x = 0; x < 20; ++x) {
        EXPECT_EQ(lev.at(x, 0) & 0xD0, 0) << x;
        EXPECT_EQ(lev.at(x, 2) & 0xD0, 0) << x;
    }
    EXPECT_EQ(lev.at(10, 2), kEdgeLevel) << "row 2 against a background of 20";
    // Row 0 itself equals the background of 20; the mark comes from the average with row 1, (20 +
    // 120) / 2 = 70.
    EXPECT_EQ(lev.at(10, 0), kEdgeLevel) << "rows 0 and 1 average well above the background";
}

TEST(EdgeMap, WeakAndStrongThresholdsAcrossRows) {
    // LD 10: strong above round(1.8 * 16) = 29, weak above round(1.8 * 11) = 20, floor round(1.8 * 6) = 11.
    const struct {
        int step;
        uint8_t mark;
    } cases[] = {{3, 0}, {4, 0}, {7, kEdgeWeak}, {9, kEdgeWeak}, {10, kEdgeStrong}};
    for (const auto& c : cases) {
        Map src(12, 5, 100), map(12, 5);
        for (int64_t x = 0; x < 12; ++x) {
            src.at(x, 1) = 100;
            src.at(x, 3) = static_cast<uint8_t>(100 + c.step);  // |V3| = 3 * step
        }
        ASSERT_EQ(Docs(src, map, 0, 0, 100, 10), 1);
        EXPECT_EQ(map.at(6, 2), c.mark) << "step " << c.step;
    }
}

TEST(EdgeMap, RowGradientMarksLevelsAboveTheThreshold) {
    const struct {
        int bg, ld;
        uint8_t below, at;
    } cases[] = {{20, 10, 78, 79}, {40, 20, 86, 87}};
    for (const auto& c : cases) {
        // The whole image lies at the highest level that is not marked, and one pixel is a single
        // level higher. A difference of 1 is too small for a gradient, so the mark comes from the
        // level test.
        Map src(8, 3, c.below), map(8, 3);
        src.at(3, 1) = c.at;
        ASSERT_EQ(
            cdcGetDocEdgesV(src.px.data(), 8, 3, src.step, map.px.data(), 8, 3, map.step, 1, c.bg, c.ld, 0),
            1);
        EXPECT_EQ(map.at(3, 1), kEdgeLevel) << c.bg;
        EXPECT_EQ(map.at(2, 1), 0) << c.bg;
        Map pairs(8, 3);
        cdcGetDocEdgesV(src.px.data(), 8, 3, src.step, pairs.px.data(), 8, 3, pairs.step, 1, c.bg, c.ld, 1);
        EXPECT_EQ(pairs.at(3, 1), 0) << "no level marks on a line-pair background";
    }
}

TEST(EdgeMap, WrongParameters) {
    Map src(8, 8), map(8, 8);
    // A background of 0 is a valid level and not an error.
    EXPECT_EQ(Docs(src, map, 0, 0, 0, 10), 1);
    EXPECT_EQ(cdcGetDocEdges(0, 1, 0, 0, nullptr, 8, 8, 11, map.px.data(), 8, 8, 11, 0, 0, 10, 10, 0, 0, 0,
                             nullptr, nullptr),
              -2);
    EXPECT_EQ(cdcGetDocEdges(0, 1, 0, 0, src.px.data(), 4, 8, 11, map.px.data(), 8, 8, 11, 0, 0, 10, 10, 0, 0,
                             0, nullptr, nullptr),
              -2)
        << "a source narrower than the map";
    EXPECT_EQ(cdcGetDocEdgesV(src.px.data(), 8, 8, 11, map.px.data(), 0, 8, 11, 0, 0, 10, 0), -2);
}

TEST(EdgeMask, ErosionAndDilation) {
    // A one-pixel line goes in one erosion pass; a single pixel grows to 3 x 3 in one dilation pass.
    Map line(9, 9), out(9, 9);
    // 0x11 holds the bit to erode and another one, which shows that only the named bit is removed.
    for (int64_t x = 0; x < 9; ++x) line.at(x, 4) = 0x11;
    ASSERT_EQ(cdcErodeMask(line.px.data(), out.px.data(), 9, 9, line.step, out.step, 0x01, 1), 1);
    for (int64_t x = 0; x < 9; ++x) EXPECT_EQ(out.at(x, 4), 0x10) << "other bits stay";
    ASSERT_EQ(cdcErodeMask(line.px.data(), out.px.data(), 9, 9, line.step, out.step, 0x01, 0), 1);
    EXPECT_EQ(out.px, line.px) << "0 passes only copy";

    Map dot(9, 9);
    dot.at(4, 4) = 0x01;
    ASSERT_EQ(cdcDilateMask(dot.px.data(), dot.px.data(), 9, 9, dot.step, dot.step, 0x03, 1), 1);
    for (int64_t y = 0; y < 9; ++y)
        for (int64_t x = 0; x < 9; ++x) {
            const bool inside = x >= 3 && x <= 5 && y >= 3 && y <= 5;
            // The pixel that was already marked keeps its 0x01 and does not gain the second bit;
            // only its new neighbours get the full 0x03.
            EXPECT_EQ(dot.at(x, y), inside ? (x == 4 && y == 4 ? 0x01 : 0x03) : 0) << x << "," << y;
        }
    // Two passes in place: 5 x 5; eroding twice brings back the single pixel's block... of nothing at 1 px.
    ASSERT_EQ(cdcDilateMask(dot.px.data(), dot.px.data(), 9, 9, dot.step, dot.step, 0x03, 1), 1);
    // Corner (2, 2) belongs to the 5 x 5 block and (1, 1) would need a third pass. If pixels set
    // in a pass could spread again within it, the in-place call would reach further.
    EXPECT_NE(dot.at(2, 2), 0);
    EXPECT_EQ(dot.at(1, 1), 0);
    Map block(9, 9);
    for (int64_t y = 2; y <= 6; ++y)
        for (int64_t x = 2; x <= 6; ++x) block.at(x, y) = 1;
    // Each pass takes one pixel off every side: columns and rows 2..6 become 3..5, then 4 alone.
    ASSERT_EQ(cdcErodeMask(block.px.data(), block.px.data(), 9, 9, block.step, block.step, 0x01, 2), 1);
    for (int64_t y = 0; y < 9; ++y)
        for (int64_t x = 0; x < 9; ++x)
            EXPECT_EQ(block.at(x, y), (x == 4 && y == 4) ? 1 : 0) << x << "," << y;
}

TEST(EdgeRemove, SideLineClearsOnAndBeyond) {
    Map m(20, 10, 0xF0);
    cdcRemoveEdgeSide(m.px.data(), 20, 10, m.step, 12, 5, 0.0);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 20; ++x) EXPECT_EQ(m.at(x, y), x < 12 ? 0xF0 : 0) << x << "," << y;
    // A positive angle clears the line and left of it; the line moves right by tan 45 deg per row.
    Map p(20, 10, 0xF0);
    cdcRemoveEdgeSide(p.px.data(), 20, 10, p.step, 5, 0, 45.0);
    for (int64_t y = 0; y < 10; ++y) {
        // The column is computed in 1/4096 steps, with 2048 added to round to the nearest pixel.
        // For row 3, (2048 + 12288) >> 12 = 3, so the line is at column 8.
        const int64_t line = 5 + ((2048 + y * 4096) >> 12);
        for (int64_t x = 0; x < 20; ++x) EXPECT_EQ(p.at(x, y), x <= line ? 0 : 0xF0) << x << "," << y;
    }
    Map bad(4, 4, 7);
    // The stride of 2 is smaller than the width of 4.
    cdcRemoveEdgeSide(bad.px.data(), 4, 4, 2, 0, 0, 0.0);
    EXPECT_EQ(bad.at(0, 0), 7) << "a bad stride does nothing";
}

// Random sizes and strides: every access stays inside (ASan/UBSan).
TEST(EdgeMap, RandomGeometries) {
    std::mt19937 rng(108);
    for (int round = 0; round < 300; ++round) {
        const int64_t w = 1 + rng() % 40, h = 1 + rng() % 30;
        Map src(w, h), map(w, h);
        for (auto& b : src.px) b = static_cast<uint8_t>(rng());
        // One entry for each column of the source. Both arrays are passed even in rounds where the
        // line-pair switch is 0.
        std::vector<int32_t> line(static_cast<size_t>(w), 50), com(static_cast<size_t>(w), 60);
        const int pairs = static_cast<int>(rng() % 2);
        ASSERT_EQ(
            cdcGetDocEdges(1, 1, static_cast<int>(rng() % 2), static_cast<int>(rng() % 12), src.px.data(), w,
                           h, src.step, map.px.data(), w, h, map.step, 1, static_cast<int>(rng() % 256), 12,
                           14, 30, 40, pairs, line.data(), com.data()),
            1);
        ASSERT_EQ(cdcGetDocEdgesV(src.px.data(), w, h, src.step, map.px.data(), w, h, map.step, 1, 40, 12, 0),
                  1);
        // From here src holds the eroded marks instead of the random image, and the dilation then
        // works on them in place.
        ASSERT_EQ(cdcErodeMask(map.px.data(), src.px.data(), w, h, map.step, src.step, 0xC0, 2), 1);
        ASSERT_EQ(cdcDilateMask(src.px.data(), src.px.data(), w, h, src.step, src.step, 0x20, 1), 1);
        cdcRemoveEdgeSide(map.px.data(), w, h, map.step, static_cast<int64_t>(rng() % 60) - 10,
                          static_cast<int64_t>(rng() % 40), static_cast<double>(rng() % 20) - 10.0);
    }
}

}  // namespace
