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
        const ResultFrame f = FrameOf(ReadAll(log), entry, p, out, ow, oh);
        ASSERT_TRUE(f.found);
        std::vector<std::array<double, 2>> quad;
        for (const auto& k : p.corners) quad.push_back(f.ToResult(k[0], k[1]));
        const double iou = QuadRectIoU(quad, ow, oh);
        EXPECT_GE(iou, 0.95);
        // Pixels whose source lies outside the picture (2 pixels clear of its edge) are white.
        int outside = 0, dark = 0;
        for (uint32_t y = 0; y < oh; y += 3) {
            for (uint32_t x = 0; x < ow; x += 3) {
                const auto q = f.ToPicture(x, y);
                if (q[0] > -2 && q[1] > -2 && q[0] < p.w + 1 && q[1] < p.h + 1) continue;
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
        const double skew = LeptSkew(LEPT_SKEW_PROGRAM, file);
        EXPECT_LE(std::fabs(skew), entry == 1 ? 0.5 : 0.3) << skew;
        printf("%s: %u x %u, page angle %.0f, angle %.1f, IoU %.4f, skew %.3f, %d samples outside\n",
               name.c_str(), ow, oh, f.aoDegree, f.degrees, iou, skew, outside);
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

// The first entry searches whole degrees round the orientation driver's angle, which is often a degree
// off: pages whose long side takes 80 % or 90 % of the picture's, so that the desk shows beside the page in
// every row, must still be straightened by the search.
TEST_F(CameraCropPictures, UprightStraightAndCropped) {
    struct Row {
        CameraCase c;
        int entry;
    };
    const Row rows[] = {
        {{"a5", false, 1200, 2, 0, 184}, 1},        {{"a5", true, 1200, -5, 90, 2}, 1},
        {{"a4", false, 1200, 8, 270, 195, 0.9}, 1}, {{"a4", true, 1200, -4, 180, 4}, 1},
        {{"a5", true, 1200, 2.4, 0, 5}, 2},         {{"a5", false, 1200, -4.2, 90, 6}, 2},
        {{"a4", true, 1200, 3.6, 180, 7, 0.95}, 2}, {{"a4", false, 1200, -2, 270, 8}, 2},
        {{"a4", false, 2400, 6, 180, 11}, 1},       {{"a5", true, 2400, -3.8, 270, 12}, 2},
        {{"a5", true, 4000, -3, 90, 9}, 1},         {{"a4", false, 4000, 3.2, 0, 10}, 2},
    };
    for (const Row& r : rows) Check(r.c, r.entry);
    ExpectUpright();
}

}  // namespace
