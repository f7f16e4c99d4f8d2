// The inverse DCT: the SSE2 transform gives the scalar one's samples on every kind of block, and
// flat blocks give their level.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "JPGIdct.h"

namespace {

constexpr int kStride = 13;          // wider than a block: the bytes beside it must stay as they were
constexpr int32_t kLimit = 1 << 14;  // the decoder holds dequantised coefficients to this bound
constexpr uint8_t kGuard = 0xA5;

using Transform = void (*)(const int32_t*, uint8_t*, int64_t);

std::vector<uint8_t> Samples(Transform transform, const int32_t* coef) {
    std::vector<uint8_t> out(8 * kStride, kGuard);
    transform(coef, out.data(), kStride);
    return out;
}

TEST(InverseDct, FlatBlocksGiveTheirLevelAndLeaveTheBytesBeside) {
    struct Case {
        int32_t dc;
        uint8_t level;
    } const cases[] = {{0, 128},       {320, 138},      {-33, 126},   {31, 128},
                       {-32 * 129, 0}, {32 * 200, 255}, {kLimit, 255}};
    for (const Case& c : cases) {
        int32_t coef[64] = {c.dc};
        const std::vector<uint8_t> out = Samples(jpgInverseDctScalar, coef);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < kStride; ++x)
                ASSERT_EQ(out[y * kStride + x], x < 8 ? c.level : kGuard) << c.dc << " at " << x << "," << y;
        }
    }
}

#if defined(__SSE2__)
TEST(InverseDct, Sse2GivesTheScalarSamples) {
    // Per kind: the positions (natural order) that get random values and their bound.
    struct Kind {
        const char* name;
        int rows, cols;  // the top-left region filled
        int32_t bound;
        bool extreme;  // values only +-bound
    } const kinds[] = {
        {"dense", 8, 8, 2048, false},
        {"low frequencies", 4, 4, 4096, false},
        {"first row", 1, 8, 4096, false},
        {"first column", 8, 1, 4096, false},
        {"at the bound", 8, 8, kLimit, false},
        {"saturating", 8, 8, kLimit, true},
        {"small", 8, 8, 16, false},
    };
    std::mt19937 random(7);
    for (const Kind& kind : kinds) {
        std::uniform_int_distribution<int32_t> value(-kind.bound, kind.bound);
        std::bernoulli_distribution zero(0.3);
        for (int n = 0; n < 2000; ++n) {
            int32_t coef[64] = {};
            for (int y = 0; y < kind.rows; ++y) {
                for (int x = 0; x < kind.cols; ++x) {
                    if (zero(random)) continue;
                    coef[y * 8 + x] =
                        kind.extreme ? (random() & 1 ? kind.bound : -kind.bound) : value(random);
                }
            }
            ASSERT_EQ(Samples(jpgInverseDctSse2, coef), Samples(jpgInverseDctScalar, coef))
                << kind.name << " block " << n;
        }
    }
}
#endif

}  // namespace
