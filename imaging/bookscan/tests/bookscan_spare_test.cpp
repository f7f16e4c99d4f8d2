// The spare geometry helpers: pair voting for a line, point sides, mesh drawing, the quadratic curve table
// and the curved page mesh.
#include <gtest/gtest.h>

#include <vector>

#include "bookscan/BSCBookScan.h"

namespace {

// The point (15, 4) lies 4 pixels off the line y = 0, so tolerance 2 counts four points and
// tolerance 5 all five.
TEST(SpareGeometry, BestLineThroughPoints) {
    struct Case {
        const char* name;
        std::vector<BSCPoint> points;
        int32_t tolerance, count;
    } cases[] = {
        {"three collinear points: 3 at the first pair", {{0, 0}, {5, 5}, {10, 10}}, 1, 3},
        {"one point off by more than the tolerance", {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {15, 4}}, 2, 4},
        {"the same point off, within the tolerance", {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {15, 4}}, 5, 5},
        {"fewer than two points", {{3, 3}}, 1, 0},
        {"equal points only", {{2, 2}, {2, 2}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preset 9s show whether a search without a result leaves the line alone.
        IKLine line{9, 9, 9, 9};
        EXPECT_EQ(BSCBestLineThroughPoints(c.points.data(), int32_t(c.points.size()), c.tolerance, &line),
                  c.count);
        if (c.count == 0) {
            EXPECT_EQ(line.a, 9);
        }
    }
}

TEST(SpareGeometry, PointSide) {
    // For the flat line, (7, 10) gives 10 − 50 = −40 and the reference point −50 − 1024 = −1074;
    // equal signs mean side 1.
    const IKLine steep{1, 0, -50, 1}, flat{0, 1, -50, 0};  // x = 50; y = 50
    struct Case {
        IKLine line;
        int32_t x, y, side;
    } cases[] = {{steep, 50, 7, 0}, {steep, 10, 7, 3}, {steep, 90, 7, 4},
                 {flat, 7, 50, 0},  {flat, 7, 10, 1},  {flat, 7, 90, 2}};
    for (const Case& c : cases) EXPECT_EQ(BSCPointSide(c.x, c.y, c.line), c.side) << c.x << "," << c.y;
}

TEST(SpareGeometry, QuadraticCurveTable) {
    // The table needs x2 + 1 = 33 entries; −1 marks an entry that was not written.
    std::vector<int32_t> table(33, -1);
    BSCQuadraticCurveTable(0, 0, 16, 16, 32, 32, table.data());
    for (int32_t x = 0; x <= 32; ++x) EXPECT_EQ(table[x], x) << x;
    // A flat start: entries up to x0 hold y0, the curve ends at its last control point.
    std::vector<int32_t> bent(41, -1);
    BSCQuadraticCurveTable(8, 5, 20, 5, 40, 30, bent.data());
    for (int32_t x = 0; x <= 8; ++x) EXPECT_EQ(bent[x], 5) << x;
    EXPECT_EQ(bent[40], 30);
    // The control points' y values 5, 5, 30 do not fall, so the table may not either, filled gaps
    // included.
    for (int32_t x = 9; x <= 40; ++x) EXPECT_GE(bent[x], bent[x - 1]) << x;
}

TEST(SpareGeometry, DrawMeshAndCurvedMesh) {
    BSCPageMesh grid{};
    for (int32_t i = 0; i <= 16; ++i) {
        // Mesh points are two pixels apart, so within the mesh a pixel with one odd coordinate
        // lies on a line and one with two odd coordinates inside a cell.
        for (int32_t j = 0; j <= 16; ++j) grid.p[i][j] = BSCPoint{2 * i, 2 * j};
    }
    std::vector<uint8_t> image(40 * 40 * 3, 0);
    BSCDrawMesh(image.data(), 40, 40, grid, 1, 2, 3);
    // Reads the second byte of a pixel, which the mesh draws as 2.
    auto at = [&](int32_t x, int32_t y) { return image[(size_t(y) * 40 + x) * 3 + 1]; };
    EXPECT_EQ(at(4, 4), 2);  // a mesh point
    EXPECT_EQ(at(5, 4), 2);  // on a line
    EXPECT_EQ(at(5, 5), 0);  // inside a cell
    EXPECT_EQ(at(33, 32), 0);

    struct Case {
        const char* name;
        int32_t tx0, ty0, tx1, ty1, bx0, by0, bx1, by1;
    } cases[] = {{"top edge bending up toward the binding", 100, 0, 200, -30, 120, 299, 210, 299},
                 {"equal start and end x stay finite", 150, 0, 150, -20, 150, 299, 180, 299}};
    // Both cases have ty1 < ty0, so they take the straight blend between the edges, and in both
    // the top edge is the shorter one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSCPageMesh m{};
        BSCBuildCurvedMesh(c.tx0, c.ty0, c.tx1, c.ty1, c.bx0, c.by0, c.bx1, c.by1, 300, &m);
        EXPECT_EQ(m.p[0][0].x, 0);
        EXPECT_EQ(m.p[0][16].y, 299);
        EXPECT_EQ(m.p[16][0].x, c.tx1);
        EXPECT_EQ(m.p[16][16].x, c.bx1);
        for (int32_t i = 1; i <= 16; ++i) {
            // Neither x along an edge nor y down a column may step back, or mesh cells would fold
            // over.
            EXPECT_GE(m.p[i][0].x, m.p[i - 1][0].x) << i;
            EXPECT_GE(m.p[i][16].x, m.p[i - 1][16].x) << i;
            for (int32_t j = 1; j <= 16; ++j) EXPECT_GE(m.p[i][j].y, m.p[i][j - 1].y) << i << "," << j;
        }
    }
}

}  // namespace
