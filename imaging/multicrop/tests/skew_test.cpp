// Turned documents on generated glass pages: the angle, size and start point the crop measures against
// the generator's truth, and each document cut out straightened.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GlassPage.h"
#include "Pnm.h"
#include "TempDir.h"
#include "multicrop/MultiCropDeskew.h"
#include "orientation/AOMain.h"

namespace {

struct SkewCase {
    const char* name;
    std::vector<std::string> keywords;
};

void PrintTo(const SkewCase& c, std::ostream* os) {
    *os << c.name;
}

struct CropRun {
    int result = -1;
    MultiCropOutput out;
    NIDATA ni{};
    ~CropRun() { out.Free(); }
};

void Crop(const GlassPage& g, int option, CropRun* run, int autoCrop = 0x81) {
    run->ni = g.Block();
    MultiCropPage p;
    p.pSrc = g.px.data();
    p.xsize = g.w;
    p.ysize = g.h;
    p.mode = run->ni.InImage.ScanMode;
    p.resolution_X = p.resolution_Y = uint16_t(g.dpi);
    p.option = option;
    p.IsAutoCrop = autoCrop;
    p.background_in = 0;
    p.pNi = &run->ni;
    MCDFill fill;
    fill.R = fill.G = fill.B = fill.gray = 255;
    run->result = MultiCropDeskew(p, fill, &run->out);
}

// The truth document whose top-left-most corner lies nearest (x, y), and that corner.
size_t Nearest(const GlassPage& g, double x, double y, double* cx, double* cy) {
    size_t best = 0;
    double bestD = 1e18;
    for (size_t k = 0; k < g.docs.size(); ++k) {
        const TruthDoc& d = g.docs[k];
        int c0 = 0;
        for (int c = 1; c < 4; ++c)
            if (d.cx[c] + d.cy[c] < d.cx[c0] + d.cy[c0]) c0 = c;
        const double dist = std::hypot(d.cx[c0] - x, d.cy[c0] - y);
        if (dist < bestD) {
            bestD = dist;
            best = k;
            *cx = d.cx[c0];
            *cy = d.cy[c0];
        }
    }
    return best;
}

// OpenCV's minAreaRect of each document on the page: its top-left-most corner and flattest side's angle.
std::vector<std::array<double, 3>> OpenCvAngles(const GlassPage& g) {
    TempDir dir;
    const std::string file = dir.file("glass.pnm");
    std::vector<std::array<double, 3>> found;
    if (!WriteGlassKind(file, g, g.w, g.h, g.px)) return found;
    const std::string cmd =
        std::string(PYTHON3) + " " + GLASS_OPENCV + " " + file + " " + std::to_string(g.dpi) + " angles";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::array<double, 3> a{};
    while (pipe && std::fscanf(pipe.get(), "%lf %lf %lf", &a[0], &a[1], &a[2]) == 3) found.push_back(a);
    return found;
}

class MCDTurnedDocuments : public ::testing::TestWithParam<SkewCase> {};

// Mean absolute difference of `image` (w x h, bpp bytes a pixel) from page `g` at offset (x0, y0) inside
// a 3-px rim, the least over offsets within 2 px.
double Difference(const unsigned char* image, uint64_t w, uint64_t h, const GlassPage& g, double x0,
                  double y0) {
    double best = 1e9;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const long ox = std::lround(x0) + dx, oy = std::lround(y0) + dy;
            double sum = 0;
            long n = 0;
            for (uint64_t y = 3; y + 3 < h; ++y)
                for (uint64_t x = 3; x + 3 < w; ++x) {
                    const long px = ox + long(x), py = oy + long(y);
                    if (px < 0 || py < 0 || uint64_t(px) >= g.w || uint64_t(py) >= g.h) continue;
                    for (int k = 0; k < g.bpp; ++k) {
                        sum += std::abs(int(image[(y * w + x) * uint64_t(g.bpp) + uint64_t(k)]) -
                                        int(g.At(uint64_t(px), uint64_t(py), k)));
                        ++n;
                    }
                }
            if (n > 0) best = std::min(best, sum / double(n));
        }
    return best;
}

// Detection (option 20): each document's angle, size and start point against the truth; cutting
// (option 0): each document straightened, its upright size and the pixels of the same page drawn with every
// angle 0, at the document's upright box.
TEST_P(MCDTurnedDocuments, MeasuredAndCutOutStraightened) {
    const GlassPage g = RenderGlass(GetParam().keywords);
    CropRun detect, cut;
    Crop(g, 20, &detect);
    Crop(g, 0, &cut);
    ASSERT_EQ(detect.result, 0);
    ASSERT_EQ(cut.result, 0);
    ASSERT_EQ(size_t(detect.out.OutNumber), g.docs.size());
    ASSERT_EQ(detect.out.angleCount, detect.out.OutNumber);
    ASSERT_EQ(cut.out.OutNumber, detect.out.OutNumber);
    std::vector<std::string> upright = GetParam().keywords;
    for (std::string& k : upright)
        if (k.rfind("angle=", 0) == 0) k = "angle=0";
    const GlassPage flat = RenderGlass(upright);
    ASSERT_EQ(flat.boxes.size(), g.docs.size());
    // Pages of several documents against OpenCV's minAreaRect too.
    const std::vector<std::array<double, 3>> cv =
        g.docs.size() > 1 ? OpenCvAngles(g) : std::vector<std::array<double, 3>>{};
    if (g.docs.size() > 1) {
        ASSERT_EQ(cv.size(), g.docs.size());
    }
    for (int i = 0; i < detect.out.OutNumber; ++i) {
        double cx = 0, cy = 0;
        const size_t k =
            Nearest(g, double(detect.out.pInXpoint[i]), double(detect.out.pInYpoint[i]), &cx, &cy);
        const TruthDoc& d = g.docs[k];
        std::ostringstream what;
        what << "document " << i << " (truth " << k << ", " << d.angle << " deg): angle "
             << detect.out.pAngle[i] << ", " << detect.out.pOutWidth[i] << " x " << detect.out.pOutHeight[i]
             << " at " << detect.out.pInXpoint[i] << "," << detect.out.pInYpoint[i] << "; truth " << d.w
             << " x " << d.h << " at " << cx << "," << cy;
        // The angle handed out is the counter-clockwise angle negated.
        EXPECT_NEAR(detect.out.pAngle[i], -d.angle, 0.15) << what.str();
        EXPECT_NEAR(double(detect.out.pOutWidth[i]), d.w, 3) << what.str();
        EXPECT_NEAR(double(detect.out.pOutHeight[i]), d.h, 3) << what.str();
        EXPECT_NEAR(double(detect.out.pInXpoint[i]), cx, 2) << what.str();
        EXPECT_NEAR(double(detect.out.pInYpoint[i]), cy, 2) << what.str();
        // OpenCV's angle for the document whose corner lies nearest.
        const auto near = std::min_element(cv.begin(), cv.end(), [&](const auto& p, const auto& q) {
            return std::hypot(p[0] - cx, p[1] - cy) < std::hypot(q[0] - cx, q[1] - cy);
        });
        if (near != cv.end()) {
            EXPECT_NEAR(detect.out.pAngle[i], (*near)[2], 0.15) << what.str() << "; OpenCV " << (*near)[2];
        }
        const uint64_t w = cut.out.pOutWidth[i], h = cut.out.pOutHeight[i];
        EXPECT_NEAR(double(w), d.w, 3) << what.str();
        EXPECT_NEAR(double(h), d.h, 3) << what.str();
        EXPECT_LT(Difference(cut.out.pOutImage[i], w, h, flat, flat.boxes[k].x0, flat.boxes[k].y0), 8)
            << what.str();
    }
}

// Option 3 with one document turned 10 degrees on a 1000 x 800 page: the whole page turned into its
// turned bounding box, 1122 x 960 (within a pixel: the angle is measured), its corners in the fill.
TEST(MCDTurnedPage, OptionThreeTurnsTheWholePage) {
    const GlassPage g = RenderGlass({"size=10x8", "dpi=100", "mode=gray8", "background=20", "noise=2",
                                     "doc=5x3.5", "at=2.5x2.2", "angle=-10", "text=latin", "seed=8"});
    ASSERT_EQ(g.w, 1000u);
    ASSERT_EQ(g.h, 800u);
    CropRun run;
    Crop(g, 3, &run, 0x21);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.out.OutNumber, 1);
    const uint64_t w = run.out.pOutWidth[0], h = run.out.pOutHeight[0];
    EXPECT_NEAR(double(w), 1122, 1);
    EXPECT_NEAR(double(h), 960, 1);
    ASSERT_GT(w * h, 0u);
    const unsigned char* p = run.out.pOutImage[0];
    for (const uint64_t at : {uint64_t{0}, w - 1, (h - 1) * w, h * w - 1}) EXPECT_EQ(p[at], 255) << at;
    EXPECT_NEAR(run.out.pAngle[0], 10, 0.15);
}

// The scripted orientation hook: it answers 180 degrees (23040 in 1/128 degree) to every call.
long HalfTurnHook(const uint8_t*, long* angle, long, long, long, long, long, long*, long*, long, long, long,
                  long, long, long) {
    *angle = 23040;
    return 0;
}

// `image` (w x h, gray) turned by pnmflip -r180.
std::vector<unsigned char> FlippedByPnmflip(const unsigned char* image, uint64_t w, uint64_t h) {
    TempDir dir;
    PnmImage pnm;
    pnm.kind = '5';
    pnm.width = long(w);
    pnm.height = long(h);
    pnm.data.assign(image, image + w * h);
    const std::string in = dir.file("in.pgm"), out = dir.file("out.pgm");
    PnmImage flipped;
    if (!WritePnm(in, pnm) || std::system(("pnmflip -r180 " + in + " > " + out).c_str()) != 0 ||
        !ReadPnm(out, &flipped))
        return {};
    return flipped.data;
}

// One document turned 10 degrees on a 1000 x 800 page: option 6 with a hook answering 180 degrees gives
// option 3's deskewed page turned by pnmflip -r180; option 4 without a hook turns nothing below 45 degrees
// (its documents are option 0's).
TEST(MCDTurnedPage, OptionSixTurnsTheDeskewedPageByTheHook) {
    const GlassPage g = RenderGlass({"size=10x8", "dpi=100", "mode=gray8", "background=20", "noise=2",
                                     "doc=5x3.5", "at=2.5x2.2", "angle=-10", "text=latin", "seed=8"});
    const DetectAngleFunc saved = g_pfnDetectAngle;
    CropRun three, six, four, zero;
    g_pfnDetectAngle = HalfTurnHook;
    Crop(g, 3, &three, 0x21);
    Crop(g, 6, &six, 0x21);
    g_pfnDetectAngle = nullptr;
    Crop(g, 4, &four, 0x21);
    Crop(g, 0, &zero, 0x21);
    g_pfnDetectAngle = saved;
    ASSERT_EQ(three.result, 0);
    ASSERT_EQ(six.result, 0);
    ASSERT_EQ(three.out.OutNumber, 1);
    ASSERT_EQ(six.out.OutNumber, 1);
    const uint64_t w = three.out.pOutWidth[0], h = three.out.pOutHeight[0];
    ASSERT_EQ(six.out.pOutWidth[0], w);
    ASSERT_EQ(six.out.pOutHeight[0], h);
    const std::vector<unsigned char> want = FlippedByPnmflip(three.out.pOutImage[0], w, h);
    ASSERT_EQ(want.size(), w * h);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), six.out.pOutImage[0]));
    ASSERT_EQ(four.result, 0);
    ASSERT_EQ(zero.result, 0);
    ASSERT_EQ(four.out.OutNumber, 1);
    ASSERT_EQ(zero.out.OutNumber, 1);
    ASSERT_EQ(four.out.pOutWidth[0], zero.out.pOutWidth[0]);
    ASSERT_EQ(four.out.pOutHeight[0], zero.out.pOutHeight[0]);
    EXPECT_TRUE(std::equal(zero.out.pOutImage[0],
                           zero.out.pOutImage[0] + zero.out.pOutWidth[0] * zero.out.pOutHeight[0],
                           four.out.pOutImage[0]));
}

// Documents at least 0.7 inch apart (nearer ones count as pieces of one) and 0.4 inch from the page edges
// (nearer ones take the searched rectangle where it reaches further out).
const SkewCase kCases[] = {
    {"two_gray_150",
     {"size=8x5.5", "dpi=150", "mode=gray8", "background=20", "noise=2", "doc=3.37x2.13,2.5x2",
      "at=0.5x0.5,4.6x3", "angle=4,-7", "text=latin", "seed=1"}},
    {"three_colour_100",
     {"size=9x7", "dpi=100", "mode=rgb8", "background=20", "noise=2", "doc=3.37x2.13,3.37x2.13,3x2",
      "at=0.6x0.6,5x0.7,1.2x4", "angle=10,-2,-10", "text=latin", "photo=0.2x0.2,1x1", "seed=2"}},
    {"four_gray_120",
     {"size=9x8", "dpi=120", "mode=gray8", "background=60", "noise=2", "doc=2.5x1.8,2.5x1.8,2.5x1.8,2.5x1.8",
      "at=0.6x0.6,5.2x0.7,0.7x4.5,5.3x4.6", "angle=1.5,-1.5,3,-3", "text=latin", "seed=3"}},
    // One document on the glass: its angle searched again on the page's own pixels.
    {"one_upright_150",
     {"size=5x4", "dpi=150", "mode=gray8", "background=20", "noise=2", "doc=3.37x2.13", "at=1x1", "angle=0",
      "text=latin", "seed=5"}},
    {"one_half_degree_150",
     {"size=5x4", "dpi=150", "mode=rgb8", "background=60", "noise=2", "doc=3.37x2.13", "at=1x1", "angle=-0.5",
      "text=latin", "photo=0.2x0.2,1x1", "seed=6"}},
    {"one_a6_150",
     {"size=6x7.5", "dpi=150", "mode=gray8", "background=20", "noise=2", "doc=4.13x5.83", "at=1x0.8",
      "angle=7", "text=latin", "seed=7"}},
    // Turned 10 degrees, near the top of the page: side lines stray near the page edge, the old angle's
    // lock would keep a document half a degree askew.
    {"four_near_the_top_gray_150",
     {"size=7x5", "dpi=150", "mode=gray8", "background=20", "noise=2", "paper=235",
      "doc=1.8x1.2,1.5x1.8,1.7x1.3,1.4x1.4", "at=0.3x0.4,2.65x0.4,5.0x0.4,0.3x2.9", "angle=-10", "text=latin",
      "lines=3", "seed=154"}},
    {"five_colour_100",
     {"size=10x9", "dpi=100", "mode=rgb8", "background=20", "noise=2",
      "doc=3.37x2.13,3.37x2.13,2x1.5,2.5x2,2x2", "at=0.6x0.6,5.5x0.6,0.7x3.6,4.5x3.4,2x6.4",
      "angle=5,-5,8,-8,2", "text=latin", "seed=4"}},
};

INSTANTIATE_TEST_SUITE_P(Pages, MCDTurnedDocuments, ::testing::ValuesIn(kCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
