// Corners and range of one document from set side lines and edge points on drawn gray pages: the rules'
// cases as a table.
#include <gtest/gtest.h>

#include <vector>

#include "DrawnPage.h"

namespace {

// Feeds hand-set side lines and edge points to FindCorners and checks the corners, angle,
// tightened box and crop range it leaves behind. Each table row fills the page's carried box,
// angle and option first, then an EdgeMeasure built over that page, so a single stage runs without
// the measuring before it. The results are read back from the page object, not from the measure.
// Sides run top, right, bottom, left, and corner k joins side k to the next one, with 30 closing
// the loop.
struct CornerCase {
    const char* what;
    int W;
    std::vector<Shape> shapes;
    // A side is y = slope * x + intercept, except that slope 1000 marks an upright line whose
    // intercept is its column. With slope 80 and intercept -7886, row 10 gives x = 7896 / 80 =
    // 98.7.
    double slope[4], intercept[4];
    mcd::EdgePoint pt[4], pt2[4];
    bool usable;
    int box[4];             // min_x, max_x, min_y, max_y (label = gray pixels)
    double theta;           // decided
    std::vector<double> x;  // corners' x (01, 12, 23, 30), not checked when empty
    double angle;           // after the stage
    // The end values lie one past the last document pixel. A negative first value leaves the whole
    // range unchecked.
    int range[4];           // str_x, end_x, str_y, end_y
    int option = 0;
    // Left empty, the box after the stage is not compared.
    std::vector<int> tightened = {};  // min_x, max_x, min_y, max_y after the stage, when given
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CornerCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CornerCase& c, std::ostream* os) {
    *os << c.what;
}

// Edge points: pt ends of the top row, right column, bottom row and left column, pt2 the other ends.
const mcd::EdgePoint kPt[4] = {{13, 10}, {97, 20}, {96, 90}, {12, 80}};
// The points run clockwise, so pt2 of one side and pt of the next lie on either side of a corner:
// {90, 10} and {97, 20} at corner 01.
const mcd::EdgePoint kPt2[4] = {{90, 10}, {98, 85}, {15, 90}, {11, 15}};
// Right and bottom are exclusive: the document covers columns 20 to 50 and rows 20 to 60, the
// carried box of the rows using it.
const Shape kDoc = {20, 20, 51, 61, 0, 235};

// clang-format off
const CornerCase kCorners[] = {
    // what, W, shapes, slopes, intercepts, pt, pt2, usable, box, decided angle, corners' x, angle,
    // range
    {"two steep sides sloping below 0: x from pt_x[1], pt_x[2], pt_x[3], pt_x[0]; two agreeing pairs",
     200, {}, {0, -200, 0, -200}, {10, 0, 90, 0}, {kPt[0], kPt[1], kPt[2], kPt[3]},
     {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0, {97, 96, 12, 13}, 0, {13, 98, 10, 91}},
    {"sloping above 0: the pt2 points; the straying pair {98, 90} gives its outermost value",
     200, {}, {0, 200, 0, 200}, {10, 0, 90, 0}, {kPt[0], kPt[1], kPt[2], kPt[3]},
     {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0, {90, 98, 15, 11}, 0, {13, 99, 10, 91}},
    {"slope exactly 1000 takes the column of 1000 though it is above 0",
     200, {}, {0, 1000, 0, 1000}, {10, 97, 90, 12}, {kPt[0], kPt[1], kPt[2], kPt[3]},
     {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0, {97, 97, 12, 12}, 0, {12, 98, 10, 91}},
    {"an end of 99.2 gives 100", 200, {}, {0, 80, 0, 1000}, {10, -7886, 90, 12},
     {kPt[0], kPt[1], kPt[2], kPt[3]}, {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0,
     {98.7, 99.7, 12, 12}, 0, {12, 100, 10, 91}},
    {"an end of 99.5 gives 101", 200, {}, {0, 80, 0, 1000}, {10, -7910, 90, 12},
     {kPt[0], kPt[1], kPt[2], kPt[3]}, {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0,
     {99, 100, 12, 12}, 0, {12, 101, 10, 91}},
    {"an end of W - 1 + 0.2 gives W - 1", 100, {}, {0, 80, 0, 1000}, {10, -7886, 90, 12},
     {kPt[0], kPt[1], kPt[2], kPt[3]}, {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0,
     {98.7, 99.7, 12, 12}, 0, {12, 99, 10, 91}},
    {"a corner at x = W + 1000 exactly is in range: the angle stays, negated",
     200, {}, {0, 80, 0, 1000}, {10, -95910, 90, 12}, {kPt[0], kPt[1], kPt[2], kPt[3]},
     {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0.01, {1199, 1200, 12, 12}, -0.01,
     {-1, -1, -1, -1}},
    {"a corner beyond W + 1000: the carried box, angle 0",
     200, {}, {0, 80, 0, 1000}, {10, -95950, 90, 12}, {kPt[0], kPt[1], kPt[2], kPt[3]},
     {kPt2[0], kPt2[1], kPt2[2], kPt2[3]}, true, {12, 97, 10, 90}, 0.01, {97, 97, 12, 12}, 0,
     {12, 98, 10, 91}},
    {"five document pixels in a row beyond the right edge are no edge",
     200, {kDoc, {51, 30, 53, 35, 0, 235}}, {}, {}, {}, {}, false, {20, 50, 20, 60}, 0.02, {}, 0,
     {20, 51, 20, 61}},
    {"six are", 200, {kDoc, {51, 30, 53, 36, 0, 235}}, {}, {}, {}, {}, false, {20, 50, 20, 60}, 0.02, {}, 0,
     {20, 53, 20, 61}},
    {"a document on the right border: the scan starts at W - 1, which ends the range",
     60, {{20, 20, 60, 61, 0, 235}}, {}, {}, {}, {}, false, {20, 58, 20, 60}, 0, {}, 0, {20, 59, 20, 61}},
    {"usable sides, a six-pixel protrusion beyond the right edge above the right side's edge points: taken",
     200, {kDoc, {51, 30, 53, 36, 0, 235}}, {0, 1000, 0, 1000}, {20, 50, 60, 20},
     {{20, 20}, {50, 45}, {50, 60}, {20, 60}}, {{50, 20}, {50, 60}, {20, 60}, {20, 20}}, true,
     {20, 50, 20, 60}, 0, {}, 0, {-1, -1, -1, -1}, 0, {20, 52, 20, 60}},
    {"option 2 tightens again from the carried box along each side's own stretch: the protrusion is not",
     200, {kDoc, {51, 30, 53, 36, 0, 235}}, {0, 1000, 0, 1000}, {20, 50, 60, 20},
     {{20, 20}, {50, 45}, {50, 60}, {20, 60}}, {{50, 20}, {50, 60}, {20, 60}, {20, 20}}, true,
     {20, 50, 20, 60}, 0, {}, 0, {-1, -1, -1, -1}, 2, {20, 50, 20, 60}},
};
// clang-format on

class MCDDocumentCornersCases : public ::testing::TestWithParam<CornerCase> {};

// Two agreeing ends of a side are averaged, rounded, and on the right and bottom increased by one:
// 97 and 96 give 96.5, then 97, then an end of 98.
TEST_P(MCDDocumentCornersCases, CornersAngleAndRange) {
    const CornerCase& c = GetParam();
    Page p(c.W, 200, 100, c.shapes, 0);
    p.minX = c.box[0], p.maxX = c.box[1], p.minY = c.box[2], p.maxY = c.box[3];
    p.theta = c.theta;
    p.in.option = c.option;
    mcd::EdgeMeasure m(p.in, &p.docs, 0, 0);
    m.usable = c.usable;
    for (int s = 0; s < 4; ++s) {
        m.slope[s] = c.slope[s];
        m.intercept[s] = c.intercept[s];
        m.pt[s] = c.pt[s];
        m.pt2[s] = c.pt2[s];
    }
    mcd::FindCorners(m);
    // The tolerance absorbs the division by the slope. Rows without corner values skip this loop.
    for (size_t k = 0; k < c.x.size(); ++k) EXPECT_NEAR(p.px[k], c.x[k], 1e-9) << c.what << ", corner " << k;
    EXPECT_NEAR(p.theta, c.angle, 1e-12) << c.what;
    if (!c.tightened.empty()) {
        EXPECT_EQ((std::vector<int>{p.minX, p.maxX, p.minY, p.maxY}), c.tightened) << c.what;
    }
    // This return has to stay behind the angle and box checks, which also apply to rows without a
    // range.
    if (c.range[0] < 0) return;
    EXPECT_EQ(p.strX, c.range[0]) << c.what;
    EXPECT_EQ(p.endX, c.range[1]) << c.what;
    EXPECT_EQ(p.strY, c.range[2]) << c.what;
    EXPECT_EQ(p.endY, c.range[3]) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDDocumentCornersCases, ::testing::ValuesIn(kCorners));

}  // namespace
