/*
 * Checks the correction curves and the page writer by writing small synthetic pages and reading
 * the results back. The curves are global tables that computeCorrectionCurves refills, so a test
 * whose expectations depend on them calls it first. The file tests build a pixel buffer, describe
 * it with a PageImage, pass it with PageWriterSettings to writePageFile, then reload the file
 * through FreeImage or compare its raw bytes. Storage details are also read by an external tool,
 * so that the library does not merely confirm itself.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

#include "HangGuard.h"
#include "PageWriter.h"

namespace {

// Returns standard output only. A tool that cannot start or print gives an empty array, so the
// caller's text checks fail instead of hanging; the wait is bounded by kHangGuardMs.
QByteArray runTool(const char* program, const std::string& file) {
    QProcess p;
    p.start(program, {QString::fromStdString(file)});
    p.waitForFinished(kHangGuardMs);
    return p.readAllStandardOutput();
}

// The bright curves are the normal ones raised by a constant and clamped to 255, with 0 kept at 0.
// Colour gains 38 (64 gives 10, then 48) and gray gains 15 (64 gives 52, then 67); at 192 colour
// would reach 244 + 38 = 282 and stops at 255.
TEST(CorrectionCurves, TellingValues) {
    const int inputs[] = {0, 64, 96, 127, 128, 160, 192, 224, 255};
    const int colour[] = {0, 10, 69, 126, 128, 185, 244, 255, 255};
    const int colourBright[] = {0, 48, 107, 164, 166, 223, 255, 255, 255};
    const int gray[] = {0, 52, 101, 149, 151, 200, 250, 255, 255};
    const int grayBright[] = {0, 67, 116, 164, 166, 215, 255, 255, 255};
    for (bool bright : {false, true}) {
        computeCorrectionCurves(bright);
        for (size_t i = 0; i < 9; ++i) {
            SCOPED_TRACE(inputs[i]);
            EXPECT_EQ(arrGamma_color[inputs[i]], bright ? colourBright[i] : colour[i]);
            EXPECT_EQ(arrGamma_gray[inputs[i]], bright ? grayBright[i] : gray[i]);
        }
    }
}

// Owns the bitmap until the end of the scope, so it is also released when a failed ASSERT leaves
// the test early. A failed load leaves null, which the destructor skips. Don't copy it: both
// copies would unload the same bitmap.
struct Loaded {
    FIBITMAP* bmp = nullptr;
    ~Loaded() {
        if (bmp) FreeImage_Unload(bmp);
    }
};

// GoogleTest builds a new fixture for each test, so each has its own temporary directory, deleted
// with its files afterwards. Names can clash only within one test.
class PageFile : public ::testing::Test {
  protected:
    std::string path(const char* name) { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(PageFile, ColourBorderAndResolution) {
    const int w = 100, h = 80;
    std::vector<unsigned char> px(static_cast<size_t>(w) * 3 * h);
    // Three different samples per pixel make a swapped channel order show up.
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = 10;
        px[i + 1] = 128;
        px[i + 2] = 200;
    }
    // The order is bytes per line, width, height, bits per pixel, data and buffer size.
    PageImage page{w * 3, w, h, 24, px.data(), px.size()};
    struct Case {
        int border;
        int gammaMode;
    } cases[] = {{2, 0}, {0, 0}, {0, 2}};
    computeCorrectionCurves(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border * 10 + c.gammaMode);
        PageWriterSettings s;
        s.resolution = 300;
        s.borderWidth = c.border;
        s.gammaMode = c.gammaMode;
        const std::string file = path("colour.tif");
        // Page files are only ever created new.
        QFile::remove(QString::fromStdString(file));
        ASSERT_TRUE(writePageFile(file.c_str(), page, s));
        Loaded l{FreeImage_Load(FIF_TIFF, file.c_str())};
        ASSERT_TRUE(l.bmp);
        // 300 dots per inch / 0.0254 m = 11811.02, stored as a whole number.
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(l.bmp), 11811u);
        auto rgbAt = [&](int x, int y) {
            RGBQUAD q{};
            // FreeImage counts rows from the bottom, so y is flipped to let the checks use
            // top-down coordinates.
            FreeImage_GetPixelColor(l.bmp, static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), &q);
            return std::vector<int>{q.rgbRed, q.rgbGreen, q.rgbBlue};
        };
        const std::vector<int> white{255, 255, 255};
        const std::vector<int> plain =
            c.gammaMode == 2 ? std::vector<int>{arrGamma_gray[10], arrGamma_gray[128], arrGamma_gray[200]}
                             : std::vector<int>{10, 128, 200};
        if (c.border) {
            // m = 23: rows 0..22 and the last 22 rows, 23 pixels left and 22 right.
            EXPECT_EQ(rgbAt(50, 22), white);
            EXPECT_EQ(rgbAt(50, 23), plain);
            EXPECT_EQ(rgbAt(50, h - 22), white);
            EXPECT_EQ(rgbAt(50, h - 23), plain);
            EXPECT_EQ(rgbAt(22, 40), white);
            EXPECT_EQ(rgbAt(23, 40), plain);
            EXPECT_EQ(rgbAt(w - 22, 40), white);
            EXPECT_EQ(rgbAt(w - 23, 40), plain);
        } else {
            // Without a border even the outermost corners must keep the page's value.
            EXPECT_EQ(rgbAt(0, 0), plain);
            EXPECT_EQ(rgbAt(w - 1, h - 1), plain);
        }
    }
}

// A colour page coded in its own buffer gives the very file its copy gives: rows in order, samples in
// place, the frame and the curve, at a row length that is no multiple of four.
TEST_F(PageFile, ColourPageCodedInItsOwnBufferEqualsItsCopy) {
    const int w = 101, h = 37, bpl = w * 3 + 2;
    std::vector<unsigned char> px(static_cast<size_t>(bpl) * h);
    // Rows start at 0, 7, ... 252, all different in a byte, so a swapped or repeated row changes
    // the file. The two padding bytes of each 305-byte row stay 0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            px[static_cast<size_t>(y * bpl + x)] = static_cast<unsigned char>(y * 7 + x);
    computeCorrectionCurves(false);
    for (const char* ext : {"tif", "jpg"})
        for (int border : {0, 1}) {
            SCOPED_TRACE(std::string(ext) + " border " + std::to_string(border));
            PageWriterSettings s;
            s.resolution = 300;
            s.borderWidth = border;
            s.gammaMode = 1;
            const std::string copied = path((std::string("copied.") + ext).c_str());
            const std::string reused = path((std::string("reused.") + ext).c_str());
            QFile::remove(QString::fromStdString(copied));
            QFile::remove(QString::fromStdString(reused));
            ASSERT_TRUE(writePageFile(copied.c_str(), PageImage{bpl, w, h, 24, px.data(), px.size()}, s));
            // A fresh copy each time, because the writer may change a buffer it is given as its
            // own, and px must stay intact for the next round.
            std::vector<unsigned char> own = px;
            ASSERT_TRUE(writePageFile(reused.c_str(),
                                      PageImage{bpl, w, h, 24, own.data(), own.size(), own.data()}, s));
            QFile a(QString::fromStdString(copied)), b(QString::fromStdString(reused));
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            const QByteArray bytes = a.readAll();
            // Keeps two empty files from passing as equal.
            EXPECT_GT(bytes.size(), 0);
            EXPECT_TRUE(bytes == b.readAll());
        }
}

TEST_F(PageFile, BitonalTiffKeepsBlackAndPaintsByteFrame) {
    // 64 x 60, left half black, m = 20 (about 10 dots per mm, 2 mm).
    const int w = 64, h = 60, bpl = 8;
    std::vector<unsigned char> px(static_cast<size_t>(bpl) * h, 0);
    // A set bit is black here: four bytes of 0xFF make pixels 0 to 31 black.
    for (int y = 0; y < h; ++y)
        for (int j = 0; j < 4; ++j) px[static_cast<size_t>(y * bpl + j)] = 0xFF;
    PageImage page{bpl, w, h, 1, px.data(), px.size()};
    PageWriterSettings s;
    s.resolution = 255;  // x = 10.04 dots per mm: 2 mm gives m = 20
    s.borderWidth = 2;
    s.whiteBorder = true;
    const std::string file = path("bw.tif");
    ASSERT_TRUE(writePageFile(file.c_str(), page, s));
    Loaded l{FreeImage_Load(FIF_TIFF, file.c_str())};
    ASSERT_TRUE(l.bmp);
    EXPECT_EQ(FreeImage_GetBPP(l.bmp), 1u);
    // The pixel index is looked up in the palette, since whether 0 or 1 means black depends on how
    // the file was stored.
    auto isBlack = [&](int x, int y) {
        BYTE v = 0;
        FreeImage_GetPixelIndex(l.bmp, static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y), &v);
        return FreeImage_GetPalette(l.bmp)[v].rgbRed == 0;
    };
    // Rows 0..19 and the last 19 rows are white; in between bytes 0, 1 and the last are white.
    EXPECT_FALSE(isBlack(20, 19));
    EXPECT_TRUE(isBlack(20, 20));
    EXPECT_TRUE(isBlack(20, h - 20));
    EXPECT_FALSE(isBlack(20, h - 19));
    // The side frame covers whole bytes only: 20 / 8 gives 2, so pixels 0 to 15 turn white and
    // pixels 16 to 19 stay black although m is 20.
    EXPECT_FALSE(isBlack(15, 30));  // byte 1
    EXPECT_TRUE(isBlack(16, 30));   // byte 2
    EXPECT_FALSE(isBlack(40, 30));  // white half stays white
    // Stored as Group 4 at its resolution, as an outside reader sees it.
    const QString info = QString::fromUtf8(runTool("tiffinfo", file));
    EXPECT_TRUE(info.contains("Compression Scheme: CCITT Group 4")) << info.toStdString();
    // Both 254 and 255 are accepted because of rounding: 255 dpi is 10039 whole dots per metre,
    // which reads back as 254.99.
    EXPECT_TRUE(info.contains(QRegularExpression("Resolution: 25[45][.\\d]*, 25[45][.\\d]* pixels/inch")))
        << info.toStdString();
}

TEST_F(PageFile, BitonalAsJpegIsConvertedAndGrayHasNoFrame) {
    const int w = 16, h = 16;
    // Two bytes hold one row of 16 one-bit pixels.
    std::vector<unsigned char> bw(2 * h, 0xFF);
    PageWriterSettings s;
    s.resolution = 300;
    s.borderWidth = 1;
    const std::string jpg = path("bw.jpg");
    ASSERT_TRUE(writePageFile(jpg.c_str(), PageImage{2, w, h, 1, bw.data(), bw.size()}, s));
    Loaded l{FreeImage_Load(FIF_JPEG, jpg.c_str())};
    ASSERT_TRUE(l.bmp);
    EXPECT_EQ(FreeImage_GetBPP(l.bmp), 24u);

    std::vector<unsigned char> gray(static_cast<size_t>(w) * h, 0);
    const std::string tif = path("gray.tif");
    ASSERT_TRUE(writePageFile(tif.c_str(), PageImage{w, w, h, 8, gray.data(), gray.size()}, s));
    Loaded g{FreeImage_Load(FIF_TIFF, tif.c_str())};
    ASSERT_TRUE(g.bmp);
    EXPECT_EQ(FreeImage_GetScanLine(g.bmp, 0)[0], 0);
}

// Three cases break one size or format rule on sight: short.tif needs 30 * 10 = 300 bytes of the
// 100 given, narrow.tif has 5 bytes for a row of 10 pixels, and page.png fits exactly, leaving
// only its extension to refuse.
TEST_F(PageFile, RefusesPagesThatDoNotFitTheirBuffer) {
    std::vector<unsigned char> px(100);
    PageWriterSettings s;
    struct Case {
        const char* name;
        PageImage page;
    } cases[] = {
        {"short.tif", PageImage{30, 10, 10, 24, px.data(), px.size()}},
        {"narrow.tif", PageImage{5, 10, 10, 8, px.data(), px.size()}},
        {"depth.tif", PageImage{10, 10, 10, 16, px.data(), px.size()}},
        {"page.png", PageImage{10, 10, 10, 8, px.data(), px.size()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        EXPECT_FALSE(writePageFile(file.c_str(), c.page, s));
        // A refusal must also leave no file behind, not even an empty one.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    }
}

}  // namespace
