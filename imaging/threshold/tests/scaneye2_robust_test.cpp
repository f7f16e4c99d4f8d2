// The region-classifying threshold with allocations failing in turn, and on random and dense pages in
// buffers of exactly their size (the sanitizers see any read or write outside them).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FailingAllocations.h"
#include "ThresholdBlock.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "threshold/ScanEye2.h"

namespace {

// The comma operator discards the call's result and leaves true, so the constant exists to run the
// settings call during static initialisation, ahead of the test bodies.
const bool kDefaults = (GetProductSetting(nullptr, nullptr, 0, nullptr), true);

NIDATA Block10(uint32_t w, uint32_t h, uint16_t dpi, uint8_t bits) {
    NIDATA ni = ThresholdBlock(w, h, dpi, bits);
    ni.OutImage.BW.Mode = 10;
    // Whole bytes are kept: a width of 300 gives 37 bytes, and a width under 8 gives 0.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(w / 8);
    return ni;
}

// Light paper with `lines` rows and `columns` columns of dark words, a gray block and noise.
std::vector<uint8_t> Page(uint32_t w, uint32_t h, int bytes, int lines, int columns, std::mt19937& rng) {
    // Widening w first makes the whole product 64-bit.
    std::vector<uint8_t> p(uint64_t{w} * h * bytes);
    for (auto& v : p) v = static_cast<uint8_t>(215 + rng() % 15);
    // The far corner is exclusive and clipped to the page, so a rectangle may start or end beyond
    // the edge. Each further channel is 9 lighter, so level 20 becomes 20, 29, 38 on a colour
    // page.
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int level) {
        for (uint32_t y = y0; y < std::min(y1, h); ++y)
            for (uint32_t x = x0; x < std::min(x1, w); ++x)
                for (int c = 0; c < bytes; ++c)
                    p[(uint64_t{y} * w + x) * bytes + c] = static_cast<uint8_t>(level + c * 9);
    };
    fill(w / 3, h / 3, w * 2 / 3, h * 2 / 3, 160);
    // The floor of 2 keeps the steps usable on tiny pages, where later bars then land outside and
    // are clipped away. With h = 180 and 8 lines the step is 20: bars start at row 10 and are 6
    // rows high.
    const uint32_t rowStep = std::max<uint32_t>(2, h / (lines + 1));
    const uint32_t colStep = std::max<uint32_t>(2, w / (columns + 1));
    for (int l = 0; l < lines; ++l)
        for (int c = 0; c < columns; ++c) {
            const uint32_t x = colStep / 2 + c * colStep, y = rowStep / 2 + l * rowStep;
            fill(x, y, x + std::max<uint32_t>(1, colStep * 2 / 3), y + std::max<uint32_t>(1, rowStep / 3),
                 20);
        }
    return p;
}

// Every k-th allocation of a call failing in turn (k chosen for about 40 failing calls a page), the first
// and the last one included.
TEST(ScanEye2Robust, EveryKthAllocationFailing) {
    std::mt19937 rng(7);
    FlatColorSetDepthBudget(101);  // the fills use the work list early
    for (uint16_t dpi : {150, 300, 600}) {
        for (int bytes : {1, 3}) {
            const uint32_t w = 240, h = 180;
            const std::vector<uint8_t> src = Page(w, h, bytes, 8, 6, rng);
            // Resets the counters before each call, so failAt counts from that call's first
            // allocation; 0 lets them all succeed. The 0x33 fill shows later whether the output
            // was touched.
            auto call = [&](int failAt, long* status, std::vector<uint8_t>* dst) {
                NIDATA ni = Block10(w, h, dpi, static_cast<uint8_t>(8 * bytes));
                dst->assign(uint64_t{w / 8} * h, 0x33);
                nFailAt = failAt;
                nAllocations = 0;
                nLive = 0;
                const long result = DoScanEye2(dst->data(), src.data(), &ni, h, status, 0);
                // The page size in the caller's block must be intact after success and failure
                // alike.
                EXPECT_EQ(+ni.InImage.Pixel, w);
                EXPECT_EQ(+ni.InImage.Line, h);
                return result;
            };
            std::vector<uint8_t> dst;
            long status = 0;
            // The run without failures supplies the number of allocations that the loop below
            // walks through.
            ASSERT_EQ(call(0, &status, &dst), 0);
            const int total = nAllocations;
            if (dpi == 150) {
                EXPECT_GE(total, 2) << "no work-list entry was allocated";
            }
            // Up to 79 allocations give a step of 1, so each is tried. With 100 the step is 2: 1,
            // 3, ... 99, then the clamp adds 100, and total + 1 ends the loop.
            const int k = std::max(1, total / 40);
            for (int failAt = 1; failAt <= total;
                 failAt = failAt == total ? total + 1 : std::min(total, failAt + k)) {
                status = 0;
                const long result = call(failAt, &status, &dst);
                EXPECT_EQ(nLive, 0) << dpi << " allocation " << failAt;
                EXPECT_EQ(result, ERR_LOWMEMORY) << dpi << " allocation " << failAt << " of " << total;
                EXPECT_EQ(status, SS_LOWMEMORY);
                // A failed call must leave the output as it was, wherever in the run the
                // allocation failed.
                for (uint8_t b : dst) ASSERT_EQ(b, 0x33);
            }
        }
    }
    // Both settings are global and would otherwise carry over into the tests that follow.
    FlatColorSetDepthBudget(0);
    nFailAt = 0;
}

// Both sides are one pixel short of the 8-pixel block at 150 dpi; the size check has to come
// before the first allocation.
TEST(ScanEye2Robust, TooSmallAllocatesNothing) {
    std::vector<uint8_t> src(49, 100);
    NIDATA ni = Block10(7, 7, 150, 8);
    std::vector<uint8_t> dst(8, 0);
    long status = 0;
    nAllocations = 0;
    EXPECT_EQ(DoScanEye2(dst.data(), src.data(), &ni, 7, &status, 0), ERR_ILLEGALDATA);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(nAllocations, 0);
}

TEST(ScanEye2Robust, RandomAndDensePages) {
    std::mt19937 rng(11);
    const uint16_t dpis[] = {100, 150, 200, 300, 400, 600, 800, 1200};
    for (int k = 0; k < 120; ++k) {
        // The first 20 pages are dense: 150 dpi, sides of 300 to 499 and 40 x 30 bars. The rest
        // have sides of 1 to 300 at a random resolution, so many fall below the block size.
        const bool dense = k < 20;
        const uint16_t dpi = dense ? 150 : dpis[rng() % 8];
        const int bytes = rng() % 3 == 0 ? 3 : 1;
        const uint32_t w = dense ? 300 + rng() % 200 : 1 + rng() % 300;
        const uint32_t h = dense ? 300 + rng() % 200 : 1 + rng() % 300;
        const int lines = dense ? 40 : 1 + static_cast<int>(rng() % 20);
        const int columns = dense ? 30 : 1 + static_cast<int>(rng() % 20);
        const std::vector<uint8_t> src = Page(w, h, bytes, lines, columns, rng);
        NIDATA ni = Block10(w, h, dpi, static_cast<uint8_t>(8 * bytes));
        ni.InImage.BackgroundColor = static_cast<uint8_t>(rng());
        const uint16_t bpl = ni.OutImage.BW.BytesPerLine;
        // Widths under 8 give rows of 0 bytes; one byte is kept so that data() still points at
        // storage.
        std::vector<uint8_t> dst(std::max<uint64_t>(1, uint64_t{bpl} * h));
        long status = 0;
        nLive = 0;
        const long result = DoScanEye2(dst.data(), src.data(), &ni, h, &status, 0);
        // The block size decides the expected result: at 200 dpi it is 12, so 11 x 40 is refused
        // and 12 x 12 accepted.
        const int block = ScanEye2BandOf(dpi).blockSize;
        if (w < static_cast<uint32_t>(block) || h < static_cast<uint32_t>(block)) {
            EXPECT_EQ(result, ERR_ILLEGALDATA) << w << "x" << h << " " << dpi;
        } else {
            EXPECT_EQ(result, 0) << w << "x" << h << " " << dpi;
            // The reported width counts packed pixels: 300 pixels give 37 bytes and so 296.
            EXPECT_EQ(+ni.OutImage.ImageWidth, 8u * bpl);
        }
        EXPECT_EQ(nLive, 0);
    }
}

}  // namespace
