// Edge maps of synthetic documents against the outline the generator reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "SynthWorkingImage.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCResizeImage.h"

namespace {

// Signed distance outside the convex outline (negative inside).
double Outside(const std::vector<Point>& c, Point p) {
    // For a convex outline the largest of the four signed distances to the side lines decides: it
    // is negative only when the point is inside all four. Past a corner it can be smaller than the
    // true distance to the outline.
    double worst = -1e9;
    for (size_t i = 0; i < 4; ++i) {
        const Point a = c[i], b = c[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // Corners run clockwise on screen (y down): the outside is to the left of a -> b.
        const double d = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
        // For a = (0, 0), b = (10, 0) and p = (5, -2), a point above the top side, d = 10 * -2 /
        // 10 = -2, so the point counts as 2 outside.
        worst = std::max(worst, -d);
    }
    return worst;
}

struct SynthCase {
    int background;
    double angle;
};

class EdgeSynth : public ::testing::TestWithParam<SynthCase> {};

TEST_P(EdgeSynth, StrongMarksFollowTheOutline) {
    const SynthCase& c = GetParam();
    const std::vector<std::string> keywords = {"dpi=300",
                                               "size=a5",
                                               "background=" + std::to_string(c.background),
                                               "doc=4x5",
                                               "offset=0.6x0.7",
                                               "angle=" + std::to_string(c.angle),
                                               "text=latin",
                                               "photo=0.5x2.6,2.5x1.5",
                                               "marks=1"};
    auto page = synth::Page::FromKeywords(keywords);
    const auto& g = page->geometry();
    const int64_t w = g.width, h = g.height;
    std::vector<uint8_t> px(static_cast<size_t>(w * h));
    ASSERT_TRUE(page->ReadRows(static_cast<uint32_t>(h), px.data()));
    const std::vector<Point> corners = Corners(page->TruthJson());
    ASSERT_EQ(corners.size(), 4u);

    int64_t sw = 0, sh = 0;
    // A factor of 3 in both directions brings the 300 dpi page down to 100 dpi, so the 4 x 5
    // document measures about 400 x 500 working pixels.
    ASSERT_EQ(cdcGetResizeInfo(w, h, 0, &sw, &sh, nullptr, 3.0f, 3.0f), 1);
    std::vector<uint8_t> lum(static_cast<size_t>(sw * sh));
    ASSERT_EQ(cdcResize(px.data(), nullptr, lum.data(), 8, 1, 0, 3.0f, 3.0f, w, h, w, sw, sh, sw, 100), 1);
    std::vector<uint8_t> map(static_cast<size_t>(sw * sh), 0);
    // The detector is given the generator's own background level, so the test measures the marks
    // and not an estimate of the background.
    ASSERT_EQ(cdcGetDocEdges(1, 1, 0, 6, lum.data(), sw, sh, sw, map.data(), sw, sh, sw, 1, c.background, 18,
                             18, c.background, c.background, 0, nullptr, nullptr),
              1);

    // Working pixel (i, j) averages page pixels 3i .. 3i + 1: its centre is page point 3i + 1.
    std::vector<Point> work;
    for (const Point& p : corners) work.push_back({(p.x - 1.0) / 3.0, (p.y - 1.0) / 3.0});
    // The range check lets the 3 x 3 search below run over the border of the map.
    auto strong = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < sw && y < sh &&
               (map[static_cast<size_t>(y * sw + x)] & kEdgeStrong) != 0;
    };
    int samples = 0, hits = 0;
    for (size_t side = 0; side < 4; ++side) {
        const Point a = work[side], b = work[(side + 1) % 4];
        // The side length is cut to whole pixels, so the samples lie about one working pixel
        // apart. Both ends are included, and a corner is therefore counted once for each of its
        // two sides.
        const int n = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y));
        for (int k = 0; k <= n; ++k) {
            const double t = static_cast<double>(k) / n;
            const Point p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            bool near = false;
            // A sample is a hit when a strong mark lies in the 3 x 3 pixels around its rounded
            // position, which allows for rounding and for the width of the edge.
            for (int64_t dy = -1; dy <= 1 && !near; ++dy)
                for (int64_t dx = -1; dx <= 1 && !near; ++dx)
                    near = strong(std::lround(p.x) + dx, std::lround(p.y) + dy);
            ++samples;
            hits += near;
        }
    }
    RecordProperty("outline_hits", std::to_string(hits) + "/" + std::to_string(samples));
    EXPECT_GE(hits, samples * 95 / 100) << hits << " of " << samples << " outline points";
    int outside = 0;
    for (int64_t y = 0; y < sh; ++y)
        for (int64_t x = 0; x < sw; ++x)
            if (map[static_cast<size_t>(y * sw + x)] >= 16 &&
                Outside(work, {static_cast<double>(x), static_cast<double>(y)}) > 2.0)
                ++outside;
    RecordProperty("marks_outside", outside);
    EXPECT_EQ(outside, 0) << "marks more than 2 px outside the document on a clean background";
}

// A dark and a light background, each turned both ways, and an upright page on the dark one.
INSTANTIATE_TEST_SUITE_P(Backgrounds, EdgeSynth,
                         ::testing::Values(SynthCase{20, 4.0}, SynthCase{20, -4.0}, SynthCase{170, 4.0},
                                           SynthCase{170, -4.0}, SynthCase{20, 0.0}));

}  // namespace
