// The carrier-sheet road with working allocations failing in turn (a negative result with its
// status, instance 0 selected, nothing held after the reset), and on random small sides.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#define FAILING_ALLOCATIONS_INTERNAL
#include "CarrierPage.h"
#include "FailingAllocations.h"
#include "carriersheet/CDCSCarrierSheet.h"
#include "crop/CDCCropDeskewContLib.h"

namespace {

// Front and rear of a duplex sheet in merge mode, then the merged read: the codes of each step.
struct SheetRun {
    // Each code starts at 1, which is neither success (0) nor a failure (negative), so a step that
    // was not reached cannot pass for one that succeeded.
    long front = 1, rear = 1, read = 1;
    int64_t frontStatus = 1, rearStatus = 1, readStatus = 1;
};

// The one page serves as both front and rear. The run stops at the first nonzero code and leaves
// later steps at 1, so callers must test front, then rear, then read.
SheetRun MergeSheet(const RenderedPage& p) {
    SheetRun r;
    CarrierJob j;
    j.duplex = j.merge = 1;
    const CarrierResult f = RunCarrierSide(p, j, 0);
    r.front = f.ret;
    r.frontStatus = f.status;
    if (r.front != 0) return r;
    const CarrierResult b = RunCarrierSide(p, j, 1);
    r.rear = b.ret;
    r.rearStatus = b.status;
    if (r.rear != 0) return r;
    const ReadImage m = ReadCarrierSide(p, true);
    r.read = m.ret;
    r.readStatus = m.status;
    return r;
}

TEST(CarrierRobust, WorkingAllocationsFailingInTurn) {
    RenderedPage p;
    ASSERT_TRUE(Render({"dpi=100", "size=9.3x2.9", "carrier=t12", "sheet=8.5x2.4", "doc=2x1", "at=3x0.2",
                        "offset=0.4x0.25", "angle=1"},
                       &p));
    m2sResetM2S();
    cdcResetCDC();
    m2sSetCarrierSheetType(1, 63);
    // With nFailAt at 0 the first run completes undisturbed, and its allocation count sets the
    // range of k below.
    nFailAt = 0;
    nAllocations = 0;
    const SheetRun clean = MergeSheet(p);
    ASSERT_EQ(clean.front, 0);
    ASSERT_EQ(clean.rear, 0);
    ASSERT_EQ(clean.read, 0);
    const int total = nAllocations;
    ASSERT_GE(total, 10);
    std::printf("%d working allocations in a clean run\n", total);
    m2sResetM2S();
    cdcResetCDC();
    // A zero baseline here means that blocks still live after a later reset come from that failing
    // run.
    ASSERT_EQ(nLive, 0);
    // The first and last few and every 7th between (a run takes about a second under the sanitizers).
    for (int k = 1; k <= total; k += (k < 4 || k > total - 4) ? 1 : 7) {
        SCOPED_TRACE(k);
        nFailAt = k;
        // The count restarts with each run, so k is a position within that run.
        nAllocations = 0;
        const SheetRun r = MergeSheet(p);
        EXPECT_EQ(cdcSelectedInstance(), 0);
        // The first nonzero code belongs to the step that stopped the run. If all three are 0 the
        // run got through despite the failed allocation, which is accepted.
        const long failed = r.front != 0 ? r.front : r.rear != 0 ? r.rear : r.read;
        const int64_t status = r.front != 0 ? r.frontStatus : r.rear != 0 ? r.rearStatus : r.readStatus;
        if (failed != 0) {
            EXPECT_LT(failed, 0);
            EXPECT_NE(status, 0) << "a failure reports its status";
        }
        // Switched off before the resets, so that the cleanup itself meets no forced failure.
        nFailAt = 0;
        m2sResetM2S();
        cdcResetCDC();
        EXPECT_EQ(nLive, 0) << "nothing held after the reset";
    }
    m2sSetCarrierSheetType(1, 0);
}

TEST(CarrierRobust, RandomSides) {
    // The fixed seed repeats the same sides on every run with the same standard library, so a
    // traced index can be reproduced.
    std::mt19937 rng(71);
    m2sSetCarrierSheetType(1, 63);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        // Channels, not bits: one side in three is gray, the others have three channels.
        const int bpp = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 1 : 3;
        RenderedPage p;
        p.width = std::uniform_int_distribution<int>(60, 400)(rng);
        p.height = std::uniform_int_distribution<int>(60, 500)(rng);
        p.dpi = std::uniform_int_distribution<int>(0, 1)(rng) ? 100 : 150;
        p.channels = bpp;
        p.px.resize(size_t(p.width * p.height * bpp));
        for (uint8_t& v : p.px) v = uint8_t(std::uniform_int_distribution<int>(0, 40)(rng));
        // A bright block on dark noise: a 100 x 120 page gets 150 in columns 20 to 79 and rows 20
        // to 99.
        const int64_t x0 = p.width / 5, y0 = p.height / 6;
        for (int64_t y = y0; y < p.height - y0; ++y)
            for (int64_t x = x0 * bpp; x < (p.width - x0) * bpp; ++x) p.px[size_t(y * p.stride() + x)] = 150;
        m2sResetM2S();
        cdcResetCDC();
        CarrierJob j;
        // One draw sets both, so a job is either a single side or a merged pair.
        j.merge = j.duplex = std::uniform_int_distribution<int>(0, 1)(rng);
        j.pageMode = std::uniform_int_distribution<int>(0, 1)(rng);
        j.strip = j.pageMode ? 0 : std::uniform_int_distribution<int>(20, 200)(rng);
        for (int side = 0; side <= j.duplex; ++side) {
            const CarrierResult r = RunCarrierSide(p, j, side);
            EXPECT_LE(r.ret, 0);
            if (r.ret < 0) {
                EXPECT_NE(r.status, 0);
            }
            EXPECT_EQ(cdcSelectedInstance(), 0);
            if (r.ret == 0 && r.width > 0 && !j.merge) ReadCarrierSide(p, false);
        }
        // Read even after a failed side; the result is ignored, as any code is acceptable here.
        if (j.merge) ReadCarrierSide(p, true);
    }
    m2sResetM2S();
    cdcResetCDC();
    m2sSetCarrierSheetType(1, 0);
}

}  // namespace
