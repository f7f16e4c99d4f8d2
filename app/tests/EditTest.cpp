// Page editing, offscreen: the edit cache and its histories, the pixel work of the edit tools
// (checked against ImageMagick and netpbm where they apply), the rotation dialog's geometry and the
// main window's edit, undo, redo and commit on real page files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "EditActions.h"
#include "EditCache.h"
#include "Globals.h"
#include "HotplugSane.h"
#include "MainWindowFixture.h"
#include "MergeSplit.h"
#include "PageDatabase.h"
#include "PageEdits.h"
#include "PageItems.h"
#include "ScanTestSupport.h"
#include "imagemagick.h"
#include "setparam.h"
#include "ui_scaner.h"

namespace {

// A 24-bit bitmap with coloured corner marks (red top left, green top right, blue bottom left,
// black bottom right) on a smooth field; sizes of the marks are a tenth of each side.
BitmapPtr markedPage(int w, int h, unsigned dpm = 11811) {
    // The BitmapPtr owns the bitmap, so the early returns of the test assertions do not leak it.
    BitmapPtr b(FreeImage_Allocate(w, h, 24));
    // Integer division would leave no marks on a side under 10 pixels, so a mark is at least one
    // pixel wide: 2480 gives 248, 7 gives 1.
    const int mw = std::max(1, w / 10), mh = std::max(1, h / 10);
    for (int j = 0; j < h; ++j) {
        // FreeImage stores the bottom row first, so row j counted from the top is scan line h - 1
        // - j.
        BYTE* row = FreeImage_GetScanLine(b.get(), h - 1 - j);
        for (int i = 0; i < w; ++i) {
            // Red falls from 200 to about 121 from left to right and green rises from 120 to 219
            // from top to bottom, so a shifted or mirrored result differs from the page outside
            // the marks too.
            int r = 200 - i * 80 / w, g = 120 + j * 100 / h, bl = 180;
            const bool left = i < mw, right = i >= w - mw, top = j < mh, bottom = j >= h - mh;
            // On very small pages the marks overlap and the last match wins: a 1x1 page passes all
            // four conditions and ends up black.
            if (top && left) r = 255, g = 0, bl = 0;
            if (top && right) r = 0, g = 255, bl = 0;
            if (bottom && left) r = 0, g = 0, bl = 255;
            if (bottom && right) r = 0, g = 0, bl = 0;
            row[i * 3 + FI_RGBA_RED] = static_cast<BYTE>(r);
            row[i * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(g);
            row[i * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(bl);
        }
    }
    // The default of 11811 dots per metre is 300 dpi (11811 x 0.0254 = 299.999). The tests look
    // for this value in results to see that the resolution is carried over.
    FreeImage_SetDotsPerMeterX(b.get(), dpm);
    FreeImage_SetDotsPerMeterY(b.get(), dpm);
    return b;
}

// Reads one pixel at top-down coordinates, whatever the depth, and returns it opaque, so it
// compares directly with qRgb() values. The coordinates must lie inside the bitmap.
QRgb pixel(FIBITMAP* b, int i, int j) {
    RGBQUAD q;
    FreeImage_GetPixelColor(b, i, FreeImage_GetHeight(b) - 1 - j, &q);
    // FreeImage_GetPixelColor does not work on palettised bitmaps and leaves q unset there, so up
    // to 8 bits the index is read and looked up in the palette.
    if (FreeImage_GetBPP(b) <= 8) {
        BYTE index = 0;
        FreeImage_GetPixelIndex(b, i, FreeImage_GetHeight(b) - 1 - j, &index);
        const RGBQUAD* pal = FreeImage_GetPalette(b);
        return qRgb(pal[index].rgbRed, pal[index].rgbGreen, pal[index].rgbBlue);
    }
    return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// A 1-bit page with a pseudo-random pattern of black dots.
BitmapPtr onebitPage(int w, int h, unsigned seed) {
    // The generator is seeded by the caller and std::mt19937 is fixed by the standard, so the same
    // seed gives the same page on each run.
    BitmapPtr b(FreeImage_Allocate(w, h, 1));
    RGBQUAD* pal = FreeImage_GetPalette(b.get());
    // Index 0 is black and index 1 white, so a cleared bit is a dot of ink.
    pal[0] = RGBQUAD{0, 0, 0, 0};
    pal[1] = RGBQUAD{255, 255, 255, 0};
    std::mt19937 rng(seed);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Remainders 1 and 2 give white and 0 gives black, so about a third of the pixels are
            // black.
            BYTE v = (rng() % 3) != 0;
            FreeImage_SetPixelIndex(b.get(), i, j, &v);
        }
    return b;
}

// correct_slide clips a rectangle in place and returns 1, or returns 0 and leaves it as it was
// when nothing overlaps the image. For x = -5 and w = 20 the right end stays at 15, so the result
// is x = 0, w = 15. Ends are exclusive: y = -20 with h = 20 stops at row 0 and misses the image.
TEST(EditGeometry, CorrectSlideClipsToTheImage) {
    struct Case {
        const char* name;
        int x, y, w, h;
        int result, cx, cy, cw, ch;
    } const cases[] = {
        {"inside", 10, 10, 20, 20, 1, 10, 10, 20, 20},
        {"negative origin", -5, -8, 20, 20, 1, 0, 0, 15, 12},
        {"past the edge", 90, 95, 20, 20, 1, 90, 95, 10, 5},
        {"over all sides", -10, -10, 200, 200, 1, 0, 0, 100, 100},
        {"right of the image", 100, 0, 5, 5, 0, 100, 0, 5, 5},
        {"above the image", 10, -20, 5, 20, 0, 10, -20, 5, 20},
    };
    for (const Case& c : cases) {
        // The function writes through the pointers, so it works on copies and the table keeps its
        // input values.
        int x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(correct_slide(100, 100, &x, &y, &w, &h), c.result) << c.name;
        EXPECT_EQ(QRect(x, y, w, h), QRect(c.cx, c.cy, c.cw, c.ch)) << c.name;
    }
}

// The longer side is scaled to 600 and the other follows: 2480 x 600 / 3508 = 424. Both frames
// have their centre near (458, 328), as 246 + 212 and 158 + 300 are both 458, so the preview stays
// centred when the page's orientation changes.
TEST(EditGeometry, RotationDialogFitsThePageInto600) {
    AppEnvironment env;
    struct Case {
        int w, h;
        QSize preview;
        QPoint frame;
    } const cases[] = {{2480, 3508, {424, 600}, {246, 28}}, {3508, 2480, {600, 424}, {158, 115}}};
    imagemagick dialog;
    for (const Case& c : cases) {
        const QString file = env.home.path() + "/p.png";
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(file));
        dialog.setImage(QFile::encodeName(file).constData());
        // grab() renders the dialog without showing it, so the geometry is read after layout and
        // painting have run for this image.
        dialog.grab();
        EXPECT_EQ(dialog.frameRect(), QRect(c.frame, c.preview)) << c.w;
        EXPECT_EQ(dialog.label->geometry(), QRect(c.frame, c.preview)) << c.w;
    }
    dialog.spinBox->setValue(30);
    EXPECT_EQ(dialog.getrotate(), 30);
    // Angles stop at 30 degrees: 45 comes back as 30.
    dialog.spinBox->setValue(45);
    EXPECT_EQ(dialog.getrotate(), 30);
    dialog.setrotate(-30);
    EXPECT_EQ(dialog.spinBox->value(), -30);
    // The spy is attached to the signal that carries the angle out of the dialog. Cancelling must
    // emit nothing, while confirming emits once, even for an angle of 0.
    QSignalSpy spy(&dialog, &imagemagick::mimagemagick);
    dialog.cancel->click();
    EXPECT_EQ(spy.count(), 0);
    dialog.setrotate(0);
    dialog.sure->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
}

// The undo and redo lists are shared by the whole process, so they are emptied before and after
// each test; otherwise steps of one test would show up in the next.
class EditCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { clearHistory(); }
    void TearDown() override { clearHistory(); }
    QString cache(const QString& name) const { return env.home.path() + "/orlix_cache/" + name; }
    // QFile does not make missing folders, so the tests call nextCacheName before the first touch
    // to have the cache folder there.
    void touch(const QString& name) {
        QFile f(cache(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    AppEnvironment env;
};

// nextCacheName picks a name without creating the file, so the same name comes back until a file
// of that name exists.
TEST_F(EditCacheTest, NamesTakeTheFirstFreeNumberInA0700Folder) {
    EXPECT_EQ(nextCacheName(FIF_JPEG), cache("cache_0.jpg"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(cacheFolder()).constData(), &st), 0);
    // The mask strips the file type bits and leaves the permissions: the folder is open to its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The folder's path is also kept in the global dsk_cache, which has to agree with
    // cacheFolder().
    EXPECT_EQ(QString::fromLocal8Bit(dsk_cache), cacheFolder());
    touch("cache_1.jpg");
    EXPECT_EQ(nextCacheName(FIF_JPEG), cache("cache_0.jpg")) << "a gap is filled first";
    touch("cache_0.jpg");
    EXPECT_EQ(nextCacheName(FIF_JPEG), cache("cache_2.jpg"));
    // With 0 to 9 taken, the next number is 10, so the search counts numerically and is not
    // limited to one digit.
    for (int n = 2; n < 10; ++n) touch(QString("cache_%1.jpg").arg(n));
    EXPECT_EQ(nextCacheName(FIF_JPEG), cache("cache_10.jpg"));
    // Numbers are counted per extension: ten JPEG steps do not push the first TIFF or BMP step off
    // 0.
    EXPECT_EQ(nextCacheName(FIF_TIFF), cache("cache_0.tiff"));
    EXPECT_EQ(nextCacheName(FIF_BMP), cache("cache_0.bmp"));
    // PNG is not a format of the cache, and the answer is an empty name.
    EXPECT_EQ(nextCacheName(FIF_PNG), QString());
}

TEST_F(EditCacheTest, LongHomeFoldersAreNotCut) {
    // One component of 200 characters is still allowed as a file name, but it makes the whole path
    // longer than a short fixed buffer would hold.
    const QString deep = env.home.path() + "/" + QString(200, 'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("HOME", QFile::encodeName(deep));
    EXPECT_EQ(nextCacheName(FIF_JPEG), deep + "/orlix_cache/cache_0.jpg");
    // HOME belongs to the process, so it is set back before the fixture is torn down.
    qputenv("HOME", QFile::encodeName(env.home.path()));
}

// The last entry of redolist is the file being shown, and undolist holds the files before it. Undo
// moves the last entry of undolist to the end of redolist and returns it. Redo moves the end of
// redolist back to undolist and returns the entry that is now last.
TEST_F(EditCacheTest, UndoAndRedoWalkTheChain) {
    recordStep("page", "c0");
    recordStep("c0", "c1");
    EXPECT_EQ(dsk_Undo(), "c0");
    EXPECT_EQ(dsk_Undo(), "page");
    EXPECT_TRUE(undolist.isEmpty());
    // After two undos the shown file is "page", at the end; c0 and c1 lie before it in the order
    // in which redo will reach them from the back.
    EXPECT_EQ(redolist, QStringList({"c1", "c0", "page"}));
    // At the start of the chain undo returns an empty name and changes neither list, as the redo
    // steps that follow show.
    EXPECT_EQ(dsk_Undo(), QString());
    EXPECT_EQ(dsk_Redo(), "c0");
    EXPECT_EQ(dsk_Redo(), "c1");
    EXPECT_EQ(redolist, QStringList({"c1"}));
    // A single entry in redolist is the shown file itself, so there is nothing to redo, although
    // the list is not empty.
    EXPECT_EQ(dsk_Redo(), QString());
    EXPECT_EQ(undolist, QStringList({"page", "c0"}));

    clearHistory();
    recordStep("page", "c0");
    EXPECT_EQ(dsk_Undo(), "page");
    // A new step after an undo starts a new branch: redolist was c0, page and becomes just c1, so
    // c0 can no longer be reached.
    recordStep("page", "c1");
    EXPECT_EQ(redolist, QStringList({"c1"}));
    EXPECT_EQ(undolist, QStringList({"page"}));
}

TEST_F(EditCacheTest, RemoveDirNeverFollowsALink) {
    const QString outside = env.home.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile keep(outside + "/keep");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Called for its side effect: it creates the cache folder that touch needs.
    nextCacheName(FIF_JPEG);
    touch("cache_0.jpg");
    ASSERT_TRUE(QDir().mkpath(cache("sub")));
    // A file in a subfolder makes the removal descend, since a folder that is not empty cannot be
    // removed.
    touch("sub/x");
    // The link points at a folder with a file in it. The removal has to delete the link itself;
    // descending through it would delete "keep".
    ASSERT_TRUE(QFile::link(outside, cache("link")));
    EXPECT_EQ(remove_dir(QFile::encodeName(cacheFolder()).constData()), 0);
    EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep"));
    // Removing a folder that is already gone counts as success.
    EXPECT_EQ(remove_dir(QFile::encodeName(cacheFolder()).constData()), 0);
}

// A plain rename fails between two file systems, so moveOver has to copy the file and then remove
// the source. /dev/shm usually is a file system of its own, which makes this case reachable.
TEST_F(EditCacheTest, MoveAcrossFileSystemsCopies) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const QString shmDir = QString("/dev/shm/orlix-edit-%1").arg(::getpid());
    ASSERT_TRUE(QDir().mkpath(shmDir));
    struct stat a, b;
    ASSERT_EQ(::stat("/dev/shm", &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(env.home.path()).constData(), &b), 0);
    // On a single device a rename would do, and the test would say nothing about the copy.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm on the test folder's file system";
    QFile f(shmDir + "/step.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("step");
    f.close();
    const QString page = env.home.path() + "/page.jpg";
    QFile p(page);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write("page");
    p.close();
    EXPECT_TRUE(moveOver(shmDir + "/step.jpg", page));
    EXPECT_FALSE(QFileInfo::exists(shmDir + "/step.jpg"));
    // The file is opened anew by its name, so this reads what now lies at the page's path: the
    // target existed before and must have been replaced.
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_EQ(p.readAll(), QByteArray("step"));
    QDir(shmDir).removeRecursively();
}

// A page of w x h turned by `degrees` lies on a canvas the size of its bounding box (to 2 pixels of
// rounding).
void expectTurnedSize(QSize turned, int w, int h, int degrees) {
    // The absolute value makes left and right turns give the same box; the formula holds from 0 to
    // 90 degrees. Example: 301 x 200 by 5 degrees gives 301 x 0.996 + 200 x 0.087 = 317 wide and
    // 301 x 0.087 + 200 x 0.996 = 225 high.
    const double a = std::abs(degrees) * M_PI / 180;
    EXPECT_NEAR(turned.width(), w * std::cos(a) + h * std::sin(a), 2.0);
    EXPECT_NEAR(turned.height(), w * std::sin(a) + h * std::cos(a), 2.0);
}
void expectTurnedSize(FIBITMAP* turned, int w, int h, int degrees) {
    expectTurnedSize(QSize(static_cast<int>(FreeImage_GetWidth(turned)), static_cast<int>(FreeImage_GetHeight(turned))),
                     w, h, degrees);
}

TEST(PageEditPixels, QuarterTurnsRearrangeThePage) {
    BitmapPtr page = markedPage(2480, 3508);
    BitmapPtr left = PageEdits::rotate(page.get(), 90);
    ASSERT_TRUE(left);
    EXPECT_EQ(FreeImage_GetWidth(left.get()), 3508u);
    EXPECT_EQ(FreeImage_GetHeight(left.get()), 2480u);
    // Counter-clockwise: the former right edge at the top.
    EXPECT_EQ(pixel(left.get(), 0, 0), qRgb(0, 255, 0));
    // The former bottom right corner comes to the top right, and the former top left corner to the
    // bottom left.
    EXPECT_EQ(pixel(left.get(), 3507, 0), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(left.get(), 0, 2479), qRgb(255, 0, 0));
    // 270 degrees counter-clockwise is a quarter turn clockwise, so the former left edge is at the
    // top, with blue on the left and red on the right.
    BitmapPtr right = PageEdits::rotate(page.get(), 270);
    EXPECT_EQ(pixel(right.get(), 0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(pixel(right.get(), 3507, 0), qRgb(255, 0, 0));
    BitmapPtr half = PageEdits::rotate(page.get(), 180);
    EXPECT_EQ(pixel(half.get(), 0, 0), qRgb(0, 0, 0));
    // The resolution survives a turn; without it the turned page would have another size in print.
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(left.get()), 11811u);
}

TEST(PageEditPixels, OneBitPagesStayOneBit) {
    // A width of 301 is not a multiple of 8 (37 x 8 + 5), so the last byte of a row is only partly
    // used and the turn has to leave out its padding bits.
    BitmapPtr page = onebitPage(301, 200, 7);
    BitmapPtr quarter = PageEdits::rotate(page.get(), 90);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(FreeImage_GetBPP(quarter.get()), 1u);
    EXPECT_EQ(pixel(quarter.get(), 0, 0), pixel(page.get(), 300, 0));
    // Black page turned by 5 degrees: the canvas holds the whole turned page, corners white, centre black.
    BitmapPtr black(FreeImage_Allocate(301, 200, 1));
    // FreeImage_Allocate clears the pixels to index 0, which this palette makes black, so the page
    // needs no drawing.
    RGBQUAD* pal = FreeImage_GetPalette(black.get());
    pal[0] = RGBQUAD{0, 0, 0, 0};
    pal[1] = RGBQUAD{255, 255, 255, 0};
    BitmapPtr turned = PageEdits::rotate(black.get(), 5);
    ASSERT_TRUE(turned);
    EXPECT_EQ(FreeImage_GetBPP(turned.get()), 1u);
    expectTurnedSize(turned.get(), 301, 200, 5);
    const int w = static_cast<int>(FreeImage_GetWidth(turned.get())),
              h = static_cast<int>(FreeImage_GetHeight(turned.get()));
    // The canvas outside the turned page must be filled with the index of white. A fill with zero
    // bits would give black here.
    EXPECT_EQ(pixel(turned.get(), 0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(turned.get(), w - 1, h - 1), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(turned.get(), w / 2, h / 2), qRgb(0, 0, 0));
}

// A page of `bpp` bits, black but for a white margin of `margin` pixels.
BitmapPtr inkedPage(int w, int h, unsigned bpp, int margin) {
    // The page is drawn in 24 bits and then reduced, so the ink has the same shape at each depth.
    // Any bpp other than 1 or 8 gives the 24-bit page.
    BitmapPtr colour(FreeImage_Allocate(w, h, 24));
    for (int j = 0; j < h; ++j) {
        BYTE* row = FreeImage_GetScanLine(colour.get(), j);
        for (int i = 0; i < w; ++i) {
            const bool ink = i >= margin && i < w - margin && j >= margin && j < h - margin;
            std::memset(row + 3 * i, ink ? 0 : 255, 3);
        }
    }
    if (bpp == 1) return BitmapPtr(FreeImage_Threshold(colour.get(), 128));
    if (bpp == 8) return BitmapPtr(FreeImage_ConvertToGreyscale(colour.get()));
    return colour;
}

// The ink of a page: the sum over its pixels of how far each is below white, in whole black pixels.
double inkOf(FIBITMAP* b) {
    // A mid grey counts in part: a value of 128 adds 127 / 255, about half a pixel. Edges that
    // resampling has blurred thus keep nearly the same total as sharp ones.
    double sum = 0;
    for (int j = 0; j < static_cast<int>(FreeImage_GetHeight(b)); ++j)
        for (int i = 0; i < static_cast<int>(FreeImage_GetWidth(b)); ++i) sum += 255 - qGray(pixel(b, i, j));
    return sum / 255;
}

// A free-angle turn keeps all of the page's content, up to its corners: the ink of a page inked to 2
// pixels from its edges is the same after the turn, within what the resampling of the edges gives.
TEST(PageEditPixels, FreeAngleTurnsKeepEveryCorner) {
    // The ink is 596 x 396 = 236016 pixels and the tolerance 2 x 1000 = 2000, under one percent. A
    // canvas that kept the size of 600 x 400 at 30 degrees would cut off far more than that.
    const int w = 600, h = 400;
    for (unsigned bpp : {1u, 8u, 24u})
        for (int angle : {-30, -7, 1, 7, 30}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits by " << angle);
            BitmapPtr page = inkedPage(w, h, bpp, 2);
            BitmapPtr turned = PageEdits::rotate(page.get(), angle);
            ASSERT_TRUE(turned);
            EXPECT_EQ(FreeImage_GetBPP(turned.get()), bpp);
            expectTurnedSize(turned.get(), w, h, angle);
            const double before = inkOf(page.get()), after = inkOf(turned.get());
            // The edges: about one pixel of the page's outline.
            EXPECT_NEAR(after, before, 2.0 * (w + h)) << before << " black pixels before";
        }
}

TEST(PageEditPixels, FiveDegreesMatchesImageMagick) {
    AppEnvironment env;
    const int w = 620, h = 877;
    BitmapPtr page = markedPage(w, h);
    const QString in = env.home.path() + "/in.bmp", ref = env.home.path() + "/ref.ppm";
    // BMP stores the pixels without loss, so ImageMagick turns exactly the page that PageEdits
    // turns.
    ASSERT_TRUE(PageEdits::save(page.get(), in));
    BitmapPtr turned = PageEdits::rotate(page.get(), 5);
    ASSERT_TRUE(turned);
    // ImageMagick's whole turn, on a canvas of our size about the same centre.
    runProgram("convert", {in, "-background", "white", "-rotate", "5", "-gravity", "center", "-extent",
                           QString("%1x%2").arg(FreeImage_GetWidth(turned.get())).arg(FreeImage_GetHeight(turned.get())),
                           ref});
    const QImage expected(ref);
    // This also catches a failed convert run, which leaves no readable reference image.
    ASSERT_FALSE(expected.isNull());
    const QString out = env.home.path() + "/out.bmp";
    ASSERT_TRUE(PageEdits::save(turned.get(), out));
    const double p = psnr(QImage(out), expected);
    std::printf("5 degrees against ImageMagick: PSNR %.2f dB\n", p);
    // For 8-bit samples 30 dB stands for a root mean square error of about 8 levels. The two
    // programs resample differently, so an exact match cannot be asked for.
    EXPECT_GT(p, 30.0);
}

// clearOutside returns a new bitmap and leaves its input alone, so the input serves as the
// reference for the pixels inside the block.
TEST(PageEditPixels, ClearOutsideKeepsExactlyTheBlock) {
    BitmapPtr one = onebitPage(200, 150, 3);
    BitmapPtr colour = markedPage(200, 150);
    for (FIBITMAP* page : {one.get(), colour.get()}) {
        BitmapPtr cleared = PageEdits::clearOutside(page, 10, 10, 100, 100);
        ASSERT_TRUE(cleared);
        EXPECT_EQ(FreeImage_GetBPP(cleared.get()), FreeImage_GetBPP(page));
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(cleared.get()), FreeImage_GetDotsPerMeterX(page));
        // Mismatches are counted and reported once per page, as a check on each of the 30000
        // pixels could flood the output.
        int wrong = 0;
        for (int j = 0; j < 150; ++j)
            for (int i = 0; i < 200; ++i) {
                // The block runs from 10 to 109 in both directions; its end, 10 + 100, is
                // exclusive.
                const bool in = i >= 10 && i < 110 && j >= 10 && j < 110;
                const QRgb want = in ? pixel(page, i, j) : qRgb(255, 255, 255);
                if (pixel(cleared.get(), i, j) != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << FreeImage_GetBPP(page);
    }
}

TEST(PageEditPixels, WipeFillsTheClippedRectangleWhite) {
    for (unsigned bpp : {1u, 8u, 24u}) {
        BitmapPtr src = markedPage(120, 90);
        BitmapPtr page(bpp == 1   ? FreeImage_Threshold(src.get(), 128)
                       : bpp == 8 ? FreeImage_ConvertToGreyscale(src.get())
                                  : FreeImage_Clone(src.get()));
        // wipeWhite changes the page in place, so a copy is kept to compare the pixels outside the
        // rectangle with.
        BitmapPtr before(FreeImage_Clone(page.get()));
        ASSERT_TRUE(PageEdits::wipeWhite(page.get(), 100, 50, 40, 10));
        int wrong = 0;
        for (int j = 0; j < 90; ++j)
            for (int i = 0; i < 120; ++i) {
                // The rectangle would reach column 140 but is clipped at the page's edge, 120. The
                // loop ends there too, so no upper bound for i is needed.
                const bool in = i >= 100 && j >= 50 && j < 60;
                if (pixel(page.get(), i, j) != (in ? qRgb(255, 255, 255) : pixel(before.get(), i, j)))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << bpp;
        // Column 120 is one past the last, so nothing of the rectangle lies on the page and the
        // call returns false.
        EXPECT_FALSE(PageEdits::wipeWhite(page.get(), 120, 0, 10, 10)) << bpp;
    }
}

TEST(PageEditPixels, RandomSizesDepthsAndRectangles) {
    // The fixed seed makes the 40 rounds the same in each run, so a failing size and angle can be
    // reproduced.
    std::mt19937 rng(26);
    for (int k = 0; k < 40; ++k) {
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 90);
        const unsigned bpp = std::array<unsigned, 3>{1, 8, 24}[rng() % 3];
        BitmapPtr src = markedPage(w, h);
        BitmapPtr page(bpp == 1   ? FreeImage_Threshold(src.get(), 128)
                       : bpp == 8 ? FreeImage_ConvertToGreyscale(src.get())
                                  : FreeImage_Clone(src.get()));
        // The cast to int comes before the subtraction, since unsigned arithmetic would wrap round
        // below 0. Positions run from -100 to 99 and sizes from 0 to 149, so a rectangle can be
        // empty or lie wholly off the page.
        const int x = static_cast<int>(rng() % 200) - 100, y = static_cast<int>(rng() % 200) - 100;
        const int rw = static_cast<int>(rng() % 150), rh = static_cast<int>(rng() % 150);
        // The result is not checked, because a rectangle that misses the page is a proper case
        // here. clearOutside, in contrast, has to return a bitmap for any rectangle.
        PageEdits::wipeWhite(page.get(), x, y, rw, rh);
        BitmapPtr cleared = PageEdits::clearOutside(page.get(), x, y, rw, rh);
        ASSERT_TRUE(cleared);
        // Angles run from -30 to 29, and 0 is replaced by 1 so that each round makes a real turn.
        const int angle = static_cast<int>(rng() % 60) - 30;
        BitmapPtr turned = PageEdits::rotate(page.get(), angle == 0 ? 1 : angle);
        ASSERT_TRUE(turned) << w << "x" << h << " at " << bpp << " bits by " << angle;
        expectTurnedSize(turned.get(), w, h, angle == 0 ? 1 : angle);
        EXPECT_EQ(FreeImage_GetBPP(turned.get()), bpp);
    }
}

// A 24-bit page of one colour.
BitmapPtr plainPage(int w, int h, BYTE r, BYTE g, BYTE b) {
    BitmapPtr page(FreeImage_Allocate(w, h, 24));
    // RGBQUAD lists blue first, hence the order opposite to the parameters.
    RGBQUAD q{b, g, r, 0};
    FreeImage_FillBackground(page.get(), &q, 0);
    return page;
}

// The rows of column x that hold colour c, as (first, last) in top-down terms; (-1, -1) for none.
std::pair<int, int> rowsOf(FIBITMAP* b, int x, QRgb c) {
    // Only the first and last match are kept, so a gap between them goes unnoticed. In the merge
    // tests the pages are of one colour, which makes the pair describe the whole run.
    int first = -1, last = -1;
    for (int j = 0; j < static_cast<int>(FreeImage_GetHeight(b)); ++j)
        if (pixel(b, x, j) == c) {
            if (first < 0) first = j;
            last = j;
        }
    return {first, last};
}

TEST(MergeLayout, PagesSitAsTheirSizesSay) {
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    BitmapPtr p2 = plainPage(1000, 1400, 255, 0, 0), p5 = plainPage(800, 1000, 0, 0, 255);
    // Only the first page gets this resolution (200 dpi); the merged page must take it over from
    // there.
    FreeImage_SetDotsPerMeterX(p2.get(), 7874);
    // Mode 1 puts the second page to the right of the first. The widths add up to 1800, and the
    // lower page is centred: (1400 - 1000) / 2 = 200 white rows above it, so blue fills rows 200
    // to 1199.
    BitmapPtr side = MergeSplit::merge(p2.get(), p5.get(), 1);
    ASSERT_TRUE(side);
    EXPECT_EQ(FreeImage_GetWidth(side.get()), 1800u);
    EXPECT_EQ(FreeImage_GetHeight(side.get()), 1400u);
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(side.get()), 7874u);
    EXPECT_EQ(rowsOf(side.get(), 999, red), std::make_pair(0, 1399));
    EXPECT_EQ(rowsOf(side.get(), 1000, blue), std::make_pair(200, 1199));
    EXPECT_EQ(pixel(side.get(), 1799, 199), white);
    EXPECT_EQ(pixel(side.get(), 1799, 1200), white);
    // Mode 2 puts the second page below the first. The heights add up to 2400, and the narrower
    // page is centred: (1000 - 800) / 2 = 100, so blue fills columns 100 to 899.
    BitmapPtr stacked = MergeSplit::merge(p2.get(), p5.get(), 2);
    ASSERT_TRUE(stacked);
    EXPECT_EQ(FreeImage_GetWidth(stacked.get()), 1000u);
    EXPECT_EQ(FreeImage_GetHeight(stacked.get()), 2400u);
    EXPECT_EQ(pixel(stacked.get(), 99, 1400), white);
    EXPECT_EQ(pixel(stacked.get(), 100, 1400), blue);
    EXPECT_EQ(pixel(stacked.get(), 899, 2399), blue);
    EXPECT_EQ(pixel(stacked.get(), 900, 2399), white);
    EXPECT_EQ(pixel(stacked.get(), 999, 1399), red);
    // With an odd difference in height the spare row goes above the shorter page: 1001 - 1000
    // leaves one row, so blue starts at row 1.
    BitmapPtr tall = plainPage(10, 1001, 255, 0, 0), shortp = plainPage(10, 1000, 0, 0, 255);
    BitmapPtr odd = MergeSplit::merge(tall.get(), shortp.get(), 1);
    EXPECT_EQ(rowsOf(odd.get(), 10, blue), std::make_pair(1, 1000)) << "one white row above, none below";
    // A mode other than 1 and 2 gives a null result.
    EXPECT_FALSE(MergeSplit::merge(p2.get(), p5.get(), 3));
}

TEST(MergeLayout, OneBitPagesStayOneBit) {
    // The second page starts at column 50, inside a byte (6 x 8 + 2), so its bits have to be
    // shifted into place and cannot be copied byte by byte.
    BitmapPtr a = onebitPage(50, 40, 1), b = onebitPage(30, 40, 2);
    BitmapPtr side = MergeSplit::merge(a.get(), b.get(), 1);
    ASSERT_TRUE(side);
    EXPECT_EQ(FreeImage_GetBPP(side.get()), 1u);
    int wrong = 0;
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 80; ++i)
            if (pixel(side.get(), i, j) != (i < 50 ? pixel(a.get(), i, j) : pixel(b.get(), i - 50, j)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    BitmapPtr colour = markedPage(30, 40);
    // When the depths differ the result takes 24 bits, so the colour page loses nothing.
    EXPECT_EQ(FreeImage_GetBPP(MergeSplit::merge(a.get(), colour.get(), 1).get()), 24u);
}

TEST(SplitLayout, PartsAndNames) {
    BitmapPtr page = markedPage(300, 1400);
    // Mode 1 cuts between rows. The cut row belongs to the second part: rows 0 to 599 go to the
    // first and 600 to 1399 to the second, so row 799 of the second part is row 1399 of the page.
    MergeSplit::Parts rows = MergeSplit::split(page.get(), 600, 1);
    ASSERT_TRUE(rows.first && rows.second);
    EXPECT_EQ(FreeImage_GetHeight(rows.first.get()), 600u);
    EXPECT_EQ(FreeImage_GetHeight(rows.second.get()), 800u);
    EXPECT_EQ(pixel(rows.second.get(), 299, 799), pixel(page.get(), 299, 1399));
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(rows.second.get()), 11811u);
    // Mode 2 cuts between columns by the same rule: column 100 of the page becomes column 0 of the
    // second part.
    MergeSplit::Parts cols = MergeSplit::split(page.get(), 100, 2);
    EXPECT_EQ(FreeImage_GetWidth(cols.first.get()), 100u);
    EXPECT_EQ(FreeImage_GetWidth(cols.second.get()), 200u);
    EXPECT_EQ(pixel(cols.second.get(), 0, 0), pixel(page.get(), 100, 0));
}

// The main window with pages of the page table, as the page list stores them.
class EditWindow : public MainWindowFixture {
  protected:
    // The history lists outlive the window, so they are emptied here to keep one test's steps from
    // the next.
    void TearDown() override {
        MainWindowFixture::TearDown();
        clearHistory();
    }
    // Writes a JPEG, appends its row to the page table and adds it to the list, and returns its
    // path. A fill of 0 means the marked page; qRgb() sets the alpha byte, so even black is not 0
    // and can be used as a fill.
    QString addPage(int w, int h, QRgb fill = 0) {
        const QString path = m_file_path + QString("page%1.jpg").arg(list->count() + 1);
        BitmapPtr page = markedPage(w, h);
        if (fill) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(fill);
            EXPECT_TRUE(image.save(path, "JPEG", 95));
        } else {
            EXPECT_TRUE(PageEdits::save(page.get(), path));
        }
        PageDatabase db(AppPaths::databaseFile());
        EXPECT_TRUE(db.createTable());
        EXPECT_TRUE(db.appendRow(m_file_path, path, "jpg", 300, list->count() + 1));
        // This comes last because it makes the list longer: file name, table row and list entry
        // must be numbered from the same count. The flag is true for the first page only, and the
        // tests then edit page 1 without clicking it.
        window->add_listweight(list->count() + 1, path, list->count() == 0);
        return path;
    }
    // Shows page 1 anew, which drops the edit chain.
    void click0() {
        list->setCurrentRow(1);
        window->on_listWidget_itemClicked(list->item(1));
        list->setCurrentRow(0);
        window->on_listWidget_itemClicked(list->item(0));
    }
    // The decoded page as a netpbm image, through djpeg and an optional pamflip.
    QImage decoded(const QString& jpeg, const QString& flip = QString()) {
        const QString ppm = env.home.path() + "/decoded.ppm";
        // djpeg decodes independently of the image code under test.
        QByteArray data = runProgram("djpeg", {"-pnm", jpeg});
        if (!flip.isEmpty()) {
            QFile in(env.home.path() + "/raw.ppm");
            in.open(QIODevice::WriteOnly);
            in.write(data);
            // Closing flushes the data to disk before pamflip reads the file.
            in.close();
            data = runProgram("pamflip", {flip, env.home.path() + "/raw.ppm"});
        }
        return QImage::fromData(data);
    }
};

TEST_F(EditWindow, TurnUndoRedoAndCommit) {
    const QString page = addPage(248, 351);
    // Taken before the edit, because the commit at the end overwrites the page.
    const QImage expected = decoded(page, "-cw");
    ASSERT_FALSE(expected.isNull());
    ui->pushButton_tranright->click();
    const QString step = window->currentFile();
    EXPECT_EQ(step, env.home.path() + "/orlix_cache/cache_0.jpg");
    EXPECT_EQ(undolist, QStringList{page});
    // The shown step is the only entry of redolist, which is why redo stays disabled although the
    // list is not empty.
    EXPECT_EQ(redolist, QStringList{step});
    EXPECT_TRUE(ui->undo->isEnabled());
    EXPECT_FALSE(ui->redo->isEnabled());
    // Merging is blocked while there are uncommitted steps and comes back after the save.
    EXPECT_FALSE(ui->pushButton_merge_LR->isEnabled());
    EXPECT_EQ(ui->picturebox->image().size(), QSize(351, 248));
    // The status line names the page, not its step file, with the turned size.
    const QString name = QFileInfo(page).fileName();
    EXPECT_TRUE(window->statusText().startsWith("文件名：" + name + "，宽：351，高：248，"))
        << window->statusText().toStdString();
    ui->undo->trigger();
    EXPECT_EQ(window->currentFile(), page);
    EXPECT_TRUE(window->statusText().startsWith("文件名：" + name + "，宽：248，高：351，"))
        << window->statusText().toStdString();
    EXPECT_FALSE(ui->undo->isEnabled());
    EXPECT_TRUE(ui->redo->isEnabled());
    ui->redo->trigger();
    EXPECT_EQ(window->currentFile(), step);
    EXPECT_FALSE(ui->redo->isEnabled());
    // The commit puts the step in the page's place, makes the page the current file again and
    // removes the cache folder with its steps.
    ui->save->trigger();
    EXPECT_EQ(window->currentFile(), page);
    EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
    EXPECT_FALSE(ui->save->isEnabled());
    EXPECT_TRUE(ui->pushButton_merge_LR->isEnabled());
    const QImage saved = decoded(page);
    // The comparison runs over raw buffers and makes sense only for equal sizes, so a difference
    // ends the test here.
    ASSERT_EQ(saved.size(), expected.size());
    // The page has been through JPEG coding again, so a mean difference below 3 levels is accepted
    // where equality cannot be expected.
    EXPECT_LT(meanDifference(
                  QByteArray(reinterpret_cast<const char*>(saved.constBits()), saved.sizeInBytes()),
                  QByteArray(reinterpret_cast<const char*>(expected.constBits()), expected.sizeInBytes())),
              3.0);
    // The thumbnail at the list's height, as a start makes it.
    EXPECT_EQ(list->item(0)->icon().availableSizes().value(0),
              QSize(saved.width() * kThumbnailHeight / saved.height(), kThumbnailHeight));
}

TEST_F(EditWindow, WipeClearOutsideAndTheSmallSelection) {
    const QString page = addPage(200, 150);
    MessageBoxCatcher boxes;
    // The second argument picks the action: 1 wipes the selection, 2 clears all but the selection
    // and 0 cancels. A selection this small brings up the message and records no step.
    window->editActions()->getselectedRect(QRect(QPoint(100, 50), QPoint(104, 54)), 1);
    EXPECT_EQ(boxes.texts, QStringList{"请选择一个不小于 5x5 的区域"});
    EXPECT_TRUE(undolist.isEmpty());
    ui->pushButton_ripein->click();
    EXPECT_EQ(window->findChild<QLabel*>("statusLabel")->text(), "Delete键确认");
    window->editActions()->getselectedRect(QRect(QPoint(20, 30), QPoint(80, 60)), 1);
    EXPECT_EQ(window->findChild<QLabel*>("statusLabel")->text(), "完成");
    const QImage wiped(window->currentFile());
    ASSERT_EQ(wiped.size(), QSize(200, 150));
    // The limits leave room for JPEG coding, which does not keep pure white and pure red exact.
    EXPECT_GE(qRed(wiped.pixel(50, 45)), 250);
    EXPECT_GE(qBlue(wiped.pixel(50, 45)), 250);
    EXPECT_LE(qGreen(wiped.pixel(5, 5)), 30) << "the red mark stays";
    // This works on the wiped step, not on the page file, so the edits add up and undolist grows
    // to two.
    window->editActions()->getselectedRect(QRect(QPoint(40, 40), QPoint(140, 100)), 2);
    const QImage cleared(window->currentFile());
    EXPECT_GE(qGreen(cleared.pixel(5, 5)), 250) << "the red mark is outside";
    // This pixel lies in the black mark at the bottom right, so white here shows that the area
    // beyond the block was cleared.
    EXPECT_GE(qGreen(cleared.pixel(190, 140)), 250);
    // Before the edit red is 200 - 120 x 80 / 200 = 152 at this pixel, and it lies outside the
    // earlier wipe, so a value near white would mean that the block was cleared as well.
    EXPECT_LE(qRed(cleared.pixel(120, 80)), 230) << "the block stays";
    EXPECT_EQ(undolist.size(), 2);
    window->editActions()->getselectedRect(QRect(), 0);
    EXPECT_EQ(window->findChild<QLabel*>("statusLabel")->text(), "就绪");
}

TEST_F(EditWindow, BrightnessStepIsRecordedOnceWritten) {
    const QString page = addPage(248, 351, qRgb(100, 150, 240));
    ui->brightness_set->trigger();
    // The edit area is locked while the brightness panel is open and freed once the panel is
    // confirmed.
    EXPECT_FALSE(ui->view_edit->isEnabled());
    ui->brightness->setValue(20);
    // setValue does not emit sliderReleased, so the slot is called directly to make the preview.
    window->editActions()->on_brightness_sliderReleased();
    ui->brightness_sure->click();
    EXPECT_TRUE(ui->view_edit->isEnabled());
    // Preview and confirmation together leave a single step in the history.
    ASSERT_EQ(undolist, QStringList{page});
    ui->save->trigger();
    const QImage saved(page);
    EXPECT_EQ(list->item(0)->icon().availableSizes().value(0),
              QSize(saved.width() * kThumbnailHeight / saved.height(), kThumbnailHeight));
    // The centre of the page, where +20 turns 100, 150, 240 into 120, 170, 260; the last is
    // clipped to 255. The tolerance of 4 covers the JPEG coding.
    const QRgb p = saved.pixel(124, 175);
    EXPECT_NEAR(qRed(p), 120, 4);
    EXPECT_NEAR(qGreen(p), 170, 4);
    EXPECT_GE(qBlue(p), 250);
}

// A preview left from another page never becomes this page's step, and a value typed into the panel
// is the value saved.
TEST_F(EditWindow, BrightnessStepTakesThePanelsValuesOnTheShownPage) {
    addPage(120, 90, qRgb(100, 150, 200));
    const QString second = addPage(120, 90, qRgb(30, 60, 90));
    ui->brightness_set->trigger();
    // Leaves a strongly brightened preview of page 1 behind and then cancels. If the second page's
    // step were made from it, the colours below would be far off.
    ui->brightness->setValue(60);
    window->editActions()->on_brightness_sliderReleased();
    ui->brightness_cancel->click();
    list->setCurrentRow(1);
    window->on_listWidget_itemClicked(list->item(1));
    ASSERT_EQ(window->currentFile(), second);
    struct Case {
        const char* what;
        int typed;
        QRgb want;
    } const cases[] = {{"nothing moved", 0, qRgb(30, 60, 90)}, {"+20 typed", 20, qRgb(50, 80, 110)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->brightness_set->trigger();
        // Typing a value does not release the slider, so no preview exists for it and confirming
        // has to apply the value by itself.
        ui->brightness_value->setValue(c.typed);
        ui->brightness_sure->click();
        const QRgb p = QImage(window->currentFile()).pixel(60, 45);
        EXPECT_NEAR(qRed(p), qRed(c.want), 4);
        EXPECT_NEAR(qGreen(p), qGreen(c.want), 4);
        EXPECT_NEAR(qBlue(p), qBlue(c.want), 4);
        // The step already holds the change, so the slider goes back to 0; a value left standing
        // would be added again by the next confirmation.
        EXPECT_EQ(ui->brightness->value(), 0) << "the step holds the adjustment";
    }
    // Confirming records a step even when the value is 0.
    EXPECT_EQ(undolist.size(), 2);
}

TEST_F(EditWindow, DeskewDialogRotatesTheCurrentFile) {
    addPage(300, 400);
    ui->pushButton_correct->click();
    imagemagick* dialog = window->editActions()->rotateDialog();
    EXPECT_TRUE(dialog->isVisible());
    // The angle is set before confirming, as the dialog sends the value it holds at the click. A
    // 300 x 400 page by 5 degrees grows to about 334 x 425.
    dialog->setrotate(5);
    dialog->sure->click();
    EXPECT_FALSE(dialog->isVisible());
    const QImage turned(window->currentFile());
    // The whole turned page on a grown canvas.
    expectTurnedSize(turned.size(), 300, 400, 5);
    // The page's own corner is red, with green near 0, so a high green value shows that this pixel
    // is new canvas.
    EXPECT_GE(qGreen(turned.pixel(0, 0)), 240) << "a white corner";
    EXPECT_TRUE(window->statusText().startsWith(
        QString("文件名：page1.jpg，宽：%1，高：%2，").arg(turned.width()).arg(turned.height())))
        << window->statusText().toStdString();
}

TEST_F(EditWindow, CommitOfAMissingStepWarnsAndKeepsTheChain) {
    const QString page = addPage(100, 80);
    ui->transfer_left->trigger();
    const QString step = window->currentFile();
    // The step file vanishes behind the window's back, so the commit has nothing to put in the
    // page's place. The window must stay on the step with its history, so that undo still leads
    // back to the page.
    ASSERT_TRUE(QFile::remove(step));
    MessageBoxCatcher boxes;
    ui->save->trigger();
    EXPECT_EQ(boxes.texts, QStringList{"文件保存失败，请检查文件夹的读写权限"});
    EXPECT_EQ(window->currentFile(), step);
    EXPECT_TRUE(ui->undo->isEnabled());
    ui->undo->trigger();
    EXPECT_EQ(window->currentFile(), page);
}

TEST_F(EditWindow, SeveralSelectedPagesTurnOnTheExportThread) {
    const QString a = addPage(120, 80), b = addPage(90, 60);
    list->clearSelection();
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    MessageBoxCatcher boxes;
    ui->transfer_left->trigger();
    // Turning happens on another thread, so the test polls the second page's file. The first is
    // then checked without a wait, which relies on the pages being handled in list order.
    EXPECT_TRUE(waitUntil([&] { return QImage(b).size() == QSize(60, 90); }));
    EXPECT_EQ(QImage(a).size(), QSize(80, 120));
    // Turning several pages rewrites their files directly and leaves no undo step.
    EXPECT_TRUE(undolist.isEmpty());
}

// (id, filename) rows of the page table as the sqlite3 program prints them.
QStringList tableRows() {
    // The table is read by a separate process, so it shows what was committed, not what the
    // application holds in memory. Columns are separated by "|", as in "1|path".
    return QString::fromUtf8(
               runProgram("sqlite3", {AppPaths::databaseFile(), "select id,filename from scanimage"}))
        .split('\n', Qt::SkipEmptyParts);
}

// An entry's tool tip is its page's path, so this gives the files in list order.
QStringList tips(QListWidget* list) {
    QStringList out;
    for (int r = 0; r < list->count(); ++r) out << list->item(r)->toolTip();
    return out;
}

QByteArray contents(const QString& file) {
    QFile f(file);
    // A file that cannot be opened gives an empty array, not a failed check.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double cropDifference(const QImage& a, QRect ra, const QImage& b) {
    // Both images are brought to RGB32, where 4 bytes per pixel leave no padding at the row ends,
    // so the buffers line up byte by byte. The crop ra must have the size of b.
    const QImage x = a.copy(ra).convertToFormat(QImage::Format_RGB32),
                 y = b.convertToFormat(QImage::Format_RGB32);
    return meanDifference(QByteArray(reinterpret_cast<const char*>(x.constBits()), x.sizeInBytes()),
                          QByteArray(reinterpret_cast<const char*>(y.constBits()), y.sizeInBytes()));
}

TEST_F(EditWindow, MergeSideBySideJoinsTheSelectedPages) {
    const QString p1 = addPage(60, 50), p2 = addPage(80, 70), p3 = addPage(90, 70);
    // Loaded before the merge, which rewrites the second page's file and deletes the third's.
    const QImage in2(p2), in3(p3);
    MessageBoxCatcher boxes;
    list->clearSelection();
    list->item(1)->setSelected(true);
    ui->pushButton_merge_LR->click();
    EXPECT_EQ(boxes.texts, QStringList{"请选择两张需要合并的图片"});
    // Adds to the selection made above, so two pages are selected now.
    list->item(2)->setSelected(true);
    ui->pushButton_merge_LR->click();
    // The merged page stays in the file and the row of the first selected page; the other page
    // loses its row, its list entry and its file.
    EXPECT_EQ(tableRows(), QStringList({"1|" + p1, "2|" + p2}));
    EXPECT_EQ(tips(list), QStringList({p1, p2}));
    EXPECT_FALSE(QFileInfo::exists(p3));
    const QImage merged(p2);
    // The widths add up, 80 + 90 = 170, and the heights are equal, so there is no white margin and
    // both halves can be compared whole.
    ASSERT_EQ(merged.size(), QSize(170, 70));
    EXPECT_LT(cropDifference(merged, QRect(0, 0, 80, 70), in2), 4.0);
    EXPECT_LT(cropDifference(merged, QRect(80, 0, 90, 70), in3), 4.0);
    EXPECT_EQ(window->currentPageNo(), 2);
}

TEST_F(EditWindow, SplitInsertsTheSecondPartAfterTheShownPage) {
    const QString p1 = addPage(60, 100), p2 = addPage(50, 40);
    // The naming settings: prefix "scan", four-digit counter; "scan-0003.jpg" is left from before.
    SetParam* settings = window->setParam();
    settings->findChild<QLineEdit*>("name_before")->setText("scan");
    settings->findChild<QCheckBox*>("image_number")->setChecked(true);
    settings->findChild<QCheckBox*>("image_date")->setChecked(false);
    settings->findChild<QCheckBox*>("image_time")->setChecked(false);
    auto* digits = settings->findChild<QComboBox*>("image_num_length");
    digits->setCurrentIndex(digits->findText("4"));
    // findText returns -1 for a missing entry; stopping here keeps a changed settings dialog from
    // looking like a naming error.
    ASSERT_GE(digits->currentIndex(), 0);
    // Opening for writing creates an empty file, which is enough to take the name and move the
    // counter on to 4.
    QFile(m_file_path + "scan-0003.jpg").open(QIODevice::WriteOnly);
    MessageBoxCatcher boxes;
    ui->pushButton_split_TB->click();
    EXPECT_EQ(window->findChild<QLabel*>("statusLabel")->text(), "Delete键确认");
    // Page 1 is 100 pixels high, so a cut at 100 lies on its edge and would leave the second part
    // empty. It is refused with a message.
    window->editActions()->getselectedSplitPoint(QPoint(10, 100), 1);
    EXPECT_EQ(boxes.texts, QStringList{"拆分线不能画到图像的边界"});
    // For a top and bottom split only the y of the point matters: a cut at 30 leaves parts of 30
    // and 70 rows.
    window->editActions()->getselectedSplitPoint(QPoint(10, 30), 1);
    // The new page takes the next free counter of the naming rule; the page numbers stay unique.
    const QString part = m_file_path + "scan-0004.jpg";
    // The new part takes number 2 and the former page 2 moves to 3, so the rows after the cut have
    // to be renumbered.
    EXPECT_EQ(tableRows(), QStringList({"1|" + p1, "2|" + part, "3|" + p2}));
    EXPECT_EQ(runProgram("sqlite3", {AppPaths::databaseFile(), "select group_concat(mark) from scanimage"}),
              "1,2,3\n");
    EXPECT_EQ(tips(list), QStringList({p1, part, p2}));
    EXPECT_EQ(QImage(p1).size(), QSize(60, 30));
    EXPECT_EQ(QImage(part).size(), QSize(60, 70));
    EXPECT_EQ(window->currentFile(), p1);
    EXPECT_EQ(window->findChild<QLabel*>("statusLabel")->text(), "完成");
    // The one message is that of the refused cut; the split that worked shows none.
    EXPECT_EQ(boxes.texts.size(), 1);
}

TEST_F(EditWindow, ALockedPageTableLeavesMergeAndSplitUndone) {
    const QString p1 = addPage(60, 100), p2 = addPage(50, 40);
    const QByteArray b1 = contents(p1), b2 = contents(p2);
    const QStringList rows = tableRows();
    {
        // Holds the page table's write lock to the end of this block. Both edits need to change
        // the table, and the lock is gone again before the checks below read it.
        WriteLock lock;
        ASSERT_TRUE(lock.ok);
        list->clearSelection();
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        ui->pushButton_merge_TB->click();
        window->editActions()->getselectedSplitPoint(QPoint(10, 30), 1);
    }
    // The files are compared byte by byte, so even a rewrite with the same picture would be
    // noticed.
    EXPECT_EQ(contents(p1), b1);
    EXPECT_EQ(contents(p2), b2);
    EXPECT_EQ(tableRows(), rows);
    EXPECT_EQ(tips(list), QStringList({p1, p2}));
    EXPECT_EQ(QDir(m_file_path).entryList({"page*"}, QDir::Files), QStringList({"page1.jpg", "page2.jpg"}));
}

// Root writes into read-only folders, so the checks run as another user in a child process.
TEST_F(EditWindow, WriteFailuresInAReadOnlyPageFolderChangeNothing) {
    if (::getuid() == 0) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The child runs this same program with only this test, as user and group 65534 and
        // without extra groups, so the folder's permission bits count for it.
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                QCoreApplication::applicationFilePath(),
                                "--gtest_filter=EditWindow.WriteFailuresInAReadOnlyPageFolderChangeNothing"});
        ASSERT_TRUE(child.waitForFinished(kHangGuardMs));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // An exit code of 0 is not enough, as a filter that matches no test gives it too. The
        // output must say that one test passed.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const QString p1 = addPage(60, 100), p2 = addPage(50, 40);
    const QByteArray b1 = contents(p1), b2 = contents(p2);
    const QStringList rows = tableRows();
    // Without write permission files in the folder can still be read, but none can be created,
    // replaced or removed. The cache folder lies elsewhere, so the turn below still gets its step
    // file.
    ASSERT_EQ(::chmod(QFile::encodeName(m_file_path).constData(), 0555), 0);
    MessageBoxCatcher boxes;
    ui->transfer_right->trigger();
    const QString step = window->currentFile();
    ASSERT_NE(step, p1);
    // The commit fails at the page folder. The step file and both directions of the history must
    // survive it, so the user can try again.
    ui->save->trigger();
    EXPECT_EQ(boxes.texts, QStringList{"文件保存失败，请检查文件夹的读写权限"});
    EXPECT_EQ(window->currentFile(), step);
    EXPECT_TRUE(QFileInfo::exists(step));
    ui->undo->trigger();
    EXPECT_EQ(window->currentFile(), p1);
    ui->redo->trigger();
    EXPECT_EQ(window->currentFile(), step);
    EXPECT_TRUE(ui->save->isEnabled());

    // Merging is disabled while a step is open, so the chain is dropped first.
    click0();
    list->clearSelection();
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    ui->pushButton_merge_LR->click();
    window->editActions()->getselectedSplitPoint(QPoint(10, 30), 1);
    // Write permission comes back before the checks, so the folder can be cleaned up even if one
    // of them fails.
    ASSERT_EQ(::chmod(QFile::encodeName(m_file_path).constData(), 0755), 0);
    EXPECT_EQ(contents(p1), b1);
    EXPECT_EQ(contents(p2), b2);
    EXPECT_EQ(tableRows(), rows);
    EXPECT_EQ(tips(list), QStringList({p1, p2}));
    EXPECT_EQ(QDir(m_file_path).entryList({"page*"}, QDir::Files), QStringList({"page1.jpg", "page2.jpg"}));
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments are passed on because the child process started above receives its test filter
    // through them.
    return runAppTests(argc, argv);
}
