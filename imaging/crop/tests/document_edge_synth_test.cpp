// DeskewCrop on generated pages against the truth of their documents: the output is the whole document and
// nothing else (size, corners, no background inside the outer 2 px) and comes out straight (the engine's
// angle and lept-skew on the output); a page whose document cannot be told from its background comes back
// whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ContStep.h"
#include "CropBlock.h"
#include "CropRun.h"
#include "Pnm.h"
#include "TempDir.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCInfoSettings.h"

namespace {

struct EdgeCase {
    const char* doc;  // generator size name or WxH inches
    double w, h;      // its upright size in inches
    int dpi;
    bool colour;
    int background;
    double angle;
};

// Page size and offset that centre the turned document with 0.4 in around its box.
std::vector<std::string> Keywords(const EdgeCase& c) {
    const double a = std::fabs(c.angle) * M_PI / 180.0;
    const double bw = c.w * std::cos(a) + c.h * std::sin(a), bh = c.w * std::sin(a) + c.h * std::cos(a);
    const double pw = std::ceil((bw + 0.8) * 10) / 10, ph = std::ceil((bh + 0.8) * 10) / 10;
    char size[64], offset[64], angle[32];
    std::snprintf(size, sizeof size, "size=%.1fx%.1f", pw, ph);
    std::snprintf(offset, sizeof offset, "offset=%.3fx%.3f", (pw - c.w) / 2, (ph - c.h) / 2);
    std::snprintf(angle, sizeof angle, "angle=%.2f", c.angle);
    const bool small = c.h < 3;
    return {"dpi=" + std::to_string(c.dpi),
            size,
            std::string("mode=") + (c.colour ? "rgb8" : "gray8"),
            "background=" + std::to_string(c.background),
            "noise=3",
            std::string("paper=") + (c.background > 100 ? "250" : "235"),
            std::string("doc=") + c.doc,
            offset,
            angle,
            "text=latin",
            small ? "margin=0.25" : "margin=0.6",
            small ? "lines=5" : "lines=10",
            "seed=11"};
}

struct Pt {
    double x, y;
};

// Whether p lies inside the convex quadrilateral q (corners in order), `slack` px outside counting as in.
bool Inside(const std::vector<Point>& q, Pt p, double slack) {
    double sign = 0;
    for (size_t i = 0; i < 4; ++i) {
        const Point& a = q[i];
        const Point& b = q[(i + 1) % 4];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double cross = (ex * (p.y - a.y) - ey * (p.x - a.x)) / std::hypot(ex, ey);
        if (sign == 0) sign = cross > 0 ? 1 : -1;
        if (cross * sign < -slack) return false;
    }
    return true;
}

// The input point that the output's continuous point (u, v) shows (the renderer reads the source pixel at
// the turned pixel index of each output pixel).
Pt SourceOf(const CDCOutputInfo& o, double u, double v) {
    const double t = -0.01745329 * o.dOutAngleA, c = std::cos(t), s = std::sin(t);
    const double X = static_cast<double>(o.CropPosX_Beg) + u - 0.5,
                 Y = static_cast<double>(o.CropPosY_Beg) + v - 0.5;
    return {c * X - s * Y + 0.5, s * X + c * Y + 0.5};
}

// DeskewCrop's two halves (the analysis, then the image), keeping the window and angle the first leaves.
Cropped CropKeepingWindow(RenderedPage& p, bool colour, CDCOutputInfo* window) {
    const int bits = colour ? 24 : 8;
    NIDATA ni = CropBlock(p.width, p.height, p.dpi, colour ? 4 : 2, bits);
    Cropped c;
    DeskewCropDocInfo info{};
    void* dst = nullptr;
    long request = 0;
    cdcSetPageMode(1);
    cdcSetSwitchBgMode(0);
    c.result = DeskewCropCont(p.px.data(), &dst, &ni, &info, &c.status, &request);
    *window = *cdcGetOutputInfo();
    c.angle = info.SkewAngle;
    if (c.result < 0) return c;
    cdcSetPageMode(1);
    cdcSetSwitchBgMode(0);
    c.result = GetDeskewCropContImage(p.px.data(), &dst, &ni, nullptr, &c.status, 0);
    c.width = ni.OutImage.ImageWidth;
    c.height = ni.OutImage.ImageHeight;
    if (dst != nullptr) {
        const uint8_t* b = static_cast<uint8_t*>(dst);
        c.px.assign(b, b + static_cast<size_t>(c.width) * c.height * bits / 8);
        FreeMemory(dst);
    }
    return c;
}

bool LeptSkew(const std::string& pnm, double* angle) {
    FILE* pipe = popen((std::string(LEPT_SKEW_PROGRAM) + " " + pnm + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const bool ok = pclose(pipe) == 0 && read && std::sscanf(line, "angle=%lf", angle) == 1;
    return ok;
}

class DocumentEdges : public ::testing::Test {
  protected:
    DocumentEdges() { cdcResetCDC(); }
    ~DocumentEdges() override { cdcResetCDC(); }
};

TEST_F(DocumentEdges, CropHoldsTheWholeDocumentAndComesOutStraight) {
    // Every document, resolution, mode, background and angle occurs at least once.
    const EdgeCase cases[] = {
        {"a4", 8.27, 11.69, 200, false, 200, 0.0}, {"a5", 5.83, 8.27, 200, true, 20, 0.3},
        {"letter", 8.5, 11, 200, true, 40, -0.3},  {"3.5x2", 3.5, 2, 600, false, 200, 0.5},
        {"a5", 5.83, 8.27, 300, false, 40, -0.5},  {"letter", 8.5, 11, 200, false, 20, 1.0},
        {"3.5x2", 3.5, 2, 300, true, 200, -1.0},   {"a4", 8.27, 11.69, 200, true, 40, 2.0},
        {"3.5x2", 3.5, 2, 600, false, 20, -2.0},   {"3.5x2", 3.5, 2, 200, false, 40, 4.0},
        {"a5", 5.83, 8.27, 200, false, 20, -4.0},  {"3.5x2", 3.5, 2, 300, true, 200, 9.0},
        {"3.5x2", 3.5, 2, 600, true, 20, -9.0},    {"a5", 5.83, 8.27, 200, true, 200, 15.0},
        {"3.5x2", 3.5, 2, 300, false, 40, -15.0},
    };
    TempDir dir;
    for (const EdgeCase& c : cases) {
        char what[160];
        std::snprintf(what, sizeof what, "%s %d dpi %s background %d angle %+.1f", c.doc, c.dpi,
                      c.colour ? "colour" : "gray", c.background, c.angle);
        SCOPED_TRACE(what);
        RenderedPage p;
        ASSERT_TRUE(Render(Keywords(c), &p));

        const std::vector<Point> corners = Corners(p.truth);
        ASSERT_EQ(corners.size(), 4u);
        double tw = 0, th = 0;
        ASSERT_TRUE(DocSize(p.truth, &tw, &th));
        CDCOutputInfo o{};
        const Cropped out = CropKeepingWindow(p, c.colour, &o);
        ASSERT_EQ(out.result, 0);
        ASSERT_EQ(out.status, 0);
        ASSERT_EQ(o.OutWidth, static_cast<int>(out.width));
        ASSERT_EQ(o.OutHeight, static_cast<int>(out.height));
        const double W = out.width, H = out.height;
        // Size: 2 px at 300 dpi; corners 3 px at 300 dpi.
        const double sizeTol = 2.0 * c.dpi / 300, cornerTol = 3.0 * c.dpi / 300;
        EXPECT_NEAR(W, tw, sizeTol);
        EXPECT_NEAR(H, th, sizeTol);
        const Pt ours[4] = {SourceOf(o, 0, 0), SourceOf(o, W, 0), SourceOf(o, W, H), SourceOf(o, 0, H)};
        double worst = 0;
        for (int i = 0; i < 4; ++i)
            worst = std::max(worst, std::hypot(ours[i].x - corners[i].x, ours[i].y - corners[i].y));
        EXPECT_LE(worst, cornerTol);
        // The engine's angle (the record holds it negated) and Leptonica's on the output.
        EXPECT_NEAR(-out.angle, c.angle, 0.1);
        PnmImage img;
        img.kind = c.colour ? '6' : '5';
        img.width = static_cast<long>(out.width);
        img.height = static_cast<long>(out.height);
        img.data = out.px;
        const std::string pnm = dir.file("out.pnm");
        ASSERT_TRUE(WritePnm(pnm, img));
        double residual = 99;
        ASSERT_TRUE(LeptSkew(pnm, &residual));
        EXPECT_LE(std::fabs(residual), 0.1);
        // No background 2 px inside the output's edge: the inner rectangle lies on the document, and the
        // pixels of its outline are paper.
        for (const Pt& q :
             {SourceOf(o, 2, 2), SourceOf(o, W - 2, 2), SourceOf(o, W - 2, H - 2), SourceOf(o, 2, H - 2)})
            EXPECT_TRUE(Inside(corners, q, 0.25)) << q.x << ", " << q.y;
        const int paper = c.background > 100 ? 250 : 235;
        const int ch = c.colour ? 3 : 1;
        int background = 0, ring = 0;
        auto look = [&](int64_t x, int64_t y) {
            int sum = 0;
            for (int k = 0; k < ch; ++k) sum += out.px[static_cast<size_t>((y * out.width + x) * ch + k)];
            const int v = sum / ch;
            background += std::abs(v - c.background) < std::abs(paper - c.background) / 2;
            ++ring;
        };
        for (int64_t x = 2; x + 2 < out.width; ++x) look(x, 2), look(x, out.height - 3);
        for (int64_t y = 3; y + 3 < out.height; ++y) look(2, y), look(out.width - 3, y);
        EXPECT_EQ(background, 0) << "of " << ring;
        std::printf("%s: %u x %u (%+.1f, %+.1f px), corner %.1f px, angle %+.3f, residual %+.3f deg\n", what,
                    out.width, out.height, W - tw, H - th, worst, static_cast<double>(-out.angle), residual);
    }
}

}  // namespace

namespace {

// Pages whose document cannot be told from the background come back whole and upright from DeskewCrop
// with the status of a page where nothing was found, gray or colour; a page whose device pads it with white
// at the frame is still cropped to its document.
TEST(DocumentEdgesUntold, WholePageOrTheDocument) {
    struct Untold {
        const char* what;
        bool colour;
        int background;
        int64_t padTo;  // white columns up to this width (gray pages); 0: none
        bool whole;
    };
    const Untold cases[] = {
        {"paper on a background of its own level", false, 235, 0, true},
        {"colour paper on a background of its own colour", true, 235, 0, true},
        {"white columns beside a background of 20", false, 20, 2550, false},
        {"white columns beside a background of 90", false, 90, 2550, false},
        {"colour paper on a background of 40", true, 40, 0, false},
    };
    for (const Untold& u : cases) {
        SCOPED_TRACE(u.what);
        RenderedPage p;
        ASSERT_TRUE(Render({"dpi=300", "size=7x9.5", u.colour ? "mode=rgb8" : "mode=gray8",
                            "background=" + std::to_string(u.background), "noise=3", "doc=a5",
                            "offset=0.6x0.5", "angle=1.5", "paper=235", "text=latin", "lines=14", "seed=51"},
                           &p));
        double tw = 0, th = 0;
        ASSERT_TRUE(DocSize(p.truth, &tw, &th));
        if (u.padTo > p.width) {
            std::vector<uint8_t> wide(static_cast<size_t>(u.padTo * p.height), 255);
            for (int64_t y = 0; y < p.height; ++y)
                std::copy(p.px.begin() + y * p.width, p.px.begin() + (y + 1) * p.width,
                          wide.begin() + y * u.padTo);
            p.px = wide;
            p.width = u.padTo;
        }
        cdcResetCDC();
        const int bits = u.colour ? 24 : 8;
        const Cropped c =
            Crop(p.px.data(), CropBlock(p.width, p.height, p.dpi, u.colour ? 4 : 2, bits), bits);
        ASSERT_EQ(c.result, 0);
        if (u.whole) {
            EXPECT_EQ(c.status, -1024) << "nothing found";
            EXPECT_EQ(c.width, p.width);
            EXPECT_EQ(c.height, p.height);
            EXPECT_EQ(c.angle, 0.0f);
            EXPECT_EQ(c.px, p.px) << "the page itself";
        } else {
            EXPECT_EQ(c.status, 0);
            EXPECT_NEAR(c.width, tw, 2);
            EXPECT_NEAR(c.height, th, 2);
            EXPECT_NEAR(-c.angle, 1.5, 0.1);
        }
    }
    cdcResetCDC();
}

}  // namespace
