// lThreshold with each allocation of a call failing in turn: low memory is reported, the destination
// stays untouched and nothing stays allocated (the leak checker of the sanitizer build sees the rest).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FailingAllocations.h"
#include "ThresholdBlock.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

TEST(ThresholdRobust, EachAllocationFailingInTurn) {
    GetProductSetting(nullptr, nullptr, 0, nullptr);
    for (uint16_t dpi : {200, 300, 600, 1200}) {
        for (uint8_t bits : {8, 24}) {
            const uint32_t w = 240, h = 180;
            std::vector<uint8_t> src(uint64_t{w} * h * (bits / 8), 210);
            for (uint32_t y = 60; y < 70; ++y)
                for (uint32_t x = 30; x < 200; ++x) src[(uint64_t{y} * w + x) * (bits / 8)] = 20;
            int calls = 0;
            for (nFailAt = 1;; ++nFailAt) {
                NIDATA ni = ThresholdBlock(w, h, dpi, bits);
                ni.OutImage.BW.Compression = nFailAt % 2 == 0 ? 1 : 0;
                std::vector<uint8_t> dst(uint64_t{w / 8} * h, 0x33);
                void* out = dst.data();
                long status = 0;
                nAllocations = 0;
                nLive = 0;
                const long result = lThreshold(src.data(), &out, &ni, nullptr, &status);
                if (out != dst.data()) FreeMemory(out);
                EXPECT_EQ(nLive, 0) << dpi << " " << int{bits} << " allocation " << nFailAt;
                if (nAllocations < nFailAt) break;  // every allocation has failed once
                ++calls;
                EXPECT_EQ(result, ERR_LOWMEMORY) << dpi << " " << int{bits} << " allocation " << nFailAt;
                if (status == SS_LOWMEMORY) {
                    // The threshold itself failed: nothing was packed.
                    for (uint8_t b : dst) ASSERT_EQ(b, 0x33);
                } else {
                    // Only the G4 step allocates after the packing; its failure leaves the status at 0.
                    EXPECT_EQ(status, 0);
                    EXPECT_EQ(ni.OutImage.BW.Compression, 1);
                }
            }
            EXPECT_GE(calls, 5) << dpi;  // five planes and the paper-level buffer
        }
    }
    nFailAt = 0;
}

}  // namespace
