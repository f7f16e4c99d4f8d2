// The page analysis of the multi-document crop on hand-made pages: input checks, the 300-dpi step, the
// margins, the edge test, the single-document modes and the documents in page pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "multicrop/MultiCropDeskew.h"

namespace {

// Runs the page analysis on pages drawn in memory and checks result code, message, counts and
// document ranges. A Page turns rectangles in inches into pixels, Analyse wraps it in a
// MultiCropPage and runs one MultiCropAnalysis, and the tests compare the Outcome it returns. The
// Outcome holds copies, because the analysis and its lists end with Analyse. Each call builds its
// own scan block, so no state passes from one case to the next.
struct Rect {
    double x0, y0, x1, y1;  // inches
};

// A page of w x h inches at the given resolutions: black background 15, documents at 230.
struct Page {
    // These stay declared before pixels: members are initialised in declaration order, and the
    // size of pixels is computed from w, h and bpp.
    uint64_t w, h;
    int bpp;
    uint16_t xres, yres;
    std::vector<unsigned char> pixels;
    Page(double inchesW, double inchesH, uint16_t xr, uint16_t yr, bool colour, const std::vector<Rect>& docs)
        : w(uint64_t(inchesW * xr)),
          h(uint64_t(inchesH * yr)),
          bpp(colour ? 3 : 1),
          xres(xr),
          yres(yr),
          pixels(w * h * bpp, 15) {
        for (const Rect& r : docs)
            Fill(uint64_t(r.x0 * xr), uint64_t(r.y0 * yr), uint64_t(r.x1 * xr), uint64_t(r.y1 * yr), 230);
    }
    // Ends are exclusive and nothing is clipped, so the caller keeps the range inside the page.
    // All channels get the same level, which makes colour pages gray in content.
    void Fill(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, unsigned char level) {
        for (uint64_t y = y0; y < y1; ++y)
            for (uint64_t x = x0; x < x1; ++x)
                for (int k = 0; k < bpp; ++k) pixels[(y * w + x) * bpp + k] = level;
    }
};

struct Outcome {
    // The start values are ones the tests do not expect, so a field that was never filled in fails
    // its check.
    long result = -99;
    int count = -1, found = -1;
    std::string message;
    std::vector<int> strX, strY, endX, endY;
    uint8_t outMode = 0;
};

// A mode of 0 picks the scan mode that fits the page: 4 for three channels, 2 for one. The other
// defaults describe an ordinary run, so a case names only what it changes.
Outcome Analyse(const Page& p, int mode = 0, uint8_t background = 0, int autoCrop = 0x81, double margin = 2.0,
                double lastMargin = 2.0, uint8_t outMode = 0, bool nullSource = false) {
    NIDATA ni{};
    ni.InImage.ScanMode = uint8_t(mode != 0 ? mode : (p.bpp == 3 ? 4 : 2));
    ni.OutImage.OutMode = outMode;
    MultiCropPage page;
    page.pSrc = nullSource ? nullptr : p.pixels.data();
    page.xsize = p.w;
    page.ysize = p.h;
    page.mode = ni.InImage.ScanMode;
    page.resolution_X = p.xres;
    page.resolution_Y = p.yres;
    page.up_reduce_mm = page.down_reduce_mm = page.left_reduce_mm = margin;
    // The right side has its own value, so that a case can have a margin on one side alone.
    page.right_reduce_mm = lastMargin;
    page.option = 2;
    page.IsAutoCrop = autoCrop;
    page.background_in = background;
    page.pNi = &ni;
    MultiCropAnalysis analysis(page);
    Outcome o;
    o.result = analysis.Run();
    o.count = analysis.Count();
    o.found = analysis.Found();
    o.message = analysis.Message();
    // Read after Run(), which may fill in the out mode in the scan block.
    o.outMode = ni.OutImage.OutMode;
    const MCDDocumentLists& d = analysis.Documents();
    // Found(), not Count(), bounds the copy, so the lists must hold that many entries whatever the
    // result was.
    for (int i = 0; i < o.found; ++i) {
        o.strX.push_back(d.str_x[i]);
        o.strY.push_back(d.str_y[i]);
        o.endX.push_back(d.end_x[i]);
        o.endY.push_back(d.end_y[i]);
    }
    if (o.result == kMCDDocuments) {
        EXPECT_NE(analysis.Angles(), nullptr);
    }
    return o;
}

const std::vector<Rect> kOne = {{0.5, 0.5, 2.5, 2.0}};
// Two on top and one at the lower left; their joint box runs from 0.3 to 4.3 inches across and
// from 0.3 to 3.6 down.
const std::vector<Rect> kThree = {{0.3, 0.3, 2.0, 1.6}, {2.6, 0.3, 4.3, 1.6}, {0.3, 2.3, 2.0, 3.6}};

TEST(MultiCropAnalysis, InputChecks) {
    const Page gray(3, 2.5, 300, 300, false, kOne);
    // The first case passes 0x82 as the out mode too, so a difference between the two modes cannot
    // be what gets it refused.
    const struct {
        const char* what;
        Outcome o;
        long result;
    } cases[] = {
        {"mode 0x82", Analyse(gray, 0x82, 0, 0x81, 2.0, 2.0, 0x82), kMCDRefused},
        {"32-bit mode 8", Analyse(gray, 8), kMCDRefused},
        {"background 150 accepted", Analyse(gray, 0, 150), kMCDDocuments},
        {"background 151", Analyse(gray, 0, 151), kMCDRefused},
        {"out mode other than the scan mode", Analyse(gray, 0, 0, 0x81, 2.0, 2.0, 4), kMCDRefused},
        {"no source", Analyse(gray, 0, 0, 0x81, 2.0, 2.0, 0, true), kMCDRefused},
    };
    for (const auto& c : cases) EXPECT_EQ(c.o.result, c.result) << c.what << ": " << c.o.message;
    EXPECT_EQ(Analyse(gray).outMode, 2) << "out mode 0 takes the scan mode";
    // The index follows the order of the table above: entry 4 is the case with the differing out
    // mode.
    EXPECT_EQ(cases[4].o.outMode, 4) << "a differing out mode stays";
}

TEST(MultiCropAnalysis, DocumentsInPagePixelsAtEveryResolutionStep) {
    const struct {
        const char* what;
        uint16_t xres, yres;
        bool colour;
        double margin, lastMargin;
    } cases[] = {
        {"600 dpi, no 300-dpi step", 600, 600, false, 2.0, 2.0},
        {"601 x 300 dpi, 300-dpi step across only", 601, 300, true, 2.0, 2.0},
        {"1200 dpi, ratio 4", 1200, 1200, false, 2.0, 2.0},
        {"1200 dpi colour", 1200, 1200, true, 2.0, 2.0},
        {"150 dpi, margins 0.0", 150, 150, false, 0.0, 0.0},
        {"150 dpi, margins 0.0 but 0.1 mm", 150, 150, true, 0.0, 0.1},
    };
    for (const auto& c : cases) {
        // Drawing truncates to whole pixels: at 601 dpi the left edge is drawn at 300, while the
        // check below expects 300.5. The slack covers this.
        const Page page(3, 2.5, c.xres, c.yres, c.colour, kOne);
        const Outcome o = Analyse(page, 0, 0, 0x81, c.margin, c.lastMargin);
        ASSERT_EQ(o.result, kMCDDocuments) << c.what << ": " << o.message;
        ASSERT_EQ(o.found, 1) << c.what;
        // One analysis pixel (100 dpi) and one 300-dpi pixel of slack, in page pixels.
        const double tx = c.xres / 100.0 + c.xres / 300.0 + 1, ty = c.yres / 100.0 + c.yres / 300.0 + 1;
        // At 600 dpi the slack is 6 + 2 + 1 = 9 pixels round 300 and 1500; at 150 dpi it is 1.5 +
        // 0.5 + 1 = 3.
        EXPECT_NEAR(o.strX[0], 0.5 * c.xres, tx) << c.what;
        EXPECT_NEAR(o.endX[0], 2.5 * c.xres, tx) << c.what;
        EXPECT_NEAR(o.strY[0], 0.5 * c.yres, ty) << c.what;
        EXPECT_NEAR(o.endY[0], 2.0 * c.yres, ty) << c.what;
    }
}

TEST(MultiCropAnalysis, SingleDocumentModes) {
    const Page page(4.6, 4, 150, 150, false, kThree);
    const struct {
        const char* what;
        int autoCrop;
        int found, count;
    } cases[] = {
        {"0x81: every document", 0x81, 3, 3},
        {"0x21: their joint box", 0x21, 1, 1},
        {"1: their joint box", 1, 1, 1},
    };
    for (const auto& c : cases) {
        const Outcome o = Analyse(page, 0, 0, c.autoCrop);
        ASSERT_EQ(o.result, kMCDDocuments) << c.what << ": " << o.message;
        EXPECT_EQ(o.found, c.found) << c.what;
        EXPECT_EQ(o.count, c.count) << c.what;
        // At 150 dpi the joint box is 45 to 645 across and ends at 540 down. No single document
        // reaches both 645 and 540, so picking just one of the three would fail here.
        if (c.found == 1) {
            EXPECT_NEAR(o.strX[0], 0.3 * 150, 3) << c.what;
            EXPECT_NEAR(o.endX[0], 4.3 * 150, 3) << c.what;
            EXPECT_NEAR(o.endY[0], 3.6 * 150, 3) << c.what;
        }
    }
}

TEST(MultiCropAnalysis, PagesGivenBackWhole) {
    // 100 dpi without margins: the test area is the page itself. A bright frame round a dark middle;
    // `dark` pixels of the left column dark: 4 of 255 leave an edge mean of 251, 5 one of 250.
    const struct {
        const char* what;
        int dark;
        bool filled;
    } edges[] = {{"edge means all at least 251", 4, true}, {"one edge mean of 250", 5, false}};
    for (const auto& c : edges) {
        // The height of 2.555 inches gives 255.5, cut to 255 lines; the spare half pixel keeps a
        // rounding error from making it 254.
        Page page(3, 2.555, 100, 100, false, {});  // 300 x 255 pixels
        page.Fill(0, 0, 300, 255, 230);
        page.Fill(50, 50, 250, 205, 15);
        // Drawn last, over the bright frame. The dark middle starts at column 50, so these pixels
        // alone darken the left edge.
        page.Fill(0, 100, 1, 100 + uint64_t(c.dark), 15);
        const Outcome o = Analyse(page, 0, 0, 0x81, 0.0, 0.0);
        EXPECT_EQ(o.message == "Return original image(document may be filled all image)! ", c.filled)
            << c.what;
        // With an edge mean of 250 only the message is ruled out; what the analysis makes of the
        // page instead is left open.
        if (c.filled) {
            EXPECT_EQ(o.result, kMCDSourceOnly) << c.what;
        }
    }
    const Page empty(3, 2.5, 300, 300, false, {});
    const Outcome none = Analyse(empty);
    EXPECT_EQ(none.result, kMCDSourceOnly);
    EXPECT_EQ(none.message, "Didn't find out any document !");
    Page light(3, 2.5, 300, 300, false, kOne);
    // Overwrites the document as well, so the whole page is one light level with no dark
    // background.
    light.pixels.assign(light.pixels.size(), 200);
    EXPECT_EQ(Analyse(light).message, "Return original image(may be not black background)!");
    // The page is about 15 pixels wide, while a margin of 2.0 mm takes about 24 pixels at 300 dpi
    // from each side.
    const Outcome margins = Analyse(Page(0.05, 0.05, 300, 300, false, {}), 0, 0, 0x81, 2.0, 2.0);
    EXPECT_EQ(margins.result, kMCDSourceOnly) << "margins wider than the page";
}

TEST(MultiCropAnalysis, GrayPageAnalysedInPlaceAndUntouched) {
    const Page page(3, 2.5, 300, 300, false, kOne);
    // The copy is taken before the run, so a write into the source by the analysis shows up in the
    // comparison.
    const std::vector<unsigned char> before = page.pixels;
    EXPECT_EQ(Analyse(page).result, kMCDDocuments);
    EXPECT_EQ(page.pixels, before);
}

}  // namespace
