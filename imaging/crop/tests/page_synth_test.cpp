// Generated pages through the continuous step in page mode: angle, output size and origin against the
// truth of the document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ContStep.h"
#include "crop/CDCCropDeskewCont.h"

namespace {

struct PageCase {
    bool colour;
    int dpi, background;
    const char* doc;  // synth size name or WxH
    const char* page;
    double angle;
    bool jpeg;
};

// Noise, text and seed are the same for every case, so a case gives the same page on every run.
// The paper is brighter than the background in both settings: 250 over 200, and 235 over 20.
std::vector<std::string> Keywords(const PageCase& c, const char* offset) {
    char angle[32];
    // Writes two decimals where std::to_string would write six. The longest value here,
    // angle=-10.00, takes 12 of the 32 characters.
    std::snprintf(angle, sizeof angle, "angle=%.2f", c.angle);
    std::vector<std::string> k = {"dpi=" + std::to_string(c.dpi),
                                  std::string("size=") + c.page,
                                  std::string("mode=") + (c.colour ? "rgb8" : "gray8"),
                                  "background=" + std::to_string(c.background),
                                  "noise=3",
                                  std::string("paper=") + (c.background > 100 ? "250" : "235"),
                                  std::string("doc=") + c.doc,
                                  std::string("offset=") + offset,
                                  angle,
                                  "text=latin",
                                  "lines=12",
                                  "seed=7"};
    if (c.jpeg) k.push_back("jpeg=75");
    return k;
}

// The renderer's own truth is the reference: its corners and document size are compared with the
// size, origin and angle that the step reports.
TEST(PageModeSynth, AngleSizeAndOriginMatchTheTruth) {
    // Every value of each column occurs at least once.
    const PageCase cases[] = {
        {false, 300, 200, "a5", "a4", 0.0, false},         {true, 200, 20, "4x6", "6x8", 0.3, false},
        {false, 200, 20, "a4", "10x13.5", -0.3, true},     {true, 300, 200, "a5", "a4", 2.5, false},
        {false, 300, 20, "4x6", "6x8", -2.5, true},        {true, 200, 200, "a4", "10x13.5", 6.0, false},
        {false, 200, 200, "a5", "a4", -6.0, false},        {true, 300, 20, "4x6", "7x9", 10.0, true},
        {false, 300, 200, "a5", "8.5x11.5", -10.0, false},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(std::string(c.colour ? "colour " : "gray ") + std::to_string(c.dpi) + " dpi, bg " +
                     std::to_string(c.background) + ", " + c.doc + ", angle " + std::to_string(c.angle) +
                     (c.jpeg ? ", jpeg" : ""));
        RenderedPage p;
        ASSERT_TRUE(Render(Keywords(c, "1x1.2"), &p));
        const std::vector<Point> corners = Corners(p.truth);
        // Stops the test on any other count, because corners[0] is read further down.
        ASSERT_EQ(corners.size(), 4u);
        double tw = 0, th = 0;
        ASSERT_TRUE(DocSize(p.truth, &tw, &th));
        // The reset drops the state of the page before. Page mode has to be set again for every
        // page, since one step uses it up.
        cdcResetCDC();
        cdcSetPageMode(1);
        const StepResult r = RunStep(p, StepOptions{});
        const CDCDocInfo* doc = cdcGetDocInfo();
        // The window lies on the paper's edge: the size within 2 px at 300 dpi, the origin within 3.
        const double tol = 2.0 * c.dpi / 300, originTol = 3.0 * c.dpi / 300;
        // Width and height come first, then the origin against the first corner; the loop below
        // picks the tolerance by this order.
        const double errs[4] = {r.dstWidth - tw, r.dstHeight - th, doc->nDocOriginX - corners[0].x,
                                doc->nDocOriginY - corners[0].y};
        std::printf(
            "%s %d dpi bg %d %s %.1f%s: angle %.3f, size error %.1f x %.1f, origin error %.1f, %.1f px\n",
            c.colour ? "colour" : "gray", c.dpi, c.background, c.doc, c.angle, c.jpeg ? " jpeg" : "",
            static_cast<double>(r.angle), errs[0], errs[1], errs[2], errs[3]);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.request, 0);
        EXPECT_NEAR(r.angle, c.angle, 0.1);
        for (int i = 0; i < 4; ++i) EXPECT_LE(std::fabs(errs[i]), i < 2 ? tol : originTol) << i;
        // The size can be read from several places, which must all agree with the result of the
        // step.
        EXPECT_EQ(cdcGetOutputInfo()->OutWidth, r.dstWidth);
        EXPECT_EQ(cdcDstWidth(), r.dstWidth);
        EXPECT_EQ(cdcDstHeight(), r.dstHeight);
        EXPECT_EQ(cdcGetPageMode(), 0) << "the one-shot page mode is used up";
    }
}

TEST(PageModeSynth, EdgeDocumentsAndExtraCrops) {
    struct Row {
        const char* what;
        std::vector<std::string> keywords;
        int64_t extraL, extraR;
    };
    // A page of 1500 x 1800 px. Document, offset and angle are left out here, as each case adds
    // its own.
    const std::vector<std::string> base = {"dpi=300",        "size=5x6", "mode=gray8",
                                           "background=200", "noise=3",  "paper=250",
                                           "text=latin",     "lines=6",  "seed=5"};
    // Takes the keywords by value and puts the base in front of them, so base itself stays
    // unchanged for the next case.
    auto with = [&](std::vector<std::string> k) {
        k.insert(k.begin(), base.begin(), base.end());
        return k;
    };
    {
        SCOPED_TRACE("a document 0.79 in wide: the whole strip");
        RenderedPage p;
        // 0.79 in are 237 px, just under the 240 px that 0.8 in need at 300 dpi.
        ASSERT_TRUE(Render(with({"doc=0.79x3", "offset=2x1", "angle=0"}), &p));
        cdcResetCDC();
        cdcSetPageMode(1);
        const StepResult r = RunStep(p, StepOptions{});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.dstWidth, p.width);
        EXPECT_EQ(r.dstHeight, p.height);
        EXPECT_EQ(r.angle, 0.0f);
        // The step reports status 0 and returns the uncropped strip, so this flag is what tells a
        // caller that the crop failed.
        EXPECT_EQ(cdcGetCDCInfo()->IsFailedA, 1);
    }
    {
        SCOPED_TRACE("a document over the left edge");
        RenderedPage p;
        ASSERT_TRUE(Render(with({"doc=3x4", "offset=-0.5x1", "angle=0"}), &p));
        cdcResetCDC();
        cdcSetPageMode(1);
        const StepResult r = RunStep(p, StepOptions{});
        EXPECT_EQ(r.status, 0);
        // The border is held at the first column instead of going negative.
        EXPECT_EQ(cdcGetCDCInfo()->nBorderPos_L_X, 0);
        // The document runs from -0.5 in to 2.5 in, so 2.5 in of it lie on the page: 750 px, with
        // 9 px allowed either way.
        EXPECT_NEAR(static_cast<double>(r.dstWidth), 2.5 * p.dpi, 3 * p.dpi / 100.0);
    }
    {
        SCOPED_TRACE("extra crops");
        RenderedPage p;
        ASSERT_TRUE(Render(with({"doc=1x3", "offset=2x1", "angle=0"}), &p));
        int64_t widths[3] = {};
        // The document is 300 px wide. Taking 15 px off each side leaves 270 px; taking 40 px
        // leaves 220 px or 0.73 in, which is under the limit of 0.8 in.
        const int64_t extra[3] = {0, -15, -40};  // 300-dpi units a side: none, 0.05 in, 0.13 in
        for (int i = 0; i < 3; ++i) {
            // Every width is measured from a fresh state. The first pass, without an extra crop,
            // is the reference for the other two and must come first.
            cdcResetCDC();
            cdcSetPageMode(1);
            StepOptions o;
            o.extraL = o.extraR = extra[i];
            const StepResult r = RunStep(p, o);
            EXPECT_EQ(r.status, 0);
            widths[i] = r.dstWidth;
        }
        std::printf("extra crop widths: %ld, %ld, %ld\n", static_cast<long>(widths[0]),
                    static_cast<long>(widths[1]), static_cast<long>(widths[2]));
        EXPECT_NEAR(static_cast<double>(widths[1]), static_cast<double>(widths[0] - 30), 6.0) << "applied";
        // The widths are equal to the pixel because the extra crop is dropped whole and not
        // reduced until it fits.
        EXPECT_EQ(widths[2], widths[0]) << "leaving less than 0.8 in: not applied";
    }
}

}  // namespace
