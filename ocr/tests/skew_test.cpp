// Skew from word lines: drawn pages of boxes with known slopes, the neighbour test, bands of a profile,
// and the helpers of the horizontal-line method.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MImage.h"
#include "SkewCalculate.h"

namespace {

struct Box {
    long left, top, w, h;
};

MImage Page(long width, long height, const std::vector<Box>& boxes) {
    MImage image;
    EXPECT_TRUE(image.Init(static_cast<int>(width), static_cast<int>(height), 1, 300));
    for (const Box& b : boxes)
        for (long y = b.top; y < b.top + b.h; ++y)
            for (long x = b.left; x < b.left + b.w; ++x)
                image.m_lpLine[y][x >> 3] =
                    static_cast<uint8_t>(image.m_lpLine[y][x >> 3] | (0x80u >> (x & 7)));
    return image;
}

// n boxes 10 wide and h high, 5 apart, each `rise` rows above the one before.
std::vector<Box> Line(long x, long top, int n, long rise, long h = 20) {
    std::vector<Box> boxes;
    for (int k = 0; k < n; ++k) boxes.push_back(Box{x + 15 * k, top - rise * k, 10, h});
    return boxes;
}

std::vector<Box> Join(std::vector<std::vector<Box>> parts) {
    std::vector<Box> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

MImage Mirrored(const MImage& image) {
    MImage out;
    EXPECT_TRUE(out.Copy(image));
    const size_t row = static_cast<size_t>((image.GetWidth() + 7) / 8);
    for (int y = 0; y < image.GetHeight(); ++y)
        std::copy(image.m_lpLine[image.GetHeight() - 1 - y], image.m_lpLine[image.GetHeight() - 1 - y] + row,
                  out.m_lpLine[y]);
    return out;
}

TEST(Skew, AnglesOfDrawnLines) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        long height;
        bool found;
        double angle;
    };
    const std::vector<Case> cases = {
        // One chain: centres of the end members, (60 - 50) over (80 - 5).
        {"one line rising", Line(0, 50, 6, 2), 120, true, std::atan(10.0 / 75.0)},
        {"one line level", Line(0, 50, 8, 0), 120, true, 0.0},
        // Three chains: the middle of the three bottom-edge slopes (rises 0, 1 and 3 per box).
        {"three lines, median slope", Join({Line(0, 40, 6, 0), Line(0, 110, 7, 1), Line(0, 190, 8, 3)}), 260,
         true, std::atan(6.0 / 90.0)},
        {"four members only", Line(0, 50, 4, 0), 120, false, 0.0},
        // Six components still weigh 0.6 on the last row: the band never closes.
        {"line on the last row", Line(0, 100, 6, 0), 120, false, 0.0},
        {"line a row above the last", Line(0, 99, 6, 0), 120, true, 0.0},
        {"large type",
         {Box{0, 20, 30, 60}, Box{40, 20, 30, 60}, Box{80, 20, 30, 60}, Box{120, 20, 30, 60},
          Box{160, 20, 30, 60}, Box{200, 20, 30, 60}},
         120,
         false,
         0.0},
        {"specks", Line(0, 50, 8, 0, 5), 120, false, 0.0},
        // Heights 20 and 24 never chain.
        {"alternating heights",
         {Box{0, 50, 10, 20}, Box{15, 50, 10, 24}, Box{30, 50, 10, 20}, Box{45, 50, 10, 24},
          Box{60, 50, 10, 20}, Box{75, 50, 10, 24}},
         120,
         false,
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MImage page = Page(200, c.height, c.boxes);
        CSkewCalculate skew;
        double angle = 7.0;
        ASSERT_EQ(skew.CalculateSkew(page, angle), c.found);
        if (!c.found) {
            EXPECT_EQ(angle, 7.0);
            continue;
        }
        EXPECT_NEAR(angle, c.angle, 1e-12);
        // The page mirrored top to bottom: the negated angle (bottom edges become top edges, so the
        // three-chain case is left to the one-chain ones).
        if (c.boxes.size() < 10) {
            double flipped = 7.0;
            ASSERT_TRUE(skew.CalculateSkew(Mirrored(page), flipped));
            EXPECT_NEAR(flipped, -c.angle, 1e-12);
        }
    }
}

TEST(Skew, GrayPageLeavesTheComponentsAlone) {
    CSkewCalculate skew;
    skew.m_vecCC = {RECT{1, 2, 3, 4}};
    MImage gray;
    ASSERT_TRUE(gray.Init(50, 50, 8, 300));
    double angle = 0.5;
    EXPECT_FALSE(skew.CalculateSkew(gray, angle));
    EXPECT_EQ(angle, 0.5);
    ASSERT_EQ(skew.m_vecCC.size(), 1u);
    EXPECT_EQ(skew.m_vecCC[0].right, 3);
}

TEST(Skew, ComponentLimits) {
    // Heights 6..50 and widths 4..40 are kept; SetCCThreshold moves the upper limits.
    const MImage page = Page(300, 120,
                             {Box{0, 0, 4, 6}, Box{10, 0, 3, 6}, Box{20, 0, 4, 5}, Box{30, 0, 40, 50},
                              Box{80, 0, 41, 10}, Box{130, 0, 10, 51}});
    CSkewCalculate skew;
    std::vector<RECT> kept;
    ASSERT_TRUE(skew.CalConnectedComponents(page, kept));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].left, 0);
    EXPECT_EQ(kept[1].left, 30);
    skew.SetCCThreshold(41, 51);
    ASSERT_TRUE(skew.CalConnectedComponents(page, kept));
    EXPECT_EQ(kept.size(), 4u);
}

TEST(Skew, NeighbourTest) {
    struct Case {
        const char* name;
        RECT prev, cand;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"heights 20 and 23", RECT{0, 0, 10, 20}, RECT{12, 0, 22, 23}, true},
        {"heights 20 and 24", RECT{0, 0, 10, 20}, RECT{12, 0, 22, 24}, false},
        {"heights 6 and 6", RECT{0, 0, 10, 6}, RECT{12, 0, 22, 6}, true},
        {"heights 9 and 8", RECT{0, 0, 10, 9}, RECT{12, 0, 22, 8}, false},
        {"gap 23 below 1.2 h", RECT{0, 0, 10, 20}, RECT{33, 0, 43, 20}, true},
        {"gap 24 not below 1.2 h", RECT{0, 0, 10, 20}, RECT{34, 0, 44, 20}, false},
        {"overlap", RECT{0, 0, 10, 20}, RECT{5, 0, 15, 20}, true},
        {"centres 4 apart", RECT{0, 0, 10, 20}, RECT{12, 4, 22, 24}, true},
        {"centres 5 apart", RECT{0, 0, 10, 20}, RECT{12, 5, 22, 25}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(CSkewCalculate::IsValidNNC(c.prev, c.cand), c.valid) << c.name;
}

TEST(Skew, BandsOfAProfile) {
    struct Case {
        const char* name;
        std::vector<double> profile;
        std::vector<std::pair<long, long>> bands;
    };
    const std::vector<Case> cases = {
        // The second band is still open at the last row.
        {"open at the end", {0, 2, 2, 0, 0, 2, 2}, {{1, 3}}},
        {"two bands", {0, 2, 2, 0, 0, 3, 3, 0, 0}, {{1, 3}, {5, 7}}},
        // A lone peak is smoothed away; values below 1 truncate to 0 in the median.
        {"lone peak and fractions", {0, 0, 5, 0, 0.9, 0.9, 0.9, 0}, {}},
        {"unsmoothed first row", {1, 0, 0, 0}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> profile = c.profile;
        std::vector<RECT> bands;
        ASSERT_TRUE(CSkewCalculate::CalWordLinePos(profile, static_cast<long>(profile.size()), 30, bands));
        ASSERT_EQ(bands.size(), c.bands.size());
        for (size_t k = 0; k < bands.size(); ++k) {
            EXPECT_EQ(bands[k].top, c.bands[k].first);
            EXPECT_EQ(bands[k].bottom, c.bands[k].second);
            EXPECT_EQ(bands[k].left, 0);
            EXPECT_EQ(bands[k].right, 29);
        }
    }
    EXPECT_EQ(CSkewCalculate::mid(3, 1, 2), 2);
    EXPECT_EQ(CSkewCalculate::mid(1, 3, 3), 3);
    EXPECT_EQ(CSkewCalculate::mid(-1, 5, 0), 0);
}

TEST(Skew, HorizontalLineHelpers) {
    // A vertical stroke of 11 rows goes, one of 10 stays; a pixel spreads 4 to its left.
    MImage page = Page(16, 20, {Box{2, 0, 1, 11}, Box{5, 0, 1, 10}, Box{12, 15, 1, 1}, Box{2, 15, 1, 1}});
    ASSERT_TRUE(CSkewCalculate::EraseVerStroke(page, 10));
    auto ink = [&](long x, long y) { return (page.m_lpLine[y][x >> 3] & (0x80u >> (x & 7))) != 0; };
    EXPECT_FALSE(ink(2, 5));
    EXPECT_TRUE(ink(5, 5));
    ASSERT_TRUE(CSkewCalculate::binDilateHorz(page, 5));
    for (long x = 0; x < 16; ++x) EXPECT_EQ(ink(x, 15), (x >= 8 && x <= 12) || x <= 2) << x;
    // A least-squares fit needs 20 points.
    std::vector<SkewPoint> points;
    for (long x = 0; x < 19; ++x) points.push_back(SkewPoint{x, 100 - x / 2});
    double slope = 9.0;
    EXPECT_FALSE(CSkewCalculate::LeastSquare(points, slope));
    points.clear();
    for (long x = 0; x < 40; ++x) points.push_back(SkewPoint{x, 3 * x + 1});
    ASSERT_TRUE(CSkewCalculate::LeastSquare(points, slope));
    EXPECT_NEAR(slope, 3.0, 1e-9);
    // Overlapping rectangles merge, repeatedly; too large ones are dropped.
    CSkewCalculate skew;
    std::vector<RECT> rects = {RECT{0, 0, 10, 10}, RECT{20, 0, 30, 10}, RECT{8, 5, 22, 8},
                               RECT{100, 0, 200, 10}};
    ASSERT_TRUE(skew.UnionCC(rects));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].right, 30);
}

}  // namespace
