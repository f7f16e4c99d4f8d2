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
    const Entry entries[] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                             {259, 3, 1, 32773}, {262, 3, 1, 1},      {273, 4, 1, 0},
                             {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, 2}};
    const int n = sizeof entries / sizeof entries[0];
    const quint32 dataAt = 8 + 2 + 12 * n + 4;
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
    const int sof = bytes.indexOf("\xFF\xC0");
    if (sof < 0) return {};
    qToBigEndian(height, reinterpret_cast<uchar*>(bytes.data()) + sof + 5);
    qToBigEndian(width, reinterpret_cast<uchar*>(bytes.data()) + sof + 7);
    return bytes;
}

long peakKiB() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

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
            bool tooLarge = false;
            const QByteArray name = QFile::encodeName(path);
            EXPECT_EQ(
                loadPageBitmap(name.constData(), FreeImage_GetFileType(name.constData(), 0), 0, &tooLarge),
                nullptr);
            EXPECT_TRUE(tooLarge);
        } else if (QByteArray(c.name).endsWith(".jpg")) {
            EXPECT_EQ(loadPageImage(path).size(), QSize(32, 32));
        }
    }
    // Nothing near one refused page's pixels (4.8 GB) was ever taken.
    EXPECT_LT(peakKiB() - before, 100 * 1024);
}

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
    PageRow row(int id, const QString& rel) {
        PageRow r;
        r.id = id;
        r.filename = root.filePath(rel);
        r.path = QFileInfo(r.filename).absolutePath() + "/";
        return r;
    }
    QTemporaryDir root;
};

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
        QDir(root.filePath("a")).removeRecursively();
        if (c.folder) QDir().mkpath(root.filePath("a"));
        for (const char* f : c.files) make(QStringLiteral("a/") + f);
        std::vector<PageRow> rows;
        for (size_t i = 0; i < c.rows.size(); ++i)
            rows.push_back(row(static_cast<int>(i) + 1, QStringLiteral("a/") + c.rows[i]));
        const KeptPages kept = sortKeptPages(rows, root.filePath("a"));
        EXPECT_EQ(kept.gone, c.gone);
        EXPECT_EQ(kept.away, c.away);
        EXPECT_EQ(kept.awayFolders, c.away.empty() ? QStringList() : QStringList{root.filePath("a")});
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ScanRecord::expandImagePath(c.stored), c.folder);
        setScanFolder(c.stored);
        EXPECT_EQ(scanFolder(), c.scanFolder);
    }
}

}  // namespace
