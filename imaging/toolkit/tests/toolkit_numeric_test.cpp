// The numeric, geometric and histogram helpers on the worked cases, and the solver against numpy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "PythonReference.h"
#include "toolkit/ikToolkit.h"

namespace {

// Exercises the small numeric helpers with inputs whose answers can be worked out by hand: a
// linear solver, lines, histograms, plane geometry and sign-and-magnitude integers. The solver
// also runs on random systems whose solutions come from numpy. It works in place, turning the
// right-hand side into the solution, so those systems are written to the reference stream before
// they are solved.
TEST(ToolkitSolve, WorkedCases) {
    // ((0, 1), (1, 0)) · x = (3, 4): the rows are exchanged.
    double m[4] = {0, 1, 1, 0};
    double rhs[2] = {3, 4};
    EXPECT_EQ(ikSolveLinearSystem(m, rhs, 2), 0);
    EXPECT_DOUBLE_EQ(rhs[0], 4);
    EXPECT_DOUBLE_EQ(rhs[1], 3);
    // An all-zero column keeps that variable's entry as elimination left it: x0 = 2 / 2, x1 stays 5 − 1·... .
    double z[4] = {2, 0, 1, 0};
    double zr[2] = {2, 5};
    // The matrix is stored row by row and its second column is zero. The call still returns 0, so
    // the return value does not tell that the system has no unique solution.
    EXPECT_EQ(ikSolveLinearSystem(z, zr, 2), 0);
    EXPECT_DOUBLE_EQ(zr[0], 1);
    EXPECT_DOUBLE_EQ(zr[1], 4);  // 5 − 2 · (1 / 2), never divided
    double none[1] = {7};
    // With size 0 neither argument is touched, which is why one array can stand for both.
    EXPECT_EQ(ikSolveLinearSystem(none, none, 0), 0);
    EXPECT_DOUBLE_EQ(none[0], 7);
}

TEST(ToolkitSolve, AgreesWithNumpy) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> value(-10, 10);
    struct System {
        int32_t n;
        std::vector<double> m, rhs;
    };
    std::vector<System> systems;
    Bytes in;
    for (int32_t n : {1, 2, 3, 5, 8, 8, 8}) {
        System s{n, std::vector<double>(size_t(n * n)), std::vector<double>(size_t(n))};
        for (double& v : s.m) v = value(gen);
        for (double& v : s.rhs) v = value(gen);
        // Five systems are stored by then, so this is the second of the three 8 × 8 ones; it
        // cannot be solved without exchanging rows.
        if (n == 8 && systems.size() == 5) s.m[0] = 0;  // a zero first pivot
        AppendValue(&in, n);
        // The extra zero fills the header to 8 bytes, which keeps the doubles that follow at
        // multiples of 8 in the stream.
        AppendValue(&in, int32_t{0});
        for (double v : s.m) AppendValue(&in, v);
        for (double v : s.rhs) AppendValue(&in, v);
        systems.push_back(s);
    }
    const Bytes out = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "solve", in);
    ASSERT_FALSE(out.empty()) << "the reference did not run";
    size_t at = 0;
    for (System& s : systems) {
        ikSolveLinearSystem(s.m.data(), s.rhs.data(), s.n);
        for (int32_t i = 0; i < s.n; ++i, at += 8) {
            double expected;
            std::memcpy(&expected, out.data() + at, 8);
            // The tolerance grows with the solution: about 1e-9 near zero, about 1e-6 for a value
            // of 1000.
            EXPECT_NEAR(s.rhs[size_t(i)], expected, 1e-9 * (1 + std::abs(expected)))
                << "n " << s.n << " x" << i;
        }
    }
}

TEST(ToolkitLine, ThroughPoints) {
    // Expected coefficients of a·x + b·y + c = 0, divided by their common factor. For (0, 0) and
    // (4, 2) the differences 4 and 2 give (−2, 4), reduced to (−1, 2). The steep flag is 1 where y
    // changes more than x, and also for equal points.
    struct Case {
        int32_t x1, y1, x2, y2, a, b, c;
        uint8_t steep;
    } cases[] = {
        {0, 0, 4, 2, -1, 2, 0, 0}, {1, 1, 1, 5, -1, 0, 1, 1}, {3, 7, 9, 7, 0, 1, -7, 0},
        {2, 2, 5, 8, -2, 1, 2, 1}, {4, 4, 4, 4, 0, 0, 0, 1},  // equal points: no line
    };
    for (const Case& c : cases) {
        // No expected field is 9, so a field the call leaves unwritten fails the comparison.
        IKLine line{9, 9, 9, 9};
        ikLineThroughPoints(c.x1, c.y1, c.x2, c.y2, &line);
        EXPECT_EQ(line.a, c.a) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(line.b, c.b);
        EXPECT_EQ(line.c, c.c);
        EXPECT_EQ(line.steep, c.steep);
        if (c.a != 0 || c.b != 0) {
            EXPECT_EQ(line.a * c.x1 + line.b * c.y1 + line.c, 0);
            EXPECT_EQ(line.a * c.x2 + line.b * c.y2 + line.c, 0);
        }
    }
}

struct Histogram {
    int32_t h[256] = {};
};

TEST(ToolkitHistogram, Peaks) {
    Histogram plateau;
    plateau.h[1] = plateau.h[2] = plateau.h[3] = 5;
    // Two neighbouring bins cannot both be peaks, so 128 entries are enough for 256 bins.
    int32_t peaks[128], count = -1, highest = -1;
    ikHistogramPeaks(plateau.h, peaks, &count, &highest);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(peaks[0], 2);
    // The flat top is reported once by its middle bin 2, but highest is the first of the equally
    // high bins, 1. The two need not agree.
    EXPECT_EQ(highest, 1);

    Histogram rising;
    // Falls from 20 at bin 0 to 1 at bin 9, then climbs to 255 at the last bin, so both peaks sit
    // at the ends, where there is only one neighbour.
    for (int k = 0; k < 256; ++k) rising.h[k] = k < 10 ? 10 - k : k;
    rising.h[0] = 20;
    ikHistogramPeaks(rising.h, peaks, &count, &highest);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(peaks[0], 0);
    EXPECT_EQ(peaks[1], 255);
    EXPECT_EQ(highest, 255);

    Histogram empty;
    highest = 77;
    ikHistogramPeaks(empty.h, peaks, &count, &highest);
    EXPECT_EQ(count, 0);
    // Without a peak only the count is written; highest keeps the caller's value.
    EXPECT_EQ(highest, 77);

    Histogram comb;  // a peak at every even bin: the most there can be
    for (int k = 0; k < 256; k += 2) comb.h[k] = 1 + k;
    ikHistogramPeaks(comb.h, peaks, &count, nullptr);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(peaks[127], 254);
}

TEST(ToolkitHistogram, ValleysArgMaxRangeSmoothing) {
    Histogram a;
    const int32_t left[] = {5, 3, 3, 3, 8};
    std::memcpy(a.h, left, sizeof(left));
    // Walking down from bin 4 meets the flat run of bins 1 to 3, closed by the higher bin 0, and
    // the result is its middle.
    EXPECT_EQ(ikValleyLeft(a.h, 4), 2);
    Histogram b;
    b.h[0] = 3, b.h[1] = 3, b.h[2] = 8;
    // This run reaches the end of the histogram with no rise behind it, and the bin nearest the
    // start is returned. The case with bin 255 lowered to 3 shows the same on the right: run 252
    // to 255, result 252.
    EXPECT_EQ(ikValleyLeft(b.h, 2), 1);
    Histogram c;  // mirror of a at the top end
    c.h[251] = 8, c.h[252] = c.h[253] = c.h[254] = 3, c.h[255] = 5;
    EXPECT_EQ(ikValleyRight(c.h, 251), 253);
    c.h[255] = 3;
    EXPECT_EQ(ikValleyRight(c.h, 251), 252);

    Histogram two;
    two.h[40] = two.h[90] = 7;
    two.h[60] = 3;
    // Of equal maxima the lowest bin wins. An empty histogram gives 0, the same answer as a
    // maximum in bin 0.
    EXPECT_EQ(ikHistogramArgMax(two.h), 40);
    Histogram none;
    EXPECT_EQ(ikHistogramArgMax(none.h), 0);
    int32_t first = -1, last = -1;
    ikHistogramRange(none.h, &first, &last);
    EXPECT_EQ(first, -1);
    ikHistogramRange(two.h, &first, &last);
    EXPECT_EQ(first, 40);
    EXPECT_EQ(last, 90);

    Histogram single;
    single.h[100] = 400;
    // One pass weighs each inner bin 1, 2, 1 over 4, taking the neighbours' old values: bin 100
    // becomes 800 / 4 = 200. Using the new value of bin 99 would give (100 + 800) / 4 = 225.
    ikSmoothHistogram(single.h, 1);
    EXPECT_EQ(single.h[99], 100);
    EXPECT_EQ(single.h[100], 200);
    EXPECT_EQ(single.h[101], 100);
    Histogram ends;
    ends.h[0] = 9, ends.h[1] = 3, ends.h[255] = 6, ends.h[254] = -3;
    ikSmoothHistogram(ends.h, 1);
    EXPECT_EQ(ends.h[0], 7);    // (18 + 3) / 3
    EXPECT_EQ(ends.h[255], 3);  // (12 − 3) / 3
    Histogram kept = single;
    ikSmoothHistogram(kept.h, 0);
    EXPECT_EQ(std::memcmp(kept.h, single.h, sizeof(kept.h)), 0);
}

TEST(ToolkitGeometry, PointsDirectionsAndIntegers) {
    struct Triangle {
        int32_t px, py, expected;
    } points[] = {{3, 2, -1}, {3, 0, 0}, {10, 10, 1}, {0, 0, 0}, {-1, 3, 1}};
    // The result is −1 inside, 0 on an edge or corner and 1 outside. The second call lists the
    // corners in the opposite direction, which must not change the answer.
    for (const Triangle& t : points) {
        EXPECT_EQ(ikPointInTriangle(t.px, t.py, 0, 0, 9, 0, 0, 6), t.expected) << t.px << "," << t.py;
        EXPECT_EQ(ikPointInTriangle(t.px, t.py, 0, 0, 0, 6, 9, 0), t.expected) << t.px << "," << t.py;
    }
    EXPECT_EQ(ikGcd(12, 18), 6u);
    EXPECT_EQ(ikGcd(7, 0), 7u);
    EXPECT_EQ(ikGcd(0, 0), 0u);

    double a, b, c;
    EXPECT_EQ(ikParabolaThroughPoints(0, 1, 1, 2, 2, 5, &a, &b, &c), 0);  // y = x² + 1
    EXPECT_NEAR(a, 1, 1e-12);
    EXPECT_NEAR(b, 0, 1e-12);
    EXPECT_NEAR(c, 1, 1e-12);

    // Codes run clockwise from the upper left with y pointing down, and 8 stands for no movement.
    // With a stride of 10, code 3 is offset 1 and code 5 is offset 10.
    const int32_t codes[3][3] = {{0, 1, 2}, {7, 8, 3}, {6, 5, 4}};
    int32_t offsets[8];
    ikNeighbourOffsets(10, offsets);
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t code = ikDirectionOfOffset(dx, dy);
            EXPECT_EQ(code, codes[dy + 1][dx + 1]);
            // Code 8 has no entry in the eight offsets, so the centre must be skipped.
            if (code < 8) {
                EXPECT_EQ(offsets[code], dy * 10 + dx);
            }
        }
    }
}

IKBigInt Big(int64_t v) {
    IKBigInt b{};
    b.sign = v < 0 ? 1 : 0;
    uint64_t m = static_cast<uint64_t>(v < 0 ? -v : v);
    // Fifteen bits go into each limb, the lowest into limb 14. For 2^40 + 5 limb 14 holds 5 and
    // limb 12 holds 1024. The lowest int64_t must not be passed, since negating it overflows.
    for (int i = 14; i >= 0; --i, m >>= 15) b.limb[i] = static_cast<uint32_t>(m & 0x7FFF);
    return b;
}

TEST(ToolkitBigInt, CompareAndConvert) {
    struct Case {
        int64_t a, b;
        int32_t compare;
    } cases[] = {{-5, -3, -1}, {-5, 3, -1}, {3, 5, -1}, {5, 3, 1}, {-3, -5, 1}, {7, 7, 0}, {-7, -7, 0}};
    for (const Case& c : cases) {
        const IKBigInt a = Big(c.a), b = Big(c.b);
        EXPECT_EQ(ikBigCompare(&a, &b), c.compare) << c.a << " " << c.b;
        EXPECT_EQ(ikBigCompareMag(&a, &b), (c.a < 0 ? -c.a : c.a) < (c.b < 0 ? -c.b : c.b)   ? -1
                                           : (c.a < 0 ? -c.a : c.a) > (c.b < 0 ? -c.b : c.b) ? 1
                                                                                             : 0);
    }
    const IKBigInt negativeZero = Big(0), zero = Big(0);
    IKBigInt nz = negativeZero;
    nz.sign = 1;
    // The sign decides before the magnitude, so a zero with its sign set orders below plain zero.
    EXPECT_EQ(ikBigCompare(&nz, &zero), -1);
    for (int64_t v :
         {int64_t{0}, int64_t{-1}, int64_t{123456789}, int64_t{-2147483647}, int64_t{2147483647}}) {
        const IKBigInt b = Big(v);
        EXPECT_EQ(ikBigToInt(&b), v);
    }
    const IKBigInt wide = Big(int64_t{1} << 40 | 5);
    EXPECT_EQ(ikBigToInt(&wide), 5);  // the low 32 bits
}

}  // namespace
