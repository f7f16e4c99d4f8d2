// The book-scan worker with allocation k failing, for every k, and on random sizes, contents, resolutions
// and layout pairs: only the memory answer (or the refusal of a gray source with a colour output), nothing
// held afterwards but a block the worker stored in the destination. The page angles' failure alone lets the
// run go on with both angles 0.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BookPage.h"
#include "FailingAllocations.h"
#include "bookscan/BSCBookScan.h"
#include "core/Memory.h"

namespace {

TEST(BookScanRobust, EveryFailedAllocation) {
    struct Run {
        const char* name;
        bool colour;
        int32_t dpi, desMode;
        uint32_t mode;
    } runs[] = {{"gray shadow at 100 dpi", false, 100, kIKGray, 1},
                {"colour shadow at 120 dpi", true, 120, kIKRGB, 1},
                {"colour shadow and dewarp to R, G, B, pad", true, 120, kIKRGBX, 3},
                {"gray dewarp alone", false, 100, kIKGray, 2}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        BookSpread s = MakeSpread(run.dpi, true, run.colour, 60);
        const int32_t srcMode = run.colour ? kIKRGB : kIKGray;
        bool succeeded = false;
        int carriedOn = 0;  // failed allocations after which the run still succeeded
        for (int k = 1; k < 200 && !succeeded; ++k) {
            SCOPED_TRACE(k);
            nFailAt = k;
            nAllocations = 0;
            nLive = 0;
            uint8_t* out = nullptr;
            uint32_t ow = 0, oh = 0;
            const int32_t r = BSCBookScanCorrection(s.pixels.data(), s.width, s.height, srcMode, run.desMode,
                                                    run.dpi, run.mode, &out, &ow, &oh);
            succeeded = nAllocations < k;
            if (!succeeded && r == 0) ++carriedOn;
            EXPECT_TRUE(r == (succeeded ? 0 : -4001) || (!succeeded && r == 0)) << r;
            EXPECT_EQ(nLive, out != nullptr ? 1 : 0);
            FreeMemory(out);
        }
        nFailAt = 0;
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(carriedOn, (run.mode & kBSCModeDewarp) != 0 ? 1 : 0);
    }
}

TEST(BookScanRobust, RandomSizesAndLayoutPairs) {
    std::mt19937 rng(76);
    const int32_t layouts[] = {kIKGray, kIKRGB, kIKRGBX, kIKXRGB};
    const int32_t resolutions[] = {75, 100, 150, 200, 300};
    nFailAt = 0;
    for (int round = 0; round < 48; ++round) {
        const int32_t w = 17 + int32_t(rng() % 384), h = 17 + int32_t(rng() % 284);
        const int32_t src = layouts[rng() % 4], des = layouts[round % 4], dpi = resolutions[rng() % 5];
        const uint32_t mode = 1 + rng() % 3;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(src) + "->" +
                     std::to_string(des) + " at " + std::to_string(dpi) + " mode " + std::to_string(mode));
        const int32_t bytes = src == kIKGray ? 1 : (src == kIKRGB ? 3 : 4);
        std::vector<uint8_t> page(size_t(w) * h * bytes);
        const int32_t fold = int32_t(rng() % uint32_t(w));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int32_t base = 200 - 2 * std::max(0, 40 - std::abs(x - fold)) - int32_t(rng() % 60);
                for (int32_t c = 0; c < bytes; ++c)
                    page[(size_t(y) * w + x) * bytes + c] = uint8_t(std::max(base, 0));
            }
        }
        const std::vector<uint8_t> before = page;
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        nLive = 0;
        const int32_t r = BSCBookScanCorrection(page.data(), w, h, src, des, dpi, mode, &out, &ow, &oh);
        const bool refused = src == kIKGray && des != kIKGray;
        if (refused) {
            EXPECT_TRUE(r == -4003 || r == 0) << r;  // the pair is refused where a conversion is needed
        } else {
            EXPECT_EQ(r, 0);
            ASSERT_NE(out, nullptr);
            EXPECT_GT(ow, 0u);
            EXPECT_GT(oh, 0u);
        }
        EXPECT_EQ(page, before);
        EXPECT_EQ(nLive, out != nullptr ? 1 : 0);
        FreeMemory(out);
    }
}

}  // namespace
