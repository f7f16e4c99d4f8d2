// Page files as the application finds them again: the size bound of their decoding, the pages kept
// from an earlier run, and the folders named in a settings file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <functional>

#include "AppPaths.h"
#include "CSaveImage.h"
#include "Globals.h"
#include "KeptPages.h"
#include "PageLoader.h"
#include "ScanRecord.h"

namespace {

// A strip TIFF of one PackBits run declaring width × height 8-bit gray pixels.
QByteArray tinyTiff(quint32 width, quint32 height) {
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    // The entries stand in rising tag order, as TIFF asks. Rows per strip (278) equals the height,
    // so a single strip of 2 bytes (279) claims the whole image and the file stays tiny whatever
    // size it declares.
    const Entry entries[] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                             {259, 3, 1, 32773}, {262, 3, 1, 1},      {273, 4, 1, 0},
                             {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, 2}};
    const int n = sizeof entries / sizeof entries[0];
    // The strip follows the header, the entry count, the 9 entries and the offset of the next
    // directory: 8 + 2 + 108 + 4 = 122.
    const quint32 dataAt = 8 + 2 + 12 * n + 4;
    // "II" declares little-endian numbers, and u16 and u32 append them as they lie in memory, so
    // this needs a little-endian machine. The length is given because the literal holds a zero
    // byte.
    QByteArray t("II*\0", 4);
    auto u16 = [&t](quint16 v) { t.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&t](quint32 v) { t.append(reinterpret_cast<const char*>(&v), 4); };
    u32(8);
    u16(n);
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u32(e.tag == 273 ? dataAt : e.value);
    }
    u32(0);
    t.append("\x81\x00", 2);  // 128 zero bytes, the start of the first row
    return t;
}

// A small real JPEG whose frame header is made to declare width × height.
QByteArray jpegDeclaring(quint16 width, quint16 height) {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    // FF C0 opens the frame header of a baseline JPEG. Behind the marker come 2 bytes of length
    // and 1 of precision, so the height is at 5 and the width at 7, both big-endian. Without the
    // marker the result is empty, which the test stops on.
    const int sof = bytes.indexOf("\xFF\xC0");
    if (sof < 0) return {};
    qToBigEndian(height, reinterpret_cast<uchar*>(bytes.data()) + sof + 5);
    qToBigEndian(width, reinterpret_cast<uchar*>(bytes.data()) + sof + 7);
    return bytes;
}

// The highest resident memory so far, in KiB on Linux. It never falls, so a large bitmap that was
// already freed still shows in a later reading.
long peakKiB() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

// The two 40000-pixel files exceed the limit on the area; long.tif has only 6.5 million pixels but
// a side over 65535. Legal at 600 dpi is 8.5 * 600 by 14 * 600, about 43 million pixels, well
// within both limits.
TEST(PageSizeBound, DeclaredSizesBeyondTheLargestPageAreRefusedUndecoded) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"huge.tif", tinyTiff(40000, 40000), true},
        {"huge.jpg", jpegDeclaring(40000, 40000), true},
        {"long.tif", tinyTiff(100, 65536), true},
        // Legal at 600 dpi, the largest sheet of the feeders, stays readable.
        {"legal.tif", tinyTiff(5100, 8400), false},
        {"small.jpg", jpegDeclaring(32, 32), false},
    };
    const long before = peakKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(pageFileTooLarge(path), c.refused);
        QSize size;
        if (c.refused) {
            EXPECT_TRUE(loadPageImage(path).isNull());
            EXPECT_TRUE(loadPageThumbnail(path, 200, &size).isNull());
            // This loader reports the reason separately, since a null bitmap alone could also come
            // from any other failure to load.
            bool tooLarge = false;
            const QByteArray name = QFile::encodeName(path);
            EXPECT_EQ(
                loadPageBitmap(name.constData(), FreeImage_GetFileType(name.constData(), 0), 0, &tooLarge),
                nullptr);
            EXPECT_TRUE(tooLarge);
        } else if (QByteArray(c.name).endsWith(".jpg")) {
            // Only the JPEG is decoded in full: the TIFF holds just the start of its first row.
            EXPECT_EQ(loadPageImage(path).size(), QSize(32, 32));
        }
    }
    // Nothing near one refused page's pixels (4.8 GB) was ever taken.
    EXPECT_LT(peakKiB() - before, 100 * 1024);
}

// FreeImage's reduced load of a JPEG (the thumbnail's decode before the page list read files itself),
// as an RGB32 image.
QImage freeImageReduced(const QString& path, int larger) {
    // FreeImage takes the wanted size of a JPEG in the upper 16 bits of the load flags and may
    // then decode at a reduced scale; 0 loads the full size.
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* loaded = FreeImage_Load(FIF_JPEG, name.constData(), larger << 16);
    if (!loaded) return {};
    FIBITMAP* bgra = FreeImage_ConvertTo32Bits(loaded);
    const int w = static_cast<int>(FreeImage_GetWidth(bgra)), h = static_cast<int>(FreeImage_GetHeight(bgra));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // FreeImage stores rows bottom up, QImage top down, so row 0 of the image is scan line h -
        // 1.
        const BYTE* src = FreeImage_GetScanLine(bgra, h - 1 - y);
        for (int x = 0; x < w; ++x, src += 4)
            image.setPixel(x, y, qRgb(src[FI_RGBA_RED], src[FI_RGBA_GREEN], src[FI_RGBA_BLUE]));
    }
    image.setDotsPerMeterX(static_cast<int>(FreeImage_GetDotsPerMeterX(loaded)));
    image.setDotsPerMeterY(static_cast<int>(FreeImage_GetDotsPerMeterY(loaded)));
    FreeImage_Unload(bgra);
    FreeImage_Unload(loaded);
    return image;
}

// The thumbnail and page decode give FreeImage's pixels, size and resolution for every reduction
// (none, 2, 4, 8), subsampling and gray, on pages with detail in every block.
TEST(PageThumbnail, JpegDecodeEqualsFreeImages) {
    QTemporaryDir dir;
    // The reduction is the largest that still leaves 200 rows. 1754 / 8 = 219 allows an eighth,
    // while 1240 / 8 = 155 does not and 1240 / 4 = 310 does; 251 / 2 = 125 rules out any
    // reduction.
    struct Case {
        QSize page;
        int bits;  // 8 gray, 24 colour
        int flags;
    } cases[] = {
        {{1240, 1754}, 24, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_422},    // an eighth
        {{1754, 1240}, 24, JPEG_QUALITYNORMAL | JPEG_SUBSAMPLING_420},  // a quarter
        {{413, 585}, 24, JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_444},    // a half
        {{301, 251}, 24, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_420},      // none: fast IDCT, plain upsampling
        {{299, 249}, 24, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_411},
        {{621, 877}, 8, JPEG_QUALITYGOOD},  // gray, a quarter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.page.width() << "x" << c.page.height() << " " << c.bits << " bits");
        FIBITMAP* page = c.bits == 8 ? FreeImage_AllocateEx(c.page.width(), c.page.height(), 8, nullptr)
                                     : FreeImage_Allocate(c.page.width(), c.page.height(), 24);
        ASSERT_NE(page, nullptr);
        // An 8-bit bitmap holds palette positions; the rising gray ramp makes each position its
        // own brightness.
        if (c.bits == 8) {
            RGBQUAD* pal = FreeImage_GetPalette(page);
            for (int k = 0; k < 256; ++k) pal[k] = RGBQUAD{BYTE(k), BYTE(k), BYTE(k), 0};
        }
        const int bytes = c.bits / 8;
        for (int y = 0; y < c.page.height(); ++y) {
            BYTE* row = FreeImage_GetScanLine(page, y);
            // Blocks of 40 and 220 plus a ripple of 0 to 28 stay below 256. x counts bytes, not
            // pixels, so the colour channels of a pixel differ too.
            for (int x = 0; x < c.page.width() * bytes; ++x)
                row[x] = static_cast<BYTE>(((x / 7 + y / 5) % 3 == 0 ? 40 : 220) + (x * 31 + y * 17) % 29);
        }
        FreeImage_SetDotsPerMeterX(page, 11811);  // 300 dpi
        FreeImage_SetDotsPerMeterY(page, 11811);
        const QString path = dir.filePath("page.jpg");
        ASSERT_TRUE(FreeImage_Save(FIF_JPEG, page, QFile::encodeName(path).constData(), c.flags));
        FreeImage_Unload(page);
        // The longer side that leaves the height at 200, as FreeImage was asked for it.
        const int longer = std::max(c.page.width(), c.page.height());
        // Rounded up, so that the height does not fall short of 200: for 1754 x 1240 the longer
        // side comes to 350800 / 1240 = 282.9 and is asked for as 283.
        const QImage expected =
            freeImageReduced(path, (longer * 200 + c.page.height() - 1) / c.page.height());
        ASSERT_FALSE(expected.isNull());
        QSize size;
        const QImage thumb = loadPageThumbnail(path, 200, &size);
        EXPECT_EQ(size, c.page);
        EXPECT_EQ(thumb.size(), expected.size());
        EXPECT_EQ(thumb.format(), QImage::Format_RGB32);
        EXPECT_TRUE(thumb == expected) << "the pixels differ";
        // Comparing two QImages leaves their resolution out, hence the separate checks.
        EXPECT_EQ(thumb.dotsPerMeterX(), expected.dotsPerMeterX());
        EXPECT_EQ(thumb.dotsPerMeterY(), expected.dotsPerMeterY());
        // The page itself, as the view shows it.
        const QImage whole = loadPageImage(path);
        const QImage full = freeImageReduced(path, 0);
        EXPECT_EQ(whole.format(), QImage::Format_RGB32);
        EXPECT_TRUE(whole == full) << "the page's pixels differ";
        EXPECT_EQ(whole.dotsPerMeterX(), full.dotsPerMeterX());
    }
}

// Each side may reach 65535 and the area 16384 * 16384 = 268435456 pixels. 65535 * 4096 lies 4096
// below that, while one more row of 16384 goes beyond it. Empty and negative sizes are refused.
TEST(PageSizeBound, Limits) {
    struct Case {
        int64_t w, h;
        bool allowed;
    } cases[] = {{1, 1, true},         {65535, 4096, true},   {65536, 1, false}, {1, 65536, false},
                 {16384, 16384, true}, {16384, 16385, false}, {0, 10, false},    {10, -1, false}};
    for (const Case& c : cases) EXPECT_EQ(pageSizeAllowed(c.w, c.h), c.allowed) << c.w << "x" << c.h;
}

class KeptPagesTest : public ::testing::Test {
  public:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    void make(const QString& rel) {
        const QString path = root.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("page");
    }
    // Builds the row from the name alone; the file need not exist, which is how the cases get rows
    // with missing files. The path ends in a slash.
    PageRow row(int id, const QString& rel) {
        PageRow r;
        r.id = id;
        r.filename = root.filePath(rel);
        r.path = QFileInfo(r.filename).absolutePath() + "/";
        return r;
    }
    QTemporaryDir root;
};

// A page missing beside another that is there counts as gone; when the folder is missing or empty,
// its pages are only away. A .part file whose page has a row gets its final name and counts as
// kept. The .part files of a page or document without a row are removed, while notes.part and
// p1.jpg.bak stay.
TEST_F(KeptPagesTest, EachStateAKillOrAMissingFolderLeaves) {
    struct Case {
        const char* name;
        bool folder;                     // folder "a" exists
        std::vector<const char*> files;  // files made in it
        std::vector<const char*> rows;   // files of rows 1, 2, …
        std::vector<int> gone, away;
        QStringList left;  // the files of folder "a" afterwards
    } cases[] = {
        {"all there", true, {"p1.jpg", "p2.jpg"}, {"p1.jpg", "p2.jpg"}, {}, {}, {"p1.jpg", "p2.jpg"}},
        {"one file deleted from a folder that is there",
         true,
         {"p1.jpg"},
         {"p1.jpg", "p2.jpg"},
         {2},
         {},
         {"p1.jpg"}},
        {"a folder that is not there", false, {}, {"p1.jpg", "p2.jpg"}, {}, {1, 2}, {}},
        {"a folder mounted empty", true, {}, {"p1.jpg", "p2.jpg"}, {}, {1, 2}, {}},
        {"killed after the row, before the rename",
         true,
         {"p1.jpg", "p2.jpg.part"},
         {"p1.jpg", "p2.jpg"},
         {},
         {},
         {"p1.jpg", "p2.jpg"}},
        {"killed before the row",
         true,
         {"p1.jpg", "p2.jpg.part", "doc.pdf.part"},
         {"p1.jpg"},
         {},
         {},
         {"p1.jpg"}},
        {"other files stay",
         true,
         {"p1.jpg", "notes.part", "p1.jpg.bak"},
         {"p1.jpg"},
         {},
         {},
         {"notes.part", "p1.jpg", "p1.jpg.bak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, so that the listing below shows only this case's
        // files.
        QDir(root.filePath("a")).removeRecursively();
        if (c.folder) QDir().mkpath(root.filePath("a"));
        for (const char* f : c.files) make(QStringLiteral("a/") + f);
        std::vector<PageRow> rows;
        for (size_t i = 0; i < c.rows.size(); ++i)
            rows.push_back(row(static_cast<int>(i) + 1, QStringLiteral("a/") + c.rows[i]));
        const KeptPages kept = sortKeptPages(rows, root.filePath("a"));
        EXPECT_EQ(kept.gone, c.gone);
        EXPECT_EQ(kept.away, c.away);
        // The folder is named once, though two of its pages are away.
        EXPECT_EQ(kept.awayFolders, c.away.empty() ? QStringList() : QStringList{root.filePath("a")});
        // Hidden files are listed too, so that no leftover goes unnoticed; a missing folder gives
        // an empty list.
        EXPECT_EQ(QDir(root.filePath("a")).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.left);
    }
}

TEST(ImagePath, RelativeFoldersLieBelowTheDataFolder) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString data = AppPaths::baseDir();
    // The settings file's folder, and the scan folder set from a folder as it stands.
    struct Case {
        const char* stored;
        QString folder;
        QString scanFolder;
    } cases[] = {
        {"etc", data + "/etc", data + "/etc/"},
        {"scans/today/", data + "/scans/today/", data + "/scans/today/"},
        {"./x", data + "/./x", data + "/x/"},
        {"/srv/scans", "/srv/scans", "/srv/scans/"},
        {"HOME/scans", home.path() + "/scans", data + "/HOME/scans/"},
        {"", "", ""},
    };
    // Both functions put a relative folder below the data folder, keep an absolute one and leave
    // an empty text empty. Only expandImagePath replaces a leading HOME; setScanFolder takes it as
    // an ordinary folder name. Only setScanFolder drops the "./" and adds a closing slash where
    // there is none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ScanRecord::expandImagePath(c.stored), c.folder);
        setScanFolder(c.stored);
        EXPECT_EQ(scanFolder(), c.scanFolder);
    }
}

}  // namespace
