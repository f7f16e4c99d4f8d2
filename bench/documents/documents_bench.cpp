// 100 A4 pages at 300 dpi (2480 x 3508, colour JPEG): our PDF batch document (the PDF kit embedding
// each JPEG as it is) against img2pdf of the same files, in seconds and bytes; and the OFD batch
// document in seconds per page.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "A4Page.h"
#include "BenchCommand.h"
#include "DocumentJob.h"
#include "RatioReporter.h"

namespace {

// Main saves the rendered pages as JPEG files in a temporary folder and lists them in gPages, then
// runs three timed benchmarks that each turn that same set into one document. Times come from the
// reporter and sizes from the output files, so the folder must outlive both the runs and the
// printing.
constexpr int kPages = 100;

// Points at a local of main. BENCHMARK only registers the functions before main starts, so this is
// set by the time they run.
QTemporaryDir* gDir = nullptr;
std::vector<JobPage> gPages;

QString Out(const char* name) {
    return gDir->path() + "/" + name;
}

void Write(benchmark::State& state, DocumentSink& sink, const QString& path) {
    std::atomic<bool> cancel{false};
    if (runDocumentJob(sink, path, gPages, cancel, {}) != JobEnd::Done)
        state.SkipWithError("document failed");
}

void BM_OurPdf(benchmark::State& state) {
    for (auto _ : state) {
        auto sink = makePdfSink(true);
        Write(state, *sink, Out("ours.pdf"));
    }
}

void BM_Img2pdf(benchmark::State& state) {
    // Built ahead of the loop, so the timing covers just the command, its process start included.
    const std::string command = "img2pdf " + QFile::encodeName(gDir->path()).toStdString() +
                                "/page-*.jpg -o " + QFile::encodeName(Out("img2pdf.pdf")).toStdString();
    for (auto _ : state) RunCommand(command);
}

void BM_OurOfd(benchmark::State& state) {
    for (auto _ : state) {
        auto sink = makeOfdSink(OfdPlacement::Batch, 0, gDir->path());
        Write(state, *sink, Out("ours.ofd"));
    }
}

void Timed(benchmark::internal::Benchmark* b) {
    // One iteration is a whole 100-page document. Main prints the times as seconds, which relies
    // on this unit.
    b->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();
    b->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_OurPdf)->Apply(Timed);
BENCHMARK(BM_Img2pdf)->Apply(Timed);
BENCHMARK(BM_OurOfd)->Apply(Timed);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = &dir;
    for (int i = 0; i < kPages; ++i) {
        QImage page = A4Page(i);
        // 300 dots per inch / 0.0254 m per inch = 11811 dots per metre.
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        // Zero padding makes the wildcard's sorted order the page order; unpadded, page-10 would
        // come before page-2.
        const QString file = dir.path() + QString("/page-%1.jpg").arg(i, 3, 10, QChar('0'));
        if (!page.save(file, "JPEG", 85)) return 1;
        gPages.push_back({file, QFileInfo(file).fileName(), i + 1, kPages - i - 1, 300});
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_OurPdf"), peer = reporter.Time("BM_Img2pdf");
    const double ofd = reporter.Time("BM_OurOfd");
    // A ratio below 1 means ours was faster: 2 s against 4 s prints 0.50. Without a time for
    // img2pdf it prints 0.00.
    std::printf("PDF of %d pages: ours %.3f s, %lld bytes; img2pdf %.3f s, %lld bytes; time ratio %.2f\n",
                kPages, ours, static_cast<long long>(QFileInfo(Out("ours.pdf")).size()), peer,
                static_cast<long long>(QFileInfo(Out("img2pdf.pdf")).size()), peer > 0 ? ours / peer : 0.0);
    std::printf("OFD batch document: %.4f s per page, %lld bytes\n", ofd / kPages,
                static_cast<long long>(QFileInfo(Out("ours.ofd")).size()));
    return 0;
}
