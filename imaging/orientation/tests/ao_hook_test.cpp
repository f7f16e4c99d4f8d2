// The orientation hook: depth and input checks, mode mapping, angle conversion in both types, and the
// vote decision.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "orientation/AOMain.h"
#include "orientation/AOPreprocess.h"

namespace {

// Fixes what the cases do not vary: 300 dpi, answer type 0 (quarter turns) and an all-zero area. A
// case therefore sets only the pixels, the depth, the page size, the stride and, if it wants one,
// the mode.
long CallHook(const uint8_t* src, long* angle, long bits, long w, long h, long bytes, long mode = 0) {
    return DetectAngle(src, angle, bits, w, h, bytes, 300, nullptr, nullptr, 0, mode, 0, 0, 0, 0);
}

TEST(AOHook, InputChecksLeaveTheAngleOrAnswerUndecided) {
    std::vector<uint8_t> page(64 * 64 * 4, 255);
    struct Case {
        const char* what;
        const uint8_t* src;
        long bits, w, h, bytes;
        long result, angle;
    };
    // 777 is no answer the hook gives here. A rejected call returns -4003 and must leave it
    // standing, while an accepted page without a decision returns 0 and overwrites it with -1.
    const long kUntouched = 777;
    // Each stride failure is one byte short: 64 pixels need 8 bytes at 1 bit, 64 at 8 bits and 256
    // at 32 bits. 0x118 passes as 24 bits because its low byte is 0x18, and 64 * 3 = 192 fits the
    // stride exactly. An empty side is no error, just an undecided page.
    const Case cases[] = {
        {"16 bits", page.data(), 16, 64, 64, 128, -4003, kUntouched},
        {"0 bits", page.data(), 0, 64, 64, 64, -4003, kUntouched},
        {"0x118 is 24 bits", page.data(), 0x118, 64, 64, 192, 0, -1},
        {"null pixels", nullptr, 8, 64, 64, 64, -4003, kUntouched},
        {"width above int32", page.data(), 8, 1L << 31, 1, 1L << 31, -4003, kUntouched},
        {"gray row longer than its stride", page.data(), 8, 64, 64, 63, -4003, kUntouched},
        {"1-bit row longer than its stride", page.data(), 1, 64, 64, 7, -4003, kUntouched},
        {"colour row longer than its stride", page.data(), 32, 64, 64, 255, -4003, kUntouched},
        {"width 0", page.data(), 8, 0, 64, 64, 0, -1},
        {"height 0", page.data(), 24, 64, 0, 192, 0, -1},
        {"blank gray page", page.data(), 8, 64, 64, 64, 0, -1},
        {"blank 1-bit page in a wider stride", page.data(), 1, 64, 64, 16, 0, -1},
    };
    for (const Case& c : cases) {
        long angle = kUntouched;
        EXPECT_EQ(CallHook(c.src, &angle, c.bits, c.w, c.h, c.bytes), c.result) << c.what;
        EXPECT_EQ(angle, c.angle) << c.what;
    }
}

TEST(AOHook, ModesMapToTheDriverWordAndAreas) {
    struct Case {
        long aoMode;
        int32_t mode;
        bool areaIsSearch, areaIsExcluded;
    };
    // Modes 2 and 3 take the area as the place to search, 4 and 5 as the place to leave out. Mode
    // 6 becomes word 8, and values past it fall back to 0 with the whole page.
    const Case cases[] = {{0, 0, false, false}, {1, 1, false, false}, {2, 2, true, false},
                          {3, 3, true, false},  {4, 4, false, true},  {5, 5, false, true},
                          {6, 8, false, false}, {7, 0, false, false}, {255, 0, false, false}};
    for (const Case& c : cases) {
        const AOModeMapping m = AOMapMode(c.aoMode, 1000, 800, 10, 20, 30, 40);
        EXPECT_EQ(m.mode, c.mode) << c.aoMode;
        // Rectangles include their last pixel, so a 1000 x 800 page ends at 999, 799. An unused
        // exclusion is all zeros.
        const int32_t area[4] = {10, 20, 30, 40}, page[4] = {0, 0, 999, 799}, none[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.search[i], c.areaIsSearch ? area[i] : page[i]) << c.aoMode << " " << i;
            EXPECT_EQ(m.exclude[i], c.areaIsExcluded ? area[i] : none[i]) << c.aoMode << " " << i;
        }
    }
}

TEST(AOHook, DegreesConvertInBothAngleTypes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double degree;
        long quarter, exact;
    };
    // The quarter answer switches at 45, 135, 225 and 315 degrees and counts 128 units per degree,
    // so 134 still gives 90 * 128 = 11520. The exact answer drops the fraction first: 44.9 becomes
    // 44 * 128. The ends differ by type: 0 degrees is -1 in the exact type only, 360 is -1 in the
    // quarter type only.
    const Case cases[] = {{0, 0, -1},          {44.9, 0, 44 * 128}, {45, 11520, 45 * 128},
                          {134, 11520, 17152}, {135, 23040, 17280}, {224, 23040, 28672},
                          {225, 34560, 28800}, {314, 34560, 40192}, {315, 0, 40320},
                          {359, 0, 45952},     {360, -1, 46080},    {-1, -1, -1},
                          {nan, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(AOAngleFromDegree(c.degree, 0), c.quarter) << c.degree;
        EXPECT_EQ(AOAngleFromDegree(c.degree, 1), c.exact) << c.degree;
    }
}

TEST(AOHook, StubAnswersZero) {
    EXPECT_EQ(AOHookStub(), 0);
}

TEST(AODecision, WindowSumsAndTheSecondBin) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> bins;
        int32_t angle, count;
    };
    // Neighbouring bins count together: 40 + 65 + 45 = 150 around bin 100 beats a lone 70 in bin
    // 10, but not a lone 200. The sum is not enough by itself: with 59 in bin 100 it is 154 and
    // still loses, and a rival centred 5 bins away is ignored. The count returned is that of the
    // chosen bin, not the sum.
    const Case cases[] = {
        {"no votes", {}, -1, 0},
        {"weaker window never second", {{10, 100}, {200, 70}}, 10, 100},
        {"window beats the tallest bin", {{10, 50}, {9, 75}, {11, 75}, {100, 80}}, 9, 75},
        {"second bin wins", {{10, 70}, {99, 40}, {100, 65}, {101, 45}}, 100, 65},
        {"second bin too near", {{10, 70}, {14, 40}, {15, 65}, {16, 45}}, 10, 70},
        {"second with 60 reports 61", {{10, 70}, {99, 40}, {100, 60}, {101, 45}}, 100, 61},
        {"second below 60", {{10, 70}, {99, 50}, {100, 59}, {101, 45}}, 10, 70},
        {"dominant best stays", {{10, 200}, {99, 40}, {100, 65}, {101, 45}}, 10, 200},
        {"wrap-around window, later bin of a tie on count", {{359, 30}, {0, 20}, {1, 30}}, 1, 30},
    };
    for (const Case& c : cases) {
        int32_t v[360] = {};
        for (const auto& b : c.bins) v[b.first] = b.second;
        // 1234 is no bin, so a call that forgets to write the angle fails even when there are no
        // votes and -1 is due.
        int32_t angle = 1234;
        EXPECT_EQ(AODecideAngle(v, &angle), c.count) << c.what;
        EXPECT_EQ(angle, c.angle) << c.what;
    }
}

}  // namespace
