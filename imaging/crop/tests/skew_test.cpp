/*
 * Checks the skew measurement step by step and then as a whole: the table of tangents, the votes
 * of point pairs into angle bins, the choice of the best window of bins, and the angle read from
 * complete edge maps. The early tests feed hand-made counters and points through Bins; the later
 * ones draw outlines into an EdgeInfo and run cdcGetSkewedAngle or cdcFindInitPositions on it.
 * Output angles start at impossible values such as 99, so a call that finds nothing can be seen to
 * leave them alone. Tests that force an allocation failure set the shared failure counter back to
 * 0 afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCGetSkewedAngle.h"
#include "crop/CDCInfoSettings.h"

namespace {

// Centred counters and table of nBins bins.
struct Bins {
    // Indices run from -(n + 1) to n + 1, which is why the vectors hold 2n + 3 entries: for 450
    // bins, 903 entries with bin 0 at position 451. The extra entry at each end lets the table
    // reach one step past 45 degrees. The step must match the number of bins.
    int n;
    std::vector<int32_t> counts, table;
    explicit Bins(int bins, float step = 0.1f)
        : n(bins), counts(static_cast<size_t>(2 * bins + 3), 0), table(static_cast<size_t>(2 * bins + 3), 0) {
        cdcFillTanTable(t(), bins, step);
    }
    int32_t* c() { return counts.data() + n + 1; }
    int32_t* t() { return table.data() + n + 1; }
};

// Entries are tangents scaled by 16384 and rounded, so 45 degrees at bin 450 is exactly 16384 and
// 0.1 degree, 28.6, becomes 29. Negative bins mirror the positive ones.
TEST(SkewTable, TangentsOfTheTenthDegreeStep) {
    float step = 0.1f;
    ASSERT_EQ(cdcSkewBins(&step), 450);
    Bins b(450);
    EXPECT_EQ(b.t()[0], 0);
    EXPECT_EQ(b.t()[1], 29);
    EXPECT_EQ(b.t()[2], 57);
    EXPECT_EQ(b.t()[71], 2041);
    EXPECT_EQ(b.t()[72], 2070);
    EXPECT_EQ(b.t()[450], 16384);
    EXPECT_EQ(b.t()[451], 16441);
    EXPECT_EQ(b.t()[-71], -2041);
    EXPECT_EQ(b.t()[-451], -16441);
}

TEST(SkewTable, BinsOfTheStep) {
    struct Case {
        float step, stepAfter;
        int bins;
    } cases[] = {
        {0.1f, 0.1f, 450}, {0.01f, 0.05f, 900}, {0.05f, 0.05f, 900}, {0.5f, 0.5f, 90}, {45.0f, 45.0f, 0}};
    for (const auto& c : cases) {
        float step = c.step;
        EXPECT_EQ(cdcSkewBins(&step), c.bins) << c.step;
        EXPECT_FLOAT_EQ(step, c.stepAfter) << c.step;
    }
}

// A pair votes for the bin whose tangent is the last one not above its own: 1 row in 8 columns is
// 16384 / 8 = 2048, between 2041 at bin 71 and 2070 at bin 72. Five points 10 columns apart form
// 10 pairs; outside the low to high range they count 10, inside it 15 % of that, 1.5, comes out as
// 2.
TEST(SkewVote, PairsIntoTheirBins) {
    struct Case {
        const char* what;
        std::vector<int32_t> p, q;
        int minDist, low, high;
        std::vector<std::pair<int, int>> counts;  // bin, count
    } cases[] = {
        {"8 columns apart, 1 row higher: 2048 in bin 71", {10, 18}, {-40, -39}, 8, -6, 6, {{71, 1}}},
        {"falling the same: bin -71", {10, 18}, {-39, -40}, 8, -6, 6, {{-71, 1}}},
        {"closer than the minimum distance", {10, 17}, {-40, -39}, 8, -6, 6, {{71, 0}}},
        {"flat pairs inside the frame weigh 15 %", {0, 10, 20, 30, 40}, {3, 3, 3, 3, 3}, 8, -6, 6, {{0, 2}}},
        {"flat pairs outside the frame count whole",
         {0, 10, 20, 30, 40},
         {-30, -30, -30, -30, -30},
         8,
         -6,
         6,
         {{0, 10}}},
        {"steeper than 45 degrees is not counted", {0, 10}, {0, 11}, 8, -6, 6, {{450, 0}, {0, 0}}},
        {"exactly 45 degrees: bin 450", {0, 10}, {0, 10}, 8, -6, 6, {{450, 1}}},
    };
    for (const auto& c : cases) {
        Bins b(450);
        cdcGetTanMtx(c.p.data(), c.q.data(), static_cast<int64_t>(c.p.size()), b.c(), b.t(), 450, c.minDist,
                     c.low, c.high);
        for (auto [bin, count] : c.counts) EXPECT_EQ(b.c()[bin], count) << c.what << " bin " << bin;
        // The sum over the whole array, end entries included, shows that no vote landed in a bin
        // the case does not list.
        int64_t total = 0;
        for (int32_t v : b.counts) total += v;
        int64_t listed = 0;
        for (auto [bin, count] : c.counts) listed += count;
        EXPECT_EQ(total, listed) << c.what;
    }
}

// The mean weighs each bin by its count: (20 * 10 + 23 * 20) / 30 = 22, or 2.2 degrees. Equal
// windows go to the lower bin, and the votes must exceed the minimum, so 10 against 10 finds
// nothing and must leave the 77 in place. The tolerance absorbs the float step of 0.1f.
TEST(SkewWindow, BestWindowAndItsMean) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> counts;
        int64_t minimum;
        int found;
        double angle;
    } cases[] = {
        {"equal windows at +5 and -5: -5", {{5, 10}, {-5, 10}}, 0, 1, -0.5},
        {"the larger window wins", {{5, 11}, {-5, 10}}, 0, 1, 0.5},
        {"weighted mean inside the window", {{20, 10}, {23, 20}}, 0, 1, 2.2},
        {"at the minimum: no angle", {{30, 10}}, 10, 0, 0},
        {"above the minimum", {{30, 11}}, 10, 1, 3.0},
        {"no votes", {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Bins b(450);
        for (auto [bin, count] : c.counts) b.c()[bin] = count;
        double angle = 77;
        EXPECT_EQ(cdcSkewFromCounts(b.c(), 450, 3, 0.1f, c.minimum, &angle), c.found) << c.what;
        EXPECT_NEAR(angle, c.found ? c.angle : 77, 1e-6) << c.what;
    }
}

// An edge map with a 16-pixel frame holding a straight or slanted rectangle outline.
struct EdgeInfo {
    // info holds raw pointers into buf, so buf must keep its size, and a copy of this struct would
    // still point at the original's pixels.
    std::vector<uint8_t> buf;
    CDCInfo info{};
    EdgeInfo(int64_t w, int64_t h) : buf(static_cast<size_t>((w + 32) * (h + 32)), 0) {
        info.SampleWidth = w;
        info.SampleHeight = h;
        info.SampleResolution = 100;
        info.EdgeWidthStep = w + 32;
        info.pEdge = buf.data();
        // Pixel (0, 0) of the image lies 16 rows and 16 columns into the buffer, so coordinates
        // from -16 up to 15 past the last pixel remain inside.
        info.pEdgeOrigin = buf.data() + 16 * (w + 32) + 16;
        info.nDocPos_Top = 1;
        info.nDocPos_Left = 1;
        info.nDocPos_Right = static_cast<int>(w - 1);
        info.nDocPos_Bottom = static_cast<int>(h - 1);
    }
    // There is no range check; callers keep x and y within the image or its frame.
    void set(int64_t x, int64_t y, uint8_t v) { info.pEdgeOrigin[y * info.EdgeWidthStep + x] = v; }
    // Outline of the box (x0, y0) - (x1, y1) sheared by `slope` (rows per column): two pixels thick.
    void box(int64_t x0, int64_t y0, int64_t x1, int64_t y1, double slope) {
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t t = 0; t < 2; ++t) {
                // A positive slope makes the edge climb to the right, since rows grow downward:
                // 0.0524 over 280 columns lifts it 15 rows. The lower edge is also moved sideways
                // by the shift the sides gain over the full height, so it starts where the left
                // side ends.
                const auto dy = static_cast<int64_t>(std::lround(-slope * (x - x0)));
                set(x, y0 + dy + t, 0x40);
                set(x + static_cast<int64_t>(std::lround(slope * (y1 - y0))), y1 + dy - t, 0x40);
            }
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t t = 0; t < 2; ++t) {
                const auto dx = static_cast<int64_t>(std::lround(slope * (y - y0)));
                set(x0 + dx + t, y, 0x40);
                set(x1 + dx - t, y, 0x40);
            }
    }
};

// The slopes are the tangents of 3 and -5 degrees.
TEST(SkewAngle, OutlinesOfKnownSlope) {
    struct Case {
        double slope, angle;
    } cases[] = {{0.0, 0.0}, {0.0524, 3.0}, {-0.0875, -5.0}};
    for (const auto& c : cases) {
        EdgeInfo e(400, 500);
        e.box(60, 60, 340, 440, c.slope);
        // The search box is set by hand and must hold the slanted outline: slope -0.0875 pulls the
        // lower left corner from column 60 to 27, and 0.0524 pushes the lower right one from 340
        // to 360.
        e.info.nDocPos_Top = 40;
        e.info.nDocPos_Left = 10;
        e.info.nDocPos_Right = 395;
        e.info.nDocPos_Bottom = 480;
        double angle = 99;
        ASSERT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 0.1f, 108), 1) << c.angle;
        EXPECT_NEAR(angle, c.angle, 0.1);
        double again = 99;
        ASSERT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &again, 2, 3, 0.1f, 108), 1);
        EXPECT_EQ(again, angle);
        // Marks the caller does not ask for are no edge points.
        double none = 99;
        // The outline is drawn with 0x40, which the mask 0xF0 covers and 0x80 does not.
        EXPECT_EQ(cdcGetSkewedAngle(0x80, &e.info, 5, &none, 2, 3, 0.1f, 108), 0);
        EXPECT_EQ(none, 99);
    }
}

TEST(SkewAngle, NothingToMeasure) {
    EdgeInfo e(300, 300);
    double angle = 99;
    EXPECT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 0.1f, 108), 0) << "no edge points";
    e.box(40, 40, 260, 260, 0.0);
    EXPECT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 45.0f, 108), 0) << "a step of 45";
    EXPECT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 460, 0.1f, 108), 0)
        << "a window wider than the table";
    EXPECT_EQ(angle, 99);
    EXPECT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 0.01f, 108), 1)
        << "0.05 steps, counters allocated";
    EXPECT_NEAR(angle, 0.0, 1e-9);
}

TEST(SkewAngle, EachAllocationFailedInTurn) {
    // Small steps allocate the counters, the table and the point lists: each failure gives -9, no angle.
    EdgeInfo e(300, 300);
    e.box(40, 40, 260, 260, 0.0524);
    for (int nth = 1; nth <= 3; ++nth) {
        double angle = 99;
        // The nth allocation from here on fails.
        cdcFailInternalAllocation(nth);
        EXPECT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 0.05f, 108), -9) << nth;
        cdcFailInternalAllocation(0);
        EXPECT_EQ(angle, 99) << nth;
    }
    double angle = 99;
    EXPECT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 0.05f, 108), 1);
}

// The angle comes from the selected instance's shared state: dSkewAngleA for side 0, dSkewAngleB
// for side 1. EXPECT rather than ASSERT lets the resets at the end run even after a mismatch.
TEST(SkewAngle, LastAngleOfTheCurrentSide) {
    cdcSelectInstance(0);
    CDCInfo* info = cdcGetCDCInfo();
    CDCInputInfo* in = cdcGetInputInfo();
    info->dSkewAngleA = 1.5;
    info->dSkewAngleB = -2.5;
    in->IsRearSide = 0;
    EXPECT_EQ(LMGetSkewedAngle(), 1.5);
    in->IsRearSide = 1;
    EXPECT_EQ(LMGetSkewedAngle(), -2.5);
    in->IsRearSide = 0;
    info->dSkewAngleA = info->dSkewAngleB = 0;
}

TEST(SkewAngle, TheCallersRandomSequenceIsLeftAlone) {
    EdgeInfo e(300, 300);
    e.box(40, 40, 260, 260, 0.0524);
    // Reseeding after taking the first number means the next rand() must repeat it, unless the
    // measurement has drawn from or reseeded the C generator.
    srand(12345);
    const int first = rand();
    srand(12345);
    double angle = 0;
    ASSERT_EQ(cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 2, 3, 0.1f, 108), 1);
    EXPECT_EQ(rand(), first);
}

TEST(InitPositions, EmptyMapAndSmallBoxes) {
    EdgeInfo e(300, 400);
    EXPECT_EQ(cdcFindInitPositions(&e.info), kCdcNoEdge);
    EXPECT_EQ(e.info.nDocPos_Top, 1);
    EXPECT_EQ(e.info.nDocPos_Left, 1);
    EXPECT_EQ(e.info.nDocPos_Right, 299);
    EXPECT_EQ(e.info.nDocPos_Bottom, 399);
    // A box found 60 columns wide (hits at 105, 120, 135, one step of 15 beyond) is below 0.8 inch: the
    // sides go back to the frame, top and bottom stay.
    EdgeInfo s(300, 400);
    s.box(100, 100, 140, 300, 0.0);
    // At 100 dpi 0.8 inch is 80 pixels, and the box found runs from 105 - 15 = 90 to 135 + 15 =
    // 150.
    EXPECT_EQ(cdcFindInitPositions(&s.info), 1);
    EXPECT_EQ(s.info.nDocPos_Left, 1);
    EXPECT_EQ(s.info.nDocPos_Right, 299);
    EXPECT_EQ(s.info.nDocPos_Top, 50);
    EXPECT_EQ(s.info.nDocPos_Bottom, 310);
    // A box in the middle: the rough box encloses it.
    EdgeInfo m(300, 400);
    m.box(60, 120, 240, 330, 0.0);
    EXPECT_EQ(cdcFindInitPositions(&m.info), 1);
    EXPECT_LE(m.info.nDocPos_Top, 120);
    EXPECT_GE(m.info.nDocPos_Bottom, 330);
    EXPECT_LE(m.info.nDocPos_Left, 60);
    EXPECT_GE(m.info.nDocPos_Right, 240);
    // A failed allocation must put the frame back instead of keeping the box from the previous
    // call.
    cdcFailInternalAllocation(1);
    EXPECT_EQ(cdcFindInitPositions(&m.info), -9);
    cdcFailInternalAllocation(0);
    EXPECT_EQ(m.info.nDocPos_Top, 1) << "the whole frame";
}

// Random maps, boxes and arguments: every access stays inside (ASan/UBSan).
TEST(SkewAngle, RandomMaps) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(109);
    for (int round = 0; round < 60; ++round) {
        const int64_t w = 90 + rng() % 300, h = 90 + rng() % 300;
        EdgeInfo e(w, h);
        for (int i = 0; i < 2000; ++i) e.set(rng() % w, rng() % h, static_cast<uint8_t>(rng()));
        e.info.IsNotFirstStrip = static_cast<int>(rng() % 2);
        e.info.nSmpTopExLines = static_cast<int64_t>(rng() % h);
        // The result is ignored because either outcome leaves a box for the next call to work on.
        // The angle starts at 0, so rounds that find none also pass the limit.
        cdcFindInitPositions(&e.info);
        double angle = 0;
        cdcGetSkewedAngle(0xF0, &e.info, 5, &angle, 1 + static_cast<int>(rng() % 3),
                          static_cast<int>(rng() % 5), 0.1f, static_cast<int>(rng() % 200));
        EXPECT_LE(std::abs(angle), 45.0);
    }
}

}  // namespace
