// Documents from pages: names, page geometry, the PDF, TIFF and OFD writers checked with outside
// tools (qpdf, pdfinfo, pdfimages, pdftoppm, tiffinfo, djpeg, ImageMagick, an independent Python
// reader of the OFD layout), the export thread's jobs and the main window's export actions.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <memory>
#include <random>

#include "AppTestSupport.h"
#include "CScan.h"
#include "DSOcrEngine.h"
#include "DocumentJob.h"
#include "EngineRows.h"
#include "ExportActions.h"
#include "ExportNaming.h"
#include "ExportSetting.h"
#include "HeapInUse.h"
#include "HotplugSane.h"
#include "LibraryMessages.h"
#include "MainWindowFixture.h"
#include "OFD.h"
#include "OfdJsRender.h"
#include "PageDatabase.h"
#include "ProgressDialog.h"
#include "RandomBytes.h"
#include "ScanTestSupport.h"
#include "SelFormatOutput.h"
#include "TextLayerChecks.h"
#include "ui_scaner.h"

namespace {

// A colour page with a gradient and a block, w x h at `dpi`, as JPEG.
// A page of `w` x `h` pixels at `dpi`: gradients and a dark block, or with `noise` a sensor-like noise
// of about 40 levels over them, which a reader that shifts or resamples the page by a pixel blurs.
void writePage(const QString& path, int w, int h, int dpi, int seed, bool noise = false) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> grain(-40, 40);
    // Noise is clamped, not wrapped: a level of 230 with a grain of +40 becomes 255, so bright
    // areas saturate and do not jump to black. Without noise no random number is drawn and the
    // level passes through unchanged.
    const auto level = [&](int v) { return noise ? std::clamp(v + grain(random), 0, 255) : v; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(level((x * 255 / w + seed * 40) & 255), level(y * 255 / h),
                                level((x + y + seed) & 255)));
    // The block covers the second quarter of both axes: on a page of 300 x 420 it is columns 75 to
    // 149 and rows 105 to 209. It lies off centre, so a mirrored or turned page looks different
    // from the original.
    for (int y = h / 4; y < h / 2; ++y)
        for (int x = w / 4; x < w / 2; ++x) image.setPixel(x, y, qRgb(20, 20, 20));
    // QImage stores dots per metre as a whole number, hence the rounding by adding one half: 300
    // dpi is 11811.02 and is stored as 11811. The page sizes checked by the tests in points and
    // millimetres depend on this value or on the resolution given to the job.
    image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
    // A fatal assertion returns from this helper alone, which is why it has to be a void function.
    // The calling test runs on with the failure recorded.
    ASSERT_TRUE(image.save(path, "JPEG", 90)) << path.toStdString();
}

// Qt writes no TIFF: the image goes through a BMP into FreeImage's TIFF writer.
bool saveTiff(const QImage& image, const QString& path) {
    // The intermediate file lies beside the target with ".bmp" added, so the target's folder must
    // be writable. It is removed as soon as FreeImage has read it, whether or not the read
    // succeeded, so no stray file stays among the pages.
    const QString bmp = path + ".bmp";
    if (!image.save(bmp, "BMP")) return false;
    // BMP holds the pixels without loss and carries the dots per metre, so the TIFF gets both the
    // image's pixels and its resolution. A bitonal or gray QImage also keeps its bit depth on this
    // way.
    FIBITMAP* b = FreeImage_Load(FIF_BMP, QFile::encodeName(bmp).constData(), 0);
    QFile::remove(bmp);
    if (!b) return false;
    const bool ok = FreeImage_Save(FIF_TIFF, b, QFile::encodeName(path).constData(), 0);
    // The bitmap belongs to this function and is released whether the TIFF was written or not; the
    // result of the save is kept in a variable for that reason.
    FreeImage_Unload(b);
    return ok;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Page sizes in points as pdfinfo gives them.
QList<QPair<double, double>> pdfPageSizes(const QString& pdf, int pages) {
    // The page range makes pdfinfo print one size line for each page; without it there would be a
    // single size line for the document.
    const QString out =
        QString::fromUtf8(runProgram("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf}));
    QList<QPair<double, double>> sizes;
    for (const QString& line : out.split('\n')) {
        // The "Pages:" line with the count also starts with "Page", so the second test for "size:"
        // is needed to leave it out.
        if (!line.startsWith("Page") || !line.contains("size:")) continue;
        // The rest of such a line reads like "74.4 x 100.8 pts": after the split the width is part
        // 0, the "x" part 1 and the height part 2. A missing part turns into 0 through value(), so
        // a changed format shows up as a wrong size and not as a crash.
        const QStringList parts = line.section("size:", 1).simplified().split(' ');
        sizes.append({parts.value(0).toDouble(), parts.value(2).toDouble()});
    }
    return sizes;
}

// The page images are handed to the reader after the document's path, for callers that want them
// taken into account. A refused document is recorded as a failure and comes back as an empty
// array, so a size check in the caller fails as well.
QJsonArray ofdPages(const QString& ofd, const QStringList& images = {}) {
    const QByteArray out = runProgram("python3", QStringList{ORLIX_CHECK_OFD, ofd} + images);
    EXPECT_FALSE(out.isEmpty()) << "the OFD reader refused " << ofd.toStdString();
    return QJsonDocument::fromJson(out).array();
}

// A value that is missing or is no array gives an empty list, which expectNear then reports as a
// wrong number of values.
QList<double> numbers(const QJsonValue& v) {
    QList<double> out;
    for (const QJsonValue& x : v.toArray()) out << x.toDouble();
    return out;
}

// The sizes are asserted first because the loop indexes both lists; with lists of different length
// the function returns before it reads past the shorter one.
void expectNear(const QList<double>& got, const QList<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "value " << i;
}

// Common ground of the file tests: a temporary folder for pages and documents, an application
// environment with its own configuration folder, and helpers that turn page files into a job for
// runDocumentJob. ExportThread builds on it for the tests that go through the worker thread.
class ExportFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The OFD sink is given this folder and a job fails when the folder it gets does not
        // exist, so it must be there before a test makes such a sink.
        QDir().mkpath(env.configDir());
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // n JPEG pages of w x h at 300 dpi.
    // `n` pages, each 10 pixels wider than the one before; the pages from `noisyFrom` on are noisy.
    QStringList pages(int n, int w = 300, int h = 420, int noisyFrom = INT_MAX) {
        QStringList files;
        for (int i = 0; i < n; ++i) {
            // The growing width tells the pages apart: three pages of the default size are 300,
            // 310 and 320 pixels wide, so a swapped, doubled or lost page shows in the page sizes
            // alone.
            files << path(QString("page%1.jpg").arg(i + 1));
            writePage(files.last(), w + 10 * i, h, 300, i, i >= noisyFrom);
        }
        return files;
    }
    // Numbers the pages from 0 and gives each one the count of pages still to come: of three files
    // the first gets index 0 with 2 left, the last index 2 with 0 left. The same resolution goes
    // to all pages, whatever their files say.
    static std::vector<JobPage> job(const QStringList& files, int resolution = 300) {
        std::vector<JobPage> out;
        for (int i = 0; i < files.size(); ++i)
            out.push_back({files[i], QFileInfo(files[i]).fileName(), i, files.size() - i - 1, resolution});
        return out;
    }
    AppEnvironment env;
    QTemporaryDir dir;
    // The cancel flag for jobs that are meant to run to their end; no test sets it. Tests of
    // cancelling use a flag of their own or go through the thread.
    std::atomic<bool> noCancel{false};
};

}  // namespace

// The expected texts are in steps of five seconds, rounded up, with five seconds as the least:
// 12.4 s reads 15, 61 s reads 1 minute 5. INT_MAX microseconds are 2147.48 s, that is 35 minutes
// 47.48 s, shown as 35 minutes 50. A negative time is treated like zero.
TEST(ExportNamingTest, RemainingTimeTexts) {
    const struct {
        int micros;
        const char* text;
    } cases[] = {
        {0, "  大约  5 秒"},
        {900000, "  大约  5 秒"},
        {12400000, "  大约  15 秒"},
        {61000000, "   1 分钟   5 秒"},
        {INT_MAX, "   35 分钟   50 秒"},
        {-5, "  大约  5 秒"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportNaming::remainTimeText(c.micros), QString::fromUtf8(c.text)) << c.micros;
}

// The product of time per page and pages left must not wrap. 3000000 x 1000 is 3000000000, above
// the int limit of 2147483647, and is held at that limit; INT64_MAX / 2 times 3 would overflow
// even 64 bits. No pages or a negative count give 0.
TEST(ExportNamingTest, RemainingMicrosAreHeldToInt) {
    EXPECT_EQ(ExportNaming::remainingMicros(1500, 4), 6000);
    EXPECT_EQ(ExportNaming::remainingMicros(3000000, 1000), INT_MAX);
    EXPECT_EQ(ExportNaming::remainingMicros(INT64_MAX / 2, 3), INT_MAX);
    EXPECT_EQ(ExportNaming::remainingMicros(1000, 0), 0);
    EXPECT_EQ(ExportNaming::remainingMicros(1000, -2), 0);
}

TEST(ExportNamingTest, NamesOfExportedDocuments) {
    QStringList taken;
    // The name search asks this function and not the disk, so no files are needed. It holds the
    // list by reference, so replacing the list before a case changes what counts as taken.
    auto exists = [&](const QString& p) { return taken.contains(p); };
    const struct {
        QStringList taken;
        // The width of the counter in the name. With 0 there is no counter, and a taken name is
        // avoided by a suffix: OFDx.ofd, then OFDx-1.ofd, then OFDx-2.ofd. With 2 digits the name
        // after OFD01x is OFD02x.
        int digits;
        const char* want;
    } cases[] = {
        {{}, 4, "/o/OFD0001x.ofd"},
        {{"/o/OFD0001x.ofd", "/o/OFD0002x.ofd"}, 4, "/o/OFD0003x.ofd"},
        {{"/o/OFD01x.ofd"}, 2, "/o/OFD02x.ofd"},
        {{}, 0, "/o/OFDx.ofd"},
        {{"/o/OFDx.ofd"}, 0, "/o/OFDx-1.ofd"},
        {{"/o/OFDx.ofd", "/o/OFDx-1.ofd"}, 0, "/o/OFDx-2.ofd"},
    };
    for (const auto& c : cases) {
        taken = c.taken;
        EXPECT_EQ(ExportNaming::exportAllName("/o/", "OFD", c.digits, "x", exists), QString(c.want));
    }
    EXPECT_EQ(ExportNaming::withoutOfd("/o/OFD0003.ofd"), QString("/o/OFD0003"));
}

// The digits are a function of the second passed in, so a repeated call with the same second gives
// the same name and the following second another. The call without an argument is checked for its
// length alone, since its digits are not known beforehand.
TEST(ExportNamingTest, Rand8IsEightDigitsAndFixedWithinASecond) {
    const QString a = ExportNaming::rand8(1700000000);
    EXPECT_EQ(a.size(), 8);
    for (QChar c : a) EXPECT_TRUE(c.isDigit()) << a.toStdString();
    EXPECT_EQ(ExportNaming::rand8(1700000000), a);
    EXPECT_NE(ExportNaming::rand8(1700000001), a);
    EXPECT_EQ(ExportNaming::rand8().size(), 8);
}

// Style 0 is the real size: 2480 pixels at 300 dpi are 2480 / 300 x 25.4 = 209.97 mm. Style 1
// fixes the height, 297 mm for upright pages and 210 mm for wide or square ones, and derives the
// width from the pixel ratio: 4000 x 2000 gives 210 x 2 = 420 mm, so the width may go beyond that
// of an A4 sheet.
TEST(ExportGeometryTest, PageSizesOfTheLayoutStyles) {
    const struct {
        int w, h, dpi, style;
        float W, H;
    } cases[] = {
        {2480, 3508, 300, 0, 209.97f, 297.01f}, {2480, 3508, 300, 1, 209.97f, 297.0f},
        {3508, 2480, 300, 1, 297.04f, 210.0f},  {4000, 2000, 300, 1, 420.0f, 210.0f},
        {1000, 1000, 300, 1, 210.0f, 210.0f},   {600, 300, 150, 0, 101.6f, 50.8f},
    };
    for (const auto& c : cases) {
        float W = 0, H = 0;
        exportPageSize(c.w, c.h, c.dpi, c.style, W, H);
        EXPECT_NEAR(W, c.W, 0.01) << c.w << "x" << c.h << " style " << c.style;
        EXPECT_NEAR(H, c.H, 0.01) << c.w << "x" << c.h << " style " << c.style;
    }
}

TEST_F(ExportFiles, PdfOfJpegPagesEmbedsThemUnchanged) {
    const QStringList files = pages(3);
    auto sink = makePdfSink(true);
    ASSERT_EQ(runDocumentJob(*sink, path("out.pdf"), job(files), noCancel, {}), JobEnd::Done);
    EXPECT_FALSE(runProgram("qpdf", {"--check", path("out.pdf")}).isEmpty());
    const auto sizes = pdfPageSizes(path("out.pdf"), 3);
    ASSERT_EQ(sizes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // A point is 1/72 inch: 300 pixels at 300 dpi are 72 points, the next pages 74.4 and 76.8,
        // and the height of 420 pixels is 100.8.
        EXPECT_NEAR(sizes[i].first, (300 + 10 * i) * 72.0 / 300, 0.05);
        EXPECT_NEAR(sizes[i].second, 420 * 72.0 / 300, 0.05);
    }
    // With -j pdfimages writes JPEG streams out as they are stored, as img-000.jpg and so on.
    // Equal bytes therefore prove that the pages were put in without being decoded and compressed
    // again.
    ASSERT_TRUE(QProcess::execute("pdfimages", {"-j", path("out.pdf"), path("img")}) == 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fileBytes(path(QString("img-%1.jpg").arg(i, 3, 10, QChar('0')))), fileBytes(files[i])) << i;
    // Rendering at the pages' own 300 dpi maps one image pixel to one output pixel: 74.4 points x
    // 300 / 72 gives the 310 pixels of page 2. With another resolution the sizes and pixels could
    // not be compared with the decoded JPEG.
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "300", "-f", "2", "-l", "2", path("out.pdf"), path("r")}),
              0);
    const Pnm rendered = parsePnm(fileBytes(path("r-2.ppm")));
    const Pnm decoded = parsePnm(runProgram("djpeg", {"-pnm", files[1]}));
    EXPECT_EQ(rendered.width, decoded.width);
    EXPECT_EQ(rendered.height, decoded.height);
    // Two different programs decode the page here, so small differences in level are allowed; a
    // shift or a wrong page would give a far larger mean.
    EXPECT_LT(meanDifference(rendered.pixels, decoded.pixels), 2.0);
}

// The OFD of a batch and of an export at the pages' size, rendered by an independent reader, gives
// back each page image at its size and place.
TEST_F(ExportFiles, OfdRenderedByOfdJsEqualsItsPages) {
    if (!ofdJsCanRun()) GTEST_SKIP() << ofdJsMissing();
    // A5-like pages of three widths at 300 dpi, the last one noisy.
    const QStringList files = pages(3, 300, 424, 2);
    struct Case {
        const char* name;
        // Both placements used here lead to the real size, Batch by itself and Style through style
        // 0, so one check at 300 dpi serves both documents.
        OfdPlacement placement;
    } cases[] = {{"batch.ofd", OfdPlacement::Batch}, {"export.ofd", OfdPlacement::Style}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = makeOfdSink(c.placement, 0, env.configDir());
        ASSERT_EQ(runDocumentJob(*sink, path(c.name), job(files), noCancel, {}), JobEnd::Done);
        expectOfdJsShowsThePages(path(c.name), files, 300);
    }
}

// A kill while a document is written leaves nothing under its name; a whole one is there with no
// temporary file beside it.
TEST_F(ExportFiles, AKillDuringADocumentLeavesNoFileUnderItsName) {
    // Four pages let the kill come at index 2, with two pages already handed to the writer and one
    // still to follow, so the document is truly half done.
    const QStringList files = pages(4, 120, 160);
    struct Case {
        const char* name;
        // A factory and not a sink, because the child and the parent each need a fresh one for the
        // same target.
        std::function<std::unique_ptr<DocumentSink>()> sink;
    } cases[] = {
        {"batch.pdf", [] { return makePdfSink(true); }},
        {"batch.ofd", [this] { return makeOfdSink(OfdPlacement::Batch, 0, env.configDir()); }},
        {"export.tiff", [] { return makeTiffSink(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(c.name);
        // Empties the stdio buffers before the fork; otherwise the child would start with a copy
        // of pending text that could be printed a second time.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            JobProgress progress;
            progress.before = [](const JobPage& p) {
                // SIGKILL cannot be caught, so no destructor, no cleanup in the sink and no exit
                // handler runs in the child. What lies on disk is what a sudden end leaves behind.
                // The exit code 3 after the job is reached only if the kill did not happen.
                if (p.index == 2) ::raise(SIGKILL);
            };
            auto sink = c.sink();
            runDocumentJob(*sink, target, job(files), noCancel, progress);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An ordinary exit, such as the child's code 3, is not a signal and fails here, so the
        // check for the missing target cannot pass because of a job that ended in some other way.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_FALSE(QFileInfo::exists(target));

        // The same target is written again, over whatever the killed child left in the folder.
        // This whole run must end with the document in place and without a ".part" file, so
        // remains of an earlier run must not get in the way.
        auto sink = c.sink();
        ASSERT_EQ(runDocumentJob(*sink, target, job(files), noCancel, {}), JobEnd::Done);
        EXPECT_GT(QFileInfo(target).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    }
}

TEST_F(ExportFiles, PdfOfOtherFormatsIsLossless) {
    const QStringList jpegs = pages(1, 120, 80);
    // Three pixel layouts from one picture: colour as BMP, 8-bit gray as TIFF and 1-bit as TIFF.
    // The picture comes from a JPEG, but the comparison starts from these stored files, so the
    // JPEG loss before them does not matter.
    QStringList files = {path("p.bmp"), path("p.tif"), path("bw.tif")};
    QImage colour(jpegs[0]);
    ASSERT_TRUE(colour.save(files[0], "BMP"));
    ASSERT_TRUE(saveTiff(colour.convertToFormat(QImage::Format_Grayscale8), files[1]));
    ASSERT_TRUE(saveTiff(colour.convertToFormat(QImage::Format_Mono), files[2]));
    auto sink = makePdfSink(false);
    ASSERT_EQ(runDocumentJob(*sink, path("o.pdf"), job(files), noCancel, {}), JobEnd::Done);
    EXPECT_FALSE(runProgram("qpdf", {"--check", path("o.pdf")}).isEmpty());
    ASSERT_EQ(QProcess::execute("pdfimages", {"-png", path("o.pdf"), path("x")}), 0);
    // Both sides are turned into plain 8-bit RGB bytes, so gray and bitonal pages can be compared
    // with the PNG files taken out of the PDF, whatever bit depth those have.
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray back = runProgram(
            "convert", {path(QString("x-%1.png").arg(i, 3, 10, QChar('0'))), "-depth", "8", "rgb:-"});
        // Two failed conversions could give two equal empty results; this keeps the comparison
        // below from passing that way.
        EXPECT_FALSE(back.isEmpty());
        EXPECT_EQ(back, runProgram("convert", {files[i], "-depth", "8", "rgb:-"})) << files[i].toStdString();
    }
}

TEST_F(ExportFiles, TiffHasOneLzwDirectoryPerPage) {
    const QStringList files = pages(3, 64, 48);
    auto sink = makeTiffSink();
    ASSERT_EQ(runDocumentJob(*sink, path("m.tiff"), job(files), noCancel, {}), JobEnd::Done);
    const QString info = QString::fromUtf8(runProgram("tiffinfo", {path("m.tiff")}));
    EXPECT_EQ(info.count("TIFF Directory at offset"), 3);
    EXPECT_EQ(info.count("Compression Scheme: LZW"), 3);
    for (int i = 0; i < 3; ++i) {
        // ImageMagick picks a page of a multi-page file by a number in brackets, counted from 0.
        const Pnm page = parsePnm(runProgram("convert", {path("m.tiff") + QString("[%1]").arg(i), "ppm:-"}));
        const Pnm want = parsePnm(runProgram("djpeg", {"-pnm", files[i]}));
        EXPECT_EQ(page.width, want.width);
        EXPECT_EQ(page.height, want.height);
        // Exact equality is possible because LZW loses nothing: the TIFF must hold the very pixels
        // that decoding the JPEG gives, with no resampling or colour change on the way.
        EXPECT_EQ(page.pixels, want.pixels) << "page " << i;
    }
}

// A colour JPEG page whose decoded pixels are all gray is one gray channel in the TIFF, with the same
// pixels; a colour page beside it stays RGB.
TEST_F(ExportFiles, TiffWritesAllGrayColourPagesAsOneChannel) {
    QStringList files = pages(1, 64, 48);
    files << path("gray.jpg");
    // The way through Grayscale8 makes red, green and blue equal in each pixel, and going back to
    // RGB32 has the picture saved as a colour JPEG again. The writer thus cannot learn from the
    // file's header that the page is gray and has to look at the pixels.
    ASSERT_TRUE(QImage(files[0])
                    .convertToFormat(QImage::Format_Grayscale8)
                    .convertToFormat(QImage::Format_RGB32)
                    .save(files[1], "JPEG", 90));
    auto sink = makeTiffSink();
    ASSERT_EQ(runDocumentJob(*sink, path("g.tiff"), job(files), noCancel, {}), JobEnd::Done);
    const QStringList directories =
        QString::fromUtf8(runProgram("tiffinfo", {path("g.tiff")})).split("TIFF Directory at offset");
    // The split also returns the text before the first directory, so two pages make three parts
    // and page i is found in part i + 1.
    ASSERT_EQ(directories.size(), 3);
    const struct {
        const char* samples;
        const char* photometric;
    } want[] = {{"Samples/Pixel: 3", "RGB color"}, {"Samples/Pixel: 1", "min-is-black"}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(directories[i + 1].contains(want[i].samples)) << directories[i + 1].toStdString();
        EXPECT_TRUE(directories[i + 1].contains(want[i].photometric)) << directories[i + 1].toStdString();
        // The ppm output has three channels even for a gray page, as the decoded colour JPEG has,
        // so the bytes can be compared directly.
        const Pnm page = parsePnm(runProgram("convert", {path("g.tiff") + QString("[%1]").arg(i), "ppm:-"}));
        const Pnm decoded = parsePnm(runProgram("djpeg", {"-pnm", files[i]}));
        EXPECT_EQ(page.pixels, decoded.pixels) << "page " << i;
        EXPECT_FALSE(page.pixels.isEmpty());
    }
}

// libtiff's messages about the tags of the pages (FreeImage's writer shares the library) go to the user
// log at debug level, each once, and nothing to the console.
TEST_F(ExportFiles, TiffMessagesGoToTheUserLogOnceAndNotToTheConsole) {
    LibraryMessages::install();
    const QStringList files = pages(2, 64, 48);
    // Collects the text after the debug marker of each matching log line. What stands before the
    // marker is cut off, so that two entries with the same message compare as equal.
    auto logLines = [] {
        QFile log(AppPaths::userLogFile());
        if (!log.open(QIODevice::ReadOnly)) return QStringList();
        QStringList out;
        for (const QString& l : QString::fromUtf8(log.readAll()).split('\n'))
            if (l.contains(LibraryMessages::kDebugEvent)) out << l.section(LibraryMessages::kDebugEvent, 1);
        return out;
    };
    // The second run does the same work on files of other names, so a message already logged in
    // the first one gets the chance to come again; the count after the loop would then find it
    // twice.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        testing::internal::CaptureStderr();
        auto sink = makeTiffSink();
        // The result is kept in a variable and asserted once the captured stderr has been read
        // back.
        const JobEnd end =
            runDocumentJob(*sink, path(QString("m%1.tiff").arg(run)), job(files), noCancel, {});
        // A TIFF page file written and read back by FreeImage, as a TIFF page of a batch is.
        const QString tif = path(QString("f%1.tif").arg(run));
        ASSERT_TRUE(saveTiff(QImage(files[1]), tif));
        FIBITMAP* page = FreeImage_Load(FIF_TIFF, QFile::encodeName(tif).constData(), 0);
        EXPECT_NE(page, nullptr);
        if (page) FreeImage_Unload(page);
        const QString console = QString::fromStdString(testing::internal::GetCapturedStderr());
        ASSERT_EQ(end, JobEnd::Done);
        EXPECT_FALSE(console.contains("TIFF")) << console.toStdString();
    }
    const QStringList lines = logLines();
    EXPECT_FALSE(lines.isEmpty()) << "the writers' tag messages are logged";
    // A set drops equal lines, so its size equals that of the list when no message was logged
    // twice. The check for an empty list before it matters, since an empty log would pass this
    // one.
    EXPECT_EQ(lines.size(), QSet<QString>(lines.begin(), lines.end()).size()) << "each once";
    for (const QString& l : lines) EXPECT_TRUE(l.startsWith("libtiff ")) << l.toStdString();
}

// A black-and-white page stays Group 4 in the multi-page TIFF, and every page keeps its resolution.
TEST_F(ExportFiles, TiffKeepsBitonalPagesGroupFourAndEachResolution) {
    QImage bw(160, 120, QImage::Format_Mono);
    bw.fill(1);
    // In a Mono image setPixel takes an index into the colour table and not a colour: 1 from the
    // fill is white, 0 here is black.
    for (int y = 20; y < 60; ++y)
        for (int x = 30; x < 90; ++x) bw.setPixel(x, y, 0);
    // 200 dpi is 7874.02 dots per metre, stored as 7874. It differs from the 300 dpi of the colour
    // page, so a writer that used one resolution for the whole file would be noticed. The job
    // itself says 300 for both pages, so the 200 can come only from the page's file.
    bw.setDotsPerMeterX(static_cast<int>(200 / 0.0254 + 0.5));
    bw.setDotsPerMeterY(static_cast<int>(200 / 0.0254 + 0.5));
    const QStringList files = {path("bw.tif"), path("colour.jpg")};
    ASSERT_TRUE(saveTiff(bw, files[0]));
    writePage(files[1], 90, 60, 300, 1);
    auto sink = makeTiffSink();
    ASSERT_EQ(runDocumentJob(*sink, path("m.tiff"), job(files), noCancel, {}), JobEnd::Done);
    const QString info = QString::fromUtf8(runProgram("tiffinfo", {path("m.tiff")}));
    // Dropping the part before the first directory makes the index in this list the page number.
    const QStringList dirs = info.split("TIFF Directory at offset").mid(1);
    ASSERT_EQ(dirs.size(), 2) << info.toStdString();
    EXPECT_TRUE(dirs[0].contains("Compression Scheme: CCITT Group 4")) << dirs[0].toStdString();
    EXPECT_TRUE(dirs[0].contains("Bits/Sample: 1")) << dirs[0].toStdString();
    EXPECT_TRUE(dirs[0].contains("Resolution: 200, 200 pixels/inch")) << dirs[0].toStdString();
    EXPECT_TRUE(dirs[1].contains("Compression Scheme: LZW")) << dirs[1].toStdString();
    EXPECT_TRUE(dirs[1].contains("Resolution: 300, 300 pixels/inch")) << dirs[1].toStdString();
}

// Strips of about 64 KiB of raw rows and never fewer than 16 rows (or the whole page when it is
// shorter), for colour, gray and bitonal pages; the pixels stay those of the pages.
TEST_F(ExportFiles, TiffStripsHoldAboutSixtyFourKibibytesAndAtLeastSixteenRows) {
    QImage wide(2480, 40, QImage::Format_RGB32), gray(1000, 300, QImage::Format_Grayscale8),
        bw(2480, 300, QImage::Format_Mono), narrow(100, 50, QImage::Format_RGB32);
    // The table is as wide as the widest image and as high as the highest, 2480 x 300, so y x 2480
    // + x stays inside it for all four. A larger image needs a larger table. Noise keeps the pages
    // from looking alike in their rows, so a strip written at the wrong place shows.
    const std::vector<uint8_t> noise = RandomBytes(size_t{2480} * 300, 7);
    for (QImage* image : {&wide, &gray, &bw, &narrow})
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                // A Mono image is given an index, the lowest bit of the noise value; the other
                // formats are given a colour.
                const int v = noise[size_t(y) * 2480 + size_t(x)];
                image->setPixel(x, y,
                                image->format() == QImage::Format_Mono ? v & 1 : qRgb(v, 255 - v, v / 2));
            }
    // The row counts follow from 65536 / bytes per row, rounded down. 65536 / 7440 is 8, raised to
    // the least of 16; 65536 / 1000 is 65; 65536 / 310 is 211. The narrow page has rows of 300
    // bytes, which would allow 218, but it has no more than 50 rows.
    const struct {
        QImage* image;
        const char* name;
        const char* rows;  // tiffinfo's Rows/Strip
    } cases[] = {
        {&wide, "wide.tif", "16"},      // 7440-byte rows: 8 would make 64 KiB
        {&gray, "gray.tif", "65"},      // 1000-byte rows
        {&bw, "bw.tif", "211"},         // 310-byte rows, Group 4
        {&narrow, "narrow.tif", "50"},  // the whole page
    };
    QStringList files;
    for (const auto& c : cases) {
        files << path(c.name);
        ASSERT_TRUE(saveTiff(*c.image, files.last())) << c.name;
    }
    auto sink = makeTiffSink();
    ASSERT_EQ(runDocumentJob(*sink, path("m.tiff"), job(files), noCancel, {}), JobEnd::Done);
    const QStringList dirs =
        QString::fromUtf8(runProgram("tiffinfo", {path("m.tiff")})).split("TIFF Directory at offset").mid(1);
    ASSERT_EQ(dirs.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Without a match the captured text is empty, which equals none of the expected numbers,
        // so a page without the tag fails.
        const QRegularExpressionMatch rows = QRegularExpression("Rows/Strip: (\\d+)").match(dirs[int(i)]);
        EXPECT_EQ(rows.captured(1), QString(cases[i].rows)) << cases[i].name;
        const QString page = path("m.tiff") + QString("[%1]").arg(i);
        EXPECT_EQ(runProgram("convert", {page, "-depth", "8", "rgb:-"}),
                  runProgram("convert", {files[int(i)], "-depth", "8", "rgb:-"}))
            << cases[i].name;
    }
}

// Forty noisy colour pages exported to TIFF three times: the pages go to the file one by one, so the
// heap in use stays within 10 MiB of where it was before, during each export and after it.
TEST_F(ExportFiles, TiffExportHoldsNoMoreThanAPageInMemory) {
    QImage image(400, 600, QImage::Format_RGB32);
    // Random colours hardly compress, so pages held in memory could not hide behind a small
    // compressed size.
    const std::vector<uint8_t> noise = RandomBytes(size_t{400} * 600 * 3, 11);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = &noise[(size_t(y) * 400 + size_t(x)) * 3];
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    ASSERT_TRUE(image.save(path("noise.jpg"), "JPEG", 95));
    QStringList files;
    for (int i = 0; i < 40; ++i) files << path("noise.jpg");
    // One decoded page is 400 x 600 x 3 = 720000 bytes, so the limit of 10485760 bytes leaves room
    // for a few working copies. Forty pages would be 28800000 bytes and break it, so a writer that
    // gathers the pages before saving fails.
    constexpr size_t kSlack = size_t{10} << 20;
    const size_t before = HeapInUse();
    size_t peak = before;
    JobProgress progress;
    // Measured after each finished page, while the document is still open. The peak is not reset
    // between the rounds, so it is the highest value so far and also shows growth from one export
    // to the next.
    progress.after = [&peak](const JobPage&, int, int) { peak = std::max(peak, HeapInUse()); };
    for (int round = 1; round <= 3; ++round) {
        auto sink = makeTiffSink();
        ASSERT_EQ(runDocumentJob(*sink, path("m.tiff"), job(files), noCancel, progress), JobEnd::Done);
        EXPECT_EQ(
            QString::fromUtf8(runProgram("tiffinfo", {path("m.tiff")})).count("TIFF Directory at offset"),
            40);
        // Read while this round's sink still exists. Memory that was kept from round to round
        // would add up here over the three exports.
        const size_t after = HeapInUse();
        EXPECT_LT(peak, before + kSlack)
            << "round " << round << ": peak " << ((peak - before) >> 20) << " MiB above the start";
        EXPECT_LT(after, before + kSlack)
            << "round " << round << ": " << ((after - before) >> 20) << " MiB above the start";
    }
}

TEST_F(ExportFiles, OfdLayoutResolvesAndPlacesEachPage) {
    QStringList files = {path("wide.jpg"), path("tall.jpg")};
    writePage(files[0], 300, 100, 300, 1);
    writePage(files[1], 100, 300, 300, 2);
    // Style 1 is passed on purpose with the Batch placement: were it used, the 300 x 100 page
    // would become 630 x 210 mm. The boxes expected below show that Batch ignores it.
    auto batch = makeOfdSink(OfdPlacement::Batch, 1, env.configDir());
    ASSERT_EQ(runDocumentJob(*batch, path("b.ofd"), job(files), noCancel, {}), JobEnd::Done);
    // The first call tests the checksums of all entries in the archive, the second unpacks it for
    // the XML checks.
    EXPECT_EQ(QProcess::execute("unzip", {"-tq", path("b.ofd")}), 0);
    ASSERT_EQ(QProcess::execute("unzip", {"-q", path("b.ofd"), "-d", path("parts")}), 0);
    QStringList xml;
    QDirIterator it(path("parts"), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) xml << it.next();
    EXPECT_EQ(xml.size(), 6);  // OFD.xml, Document.xml, two resource parts, two pages
    // xmllint with --noout reports nothing but errors; its exit code 0 means that the part is
    // well-formed XML.
    for (const QString& part : xml)
        EXPECT_EQ(QProcess::execute("xmllint", {"--noout", part}), 0) << part.toStdString();
    const QJsonArray doc = ofdPages(path("b.ofd"), files);
    ASSERT_EQ(doc.size(), 2);
    // Batch pages at their real size from the files' resolution, whatever the style.
    const double mm = 25.4 / 300;
    // 300 pixels at 300 dpi are 25.4 mm and 100 pixels are 8.467 mm. The second page swaps the
    // two, so a size carried over from the first page is found.
    expectNear(numbers(doc[0].toObject()["box"]), {0, 0, 300 * mm, 100 * mm}, 1e-3);
    const QJsonObject wide = doc[0].toObject()["objects"].toArray()[0].toObject();
    expectNear(numbers(wide["boundary"]), {0, 0, 300 * mm, 100 * mm}, 1e-3);
    // An OFD image is a unit square that the matrix stretches to its size: the first and fourth
    // values are the width and height in millimetres, and there is no shear and no offset. The
    // place on the page comes from the boundary.
    expectNear(numbers(wide["ctm"]), {300 * mm, 0, 0, 100 * mm, 0, 0}, 1e-3);
    expectNear(numbers(doc[1].toObject()["box"]), {0, 0, 100 * mm, 300 * mm}, 1e-3);
    const QJsonObject tall = doc[1].toObject()["objects"].toArray()[0].toObject();
    expectNear(numbers(tall["boundary"]), {0, 0, 100 * mm, 300 * mm}, 1e-3);

    // The export's layouts: real size from the resolution, and A4 size.
    const QStringList big = {path("big.jpg")};
    writePage(big[0], 400, 200, 300, 3);
    for (int style : {0, 1}) {
        auto sink = makeOfdSink(OfdPlacement::Style, style, env.configDir());
        const QString out = path(QString("s%1.ofd").arg(style));
        ASSERT_EQ(runDocumentJob(*sink, out, job(big, 300), noCancel, {}), JobEnd::Done);
        const QJsonArray pagesOut = ofdPages(out, big);
        ASSERT_EQ(pagesOut.size(), 1);
        // At real size the 400 x 200 pixels are 33.867 x 16.933 mm. In style 1 the page is wide,
        // so its height is 210 mm and its width 210 x 400 / 200 = 420 mm.
        const QList<double> want = style == 0 ? QList<double>{0, 0, 400 * 25.4 / 300, 200 * 25.4 / 300}
                                              : QList<double>{0, 0, 420, 210};
        expectNear(numbers(pagesOut[0].toObject()["box"]), want, 1e-3);
        expectNear(numbers(pagesOut[0].toObject()["objects"].toArray()[0].toObject()["boundary"]), want,
                   1e-3);
    }
}

TEST_F(ExportFiles, OfdTextObjectsComeBeforeTheImage) {
    const QStringList files = {path("a4.jpg")};
    // A tenth of the size of an A4 page at 300 dpi, with the resolution a tenth too, which makes
    // the character box below easy to follow: 10, 20, 15 and 26 pixels.
    writePage(files[0], 248, 351, 30, 0);
    // The character box (100, 200)-(150, 260) of a 2480 x 3508 page, scaled to this page's pixels.
    TextLayer text = [](_OFD_LAYER* layer, FIBITMAP* page, float W, float H) {
        // The callback gets the layer, the page's bitmap and the page size in millimetres.
        // Dividing by the pixel size and multiplying by W or H turns pixel positions into
        // positions on the page, whatever layout style was chosen.
        const double w = FreeImage_GetWidth(page), h = FreeImage_GetHeight(page);
        const double left = 10, top = 20, right = 15, bottom = 26;
        _OFD_TEXTOBJECT* t = OFD_Layer_AddTextObject(layer);
        const float bh = static_cast<float>((bottom - top) / h * H);
        OFD_PageObject_SetBoundary(t, static_cast<float>(left / w * W), static_cast<float>(top / h * H),
                                   static_cast<float>((right - left) / w * W), bh);
        OFD_TextObject_SetFontName(t, L"宋体");
        // The height of the box, 6 pixels or about 5.077 mm, is used as the font size as well, so
        // the boundary and the size in the document must agree.
        OFD_TextObject_SetFontSize(t, bh);
        OFD_PageObject_SetFillColor(t, 0);
        // 0x5B57 is the Unicode code point of 字, the text expected back from the document.
        const OFD_CHARINFO c{0x5B57, 0, bh};
        OFD_TextObject_SetCharInfos(t, &c, 1);
    };
    auto sink = makeOfdSink(OfdPlacement::Style, 1, env.configDir(), text);
    ASSERT_EQ(runDocumentJob(*sink, path("t.ofd"), job(files, 30), noCancel, {}), JobEnd::Done);
    const QJsonArray doc = ofdPages(path("t.ofd"), files);
    const QJsonArray objects = doc[0].toObject()["objects"].toArray();
    // The objects are listed in the order of the page. Text first and image last means that the
    // image is drawn over the text, which stays there for searching and copying.
    ASSERT_EQ(objects.size(), 2);
    const QJsonObject t = objects[0].toObject();
    EXPECT_EQ(t["kind"].toString(), "text");
    EXPECT_EQ(t["text"].toString(), QString::fromUtf8("字"));
    // Style 1 gives the upright page a height of 297 mm, so one pixel is 297 / 351 = 0.84615 mm in
    // both directions. The box then starts at 8.462 and 16.923 mm and is 4.231 mm wide and 5.077
    // mm high.
    const double W = 297.0 * 248 / 351;
    expectNear(numbers(t["boundary"]), {10 / 248.0 * W, 20 / 351.0 * 297, 5 / 248.0 * W, 6 / 351.0 * 297},
               2e-4);
    EXPECT_NEAR(t["size"].toDouble(), 6 / 351.0 * 297, 2e-4);
    EXPECT_EQ(objects[1].toObject()["kind"].toString(), "image");
}

TEST_F(ExportFiles, FailuresAndCancelLeaveNoFile) {
    const QStringList files = pages(2, 40, 30);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DocumentSink>()> make;
        const char* ext;
    };
    const Case sinks[] = {
        {"pdf", [] { return makePdfSink(false); }, ".pdf"},
        {"tiff", [] { return makeTiffSink(); }, ".tiff"},
        {"ofd", [this] { return makeOfdSink(OfdPlacement::Style, 0, env.configDir()); }, ".ofd"},
        {"ofd batch", [this] { return makeOfdSink(OfdPlacement::Batch, 0, env.configDir()); }, ".ofd"},
    };
    // This file has two uses: as a page that exists but cannot be decoded, and, in "junk.jpg/x",
    // as a folder that cannot exist, since a plain file has no entries. Writing there must fail.
    QFile junk(path("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    for (const Case& c : sinks) {
        SCOPED_TRACE(c.name);
        const QString out = path(QString("f") + c.ext);
        QFile::remove(out);
        // The flag is set before the job starts, so the job has to look at it before it finishes a
        // document and must then report a cancel and not a failure.
        std::atomic<bool> cancel{true};
        // The sink made here lives to the end of the full expression, so it is destroyed before
        // the next line looks for the file.
        EXPECT_EQ(runDocumentJob(*c.make(), out, job(files), cancel, {}), JobEnd::Cancelled);
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_EQ(runDocumentJob(*c.make(), path("junk.jpg/x") + c.ext, job(files), noCancel, {}),
                  JobEnd::Failed);
        EXPECT_FALSE(QFileInfo::exists(path("junk.jpg/x") + c.ext));
        // One page is missing and the other is not an image. When no page at all can be used, the
        // job fails and does not leave an empty document.
        EXPECT_EQ(runDocumentJob(*c.make(), out, job({path("gone.jpg"), path("junk.jpg")}), noCancel, {}),
                  JobEnd::Failed);
        EXPECT_FALSE(QFileInfo::exists(out));
        // A missing page is counted and skipped; the others are kept.
        int before = 0, after = 0;
        // The two functions are given in the order before, after. The first is called for all
        // three pages, the second for the two that were written, so a caller that counts finished
        // pages by the second is not misled by a missing file.
        JobProgress progress{[&](const JobPage&) { ++before; }, [&](const JobPage&, int, int) { ++after; }};
        EXPECT_EQ(
            runDocumentJob(*c.make(), out, job({files[0], path("gone.jpg"), files[1]}), noCancel, progress),
            JobEnd::Done);
        EXPECT_EQ(before, 3);
        EXPECT_EQ(after, 2);
        EXPECT_TRUE(QFileInfo::exists(out));
    }
    // The configuration folder does not exist here. The pages are good and the target is writable,
    // so this failure can come only from the folder.
    EXPECT_EQ(runDocumentJob(*makeOfdSink(OfdPlacement::Style, 0, path("no-config")), path("n.ofd"),
                             job(files), noCancel, {}),
              JobEnd::Failed);
    EXPECT_FALSE(QFileInfo::exists(path("n.ofd")));
}

TEST_F(ExportFiles, GetBufferReadsReadOnlyFiles) {
    const QStringList files = pages(1, 20, 20);
    // Without write permission the file can be opened only by a reader that does not ask for write
    // access.
    ASSERT_EQ(::chmod(QFile::encodeName(files[0]).constData(), 0444), 0);
    unsigned char* buf = nullptr;
    // The function allocates the buffer and returns the number of bytes read; the caller releases
    // it with delete[]. One zero byte follows the data and is not counted, which the check of
    // buf[n] relies on.
    const long n = getBuffer(buf, QFile::encodeName(files[0]).constData());
    ASSERT_GT(n, 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), static_cast<int>(n)), fileBytes(files[0]));
    EXPECT_EQ(buf[n], 0);
    delete[] buf;
    unsigned char* none = nullptr;
    // For a missing file the result is 0 and the pointer is left null, so there is nothing to
    // release.
    EXPECT_EQ(getBuffer(none, "/nonexistent/file"), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ExportFiles, RotateMatchesImageMagick) {
    // The sides differ, so a turn by 90 or 270 degrees has to swap them. A row is 37 x 3 = 111
    // bytes, not a multiple of four, so a rotation that forgets the padding at the end of rows
    // skews the picture.
    QImage colour(37, 23, QImage::Format_RGB888);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) colour.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) & 255));
    const QStringList files = {path("r.tif"), path("r.bmp"), path("bw.tif")};
    ASSERT_TRUE(saveTiff(colour, files[0]));
    ASSERT_TRUE(colour.save(files[1], "BMP"));
    ASSERT_TRUE(saveTiff(colour.convertToFormat(QImage::Format_Mono), files[2]));
    for (int degrees : {90, 180, 270}) {
        for (const QString& f : files) {
            // The file is rotated in place, so a copy is used and the source stays whole for the
            // next angle. The name becomes like "r.tif.90.tif": the suffix is kept at the end.
            const QString copy = f + QString(".%1.").arg(degrees) + QFileInfo(f).suffix();
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(f, copy));
            // ImageMagick turns clockwise for positive angles; the minus sign shows that
            // rotatePageFile counts counterclockwise.
            const QByteArray want = runProgram("convert", {f, "-rotate", QString::number(-degrees), "ppm:-"});
            ASSERT_TRUE(rotatePageFile(copy, degrees)) << copy.toStdString();
            EXPECT_EQ(runProgram("convert", {copy, "ppm:-"}), want) << copy.toStdString();
            if (f.contains("bw")) {
                // A turned bitonal page must still have one bit per sample and not be stored as
                // gray or colour.
                EXPECT_EQ(runProgram("identify", {"-format", "%z", copy}), "1");
            }
        }
    }
    EXPECT_FALSE(rotatePageFile(path("missing.tif"), 90));
}

TEST_F(ExportFiles, OfdWriterSurvivesRandomPages) {
    // A fixed seed, so a failing round comes again with the same sizes and pixels.
    QRandomGenerator rng(25);
    for (int round = 0; round < 6; ++round) {
        // Sizes run from 1 to 200, so very narrow or flat pages and odd row lengths are possible.
        const int w = 1 + rng.bounded(200), h = 1 + rng.bounded(200);
        const int depth = QList<int>{1, 8, 24}[rng.bounded(3)];
        const QString file = path(QString("rnd%1.tif").arg(round));
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixel(x, y, rng.generate());
        const QImage stored = depth == 1   ? image.convertToFormat(QImage::Format_Mono)
                              : depth == 8 ? image.convertToFormat(QImage::Format_Grayscale8)
                                           : image.convertToFormat(QImage::Format_RGB888);
        ASSERT_TRUE(saveTiff(stored, file));
        for (int style : {0, 1}) {
            auto sink = makeOfdSink(OfdPlacement::Style, style, env.configDir());
            // The resolution is by chance 0 or 200. With 0 the job is not told the size of a
            // pixel, and the export must still end with one readable page.
            ASSERT_EQ(
                runDocumentJob(*sink, path("rnd.ofd"), job({file}, rng.bounded(2) ? 0 : 200), noCancel, {}),
                JobEnd::Done);
            EXPECT_EQ(ofdPages(path("rnd.ofd"), {file}).size(), 1);
        }
        auto pdf = makePdfSink(false);
        EXPECT_EQ(runDocumentJob(*pdf, path("rnd.pdf"), job({file}), noCancel, {}), JobEnd::Done)
            << w << "x" << h << " depth " << depth;
        EXPECT_FALSE(runProgram("qpdf", {"--check", path("rnd.pdf")}).isEmpty());
    }
}

namespace {

// The export thread on its own: its signals in order, as the main window receives them.
class ExportThread : public ExportFiles {
  protected:
    void SetUp() override {
        ExportFiles::SetUp();
        ASSERT_TRUE(AppPaths::ensureBaseDir());
        // The connections are made before the thread starts, so no signal of a job can be missed.
        // The receiver lives in the test's thread, so signals sent by the worker are queued and
        // handled there in order; the log is thus touched by one thread and needs no lock.
        thread = std::make_unique<SelFormatOutput>();
        thread->setOfdConfigDirForTest(env.configDir());
        QObject::connect(thread.get(), &SelFormatOutput::progress_convert_show, &receiver,
                         [this](bool start, int n) { log << QString("show %1 %2").arg(start).arg(n); });
        QObject::connect(thread.get(), &SelFormatOutput::progress_convert_opt, &receiver,
                         [this](const QString& t) { log << "opt " + t; });
        QObject::connect(thread.get(), &SelFormatOutput::progress_convert_index, &receiver,
                         [this](int i) { log << QString("index %1").arg(i); });
        QObject::connect(thread.get(), &SelFormatOutput::progress_convert_imagename, &receiver,
                         [this](const QString& t) { log << "name " + t; });
        // The remaining time itself depends on the machine, so the log keeps just the fact that it
        // was sent.
        QObject::connect(thread.get(), &SelFormatOutput::progress_convert_remaintime, &receiver,
                         [this](int) { log << "time"; });
        thread->start();
    }
    // Ends the thread's object before the list, the log and the temporary folder go, as it works
    // with them.
    void TearDown() override { thread.reset(); }
    // Pages as list items with rows in the page table.
    QList<QListWidgetItem*> items(const QStringList& files, int resolution = 300) {
        PageDatabase db(AppPaths::databaseFile());
        EXPECT_TRUE(db.createTable());
        QList<QListWidgetItem*> out;
        for (int i = 0; i < files.size(); ++i) {
            // Row number, item text and position go together: the first page is row 1 and item
            // "00001". The item carries the path of its file as tool tip. The items belong to the
            // list, which deletes them.
            EXPECT_TRUE(db.appendRow(dir.path() + "/", files[i], "jpg", resolution, i + 1));
            auto* it = new QListWidgetItem(QString::asprintf("%05d", i + 1), &list);
            it->setToolTip(files[i]);
            out << it;
        }
        return out;
    }
    // Posts the job and waits for its end; the end code.
    int run() {
        // Cleared before the wake, as the last line of an earlier job also starts with "show 0"
        // and would end the wait at once.
        log.clear();
        exportJob.wake();
        EXPECT_TRUE(waitUntil([&] { return !log.isEmpty() && log.last().startsWith("show 0"); }));
        // The end code is the third word: "show 0 -2" gives -2. If no signal came at all, 99 is
        // returned, which is none of the codes the tests expect.
        return log.isEmpty() ? 99 : log.last().section(' ', 2).toInt();
    }
    QListWidget list;
    QObject receiver;
    QStringList log;
    std::unique_ptr<SelFormatOutput> thread;
};

}  // namespace

TEST_F(ExportThread, PdfExportSignalsAndOutput) {
    const QStringList files = pages(3);
    thread->setNameFilter("pdf多页");
    thread->setFilename(path("out"));
    thread->setWidgetItem(items(files));
    EXPECT_EQ(run(), 0);
    // For a page the order is its name, the count of pages done before it, the count after it, and
    // the time. That is why "index 1" comes twice in a row around "time" and the second name: once
    // as the end of page 1 and once as the start of page 2.
    const QStringList want = {"show 1 3",       "opt 准备中…",    "opt 正在合成 out.pdf",
                              "name page1.jpg", "index 0",        "index 1",
                              "time",           "name page2.jpg", "index 1",
                              "index 2",        "time",           "name page3.jpg",
                              "index 2",        "index 3",        "time",
                              "show 0 0"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(thread->getNameOnly(), "out.pdf");
    EXPECT_FALSE(runProgram("qpdf", {"--check", path("out.pdf")}).isEmpty());
}

TEST_F(ExportThread, NamesFiltersAndEndCodes) {
    const QStringList files = pages(2, 60, 40);
    const QList<QListWidgetItem*> all = items(files);
    thread->setWidgetItem(all);
    // The filter text alone picks the format, and its extension is added even if the name has one:
    // "a.tiff" becomes "a.tiff.tiff". A filter that is not known ends the job with -2 and writes
    // nothing.
    const struct {
        const char* filter;
        const char* base;
        const char* file;
        int end;
    } cases[] = {
        {"tiff多页", "a.tiff", "a.tiff.tiff", 0},
        {"ofd多页", "b", "b.ofd", 0},
        {"pdf多页", "c.pdf", "c.pdf.pdf", 0},
        {"jpg多页", "d", "d", -2},
    };
    for (const auto& c : cases) {
        thread->setNameFilter(QString::fromUtf8(c.filter));
        thread->setFilename(path(c.base));
        EXPECT_EQ(run(), c.end) << c.filter;
        EXPECT_EQ(QFileInfo::exists(path(c.file)), c.end == 0) << c.file;
    }
    // No pages: nothing is written and the job fails.
    thread->setWidgetItem({});
    thread->setNameFilter("ofd多页");
    thread->setFilename(path("empty"));
    EXPECT_EQ(run(), -2);
    EXPECT_FALSE(QFileInfo::exists(path("empty.ofd")));
}

TEST_F(ExportThread, AStrayCancelDoesNotEndTheNextJob) {
    const QStringList files = pages(2, 60, 40);
    thread->setWidgetItem(items(files));
    thread->setNameFilter("ofd多页");
    thread->setFilename(path("s"));
    // No job is running at this moment. The request must not be remembered, or the export started
    // next would end at its first check.
    thread->cancel_convert();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(QFileInfo::exists(path("s.ofd")));
}

TEST_F(ExportThread, CancelDuringAnExportLeavesNoFile) {
    const QStringList files = pages(4, 200, 300);
    thread->setWidgetItem(items(files));
    thread->setNameFilter("tiff多页");
    thread->setFilename(path("cancelled"));
    // Cancelled as soon as the first page is done.
    QObject::connect(
        thread.get(), &SelFormatOutput::progress_convert_index, thread.get(),
        [this](int i) {
            if (i == 1) thread->cancel_convert();
        },
        Qt::DirectConnection);
    // The slot above runs inside the worker thread because of the direct connection, so the cancel
    // is set before the worker goes on. A queued call would arrive at some later time, perhaps
    // after the last page.
    EXPECT_EQ(run(), -1);
    EXPECT_FALSE(QFileInfo::exists(path("cancelled.tiff")));
    EXPECT_FALSE(log.contains("index 3"));
}

TEST_F(ExportThread, RotateJobTurnsEachFileInPlace) {
    const QStringList files = pages(2, 50, 30);
    thread->setWidgetItem(items(files));
    // With an angle set, the same wake runs a rotation and not an export: no file name or filter
    // is needed, and the log has just the counts between start and end.
    thread->setRotate(90);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log, (QStringList{"show 1 2", "index 1", "index 2", "show 0 0"}));
    // The sides change places: 50 x 30 becomes 30 x 50 and the second page, 60 x 30, becomes 30 x
    // 60.
    for (int i = 0; i < files.size(); ++i) EXPECT_EQ(QImage(files[i]).size(), QSize(30, 50 + 10 * i));
}

TEST_F(ExportThread, DoubleLayerOfdPutsTheRecognisedTextUnderTheImage) {
    QImage a4(2480, 3508, QImage::Format_Grayscale8);
    a4.fill(240);
    ASSERT_TRUE(a4.save(path("a4.jpg"), "JPEG", 50));
    thread->setWidgetItem(items({path("a4.jpg")}));
    thread->setNameFilter("ofd多页");
    thread->setStyle(1);
    thread->setDoubleLayerOFD(true);
    thread->setFilename(path("two"));
    // The setting is static and so holds for the whole process; the last line of the test puts it
    // back for the tests that follow.
    DSOcrEngine::setFolderForTest(QString(ORLIX_FAKE_ENGINES) + "complete/");
    EXPECT_EQ(run(), 0);
    const QJsonArray doc = ofdPages(path("two.ofd"), {path("a4.jpg")});
    ASSERT_EQ(doc.size(), 1);
    const QJsonArray objects = doc[0].toObject()["objects"].toArray();
    ASSERT_EQ(objects.size(), 2);
    const QJsonObject text = objects[0].toObject();
    EXPECT_EQ(text["kind"].toString(), "text");
    EXPECT_EQ(text["text"].toString(), QString::fromUtf8("字"));
    // The box is (100, 200) to (150, 260) in pixels. In style 1 a pixel is 297 / 3508 = 0.084664
    // mm, which gives 8.466 and 16.933 for the corner, 4.233 for the width and 5.080 for the
    // height.
    expectNear(numbers(text["boundary"]), {8.466, 16.933, 4.233, 5.080}, 1e-3);
    EXPECT_NEAR(text["size"].toDouble(), 5.080, 1e-3);
    EXPECT_EQ(objects[1].toObject()["kind"].toString(), "image");

    // Without the engine a double-layer export fails and writes nothing; a plain one needs none.
    DSOcrEngine::setFolderForTest(path("no-engine/"));
    thread->setFilename(path("none"));
    // Format, layout and page are still those of the first run; only the name and the engine
    // folder have changed, so the missing engine is what makes this job fail.
    EXPECT_EQ(run(), -2);
    EXPECT_FALSE(QFileInfo::exists(path("none.ofd")));
    thread->setDoubleLayerOFD(false);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(QFileInfo::exists(path("none.ofd")));
    DSOcrEngine::setFolderForTest(QString());
}

// Synthetic text pages through the real engine: one text object per recognised character, before the
// image, joining into the engine's text of the page, each within the page's image and, where the page's
// truth holds for the stored page, on its truth character. The pages: a level one, one turned 3 degrees
// (the engine straightens it at intake), that one straightened in the page edits (its page grows), and a
// level one turned a quarter.
TEST_F(ExportThread, DoubleLayerOfdTextObjectsLieOnTheirGlyphsInsideThePage) {
    struct Case {
        const char* name;
        const char* synth;
        int turn;    // the page edits' turn of the page file before the export (degrees), 0 for none
        bool truth;  // the synthetic page's truth boxes are those of the stored page
    };
    const Case cases[] = {
        {"level", "size=5x3 doc=5x3 offset=0x0", 0, true},
        {"turned 3 degrees", "size=5.4x3.6 doc=5x3 offset=0.2x0.3 angle=3 background=235 paper=235", 0, true},
        {"turned 3 degrees and straightened",
         "size=5.4x3.6 doc=5x3 offset=0.2x0.3 angle=3 background=235 paper=235", 3, false},
        {"a level page turned a quarter", "size=5x3 doc=5x3 offset=0x0", 270, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pnm = path(QString("text%1.pnm").arg(k)), jpg = path(QString("text%1.jpg").arg(k));
        const QString base = path(QString("text%1").arg(k++));
        // The synthetic page is written as PNM together with its truth as JSON and then compressed
        // to JPEG; the && keeps cjpeg from running on a page that was not made. The seed is fixed,
        // so the text is the same in all runs.
        ASSERT_EQ(
            std::system(QString("%1 dpi=300 margin=0.4 %4 text=latin font=DejaVuSans:12 lines=6 mode=gray8 "
                                "seed=46 --out '%2' --truth '%2.json' > /dev/null 2>&1 && "
                                "cjpeg -quality 90 -outfile '%3' '%2'")
                            .arg(SYNTH_PAGE, pnm, jpg, c.synth)
                            .toUtf8()
                            .constData()),
            0);
        // The page file is turned in place before the engine sees it. The truth boxes describe the
        // page as it was drawn, so they no longer fit, and such a case has truth set to false.
        if (c.turn != 0) {
            ASSERT_TRUE(rotatePageFile(jpg, c.turn));
        }
        // The page's text as recognition of the page gives it.
        DSOcrEngine engine;
        testing::internal::CaptureStdout();
        ASSERT_EQ(engine.init_engine(ORLIX_OCR_STAGE), 0);
        testing::internal::GetCapturedStdout();
        FIBITMAP* page = FreeImage_Load(FIF_JPEG, jpg.toUtf8().constData(), 0);
        EngineRows rows;
        ASSERT_TRUE(engineRowsOf(page, rows));
        // Taken before the bitmap is released, since the check against the truth needs the size in
        // pixels much later.
        const double widthPx = FreeImage_GetWidth(page), heightPx = FreeImage_GetHeight(page);
        FreeImage_Unload(page);
        engine.set_image_data(rows.rows.data(), rows.width, rows.height, rows.bpp, rows.pitch, 1);
        engine.recognize();
        // Line ends are not characters of a line; the spaces between words are.
        const QString text = QString::fromUtf8(engine.get_result()).remove('\r').remove('\n');
        // This engine is shut down before the export starts, which starts the engine again from
        // the thread.
        engine.uninit_engine();
        // A page on which nothing was recognised would agree with an empty text layer; this
        // minimum keeps the comparisons below meaningful.
        if (c.truth) {
            ASSERT_GT(text.size(), 100);
        }

        thread->setWidgetItem(items({jpg}));
        thread->setNameFilter("ofd多页");
        thread->setStyle(1);
        thread->setDoubleLayerOFD(true);
        thread->setFilename(base);
        DSOcrEngine::setFolderForTest(ORLIX_OCR_STAGE);
        // The real engine on a loaded machine: more time than run() waits.
        log.clear();
        exportJob.wake();
        ASSERT_TRUE(waitUntil([&] { return !log.isEmpty() && log.last().startsWith("show 0"); }));
        EXPECT_EQ(log.last(), "show 0 0");
        DSOcrEngine::setFolderForTest(QString());
        const QJsonArray doc = ofdPages(base + ".ofd", {jpg});
        ASSERT_EQ(doc.size(), 1);
        const QJsonArray objects = doc[0].toObject()["objects"].toArray();
        ASSERT_FALSE(objects.isEmpty());
        EXPECT_EQ(objects.last().toObject()["kind"].toString(), "image");
        EXPECT_EQ(textcheck::boundariesOutside(objects, numbers(doc[0].toObject()["box"])), 0);
        if (c.truth) {
            // One object for each recognised character, spaces included, and one for the image.
            ASSERT_EQ(objects.size(), text.size() + 1);
            QFile truthFile(pnm + ".json");
            ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
            const textcheck::Layer layer = textcheck::checkTextLayer(
                objects, QJsonDocument::fromJson(truthFile.readAll())["documents"][0].toObject(), widthPx,
                heightPx, 8);
            EXPECT_EQ(layer.joined, text);
            std::printf(
                "%s: %d of %d truth characters matched in order, %d with the cell centre in the ink box\n",
                c.name, layer.matched, layer.truth, layer.placed);
            // Integer arithmetic, rounded down: of 125 truth characters 112 must be matched.
            // Recognition may miss a few characters, but those it pairs must all lie within their
            // rows.
            EXPECT_GE(layer.matched, layer.truth * 9 / 10);
            EXPECT_EQ(layer.inRows, layer.matched) << "every paired character within its ink rows";
            EXPECT_GE(layer.placed, layer.matched * 9 / 10) << "the characters' centres within their columns";
        }
        // An independent reader finds the same text on the page.
        if (!ofdJsCanRun()) GTEST_SKIP() << ofdJsMissing();
        QString joined;
        // Stops before the last object, which is the image and has no text.
        for (int i = 0; i + 1 < objects.size(); ++i) joined += objects[i].toObject()["text"].toString();
        EXPECT_EQ(renderWithOfdJs(base + ".ofd", 100).texts, QStringList{joined});
    }
}

namespace {

// The main window's export actions, driven through their dialogs offscreen.
class ExportWindow : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // A fatal assertion in the base class ends just its own SetUp and comes back here, so
        // without this check the next lines would use a window that may not exist.
        if (HasFatalFailure()) return;
        out = env.home.path() + "/out/";
        // Takes away the pauses at the end of an export, so the tests do not wait for them.
        window->exportActions()->setEndPausesForTest(0, 0);
    }
    QStringList addPages(int n) {
        QStringList files;
        PageDatabase db(AppPaths::databaseFile());
        EXPECT_TRUE(db.createTable());
        for (int i = 1; i <= n; ++i) {
            const QString file = m_file_path + QString("page%1.jpg").arg(i);
            // The pages are counted from 1, so they are 70, 80, 90 pixels wide and so on. File,
            // table row and list entry are made together, since the export actions and the
            // deletion after them work on all three.
            writePage(file, 60 + 10 * i, 90, 300, i);
            EXPECT_TRUE(db.appendRow(m_file_path, file, "jpg", 300, i));
            window->add_listweight(list->count() + 1, file, i == 1);
            files << file;
        }
        return files;
    }
    QStringList rows() {
        // Read with the sqlite3 program and not through the application's own class, as lines like
        // "1|/path/page1.jpg".
        return QString::fromUtf8(
                   runProgram("sqlite3", {AppPaths::databaseFile(), "select id,filename from scanimage"}))
            .split('\n', Qt::SkipEmptyParts);
    }
    // The export of all pages through the settings dialog: folder typed, layout chosen, confirmed.
    void exportAll(bool realSize) {
        // Queued before the action is triggered, as the dialog may hold that call in its own event
        // loop; the timer then fires inside it, fills in the form and confirms.
        QTimer::singleShot(0, [this, realSize] {
            ExportSetting* dlg = window->exportActions()->exportSetting();
            ASSERT_TRUE(waitUntil([dlg] { return dlg->isVisible(); }));
            dlg->findChild<QLineEdit*>("saveas_filepath")->setText(out);
            dlg->findChild<QRadioButton*>(realSize ? "saveas_style_2" : "saveas_style_1")->setChecked(true);
            dlg->findChild<QPushButton*>("pushButton_2")->click();
        });
        ui->action_saveasAll->trigger();
    }
    // The export of the selected pages through the save dialog.
    void exportSelected(const QString& filter, const QString& base) {
        answerSaveDialog(filter, base, [](QFileDialog* dlg) {
            EXPECT_EQ(dlg->nameFilters(), (QStringList{"ofd多页", "pdf多页", "tiff多页"}));
            // The proposed name is eight digits, six digits and eight digits joined by hyphens,
            // with no extension.
            EXPECT_TRUE(dlg->selectedFiles().value(0).contains(QRegularExpression("/\\d{8}-\\d{6}-\\d{8}$")))
                << dlg->selectedFiles().value(0).toStdString();
        });
        ui->action_saveas->trigger();
    }
    void select(std::initializer_list<int> r) {
        // The old selection is dropped first, so a call leaves exactly the given rows selected.
        // Rows count from 0.
        list->clearSelection();
        for (int k : r) list->item(k)->setSelected(true);
    }

    // Ends with a slash, so file names can be appended directly. SetUp does not create the folder.
    QString out;
};

}  // namespace

TEST_F(ExportWindow, NothingToExport) {
    // Stands in for the user: it collects the texts of message boxes and gives the chosen answer.
    MessageBoxCatcher catcher;
    ui->action_saveasAll->trigger();
    EXPECT_EQ(catcher.texts, QStringList{"没有可导出的文件"});
    EXPECT_FALSE(window->exportActions()->exportSetting()->isVisible());
}

TEST_F(ExportWindow, ExportAllTwiceNamesOfd0001And0002ThenYesEmptiesListAndTable) {
    const QStringList files = addPages(2);
    MessageBoxCatcher catcher;
    catcher.answer = "否";
    exportAll(true);
    ASSERT_TRUE(waitUntil([&] { return catcher.texts.size() == 1; }));
    EXPECT_EQ(catcher.texts[0], "已经导出:OFD0001.ofd\n是否删除导出的图片");
    EXPECT_EQ(catcher.defaults, QStringList{"否"});
    EXPECT_EQ(list->count(), 2);
    const QJsonArray doc = ofdPages(out + "OFD0001.ofd", files);
    ASSERT_EQ(doc.size(), 2);
    // The pages are 70 and 80 pixels wide and 90 high, so at real size the first is 5.927 x 7.62
    // mm.
    for (int i = 0; i < 2; ++i)
        expectNear(numbers(doc[i].toObject()["box"]), {0, 0, (70 + 10 * i) * 25.4 / 300, 90 * 25.4 / 300},
                   1e-3);

    catcher.answer = "是";
    // The first document is still in the folder, so the counter moves on to 0002. This time the
    // other layout is chosen and the answer is yes.
    exportAll(false);
    ASSERT_TRUE(waitUntil([&] { return catcher.texts.size() == 2; }));
    EXPECT_EQ(catcher.texts[1], "已经导出:OFD0002.ofd\n是否删除导出的图片");
    EXPECT_EQ(ofdPages(out + "OFD0002.ofd").size(), 2);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(rows().isEmpty());
    QSettings ini(env.configDir() + "/orlix.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("ExportSetting/saveas_filepath").toString(), out);
    // The dialog's choices are stored; the last export used the first layout button, hence "1".
    EXPECT_EQ(ini.value("ExportSetting/saveas_style").toString(), "1");
}

TEST_F(ExportWindow, SelectedPagesToTiffAndPdfThenYesDeletesOnlyThem) {
    const QStringList files = addPages(3);
    QDir().mkpath(out);
    MessageBoxCatcher catcher;
    catcher.answer = "否";
    select({0, 2});
    exportSelected("pdf多页", out + "sel");
    ASSERT_TRUE(waitUntil([&] { return catcher.texts.size() == 1; }));
    EXPECT_EQ(catcher.texts[0], "已经导出:sel.pdf\n是否删除导出的图片");
    EXPECT_FALSE(runProgram("qpdf", {"--check", out + "sel.pdf"}).isEmpty());
    EXPECT_EQ(pdfPageSizes(out + "sel.pdf", 2).size(), 2);

    catcher.answer = "是";
    select({0, 2});
    exportSelected("tiff多页", out + "sel");
    ASSERT_TRUE(waitUntil([&] { return catcher.texts.size() == 2; }));
    EXPECT_EQ(QString::fromUtf8(runProgram("tiffinfo", {out + "sel.tiff"})).count("TIFF Directory"), 2);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->toolTip(), files[1]);
    // The remaining page was row 2 and is now row 1: the table is numbered anew after the
    // deletion, so the ids have no gap.
    EXPECT_EQ(rows(), QStringList{"1|" + files[1]});
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_TRUE(QFileInfo::exists(files[1]));
}

TEST_F(ExportWindow, CancelLeavesNoFileAndNoQuestionAndTheNextExportCompletes) {
    addPages(3);
    QDir().mkpath(out);
    MessageBoxCatcher catcher;
    catcher.answer = "否";
    // The export waits after its first page until the cancel button has been pressed.
    QSemaphore pressed;
    SelFormatOutput* thread = window->exportActions()->exportThread();
    bool hold = true;
    const auto c = QObject::connect(
        thread, &SelFormatOutput::progress_convert_index, thread,
        [&](int i) {
            // Blocks the worker thread itself, so the first page is done and the job cannot go on
            // before the button was pressed. One permit is released, so the job must notice the
            // cancel before it sends "index 1" again for the start of page 2; otherwise it would
            // wait here for good.
            if (hold && i == 1) pressed.acquire();
        },
        Qt::DirectConnection);
    ProgressDialog* progress = window->exportActions()->progressDialog();
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!progress->isVisible()) return;
        // Stopped before the click so that a later tick cannot press the button again. The permit
        // is given after the click, when the cancel has been requested.
        watch.stop();
        progress->cancelButton()->click();
        EXPECT_EQ(progress->titleLabel()->text(), "正在取消...");
        pressed.release();
    });
    watch.start();
    // Each count runs after the window's own slot: two mean the dialog was shown and closed.
    int shows = 0;
    const auto counted =
        QObject::connect(thread, &SelFormatOutput::progress_convert_show, progress, [&shows] { ++shows; });
    select({0, 1, 2});
    exportSelected("pdf多页", out + "c");
    ASSERT_TRUE(waitUntil([&] { return shows == 2; }));
    QObject::disconnect(counted);
    EXPECT_EQ(thread->lastEnd(), -1);
    EXPECT_FALSE(QFileInfo::exists(out + "c.pdf"));
    EXPECT_TRUE(catcher.texts.isEmpty());
    QObject::disconnect(c);
    hold = false;

    // The selection is still that of the first export. The cancel must not reach into this job,
    // and it must ask its question at the end as usual.
    exportSelected("pdf多页", out + "d");
    ASSERT_TRUE(waitUntil([&] { return catcher.texts.size() == 1; }));
    EXPECT_FALSE(runProgram("qpdf", {"--check", out + "d.pdf"}).isEmpty());
}

TEST_F(ExportWindow, AFailedExportSaysSoAndKeepsThePages) {
    const QStringList files = addPages(2);
    // The files vanish from the disk while their list entries and rows stay. With no usable page
    // the job fails, and the message for a failed save is shown in place of the question about
    // deleting.
    QFile::remove(files[0]);
    QFile::remove(files[1]);
    MessageBoxCatcher catcher;
    select({0, 1});
    exportSelected("ofd多页", env.home.path() + "/gone");
    ASSERT_TRUE(waitUntil([&] { return !catcher.texts.isEmpty(); }));
    EXPECT_EQ(catcher.texts, QStringList{"文件保存失败，请检查文件夹的读写权限"});
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(rows().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(env.home.path() + "/gone.ofd"));
}

TEST_F(ExportWindow, ProgressTextsAndEscape) {
    ProgressDialog* p = window->exportActions()->progressDialog();
    p->setCount(10);
    p->setProgressLabel(3);
    // With 3 of 10 pages done, the count reads "3/10" and 7 pages remain.
    EXPECT_EQ(p->progressLabel()->text(), "3/10");
    EXPECT_EQ(p->remainIndexLabel()->text(), "7");
    EXPECT_EQ(p->progressBar()->value(), 3);
    EXPECT_EQ(p->progressBar()->maximum(), 10);
    p->setRemainTime(61000000);
    EXPECT_EQ(p->remainTimeLabel()->text(), "   1 分钟   5 秒");
    p->setProgressEnd();
    // The end of a job puts the time label back to its waiting text, so the next job does not open
    // with an old time.
    EXPECT_EQ(p->remainTimeLabel()->text(), "正在计算...");
    p->show();
    QTest::keyClick(p, Qt::Key_Escape);
    EXPECT_TRUE(p->isVisible());
    // The close button asks; "否" keeps the dialog and sends no cancel.
    QSignalSpy cancels(p, &ProgressDialog::convert_cancled);
    MessageBoxCatcher catcher;
    catcher.answer = "否";
    p->close();
    EXPECT_EQ(catcher.texts, QStringList{"是否取消当前操作?"});
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(cancels.count(), 0);
    // Hiding does not go through the close event, so the question is not asked a second time.
    p->hide();
}

TEST_F(ExportWindow, BatchDocumentsOfTheScanningThread) {
    // Rows 1 and 2 were stored before the batch; 3 to 5 are the batch, and its page 4 is gone.
    const QStringList files = addPages(5);
    QFile::remove(files[3]);
    CScan scan;
    QStringList log;
    QObject::connect(&scan, &CScan::progress_convert_index,
                     [&](int i) { log << QString("index %1").arg(i); });
    QObject::connect(&scan, &CScan::progress_convert_imagename, [&](const QString& n) { log << n; });
    QObject::connect(&scan, &CScan::progress_convert_opt, [&](const QString& n) { log << n; });
    PageDatabase db(AppPaths::databaseFile());
    const QString folder = env.home.path() + "/batch/";
    QDir().mkpath(folder);
    // Named by the naming settings of the pages.
    scan.setNameRule({"doc", "", false, false, 3});
    // The 2 is the number of rows that came before the batch, so the document begins with row 3.
    EXPECT_EQ(scan.SaveImageFileAsPdf1(db, 2, folder), 0);
    const QStringList docs = QDir(folder).entryList({"*.pdf"});
    EXPECT_EQ(docs, QStringList{"doc-001.pdf"});
    ASSERT_EQ(docs.size(), 1);
    // The missing page 4 is still counted and named in the signals, while the PDF has two pages.
    // The counts run from 1 within the batch, not within the table.
    EXPECT_EQ(log, (QStringList{"正在合成 " + docs[0], "index 1", "page3.jpg", "index 2", "page4.jpg",
                                "index 3", "page5.jpg"}));
    const auto sizes = pdfPageSizes(folder + docs[0], 2);
    ASSERT_EQ(sizes.size(), 2);
    // Page 3 is 60 + 30 = 90 pixels wide, which is 21.6 points, and page 5 is 110 pixels or 26.4
    // points; so page 5 follows page 3 directly.
    EXPECT_NEAR(sizes[0].first, 90 * 72.0 / 300, 0.05);
    EXPECT_NEAR(sizes[1].first, 110 * 72.0 / 300, 0.05);

    // OFD in embedded mode: the command-line path, unchanged.
    test = "1";
    ofdpath = env.home.path() + "/embedded.ofd";
    EXPECT_EQ(scan.SaveImageFileAsofd(db, 2, folder), 0);
    test.clear();
    // A copy of the path for the check below, since the global one is cleared before it. Both
    // globals must be reset, or the OFD calls that follow would write there and not into the
    // folder.
    const QString embedded = env.home.path() + "/embedded.ofd";
    ofdpath.clear();
    EXPECT_EQ(ofdPages(embedded, {files[2], files[4]}).size(), 2);
    EXPECT_TRUE(QDir(folder).entryList({"*.ofd"}).isEmpty());
    // No page of the batch left: the document fails and is removed.
    QFile::remove(files[2]);
    QFile::remove(files[4]);
    EXPECT_EQ(scan.SaveImageFileAsofd(db, 2, folder), -2);
    EXPECT_TRUE(QDir(folder).entryList({"*.ofd"}).isEmpty());
    // A cancel pressed before the document is not its cancel; the next document takes the next counter.
    scan.cancel_convert();
    // Starting from 0 takes in rows 1 and 2, whose files still exist, so this document succeeds
    // although the batch's own pages are gone.
    EXPECT_EQ(scan.SaveImageFileAsPdf1(db, 0, folder), 0);
    EXPECT_EQ(QDir(folder).entryList({"*.pdf"}), (QStringList{"doc-001.pdf", "doc-002.pdf"}));
    // Without a counter in the settings: eight random digits.
    scan.setNameRule({});
    EXPECT_EQ(scan.SaveImageFileAsPdf1(db, 0, folder), 0);
    const QStringList three = QDir(folder).entryList({"*.pdf"});
    ASSERT_EQ(three.size(), 3);
    // The folder list is sorted by name and digits come before letters, so the new document is the
    // first of the three.
    EXPECT_TRUE(QRegularExpression("^\\d{8}\\.pdf$").match(three[0]).hasMatch()) << three[0].toStdString();
}

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
