// The edges at the input resolution around the page core's borders, on drawn pages: a turned document on
// a background (4 x 4 samples a pixel), with the coarse lines off by what the 100-dpi analysis leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "crop/CDCRefineBorders.h"

namespace {

constexpr int kDpi = 300, kW = 1500, kH = 1800;

struct Drawn {
    std::vector<uint8_t> px;
    CDCEdgeLines truth;  // the document's edges
};

// A 3 x 4 in document turned by `angle` degrees (counter-clockwise on screen) about the page centre, at
// `paper` on `background`, with a `rim` px band of `rimLevel` inside its edge and a white band `band` px
// wide at the right frame.
Drawn Draw(double angle, int background, int paper, int rim, int rimLevel, int band) {
    Drawn d;
    d.px.assign(static_cast<size_t>(kW * kH), 0);
    const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double cx = kW / 2.0, cy = kH / 2.0, hw = 1.5 * kDpi, hh = 2.0 * kDpi;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double px = x + (i + 0.5) / 4 - cx, py = y + (j + 0.5) / 4 - cy;
                    // Document frame: u right, v down, turned back.
                    const double u = c * px - s * py, v = s * px + c * py;
                    const double inX = hw - std::fabs(u), inY = hh - std::fabs(v);
                    int level = background;
                    if (inX >= 0 && inY >= 0) level = std::min(inX, inY) < rim ? rimLevel : paper;
                    sum += level;
                }
            d.px[static_cast<size_t>(y * kW + x)] =
                static_cast<uint8_t>(x >= kW - band ? 255 : sum / 16 + 0.5);
        }
    // tan = -tan(angle); top y = off + tan x through the turned top-left corner, etc.
    const double t = -std::tan(a);
    auto corner = [&](double u, double v) {
        return std::pair<double, double>{cx + c * u + s * v, cy - s * u + c * v};
    };
    const auto tl = corner(-hw, -hh), br = corner(hw, hh);
    d.truth.tan = t;
    d.truth.offset[0] = tl.second - t * tl.first;
    d.truth.offset[1] = tl.first + t * tl.second;
    d.truth.offset[2] = br.first + t * br.second;
    d.truth.offset[3] = br.second - t * br.first;
    return d;
}

CDCSourceView View(const Drawn& d) {
    CDCSourceView v;
    v.px = d.px.data();
    v.bytes = 1;
    v.width = kW;
    v.height = kH;
    v.stride = kW;
    v.xres = v.yres = kDpi;
    return v;
}

TEST(RefineBorders, EdgesOfDrawnDocuments) {
    struct Case {
        const char* what;
        double angle;
        int background, paper, rim, rimLevel, band;
        double shift[4];  // coarse line minus the edge, outward positive (px)
        double angleError;
        int learned;  // learned background (-1: none)
        CDCRefineResult result;
    };
    const Case cases[] = {
        {"straight, borders outside", 0, 20, 235, 0, 0, 0, {3, 3, 3, 3}, 0, 20, kRefineDone},
        {"small turn under-read", 0.5, 200, 250, 0, 0, 0, {2, -4, 5, -3}, -0.2, 200, kRefineDone},
        {"large turn", -12, 40, 235, 0, 0, 0, {-5, 6, 0, 4}, 0.3, 40, kRefineDone},
        {"paper just brighter than the background",
         4,
         230,
         252,
         0,
         0,
         0,
         {2, 3, 2, 3},
         0.1,
         230,
         kRefineDone},
        {"dark rim counts as document", 3, 20, 235, 18, 60, 0, {4, 4, 4, 4}, 0, 20, kRefineDone},
        {"right border on a white band at the frame", 1, 20, 235, 0, 0, 30, {0, 2, 0, 2}, 0, 20, kRefineDone},
        {"borders inside the document", 2, 20, 235, 0, 0, 0, {-80, -80, -80, -80}, 0, 20, kRefineCutsDoc},
        {"paper on a background of its own level",
         1,
         235,
         235,
         0,
         0,
         0,
         {2, 2, 2, 2},
         0,
         235,
         kRefineCutsDoc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn d = Draw(c.angle, c.background, c.paper, c.rim, c.rimLevel, c.band);
        CDCEdgeLines coarse = d.truth;
        coarse.tan = -std::tan((c.angle + c.angleError) * M_PI / 180);
        const int out[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) coarse.offset[k] += out[k] * c.shift[k];
        // The right border at the frame: the page core's touching test puts it on the last column.
        if (c.band > 0) coarse.offset[2] = kW - 1 + coarse.tan * kH / 2;
        CDCEdgeLines got;
        ASSERT_EQ(cdcRefineBorders(View(d), coarse, c.learned, &got), c.result);
        if (c.result != kRefineDone) continue;
        EXPECT_NEAR(std::atan(got.tan), std::atan(d.truth.tan), 0.01 * M_PI / 180);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(got.measured[k], 1) << k;
            EXPECT_NEAR(got.offset[k], d.truth.offset[k], 0.5) << k;
        }
    }
}

}  // namespace
