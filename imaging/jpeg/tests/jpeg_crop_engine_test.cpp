// JpegCrop through the library's crop engine: a skewed, rimmed page encoded by cjpeg is cut, straightened
// and re-encoded (jpeginfo -c accepts it, lept-skew measures it after djpeg), and with the automatic edge
// clean-up the rims of the raw output are painted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CropSupport.h"
#include "JpegTestSupport.h"
#include "SynthImage.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using jpegtest::Bytes;
using jpegtest::Image;

constexpr int kDpi = 200;

// A 4 x 5 in document turned by 3 degrees on the dark background, a dark rim 0.06 in inside every side.
Image SkewedPage() {
    return croptest::RenderSynth({"dpi=200", "size=6x7", "mode=rgb8", "background=20", "doc=4x5",
                                  "offset=1x1", "angle=3", "text=latin", "paper=235", "rim=ltrb,0.06,dark"});
}

NIDATA JfifBlock(const Image& page, bool jpegOut) {
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.CurPages = 1;
    ni.InImage.ScanMode = static_cast<uint8_t>(LM_MODE_RGB | 0x80);
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = static_cast<uint32_t>(page.width);
    ni.InImage.Line = static_cast<uint32_t>(page.height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.OutImage.OutMode = LM_MODE_RGB;
    ni.OutImage.AutoCrop = 1;
    ni.OutImage.Rotate = 1;
    if (jpegOut) {
        ni.OutImage.Color.Compression = 2;
        ni.OutImage.Color.JPEGQuality = 0x1C;  // quality step 12
    }
    return ni;
}

class JpegCropEngine : public croptest::CropFixture {
  protected:
    // The page through JpegCrop in one call; the output bytes (JFIF, or raw rows of ImageWidth pixels).
    Bytes Crop(const Bytes& jfif, NIDATA* ni, long* status) {
        void* out = nullptr;
        unsigned long size = 0;
        long lines = 0;
        const long r = JpegCrop(const_cast<uint8_t*>(jfif.data()), &out, ni, &size, status,
                                static_cast<unsigned long>(jfif.size()), &lines);
        EXPECT_EQ(r, 0);
        if (out == nullptr) return {};
        const size_t bytes = size != 0 ? size : static_cast<size_t>(ni->OutImage.ImageWidth) * 3 * lines;
        Bytes data(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + bytes);
        FreeMemory(out);
        return data;
    }
    Bytes Encoded() {
        Bytes jpeg = jpegtest::Cjpeg(SkewedPage(), {"-quality", "92"}, folder());
        EXPECT_TRUE(jpegtest::SetDensity(&jpeg, kDpi));
        return jpeg;
    }
};

TEST_F(JpegCropEngine, SkewedPageIsCutStraightenedAndReencoded) {
    NIDATA ni = JfifBlock(SkewedPage(), true);
    long status = 1;
    const Bytes out = Crop(Encoded(), &ni, &status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(out.empty());
    // The document's 4 x 5 in (rims included) within 0.1 in.
    EXPECT_NEAR(ni.OutImage.ImageWidth, 4 * kDpi, 20);
    EXPECT_NEAR(ni.OutImage.ImageHeight, 5 * kDpi, 20);
    const std::string file = folder() + "/out.jpg";
    jpegtest::WriteBytes(file, out);
    EXPECT_EQ(jpegtest::RunProgram({JPEGINFO_PROGRAM, "-c", file}), 0);
    const std::string pnm = folder() + "/out.pnm";
    jpegtest::WritePnm(pnm, jpegtest::Djpeg(out, folder()));
    const std::string report = folder() + "/skew.txt";
    ASSERT_EQ(jpegtest::RunProgram({LEPT_SKEW_PROGRAM, pnm}, report), 0);
    double angle = 99, confidence = 0;
    const Bytes text = jpegtest::ReadBytes(report);
    ASSERT_EQ(std::sscanf(std::string(text.begin(), text.end()).c_str(), "angle=%lf confidence=%lf", &angle,
                          &confidence),
              2);
    EXPECT_LE(std::fabs(angle), 0.15);
    EXPECT_GT(confidence, 0);
}

// Mean luma of a band `depth` pixels deep along all four edges of raw RGB rows.
double EdgeBandLuma(const Bytes& rgb, int width, int height, int depth) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x >= depth && y >= depth && x < width - depth && y < height - depth) continue;
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            ++n;
        }
    return sum / static_cast<double>(n);
}

TEST_F(JpegCropEngine, AutomaticEdgeCleanupPaintsTheRims) {
    const Bytes jfif = Encoded();
    double bands[2] = {0, 0};
    for (int clean = 0; clean < 2; ++clean) {
        SCOPED_TRACE(clean);
        NIDATA ni = JfifBlock(SkewedPage(), false);
        ni.OutImage.EdgeCleanup = clean ? EDGE_AUTOMODE : 0;
        ni.OutImage.Edge = NIEDGE{20, 20, 20, 20};
        long status = 1;
        const Bytes out = Crop(jfif, &ni, &status);
        EXPECT_EQ(status, 0);
        const int w = static_cast<int>(ni.OutImage.ImageWidth), h = static_cast<int>(ni.OutImage.ImageHeight);
        ASSERT_EQ(out.size(), static_cast<size_t>(w) * h * 3);
        bands[clean] = EdgeBandLuma(out, w, h, 8);
    }
    // The 12-px dark rim (level 60) darkens the band without the clean-up; painted, it is paper (235).
    EXPECT_LT(bands[0], 180);
    EXPECT_GT(bands[1], 220);
}

}  // namespace
