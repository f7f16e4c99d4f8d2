// 200 A4 pages at 300 dpi (2480 x 3508, colour JPEG): the main window's page list adds them as a scan
// batch does (decode, 200-pixel-high thumbnail, item; the first page shown), against one
// vipsthumbnail command making 200-pixel-high thumbnails of the same files.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "A4Page.h"
#include "AppPaths.h"
#include "Globals.h"
#include "scaner.h"

namespace {

constexpr int kPages = 200;
// Used only in the printed summary; changing them does not resize the pages that A4Page draws.
constexpr int kWidth = 2480, kHeight = 3508;

// Borrowed from main, where the directory object lives until the program ends.
QTemporaryDir* gDir = nullptr;
QStringList gFiles;
double gOursS = 0, gVipsS = 0;

// Stops the program if the shell could not start, was killed by a signal or returned non-zero. The
// exit code is meaningful only after WIFEXITED holds.
void Run(const char* command) {
    const int status = std::system(command);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "failed: %s\n", command);
        std::exit(1);
    }
}

void BM_PageList200(benchmark::State& state) {
    for (auto _ : state) {
        scaner window;
        for (int i = 0; i < kPages; ++i) window.add_listweight(i + 1, gFiles[i], i == 0);
        if (window.pageList()->count() != kPages) state.SkipWithError("pages missing from the list");
        // Keeps shutDown out of the measured time.
        state.PauseTiming();
        window.shutDown();
        state.ResumeTiming();
    }
}

void BM_Vipsthumbnail200(benchmark::State& state) {
    // The output folder has to exist before the command runs. The shell expands page-*.jpg, and
    // vipsthumbnail puts each file's base name in place of %s.
    QDir(gDir->path()).mkpath("vips");
    const QByteArray command = "vipsthumbnail --size x200 -o " + QFile::encodeName(gDir->path()) +
                               "/vips/%s.jpg " + QFile::encodeName(gDir->path()) + "/page-*.jpg";
    for (auto _ : state) Run(command.constData());
}

class Collector : public benchmark::ConsoleReporter {
  public:
    // Keeps the median of the three repetitions for main's ratio. The library appends settings to
    // the benchmark names, so they are matched by prefix. Times come in each benchmark's unit,
    // here seconds. Inside this class Run means the reporter's type, not the function above.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_PageList200", 0) == 0) gOursS = run.GetAdjustedRealTime();
            if (name.rfind("BM_Vipsthumbnail200", 0) == 0) gVipsS = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_PageList200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Vipsthumbnail200)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    // Must be set before QApplication is built, which picks its platform plugin then; no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = &dir;
    // Set before ensureBaseDir, so that home directory lookups from here on lead to the temporary
    // folder.
    qputenv("HOME", QFile::encodeName(dir.path()));
    AppPaths::ensureBaseDir();
    m_file_path = dir.path() + "/";
    for (int i = 0; i < kPages; ++i) {
        const QString file = dir.filePath(QString::asprintf("page-%03d.jpg", i + 1));
        // Ten pages are drawn and the rest are copies: index 27 copies gFiles[7], page-008.jpg, to
        // page-028.jpg. The list must therefore fill in order.
        if (i < 10 && !A4Page(i).save(file, "JPEG", 90)) return 1;
        if (i >= 10 && !QFile::copy(gFiles[i % 10], file)) return 1;
        gFiles << file;
    }
    printf("%d pages of %dx%d, %.1f MB each\n", kPages, kWidth, kHeight, QFileInfo(gFiles[0]).size() / 1e6);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nlisting %d A4 300 dpi colour pages: %.2f s; vipsthumbnail x200: %.2f s; ratio ours/vips %.2f\n",
           kPages, gOursS, gVipsS, gOursS / gVipsS);
    return 0;
}
