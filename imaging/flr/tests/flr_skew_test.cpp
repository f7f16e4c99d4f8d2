// Object skew of form-line removal: edge samples, window fits and the dominant angle of slanted rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "flr/flrObjectSkew.h"
#include "flrWork.h"

namespace {

// An object record over the box of the pixels of `value`.
FLR_OBJECT BoxOf(FlrWork& w, uint8_t value) {
    // The box starts inside out, so the first matching pixel sets all four sides. With no match
    // the width stays negative: -1 - 460 + 1 = -460 on an image 460 wide.
    FLR_OBJECT o{};
    o.left = w.image.width, o.top = w.image.height, o.right = -1, o.bottom = -1;
    for (int32_t y = 0; y < w.image.height; ++y)
        for (int32_t x = 0; x < w.image.width; ++x)
            if (w.at(x, y) == value) {
                o.left = std::min(o.left, x), o.right = std::max(o.right, x);
                o.top = std::min(o.top, y), o.bottom = std::max(o.bottom, y);
            }
    o.width = o.right - o.left + 1;
    o.height = o.bottom - o.top + 1;
    return o;
}

int32_t FoldedDistance(int32_t a, int32_t b) {
    // Angles are thousandths of a degree, and a line turned by 180 degrees is the same line. So
    // 179700 and 100 differ by 179600, folded to 400.
    const int32_t d = std::abs(a - b) % 180000;
    return std::min(d, 180000 - d);
}

TEST(FlrObjectSkew, SlantedRulesWithinATenthOfADegree) {
    for (double degrees : {0.0, 0.3, 1.0, 2.0, -0.7, -2.0}) {
        for (int32_t dpi : {200, 300}) {
            SCOPED_TRACE(testing::Message() << degrees << " deg at " << dpi);
            const int32_t length = 4 * dpi;
            FlrWork w(length + 40, 200, uint16_t(dpi));
            const double slope = std::tan(degrees * M_PI / 180);
            for (int32_t x = 0; x < length; ++x) {
                // The rule is drawn column by column, 4 pixels high. The steepest case climbs 1200
                // x tan 2 = 42 rows around row 100, which keeps it inside the 200 rows.
                const int32_t y = 100 + static_cast<int32_t>(std::lround(x * slope));
                w.box(20 + x, y, 20 + x, y + 3);
            }
            const FLR_OBJECT o = BoxOf(w, kFlrObject);
            double list[kFlrAngleListMin];
            int32_t n = 0;
            ASSERT_EQ(flr_EstimateSkewAngles(w.pixels.data(), w.image.width, w.image.height, dpi, &o,
                                             kFlrObject, list, kFlrAngleListMin, &n),
                      0);
            ASSERT_GE(n, 6);  // three windows on the bottom and on the top
            int32_t angles[kFlrAngles];
            int32_t count = 0;
            flr_DominantAngles(list, n, angles, &count);
            ASSERT_GE(count, 1);
            // Negative slants are expected in the range 0 to 179999: -0.7 degrees becomes 179300,
            // and 0 becomes 180000 % 180000 = 0.
            const int32_t expected = static_cast<int32_t>(std::lround(degrees * 1000 + 180000)) % 180000;
            EXPECT_LE(FoldedDistance(angles[0], expected), 100) << angles[0];
        }
    }
}

TEST(FlrObjectSkew, SmallObjectGivesNoAngles) {
    FlrWork w(100, 100);
    w.box(10, 10, 50, 50);  // 41 pixels, below 4 mm at 300 dpi
    const FLR_OBJECT o = BoxOf(w, kFlrObject);
    double list[kFlrAngleListMin];
    // Starts at 5 so that the 0 expected below proves the count was written.
    int32_t n = 5;
    ASSERT_EQ(
        flr_EstimateSkewAngles(w.pixels.data(), 100, 100, 300, &o, kFlrObject, list, kFlrAngleListMin, &n),
        0);
    EXPECT_EQ(n, 0);
    // A list that is too short is refused even here, where the object would put nothing into it.
    EXPECT_EQ(flr_EstimateSkewAngles(w.pixels.data(), 100, 100, 300, &o, kFlrObject, list, 95, &n),
              GX_ERR_BUFFER_SMALL);
    int32_t angles[kFlrAngles];
    int32_t count = 0;
    // No samples still yield one angle, 0, so the caller has a direction to work with.
    flr_DominantAngles(list, 0, angles, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(angles[0], 0);
}

TEST(FlrObjectSkew, FrameGivesThreeWindowsPerLongSide) {
    // 4 inches wide, 1.5 inches high at 100 dpi.
    FlrWork w(460, 200, 100);
    w.box(20, 20, 420, 23);
    w.box(20, 167, 420, 170);
    w.box(20, 20, 23, 170);
    w.box(417, 20, 420, 170);
    const FLR_OBJECT o = BoxOf(w, kFlrObject);
    double list[kFlrAngleListMin];
    int32_t n = 0;
    ASSERT_EQ(
        flr_EstimateSkewAngles(w.pixels.data(), 460, 200, 100, &o, kFlrObject, list, kFlrAngleListMin, &n),
        0);
    // The long sides come first with three windows each, then one window for each short side,
    // eight angles in all.
    ASSERT_EQ(n, 3 + 3 + 1 + 1);
    for (int32_t k = 0; k < 6; ++k) EXPECT_NEAR(list[k], 0.0, 1e-9);
    // A vertical edge may come out as +90 or -90, which is the same line.
    EXPECT_NEAR(std::fabs(list[6]), 90.0, 1e-9);
}

TEST(FlrObjectSkew, EdgeFitLimits) {
    std::vector<GX_POINT> points;
    // The halves are cut to whole rows, so the points form a staircase of slope 0.5; the half
    // degree of tolerance below allows for that.
    for (int32_t k = 0; k < 65; ++k) points.push_back({k, k / 2});
    double angle = 0;
    int64_t quality = 0;
    EXPECT_EQ(flr_FitEdgeLine(points.data(), 64, &angle, 2, &quality), 0);
    EXPECT_NEAR(angle, std::atan(0.5) * 180 / M_PI, 0.5);
    // 64 points are the upper limit of a fit, and a single point gives no direction.
    EXPECT_EQ(flr_FitEdgeLine(points.data(), 65, &angle, 2, nullptr), GX_ERR_ARGUMENT);
    EXPECT_EQ(flr_FitEdgeLine(points.data(), 1, &angle, 2, nullptr), -10);
    // One stray point among 16 is left out with its quarter.
    std::vector<GX_POINT> line;
    for (int32_t k = 0; k < 16; ++k) line.push_back({k * 10, 50});
    line[13].y = 80;
    ASSERT_EQ(flr_FitEdgeLine(line.data(), 16, &angle, 2, &quality), 0);
    EXPECT_NEAR(angle, 0.0, 1e-9);
    // With the stray point dropped, the remaining ones lie exactly on row 50, which gives the full
    // quality of 100.
    EXPECT_EQ(quality, 100);
    // A window that meets nothing gives no points.
    FlrWork w(50, 50);
    GX_POINT out[16];
    // Starts at 3, so the 0 shows that a blank window resets the count and still succeeds.
    int32_t n = 3;
    ASSERT_EQ(flr_SampleEdgePoints(w.pixels.data(), 50, 0, 49, 0, 49, kFlrObject, 16, out, &n, kFlrSideTop),
              0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(flr_SampleEdgePoints(w.pixels.data(), 50, 0, 49, 0, 49, kFlrObject, 16, out, &n, 3),
              GX_ERR_ARGUMENT);
}

TEST(FlrObjectSkew, ChainOfAgreeingWindows) {
    // Angles 0.1, 0.4 and 0.8: (1, 2) and (2, 3) agree, (3, 1) does not; the better joint fit is used.
    std::vector<GX_POINT> a, b, c;
    for (int32_t k = 0; k < 16; ++k) {
        // Windows a and b sample one line of 0.1 degrees through (0, 100), so their joint fit
        // beats the one with c, whose points jump between two rows.
        a.push_back({k * 6, 100 + int32_t(std::lround(k * 6 * std::tan(0.1 * M_PI / 180)))});
        b.push_back({200 + k * 6, 100 + int32_t(std::lround((200 + k * 6) * std::tan(0.1 * M_PI / 180)))});
        c.push_back({400 + k * 6, 100 + (k % 2)});  // noisy third window
    }
    const GX_POINT* points[3] = {a.data(), b.data(), c.data()};
    const int32_t counts[3] = {16, 16, 16};
    const double angles[3] = {0.1, 0.4, 0.8};
    double list[8];
    int32_t n = 0;
    int32_t agreement = 0;
    ASSERT_EQ(flr_CombineWindowAngles(points, counts, angles, 0, 2, list, &n, 2, &agreement), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(list[2], 0.8);  // the window outside the chosen pair (1, 2)
    EXPECT_EQ(agreement, 0);
    // Windows 0 to 3 would be four, more than can be combined; the call after it has its range
    // backwards, from 2 to 1.
    EXPECT_EQ(flr_CombineWindowAngles(points, counts, angles, 0, 3, list, &n, 2, nullptr), GX_ERR_UNSUITABLE);
    EXPECT_EQ(flr_CombineWindowAngles(points, counts, angles, 2, 1, list, &n, 2, nullptr), GX_ERR_ARGUMENT);
}

}  // namespace
