/*
 * Checks the geometry helpers with small hand-worked inputs and, for the line fit, with random
 * points against sums worked out here. Results typically come back through output pointers while
 * the return value is 0 or an error code, so calls are asserted before their outputs are read. A
 * fitted line is held as a * x + b * y + c = 0, and the a and b of a fit go straight into the
 * angle call. The cases use local data and do not depend on each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "framework/gxGeometry.h"

namespace {

TEST(Geometry, FitLineCases) {
    const GX_POINT diagonal[] = {{0, 0}, {1, 1}, {2, 2}};
    double a = 0, b = 0, c = 0, angle = 0;
    int64_t quality = -1;
    // Selector 2 fits y on x and scales the line to b = 1, so y = x comes out as -x + y + 0 = 0.
    ASSERT_EQ(gx_FitLine(diagonal, 3, &a, &b, &c, 2, &quality), 0);
    EXPECT_DOUBLE_EQ(a, -1);
    EXPECT_DOUBLE_EQ(b, 1);
    EXPECT_DOUBLE_EQ(c, 0);
    EXPECT_EQ(quality, 100);
    ASSERT_EQ(gx_LineAngle(&angle, a, b), 0);
    EXPECT_DOUBLE_EQ(angle, 45);

    const GX_POINT column[] = {{5, 0}, {5, 3}, {5, 9}};
    // Equal x values leave y on x undetermined, as 3 * 75 - 15 * 15 = 0. Selector 2 then falls
    // back to x on y and gives x - 5 = 0.
    ASSERT_EQ(gx_FitLine(column, 3, &a, &b, &c, 2, nullptr), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, -5);
    ASSERT_EQ(gx_LineAngle(&angle, a, b), 0);
    EXPECT_EQ(angle, 90);
    ASSERT_EQ(gx_FitLine(column, 3, &a, &b, &c, 3, nullptr), 0) << "x on y is determined";
    EXPECT_EQ(b, 0);

    const GX_POINT same[] = {{2, 2}, {2, 2}};
    EXPECT_EQ(gx_FitLine(same, 2, &a, &b, &c, 3, nullptr), -1) << "both fits undetermined";
    // One point and selector 4 are refused with the same -1, so the code alone does not tell the
    // reasons apart.
    EXPECT_EQ(gx_FitLine(diagonal, 1, &a, &b, &c, 2, nullptr), -1);
    EXPECT_EQ(gx_FitLine(diagonal, 3, &a, &b, &c, 4, nullptr), -1);
    EXPECT_EQ(gx_LineAngle(nullptr, 1, 1), GX_ERR_ARGUMENT);
}

// Random points around lines: the fit is the least-squares line computed here, the quality follows the
// mean squared residual, and direction 3 picks the fit with the smaller residual.
TEST(Geometry, FitLineEqualsLeastSquares) {
    std::mt19937 random(122);
    std::normal_distribution<double> noise(0, 1.5);
    for (int round = 0; round < 100; ++round) {
        const double slope = std::uniform_real_distribution<double>(-3, 3)(random);
        const double offset = std::uniform_real_distribution<double>(-50, 50)(random);
        std::vector<GX_POINT> points;
        for (int i = 0; i < 30; ++i) {
            const double x = std::uniform_real_distribution<double>(-40, 40)(random);
            points.push_back(
                {int32_t(std::lround(x)), int32_t(std::lround(slope * x + offset + noise(random)))});
        }
        // The sums run over the rounded points, because gx_FitLine sees those and not the drawn
        // slope and offset.
        double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
        const double n = double(points.size());
        for (const GX_POINT& p : points) {
            sx += p.x;
            sy += p.y;
            sxy += double(p.x) * p.y;
            sxx += double(p.x) * p.x;
            syy += double(p.y) * p.y;
        }
        const double m = (n * sxy - sx * sy) / (n * sxx - sx * sx), k = (sy - m * sx) / n;
        // The fit x = mx * y + kx swaps the axes. It minimises horizontal distances, so it is not
        // simply the first line solved for x.
        const double mx = (n * sxy - sx * sy) / (n * syy - sy * sy), kx = (sx - mx * sy) / n;
        double ry = 0, rx = 0;
        for (const GX_POINT& p : points) {
            ry += std::pow(p.y - (m * p.x + k), 2) / n;
            rx += std::pow(p.x - (mx * p.y + kx), 2) / n;
        }
        double a = 0, b = 0, c = 0;
        int64_t quality = 0;
        ASSERT_EQ(gx_FitLine(points.data(), int32_t(n), &a, &b, &c, 2, &quality), 0);
        EXPECT_NEAR(-a, m, 1e-9);
        EXPECT_NEAR(-c, k, 1e-7);
        EXPECT_EQ(b, 1);
        // The cast cuts the fraction: a residual of 2.25 gives 100 - 11.25 = 88.75, so 88. From 20
        // on the result is held at 0.
        EXPECT_EQ(quality, ry >= 20 ? 0 : int64_t(100 - 5 * ry));
        ASSERT_EQ(gx_FitLine(points.data(), int32_t(n), &a, &b, &c, 1, &quality), 0);
        EXPECT_NEAR(-b, mx, 1e-9);
        EXPECT_NEAR(-c, kx, 1e-7);
        ASSERT_EQ(gx_FitLine(points.data(), int32_t(n), &a, &b, &c, 3, &quality), 0);
        // b == 1 alone would not identify y on x, since an x on y fit with mx = -1 has b = 1 too,
        // but its a is 1. Equal residuals go to y on x, hence the <=.
        EXPECT_EQ(b == 1 && a != 1, ry <= rx) << ry << " " << rx;
    }
}

// Points (0, 0), (0, h), (1, 0), (1, h): the line y = h / 2 with mean squared residual h^2 / 4.
TEST(Geometry, QualityFromResidual) {
    const std::pair<int32_t, int64_t> cases[] = {{0, 100}, {1, 98}, {2, 95}, {3, 88},
                                                 {8, 20},  {9, 0},  {10, 0}};
    for (auto [h, expected] : cases) {
        const GX_POINT points[] = {{0, 0}, {0, h}, {1, 0}, {1, h}};
        int64_t quality = -1;
        // The coefficient pointers may be null when just the quality is wanted. For h = 8 the
        // residual 16 leaves 100 - 80 = 20, while h = 9 gives 20.25 and so 0.
        ASSERT_EQ(gx_FitLine(points, 4, nullptr, nullptr, nullptr, 2, &quality), 0);
        EXPECT_EQ(quality, expected) << h;
    }
}

TEST(Geometry, IntersectionProjectionMaxAndBox) {
    GX_DPOINT at{};
    ASSERT_EQ(gx_IntersectLines({0, 0}, {1, 1}, {0, 4}, {4, 0}, &at), 0);
    EXPECT_DOUBLE_EQ(at.x, 2);
    EXPECT_DOUBLE_EQ(at.y, 2);
    EXPECT_EQ(gx_IntersectLines({0, 0}, {1, 1}, {0, 1}, {1, 2}, &at), GX_ERR_UNSUITABLE);

    const GX_POINT origin{100, 200};
    GX_POINT moved{};
    // Angles are in thousandths of a degree: 90000 moves along y alone, 0 along x alone.
    ASSERT_EQ(gx_ProjectPoint(&origin, &moved, 10, 90000, 254), 0);  // 10 mm at 254 dpi: 100 pixels
    EXPECT_EQ(moved.x, 100);
    EXPECT_EQ(moved.y, 300);
    ASSERT_EQ(gx_ProjectPoint(&origin, &moved, 10, 0, 254), 0);
    EXPECT_EQ(moved.x, 200);
    EXPECT_EQ(moved.y, 200);
    ASSERT_EQ(gx_ProjectPoint(&origin, &moved, 10, 45000, 254), 0);
    // The slope 1 is taken as 0 + 9999 / 10000 (tan 45 just below 1): 71 * 9999 / 10000 = 70.
    EXPECT_EQ(moved.x, 171);
    EXPECT_EQ(moved.y, 270);
    EXPECT_EQ(gx_ProjectPoint(nullptr, &moved, 10, 0, 254), GX_ERR_ARGUMENT);

    int32_t values[] = {3, 9, -2};
    GX_BUF buffer{values, 12, 3, 0, 0};
    int status = 1;
    // The return value carries either the maximum or an error code, so status is what tells the
    // two apart.
    EXPECT_EQ(gx_BufMax(&buffer, &status), 9);
    EXPECT_EQ(status, 0);
    buffer.iDataNumber = 0;
    EXPECT_EQ(gx_BufMax(&buffer, &status), GX_ERR_UNSUITABLE);
    EXPECT_EQ(status, GX_ERR_UNSUITABLE);
    EXPECT_EQ(gx_BufMax(nullptr, &status), GX_ERR_ARGUMENT);

    // Value box: the pixels of value 7 in a 6 x 5 image, the rightmost one only in the last row.
    std::vector<uint8_t> pixels(30, 0);
    pixels[1 * 6 + 2] = 7;
    pixels[2 * 6 + 1] = 7;
    pixels[3 * 6 + 2] = 7;
    pixels[3 * 6 + 5] = 7;
    GX_IMAGE image{pixels.data(), 6, 5, 300, 300, 8, 6, 0, 0, {}};
    // Ranges and boxes are ordered left, right, top, bottom with both ends included.
    const int32_t all[] = {0, 5, 0, 4};
    int32_t box[4] = {};
    ASSERT_EQ(gx_ValueBox(&image, all, box, 7, 1), 0);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{1, 5, 1, 3}));
    const int32_t part[] = {2, 4, 0, 4};
    ASSERT_EQ(gx_ValueBox(&image, part, box, 7, 1), 0);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{2, 2, 1, 3}));
    // Selector 2 boxes the pixels that differ from the value. Those unlike 0 are the sevens, so
    // the box is the same as for selector 1 with 7.
    ASSERT_EQ(gx_ValueBox(&image, all, box, 0, 2), 0);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{1, 5, 1, 3}));
    EXPECT_EQ(gx_ValueBox(&image, all, box, 9, 1), GX_ERR_NOT_FOUND);
    EXPECT_EQ(gx_ValueBox(&image, all, box, 7, 3), GX_ERR_ARGUMENT);
}

TEST(Geometry, SmallTools) {
    gx_InitAngleConstants();
    EXPECT_DOUBLE_EQ(gxPi, M_PI);
    EXPECT_DOUBLE_EQ(gxDegToRad * 180, M_PI);

    const double m[] = {2, 1, 1, 2};
    double l1 = 0, l2 = 0, v1[2], v2[2];
    // Trace 4 and determinant 3 give the eigenvalues 3 and 1, the larger first. The eigenvector
    // call takes them as input, so this call has to come before it.
    ASSERT_EQ(gx_Eigenvalues2x2(m, &l1, &l2), 0);
    EXPECT_DOUBLE_EQ(l1, 3);
    EXPECT_DOUBLE_EQ(l2, 1);
    ASSERT_EQ(gx_Eigenvectors2x2(m, v1, v2, l1, l2), 0);
    EXPECT_NEAR(v1[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(v1[1], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(v2[1], -std::sqrt(0.5), 1e-12);
    // The off-diagonal elements 1 and 0 differ, and a matrix that is not symmetric is refused.
    const double skew[] = {2, 1, 0, 2};
    EXPECT_EQ(gx_Eigenvalues2x2(skew, &l1, &l2), GX_ERR_ARGUMENT);

    int32_t histogram[8] = {10, 10, 10, 0, 0, 10, 10, 10};
    // The two groups have the means 1 and 6, and their midpoint 3.5 is cut to 3.
    EXPECT_EQ(gx_IterativeThreshold(histogram, 8), 3);
    const uint8_t pixels[] = {1, 2, 2, 9, 9, 9}, keys[] = {1, 0, 1, 1, 0, 0};
    int32_t counts[256] = {};
    int32_t n = 0;
    ASSERT_EQ(gx_HistogramWhereKey(pixels, keys, 1, 3, 2, counts, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[9], 1);
    int32_t inRange[256] = {};
    ASSERT_EQ(gx_HistogramInRange(pixels, 3, 2, inRange, 2, 8), 0);
    EXPECT_EQ(inRange[2], 2);
    EXPECT_EQ(inRange[9], 0);

    const double in[] = {1, 2, 4, 2};
    int32_t out[8];
    // Eight outputs stretch four inputs and the peak is scaled to 100: out[4] falls on the 4, and
    // out[0] on the 1, which gives 100 / 4 = 25.
    ASSERT_EQ(gx_ResampleToInts(out, 8, 100, in, 4, 10), 0);
    EXPECT_EQ(out[4], 100);
    EXPECT_EQ(out[0], 25);
    const GX_DPOINT range[] = {{1, 5}, {-2, 7}, {3, -1}};
    double minY, maxY, minX, maxX;
    // The y limits come before the x limits. The four expected values differ, so exchanged outputs
    // would show.
    ASSERT_EQ(gx_GetPointsRange(range, 3, &minY, &maxY, &minX, &maxX), 0);
    EXPECT_EQ(minY, -1);
    EXPECT_EQ(maxY, 7);
    EXPECT_EQ(minX, -2);
    EXPECT_EQ(maxX, 3);
}

}  // namespace
