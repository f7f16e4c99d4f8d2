// The searched angle and rectangle of one document and its border corrections, on drawn gray pages: the
// rules' cases as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrawnPage.h"

namespace {

// One row of the angle search: a page drawn from shapes, the rectangle and angle the document is
// told to have, the settings, and what RefineSkew must leave behind. Drawn and searched angles
// have opposite signs: a shape drawn at 0.02 rad is expected at theta -0.02, so a new row needs
// the sign turned in oldTheta and theta.
struct RefineCase {
    const char* what;
    int W, H, dpi;
    std::vector<Shape> shapes;
    mcd::SideRect old;
    double oldTheta;
    // Only 0 and 1 occur as backing: 0 is the dark backing, 1 a non-dark one. lower and upper
    // bound the mean background and span a range only when lower is the smaller; the row with 120
    // and 60 has none and keeps the old result.
    int mode, idCard, backing, lower, upper;
    // The reduce margin in pixels, handed to the page; a document side lying within it of a border
    // is open to the border corrections, as in the row with a margin of 15 and an old left side at
    // 6.
    double margin;
    double theta, thetaTol;  // expected
    mcd::SideRect expect;    // end exclusive
    int tol;                 // -1: the rectangle is not checked
};

// Cut down to whole pixels: 86 / 25.4 * 300 = 1015.7 and 54 / 25.4 * 300 = 637.8. A card drawn
// from (40, 40) therefore ends at 1055 and 677, the numbers written out in the rectangles of the
// first two rows.
constexpr double kCardW = 1015, kCardH = 637;  // 86 x 54 mm at 300 dpi

// clang-format off
const RefineCase kRefine[] = {
    // what, W, H, dpi, shapes, old rectangle, old angle, mode, IsIDCard, backing, lower, upper, margin,
    // angle and its tolerance, rectangle and its tolerance
    {"an upright card told 0.05 rad, IsIDCard: the window becomes [-0.08, 0] and reaches it",
     1100, 720, 300, {{40, 40, 40 + kCardW, 40 + kCardH, 0, 235}}, {40, 40, 1055, 677}, 0.05,
     1, 1, 0, 0, 0, 5, 0, 0.0015, {40, 40, 1055, 677}, 2},
    {"the same without IsIDCard: the window [-0.08, -0.02] stops at its end",
     1100, 720, 300, {{40, 40, 40 + kCardW, 40 + kCardH, 0, 235}}, {40, 40, 1055, 677}, 0.05,
     1, 0, 0, 0, 0, 5, 0.02, 0.002, {}, -1},
    {"a non-dark backing with lower >= upper at 100 dpi: no samples, the old angle and rectangle stay",
     300, 240, 100, {{40, 40, 240, 180, 0.02, 235}}, {40, 40, 240, 180}, -0.02,
     1, 0, 1, 120, 60, 2, -0.02, 1e-12, {40, 40, 240, 180}, 0},
    {"a document against the left border in the left reduce margin: its left side at the border",
     400, 300, 300, {{0, 50, 200, 200, 0, 235}}, {6, 50, 200, 200}, 0,
     1, 0, 0, 0, 0, 15, 0, 0.0015, {0, 50, 200, 200}, 1},
    {"mode 0 far from the borders: none of the write-back tests holds, angle and rectangle stay",
     500, 400, 300, {{100, 100, 400, 300, 0.02, 235}}, {100, 100, 400, 300}, -0.022,
     0, 0, 0, 0, 0, 5, -0.022, 1e-12, {100, 100, 400, 300}, 0},
    {"drawn at 0.02, told 0.025: the old angle's candidate wins and locks, the sides' directions then "
     "put it at 0.02", 500, 400, 300, {{100, 100, 400, 300, 0.02, 235}}, {100, 100, 400, 300}, -0.025,
     1, 0, 0, 0, 0, 5, -0.02, 0.0015, {100, 100, 400, 300}, 2},
    {"drawn at 0.0245, told 0.025: the sides' directions within 0.002 of the old angle keep it exactly",
     500, 400, 300, {{100, 100, 400, 300, 0.0245, 235}}, {100, 100, 400, 300}, -0.025,
     1, 0, 0, 0, 0, 5, -0.025, 1e-12, {100, 100, 400, 300}, 2},
    {"drawn at 0.02, told 0.015: the old angle's candidate is accepted unlocked, later better ones win",
     1100, 800, 300, {{100, 100, 1000, 700, 0.02, 235}}, {100, 100, 1000, 700}, -0.015,
     1, 0, 0, 0, 0, 5, -0.02, 0.0015, {100, 100, 1000, 700}, 2},
};
// clang-format on

void PrintTo(const RefineCase& c, std::ostream* os) {
    *os << c.what;
}

// Without members, as each test builds its own page; the class gives the table a suite of its own,
// and TEST_P and INSTANTIATE_TEST_SUITE_P must both name it.
class MCDSkewRefinementCases : public ::testing::TestWithParam<RefineCase> {};

// RefineSkew hands nothing back: it writes angle and rectangle into the page's document, so the
// results are read from p. Old rectangle, angle and settings are all in place before EdgeMeasure
// is built on them.
TEST_P(MCDSkewRefinementCases, AngleAndRectangle) {
    const RefineCase& c = GetParam();
    Page p(c.W, c.H, c.dpi, c.shapes, c.margin);
    p.Old(c.old, c.oldTheta);
    p.in.IsIDCard = c.idCard;
    p.ni.InImage.BackgroundColor = uint8_t(c.backing);
    p.in.mean_background_lower = c.lower;
    p.in.mean_background_upper = c.upper;
    mcd::EdgeMeasure m(p.in, &p.docs, 0, c.mode);
    mcd::RefineSkew(m);
    // A tolerance of 1e-12 means that the old angle must be kept, not found again: in the row
    // drawn at 0.0245 and told 0.025 a search result at the drawn angle is 0.0005 off and fails.
    EXPECT_NEAR(p.theta, c.theta, c.thetaTol) << c.what;
    // Such rows carry an empty expected rectangle, and EXPECT_NEAR can't hold with a negative
    // tolerance, so the test has to end here.
    if (c.tol < 0) return;
    EXPECT_NEAR(p.strX, c.expect.strX, c.tol) << c.what;
    EXPECT_NEAR(p.strY, c.expect.strY, c.tol) << c.what;
    EXPECT_NEAR(p.endX, c.expect.endX, c.tol) << c.what;
    EXPECT_NEAR(p.endY, c.expect.endY, c.tol) << c.what;
}

// ValuesIn copies the table, and without a name generator the tests are numbered by row: a row put
// in the middle renumbers those after it. The text in a failure comes from PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, MCDSkewRefinementCases, ::testing::ValuesIn(kRefine));

// Cards with a tab on their top side, turned 0.01 rad, IsIDCard: at 86 mm (card-sized) the searched top
// side stays on the card's edge (the outline samples may move it out by their own spread); at 89 mm the
// samples' extent reaches the tab's top.
TEST(MCDSkewRefinementCards, CardSizedKeepsTheSearchedSides) {
    // 1015 px is 86 mm, and 1051 px is 1051 / 300 * 25.4 = 89 mm, just past card size. Nothing
    // else differs between the two runs, so the length alone decides what happens to the tab.
    for (const double length : {kCardW, 1051.0}) {
        const int W = int(length) + 110;
        Page p(W, 760, 300, {{60, 60, 60 + length, 60 + kCardH, 0.01, 235}, {500, 45, 530, 60, 0.01, 235}},
               5);
        // The old rectangle leaves the tab out (top side 60, tab from 45 to 60) and the old angle
        // is already the drawn one, which leaves the top side as the point in question.
        p.Old({60, 60, 60 + int(length), 697}, -0.01);
        p.in.IsIDCard = 1;
        mcd::EdgeMeasure m(p.in, &p.docs, 0, 1);
        mcd::RefineSkew(m);
        EXPECT_NEAR(p.theta, -0.01, 0.002) << length;
        EXPECT_NEAR(p.strX, 60, 2) << length;
        EXPECT_NEAR(p.endX, 60 + length, 2) << length;
        EXPECT_NEAR(p.endY, 697, 2) << length;
        // Comparing doubles for equality holds here because the loop copies the very constant; no
        // arithmetic lies between.
        if (length == kCardW) {
            // The card's edge is at 60 and the tab's top at 45. The bound of 47 leaves the samples
            // room to move the side out by their spread, yet shuts out the range 43 to 47 that the
            // longer document must reach.
            EXPECT_GT(p.strY, 47) << "the tab's top taken on a card-sized document";
        } else {
            EXPECT_NEAR(p.strY, 45, 2) << "the tab's top not taken by the samples' extent";
        }
    }
}

// Border corrections on a 400 x 300 page at 300 dpi, reduce margins of 15 px, the searched rectangle
// (100, 50) - (299, 249) and the old one (end exclusive) as given.
struct BorderCase {
    // The row's text is streamed into each check and printed by PrintTo, so it should tell the
    // rule and the outcome by itself.
    const char* what;
    std::vector<Shape> shapes;
    double angle;
    // A backing other than 0 also gives the row an upper background level of 60 in place of 0.
    int mode, backing;
    // The outermost edge samples, one for each side. They are copied into BorderInput in this
    // order, so a changed order would correct the wrong side.
    mcd::EdgePoint extreme[4];  // left, right, top, bottom
    // The two rectangles count their ends differently: ori is inclusive and old exclusive, so 299
    // in ori and 300 in old are the same right side.
    mcd::SideRect ori, old;
    // End inclusive like ori, since it is compared with the corrected copy of ori.
    mcd::SideRect expect;
};

// Samples lying exactly on the sides of (100, 50) - (299, 249), thus protruding nowhere. A row
// puts its own point only where it wants a side to be moved or tempted.
const mcd::EdgePoint kInside[4] = {{100, 150}, {299, 150}, {200, 50}, {200, 249}};

// In the top contact row the sample at x = 390 and an angle of 0.005 give 390 * sin(0.005) = 1.95,
// cut to 1, so the side goes from 2 to 1. In the patch rows the same level 50 counts at a distance
// of 105 - 1 = 104 px but not at 100 - 60 = 40 px, as the threshold is lower far out.
const BorderCase kBorders[] = {
    {"a sample 20 px left of the side with bright paper behind it: the side moves out to it",
     {{80, 140, 300, 170, 0, 235}, {100, 50, 300, 250, 0, 235}},
     0,
     1,
     0,
     {{80, 150}, kInside[1], kInside[2], kInside[3]},
     {100, 50, 299, 249},
     {100, 50, 300, 250},
     {80, 50, 299, 249}},
    {"a lone bright speck 20 px left: its patch is dark, nothing moves",
     {{80, 150, 81, 151, 0, 235}, {100, 50, 300, 250, 0, 235}},
     0,
     1,
     0,
     {{80, 150}, kInside[1], kInside[2], kInside[3]},
     {100, 50, 299, 249},
     {100, 50, 300, 250},
     {100, 50, 299, 249}},
    // (An old rectangle from column 0 on leaves the reduce-margin step out.)
    {"a patch of 50 over 100 px away counts (threshold 30)",
     {{0, 140, 105, 200, 0, 50}, {1, 150, 2, 151, 0, 235}, {105, 50, 300, 250, 0, 235}},
     0,
     1,
     0,
     {{1, 150}, kInside[1], kInside[2], kInside[3]},
     {105, 50, 299, 249},
     {0, 50, 300, 250},
     {1, 50, 299, 249}},
    {"a patch of 50 only 40 px away does not (threshold 80)",
     {{60, 140, 100, 200, 0, 50}, {60, 150, 61, 151, 0, 235}, {100, 50, 300, 250, 0, 235}},
     0,
     1,
     0,
     {{60, 150}, kInside[1], kInside[2], kInside[3]},
     {100, 50, 299, 249},
     {0, 50, 300, 250},
     {100, 50, 299, 249}},
    {"bottom and right protrusions",
     {{100, 50, 320, 275, 0, 235}},
     0,
     1,
     0,
     {kInside[0], {319, 150}, kInside[2], {200, 274}},
     {100, 50, 299, 249},
     {100, 50, 300, 250},
     {100, 50, 319, 274}},
    {"at 0.006 rad nothing is corrected",
     {{80, 140, 300, 170, 0, 235}, {100, 50, 300, 250, 0, 235}},
     0.006,
     1,
     0,
     {{80, 150}, kInside[1], kInside[2], kInside[3]},
     {100, 50, 299, 249},
     {100, 50, 300, 250},
     {100, 50, 299, 249}},
    {"mode 0: no protrusion",
     {{80, 140, 300, 170, 0, 235}, {100, 50, 300, 250, 0, 235}},
     0,
     0,
     0,
     {{80, 150}, kInside[1], kInside[2], kInside[3]},
     {100, 50, 299, 249},
     {100, 50, 300, 250},
     {100, 50, 299, 249}},
    {"a document against the top border, its side 2 px below it: moved to x sin(a)",
     {{100, 0, 400, 250, 0, 235}},
     0.005,
     1,
     0,
     {kInside[0], kInside[1], {390, 0}, kInside[3]},
     {100, 2, 299, 249},
     {100, 2, 300, 250},
     {100, int(390 * std::sin(0.005)), 299, 249}},
    {"border contact over a dark strip: not in contact",
     {{100, 2, 400, 250, 0, 235}},
     0.005,
     1,
     0,
     {kInside[0], kInside[1], {390, 0}, kInside[3]},
     {100, 2, 299, 249},
     {100, 2, 300, 250},
     {100, 2, 299, 249}},
    {"border contact with the strip's first column negative: empty, not in contact",
     {{0, 0, 300, 250, 0, 235}},
     0.005,
     1,
     0,
     {kInside[0], kInside[1], {390, 0}, kInside[3]},
     {-3, 2, 299, 249},
     {100, 2, 300, 250},
     {-3, 2, 299, 249}},
    {"the old left side in the margin, column 0 bright along it and dark beyond: to the image edge",
     {{0, 50, 300, 250, 0, 235}},
     0,
     0,
     0,
     {{12, 150}, kInside[1], kInside[2], kInside[3]},
     {12, 50, 299, 249},
     {8, 50, 300, 250},
     {0, 50, 299, 249}},
    {"column 0 bright beyond the document too, the document away from the top margin: the old side",
     {{0, 50, 300, 250, 0, 235}, {0, 0, 4, 300, 0, 235}},
     0,
     0,
     0,
     {{12, 150}, kInside[1], kInside[2], kInside[3]},
     {12, 50, 299, 249},
     {8, 50, 300, 250},
     {8, 50, 299, 249}},
    {"a side brought into the margin past a dark column two thirds of the way: the old side",
     {{30, 50, 300, 250, 0, 235}},
     0,
     0,
     0,
     {{0, 150}, kInside[1], kInside[2], kInside[3]},
     {0, 50, 299, 249},
     {30, 50, 300, 250},
     {30, 50, 299, 249}},
    {"the right side a pixel from the old one in the margin: the line beyond the image is not read",
     {{100, 50, 400, 250, 0, 235}},
     0,
     0,
     0,
     {kInside[0], {385, 150}, kInside[2], kInside[3]},
     {100, 50, 385, 249},
     {100, 50, 385, 250},
     {100, 50, 399, 249}},
    {"another backing (D 40, U 60): the edge line outside it along the document, inside beyond: the edge",
     {{0, 0, 400, 300, 0, 50}, {0, 50, 300, 250, 0, 235}},
     0,
     0,
     1,
     {{12, 150}, kInside[1], kInside[2], kInside[3]},
     {12, 50, 299, 249},
     {8, 50, 300, 250},
     {0, 50, 299, 249}},
};

// Google Test finds this overload through the type's namespace; without it a failing row would be
// shown as the raw bytes of the struct.
void PrintTo(const BorderCase& c, std::ostream* os) {
    *os << c.what;
}

class MCDSkewBorderCases : public ::testing::TestWithParam<BorderCase> {};

// CorrectBorders is called directly with a given angle, samples and rectangle, without the search
// before it. With no search error in the input the sides are compared exactly, also those that
// must stay where they are.
TEST_P(MCDSkewBorderCases, SidesMoved) {
    const BorderCase& c = GetParam();
    Page p(400, 300, 300, c.shapes, 15);
    p.ni.InImage.BackgroundColor = uint8_t(c.backing);
    mcd::EdgeMeasure m(p.in, &p.docs, 0, c.mode);
    mcd::BorderInput b;
    b.D = 40;
    // With another backing, levels from 40 to 60 are the backing's own. In the last row the edge
    // line of 50 thus reads as backing beyond the document, and 235 along it does not.
    b.U = c.backing == 0 ? 0 : 60;
    b.angle = c.angle;
    std::copy(c.extreme, c.extreme + 4, b.extreme);
    b.old = c.old;
    // A copy, because CorrectBorders changes the rectangle in place while the row is const.
    mcd::SideRect r = c.ori;
    mcd::CorrectBorders(m, b, &r);
    EXPECT_EQ(r.strX, c.expect.strX) << c.what;
    EXPECT_EQ(r.strY, c.expect.strY) << c.what;
    EXPECT_EQ(r.endX, c.expect.endX) << c.what;
    EXPECT_EQ(r.endY, c.expect.endY) << c.what;
}

// The prefix is part of the suite's name: these run as Cases/MCDSkewBorderCases, while the plain
// TEST on tiny pages below runs as MCDSkewBorderCases, so a filter on one name does not take in
// the other.
INSTANTIATE_TEST_SUITE_P(Cases, MCDSkewBorderCases, ::testing::ValuesIn(kBorders));

// Tiny pages and extreme samples on every border: nothing read outside the page (ASan), no mean of nothing.
TEST(MCDSkewBorderCases, TinyPagesAndSamplesOnTheBorders) {
    for (const int size : {1, 2, 5, 13, 40})
        for (const int mode : {0, 1})
            for (const int backing : {0, 1}) {
                Page p(size, size, 300, {{0, 0, double(size), double(size), 0, 235}}, 2);
                p.ni.InImage.BackgroundColor = uint8_t(backing);
                mcd::EdgeMeasure m(p.in, &p.docs, 0, mode);
                mcd::BorderInput b;
                b.U = 200;
                const int e = size - 1;
                // Left, right, top and bottom again, each on its own border and in a corner, where
                // a patch or line around the sample has the least room inside the page.
                const mcd::EdgePoint at[4] = {{0, e}, {e, e}, {e, 0}, {0, e}};
                std::copy(at, at + 4, b.extreme);
                b.old = {1, 1, e, e};
                // On the smallest pages this rectangle is turned inside out: size 1 gives e = 0
                // and a range from 1 to -1, size 2 one from 1 to 0. From size 5 on it is a real
                // one, 1 to 3.
                mcd::SideRect r{1, 1, e - 1, e - 1};
                mcd::CorrectBorders(m, b, &r);
                // Only the outer bounds are asked for; start before end is not, as the smallest
                // pages begin without it.
                EXPECT_GE(r.strX, 0);
                EXPECT_LE(r.endX, e);
                EXPECT_GE(r.strY, 0);
                EXPECT_LE(r.endY, e);
            }
}

// The search's sampling steps over a window: under 100 columns every column is visited.
struct ScheduleCase {
    // Both ends belong to the window: 20 to 118 is 99 columns. gap is the expected result of
    // SampleGap and also the input of SampleSchedule.
    const char* what;
    int from, to;
    int gap;
    std::vector<int> head;  // the first positions visited
    size_t count;           // all of them, when not 0
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.what;
}

// For 400 columns with step 5 the ten short steps are 3 each and lead from 0 to 30; the long ones
// are 7 each, hence 37 and 44. For 100 columns, steps of 2 from 20 to 118 make the 50 positions.
const ScheduleCase kSchedules[] = {
    {"a window of 99 columns: step 1, every column", 20, 118, 1, {20, 21, 22, 23}, 99},
    {"100 columns: step 2, its half 1 (no half steps)", 20, 119, 2, {20, 22, 24, 26}, 50},
    {"400 columns: step 5, ten short steps after the first, then one and a half steps",
     0,
     399,
     5,
     {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 37, 44},
     0},
};

class MCDSampleScheduleCases : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(MCDSampleScheduleCases, Visited) {
    const ScheduleCase& c = GetParam();
    EXPECT_EQ(mcd::SampleGap(c.from, c.to), c.gap) << c.what;
    // Takes the row's gap rather than the computed one, so a wrong SampleGap does not blur what
    // the schedule itself does.
    const std::vector<int> at = mcd::SampleSchedule(c.from, c.to, c.gap);
    // Must stop the test: the next check copies head.size() positions, and front() and back()
    // further down need at least one.
    ASSERT_GE(at.size(), c.head.size()) << c.what;
    EXPECT_EQ(std::vector<int>(at.begin(), at.begin() + long(c.head.size())), c.head) << c.what;
    if (c.count != 0) {
        EXPECT_EQ(at.size(), c.count) << c.what;
    }
    // Strictly rising means that no column is visited twice, and it lets the two checks on the
    // first and last position bound all those between.
    for (size_t k = 1; k < at.size(); ++k) EXPECT_GT(at[k], at[k - 1]) << c.what << ", at " << k;
    EXPECT_GE(at.front(), c.from) << c.what;
    EXPECT_LE(at.back(), c.to) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDSampleScheduleCases, ::testing::ValuesIn(kSchedules));

}  // namespace
