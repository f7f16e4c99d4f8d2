// Generated camera pictures through both entry functions: A4 and A5 pages of Latin text on a textured desk
// under a vignette, gray and colour, turned by quarter turns and skewed both ways. The result is upright
// (Tesseract's orientation detection, one run for all results), straight (Leptonica's skew), the page
// fills it (IoU of the truth corners mapped through the logged turn), the sizes and mode are reported, and
// what maps outside the picture is white.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CameraPicture.h"
#include "DebugWord.h"
#include "Pnm.h"
#include "TempDir.h"
#include "cameracrop/CropDeskewForCamera.h"
#include "core/Memory.h"

namespace {

struct Outcome {
    std::string file, name;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double LeptSkew(const std::string& pnm) {
    FILE* f = popen((std::string(LEPT_SKEW_PROGRAM) + " " + pnm + " 2>/dev/null").c_str(), "r");
    double angle = NAN, confidence = 0;
    if (f != nullptr) {
        if (fscanf(f, "angle=%lf confidence=%lf", &angle, &confidence) != 2) angle = NAN;
        pclose(f);
    }
    return angle;
}

// Offset of `part` (pw x ph) inside `whole` (ww x wh), pixels `bytes` long; false when it is not there.
bool FindBlock(const uint8_t* whole, int ww, int wh, const uint8_t* part, int pw, int ph, int bytes,
               int* left, int* top) {
    const size_t row = size_t(pw) * bytes;
    for (int t = 0; t + ph <= wh; ++t) {
        for (int l = 0; l + pw <= ww; ++l) {
            bool same = true;
            for (int y : {0, ph / 2, ph - 1, ph / 3}) {
                same = same &&
                       memcmp(whole + (size_t(t + y) * ww + l) * bytes, part + size_t(y) * row, row) == 0;
            }
            for (int y = 0; y < ph && same; ++y)
                same = memcmp(whole + (size_t(t + y) * ww + l) * bytes, part + size_t(y) * row, row) == 0;
            if (same) {
                *left = l;
                *top = t;
                return true;
            }
        }
    }
    return false;
}

class CameraCropPictures : public ::testing::Test {
  protected:
    // Runs one case through the entry, checks it and writes the result for Tesseract.
    void Check(const CameraCase& c, int entry) {
        const std::string name = std::string(c.paper) + (c.colour ? " colour " : " gray ") +
                                 std::to_string(c.shortSide) + " px, turn " + std::to_string(c.turn) +
                                 ", skew " + std::to_string(c.skew) + ", entry " + std::to_string(entry);
        SCOPED_TRACE(name);
        const CameraPicture p = RenderCamera(c);
        const std::string log = dir_.file("DebugLog.Log");
        std::filesystem::remove(log);
        NIDATA ni{};
        ni.InImage.BitsPerPixel = c.colour ? 24 : 8;
        ni.InImage.ScanMode = c.colour ? LM_MODE_RGB : LM_MODE_GRAY;
        ni.InImage.Pixel = uint32_t(p.w);
        ni.InImage.Line = uint32_t(p.h);
        ni.OutImage.AutoCrop = 1;
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        long r;
        {
            ScopedDebugWord word(1, dir_.path().c_str());
            r = entry == 1
                    ? CropDeskewForCameraFindArea(p.px.data(), p.w, p.h, uint16_t(p.dpi), &out, &ow, &oh, &ni)
                    : CropDeskewForCameraFindArea2(p.px.data(), p.w, p.h, uint16_t(p.dpi), &out, &ow, &oh,
                                                   &ni);
        }
        ASSERT_EQ(r, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, ow);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, oh);
        EXPECT_EQ(int{ni.OutImage.OutMode}, c.colour ? LM_MODE_RGB : LM_MODE_GRAY);
        // The turn as the log gives it.
        const std::string text = ReadAll(log);

        const double ao = LastLogValue(text, "AODegree=");
        double degrees = entry == 1
                             ? ao + (LastLogValue(text, "tempMax=") != 0 ? LastLogValue(text, "temp_m=") : 0)
                             : (ao == -1 ? 0 : ao) + LastLogValue(text, "temp_d=");
        const int sx = int(LastLogValue(text, "shift_x=")), sy = int(LastLogValue(text, "shift_y="));
        const int tw = int(LastLogValue(text, "*dwpDesW=")), th = int(LastLogValue(text, "*dwpDesH="));
        int left = 0, top = 0;
        const double a = (degrees >= 360 ? degrees - 360
                          : degrees < 0  ? degrees + 360
                                         : degrees) *
                         M_PI / 180;
        if (entry == 2) {
            // The trim's offset inside the turned picture.
            std::vector<uint8_t> turned(size_t(tw) * th * p.bytes, 255);
            NIDATA copy = ni;
            copy.OutImage.OutMode = c.colour ? LM_MODE_RGB : LM_MODE_GRAY;
            CDFCDeskewOnly(p.px.data(), p.w, p.h, 0, 0, tw, a, th, turned.data(), c.colour ? 3 : 1, sx, sy,
                           &copy);
            ASSERT_TRUE(FindBlock(turned.data(), tw, th, out, int(ow), int(oh), p.bytes, &left, &top));
        } else {
            EXPECT_EQ(int(ow), tw);
        }
        const double cs = std::cos(a), sn = std::sin(a);
        auto toResult = [&](double x, double y) {
            return std::array<double, 2>{x * cs + y * sn - sx - left, -x * sn + y * cs - sy - top};
        };
        std::vector<std::array<double, 2>> quad;
        for (const auto& k : p.corners) quad.push_back(toResult(k[0], k[1]));
        const double iou = QuadRectIoU(quad, ow, oh);
        EXPECT_GE(iou, 0.95);
        // Pixels whose source lies outside the picture (2 pixels clear of its edge) are white.
        int outside = 0, dark = 0;
        for (uint32_t y = 0; y < oh; y += 3) {
            for (uint32_t x = 0; x < ow; x += 3) {
                const double X = double(x) + sx + left, Y = double(y) + sy + top;
                const double xs = X * cs - Y * sn, ys = X * sn + Y * cs;
                if (xs > -2 && ys > -2 && xs < p.w + 1 && ys < p.h + 1) continue;
                ++outside;
                for (int b = 0; b < p.bytes; ++b) dark += out[(size_t(y) * ow + x) * p.bytes + b] != 255;
            }
        }
        EXPECT_EQ(dark, 0) << "of " << outside;
        PnmImage img{c.colour ? '6' : '5', long(ow), long(oh),
                     std::vector<uint8_t>(out, out + size_t(ow) * oh * p.bytes)};
        FreeMemory(out);
        const std::string file = dir_.file("result" + std::to_string(results_.size()) + ".pnm");
        ASSERT_TRUE(WritePnm(file, img));
        const double skew = LeptSkew(file);
        EXPECT_LE(std::fabs(skew), entry == 1 ? 0.5 : 0.3) << skew;
        printf("%s: %u x %u, page angle %.0f, angle %.1f, IoU %.4f, skew %.3f\n", name.c_str(), ow, oh, ao,
               degrees, iou, skew);
        results_.push_back({file, name});
    }

    // Tesseract's orientation of every result, in one run.
    void ExpectUpright() {
        const std::string list = dir_.file("results.txt");
        std::ofstream l(list);
        for (const Outcome& o : results_) l << o.file << "\n";
        l.close();
        FILE* f = popen(("tesseract " + list + " - --psm 0 2>/dev/null").c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buf[512];
        while (fgets(buf, sizeof buf, f) != nullptr) text += buf;
        pclose(f);
        size_t at = 0;
        for (const Outcome& o : results_) {
            at = text.find("Orientation in degrees: ", at);
            ASSERT_NE(at, std::string::npos) << o.name;
            at += 24;
            EXPECT_EQ(std::atoi(text.c_str() + at), 0) << o.name;
        }
    }

    TempDir dir_;
    std::vector<Outcome> results_;
};

// The first entry searches whole degrees and scores rows of middle black density: a close-up (the page's
// long side 95 % of the picture's) lets rows through the page drop to little black; with more desk in every
// row each try scores 0 and the orientation driver's angle stands (bench/camera-crop measures both).
TEST_F(CameraCropPictures, UprightStraightAndCropped) {
    struct Row {
        CameraCase c;
        int entry;
    };
    const Row rows[] = {
        {{"a5", false, 1200, 3, 0, 1, 0.95}, 1},   {{"a5", true, 1200, -5, 90, 2, 0.95}, 1},
        {{"a4", false, 1200, 8, 180, 3, 0.95}, 1}, {{"a4", true, 1200, -2, 270, 4, 0.95}, 1},
        {{"a5", true, 1200, 2.4, 0, 5}, 2},        {{"a5", false, 1200, -4.2, 90, 6}, 2},
        {{"a4", true, 1200, 3.6, 180, 7}, 2},      {{"a4", false, 1200, -2, 270, 8}, 2},
    };
    for (const Row& r : rows) Check(r.c, r.entry);
    ExpectUpright();
}

}  // namespace
