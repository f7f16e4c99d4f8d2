// The skew angle of synthetic documents measured on their edge maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "SynthWorkingImage.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCGetSkewedAngle.h"

namespace {

struct SkewCase {
    double angle;
    int dpi, background;
    bool colour;
};

std::vector<SkewCase> Cases() {
    // -10 .. 10 degrees by 0.5; resolution, background and colour spread over the angles.
    std::vector<SkewCase> out;
    const int backgrounds[3] = {20, 200, 230};
    for (int i = 0; i <= 40; ++i)
        out.push_back({-10.0 + 0.5 * i, i % 2 ? 200 : 300, backgrounds[i % 3], (i / 2) % 2 == 1});
    return out;
}

std::vector<std::string> Keywords(const SkewCase& c) {
    char angle[32];
    std::snprintf(angle, sizeof angle, "angle=%.2f", c.angle);
    return {"dpi=" + std::to_string(c.dpi),
            "size=5x6.5",
            "mode=" + std::string(c.colour ? "rgb8" : "gray8"),
            "background=" + std::to_string(c.background),
            "noise=3",
            "paper=" + std::string(c.background > 100 ? "252" : "235"),
            "doc=3.5x4.5",
            "offset=0.75x1",
            angle,
            "text=latin",
            "lines=10",
            "marks=1",
            "seed=" + std::to_string(static_cast<int>(c.angle * 2 + 40))};
}

// Each page measured twice gives one angle. Measured on these noise-free pages: the bins hold the
// tangents from their angle up to the next, so the mean leans half a step toward 0 and angles on the
// half degree often come out a tenth short; at +-0.5 degrees on 200-dpi edges the flat pairs' bin 0
// joins the best window and pulls them 0.2 toward 0. So: every page within 0.2, at least 39 of the 41
// within a tenth (the step's float rounding allowed), the median error at most a tenth.
TEST(SkewSynth, AnglesWithinATenthOfTheTruth) {
    std::vector<double> errors;
    for (const SkewCase& c : Cases()) {
        SynthWorking work;
        ASSERT_TRUE(work.Build(Keywords(c), c.background, 6));
        ASSERT_EQ(cdcFindInitPositions(&work.info), 1);
        double angle = 99;
        ASSERT_EQ(cdcGetSkewedAngle(0xF0, &work.info, 5, &angle, 2, 3, 0.1f, 108), 1) << c.angle;
        const std::string what = "angle " + std::to_string(c.angle) + " dpi " + std::to_string(c.dpi) +
                                 " background " + std::to_string(c.background) +
                                 (c.colour ? " colour" : " gray");
        EXPECT_NEAR(angle, c.angle, 0.2 + 1e-6) << what;
        double again = 99;
        ASSERT_EQ(cdcGetSkewedAngle(0xF0, &work.info, 5, &again, 2, 3, 0.1f, 108), 1);
        EXPECT_EQ(again, angle) << "the same samples on a second run: " << what;
        errors.push_back(std::abs(angle - c.angle));
        std::printf("%s: measured %.2f\n", what.c_str(), angle);
    }
    const auto within = std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 0.1 + 1e-6; });
    EXPECT_GE(within, 39);
    std::sort(errors.begin(), errors.end());
    std::printf("median |error| %.3f, P95 %.3f\n", errors[errors.size() / 2],
                errors[errors.size() * 95 / 100]);
    EXPECT_LE(errors[errors.size() / 2], 0.1 + 1e-6);
}

TEST(SkewSynthBox, RoughBoxEnclosesTheDocument) {
    // The truth's corners at 100 dpi lie inside the rough box.
    for (const SkewCase& c : {SkewCase{7.5, 300, 20, false}, SkewCase{-4.0, 200, 230, true}}) {
        SynthWorking work;
        ASSERT_TRUE(work.Build(Keywords(c), c.background, 6));
        ASSERT_EQ(cdcFindInitPositions(&work.info), 1);
        const double s = 100.0 / c.dpi;
        const std::vector<Point> corners = Corners(work.truth);
        ASSERT_EQ(corners.size(), 4u);
        for (const Point& p : corners) {
            EXPECT_GE(p.x * s, work.info.nDocPos_Left) << p.x;
            EXPECT_LE(p.x * s, work.info.nDocPos_Right) << p.x;
            EXPECT_GE(p.y * s, work.info.nDocPos_Top) << p.y;
            EXPECT_LE(p.y * s, work.info.nDocPos_Bottom) << p.y;
        }
    }
}

}  // namespace
