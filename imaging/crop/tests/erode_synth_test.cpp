// DeskewCrop with the automatic edge clean-up on generated skewed pages with dark rims: the read path
// erodes the rims of the cut, straightened page (dark rims with 0x02 and 0x82, torn edges with the
// torn-edge mode 0x82), and leaves them without.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "ContStep.h"
#include "CropBlock.h"
#include "CropRun.h"
#include "TempDir.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "include/Lumetra.h"

namespace {

// Mean luma of the band `depth` pixels deep along the four edges.
double EdgeBand(const std::vector<uint8_t>& px, int w, int h, int bpp, int depth) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= depth && y >= depth && x < w - depth && y < h - depth) continue;
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * bpp];
            sum += bpp == 1 ? p[0] : 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            ++n;
        }
    return sum / static_cast<double>(n);
}

TEST(DeskewCropEdgeCleanup, RimsOfTheStraightenedPageArePainted) {
    struct Case {
        const char* name;
        bool colour;
        const char* rim;
        bool automaticPaints;  // without the torn-edge mode, the cleaning drops the unstable torn depths
    } cases[] = {{"gray dark rims", false, "rim=ltrb,0.06,dark", true},
                 {"colour torn rims", true, "rim=ltrb,0.1,torn", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderedPage page;
        ASSERT_TRUE(Render(
            {"dpi=200", "size=5x6", c.colour ? "mode=rgb8" : "mode=gray8", "background=20", "paper=235",
             "doc=3x4", "offset=1x1", "angle=2.5", "text=latin", "lines=8", "seed=5", "rimlevel=50", c.rim},
            &page));
        const int bpp = c.colour ? 3 : 1;
        double band[3] = {0, 0, 0};
        const uint8_t modes[3] = {0, EDGE_AUTOMODE, EDGE_AUTOMODE | EDGE_AUTOTEARMODE};
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(m);
            cdcResetCDC();
            NIDATA ni;
            std::memset(&ni, 0, sizeof ni);
            ni.InImage.ScanType = 1;
            ni.InImage.ScanMode = c.colour ? LM_MODE_RGB : LM_MODE_GRAY;
            ni.InImage.BitsPerPixel = static_cast<uint8_t>(bpp * 8);
            ni.InImage.SamplePerPixel = static_cast<uint8_t>(bpp);
            ni.InImage.Pixel = static_cast<uint32_t>(page.width);
            ni.InImage.Line = static_cast<uint32_t>(page.height);
            ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * bpp);
            ni.InImage.XRes = ni.InImage.YRes = 200;
            ni.InImage.CurPages = 1;
            ni.OutImage.AutoCrop = 0x11;
            ni.OutImage.Rotate = 1;
            ni.OutImage.EdgeCleanup = modes[m];
            ni.OutImage.Gray.BackgroundColor = 255;
            ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG =
                ni.OutImage.Color.BackgroundColorB = 255;
            const Cropped cut = Crop(page.px.data(), ni, bpp * 8);
            ASSERT_EQ(cut.result, 0);
            EXPECT_EQ(cut.status, 0);
            ASSERT_FALSE(cut.px.empty());
            const int w = static_cast<int>(cut.width), h = static_cast<int>(cut.height);
            EXPECT_NEAR(w, 600, 20);
            EXPECT_NEAR(h, 800, 20);
            band[m] = EdgeBand(cut.px, w, h, bpp, 6);
        }
        cdcResetCDC();
        // The rim at level 50 darkens the edge band without the clean-up; paper (235) after it.
        EXPECT_LT(band[0], 170);
        if (c.automaticPaints) {
            EXPECT_GT(band[1], 215);
        }
        EXPECT_GT(band[2], 215);
    }
}

// With the model's DocumentAnalysisAdaptiveMode on, a dark coloured page (no strong rim to measure) is
// painted only where the output has no page under it: the pixels the straightening brought in (pad
// colour without the clean-up) and the row next to them; the page's own pixels stay as they were.
TEST(DeskewCropEdgeCleanup, AdaptiveModePaintsADarkPageOnlyOutsideIt) {
    RenderedPage page;
    ASSERT_TRUE(Render({"dpi=200", "size=5x6", "mode=rgb8", "background=20", "paper=25,45,120", "doc=3x4",
                        "offset=1x0", "angle=2", "seed=7"},
                       &page));
    auto crop = [&](uint8_t edge) {
        TempDir dir;
        {
            std::ofstream ini(dir.file("Lumetra.ini"));
            ini << "[0A1B04C5]\nDocumentAnalysisAdaptiveMode=1\n";
        }
        SetLibraryPathCache(dir.path().c_str());
        cdcResetCDC();
        NIDATA ni = CropBlock(page.width, page.height, page.dpi, LM_MODE_RGB, 24);
        ni.OutImage.EdgeCleanup = edge;
        Cropped c = Crop(page.px.data(), ni, 24);
        SetLibraryPathCache("");
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.status, 0);
        return c;
    };
    const Cropped plain = crop(0), adaptive = crop(EDGE_AUTOMODE);
    cdcResetCDC();
    ASSERT_FALSE(plain.px.empty());
    ASSERT_EQ(adaptive.width, plain.width);
    ASSERT_EQ(adaptive.height, plain.height);
    const int w = static_cast<int>(plain.width), h = static_cast<int>(plain.height);
    auto padded = [&](int x, int y) {
        const uint8_t* p = &plain.px[(static_cast<size_t>(y) * w + x) * 3];
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    };
    auto nearPad = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h && padded(x + dx, y + dy))
                    return true;
        return false;
    };
    long pad = 0, changedInside = 0, changedOutside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 3;
            const bool changed = std::memcmp(&plain.px[i], &adaptive.px[i], 3) != 0;
            pad += padded(x, y);
            (nearPad(x, y) ? changedOutside : changedInside) += changed;
        }
    EXPECT_GT(pad, 100) << "the document reaches past the top: the output has outside pixels";
    EXPECT_GT(changedOutside, 0) << "the band next to the outside pixels is painted";
    EXPECT_EQ(changedInside, 0);
}

}  // namespace
