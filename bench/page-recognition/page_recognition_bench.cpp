// Page recognition through the main window's "开始识别" against tesseract on the same page file: the
// seconds for an A4 300 dpi text page, and the character error rate over 50 synthetic text pages with
// known lines (median and 95th percentile, ours beside tesseract's). Tesseract runs on one thread.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppPaths.h"
#include "BenchCommand.h"
#include "DSOcrEngine.h"
#include "Globals.h"
#include "ReadingSupport.h"
#include "scaner.h"
#include "ui_scaner.h"

namespace {

// Path of the A4 JPEG, set by main before the benchmarks run. Both A4 benchmarks read this one
// file, so their times compare the same input.
QString gA4;
scaner* gWindow = nullptr;

// The synthetic page as a JPEG page file, and its truth lines joined by newlines.
QString makePage(const QString& keywords, const QString& base, QString* truth) {
    // The paths stand in single quotes, but the keywords go in bare so that the shell splits them
    // into separate arguments.
    RunCommand(QString("%1 %2 --out '%3.pnm' --truth '%3.json' > /dev/null 2>&1")
                   .arg(SYNTH_PAGE, keywords, base)
                   .toStdString());
    RunCommand(QString("cjpeg -quality 90 -outfile '%1.jpg' '%1.pnm'").arg(base).toStdString());
    // The A4 page is only timed and passes null here; the set pages need their truth for the error
    // rate. Only the first document's lines are taken.
    if (truth) {
        QFile f(base + ".json");
        f.open(QIODevice::ReadOnly);
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll())["documents"].toArray().at(0).toObject();
        QStringList lines;
        for (const QJsonValue& l : doc["lines"].toArray()) lines << l.toObject()["text"].toString();
        *truth = lines.join('\n');
    }
    return base + ".jpg";
}

// The page listed alone and current in the window; "开始识别"; the pane's text.
QString recognise(const QString& page) {
    QListWidget* list = gWindow->form()->listWidget;
    // Emptying the list first is what makes row 0 the page added below.
    list->clear();
    gWindow->add_listweight(1, page, true);
    list->setCurrentRow(0);
    // The pane is read as soon as trigger() returns, so the figures rely on the action finishing
    // the recognition before it returns.
    gWindow->form()->start_recognize->trigger();
    return gWindow->recognitionPane()->toPlainText();
}

QString tesseract(const QString& page, const char* languages) {
    QProcess p;
    // The arguments go to the process without a shell, and "-" sends the text to standard output.
    // Process start and model loading therefore count in tesseract's time.
    p.start("tesseract", {page, "-", "-l", languages});
    // -1 waits without limit; the default would give up after 30 seconds.
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void BM_OursA4(benchmark::State& state) {
    for (auto _ : state)
        if (recognise(gA4).isEmpty()) state.SkipWithError("nothing recognised");
}

void BM_TesseractA4(benchmark::State& state) {
    for (auto _ : state) tesseract(gA4, "eng");
}

// Takes its own copy, so sorting leaves the caller's vector alone. The vector must not be empty,
// which the lower limit of one page ensures.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    // Nearest rank without interpolation: for 50 values, q = 0.5 gives 0.5 * 49 + 0.5 = 25 and q =
    // 0.95 gives 47.05, so index 47.
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

// Real time is needed for a fair comparison, since tesseract's work happens in a child process
// that this process's CPU time would miss.
BENCHMARK(BM_OursA4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_TesseractA4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, because the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    // --pages=N: a shorter set than the 50 pages, for a loaded machine.
    int setPages = 50;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--pages="))
            setPages = std::clamp(QByteArray(argv[i] + 8).toInt(), 1, 50);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // HOME is redirected before the base folder and the window are made, so whatever they look up
    // there lands in the temporary directory.
    qputenv("HOME", QFile::encodeName(dir.path()));
    AppPaths::ensureBaseDir();
    m_file_path = dir.path() + "/";
    DSOcrEngine::setFolderForTest(ORLIX_OCR_STAGE);
    scaner window;
    gWindow = &window;
    gA4 = makePage(
        "dpi=300 offset=0x0 margin=0.8 size=8.27x11.69 doc=8.27x11.69 text=latin font=DejaVuSans:11 "
        "lines=40 mode=gray8 seed=46",
        dir.filePath("a4"), nullptr);
    benchmark::RunSpecifiedBenchmarks();

    std::vector<double> ours, theirs;
    for (int i = 0; i < setPages; ++i) {
        // Pages 4, 9, 14 and so on are Chinese. The size follows the same remainder, so Chinese
        // pages are all 14 pt and Latin ones 10 to 13 pt; a set under five pages has no Chinese.
        const bool chinese = i % 5 == 4;
        const int points = 10 + i % 5;
        const QString keywords =
            QString(
                "dpi=300 offset=0x0 margin=0.4 size=5x3 doc=5x3 text=%1 font=%2:%3 lines=6 mode=gray8 "
                "seed=%4")
                .arg(chinese ? "chinese" : "latin", chinese ? "WenQuanYiZenHei" : "DejaVuSans")
                .arg(points)
                .arg(100 + i);
        QString truth;
        const QString page = makePage(keywords, dir.filePath(QString("set%1").arg(i)), &truth);
        // Both tools are scored on the same page file, truth and language flag.
        ours.push_back(reading::ErrorRate(truth.toStdString(), recognise(page).toStdString(), chinese));
        theirs.push_back(reading::ErrorRate(
            truth.toStdString(), tesseract(page, chinese ? "chi_sim" : "eng").toStdString(), chinese));
    }
    std::printf(
        "\ncharacter error rate over %zu synthetic pages (10 to 14 pt, every fifth Chinese): ours median "
        "%.2f %%, P95 %.2f %%; tesseract median %.2f %%, P95 %.2f %%\n",
        ours.size(), quantile(ours, 0.5), quantile(ours, 0.95), quantile(theirs, 0.5),
        quantile(theirs, 0.95));
    window.shutDown();
    return 0;
}
