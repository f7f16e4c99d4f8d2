// Text recognition of the current page into the recognition pane, offscreen: the real engine on
// synthetic text pages beside tesseract, and test builds of the engine for the rows it is handed and
// for the failures that leave the pane as it was.
#include <FreeImage.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "DSOcrEngine.h"
#include "HotplugSane.h"
#include "PageDatabase.h"
#include "ReadingSupport.h"
#include "ScanTestSupport.h"
#include "TextLayerChecks.h"
#include "ui_scaner.h"

namespace {

// The variant is appended directly to the macro, so the macro's path has to end in a slash.
QString fakeEngine(const char* variant) {
    return QString(ORLIX_FAKE_ENGINES) + variant + "/libDSEngine.so";
}

// Looks for the path in the process's own memory map, which lists a shared library for as long as
// it is loaded. A maps file that cannot be opened also gives false, so a false result alone does
// not tell the two apart.
bool mapped(const QString& part) {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(part));
}

// A copy of a test build of the engine in a folder of its own, held loaded so that what it recorded
// outlives the binding's unload.
struct PinnedEngine {
    explicit PinnedEngine(const char* variant) {
        // The copy gives this test a library path of its own, so mapped() on the folder cannot
        // match an engine loaded from elsewhere. EXPECT is used because ASSERT returns from the
        // function, which a constructor does not allow.
        EXPECT_TRUE(QFile::copy(fakeEngine(variant), folder() + "libDSEngine.so"));
    }
    // The handle is closed in the destructor's body, before the member dir removes the folder that
    // holds the library.
    ~PinnedEngine() {
        if (handle) dlclose(handle);
    }
    QString folder() const { return dir.path() + "/"; }
    // Adds a reference of the test's own to the library. When the binding later opens and closes
    // the same path, the count stays above zero and the library's counters and page buffer
    // survive. Call it before the click whose records are to be read.
    void pin() { handle = dlopen(QFile::encodeName(folder() + "libDSEngine.so").constData(), RTLD_NOW); }
    template <typename F>
    F probe(const char* name) const {
        // Null until pin() has run, or when the symbol is missing. The cast is unchecked, so F has
        // to match the exported function's real signature.
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
    QTemporaryDir dir;
    void* handle = nullptr;
};

class Recognition : public ::testing::Test {
  protected:
    void SetUp() override {
        setSaneApiForTest(&fake);
        pages = env.home.path() + "/pages/";
        QDir().mkpath(pages);
        ASSERT_TRUE(AppPaths::ensureBaseDir());
        window = std::make_unique<scaner>();
        ui = window->form();
        pane = window->recognitionPane();
        pane->setText("kept");
    }
    void TearDown() override {
        // The window goes first, while the fake scanner interface it was created under is still
        // installed; after that the interface and the engine folder are put back for the next
        // test.
        window.reset();
        setSaneApiForTest(nullptr);
        DSOcrEngine::setFolderForTest(QString());
    }
    // Lists the page file as a stored page and shows it.
    void addPage(const QString& path) {
        PageDatabase db(AppPaths::databaseFile());
        ASSERT_TRUE(db.createTable());
        // The new row's number serves both the database and the list, so the two have to grow
        // together. Clearing the list restarts the numbering at 1, which the tests that loop over
        // several pages rely on.
        const int n = ui->listWidget->count() + 1;
        ASSERT_TRUE(db.appendRow(pages, path, QFileInfo(path).suffix(), 300, n));
        window->add_listweight(n, path, true);
        ASSERT_EQ(ui->listWidget->count(), n);
        ui->listWidget->setCurrentRow(n - 1);
        // Setting the current row from code does not emit itemClicked, so the slot is called
        // directly to have the page shown as a user's click would.
        window->on_listWidget_itemClicked(ui->listWidget->item(n - 1));
        // Showing a page empties the pane; the text a failure must keep comes after.
        pane->setText("kept");
    }
    // Clicks "开始识别"; the message boxes it showed, and its standard output.
    QStringList recognise(QString* out = nullptr) {
        // The catcher exists before the action is triggered, so that it sees the boxes the click
        // raises. Standard output is captured over the same stretch, because the binding reports
        // its failures there.
        MessageBoxCatcher boxes;
        testing::internal::CaptureStdout();
        ui->start_recognize->trigger();
        QApplication::processEvents();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = QString::fromStdString(printed);
        // Every road out of the click gives the cursor back.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(boxes.underWaitCursor, 0);
        for (const QString& t : boxes.titles) EXPECT_EQ(t, "提示");
        return boxes.texts;
    }

    // Members are built in this order and destroyed in reverse, so the environment is in place
    // before the window exists and outlives it even if SetUp stops early.
    AppEnvironment env;
    HotplugSane fake{{{"orlix_adv:libusb:001:002", "ORLIX", "M1"}}};
    std::unique_ptr<scaner> window;
    Ui_scaner* ui = nullptr;
    QTextEdit* pane = nullptr;
    QString pages;
};

// A synthetic page (PGM or PPM by its mode) with the truth beside it.
QString synthPage(const QString& keywords, const QString& pnm) {
    // The keywords are left unquoted so that the shell splits them into separate arguments, while
    // the path is quoted and so must not contain a single quote. The truth file's name is the
    // image's name plus ".json", which callers rebuild for themselves.
    const QString command =
        QString("%1 %2 --out '%3' --truth '%3.json' > /dev/null 2>&1").arg(SYNTH_PAGE, keywords, pnm);
    EXPECT_EQ(std::system(command.toUtf8().constData()), 0);
    return pnm;
}

// The truth's lines of the page's first document, joined by newlines.
QString truthText(const QString& json) {
    QFile f(json);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return textcheck::truthLines(
        QJsonDocument::fromJson(f.readAll())["documents"].toArray().at(0).toObject());
}

TEST_F(Recognition, WithoutACurrentSelectedPageAsksForOneAndLoadsNoEngine) {
    // Left unpinned on purpose: pinning would itself map the library, and the check that the click
    // loaded nothing would fail.
    PinnedEngine engine("complete");
    DSOcrEngine::setFolderForTest(engine.folder());
    // Empty list; then a listed page that is current but not selected.
    EXPECT_EQ(recognise(), QStringList{"请选择需要识别的图片"});
    const QString page = pages + "p.jpg";
    QImage(40, 30, QImage::Format_RGB32).save(page, "JPEG");
    addPage(page);
    // Clearing the selection keeps the current item, which isolates the second condition: a page
    // that is merely current is not enough.
    ui->listWidget->clearSelection();
    ASSERT_NE(ui->listWidget->currentItem(), nullptr);
    EXPECT_EQ(recognise(), QStringList{"请选择需要识别的图片"});
    EXPECT_FALSE(mapped(engine.folder()));
    EXPECT_EQ(pane->toPlainText(), "kept");
}

TEST_F(Recognition, EngineThatDoesNotStartLeavesThePaneAndPrintsTheBindingsLines) {
    const QString page = pages + "p.jpg";
    QImage(40, 30, QImage::Format_RGB32).save(page, "JPEG");
    addPage(page);
    QTemporaryDir empty;
    // The cases fail at different points: the first folder holds no library to open, and the
    // second holds one without the ds_recognize function. Whatever the cause, the user sees the
    // same message with the library's path, and the printed line tells the causes apart.
    struct Case {
        QString folder;
        const char* printed;
    } cases[] = {
        {empty.path() + "/", "libDSEngine.so: dlopen () ERROR, Message("},
        {QString(ORLIX_FAKE_ENGINES) + "no_ds_recognize/", "ds_recognize = NULL"},
        {QString(ORLIX_FAKE_ENGINES) + "refuse/", "so path: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        DSOcrEngine::setFolderForTest(c.folder);
        QString out;
        EXPECT_EQ(recognise(&out), QStringList{"文字识别引擎未能启动：" + c.folder + "libDSEngine.so"});
        EXPECT_TRUE(out.contains(c.printed)) << out.toStdString();
        EXPECT_EQ(pane->toPlainText(), "kept");
        // A start that fails half way has to close the library again, otherwise it would still be
        // mapped here.
        EXPECT_FALSE(mapped(c.folder + "libDSEngine.so"));
    }
}

TEST_F(Recognition, WhileAnotherJobHoldsTheEngineNothingHappens) {
    const QString page = pages + "p.jpg";
    QImage(40, 30, QImage::Format_RGB32).save(page, "JPEG");
    addPage(page);
    PinnedEngine engine("complete");
    engine.pin();
    DSOcrEngine::setFolderForTest(engine.folder());
    auto inits = engine.probe<int (*)()>("fake_init_calls");
    ASSERT_NE(inits, nullptr);
    // The handshake between the threads: 1 means the job has the engine, 2 tells it to let go. The
    // main thread waits for 1 before clicking, so the click cannot reach the engine first.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        DSOcrEngine job;
        job.init_engine(QFile::encodeName(engine.folder()).constData());
        phase = 1;
        while (phase != 2) QThread::msleep(5);
        job.uninit_engine();
    });
    while (phase != 1) QThread::msleep(5);
    QString out;
    // From the thread's start to its join the checks are EXPECT, not ASSERT. An early return would
    // destroy a std::thread that is still joinable, and that ends the whole process.
    EXPECT_EQ(recognise(&out), QStringList{"文字识别引擎未能启动：" + engine.folder() + "libDSEngine.so"});
    EXPECT_TRUE(out.contains("the text recogniser is in use")) << out.toStdString();
    EXPECT_EQ(pane->toPlainText(), "kept");
    // The count stays at the job's own start: the refused click never reached the engine's
    // initialisation. After the release the successful click makes it 2.
    EXPECT_EQ(inits(), 1);
    // Has to come before the join, since the holder loops until it sees this value.
    phase = 2;
    holder.join();
    // Released: the same click recognises.
    EXPECT_TRUE(recognise().isEmpty());
    EXPECT_EQ(pane->toPlainText(), "字\n");
    EXPECT_EQ(inits(), 2);
}

TEST_F(Recognition, PageFileThatDoesNotDecodeIsReportedAndThePaneKept) {
    PinnedEngine engine("complete");
    DSOcrEngine::setFolderForTest(engine.folder());
    const QString page = pages + "gone.jpg";
    QImage(40, 30, QImage::Format_RGB32).save(page, "JPEG");
    addPage(page);
    // The file goes after the page has been listed and shown, so it is the recognition's own load
    // that fails. The engine's library is not mapped afterwards either.
    ASSERT_TRUE(QFile::remove(page));
    EXPECT_EQ(recognise(), QStringList{"加载图片失败"});
    EXPECT_EQ(pane->toPlainText(), "kept");
    EXPECT_FALSE(mapped(engine.folder()));
}

// The rows the engine gets against the top-down rows an outside decoder gives for the same file.
TEST_F(Recognition, EngineGetsTheStoredRowsTopDownWithFreeImagesPitch) {
    struct Case {
        const char* name;
        int bits;
        bool whiteIsOne;  // two-level pages: the palette index that is white
        const char* decoder;
    } cases[] = {
        {"two-level TIFF, index 1 white", 1, true, "tifftopnm"},
        {"two-level TIFF, index 0 white", 1, false, "tifftopnm"},
        {"gray JPEG", 8, false, "djpeg"},
        {"colour JPEG", 24, false, "djpeg"},
    };
    // The width is chosen so that row padding is needed at each depth. A row of 37 pixels takes 5
    // bytes at 1 bit, 37 at 8 bits and 111 at 24 bits, and rounding up to a multiple of four gives
    // 8, 40 and 112. Code that took the row length for the pitch would shift the rows after the
    // first.
    const int w = 37, h = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            pages + QString("rows%1%2.%3").arg(c.bits).arg(c.whiteIsOne).arg(c.bits == 1 ? "tiff" : "jpg");
        FIBITMAP* bmp = FreeImage_Allocate(w, h, c.bits);
        if (c.bits <= 8) {
            RGBQUAD* pal = FreeImage_GetPalette(bmp);
            for (int i = 0; i < (1 << c.bits); ++i) {
                // For two-level pages the palette decides which index is white, so the same
                // picture can be stored with opposite bits. At 8 bits the palette is a plain gray
                // ramp.
                const BYTE v = c.bits == 1 ? ((i == 1) == c.whiteIsOne ? 255 : 0) : static_cast<BYTE>(i);
                pal[i] = RGBQUAD{v, v, v, 0};
            }
        }
        // A gradient with a dark block at the top left, so that a flipped page or swapped channels show.
        for (int y = 0; y < h; ++y) {
            // FreeImage counts scan lines from the bottom, so the row y from the top is line h - 1
            // - y.
            BYTE* line = FreeImage_GetScanLine(bmp, h - 1 - y);
            for (int x = 0; x < w; ++x) {
                const bool ink = (x < 9 && y < 5) || (x + y) % 7 == 0;
                if (c.bits == 1) {
                    // The allocated bitmap starts as zeros, so just the pixels whose index is 1
                    // need writing: paper where index 1 is white, ink where index 0 is white.
                    if (ink == c.whiteIsOne) continue;
                    // The leftmost pixel is the highest bit: x = 9 falls in byte 1 with mask 0x40.
                    line[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
                } else if (c.bits == 8) {
                    line[x] = ink ? 20 : static_cast<BYTE>(120 + 5 * x);
                } else {
                    // The offsets come from FreeImage because the channel order in memory depends
                    // on the platform. Ink has little red and much blue, so exchanging those two
                    // channels changes the values clearly.
                    line[3 * x + FI_RGBA_RED] = ink ? 10 : static_cast<BYTE>(6 * x);
                    line[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(200 - 8 * y);
                    line[3 * x + FI_RGBA_BLUE] = ink ? 240 : 90;
                }
            }
        }
        // Two-level pages go to TIFF because JPEG cannot hold one bit per pixel. JPEG loses
        // detail, but both decoders read the same saved file, so the loss does not enter the
        // comparison.
        ASSERT_TRUE(FreeImage_Save(c.bits == 1 ? FIF_TIFF : FIF_JPEG, bmp, path.toUtf8().constData(),
                                   c.bits == 1 ? 0 : JPEG_QUALITYSUPERB));
        FreeImage_Unload(bmp);
        ui->listWidget->clear();
        addPage(path);

        // A fresh copy for each case, pinned before the click: the recorded page belongs to this
        // case, and its pointer stays valid after the binding has let the library go.
        PinnedEngine engine("complete");
        engine.pin();
        DSOcrEngine::setFolderForTest(engine.folder());
        pane->setText("kept");
        EXPECT_TRUE(recognise().isEmpty());
        EXPECT_EQ(pane->toPlainText(), "字\n");
        auto last = engine.probe<const unsigned char* (*)(int*, int*, int*, int*)>("fake_last_page");
        ASSERT_NE(last, nullptr);
        int gw = 0, gh = 0, bits = 0, pitch = 0;
        const unsigned char* got = last(&gw, &gh, &bits, &pitch);
        EXPECT_EQ(gw, w);
        EXPECT_EQ(gh, h);
        EXPECT_EQ(bits, c.bits);
        const int pixelBytes = (w * c.bits + 7) / 8;
        EXPECT_GT(pitch, pixelBytes);
        EXPECT_EQ(pitch % 4, 0);

        // FreeImage decodes JPEG with the fast transform and plain upsampling unless asked otherwise.
        const QStringList args =
            c.bits == 1 ? QStringList{path} : QStringList{"-dct", "fast", "-nosmooth", path};
        const Pnm want = parsePnm(runProgram(c.decoder, args));
        ASSERT_EQ(want.width, w);
        ASSERT_EQ(want.height, h);
        // The decoder's rows carry no padding, so the row length follows from the data size, while
        // the engine's rows are stepped by pitch.
        const int wantRow = want.pixels.size() / h;
        int differing = 0;
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < pixelBytes; ++i) {
                int have = got[y * pitch + i];
                int expect = static_cast<unsigned char>(want.pixels[y * wantRow + i]);
                // The decoder writes red, green, blue and the engine gets blue, green, red, so the
                // index is mirrored within each pixel: bytes 3, 4 and 5 are compared with 5, 4 and
                // 3.
                if (c.bits == 24)
                    expect = static_cast<unsigned char>(want.pixels[y * wantRow + i - i % 3 + 2 - i % 3]);
                if (c.bits == 1 && i == pixelBytes - 1) {
                    // Pixels beyond the width are undefined in the last byte. With 5 bytes for 37
                    // pixels, 3 bits are spare and the mask is 0xF8.
                    const int mask = 0xFF << (8 * pixelBytes - w) & 0xFF;
                    have &= mask, expect &= mask;
                }
                if (have != expect) ++differing;
                if (y == 0) {
                    EXPECT_EQ(have, expect) << "top row byte " << i;
                }
            }
        }
        EXPECT_EQ(differing, 0);
        if (c.bits == 1) {
            // The block covers columns 0 to 8 of the top row, so its first eight pixels are ink.
            // This holds for both palettes, which shows that the stored polarity is evened out
            // before the engine sees the rows.
            EXPECT_EQ(got[0], 0xFF) << "the dark block is ink as set bits";
        }
    }
}

// Known lines of synthetic pages through the real engine, beside tesseract on the same page file.
TEST_F(Recognition, PaneHoldsTheKnownLinesOfTextPages) {
    DSOcrEngine::setFolderForTest(ORLIX_OCR_STAGE);
    struct Case {
        const char* name;
        QString keywords;
        bool chinese;
        const char* languages;
    } cases[] = {
        {"English 10 pt",
         "dpi=300 offset=0x0 margin=0.4 size=5x3 doc=5x3 text=latin font=DejaVuSans:10 lines=8 mode=gray8 "
         "seed=5",
         false, "eng"},
        {"English 14 pt, colour",
         "dpi=300 offset=0x0 margin=0.4 size=5x3 doc=5x3 text=latin font=DejaVuSans:14 lines=6 mode=rgb8 "
         "seed=9",
         false, "eng"},
        {"Chinese 14 pt",
         "dpi=300 offset=0x0 margin=0.4 size=5x3 doc=5x3 text=chinese font=WenQuanYiZenHei:14 lines=5 "
         "mode=gray8 seed=3",
         true, "chi_sim"},
    };
    window->resize(1280, 900);
    window->show();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pnm = synthPage(c.keywords, pages + QString("synth%1.pnm").arg(++n));
        const QString page = pages + QString("synth%1.jpg").arg(n);
        // Both recognisers read this one JPEG, so compression losses weigh on them equally.
        runProgram("cjpeg", {"-quality", "90", "-outfile", page, pnm});
        ASSERT_TRUE(QFileInfo::exists(page));
        addPage(page);
        pane->setText("kept");
        EXPECT_TRUE(recognise().isEmpty());
        const QString ours = pane->toPlainText();
        QApplication::processEvents();
        EXPECT_TRUE(ui->ocrresoult->grab().save(QString(ORLIX_SCREENSHOT_DIR) +
                                                QString("/recognition-pane-%1.png").arg(n)));
        // The "-" in place of an output name makes tesseract write the text to standard output.
        const QString theirs = QString::fromUtf8(runProgram("tesseract", {page, "-", "-l", c.languages}));
        const std::string truth = truthText(pnm + ".json").toStdString();
        const double ourRate = reading::ErrorRate(truth, ours.toStdString(), c.chinese);
        const double theirRate = reading::ErrorRate(truth, theirs.toStdString(), c.chinese);
        std::printf("%s: pane error rate %.2f %%, tesseract %.2f %%\n", c.name, ourRate, theirRate);
        // The bound is relative to tesseract on the same page, in percentage points: if it
        // misreads 2 %, the pane may reach 7 %. A page that is hard for both therefore does not
        // fail the test by itself.
        EXPECT_LE(ourRate, theirRate + 5.0) << ours.toStdString();
        textcheck::expectLinesInOrder(
            QString::fromStdString(truth), ours, [&](const QString& t, const QString& r) {
                return reading::ErrorRate(t.toStdString(), r.toStdString(), c.chinese);
            });
    }
}

TEST_F(Recognition, BlankPageEmptiesThePane) {
    DSOcrEngine::setFolderForTest(ORLIX_OCR_STAGE);
    const QString page = pages + "blank.jpg";
    QImage blank(1200, 900, QImage::Format_Grayscale8);
    blank.fill(255);
    ASSERT_TRUE(blank.save(page, "JPEG"));
    addPage(page);
    // Finding no text counts as success: there is no message, and the old text is replaced by
    // nothing, unlike the failures that keep it.
    EXPECT_TRUE(recognise().isEmpty());
    EXPECT_EQ(pane->toPlainText(), "");
}

// Pages of random sizes and depths through the binding and the real engine (the sanitizers watch); the
// engine is released after each.
TEST_F(Recognition, RandomPageSizesRunCleanAndReleaseTheEngine) {
    DSOcrEngine::setFolderForTest(ORLIX_OCR_STAGE);
    // The fixed seed repeats the same pages on every run, so a failing round can be reproduced
    // from its trace line. The nine rounds take each depth three times.
    std::mt19937 random(46);
    const int depths[] = {1, 8, 24};
    for (int k = 0; k < 9; ++k) {
        const int bits = depths[k % 3];
        const int w = 1 + static_cast<int>(random() % 900), h = 1 + static_cast<int>(random() % 700);
        SCOPED_TRACE(QString("%1 x %2, %3 bits").arg(w).arg(h).arg(bits).toStdString());
        FIBITMAP* bmp = FreeImage_Allocate(w, h, bits);
        if (bits <= 8) {
            RGBQUAD* pal = FreeImage_GetPalette(bmp);
            for (int i = 0; i < (1 << bits); ++i) {
                const BYTE v = static_cast<BYTE>(bits == 1 ? 255 * i : i);
                pal[i] = RGBQUAD{v, v, v, 0};
            }
        }
        // Paper with dark bars of random places and sizes.
        for (int y = 0; y < h; ++y) memset(FreeImage_GetScanLine(bmp, y), 0xFF, FreeImage_GetPitch(bmp));
        for (int bar = 0; bar < 12; ++bar) {
            const int x0 = static_cast<int>(random() % w), y0 = static_cast<int>(random() % h);
            // Bars are clipped to the page and are at least one pixel in each direction, since x0
            // < w and y0 < h. Without the clipping the writes below would run past the bitmap.
            const int x1 = std::min(w, x0 + 1 + static_cast<int>(random() % 40));
            const int y1 = std::min(h, y0 + 1 + static_cast<int>(random() % 30));
            for (int y = y0; y < y1; ++y) {
                BYTE* line = FreeImage_GetScanLine(bmp, h - 1 - y);
                for (int x = x0; x < x1; ++x) {
                    // A cleared bit is black here, because this palette makes index 1 white. The
                    // deeper formats get the dark value 30 in each byte of the pixel.
                    if (bits == 1)
                        line[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
                    else
                        memset(line + x * bits / 8, 30, static_cast<size_t>(bits / 8));
                }
            }
        }
        const QString path = pages + QString("random%1.%2").arg(k).arg(bits == 1 ? "tiff" : "png");
        ASSERT_TRUE(FreeImage_Save(bits == 1 ? FIF_TIFF : FIF_PNG, bmp, path.toUtf8().constData(), 0));
        FreeImage_Unload(bmp);
        ui->listWidget->clear();
        addPage(path);
        pane->setText("kept");
        EXPECT_TRUE(recognise().isEmpty());
        // What the engine reads in random bars is not predictable, so the check is just that the
        // pane was rewritten.
        EXPECT_NE(pane->toPlainText(), "kept");
        // An engine still held by the click would refuse a second user, as the test with the other
        // job shows, so a successful start here proves the release. The capture keeps the
        // binding's output out of the test log.
        DSOcrEngine next;
        testing::internal::CaptureStdout();
        EXPECT_EQ(next.init_engine(ORLIX_OCR_STAGE), 0);
        next.uninit_engine();
        testing::internal::GetCapturedStdout();
    }
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
