// FormLinesRemoval with one allocation of the call failing, each in turn: the low-memory answer or a full
// result, no block left in the pools or with the caller.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "FailingAllocations.h"
#include "framework/gxPools.h"
#include "include/Lumetra.h"

namespace {

TEST(FormLinesRobust, EveryFailedAllocation) {
    // 300 dpi: a rule 3 px thick crossed by a stroke, a vertical rule, a blob.
    const uint32_t w = 420, h = 300, stride = (w + 7) / 8;
    std::vector<uint8_t> page(size_t{stride} * h, 0xFF);
    auto box = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) page[size_t{y} * stride + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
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

    int lowMemory = 0;
    for (nFailAt = 1;; ++nFailAt) {
        SCOPED_TRACE(testing::Message() << "allocation " << nFailAt);
        nAllocations = 0;
        nLive = 0;
        void* des = nullptr;
        long status = 1;
        const long r = FormLinesRemoval(page.data(), &des, &ni, nullptr, &status);
        EXPECT_EQ(page, source);
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_ALL), 0);
        if (r == 0) {
            EXPECT_EQ(status, 0);
            ASSERT_NE(des, nullptr);
            EXPECT_EQ(nLive, 1);
        } else {
            EXPECT_EQ(r, ERR_LOWMEMORY);
            EXPECT_EQ(status, SS_LOWMEMORY);
            EXPECT_EQ(des, nullptr);
            EXPECT_EQ(nLive, 0);
            ++lowMemory;
        }
        FreeMemory(des);
        if (nAllocations < nFailAt) break;
    }
    const int rounds = nFailAt;
    nFailAt = 0;
    // Some failures give the low-memory answer, and the last round ran without a failure.
    EXPECT_GT(lowMemory, 0);
    EXPECT_GT(rounds, 1);
    std::printf("%d allocations, %d of them failing gave the low-memory answer\n", rounds - 1, lowMemory);
}

}  // namespace
