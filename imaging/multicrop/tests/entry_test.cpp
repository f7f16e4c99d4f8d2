// The multi-document crop's entry on generated glass pages: every option's output against the truth boxes
// and against the page itself, the orientation hook scripted, and the entry's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GlassPage.h"
#include "ScriptedHook.h"
#include "multicrop/MultiCropDeskew.h"
#include "orientation/AOMain.h"

namespace {

// Two documents on a 6 x 4 inch glass at 100 dpi.
const std::vector<std::string> kTwo = {"size=6x4", "dpi=100",           "mode=gray8",         "background=20",
                                       "noise=2",  "doc=2x1.5,2.2x1.6", "at=0.5x0.5,3.2x1.8", "text=latin"};
constexpr int kTolerance = 3;  // one analysis pixel and two page pixels

const GlassPage& Two() {
    static const GlassPage page = RenderGlass(kTwo);
    return page;
}

struct CropRun {
    int result = -1;
    MultiCropOutput out;
    NIDATA ni{};
    ~CropRun() { out.Free(); }
};

// The crop's page of a glass page with its block *ni.
MultiCropPage PageOf(const GlassPage& g, int option, int autoCrop, NIDATA* ni) {
    MultiCropPage p;
    p.pSrc = g.px.data();
    p.xsize = g.w;
    p.ysize = g.h;
    p.mode = ni->InImage.ScanMode;
    p.resolution_X = p.resolution_Y = uint16_t(g.dpi);
    p.option = option;
    p.IsAutoCrop = autoCrop;
    p.background_in = ni->InImage.BackgroundColor;
    p.pNi = ni;
    return p;
}

void Crop(const GlassPage& g, int option, int autoCrop, CropRun* run, uint8_t background = 0) {
    run->ni = g.Block();
    run->ni.InImage.BackgroundColor = background;
    const MultiCropPage p = PageOf(g, option, autoCrop, &run->ni);
    MCDFill fill;
    fill.R = fill.G = fill.B = fill.gray = 255;
    run->result = MultiCropDeskew(p, fill, &run->out);
}

// Where image i of the output lies on the page: the offset within the tolerance of the truth box's corner
// at which it equals the page, or {-1, -1}.
std::pair<int, int> PlaceOnPage(const GlassPage& g, const unsigned char* image, uint64_t w, uint64_t h,
                                const TruthBox& b) {
    for (int dy = -kTolerance; dy <= kTolerance; ++dy)
        for (int dx = -kTolerance; dx <= kTolerance; ++dx) {
            const int x0 = int(std::lround(b.x0)) + dx, y0 = int(std::lround(b.y0)) + dy;
            if (x0 < 0 || y0 < 0 || uint64_t(x0) + w > g.w || uint64_t(y0) + h > g.h) continue;
            bool same = true;
            for (uint64_t y = 0; y < h && same; ++y)
                same = std::equal(image + y * w * g.bpp, image + (y + 1) * w * g.bpp,
                                  g.px.begin() + long(((y0 + y) * g.w + uint64_t(x0)) * g.bpp));
            if (same) return {x0, y0};
        }
    return {-1, -1};
}

void ExpectBoxSize(uint64_t w, uint64_t h, const TruthBox& b, const std::string& what) {
    EXPECT_NEAR(double(w), b.x1 - b.x0, 2 * kTolerance) << what;
    EXPECT_NEAR(double(h), b.y1 - b.y0, 2 * kTolerance) << what;
}

// Options 0 and 2 cut each document out; straight documents come out equal to the page at their box.
TEST(MultiCropDeskewEntry, EachDocumentCutOutAtItsBox) {
    const GlassPage& g = Two();
    ASSERT_EQ(g.boxes.size(), 2u);
    for (int option : {0, 2}) {
        CropRun run;
        Crop(g, option, 0x81, &run);
        ASSERT_EQ(run.result, 0);
        ASSERT_EQ(run.out.OutNumber, 2) << "option " << option;
        ASSERT_EQ(run.out.angleCount, 2);
        for (int i = 0; i < 2; ++i) {
            const std::string what = "option " + std::to_string(option) + " document " + std::to_string(i);
            EXPECT_EQ(run.out.pAngle[i], 0.0f) << what;
            ExpectBoxSize(run.out.pOutWidth[i], run.out.pOutHeight[i], g.boxes[size_t(i)], what);
            const auto at = PlaceOnPage(g, run.out.pOutImage[i], run.out.pOutWidth[i], run.out.pOutHeight[i],
                                        g.boxes[size_t(i)]);
            EXPECT_GE(at.first, 0) << what << ": not the page at its box";
        }
    }
}

// AutoCrop 0x21 makes one document of the documents' joint box; the angles of both stay listed.
TEST(MultiCropDeskewEntry, SingleDocumentModeUnitesTheDocuments) {
    const GlassPage& g = Two();
    CropRun run;
    Crop(g, 2, 0x21, &run);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.out.OutNumber, 1);
    const TruthBox joint{std::min(g.boxes[0].x0, g.boxes[1].x0), std::min(g.boxes[0].y0, g.boxes[1].y0),
                         std::max(g.boxes[0].x1, g.boxes[1].x1), std::max(g.boxes[0].y1, g.boxes[1].y1)};
    ExpectBoxSize(run.out.pOutWidth[0], run.out.pOutHeight[0], joint, "joint box");
    EXPECT_GE(PlaceOnPage(g, run.out.pOutImage[0], run.out.pOutWidth[0], run.out.pOutHeight[0], joint).first,
              0);
}

// Option 1: the page size, the fill outside the boxes grown by 2 px, the page inside them shrunk by 2 px.
TEST(MultiCropDeskewEntry, BackgroundReplacedAroundTheDocuments) {
    const GlassPage& g = Two();
    CropRun run;
    Crop(g, 1, 0x81, &run);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.out.OutNumber, 1);
    ASSERT_EQ(run.out.pOutWidth[0], g.w);
    ASSERT_EQ(run.out.pOutHeight[0], g.h);
    int outsideWrong = 0, insideWrong = 0;
    for (uint64_t y = 0; y < g.h; ++y)
        for (uint64_t x = 0; x < g.w; ++x) {
            bool inGrown = false, inShrunk = false;
            for (const TruthBox& b : g.boxes) {
                inGrown |= x + 1 > b.x0 - 2 && x < b.x1 + 2 && y + 1 > b.y0 - 2 && y < b.y1 + 2;
                inShrunk |= x >= b.x0 + 2 && x + 1 <= b.x1 - 2 && y >= b.y0 + 2 && y + 1 <= b.y1 - 2;
            }
            const unsigned char v = run.out.pOutImage[0][y * g.w + x];
            if (!inGrown) outsideWrong += v != 255;
            if (inShrunk) insideWrong += v != g.At(x, y, 0);
        }
    EXPECT_EQ(outsideWrong, 0);
    EXPECT_EQ(insideWrong, 0);
}

// A turn made by the test: pixel (x, y) of the turned image from the source.
std::vector<unsigned char> Turned(const unsigned char* src, uint64_t W, uint64_t H, int kind) {
    std::vector<unsigned char> out(W * H);
    const uint64_t w = kind == 3 ? W : H;
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t x = 0; x < W; ++x) {
            // where source (x, y) goes: left turn to (y, W - 1 - x), right to (H - 1 - y, x), half to the
            // opposite corner
            uint64_t tx = W - 1 - x, ty = H - 1 - y;
            if (kind == 1) tx = y, ty = W - 1 - x;
            if (kind == 2) tx = H - 1 - y, ty = x;
            out[ty * w + tx] = src[y * W + x];
        }
    return out;
}

// Options 9, 13, 17 turn each document as it lies; 11, 15, 19 do so with two documents and turn the whole
// page when there is one.
TEST(MultiCropDeskewEntry, FixedTurns) {
    const GlassPage& g = Two();
    CropRun straight;
    Crop(g, 2, 0x81, &straight);
    ASSERT_EQ(straight.out.OutNumber, 2);
    const struct {
        int option, autoCrop, kind;  // 1 left, 2 right, 3 half
        bool page;
    } cases[] = {{9, 0x81, 1, false},  {13, 0x81, 2, false}, {17, 0x81, 3, false},
                 {11, 0x81, 1, false}, {15, 0x81, 2, false}, {19, 0x81, 3, false},
                 {11, 0x21, 1, true},  {15, 0x21, 2, true},  {19, 0x21, 3, true}};
    for (const auto& c : cases) {
        const std::string what = "option " + std::to_string(c.option) + (c.page ? " one document" : "");
        CropRun run;
        Crop(g, c.option, c.autoCrop, &run);
        ASSERT_EQ(run.result, 0) << what;
        ASSERT_EQ(run.out.OutNumber, c.page ? 1 : 2) << what;
        for (int i = 0; i < run.out.OutNumber; ++i) {
            const unsigned char* src = c.page ? g.px.data() : straight.out.pOutImage[i];
            const uint64_t W = c.page ? g.w : straight.out.pOutWidth[i],
                           H = c.page ? g.h : straight.out.pOutHeight[i];
            const bool quarter = c.kind != 3;
            ASSERT_EQ(run.out.pOutWidth[i], quarter ? H : W) << what;
            ASSERT_EQ(run.out.pOutHeight[i], quarter ? W : H) << what;
            EXPECT_TRUE(Turned(src, W, H, c.kind) ==
                        std::vector<unsigned char>(run.out.pOutImage[i], run.out.pOutImage[i] + W * H))
                << what;
        }
    }
}

// Option 3 and 6 with one straight document give the page back unchanged; option 21 has no group.
TEST(MultiCropDeskewEntry, WholePageBranches) {
    const GlassPage& g = Two();
    const struct { int option, autoCrop, result; } cases[] = {{3, 0x21, 0}, {6, 0x21, 0}, {21, 0x81, 1}};
    for (const auto& c : cases) {
        CropRun run;
        Crop(g, c.option, c.autoCrop, &run);
        EXPECT_EQ(run.result, c.result) << "option " << c.option;
        ASSERT_EQ(run.out.OutNumber, 1);
        ASSERT_EQ(run.out.pOutWidth[0], g.w);
        ASSERT_EQ(run.out.pOutHeight[0], g.h);
        EXPECT_TRUE(std::equal(g.px.begin(), g.px.end(), run.out.pOutImage[0])) << "option " << c.option;
    }
    // With two documents option 3 cuts them as option 0 does.
    CropRun three, zero;
    Crop(g, 3, 0x81, &three);
    Crop(g, 0, 0x81, &zero);
    ASSERT_EQ(three.out.OutNumber, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(three.out.pOutWidth[i] * three.out.pOutHeight[i],
                  zero.out.pOutWidth[i] * zero.out.pOutHeight[i]);
        EXPECT_TRUE(std::equal(zero.out.pOutImage[i],
                               zero.out.pOutImage[i] + zero.out.pOutWidth[i] * zero.out.pOutHeight[i],
                               three.out.pOutImage[i]));
    }
}

// Option 20: sizes and start points (the top-left-most corner, which boundary following puts first), no
// image.
TEST(MultiCropDeskewEntry, DetectionOnly) {
    const GlassPage& g = Two();
    CropRun run;
    Crop(g, 20, 0x81, &run);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.out.OutNumber, 2);
    EXPECT_EQ(run.out.pOutImage, nullptr);
    for (int i = 0; i < 2; ++i) {
        const TruthBox& b = g.boxes[size_t(i)];
        ExpectBoxSize(run.out.pOutWidth[i], run.out.pOutHeight[i], b, "document " + std::to_string(i));
        EXPECT_NEAR(double(run.out.pInXpoint[i]), b.x0, kTolerance);
        EXPECT_NEAR(double(run.out.pInYpoint[i]), b.y0, kTolerance);
    }
}

// Pages given back whole: paper over the whole glass, a light glass, and no document on option 20.
TEST(MultiCropDeskewEntry, PagesGivenBackWhole) {
    const struct {
        const char* what;
        std::vector<std::string> keywords;
        int option;
    } cases[] = {
        {"paper over the whole glass",
         {"size=3x3", "dpi=100", "background=20", "doc=3.2x3.2", "offset=-0.1x-0.1"},
         2},
        {"light glass",
         {"size=4x3", "dpi=100", "background=200", "noise=2", "doc=2x1.5", "offset=0.5x0.5"},
         2},
        {"empty glass, detection", {"size=3x3", "dpi=100", "background=20", "noise=2"}, 20},
    };
    for (const auto& c : cases) {
        const GlassPage g = RenderGlass(c.keywords);
        CropRun run;
        Crop(g, c.option, 0x81, &run);
        EXPECT_EQ(run.result, 0) << c.what;
        ASSERT_EQ(run.out.OutNumber, 1) << c.what;
        EXPECT_EQ(run.out.pOutWidth[0], g.w) << c.what;
        EXPECT_EQ(run.out.pOutHeight[0], g.h) << c.what;
        if (c.option == 20) {
            EXPECT_EQ(run.out.pOutImage[0], nullptr);
            EXPECT_EQ(run.out.pInXpoint[0], 0);
            EXPECT_EQ(run.out.pAngle[0], 0.0f);
        } else {
            EXPECT_TRUE(std::equal(g.px.begin(), g.px.end(), run.out.pOutImage[0])) << c.what;
        }
    }
}

// The entry's refusals: result 3, nothing made.
TEST(MultiCropDeskewEntry, Refusals) {
    const GlassPage& g = Two();
    const struct {
        const char* what;
        void (*change)(MultiCropPage&, NIDATA&);
        int result;
    } cases[] = {
        {"output mode not the scan mode", [](MultiCropPage&, NIDATA& ni) { ni.OutImage.OutMode = 4; }, 3},
        {"mode 0x82",
         [](MultiCropPage& p, NIDATA& ni) {
             p.mode = ni.InImage.ScanMode = 0x82;
             ni.OutImage.OutMode = 0x82;
         },
         3},
        {"background 151", [](MultiCropPage& p, NIDATA&) { p.background_in = 151; }, 3},
        {"background 150", [](MultiCropPage& p, NIDATA&) { p.background_in = 150; }, 0},
        {"no page", [](MultiCropPage& p, NIDATA&) { p.pSrc = nullptr; }, 3},
    };
    for (const auto& c : cases) {
        NIDATA ni = g.Block();
        MultiCropPage p = PageOf(g, 2, 0x81, &ni);
        c.change(p, ni);
        MultiCropOutput out;
        EXPECT_EQ(MultiCropDeskew(p, MCDFill{}, &out), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(out.pOutImage, nullptr) << c.what;
        }
        out.Free();
    }
}

// Option 4: the turn angle a (the hook's degrees less the skew) turns the document a quarter left for
// 46 to 134, half for 136 to 224, a quarter right for 226 to 314, not at all on the borders or below 0.
// A card-sized document is asked in orientation mode 6, a larger one in the block's.
TEST_F(Hooked, OrientationTurnsEachDocument) {
    const GlassPage g = RenderGlass({"size=9x5", "dpi=100", "mode=gray8", "background=20", "noise=2",
                                     "doc=3.37x2.13,4.5x3.5", "at=0.4x0.5,4.2x0.7", "text=latin"});
    CropRun straight;
    Crop(g, 0, 0x81, &straight);
    ASSERT_EQ(straight.out.OutNumber, 2);
    const struct {
        long degrees;
        int kind;  // 0 none, 1 left, 2 right, 3 half
    } cases[] = {{45, 0}, {46, 1}, {134, 1}, {135, 0}, {180, 3}, {225, 0}, {270, 2}, {315, 0}, {-1, 0}};
    for (const auto& c : cases) {
        gScriptedOrientation = c.degrees * 128;
        gModes.clear();
        CropRun run;
        run.ni = g.Block();
        run.ni.OutImage.AO.AOMode = 3;
        ASSERT_EQ(MultiCropDeskew(PageOf(g, 4, 0x81, &run.ni), MCDFill{}, &run.out), 0);
        ASSERT_EQ(run.out.OutNumber, 2);
        EXPECT_EQ(gModes, (std::vector<long>{6, 3})) << c.degrees;
        for (int i = 0; i < 2; ++i) {
            const uint64_t W = straight.out.pOutWidth[i], H = straight.out.pOutHeight[i];
            const std::vector<unsigned char> want =
                c.kind == 0
                    ? std::vector<unsigned char>(straight.out.pOutImage[i], straight.out.pOutImage[i] + W * H)
                    : Turned(straight.out.pOutImage[i], W, H, c.kind);
            const uint64_t w = run.out.pOutWidth[i], h = run.out.pOutHeight[i];
            ASSERT_EQ(w * h, W * H);
            EXPECT_TRUE(want ==
                        std::vector<unsigned char>(run.out.pOutImage[i], run.out.pOutImage[i] + w * h))
                << c.degrees << " degrees, document " << i;
        }
    }
    // Option 6 with one straight document: the page unchanged whatever the hook says.
    gScriptedOrientation = 23040;
    CropRun page;
    Crop(g, 6, 0x21, &page);
    ASSERT_EQ(page.out.OutNumber, 1);
    EXPECT_TRUE(std::equal(g.px.begin(), g.px.end(), page.out.pOutImage[0]));
}

// Without a hook option 4 turns nothing: the documents come out as option 0 cuts them.
TEST(MultiCropDeskewEntry, NoHookTurnsNothing) {
    const DetectAngleFunc saved = g_pfnDetectAngle;
    g_pfnDetectAngle = nullptr;
    const GlassPage& g = Two();
    CropRun four, zero;
    Crop(g, 4, 0x81, &four);
    Crop(g, 0, 0x81, &zero);
    g_pfnDetectAngle = saved;
    ASSERT_EQ(four.out.OutNumber, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(four.out.pOutWidth[i], zero.out.pOutWidth[i]);
        ASSERT_EQ(four.out.pOutHeight[i], zero.out.pOutHeight[i]);
        EXPECT_TRUE(std::equal(zero.out.pOutImage[i],
                               zero.out.pOutImage[i] + zero.out.pOutWidth[i] * zero.out.pOutHeight[i],
                               four.out.pOutImage[i]));
    }
}

}  // namespace
