// The measurements of a continuous form on small hand-made counts and rows.
#include <gtest/gtest.h>

#include <vector>

#include "contform/CFPContFormPaperLib.h"

namespace {

struct PositionCase {
    std::vector<int32_t> counts;
    int half, threshold, minSpan;
    int found, start, end;
};

TEST(CfpGetPosition, SpansAboveTheThreshold) {
    const PositionCase cases[] = {
        {{0, 0, 9, 9, 9, 0}, 0, 5, 0, 1, 2, 5},
        {{0, 0, 9, 9, 9, 0}, 0, 5, 4, 0, 0, 6},
        {{0, 0, 9, 9, 9, 0}, 0, 10, 0, 0, 0, 6},
        {{0, 3, 3, 0, 0, 0}, 1, 5, 0, 1, 1, 3},  // windows of three sum both neighbours
        {{0, 0, 0, 0, 0, 7}, 0, 7, 0, 1, 5, 6},
    };
    for (const PositionCase& c : cases) {
        std::vector<int32_t> padded(c.counts.size() + 2 * c.half, 0);
        std::copy(c.counts.begin(), c.counts.end(), padded.begin() + c.half);
        int found = -1, start = -1, end = -1;
        EXPECT_EQ(cfpGetPosition(padded.data() + c.half, int(c.counts.size()), c.half, c.threshold, c.minSpan,
                                 &found, &start, &end),
                  1);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(CfpGetPosition, RefusesAndStillWritesTheEmptySpan) {
    const int32_t counts[4] = {1, 2, 3, 4};
    int found = 9, start = 9, end = 9;
    EXPECT_EQ(cfpGetPosition(counts, 4, 0, -1, 0, &found, &start, &end), -2);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(cfpGetPosition(nullptr, 4, 0, 1, 0, &found, &start, &end), -2);
    EXPECT_EQ(cfpGetPosition(counts, 4, 0, 1, 0, nullptr, &start, &end), -2);
    EXPECT_EQ(cfpGetPosition(counts, 4, 0, 1, 0, &found, nullptr, nullptr), -2);
}

// Values marking the row runs [a, b).
std::vector<int32_t> Marks(int count, const std::vector<std::pair<int, int>>& runs) {
    std::vector<int32_t> v(count, 0);
    for (auto [a, b] : runs)
        for (int i = a; i < b; ++i) v[i] = 3;
    return v;
}

struct SeekCase {
    const char* name;
    std::vector<std::pair<int, int>> runs;
    int holes;
    int found, position, size;
};

TEST(CfpSeekHolePos, BoundaryBetweenTheNthAndTheNextHole) {
    const SeekCase cases[] = {
        {"third run after the second hole", {{10, 20}, {110, 120}, {210, 220}}, 2, 1, 165, 10},
        {"mean length of the two", {{10, 20}, {110, 124}, {210, 226}}, 2, 1, 167, 15},
        {"too short and too long runs skipped",
         {{10, 20}, {50, 52}, {110, 120}, {150, 180}, {210, 220}},
         2,
         1,
         165,
         10},
        {"fourth run far off the spacing",
         {{10, 20}, {110, 120}, {210, 220}, {250, 260}, {350, 360}},
         5,
         0,
         0,
         0},
        {"fourth run on the spacing", {{10, 20}, {110, 120}, {210, 220}, {310, 320}}, 3, 1, 265, 10},
        {"too few holes", {{10, 20}, {110, 120}}, 2, 0, 0, 0},
        {"no marks", {}, 2, 0, 0, 0},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> v = Marks(400, c.runs);
        int found = 0, position = 0, size = 0;
        EXPECT_EQ(cfpSeekHolePos(v.data(), 400, c.holes, 1, 5, 20, &found, &position, &size), 1);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(size, c.size);
    }
}

TEST(CfpSeekHolePos, RefusesBadArguments) {
    const std::vector<int32_t> v(10, 0);
    int f = 0, p = 0, s = 0;
    EXPECT_EQ(cfpSeekHolePos(v.data(), 0, 2, 1, 5, 20, &f, &p, &s), -2);
    EXPECT_EQ(cfpSeekHolePos(v.data(), 10, 0, 1, 5, 20, &f, &p, &s), -2);
    EXPECT_EQ(cfpSeekHolePos(v.data(), 10, 2, 1, 20, 20, &f, &p, &s), -2);
    EXPECT_EQ(cfpSeekHolePos(v.data(), 10, 2, 1, 5, 20, &f, nullptr, &s), -2);
}

TEST(CfpHistograms, PaperCountsPerRowAndColumn) {
    // 4 x 3 gray: paper (>= 64) at (1,0), (2,0), (2,2); one RGB row whose luma is 63 and 64.
    const uint8_t gray[12] = {0, 64, 200, 63, 0, 0, 0, 0, 10, 20, 255, 5};
    std::vector<int32_t> cols(4, 0), rows(3, 0);
    EXPECT_EQ(cfpPositionHistogram(gray, 8, 1, 0, 4, 3, 4, cols.data(), rows.data()), 1);
    EXPECT_EQ(cols, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(rows, (std::vector<int32_t>{2, 0, 1}));
    const uint8_t rgb[6] = {63, 63, 63, 64, 64, 64};
    std::vector<int32_t> one(1, 0);
    EXPECT_EQ(cfpPositionHistogram(rgb, 8, 3, 1, 2, 1, 6, nullptr, one.data()), 1);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(cfpPositionHistogram(gray, 8, 1, 0, 4, 3, 4, nullptr, nullptr), -2);
    EXPECT_EQ(cfpPositionHistogram(gray, 8, 1, 0, 4, 3, 3, cols.data(), nullptr), -2);
    EXPECT_EQ(cfpPositionHistogram(gray, 16, 1, 0, 4, 3, 4, cols.data(), nullptr), -2);
}

TEST(CfpHolesHistogram, DarkRunsNextToThePaperEdge) {
    // Rows of 60 gray pixels, background 20 up to the paper at 10: a hole of 12 at 20; a hole of 12 at 28
    // (seen from either side); a row without paper whose dark run of 12 at the first pixel counts (the scan
    // starts there); a hole of 35, at or above the maximum run of 30.
    const int w = 60;
    std::vector<uint8_t> rows(size_t(w) * 4, 20);
    for (int x = 10; x < w; ++x) rows[x] = x >= 20 && x < 32 ? 20 : 230;
    for (int x = 0; x < w - 10; ++x) rows[w + x] = x >= 28 && x < 40 ? 20 : 230;
    for (int x = 12; x < w; ++x) rows[2 * w + x] = 60;
    for (int x = 10; x < w; ++x) rows[3 * w + x] = x >= 15 && x < 50 ? 20 : 230;
    std::vector<int32_t> out(4, 0);
    EXPECT_EQ(cfpHolesHistogram(rows.data(), 8, 1, 0, w, 4, w, 1, 40, 64, 48, 12, 5, 30, out.data()), 1);
    EXPECT_EQ(out, (std::vector<int32_t>{12, 12, 12, 0}));
    std::vector<int32_t> leftwards(1, 0);
    EXPECT_EQ(cfpHolesHistogram(rows.data() + w + w - 1, 8, 1, 0, w, 1, w, -1, 40, 64, 48, 12, 5, 30,
                                leftwards.data()),
              1);
    EXPECT_EQ(leftwards[0], 12);
    // Colour: a dark red hole is not neutral, a dark gray one is.
    std::vector<uint8_t> colour(size_t(w) * 3 * 2, 230);
    for (int y = 0; y < 2; ++y)
        for (int x = 20; x < 32; ++x) {
            uint8_t* p = colour.data() + (size_t(y) * w + x) * 3;
            p[0] = y == 0 ? 60 : 20, p[1] = 20, p[2] = 20;
        }
    std::vector<int32_t> c(2, 0);
    EXPECT_EQ(cfpHolesHistogram(colour.data(), 8, 3, 1, w, 2, w * 3, 1, 40, 64, 48, 12, 5, 30, c.data()), 1);
    EXPECT_EQ(c, (std::vector<int32_t>{0, 12}));
}

TEST(CfpEdgeHistogram, ContentEdgesInsideThePaper) {
    // Rows of 40 with one column beyond each side: a blank paper row; a row with a bar of 100; a row
    // without paper.
    const int w = 40, stride = 42;
    std::vector<uint8_t> rows(size_t(stride) * 3, 230);
    for (int x = 0; x < 5; ++x) rows[x] = rows[stride + x] = 20;
    for (int x = 21; x < 25; ++x) rows[stride + x] = 100;
    std::fill(rows.begin() + 2 * stride, rows.end(), 20);
    std::vector<int32_t> out(3, 0);
    EXPECT_EQ(cfpEdgeHistogram(rows.data() + 1, 8, 1, 0, w, 3, stride, 64, 2, 1, 24, 24, out.data()), 1);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 4, 0}));  // columns 19, 20, 23 and 24 step to a neighbour
}

}  // namespace
