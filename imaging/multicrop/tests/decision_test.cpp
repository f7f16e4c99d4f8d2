// The skew decision on set side angles, errors and slope products: the rules' cases as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multicrop/MCDEdgeMeasure.h"

namespace {

// One document's lists over a dark 300 x 300 gray page at 300 dpi, its edge points on a 100 px square.
struct Fixture {
    // One byte per pixel, all zero. The input block keeps a bare pointer to this buffer, so it
    // must not be resized after construction.
    std::vector<unsigned char> gray = std::vector<unsigned char>(300 * 300, 0);
    // The lists take pointers to arrays with one entry per document; with a single document, plain
    // variables serve as arrays of length one.
    int minX = 1, maxX = 90, minY = 1, maxY = 90, strX = 0, strY = 0, endX = 0, endY = 0, label = 1;
    // The start angle -7 is a marker that no row expects as a decision, so finding it afterwards
    // proves that the angle was not written.
    double theta = -7, slope[4] = {}, intercept[4] = {}, px[4] = {}, py[4] = {};
    MCDDocumentLists docs;
    MCDBoundaryInput in;
    NIDATA ni{};

    // The lists and the input block hold addresses of this object's own members, so a copied or
    // moved fixture would still point into the old one.
    Fixture() {
        // The order must follow the fields of MCDDocumentLists. Neighbouring entries share a
        // pointer type, so a swap would compile unnoticed.
        docs = {&label, &minX,  &maxX, &minY,     &maxY, &strX, &strY,  &endX,
                &endY,  &theta, slope, intercept, px,    py,    nullptr};
        in.gray_image = gray.data();
        in.xsize = in.ysize = 300;
        in.resolution_X = in.resolution_Y = 300;
        in.ScaleRatio_X = in.ScaleRatio_Y = 1;
        in.pNi = &ni;
    }
};

struct DecisionCase {
    const char* what;
    // The product of two slopes is -1 where the sides are perpendicular. Angles are in radians.
    double theta[4], error[4], multi[4];
    // False comes in two forms: angle 0 with the axis-parallel box put in place of the lines, or
    // -7 with the angle left alone.
    bool usable;
    double angle;  // written, or -7 when left alone
    int flags[4];  // flag_theta_is_right
    int angleMaybeWrong;
};

const DecisionCase kCases[] = {
    {"errors 50, 60, 70, 80: the axis-parallel box",
     {0.02, 0.02, 0.02, 0.02},
     {50, 60, 70, 80},
     {-1, -1, -1, -1},
     false,
     0,
     {0, 0, 0, 0},
     0},
    {"three angles 0: the box", {0, 0, 0, 0.02}, {5, 5, 5, 5}, {-1, -1, -1, -1}, false, 0, {0, 0, 0, 0}, 0},
    {"two angles 0, the others agree: their weighted mean",
     {0, 0, 0.02, 0.0205},
     {10, 10, 10, 30},
     {0, 0, 0, 0},
     true,
     (0.02 / 10 + 0.0205 / 30) / (1.0 / 10 + 1.0 / 30),
     {0, 0, 1, 1},
     0},
    {"two angles 0, disagreeing with errors 20 and 30: the box",
     {0, 0, 0.02, 0.04},
     {10, 10, 20, 30},
     {0, 0, 0, 0},
     false,
     0,
     {0, 0, 0, 0},
     0},
    {"two angles 0, one not above 0.005: the corner rules, two zero angles apart",
     {0, 0, 0.003, 0.02},
     {10, 10, 10, 10},
     {0, 0, 0, 0},
     false,
     -7,
     {0, 1, 0, 0},
     1},
    {"four perpendicular corners, all agree: the mean of four",
     {0.030, 0.031, 0.032, 0.033},
     {10, 10, 10, 10},
     {-1, -1, -1, -1},
     true,
     0.0315,
     {1, 1, 1, 1},
     0},
    {"errors 0.2 and 0.4 weigh alike",
     {0, 0, 0.02, 0.024},
     {10, 10, 0.2, 0.4},
     {0, 0, 0, 0},
     true,
     0.022,
     {0, 0, 1, 1},
     0},
    {"full procedure, nothing agrees, every error 8 or more: the box",
     {0.01, 0.03, 0.05, 0.07},
     {10, 10, 10, 10},
     {-1, -1, -1, 0},
     false,
     0,
     {0, 0, 0, 0},
     0},
    {"three sides disagreeing, all errors 5 like the side left out: angle 0, fits kept",
     {0.01, 0.03, 0.05, 0.07},
     {5, 5, 5, 5},
     {-1, -1, 0, 0},
     false,
     -7,
     {0, 0, 0, 0},
     0},
    {"identical fits are no pair: the smallest error alone",
     {0.02, 0.02, 0.05, 0.09},
     {5, 5, 10, 10},
     {0, 0, 0, 0},
     true,
     0.02,
     {1, 0, 0, 0},
     1},
    {"one perpendicular corner, the others clear: the side with the smaller error",
     {0.02, 0.04, 0.06, 0.08},
     {12, 9, 30, 30},
     {-1, 0, 0, 0},
     true,
     0.04,
     {0, 1, 0, 0},
     0},
    {"one perpendicular corner, another product exactly -0.79: no corner rule",
     {0.02, 0.04, 0.06, 0.08},
     {12, 9, 30, 30},
     {-1, -0.79, 0, 0},
     true,
     0.04,
     {0, 1, 0, 0},
     1},
};

class MCDSkewDecisionRules : public ::testing::TestWithParam<DecisionCase> {};

// The measure is filled by hand, so DecideSkew sees exactly the row's numbers; the angle comes
// back through the fixture's lists, the rest in the measure.
TEST_P(MCDSkewDecisionRules, AngleFlagsAndLines) {
    const DecisionCase& c = GetParam();
    Fixture f;
    mcd::EdgeMeasure m(f.in, &f.docs, 0, 0);
    const mcd::EdgePoint square[4] = {{10, 10}, {110, 10}, {110, 110}, {10, 110}};
    for (int s = 0; s < 4; ++s) {
        m.theta[s] = c.theta[s];
        m.error[s] = c.error[s];
        // The products come from the table and do not follow from the slopes set below, which are
        // all nearly flat.
        m.multi[s] = c.multi[s];
        // Slope and angle have opposite signs: an angle of 0.02 is a slope of about -0.02.
        m.slope[s] = -std::tan(c.theta[s]);
        // Both ends of a side share one point, so it does not matter which of them a rule reads.
        m.pt[s] = m.pt2[s] = square[s];
    }
    mcd::DecideSkew(m);
    EXPECT_EQ(m.usable, c.usable) << c.what;
    EXPECT_NEAR(f.theta, c.angle, 1e-9) << c.what;
    for (int s = 0; s < 4; ++s) EXPECT_EQ(m.flagRight[s], c.flags[s]) << c.what << ", side " << s;
    EXPECT_EQ(m.angleMaybeWrong, c.angleMaybeWrong) << c.what;
    // Only rows that fall back to the box have known slopes; they are constants, so they are
    // compared exactly, 1000 standing for an upright side.
    if (!c.usable && c.angle == 0) {
        const double box[4] = {0, 1000, 0, 1000};
        for (int s = 0; s < 4; ++s) EXPECT_EQ(m.slope[s], box[s]) << c.what << ", side " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDSkewDecisionRules, ::testing::ValuesIn(kCases));

// The rectangle at the chosen angle: a steep reference side and its opposite get -1 / tan, the others
// tan with the sign opposite to the reference slope; a flat one and its opposite get tan itself.
TEST(MCDSkewDecisionRules, RectangleSlopesFromTheReferenceSide) {
    // Both values only approximate the angle 0.035, whose tangent is about 0.03501 and whose -1 /
    // tan is about -28.56. A slope left at its input therefore fails the steep case clearly.
    for (const double reference : {-28.0, 0.035}) {
        Fixture f;
        mcd::EdgeMeasure m(f.in, &f.docs, 0, 0);
        const mcd::EdgePoint square[4] = {{10, 10}, {110, 10}, {110, 110}, {10, 110}};
        for (int s = 0; s < 4; ++s) {
            // With four equal angles, any side chosen or any mean taken gives 0.035, so the
            // expected slopes do not depend on that choice.
            m.theta[s] = 0.035;
            m.error[s] = 5;
            m.multi[s] = -1;
            // Neighbouring sides get slopes whose product is -1, in keeping with the products set
            // above.
            m.slope[s] = s % 2 == 0 ? reference : -1 / reference;
            m.pt[s] = m.pt2[s] = square[s];
        }
        mcd::DecideSkew(m);
        // Without a usable angle the slopes below would have no meaning, so the test stops here.
        ASSERT_TRUE(m.usable);
        const double a = std::tan(0.035);
        if (reference < 0) {
            EXPECT_NEAR(m.slope[0], -1 / a, 1e-9);
            EXPECT_NEAR(m.slope[1], a, 1e-9);
        } else {
            EXPECT_NEAR(m.slope[0], a, 1e-9);
            EXPECT_NEAR(m.slope[1], -1 / a, 1e-9);
        }
        // Opposite sides must hold the identical value, not merely a close one, to be exactly
        // parallel.
        EXPECT_EQ(m.slope[2], m.slope[0]);
        EXPECT_EQ(m.slope[3], m.slope[1]);
    }
}

}  // namespace
