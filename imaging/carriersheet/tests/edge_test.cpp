// The sheet-edge removal on hand-made edge maps (straight and skewed sheets, each side cropped or not, the
// weak edges of the background) and the background check beside the side corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "carriersheet/CDCSCropDeskew.h"
#include "crop/CDCInfoSettings.h"

namespace {

// A 200 x 160 edge map at 50 dpi full of edges (0xFF), and its luminance.
struct Map {
    static constexpr int W = 200, H = 160, dpi = 50, stride = 208;
    std::vector<uint8_t> edge = std::vector<uint8_t>(size_t(stride) * H, 0xFF);
    std::vector<uint8_t> lum = std::vector<uint8_t>(size_t(stride) * H, 140);
    uint8_t at(int x, int y) const { return edge[size_t(y) * stride + size_t(x)]; }
};

// Corners T, L, R, B and the marks of a sheet.
const int kX[4] = {100, 30, 170, 100}, kY[4] = {20, 80, 80, 140};

TEST(CarrierEdgeRemoval, StraightSheetEachSideCroppedOrNot) {
    // At 50 dpi: 0.04 in is 2 px, 0.08 in 4 px, 0.2 in 10 px. Mark 1 lies right of the left corner, mark 2
    // left of the right corner: the sides are the marks' columns.
    struct Row {
        const char* name;
        int left, right, bottom;
        int m1x, m2x;
        int keepFrom, keepTo;  // first and last column kept
        int lastRow;           // last row kept: above the row before the line 0.04 in above B
    } rows[] = {
        {"both cropped, the marks inside", 1, 1, 1, 40, 160, 45, 155, 136},
        {"neither cropped: 0.2 in short of the marks", 0, 0, 1, 40, 160, 31, 169, 136},
        {"the corners inside the marks", 1, 1, 1, 10, 190, 35, 165, 136},
        {"the bottom not searched", 1, 0, 0, 40, 160, 45, 169, Map::H - 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Map m;
        cdcsCSRemoveEdge(0, m.lum.data(), m.edge.data(), Map::W, Map::H, Map::stride, Map::stride, Map::dpi,
                         r.left, r.right, r.bottom, kX, kY, r.m1x, 20, r.m2x, 20, 0, 0, 0);
        for (int y = 0; y < Map::H; ++y)
            for (int x = 0; x < Map::stride; ++x) {
                const bool kept = y > 22 && y <= r.lastRow && x >= r.keepFrom && x <= r.keepTo;
                const uint8_t want = x >= Map::W ? 0xFF : kept ? 0xFF : 0;
                ASSERT_EQ(m.at(x, y), want) << "x " << x << " y " << y;
            }
    }
}

// On a skewed sheet everything more than a pixel above the top line, below the bottom line or outside the
// side lines (all along the skew) is cleared, everything more than a pixel inside is kept.
TEST(CarrierEdgeRemoval, SkewedSheetClearedAlongItsLines) {
    for (double angle : {3.0, -3.0, 0.5}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        Map m;
        cdcsCSRemoveEdge(angle, m.lum.data(), m.edge.data(), Map::W, Map::H, Map::stride, Map::stride,
                         Map::dpi, 1, 1, 1, kX, kY, 10, 20, 190, 20, 0, 0, 0);
        const double t = std::tan(angle * -0.01745329);
        int cleared = 0, kept = 0;
        for (int y = 0; y < Map::H; ++y)
            for (int x = 0; x < Map::W; ++x) {
                const double top = kY[0] + 2 + (x - kX[0]) * t, bottom = kY[3] - 2 + (x - kX[3]) * t;
                const double left = kX[1] + 4 - (y - kY[1]) * t, right = kX[2] - 4 - (y - kY[2]) * t;
                const double in = std::min({y - top, bottom - y, x - left, right - x});
                if (in < -1.5) {
                    EXPECT_EQ(m.at(x, y), 0) << "x " << x << " y " << y;
                    ++cleared;
                } else if (in > 1.5) {
                    EXPECT_EQ(m.at(x, y), 0xFF) << "x " << x << " y " << y;
                    ++kept;
                }
            }
        EXPECT_GT(cleared, 10000);
        EXPECT_GT(kept, 10000);
    }
}

// With the background check the weak edges (0x30) of pixels within the threshold of the background level
// go inside each half too; strong edges and pixels of another level stay.
TEST(CarrierEdgeRemoval, WeakEdgesOfTheBackgroundInsideTheSides) {
    Map m;
    for (int y = 0; y < Map::H; ++y)
        for (int x = 0; x < Map::W; ++x) {
            m.lum[size_t(y) * Map::stride + size_t(x)] = x % 2 ? 30 : 90;  // level 20, threshold 20: odd only
            m.edge[size_t(y) * Map::stride + size_t(x)] = y % 2 ? 0x30 : 0xC0;
        }
    cdcsCSRemoveEdge(0, m.lum.data(), m.edge.data(), Map::W, Map::H, Map::stride, Map::stride, Map::dpi, 1, 1,
                     0, kX, kY, 40, 20, 160, 20, 1, 20, 20);
    for (int y = 23; y < Map::H; ++y)
        for (int x = 45; x <= 155; ++x) {
            const uint8_t want = y % 2 == 0 ? 0xC0 : x % 2 ? 0x00 : 0x30;
            ASSERT_EQ(m.at(x, y), want) << "x " << x << " y " << y;
        }
}

// The left corner at column 50 of rows 80..84, the right one at 150: luminance `inside` between them,
// `outside` beyond; 3 pixels counted from 2 in.
struct Corners {
    std::vector<uint8_t> lum;
    CDCInfo info{};
    Corners(int inside, int outside) : lum(size_t(200) * 160) {
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 200; ++x)
                lum[size_t(y) * 200 + size_t(x)] = uint8_t(x > 50 && x < 150 ? inside : outside);
        info.pSmpImageLum = lum.data();
        info.SampleWidth = 200;
        info.SampleHeight = 160;
        info.SampleWidthStep = 200;
        info.nBorderPos_L_X = 50, info.nBorderPos_L_Y = 80;
        info.nBorderPos_R_X = 150, info.nBorderPos_R_Y = 80;
    }
};

TEST(CarrierBackgroundCheck, InsideAndOutsideTheSideCorners) {
    struct Row {
        const char* name;
        int inside, outside, enable;
        bool withOutside;
        int left, right, leftOut, rightOut;
    } rows[] = {
        {"both like the level", 30, 30, 1, true, 1, 1, 1, 1},
        {"paper inside", 200, 30, 1, true, 0, 0, 1, 1},
        {"paper outside", 30, 200, 1, true, 1, 1, 0, 0},
        {"one level short of the threshold", 49, 49, 1, true, 1, 1, 1, 1},
        {"at the threshold", 50, 10, 1, true, 0, 0, 0, 0},
        {"no outside flags", 30, 200, 1, false, 1, 1, 1, 1},
        {"not enabled", 200, 200, 0, true, 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Corners c(r.inside, r.outside);
        int left = 1, right = 1, leftOut = 1, rightOut = 1;
        cdcsCheckCSBackground(&c.info, r.enable, 30, 20, &left, &right, r.withOutside ? &leftOut : nullptr,
                              r.withOutside ? &rightOut : nullptr, 2, 3);
        EXPECT_EQ(left, r.left);
        EXPECT_EQ(right, r.right);
        EXPECT_EQ(leftOut, r.leftOut);
        EXPECT_EQ(rightOut, r.rightOut);
    }
    // A side already off is not looked at: its outside flag stays.
    Corners c(30, 200);
    int left = 0, right = 1, leftOut = 1, rightOut = 1;
    cdcsCheckCSBackground(&c.info, 1, 30, 20, &left, &right, &leftOut, &rightOut, 2, 3);
    EXPECT_EQ(leftOut, 1);
    EXPECT_EQ(rightOut, 0);
    // A corner at the image's edge counts only the pixels inside the image.
    c.info.nBorderPos_L_X = 1;
    left = 1, leftOut = 1;
    cdcsCheckCSBackground(&c.info, 1, 200, 20, &left, nullptr, &leftOut, nullptr, 2, 3);
    EXPECT_EQ(left, 1) << "columns 3..5 read 200";
    EXPECT_EQ(leftOut, 1) << "no column outside: nothing to compare";
}

}  // namespace
