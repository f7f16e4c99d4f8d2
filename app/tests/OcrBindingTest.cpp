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

#include "AppTestSupport.h"
#include "DSOcrEngine.h"
#include "OFD.h"
#include "OcrTextLayer.h"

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
