// Edge points and side lines of one document on a drawn label image and gray page (label = gray pixels):
// the rules' cases as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrawnPage.h"

namespace {

// Box and shapes are separate so that a row can hand over a box that disagrees with its label: the
// empty upper half comes from a box starting at row 30 over a label starting at row 100.
struct MeasureCase {
    const char* what;
    std::vector<Shape> shapes;  // drawn on the gray page and, as the document's label, on the label image
    int box[4];                 // min_x, max_x, min_y, max_y; the label's own when min_x is -1
    bool found;
    double angle;  // every side's angle (radians), when found
    bool axis;     // every slope 0 or 1000
};

// googletest finds this overload through the argument's namespace, so it has to stay beside the
// struct; without it a failing case would be printed as raw bytes.
void PrintTo(const MeasureCase& c, std::ostream* os) {
    *os << c.what;
}

const MeasureCase kMeasures[] = {
    {"an unskewed rectangle: slopes 0 or 1000, angles 0",
     {{40, 30, 200, 150, 0, 235}},
     {-1, 0, 0, 0},
     true,
     0,
     true},
    {"turned clockwise by 10 degrees (legs above 40): every side fits the same angle",
     {{100, 20, 350, 270, -10 * M_PI / 180, 235}},
     {-1, 0, 0, 0},
     true,
     -10 * M_PI / 180,
     false},
    {"turned counter-clockwise by 10 degrees",
     {{40, 60, 290, 310, 10 * M_PI / 180, 235}},
     {-1, 0, 0, 0},
     true,
     10 * M_PI / 180,
     false},
    {"nothing labelled in the upper half of the box: no edge point",
     {{40, 100, 200, 150, 0, 235}},
     {40, 199, 30, 149},
     false,
     0,
     false},
    {"a box one row high: no row scanned for the first point",
     {{40, 30, 200, 31, 0, 235}},
     {40, 199, 30, 30},
     false,
     0,
     false},
};

class MCDEdgePointCases : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MCDEdgePointCases, PointsAndSides) {
    const MeasureCase& c = GetParam();
    Page p(400, 360, 300, c.shapes, 0);
    std::vector<unsigned char> labels(p.gray.size(), 0);
    // One threshold on the drawn page gives the label, so label and gray edges coincide pixel for
    // pixel, for the turned shapes too.
    for (size_t k = 0; k < labels.size(); ++k) labels[k] = p.gray[k] > 100 ? 1 : 0;
    // Only a pointer is handed over: labels has to stay alive and keep its size until MeasureSides
    // has run.
    p.in.label_image = labels.data();
    p.minX = c.box[0], p.maxX = c.box[1], p.minY = c.box[2], p.maxY = c.box[3];
    if (c.box[0] < 0) {
        // The limits start reversed, so the first labelled pixel sets all four of them. The maxima
        // are inclusive: a shape drawn from 40 to 200 gives 40 and 199.
        p.minX = p.minY = 1 << 30;
        p.maxX = p.maxY = -1;
        for (int y = 0; y < p.H; ++y)
            for (int x = 0; x < p.W; ++x)
                if (labels[size_t(y * p.W + x)] != 0)
                    p.minX = std::min(p.minX, x), p.maxX = std::max(p.maxX, x), p.minY = std::min(p.minY, y),
                    p.maxY = std::max(p.maxY, y);
    }
    mcd::EdgeMeasure m(p.in, &p.docs, 0, 0);
    ASSERT_EQ(mcd::MeasureSides(m), c.found) << c.what;
    // A refused document has no sides to compare, so the case ends with the return value.
    if (!c.found) return;
    for (int s = 0; s < 4; ++s) {
        // 0.006 radians is about 0.34 degrees, against the 10 degrees (0.1745) of the turned
        // cases.
        EXPECT_NEAR(m.theta[s], c.angle, 0.006) << c.what << ", side " << s;
        if (c.axis) {
            // 1000 is the slope of a vertical side, with either sign. Its angle must still be
            // exactly 0, so theta is the side's deviation from its own axis and one expected angle
            // serves all four sides.
            EXPECT_TRUE(m.slope[s] == 0 || std::fabs(m.slope[s]) == 1000)
                << c.what << ", side " << s << ": " << m.slope[s];
            EXPECT_EQ(m.theta[s], 0) << c.what << ", side " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDEdgePointCases, ::testing::ValuesIn(kMeasures));

// A box with a right-angled triangle cut from each corner: legs {across, down} of the top-left, top-right,
// bottom-right and bottom-left corners, on the label image (1) and the gray page (235).
struct CutBox {
    int x0, y0, w, h;
    int legs[4][2];

    // With across and down counted from a corner, the cut is across / a + down / b < 1, multiplied
    // by a * b to stay in integers. For legs {10, 41}, 5 across and 20 down gives 205 + 200 = 405
    // < 410 and is cut; 21 down gives 415 and stays. Pixels exactly on the slanted line stay, and
    // a corner with a zero leg is left whole.
    bool Inside(int x, int y) const {
        const int x1 = x0 + w - 1, y1 = y0 + h - 1;
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const int across[4] = {x - x0, x1 - x, x1 - x, x - x0}, down[4] = {y - y0, y - y0, y1 - y, y1 - y};
        for (int k = 0; k < 4; ++k) {
            const int a = legs[k][0], b = legs[k][1];
            if (a > 0 && b > 0 && across[k] * b + down[k] * a < a * b) return false;
        }
        return true;
    }
};

struct FlagCase {
    const char* what;
    CutBox box;
    // The flag names the place a side was taken from, not the direction: 3, the top-right
    // triangle, occurs by rows when side 0 takes it and by columns when side 1 does. That is why
    // rows is compared as well.
    int flag[4];   // flag_pt of sides 0 to 3
    bool rows[4];  // positions down the rows
    // Needed beside the flag, because 0 is ambiguous: side 0 has it when sampling the top-left
    // triangle by rows, and side 3 has it when left without a stretch.
    bool sampled[4];
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.what;
}

// clang-format off
const FlagCase kFlags[] = {
    {"an unskewed rectangle: the four contacts", {30, 30, 300, 200, {}},
     {2, 4, 7, 9}, {false, true, false, true}, {true, true, true, true}},
    {"a rectangle turned clockwise: each side samples its triangle (the left, top, right, bottom sides)",
     {30, 30, 332, 251, {{35, 197}, {295, 52}, {35, 197}, {295, 52}}},
     {0, 3, 5, 8}, {true, false, true, false}, {true, true, true, true}},
    {"a leg of 40 is not usable: the top contact", {30, 30, 300, 200, {{10, 40}}},
     {2, 4, 7, 9}, {false, true, false, true}, {true, true, true, true}},
    {"a leg of 41 is: the top-left triangle by rows", {30, 30, 300, 200, {{10, 41}}},
     {0, 4, 7, 9}, {true, true, false, true}, {true, true, true, true}},
    {"equal legs, nothing claimed: top-left and top-right by columns, bottom-right by rows, bottom-left by "
     "columns", {30, 30, 300, 200, {{60, 60}, {60, 60}, {60, 60}, {60, 60}}},
     {1, 3, 5, 8}, {false, false, true, false}, {true, true, true, true}},
    {"side 0 claims the top-right triangle (rows): side 1 falls back to the right contact",
     {30, 30, 150, 300, {{10, 10}, {100, 100}}},
     {3, 4, 7, 9}, {true, true, false, true}, {true, true, true, true}},
    {"claims in a row: top-right by rows, bottom-right by columns, bottom-left by rows, side 3 left without",
     {30, 30, 200, 200, {{10, 10}, {150, 150}, {45, 45}, {150, 150}}},
     {3, 6, 8, 0}, {true, false, true, true}, {true, true, true, false}},
    {"side 3 takes the top-left triangle unclaimed, by columns for equal legs",
     {30, 30, 300, 100, {{60, 60}}},
     {1, 4, 7, 1}, {false, true, false, false}, {true, true, true, true}},
};
// clang-format on

class MCDSideStretchCases : public ::testing::TestWithParam<FlagCase> {};

TEST_P(MCDSideStretchCases, StretchPerSide) {
    const FlagCase& c = GetParam();
    Page p(400, 400, 300, {}, 0);
    std::vector<unsigned char> labels(p.gray.size(), 0);
    // The same test fills both images, so refining against the gray page sees the outline the
    // label has.
    for (int y = 0; y < p.H; ++y)
        for (int x = 0; x < p.W; ++x)
            if (c.box.Inside(x, y)) labels[size_t(y * p.W + x)] = 1, p.gray[size_t(y * p.W + x)] = 235;
    p.in.label_image = labels.data();
    // The uncut rectangle is still the label's true extent, because in each case the two legs
    // along a side add up to less than that side: 35 + 295 = 330 of 332 columns in the turned one.
    // Longer legs in a new case would make this box too large.
    p.minX = c.box.x0, p.maxX = c.box.x0 + c.box.w - 1, p.minY = c.box.y0, p.maxY = c.box.y0 + c.box.h - 1;
    mcd::EdgeMeasure m(p.in, &p.docs, 0, 0);
    ASSERT_TRUE(mcd::MeasureSides(m)) << c.what;
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(m.flagPt[s], c.flag[s]) << c.what << ", side " << s;
        EXPECT_EQ(m.byRows[s], c.rows[s]) << c.what << ", side " << s;
        // Only whether a side was sampled is fixed here; the count itself appears in the message
        // alone.
        EXPECT_EQ(m.samples[s] > 0, c.sampled[s]) << c.what << ", side " << s << ": " << m.samples[s];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDSideStretchCases, ::testing::ValuesIn(kFlags));

// The label rectangle [x0, 200) x [30, 150) under margins of 5 px: edge points mapped to the gray page
// (x + 5, y + 5, a point at x <= 2 first pushed left by the margin) and refined against it.
enum class Backing { Dark, Solid, NoSixBright };

// Expected points are in gray page coordinates, with the margin already added, while x0 is a label
// column.
struct MappingCase {
    const char* what;
    int x0;
    Backing gray;
    mcd::EdgePoint top, left;  // pt[0] and pt[3] after the stage
};

void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.what;
}

// The label's top-left pixel (40, 30) maps to (45, 35) and its bottom-left (40, 149) to (45, 154).
// The solid document is drawn at the unshifted label position, so both mapped points start 5 px
// inside it and refinement has to bring them back to row 30 and column 40. At x = 2 the push gives
// 2 - 5 + 5 = 2.
const MappingCase kMappings[] = {
    {"a point at x = 2 is pushed left by the margin first: column 2", 2, Backing::Dark, {2, 35}, {2, 154}},
    {"at x = 3 only the margin is added: column 8", 3, Backing::Dark, {8, 35}, {8, 154}},
    {"the document drawn on the gray page: the points move onto its edges",
     40,
     Backing::Solid,
     {45, 30},
     {40, 144}},
    {"no six bright pixels in a row in the window: the mapped points stay",
     40,
     Backing::NoSixBright,
     {45, 35},
     {45, 154}},
};

class MCDEdgePointMappingCases : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MCDEdgePointMappingCases, MappedAndRefined) {
    const MappingCase& c = GetParam();
    // The last argument is the margin of 5 that the mapping adds; the other two tests pass 0, so
    // their points are not shifted.
    Page p(300, 220, 300, {}, 5);
    std::vector<unsigned char> labels(p.gray.size(), 0);
    for (int y = 30; y < 150; ++y)
        for (int x = c.x0; x < 200; ++x) {
            labels[size_t(y * p.W + x)] = 1;
            // Leaving out each pixel whose x + y divides by 6 limits bright runs to five, both
            // along rows and down columns. The Dark cases draw nothing, so there the mapping shows
            // without refinement.
            if (c.gray == Backing::Solid || (c.gray == Backing::NoSixBright && (x + y) % 6 != 0))
                p.gray[size_t(y * p.W + x)] = 235;
        }
    p.in.label_image = labels.data();
    // Inclusive limits for the half-open loops above: the last labelled column is 199 and the last
    // row 149.
    p.minX = c.x0, p.maxX = 199, p.minY = 30, p.maxY = 149;
    mcd::EdgeMeasure m(p.in, &p.docs, 0, 0);
    ASSERT_TRUE(mcd::MeasureSides(m)) << c.what;
    // Compared exactly, since one pixel is what separates a pushed point from one that is not. The
    // points of sides 1 and 2 are not checked here.
    EXPECT_EQ(m.pt[0].x, c.top.x) << c.what;
    EXPECT_EQ(m.pt[0].y, c.top.y) << c.what;
    EXPECT_EQ(m.pt[3].x, c.left.x) << c.what;
    EXPECT_EQ(m.pt[3].y, c.left.y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDEdgePointMappingCases, ::testing::ValuesIn(kMappings));

}  // namespace
