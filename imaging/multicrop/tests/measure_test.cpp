// Edge points and side lines of one document on a drawn label image and gray page (label = gray pixels):
// the rules' cases as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrawnPage.h"

namespace {

struct MeasureCase {
    const char* what;
    std::vector<Shape> shapes;  // drawn on the gray page and, as the document's label, on the label image
    int box[4];                 // min_x, max_x, min_y, max_y; the label's own when min_x is -1
    bool found;
    double angle;  // every side's angle (radians), when found
    bool axis;     // every slope 0 or 1000
};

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
    for (size_t k = 0; k < labels.size(); ++k) labels[k] = p.gray[k] > 100 ? 1 : 0;
    p.in.label_image = labels.data();
    p.minX = c.box[0], p.maxX = c.box[1], p.minY = c.box[2], p.maxY = c.box[3];
    if (c.box[0] < 0) {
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
    if (!c.found) return;
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(m.theta[s], c.angle, 0.006) << c.what << ", side " << s;
        if (c.axis) {
            EXPECT_TRUE(m.slope[s] == 0 || std::fabs(m.slope[s]) == 1000)
                << c.what << ", side " << s << ": " << m.slope[s];
            EXPECT_EQ(m.theta[s], 0) << c.what << ", side " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MCDEdgePointCases, ::testing::ValuesIn(kMeasures));

}  // namespace
