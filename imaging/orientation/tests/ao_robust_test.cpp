// The hook under failing allocations and on random small inputs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "AOShapeFixture.h"
#include "FailingAllocations.h"
#include "orientation/AOMain.h"

namespace {

// A gray page with dark bars and rings: enough ink for every pass to run.
std::vector<uint8_t> InkPage(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 230);
    for (int y = 40; y < h - 40; y += 37)
        for (int x = 30; x < w - 60; x += 29)
            for (int dy = 0; dy < 20; ++dy)
                for (int dx = 0; dx < 14; ++dx)
                    if (dy < 3 || dx < 3 || (x / 29) % 3 == 0) px[(y + dy) * w + x + dx] = 20;
    return px;
}

long DetectOn(const std::vector<uint8_t>& px, int w, int h, long* angle) {
    return DetectAngle(px.data(), angle, 8, w, h, w, 300, nullptr, nullptr, 0, 0, 0, 0, 0, 0);
}

// Every allocation of a run failing in turn, the run's own buffers and the shape stage's scratch alike:
// each answers -4001 with the angle untouched and nothing held.
TEST(AORobust, EveryFailedAllocationAnswersNoMemoryAndHoldsNothing) {
    const int w = 700, h = 700;
    const std::vector<uint8_t> px = InkPage(w, h);
    long angle = 5;
    nFailAt = 0;
    nAllocations = 0;
    ASSERT_EQ(DetectOn(px, w, h, &angle), 0);
    const int total = nAllocations;
    ASSERT_GT(total, 40);
    // Every allocation of the first 40, then every 7th: the shape stage repeats the same few per contour.
    for (int k = 1; k <= total; k += k < 40 ? 1 : 7) {
        nFailAt = k;
        nAllocations = 0;
        const int live = nLive;
        long kept = 777;
        EXPECT_EQ(DetectOn(px, w, h, &kept), -4001) << "allocation " << k;
        EXPECT_EQ(kept, 777) << "allocation " << k;
        EXPECT_EQ(nLive, live) << "allocation " << k;
        EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_ALL) == 0) << k;
    }
    nFailAt = 0;
    long again = 5;
    EXPECT_EQ(DetectOn(px, w, h, &again), 0);
    EXPECT_EQ(again, angle) << "a run after the failures answers as before";
}

TEST(AORobust, RandomSmallInputsStayInsideTheirBuffers) {
    std::mt19937 gen(67);
    const long depths[] = {1, 8, 24, 32};
    for (int i = 0; i < 300; ++i) {
        const long w = 1 + static_cast<long>(gen() % 64), h = 1 + static_cast<long>(gen() % 64);
        const long bits = depths[gen() % 4];
        const long row = bits == 1 ? (w + 7) / 8 : w * bits / 8;
        const long bytes = row + static_cast<long>(gen() % 9);
        // Exactly the rows the caller owns: ASan catches a read past the last one.
        std::vector<uint8_t> px(static_cast<size_t>(bytes * (h - 1) + row));
        for (uint8_t& b : px) b = static_cast<uint8_t>(gen() % 3 == 0 ? 0 : 255);
        const long mode = static_cast<long>(gen() % 8);
        const long area[4] = {static_cast<long>(gen() % 80) - 8, static_cast<long>(gen() % 80) - 8,
                              static_cast<long>(gen() % 80) - 8, static_cast<long>(gen() % 80) - 8};
        const long dpi = 100 + static_cast<long>(gen() % 1200);
        long angle = 0;
        const long r = DetectAngle(px.data(), &angle, bits, w, h, bytes, dpi, nullptr, nullptr, gen() % 2,
                                   mode, area[0], area[1], area[2], area[3]);
        EXPECT_EQ(r, 0) << w << "x" << h << " bits " << bits << " bytes " << bytes;
        EXPECT_TRUE(angle == -1 || (angle >= 0 && angle < 46080)) << angle;
    }
}

// Each allocation of a shape analysis call failing in turn: the call answers -4001, nothing stays in the
// pool, nothing stays allocated, and every logged match is one the unfailed call logs too (no half-filled
// record).
TEST(AORobust, ShapeAnalysisUnderFailingAllocations) {
    const std::vector<GX_POINT> p = ao_fixture::Outline(300);
    ao_fixture::Model clean(ao_fixture::TemplateOf(p), kAOHan);
    ao_fixture::Entries e(p, 3);
    int32_t votes[360] = {};
    nFailAt = 0;
    nAllocations = 0;
    AOMatchShapeTemplates(clean.classes, e.list.data(), 3, 10, -1, 32, votes, 60);
    const int total = nAllocations;
    ASSERT_GT(total, 3);
    ASSERT_EQ(clean.classes[kAOHan].iLogCount, 3);
    for (int k = 1; k <= total; ++k) {
        ao_fixture::Model m(clean.t, kAOHan);
        nFailAt = k;
        nAllocations = 0;
        const int live = nLive;
        EXPECT_EQ(AOMatchShapeTemplates(m.classes, e.list.data(), 3, 10, -1, 32, votes, 60), -4001) << k;
        EXPECT_EQ(nLive, live) << "allocation " << k;
        EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_ALL) == 0) << k;
        const AOShapeClass& got = m.classes[kAOHan];
        EXPECT_LT(got.iLogCount, 3) << "allocation " << k << " failed without effect";
        for (int i = 0; i < got.iLogCount; ++i) {
            EXPECT_EQ(got.aiAngles[i], clean.classes[kAOHan].aiAngles[0]) << k;
            EXPECT_STREQ(got.aszLabels[i], "fixture") << k;
        }
    }
    nFailAt = 0;
}

// Random contours of 6 to 999 points, straight lines and single points through the real model.
TEST(AORobust, RandomContoursThroughTheModel) {
    std::mt19937 gen(73);
    for (int i = 0; i < 120; ++i) {
        const int n = 6 + static_cast<int>(gen() % 994);
        std::vector<AOPoint> pts(static_cast<size_t>(n));
        const int kind = i % 4;
        for (int j = 0; j < n; ++j) {
            const int a = static_cast<int>(gen() % 600), b = static_cast<int>(gen() % 600);
            pts[j] = kind == 0   ? AOPoint{a, b}
                     : kind == 1 ? AOPoint{j % 600, 17}
                     : kind == 2 ? AOPoint{40, 40}
                                 : AOPoint{j % 300, j % 300};
        }
        AOContour c{};
        c.pPoints = pts.data();
        c.iPointCount = n;
        const AOShapeEntry entry{&c, static_cast<int32_t>(gen() % 12)};
        int32_t votes[360] = {};
        AOClearShapeHits();
        AOMatchShapeTemplates(AOShapeModel, &entry, 1, 10, -1, 32, votes, 10000000);
        AOMatchShapeTemplates(AOShapeModel, &entry, 1, 10, 37, 32, votes, 60);
        AOApplyShapeVotes(AOShapeModel, votes);
        for (const int32_t v : votes) EXPECT_EQ(v % 15, 0);
        EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_ALL) == 0);
    }
    AOClearShapeHits();
}

}  // namespace
