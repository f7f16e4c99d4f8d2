// Seconds per quarter turn and per 5 degree turn of an A4 300 dpi colour JPEG page (load, turn,
// write at the default quality) against jpegtran -rotate 90 and ImageMagick -rotate 5; then the
// PSNR to the original after four re-encoded quarter turns against jpegtran's four turns.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "A4Page.h"
#include "BenchCommand.h"
#include "PageEdits.h"

namespace {

// Set in main before the benchmarks run, since the benchmark functions take no arguments of their
// own for paths.
QString gDir, gPage;

// Loads, turns and saves, so a timing includes decoding and encoding. The loaded page stays alive
// until the save, which takes it as well as the turned one. Any failure ends the whole program, so
// no time is reported for a turn that did not happen.
void turnFile(const QString& from, const QString& to, int degrees) {
    BitmapPtr page = PageEdits::load(from);
    BitmapPtr turned = page ? PageEdits::rotate(page.get(), degrees) : nullptr;
    if (!turned || !PageEdits::save(turned.get(), to, page.get())) std::exit(1);
}

void BM_OurQuarterTurn(benchmark::State& state) {
    for (auto _ : state) turnFile(gPage, gDir + "/ours90.jpg", 90);
}

void BM_JpegtranRotate90(benchmark::State& state) {
    // Built outside the loop, so only running the command is timed, process start included.
    const std::string cmd = "jpegtran -rotate 90 -outfile '" + (gDir + "/jt90.jpg").toStdString() + "' '" +
                            gPage.toStdString() + "'";
    for (auto _ : state) RunCommand(cmd);
}

void BM_OurFiveDegrees(benchmark::State& state) {
    for (auto _ : state) turnFile(gPage, gDir + "/ours5.jpg", 5);
}

void BM_MagickRotate5(benchmark::State& state) {
    const std::string cmd = "convert '" + gPage.toStdString() + "' -background white -rotate 5 '" +
                            (gDir + "/im5.jpg").toStdString() + "'";
    for (auto _ : state) RunCommand(cmd);
}

// Peak signal-to-noise ratio in dB over the three colour channels. Both images must have 32-bit
// pixels, because rows are read as QRgb. Null images or different sizes give 0.
double psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int d : {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])})
                sum += d * d;
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Identical images would divide by zero, so they get 99. If every channel is off by 5, the
    // mean square error is 25 and the result about 34.15 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// Real time is needed for a fair comparison: the work of jpegtran and convert happens in child
// processes, outside this process's own CPU time.
BENCHMARK(BM_OurQuarterTurn)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_JpegtranRotate90)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_OurFiveDegrees)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_MagickRotate5)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    gDir = dir.path();
    gPage = gDir + "/page.jpg";
    if (!A4Page(0).save(gPage, "JPEG", 90)) return 1;
    benchmark::RunSpecifiedBenchmarks();

    // Four quarter turns bring the page back: ours re-encodes each time, jpegtran turns losslessly.
    QString ours = gPage, theirs = gPage;
    // Each output is the next input, so losses add up. Four turns make 360 degrees, which restores
    // the page's size; after any odd number of turns psnr would see swapped sides and return 0.
    for (int k = 0; k < 4; ++k) {
        const QString o = gDir + QString("/o%1.jpg").arg(k), t = gDir + QString("/t%1.jpg").arg(k);
        turnFile(ours, o, 90);
        RunCommand("jpegtran -rotate 90 -outfile '" + t.toStdString() + "' '" + theirs.toStdString() + "'");
        ours = o;
        theirs = t;
    }
    // The reference is the JPEG file and not the drawn page, so the loss of the first encoding
    // counts against neither side.
    const QImage original = QImage(gPage).convertToFormat(QImage::Format_RGB32);
    std::printf("\nPSNR to the original after four quarter turns: ours %.2f dB, jpegtran %.2f dB\n",
                psnr(QImage(ours).convertToFormat(QImage::Format_RGB32), original),
                psnr(QImage(theirs).convertToFormat(QImage::Format_RGB32), original));
    return 0;
}
