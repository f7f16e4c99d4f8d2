// The text recogniser binding on test builds of the engine, and the text layer of a double-layer OFD
// page through it.
#include <FreeImage.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "AppTestSupport.h"
#include "DSOcrEngine.h"
#include "OFD.h"
#include "OcrTextLayer.h"
#include "StoredPageBoxes.h"

namespace {

QString engineDir(const char* variant) {
    return QString(ORLIX_FAKE_ENGINES) + variant + "/";
}

// init_engine's result and the lines it printed.
int start(DSOcrEngine& e, const QString& dir, QStringList& lines) {
    testing::internal::CaptureStdout();
    const int r = e.init_engine(QFile::encodeName(dir).constData());
    lines = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
    return r;
}

template <typename F>
F probe(const QString& dir, const char* name) {
    void* h = dlopen(QFile::encodeName(dir + "libDSEngine.so").constData(), RTLD_NOW | RTLD_NOLOAD);
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

}  // namespace

TEST(OcrBinding, StartResultsAndTheirLines) {
    const QString nul = "dlsym get interface api address is null ERROR, Message((null)).";
    const struct {
        const char* variant;
        int result;
        QStringList after;  // lines after "so path: …"
    } cases[] = {
        {"complete", 0, {}},
        {"refuse", -3, {}},
        {"no_ds_get_result", 0, {"ds_get_result = NULL"}},
        {"no_ds_get_skew_angle", 0, {"ds_get_skew_angle = NULL"}},
        {"no_ds_init_engine_ex", -2, {"ds_init_engine = NULL", nul}},
        {"no_ds_uninit_engine", -2, {"ds_uninit_engine = NULL", nul}},
        {"no_ds_load_image_file", -2, {"ds_load_image_file = NULL", nul}},
        {"no_ds_set_image_data", -2, {"ds_set_image_data = NULL", nul}},
        {"no_ds_recognize", -2, {"ds_recognize = NULL", nul}},
        {"no_ds_get_lines_num", -2, {"ds_get_lines_num == NULL", nul}},
        {"no_ds_get_line_info", -2, {"ds_get_line_info = NULL", nul}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        DSOcrEngine e;
        QStringList lines;
        EXPECT_EQ(start(e, engineDir(c.variant), lines), c.result);
        EXPECT_EQ(lines, QStringList{"so path: " + engineDir(c.variant) + "libDSEngine.so "} + c.after);
        if (c.result == 0) {
            EXPECT_EQ(e.get_result() == nullptr, QString(c.variant) == "no_ds_get_result");
            EXPECT_EQ(e.get_skew_angle(), 0.0);
        }
        e.uninit_engine();
    }
    // The last look-up's failure is the loader's error text.
    DSOcrEngine e;
    QStringList lines;
    EXPECT_EQ(start(e, engineDir("no_ds_get_line_info_ex"), lines), -2);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "ds_get_line_info_ex = NULL");
    EXPECT_TRUE(lines[2].startsWith("get function adress ERROR, Message(")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains("ds_get_line_info_ex")) << lines[2].toStdString();
    // No library: the loader's message; a folder without its "/" runs into the file name.
    const QString joined = QString(ORLIX_FAKE_ENGINES) + "complete";
    EXPECT_EQ(start(e, joined, lines), -1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "so path: " + joined + "libDSEngine.so ");
    EXPECT_TRUE(lines[1].startsWith(joined + "libDSEngine.so: dlopen () ERROR, Message("))
        << lines[1].toStdString();
}

TEST(OcrBinding, ASecondStartLoadsNothingAndForwardersNeedAStart) {
    DSOcrEngine e;
    long l = 7, t = 7, r = 7, b = 7;
    int count = 5;
    auto unbound = [&] {
        l = t = r = b = 7;
        count = 5;
        EXPECT_EQ(e.load_image_file("x", 1), -1);
        EXPECT_EQ(e.set_image_data(nullptr, 1, 1, 8, 4, 1), -1);
        EXPECT_EQ(e.recognize(), -1);
        EXPECT_FALSE(e.save_ocrfile("x"));
        EXPECT_EQ(e.get_result(), nullptr);
        EXPECT_EQ(e.get_lines_num(), 0);
        EXPECT_EQ(e.get_line_info(0, l, t, r, b), nullptr);
        EXPECT_FALSE(e.get_line_info_ex(0, nullptr, count));
        EXPECT_EQ(l + t + r + b + count, 33);
    };
    unbound();
    e.uninit_engine();
    QStringList lines;
    const QString dir = engineDir("complete");
    ASSERT_EQ(start(e, dir, lines), 0);
    auto inits = probe<int (*)()>(dir, "fake_init_calls");
    ASSERT_NE(inits, nullptr);
    const int before = inits();
    EXPECT_EQ(start(e, dir, lines), 0);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(inits(), before);
    EXPECT_EQ(e.get_lines_num(), 1);
    EXPECT_TRUE(e.get_line_info_ex(0, nullptr, count));
    EXPECT_EQ(count, 1);
    // Another binding cannot start while this one is started.
    DSOcrEngine other;
    EXPECT_EQ(start(other, dir, lines), -3);
    e.uninit_engine();
    unbound();
    EXPECT_EQ(start(other, dir, lines), 0);
    other.uninit_engine();
}

TEST(OcrBinding, TextLayerOfATwoLevelPageGivesTheEngineInkAsSetBits) {
    DSOcrEngine e;
    QStringList lines;
    const QString dir = engineDir("complete");
    ASSERT_EQ(start(e, dir, lines), 0);
    // 19 x 3 pixels, index 0 black and 1 white (FreeImage's own two-level palette): all white but one dot.
    FIBITMAP* page = FreeImage_Allocate(19, 3, 1);
    RGBQUAD* pal = FreeImage_GetPalette(page);
    pal[0] = RGBQUAD{0, 0, 0, 0};
    pal[1] = RGBQUAD{255, 255, 255, 0};
    for (int y = 0; y < 3; ++y) memset(FreeImage_GetScanLine(page, y), 0xFF, FreeImage_GetPitch(page));
    FreeImage_GetScanLine(page, 2)[0] = 0x7F;  // top row, leftmost pixel black
    _OFD_PACKAGE* pkg = OFD_Package_Create(L"/nonexistent/x.ofd");
    _OFD_LAYER* layer = OFD_Page_AddLayer(OFD_Document_AddPage(OFD_Package_AddDocument(pkg)));
    addOcrTextLayer(e, layer, page, 10, 20);
    int w = 0, h = 0, bits = 0, pitch = 0;
    auto last = probe<const unsigned char* (*)(int*, int*, int*, int*)>(dir, "fake_last_page");
    ASSERT_NE(last, nullptr);
    const unsigned char* got = last(&w, &h, &bits, &pitch);
    EXPECT_EQ(w, 19);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(pitch, static_cast<int>(FreeImage_GetPitch(page)));
    EXPECT_EQ(got[0], 0x80);  // first row is the top row; ink is a set bit
    EXPECT_EQ(got[pitch], 0x00);
    OFD_Package_Destroy(pkg);
    FreeImage_Unload(page);
    e.uninit_engine();
}

namespace {

// A white 24-bit page with black glyph boxes.
FIBITMAP* glyphPage(int w, int h, const std::vector<PixelBox>& glyphs) {
    FIBITMAP* page = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) memset(FreeImage_GetScanLine(page, y), 0xFF, FreeImage_GetPitch(page));
    for (const PixelBox& g : glyphs)
        for (int y = static_cast<int>(g.top); y < static_cast<int>(g.bottom); ++y)
            memset(FreeImage_GetScanLine(page, h - 1 - y) + 3 * static_cast<int>(g.left), 0,
                   static_cast<size_t>(3 * (g.right - g.left)));
    return page;
}

// The glyph box of the stored page as the engine gives it in the page it straightened by `angle`: the
// box around the corners taken through the inverse of the straightening's sampling map.
OCR_CHAR inStraightenedPage(const PixelBox& g, int w, int h, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, hx = (w - 1) / 2 + 0.5, hy = (h - 1) / 2 + 0.5;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (double xs : {g.left, g.right})
        for (double ys : {g.top, g.bottom}) {
            const double u = xs - hx, v = ys - hy;
            const double x = c * u - s * v + cx, y = s * u + c * v + cy;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return OCR_CHAR{std::lround(x0), std::lround(y0), std::lround(x1), std::lround(y1), 'a'};
}

}  // namespace

// Boxes come into the stored page's frame whichever frame the engine gives them in (the page it
// straightened, with the skew angle of either sign, or the page it was handed): each mapped box holds
// the centre of its glyph and most of its ink. Reversed boxes are ordered; boxes outside are clipped or
// dropped.
TEST(OcrBinding, CharacterBoxesComeIntoTheStoredPageFromEitherFrame) {
    const int w = 900, h = 500;
    std::vector<PixelBox> glyphs;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 12; ++col)
            glyphs.push_back({40.0 + 70 * col, 40.0 + 110 * row, 70.0 + 70 * col, 80.0 + 110 * row});
    FIBITMAP* page = glyphPage(w, h, glyphs);
    for (double angle : {0.05, -0.05}) {
        SCOPED_TRACE(angle);
        std::vector<OCR_CHAR> straightened, handed;
        for (const PixelBox& g : glyphs) {
            straightened.push_back(inStraightenedPage(g, w, h, angle));
            handed.push_back(OCR_CHAR{static_cast<long>(g.left), static_cast<long>(g.top),
                                      static_cast<long>(g.right), static_cast<long>(g.bottom), 'a'});
        }
        for (const auto* chars : {&straightened, &handed}) {
            const auto boxes = StoredPageBoxes(page, angle).map(*chars);
            ASSERT_EQ(boxes.size(), glyphs.size());
            for (size_t k = 0; k < glyphs.size(); ++k) {
                ASSERT_TRUE(boxes[k]) << k;
                const PixelBox& b = *boxes[k];
                const PixelBox& g = glyphs[k];
                const double gx = (g.left + g.right) / 2, gy = (g.top + g.bottom) / 2;
                EXPECT_TRUE(gx > b.left && gx < b.right && gy > b.top && gy < b.bottom) << k;
                const double overlap = std::max(0.0, std::min(b.right, g.right) - std::max(b.left, g.left)) *
                                       std::max(0.0, std::min(b.bottom, g.bottom) - std::max(b.top, g.top));
                EXPECT_GT(overlap, 0.9 * (g.right - g.left) * (g.bottom - g.top)) << k;
            }
        }
    }
    // Without a skew: reversed corners ordered, a box across the edge clipped, one outside dropped.
    const std::vector<OCR_CHAR> odd = {{70, 80, 40, 40, 'a'}, {-10, 490, 20, 520, 'b'}, {950, 10, 990, 40, 'c'}};
    const auto boxes = StoredPageBoxes(page, 0).map(odd);
    ASSERT_EQ(boxes.size(), 3u);
    ASSERT_TRUE(boxes[0]);
    EXPECT_EQ(boxes[0]->left, 40);
    EXPECT_EQ(boxes[0]->top, 40);
    EXPECT_EQ(boxes[0]->right, 70);
    EXPECT_EQ(boxes[0]->bottom, 80);
    ASSERT_TRUE(boxes[1]);
    EXPECT_EQ(boxes[1]->left, 0);
    EXPECT_EQ(boxes[1]->top, 490);
    EXPECT_EQ(boxes[1]->right, 20);
    EXPECT_EQ(boxes[1]->bottom, 500);
    EXPECT_FALSE(boxes[2]);
    FreeImage_Unload(page);
}
