// Rotation of the colour page about its centre, and ds_rotate_image's JPEG output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "MainProcess.h"
#include "OcrTestPages.h"
#include "TempDir.h"

namespace {

// Checks the turning of 24-bit page images, in memory through rotate_color_image and from file to
// file through ds_rotate_image. The in-memory tests build a page sample by sample, turn it and
// compare pixels, or compare the slope of a line as the difference between the InkRow means of two
// column strips. The file test sends a drawn page through cjpeg, the rotation and djpeg, then
// compares gray values with the drawing. Each test makes its own images or temporary folder, so
// the tests can run in any order.
MImage Colour(int w, int h) {
    MImage image;
    EXPECT_TRUE(image.Init(w, h, 24, 300));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 3 * w; ++x) image.m_lpLine[y][x] = static_cast<uint8_t>((7 * x + 13 * y) % 251);
    }
    return image;
}

TEST(RotateColour, ZeroAngleWithoutBlendingIsACopy) {
    // Odd sizes put the centre on a pixel, even ones between pixels; rows of 51 and 48 bytes also
    // cover widths that are and are not multiples of four.
    for (auto [w, h] : {std::pair{17, 9}, std::pair{16, 10}}) {
        const MImage source = Colour(w, h);
        MImage turned;
        ASSERT_TRUE(MainProcess::rotate_color_image(source, turned, 0.0, false));
        EXPECT_EQ(Pixels(turned), Pixels(source)) << w << "x" << h;
    }
    MImage gray;
    ASSERT_TRUE(gray.Init(4, 4, 8, 300));
    MImage out;
    EXPECT_FALSE(MainProcess::rotate_color_image(gray, out, 0.1, true));
    EXPECT_FALSE(MainProcess::rotate_color_image(MImage(), out, 0.1, true));
}

// Mean row of the black pixels in columns [x0, x1).
double InkRow(const MImage& image, int x0, int x1) {
    double sum = 0, n = 0;
    for (int y = 0; y < image.m_nHeight; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Weighting by darkness lets blended edge pixels count in part, so the mean resolves
            // fractions of a row.
            const double ink = 255 - image.m_lpLine[y][3 * x];
            sum += ink * y;
            n += ink;
        }
    }
    return n > 0 ? sum / n : -1;
}

TEST(RotateColour, APositiveAngleLevelsALineRisingToTheRight) {
    const int w = 401, h = 201;
    const double angle = 0.05;
    MImage page;
    ASSERT_TRUE(page.Init(w, h, 24, 300));
    std::fill_n(page.m_lpBuf, static_cast<size_t>(page.m_nLineLength) * h, 255);
    for (int x = 20; x < w - 20; ++x) {
        // Rows count downwards, so a rising line has falling y: about 107 near x = 60 and 93 near
        // x = 340, a difference of 14.
        const int y = static_cast<int>(std::lround(100 - std::tan(angle) * (x - 200)));
        for (int dy = -1; dy <= 1; ++dy) std::fill_n(page.m_lpLine[y + dy] + 3 * x, 3, 0);
    }
    EXPECT_GT(InkRow(page, 40, 80) - InkRow(page, 320, 360), 10) << "rises to the right";
    MImage level;
    ASSERT_TRUE(MainProcess::rotate_color_image(page, level, angle, true));
    // Turning the wrong way would roughly double the difference of 14 instead of removing it.
    EXPECT_NEAR(InkRow(level, 40, 80), InkRow(level, 320, 360), 0.6);
    EXPECT_EQ(level.m_lpLine[0][0], 255) << "corners turned in from outside stay white";
}

// Turned by 0.05 rad either way, the corners sample points up to half a pixel before the first column or
// row (0, the rest 250): they take that column's or row's value, not a blend past it.
TEST(RotateColour, PointsJustBeforeTheFirstColumnOrRowTakeItsValue) {
    const int w = 20, h = 20;
    MImage page;
    ASSERT_TRUE(page.Init(w, h, 24, 300));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::fill_n(page.m_lpLine[y] + 3 * x, 3, x == 0 || y == 0 ? 0 : 250);
    struct CornerCase {
        double angle;
        int x, y;
    };
    // Each corner lies 9.5 pixels from the centre on both axes, so the turn shifts it by about 9.5
    // * 0.05 = 0.475, and these four land just before column 0 or row 0.
    const CornerCase cases[] = {{0.05, 0, 0}, {0.05, w - 1, 0}, {-0.05, 0, 0}, {-0.05, 0, h - 1}};
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        MImage turned;
        ASSERT_TRUE(MainProcess::rotate_color_image(page, turned, c.angle, true));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(turned.m_lpLine[c.y][3 * c.x + k], 0);
    }
}

TEST(RotateImageFile, WritesAJpegThatDjpegReads) {
    TempDir dir;
    for (const char* mode : {"rgb8", "gray8"}) {
        SCOPED_TRACE(mode);
        const std::string pnm = dir.file("page.pnm"), jpg = dir.file("page.jpg"),
                          out = dir.file("turned.jpg");
        ASSERT_TRUE(SynthPage(
            std::string("dpi=100 size=2x1.5 doc=1.8x1.3 offset=0.1x0.1 text=latin lines=3 mode=") + mode,
            pnm));
        ASSERT_TRUE(RunTool("cjpeg -quality 95 '" + pnm + "' > '" + jpg + "'"));
        // A zero angle keeps every pixel in place, which allows the pixel-by-pixel comparison
        // below.
        ASSERT_TRUE(ds_rotate_image(jpg.c_str(), out.c_str(), 0.0));
        ASSERT_TRUE(RunTool("djpeg -pnm '" + out + "' > '" + out + ".pnm'"));
        PnmImage source, turned;
        ASSERT_TRUE(ReadPnm(pnm, &source));
        ASSERT_TRUE(ReadPnm(out + ".pnm", &turned));
        EXPECT_EQ(turned.kind, '6') << "written in colour";
        // The sizes must match before the loop below, which indexes both gray buffers by the
        // length of one.
        ASSERT_EQ(turned.width, source.width);
        ASSERT_EQ(turned.height, source.height);
        const std::vector<uint8_t> gray = GrayOf(source), back = GrayOf(turned);
        double error = 0;
        for (size_t i = 0; i < gray.size(); ++i) error += std::abs(gray[i] - back[i]);
        EXPECT_LT(error / gray.size(), 8.0) << "a half-pixel blend and quality 80";
    }
    EXPECT_FALSE(ds_rotate_image(dir.file("missing.jpg").c_str(), dir.file("x.jpg").c_str(), 0.1));
    // The loop left page.jpg in the folder, so the input exists here and the output path causes
    // the failure.
    EXPECT_FALSE(ds_rotate_image(dir.file("page.jpg").c_str(), "/nonexistent/folder/x.jpg", 0.1));
    EXPECT_FALSE(ds_rotate_image(dir.file("page.jpg").c_str(), nullptr, 0.1));
}

}  // namespace
