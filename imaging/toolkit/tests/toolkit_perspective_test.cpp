// The perspective from four point pairs and its warp, against OpenCV's getPerspectiveTransform and
// warpPerspective.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PythonReference.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

// Compares perspectives built from four point pairs with OpenCV's, first by where they carry
// points, then by the images they warp. Each quad lists its corners as top-left, top-right,
// bottom-left, bottom-right, and the order pairs source with target corners. The cases go to the
// reference in one stream and its answers are read back in the same order. For the warp, the
// perspective built the other way round tells which output pixels have a source position and which
// must stay 0.
struct Quad {
    int32_t p[8];  // x0, y0, ..., x3, y3
};

IKPerspective FromQuads(const Quad& s, const Quad& t) {
    IKPerspective m{};
    // A fatal assertion needs a function returning void, so a failure here is only recorded and
    // the caller goes on with whatever the matrix holds.
    EXPECT_EQ(ikPerspectiveFromPoints(s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5], s.p[6], s.p[7], t.p[0],
                                      t.p[1], t.p[2], t.p[3], t.p[4], t.p[5], t.p[6], t.p[7], &m),
              0);
    return m;
}

// Corners of a box of the given size near (x, y), each moved by up to `jitter`: top-left, top-right,
// bottom-left, bottom-right.
Quad Jittered(std::mt19937& rng, int32_t x, int32_t y, int32_t w, int32_t h, int32_t jitter) {
    std::uniform_int_distribution<int32_t> d(-jitter, jitter);
    // Values in a braced list are evaluated left to right, so the random offsets are drawn in the
    // order written; the same draws in a function call would have no fixed order.
    return Quad{{x + d(rng), y + d(rng), x + w + d(rng), y + d(rng), x + d(rng), y + h + d(rng),
                 x + w + d(rng), y + h + d(rng)}};
}

TEST(ToolkitPerspective, CarriesPointsAsOpenCvDoes) {
    std::mt19937 rng(116);
    std::vector<std::pair<Quad, Quad>> cases;
    Bytes in;
    for (int i = 0; i < 60; ++i) {
        std::uniform_int_distribution<int32_t> size(200, 3000), at(-500, 2000);
        const Quad s = Jittered(rng, at(rng), at(rng), size(rng), size(rng), 150);
        const Quad t = Jittered(rng, at(rng), at(rng), size(rng), size(rng), 150);
        cases.emplace_back(s, t);
        for (int32_t v : s.p) AppendValue(&in, v);
        for (int32_t v : t.p) AppendValue(&in, v);
    }
    const Bytes out = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "perspective", in);
    // Each case returns nine doubles, 9 × 8 = 72 bytes, so the exact size also catches a run that
    // stopped halfway.
    ASSERT_EQ(out.size(), cases.size() * 72) << "the reference did not run";
    std::uniform_real_distribution<double> where(-200.0, 3000.0);
    for (size_t i = 0; i < cases.size(); ++i) {
        double cv[9];
        std::memcpy(cv, out.data() + i * 72, sizeof cv);
        const IKPerspective ours = FromQuads(cases[i].first, cases[i].second);
        // The matrix is scaled so that its last coefficient is exactly 1, hence the comparison
        // without a tolerance.
        EXPECT_EQ(ours.c[8], 1.0);
        for (int k = 0; k < 20; ++k) {
            // The range is independent of the quads, so points outside the source quad are
            // compared too.
            const double x = where(rng), y = where(rng);
            double X = 0, Y = 0;
            ikPerspectiveApply(ours, x, y, &X, &Y);
            // The divisor that makes the mapping projective: both numerators are divided by it,
            // and it reaches zero on the horizon line.
            const double d = cv[6] * x + cv[7] * y + cv[8];
            const double cx = (cv[0] * x + cv[1] * y + cv[2]) / d, cy = (cv[3] * x + cv[4] * y + cv[5]) / d;
            if (std::abs(d) < 1e-3) continue;  // near the horizon line both run away
            EXPECT_NEAR(X, cx, 0.01) << "case " << i << " at " << x << "," << y;
            EXPECT_NEAR(Y, cy, 0.01) << "case " << i << " at " << x << "," << y;
        }
    }
}

TEST(ToolkitPerspective, IdentityAndShift) {
    const Quad s{{10, 20, 400, 35, 15, 300, 390, 310}};
    struct Case {
        int32_t dx, dy;
    } cases[] = {{0, 0}, {37, -12}, {-250, 900}};
    for (const Case& c : cases) {
        Quad t = s;
        for (int i = 0; i < 8; i += 2) {
            t.p[i] += c.dx;
            t.p[i + 1] += c.dy;
        }
        const IKPerspective m = FromQuads(s, t);
        // A pure shift leaves the bottom row at 0, 0, 1 and puts the offsets in the third column.
        // With (37, −12) the corner (10, 20) goes to (47, 8).
        const double expected[9] = {1, 0, double(c.dx), 0, 1, double(c.dy), 0, 0, 1};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m.c[i], expected[i], 1e-9) << c.dx << "," << c.dy << " c" << i;
    }
}

// A smooth image, so that OpenCV's 1/32-pixel positions change a sample by well under one level.
std::vector<uint8_t> Smooth(int32_t w, int32_t h, int32_t channels) {
    // Values stay between 68 and 188, so nothing wraps in the byte, and a sampled pixel cannot be
    // mistaken for the 0 of an unsampled one. The slope is at most 60 / 11, about 5.5 levels a
    // pixel, so 1/32 of a pixel along one axis changes a value by less than 0.2.
    std::vector<uint8_t> image(size_t(w) * h * channels);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < channels; ++c)
                image[(size_t(y) * w + x) * channels + c] =
                    uint8_t(128 + 60 * std::sin(x / 13.0 + c) * std::cos(y / 11.0 - c));
    return image;
}

struct WarpCase {
    int32_t w, h, layout;
    Quad s, t;
};

TEST(ToolkitPerspective, WarpWithinOneLevelOfOpenCv) {
    const std::vector<WarpCase> cases = {
        {90, 70, kIKGray, {{5, 4, 80, 8, 2, 60, 85, 66}}, {{0, 0, 100, 0, 0, 80, 100, 80}}},
        {90, 70, kIKRGB, {{10, 10, 70, 5, 12, 60, 75, 64}}, {{20, 30, 110, 25, 15, 95, 120, 100}}},
        {64, 48, kIKGray, {{0, 0, 63, 0, 0, 47, 63, 47}}, {{-10, -5, 50, 3, -4, 40, 60, 44}}},
        {64, 48, kIKRGB, {{3, 40, 60, 44, 1, 2, 62, 5}}, {{0, 0, 70, 0, 0, 50, 70, 50}}},  // upside down
    };
    Bytes in;
    struct Box {
        int32_t left, top, w, h;
    };
    std::vector<Box> boxes;
    std::vector<std::vector<uint8_t>> images;
    for (const WarpCase& c : cases) {
        const int32_t ch = c.layout == kIKGray ? 1 : 3;
        images.push_back(Smooth(c.w, c.h, ch));
        // These starting values are part of the expected box, which is more than the bounds of the
        // target corners: its left edge is never beyond the source width and its right edge never
        // below 0. The vertical limits work alike.
        int32_t left = c.w, right = 0, top = c.h, bottom = 0;
        for (int i = 0; i < 4; ++i) {
            left = std::min(left, c.t.p[2 * i]);
            right = std::max(right, c.t.p[2 * i]);
            top = std::min(top, c.t.p[2 * i + 1]);
            bottom = std::max(bottom, c.t.p[2 * i + 1]);
        }
        // Both edges belong to the box, hence the + 1. The third case spans −10 to 60 by −5 to 44
        // and gives 71 × 50.
        boxes.push_back({left, top, right - left + 1, bottom - top + 1});
        for (int32_t v : {c.w, c.h, ch, left, top, right - left + 1, bottom - top + 1}) AppendValue(&in, v);
        for (int32_t v : c.s.p) AppendValue(&in, v);
        for (int32_t v : c.t.p) AppendValue(&in, v);
        in.insert(in.end(), images.back().begin(), images.back().end());
    }
    const Bytes out = RunPythonReference(DEBIAN_PYTHON3, TOOLKIT_REFERENCE, "warp", in);
    ASSERT_FALSE(out.empty()) << "the reference did not run";
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const WarpCase& c = cases[i];
        const Box& b = boxes[i];
        const int32_t ch = c.layout == kIKGray ? 1 : 3;
        uint8_t* warped = nullptr;
        int32_t ow = 0, oh = 0;
        ASSERT_EQ(
            ikWarpPerspective(images[i].data(), c.w, c.h, c.layout, c.s.p[0], c.s.p[1], c.s.p[2], c.s.p[3],
                              c.s.p[4], c.s.p[5], c.s.p[6], c.s.p[7], c.t.p[0], c.t.p[1], c.t.p[2], c.t.p[3],
                              c.t.p[4], c.t.p[5], c.t.p[6], c.t.p[7], &warped, &ow, &oh),
            0);
        // The sizes must match before the loops below, since the reference image is indexed with
        // the returned width and height.
        ASSERT_EQ(ow, b.w);
        ASSERT_EQ(oh, b.h);
        ASSERT_LE(at + size_t(ow) * oh * ch, out.size());
        // Source and target are swapped, so this carries target positions back into the source
        // image.
        const IKPerspective back = FromQuads(c.t, c.s);
        int sampled = 0;
        for (int32_t y = 0; y < oh; ++y) {
            for (int32_t x = 0; x < ow; ++x) {
                double sx = 0, sy = 0;
                // Output pixel (0, 0) stands for the target position (left, top), so the box
                // corner is added before mapping back.
                ikPerspectiveApply(back, x + b.left, y + b.top, &sx, &sy);
                // The warp samples only up to width − 2 and height − 2. For the 64 × 48 source,
                // (62, 46) is the last position with a value.
                const bool inside = sx >= 0 && sx <= c.w - 2 && sy >= 0 && sy <= c.h - 2;
                sampled += inside;
                for (int32_t k = 0; k < ch; ++k) {
                    const size_t p = (size_t(y) * ow + x) * ch + k;
                    if (inside) {
                        EXPECT_NEAR(int(warped[p]), int(out[at + p]), 1)
                            << "case " << i << " at " << x << "," << y;
                    } else {
                        EXPECT_EQ(warped[p], 0) << "case " << i << " at " << x << "," << y;
                    }
                }
            }
        }
        // Without this a box lying mostly outside the source would pass on zeros alone; more than
        // half of its pixels must be sampled.
        EXPECT_GT(sampled, ow * oh / 2) << "case " << i;
        at += size_t(ow) * oh * ch;
        // The warp allocates a new image on each call, and the caller releases it.
        FreeMemory(warped);
    }
}

TEST(ToolkitPerspective, WarpEdges) {
    const std::vector<uint8_t> image(20 * 10, 200);
    uint8_t* out = nullptr;
    int32_t ow = 0, oh = 0;
    // Identity: the last column and row (sx > width − 2, sy > height − 2) stay 0.
    ASSERT_EQ(ikWarpPerspective(image.data(), 20, 10, kIKGray, 0, 0, 19, 0, 0, 9, 19, 9, 0, 0, 19, 0, 0, 9,
                                19, 9, &out, &ow, &oh),
              0);
    ASSERT_EQ(ow, 20);
    ASSERT_EQ(oh, 10);
    // Column 18 is exactly width − 2 and still sampled; row 8 below is the same limit for the
    // height of 10.
    EXPECT_EQ(out[18], 200);
    EXPECT_EQ(out[19], 0);
    EXPECT_EQ(out[8 * 20 + 5], 200);
    EXPECT_EQ(out[9 * 20 + 5], 0);
    FreeMemory(out);
    // Targets wholly right of the source width: the box starts at the width.
    ASSERT_EQ(ikWarpPerspective(image.data(), 20, 10, kIKGray, 0, 0, 19, 0, 0, 9, 19, 9, 30, 0, 49, 0, 30, 9,
                                49, 9, &out, &ow, &oh),
              0);
    // The left edge is the smaller of the source width 20 and the leftmost target 30, so the image
    // is 30 wide although the targets span only 20 columns.
    EXPECT_EQ(ow, 49 - 20 + 1);
    FreeMemory(out);
    // The released pointer is cleared so that the loop can check that a refused call leaves it
    // null.
    out = nullptr;
    for (const int32_t layout : {kIKRGBX, kIKXRGB, 0}) {
        EXPECT_EQ(ikWarpPerspective(image.data(), 20, 10, layout, 0, 0, 19, 0, 0, 9, 19, 9, 0, 0, 19, 0, 0, 9,
                                    19, 9, &out, &ow, &oh),
                  -4002);
        EXPECT_EQ(out, nullptr);
    }
}

}  // namespace
