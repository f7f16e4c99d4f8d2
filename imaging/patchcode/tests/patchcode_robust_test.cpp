// Every working allocation of a read failing in turn: a low-memory failure (or the type, once the count is
// past them), nothing held and the busy flag released; random sizes, strides, depths and resolutions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#define FAILING_ALLOCATIONS_INTERNAL
#include "FailingAllocations.h"
#include "PatchSheet.h"
#include "include/Lumetra.h"

namespace {

// A read that makes three allocations has to fail at k = 1, 2 and 3 and succeed at k = 4, which
// ends the loop for that format.
TEST(PatchRobust, EveryWorkingAllocationFailingInTurn) {
    struct Format {
        uint8_t mode, bits;
    };
    for (const Format f : {Format{LM_MODE_GRAY, 8}, Format{LM_MODE_RGB, 24}, Format{LM_MODE_BW, 1}}) {
        const Drawn d = DrawSheet(PATCH_CODE_4, f.bits, f.bits == 24 ? 1 : 0, 700, 800, 200, 200);
        ASSERT_EQ(d.status, 0);
        bool reached = false;
        // The bound of 200 ends the loop for a read that never gets past its failures; the check
        // after the loop then reports it.
        for (int k = 1; k < 200 && !reached; ++k) {
            nFailAt = k;
            nAllocations = 0;
            nLive = 0;
            NIDATA ni = Block(f.mode, f.bits, 700, 800, 200, static_cast<uint32_t>(d.bytesPerLine));
            long status = 1;
            const long ret =
                PatchCode(const_cast<uint8_t*>(d.image.px.data()), nullptr, &ni, nullptr, &status);
            // Fewer than k allocations mean that the failing one was never asked for, so this read
            // ran undisturbed and must give the type.
            reached = nAllocations < k;
            if (reached) {
                EXPECT_EQ(ret, 0) << k;
                EXPECT_EQ(status, PATCH_CODE_4) << k;
            } else {
                EXPECT_EQ(ret, ERR_LOWMEMORY) << "allocation " << k << " of " << int(f.bits) << " bits";
                EXPECT_EQ(status, SS_LOWMEMORY) << k;
            }
            // This holds for both outcomes: a read that fails halfway must also give back the
            // blocks it took before.
            EXPECT_EQ(nLive, 0) << k;
            EXPECT_FALSE(pcrBusyFlag().Busy());
        }
        EXPECT_TRUE(reached);
    }
    // The setting outlives this test, so failing is switched off for whatever runs next.
    nFailAt = 0;
}

TEST(PatchRobust, RandomSizesStridesDepthsAndResolutions) {
    // The fixed seed gives the same 60 pages on every run, so a failure can be repeated.
    std::mt19937 random(72);
    const struct {
        uint8_t mode, bits;
    } formats[] = {
        {LM_MODE_BW, 1}, {LM_MODE_GRAY, 8}, {LM_MODE_RGB, 24}, {LM_MODE_RGBX, 32}, {LM_MODE_XRGB, 32}};
    nFailAt = 0;
    int readBack = 0;
    for (int n = 0; n < 60; ++n) {
        const auto& f = formats[random() % 5];
        const uint16_t dpi = static_cast<uint16_t>(50 + random() % 350);
        const uint32_t width = 1 + random() % (dpi * 4), height = 1 + random() % (dpi * 4);
        // Packed row bytes rounded up, plus 0 to 8 bytes of padding: 10 pixels at 1 bit take 2 to
        // 10 bytes.
        const uint32_t stride = static_cast<uint32_t>((uint64_t{width} * f.bits + 7) / 8 + random() % 9);
        // A sheet drawn at this size when it is large enough, else noise; then read back.
        std::vector<uint8_t> page(size_t{stride} * height);
        for (auto& b : page) b = static_cast<uint8_t>(random());
        NIDATA draw = Block(f.mode, f.bits, width, height, dpi);
        void* sheet = nullptr;
        // The codes count downwards, so subtracting 0 to 9 covers -1025 to -1034.
        long type = PATCH_CODE_1 - static_cast<long>(random() % 10), status = 1;
        ASSERT_EQ(PatchCode(nullptr, &sheet, &draw, &type, &status), 0);
        const uint64_t row = (uint64_t{width} * f.bits + 7) / 8;
        // The sheet comes back with packed rows and is spread out to the padded stride; padding
        // keeps its noise. If the size was too small to draw, the whole page stays noise.
        if (status == 0) {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(&page[size_t{y} * stride], static_cast<uint8_t*>(sheet) + y * row, row);
        }
        FreeMemory(sheet);
        const bool drawn = status == 0;
        NIDATA read = Block(f.mode, f.bits, width, height, dpi, stride);
        long found = 1;
        EXPECT_EQ(PatchCode(page.data(), nullptr, &read, nullptr, &found), 0);
        // Only sheets at least 3.5 in wide must give their type back; narrower ones are held just
        // to the check below.
        if (drawn && width >= dpi * 7 / 2) {
            EXPECT_EQ(found, type) << width << "x" << height << " at " << dpi;
            ++readBack;
        }
        EXPECT_TRUE(found == 0 || found == SS_NOTHINGDONE ||
                    (found <= PATCH_CODE_1 && found >= PATCH_CODE_10));
    }
}

}  // namespace
