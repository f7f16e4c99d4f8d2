// The side fit on drawn sample lists, and the choices among three values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multicrop/MCDLeastSquare.h"

namespace {

struct Pts {
    std::vector<int> x, y;
};

// n points from (x0, y0) in steps (dx, dy).
Pts Line(int n, int x0, int y0, int dx, int dy) {
    Pts p;
    for (int i = 0; i < n; ++i) {
        p.x.push_back(x0 + i * dx);
        p.y.push_back(y0 + i * dy);
    }
    return p;
}

struct FitCase {
    const char* name;
    Pts pts;
    double m, b, error;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class MCDLeastSquareFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(MCDLeastSquareFit, SlopeInterceptAndError) {
    const FitCase& c = GetParam();
    double b = -1, error = 0;
    int zero = 0;
    const double m = MCDLeastSquare(c.pts.x.data(), c.pts.y.data(), int(c.pts.x.size()), &b, &error, &zero,
                                    &zero, &zero, &zero);
    EXPECT_NEAR(m, c.m, 1e-6);
    EXPECT_NEAR(b, c.b, 1e-9);
    EXPECT_NEAR(error, c.error, 1e-9);
    EXPECT_EQ(zero, 0);
}

const FitCase kFits[] = {
    // Every step flat: no least squares, the second sample's y.
    {"horizontal", Line(12, 10, 7, 5, 0), 0, 7, 0},
    // No pair angle repeats: taken as flat through the second sample, whatever the direction.
    {"never_repeating", {{0, 10, 20, 30, 40}, {0, 1, 3, 6, 10}}, 0, 1, (1 + 0 + 2 + 5 + 9) + 15},
    // Equal x: steps marked vertical; the fourth kept sample's x.
    {"vertical_12", Line(12, 50, 0, 0, 5), 1000, 50, 0},
    // 11 points of slope 0.1: 10 kept (the last has no step); intercept from truncated means, 4 - 4.5.
    {"ten_kept", Line(11, 0, 0, 10, 1), 0.1, -0.5, 10 * 0.5},
    // One point less: 9 kept, exact line, 15 more.
    {"nine_kept", Line(10, 0, 0, 10, 1), 0.1, 0, 15},
    {"empty", {}, 0, 0, 15},
    // One point: flat through y 0 (the empty second entry), its distance plus 15.
    {"single", {{4}, {9}}, 0, 0, 9 + 15},
};

INSTANTIATE_TEST_SUITE_P(Cases, MCDLeastSquareFit, ::testing::ValuesIn(kFits),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(MCDLeastSquareFit, ErrorIsAddedToTheCallers) {
    Pts p = Line(10, 0, 0, 10, 1);
    double b = 0, error = 2;
    int zero = 0;
    MCDLeastSquare(p.x.data(), p.y.data(), 10, &b, &error, &zero, &zero, &zero, &zero);
    EXPECT_EQ(error, 2 + 15);
}

struct SnapCase {
    const char* name;
    Pts pts;
    int sx, sy, ex, ey;      // end points given
    int wsx, wsy, wex, wey;  // end points after the fit
};

void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << c.name;
}

class MCDLeastSquareSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(MCDLeastSquareSnap, EndPointsOntoTheLine) {
    const SnapCase& c = GetParam();
    double b = 0, error = 0;
    int sx = c.sx, sy = c.sy, ex = c.ex, ey = c.ey;
    MCDLeastSquare(c.pts.x.data(), c.pts.y.data(), int(c.pts.x.size()), &b, &error, &sx, &sy, &ex, &ey);
    EXPECT_EQ(sx, c.wsx);
    EXPECT_EQ(sy, c.wsy);
    EXPECT_EQ(ex, c.wex);
    EXPECT_EQ(ey, c.wey);
}

const SnapCase kSnaps[] = {
    // Line y = 0.1 x - 0.5: the start 5.5 off goes onto the first sample, the end 12.5 off stays.
    {"five_and_twelve_off", Line(11, 0, 0, 10, 1), 0, 5, 100, 22, 0, 0, 100, 22},
    // The end 5 off goes onto the last sample.
    {"end_five_off", Line(11, 0, 0, 10, 1), 0, 0, 100, 15, 0, 0, 100, 10},
    // Slope 1/700 (below 0.0016): never moved.
    {"slope_0_0014", {{0, 700, 1400}, {0, 1, 2}}, 0, 5, 1400, 7, 0, 5, 1400, 7},
    // Vertical: never moved.
    {"vertical", Line(13, 50, 0, 0, 5), 45, 0, 55, 60, 45, 0, 55, 60},
};

INSTANTIATE_TEST_SUITE_P(Cases, MCDLeastSquareSnap, ::testing::ValuesIn(kSnaps),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(MCDLeastSquareSnap, SlopeJustAboveTheLimitMoves) {
    // Same shape as slope_0_0014 at slope 1/500: the start 5 off moves onto the first sample.
    Pts p{{0, 500, 1000}, {0, 1, 2}};
    double b = 0, error = 0;
    int sx = 0, sy = 5, ex = 1000, ey = 2;
    const double m = MCDLeastSquare(p.x.data(), p.y.data(), 3, &b, &error, &sx, &sy, &ex, &ey);
    EXPECT_GT(m, 0.0016);
    EXPECT_EQ(sy, 0);
}

struct ThreeCase {
    int a, b, c, arg, want;
};

TEST(MCDThree, ExtremeAndPick) {
    const ThreeCase extremes[] = {
        {3, 7, 5, 1, 7}, {3, 7, 5, 0, 3}, {3, 7, 5, 2, 3}, {4, 4, 4, 1, 4}, {4, 4, 4, 0, 4}};
    for (const auto& e : extremes) EXPECT_EQ(MCDExtremeOfThree(e.a, e.b, e.c, 99, e.arg), e.want) << e.arg;
    const ThreeCase picks[] = {{10, 11, 12, 3, 10}, {10, 40, 41, 3, 40}, {10, 40, 60, 3, 60},
                               {40, 10, 41, 3, 40}, {41, 60, 10, 3, 60}, {10, 10, 30, 3, 30},
                               {10, 10, 11, 3, 10}};
    for (const auto& p : picks) EXPECT_EQ(MCDPickOfThree(p.a, p.b, p.c, p.arg), p.want) << p.a << p.b << p.c;
}

TEST(MCDThree, CompareDouble) {
    const double one = 1, two = 2, nan = std::nan("");
    EXPECT_EQ(MCDCompareDouble(&two, &one), 1);
    EXPECT_EQ(MCDCompareDouble(&one, &two), -1);
    EXPECT_EQ(MCDCompareDouble(&one, &one), 0);
    EXPECT_EQ(MCDCompareDouble(&nan, &one), 0);
}

}  // namespace
