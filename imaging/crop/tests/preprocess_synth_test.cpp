// Generated pages through background detection and preprocessing: the rough box and the skew angle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SynthWorkingImage.h"
#include "core/Memory.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCGetBackground.h"
#include "crop/CDCGetSkewedAngle.h"
#include "crop/CDCInfoSettings.h"

namespace {

struct PageCase {
    double angle;
    int dpi, background;
    bool colour;
};

// Runs the chain by hand: gather a background sample, find its level, preprocess the page into the
// rough box, then measure the angle. Each call works on what the one before has filled in, so the
// order is fixed.
TEST(PreprocessSynth, MeasuredBackgroundThenBoxAndAngle) {
    const PageCase cases[] = {
        {3.5, 300, 200, false}, {-6.0, 200, 20, true}, {8.0, 300, 230, true}, {-1.5, 200, 200, false}};
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.angle);
        char angle[32];
        std::snprintf(angle, sizeof angle, "angle=%.2f", c.angle);
        // The document is placed 1 in down the page, which leaves bare background above it for the
        // sample.
        auto page = synth::Page::FromKeywords({"dpi=" + std::to_string(c.dpi), "size=5x6.5",
                                               std::string("mode=") + (c.colour ? "rgb8" : "gray8"),
                                               "background=" + std::to_string(c.background), "noise=3",
                                               std::string("paper=") + (c.background > 100 ? "252" : "235"),
                                               "doc=3.5x4.5", "offset=0.75x1", angle, "text=latin",
                                               "lines=10", "seed=5"});
        const auto& g = page->geometry();
        const int ch = g.mode == synth::Mode::Rgb8 ? 3 : 1;
        const int64_t w = g.width, h = g.height, step = w * ch;
        std::vector<uint8_t> px(static_cast<size_t>(step * h));
        ASSERT_TRUE(page->ReadRows(static_cast<uint32_t>(h), px.data()));
        const int dpi = static_cast<int>(g.dpi);

        // The background from the lines above the document.
        const int64_t wanted = dpi / 4;
        // A quarter inch of lines, which is 75 at 300 dpi and 50 at 200.
        std::vector<uint8_t> sample(static_cast<size_t>(step * wanted));
        int lines = 0;
        // The number of lines comes back in lines and is handed to the next call together with the
        // sample.
        ASSERT_EQ(cdcGetBackground(px.data(), sample.data(), w, h, 8, ch, 0, step, dpi, dpi, wanted, step, 18,
                                   &lines, nullptr),
                  1);
        CDCBackgroundInfo bg{};
        CDCInputInfo in{};
        CDCInfo info{};
        const int pad[3] = {0, 0, 0};
        ASSERT_EQ(cdcFindBackgroundColor(&bg, &in, 1, 0, 1, c.colour, 1, 0, px.data(), sample.data(), 8, ch,
                                         0, w, step, w, step, lines, dpi, dpi, 0, pad),
                  1);
        // The page has a noise of 3, so the level is compared with a margin of 4.
        EXPECT_NEAR(bg.BackgroundValA, c.background, 4);
        // Set by hand because no model check runs here; colour differences are used on colour
        // pages only.
        bg.DoUseBackgroundLum = 1;
        bg.DoUseBackgroundChr = c.colour;
        in.XResolution = in.YResolution = dpi;
        in.IsFirstStrip = 1;
        in.IsPageMode = 1;
        info.DisableDetectBadPixels = 0;
        // The -1 shows whether the bad-pixel count has been written at all.
        int words[2] = {0, -1};
        ASSERT_EQ(cdcPreprocessing(words, &bg, &in, &info, 0, 0, 0.06, px.data(), 8, ch, 0, w, h, step), 1);
        EXPECT_EQ(words[1], 0) << "no bad sensor columns on a generated page";
        // The box is in pixels of the 100 dpi sample and the truth in page pixels: x = 900 at 300
        // dpi becomes 300.
        const double s = 100.0 / dpi;
        const std::vector<Point> corners = Corners(page->TruthJson());
        ASSERT_EQ(corners.size(), 4u);
        // The box may be larger than the document, but no corner may fall outside it.
        for (const Point& p : corners) {
            EXPECT_GE(p.x * s, info.nDocPos_Left) << p.x;
            EXPECT_LE(p.x * s, info.nDocPos_Right) << p.x;
            EXPECT_GE(p.y * s, info.nDocPos_Top) << p.y;
            EXPECT_LE(p.y * s, info.nDocPos_Bottom) << p.y;
        }
        // 99 is far from every tested angle, so a result left unset cannot pass.
        double measured = 99;
        ASSERT_EQ(cdcGetSkewedAngle(0xF0, &info, 5, &measured, 2, 3, 0.1f, 108), 1);
        EXPECT_NEAR(measured, c.angle, 0.2);
        std::printf("angle %.2f dpi %d background %d: level %d, measured %.2f\n", c.angle, dpi, c.background,
                    bg.BackgroundValA, measured);
        // The two delete calls take only in and info, so the lines held by bg are released one by
        // one; either may be null.
        cdcDeleteInputInfo(&in);
        cdcDeleteCDCInfo(&info);
        for (int32_t** p : {&bg.pBgPixelCompA, &bg.pBgLineA})
            if (*p != nullptr) FreeMemoryInternal(*p);
    }
}

}  // namespace
