// Form-line removal with one allocation failing, each in turn: always the low-memory answer, no block left
// in the pools or with the caller, the caller's buffer untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "FailingAllocations.h"
#include "flr/flrDecisions.h"
#include "flrWork.h"
#include "framework/gxPools.h"
#include "include/Lumetra.h"

namespace {

TEST(FormLinesRobust, EveryFailedAllocation) {
    // 300 dpi: a rule 3 px thick crossed by a stroke, a vertical rule, a blob.
    const uint32_t w = 420, h = 300, stride = (w + 7) / 8;
    std::vector<uint8_t> page(size_t{stride} * h, 0xFF);
    auto box = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                page[size_t{y} * stride + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
    };
    box(10, 100, 410, 103);
    box(200, 70, 206, 140);
    box(300, 20, 303, 290);
    box(40, 180, 100, 240);
    const std::vector<uint8_t> source = page;
    NIDATA ni{};
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.BitsPerPixel = 1;
    ni.InImage.ScanMode = LM_MODE_BW;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = 1;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = -1;

    struct Outcome {
        long r = 1, status = 1;
        int allocations = 0, live = 0;
        std::vector<uint8_t> des;
    };
    // The destination allocated by the call (null given), or the caller's buffer filled with a pattern.
    auto run = [&](bool callerBuffer) {
        Outcome out;
        nAllocations = 0;
        nLive = 0;
        std::vector<uint8_t> own(size_t{stride} * h, 0x5A);
        void* des = callerBuffer ? own.data() : nullptr;
        out.r = FormLinesRemoval(page.data(), &des, &ni, nullptr, &out.status);
        out.allocations = nAllocations;
        out.live = nLive;
        if (callerBuffer) {
            EXPECT_EQ(des, own.data());
            out.des = own;
        } else if (des != nullptr) {
            out.des.assign(static_cast<uint8_t*>(des), static_cast<uint8_t*>(des) + own.size());
            FreeMemory(des);
        }
        EXPECT_EQ(page, source);
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_ALL), 0);
        EXPECT_EQ(gx_CountBlocks(GX_POOL_AR, GX_OWNER_ALL), 0);
        return out;
    };
    // A run without a failure: its page and its number of allocations.
    nFailAt = 0;
    const Outcome full = run(false);
    ASSERT_EQ(full.r, 0);
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(full.live, 1);
    ASSERT_EQ(full.des.size(), size_t{stride} * h);
    ASSERT_NE(full.des, source);  // the rules come out white
    ASSERT_GT(full.allocations, 1);
    const std::vector<uint8_t> pattern(size_t{stride} * h, 0x5A);

    for (bool callerBuffer : {false, true}) {
        // Without a failure the caller's buffer gets the same page, one allocation fewer.
        nFailAt = 0;
        const Outcome clean = run(callerBuffer);
        ASSERT_EQ(clean.r, 0);
        EXPECT_EQ(clean.des, full.des);
        EXPECT_EQ(clean.allocations, full.allocations - (callerBuffer ? 1 : 0));
        for (nFailAt = 1; nFailAt <= clean.allocations; ++nFailAt) {
            SCOPED_TRACE(testing::Message()
                         << "allocation " << nFailAt << (callerBuffer ? ", caller's buffer" : ""));
            const Outcome o = run(callerBuffer);
            EXPECT_GE(o.allocations, nFailAt);
            EXPECT_EQ(o.r, ERR_LOWMEMORY);
            EXPECT_EQ(o.status, SS_LOWMEMORY);
            EXPECT_EQ(o.live, 0);
            if (callerBuffer) {
                EXPECT_EQ(o.des, pattern);
            } else {
                EXPECT_TRUE(o.des.empty());
            }
        }
    }
    nFailAt = 0;
    std::printf("%d allocations, each of them failing gave the low-memory answer\n", full.allocations);
}

TEST(FormLinesRobust, CrossLineBandsPassOnAFailedAllocation) {
    // A rule crossing both bands: found without a failure; a band that cannot be allocated is not taken
    // for a band without marks.
    FlrWork w(200, 200);
    w.box(100, 40, 102, 160, kFlrLineRemoved);
    const FLR_PARAMS p = flr_MakeParams(300);
    constexpr uint64_t kOwner = 0x62616E64;
    const struct {
        int failAt, found, status;
    } cases[] = {{0, 1, GX_SUCCESS}, {1, 0, GX_ERR_MEMORY}, {2, 0, GX_ERR_MEMORY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "allocation " << c.failAt);
        FLR_BAND bands[2];
        for (FLR_BAND& b : bands) {
            flr_InitBand(&b, kOwner, GX_MODE_POOL);
            b.anchorX = 101, b.anchorY = 100, b.direction = 2, b.angle = 90000;
        }
        nAllocations = 0;
        nFailAt = c.failAt;
        int status = 1;
        EXPECT_EQ(flr_HasCrossLinesAtEnds(&w.image, &p, 2, &bands[0], &bands[1], 111, &status), c.found);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(nAllocations, c.failAt == 1 ? 1 : 2);
        nFailAt = 0;
        gx_FreeOwner(GX_POOL_FLR, kOwner);
    }
}

}  // namespace
