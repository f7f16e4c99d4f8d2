// Size of our multi-page TIFF export against ImageMagick's LZW with 128-row strips of the same JPEG pages
// (A4, 300 dpi, quality 85, read by both with the accurate integer DCT and fancy upsampling), per kind
// of page: near-blank sheets scanned in colour (neutral paper with sensor noise and a few specks),
// near-blank sheets of tinted paper, and document pages. Prints the bytes and the ratio ours / ImageMagick
// per kind and for all pages.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include "A4Page.h"
#include "BenchCommand.h"
#include "DocumentJob.h"

namespace {

constexpr int kPagesPerKind = 4;

// A sheet of paper at `paper` (R, G, B), with gray noise of `noise` levels and dark specks.
QImage NearBlank(QRgb paper, double noise, uint32_t seed) {
    QImage page(kA4Width, kA4Height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0, noise);
    std::uniform_int_distribution<int> where(0, kA4Width * kA4Height - 1);
    for (int y = 0; y < kA4Height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < kA4Width; ++x) {
            const int d = static_cast<int>(grain(random));
            row[x] = qRgb(qBound(0, qRed(paper) + d, 255), qBound(0, qGreen(paper) + d, 255),
                          qBound(0, qBlue(paper) + d, 255));
        }
    }
    for (int k = 0; k < 60; ++k) {
        const int at = where(random), x = at % (kA4Width - 4), y = at / kA4Width % (kA4Height - 4);
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) page.setPixel(x + dx, y + dy, qRgb(60, 60, 60));
    }
    return page;
}

struct Kind {
    const char* name;
    QImage (*page)(int n);
};

const Kind kKinds[] = {
    {"near-blank, neutral paper", [](int n) { return NearBlank(qRgb(246, 246, 246), 1.2, 11 + n); }},
    {"near-blank, tinted paper", [](int n) { return NearBlank(qRgb(244, 240, 228), 1.2, 31 + n); }},
    {"document", [](int n) { return A4Page(n); }},
};

long long FileSize(const QString& path) {
    return static_cast<long long>(QFileInfo(path).size());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (*IMAGEMAGICK_CONVERT == 0) {
        std::fprintf(stderr, "ImageMagick's convert is missing\n");
        return 1;
    }
    QTemporaryDir dir;
    long long oursAll = 0, theirsAll = 0;
    for (const Kind& kind : kKinds) {
        std::vector<JobPage> pages;
        std::string files;
        for (int i = 0; i < kPagesPerKind; ++i) {
            QImage page = kind.page(i);
            page.setDotsPerMeterX(11811);
            page.setDotsPerMeterY(11811);
            const QString file = dir.path() + QString("/page-%1.jpg").arg(i);
            if (!page.save(file, "JPEG", 85)) return 1;
            pages.push_back({file, QFileInfo(file).fileName(), i, kPagesPerKind - i - 1, 300});
            files += " " + QFile::encodeName(file).toStdString();
        }
        const QString ours = dir.path() + "/ours.tiff", theirs = dir.path() + "/magick.tiff";
        auto sink = makeTiffSink();
        std::atomic<bool> cancel{false};
        if (runDocumentJob(*sink, ours, pages, cancel, {}) != JobEnd::Done) return 1;
        // ImageMagick reads the JPEG files as our export does (accurate integer DCT, fancy upsampling),
        // so that both write the same pixels.
        RunCommand(std::string(IMAGEMAGICK_CONVERT) +
                   " -define jpeg:dct-method=islow -define jpeg:fancy-upsampling=on" + files +
                   " -compress LZW -define tiff:rows-per-strip=128 " +
                   QFile::encodeName(theirs).toStdString());
        const long long a = FileSize(ours), b = FileSize(theirs);
        oursAll += a;
        theirsAll += b;
        std::printf("%s, %d pages: ours %lld bytes, ImageMagick LZW 128-row strips %lld bytes; ratio %.2f\n",
                    kind.name, kPagesPerKind, a, b, b > 0 ? double(a) / double(b) : 0.0);
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    std::printf("all pages: ours %lld bytes, ImageMagick %lld bytes; ratio %.2f\n", oursAll, theirsAll,
                theirsAll > 0 ? double(oursAll) / double(theirsAll) : 0.0);
    return 0;
}
