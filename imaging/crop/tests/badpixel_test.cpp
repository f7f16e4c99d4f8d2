/*
 * Compares the values the bad-pixel detector derives from its mode, strip height and resolution
 * with a fixed table.
 */
#include <gtest/gtest.h>

#include "crop/CDCResizeImage.h"

namespace {

// Rows two and three each vary the first: page = 1 lowers T from 60 to 45, while adaptive with H =
// 1000 changes aA from 17 to 8 and cap from 3 to 8.
TEST(BadPixels, DerivedValues) {
    struct Case {
        int adaptive, page, X, Y;
        int64_t H;
        int M, Q, T, aw, N, N2, K, V, K2, m, aA, cap;
    } cases[] = {
        {0, 0, 300, 300, 3000, 18, 12, 60, 3, 30, 15, 13, 24, 2, 60, 17, 3},
        {0, 1, 300, 300, 3000, 18, 12, 45, 3, 30, 15, 13, 24, 2, 60, 17, 3},
        {1, 0, 300, 300, 1000, 18, 12, 60, 3, 30, 15, 13, 24, 2, 60, 8, 8},
        {0, 0, 200, 200, 2000, 8, 8, 40, 5, 20, 10, 20, 16, 2, 40, 25, 5},
    };
    for (const auto& c : cases) {
        // The horizontal resolution is passed twice, also as the last argument.
        const CDCBadPixelValues v = cdcBadPixelValues(c.adaptive, c.page, c.H, c.X, c.Y, c.X);
        EXPECT_EQ(v.M, c.M) << c.Y;
        EXPECT_EQ(v.Q, c.Q) << c.Y;
        EXPECT_EQ(v.T, c.T) << c.Y;
        EXPECT_EQ(v.aw, c.aw) << c.Y;
        EXPECT_EQ(v.N, c.N) << c.Y;
        EXPECT_EQ(v.N2, c.N2) << c.Y;
        EXPECT_EQ(v.K, c.K) << c.Y;
        EXPECT_EQ(v.V, c.V) << c.Y;
        EXPECT_EQ(v.K2, c.K2) << c.Y;
        EXPECT_EQ(v.m, c.m) << c.Y;
        EXPECT_EQ(v.aA, c.aA) << c.Y << " " << c.H;
        EXPECT_EQ(v.cap, c.cap) << c.Y;
    }
}

}  // namespace
