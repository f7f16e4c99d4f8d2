// The text recogniser on synthetic pages beside Tesseract and Leptonica:
// - character error rate (percent of the truth's characters) of every truth line read through
//   ds_recognize_line, median and P95 over 50 pages, beside tesseract on the whole page (chi_sim+eng);
// - seconds per line: ds_recognize_line against `tesseract --psm 7` on the line's crop (a process each);
// - ink F-measure of block binarisation on degraded pages (shading, noise, JPEG) against the truth's ink
//   mask, beside Leptonica's pixSauvolaBinarize.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "MImage.h"
#include "OcrTestPages.h"
#include "RatioReporter.h"
#include "ReadingSupport.h"

namespace {

// With 50 values Percentile picks index 25 for p = 50 and index 47 for p = 95 (0.95 * 49 + 0.5 =
// 47.05, cut to 47).
constexpr int kPages = 50;
constexpr int kBinaryPages = 20;

// Nearest rank on a sorted copy, without interpolation; the vector comes by value, so the caller's
// page order survives. An empty vector gives 0, which in the printout looks like a real zero.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t k = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(k, values.size() - 1)];
}

// Page i sets its own mix: odd pages are Chinese at 12 to 16 pt, even ones Latin at 10 to 14 pt,
// two pages in four are tinted colour and each fifth is JPEG-degraded. Page 9 is thus Chinese, 12
// + 4 % 5 = 16 pt, grey, jpeg=75, seed 109. ErrorRates repeats the odd-is-Chinese test, so the two
// must change together.
std::string PageKeywords(int i) {
    const bool chinese = i % 2 == 1;
    const int pt = chinese ? 12 + (i / 2) % 5 : 10 + (i / 2) % 5;
    std::string k =
        "dpi=300 size=5x2.2 doc=5x2.2 offset=0x0 margin=0.3 lines=5 seed=" + std::to_string(100 + i);
    k += i % 4 < 2 ? " mode=gray8" : " mode=rgb8 paper=238,232,215 ink=25,30,90";
    k += chinese ? " text=chinese font=WenQuanYiZenHei:" + std::to_string(pt)
                 : " text=latin font=DejaVuSans:" + std::to_string(pt);
    if (i % 5 == 4) k += " jpeg=75";
    return k;
}

bool SetPage(const PnmImage& image) {
    // Rows are padded to a multiple of 4 bytes: 1501 bytes become (1501 + 3) / 4 * 4 = 1504. The
    // same stride goes to CallerRows and to the engine, and the two must agree.
    const long line_bytes = (image.RowBytes() + 3) / 4 * 4;
    const std::vector<unsigned char> rows = CallerRows(image, line_bytes);
    return ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                             image.kind == '6' ? 24 : 8, static_cast<int>(line_bytes), 0) == 0;
}

// The two sides do different work: the engine is handed the truth's rectangles, while tesseract
// must find the lines itself, so its layout mistakes count in its rate.
void ErrorRates(const TempDir& dir) {
    std::vector<double> ours, theirs;
    for (int i = 0; i < kPages; ++i) {
        const std::string pnm = dir.file("rate.pnm");
        std::vector<reading::Line> lines;
        const PnmImage image = reading::RenderPage(PageKeywords(i), pnm, &lines);
        // A page the engine refuses is left out before either vector grows, so both medians cover
        // the same pages.
        if (!SetPage(image)) continue;
        std::string truth, read;
        for (const reading::Line& line : lines) {
            long l, t, r, b;
            line.Rectangle(&l, &t, &r, &b);
            truth += line.text + "\n";
            // Both strings grow by one newline-ended line per truth line, so an empty reading
            // still keeps its place against the truth.
            read += std::string(ds_recognize_line(l, t, r, b)) + "\n";
        }
        const std::string out = dir.file("rate.txt");
        RunTool("tesseract '" + pnm + "' - -l chi_sim+eng > '" + out + "' 2>/dev/null");
        const bool chinese = i % 2 == 1;
        ours.push_back(reading::ErrorRate(truth, read, chinese));
        theirs.push_back(reading::ErrorRate(truth, ReadFile(out), chinese));
    }
    std::printf(
        "character error rate over %zu pages (%%): lines through ds_recognize_line median %.2f P95 %.2f; "
        "tesseract on the page median %.2f P95 %.2f\n",
        ours.size(), Percentile(ours, 50), Percentile(ours, 95), Percentile(theirs, 50),
        Percentile(theirs, 95));
}

// F-measure of black pixels against the ink mask (pixels more than half ink), rows 1 to h - 2.
template <typename Black>
double FMeasure(const PnmImage& ink, Black black) {
    // both counts pixels black in the result and the mask, found those black in the result, truth
    // those black in the mask. With 80, 100 and 160, precision is 0.8, recall 0.5 and F = 0.8 /
    // 1.3 = 0.615.
    long both = 0, found = 0, truth = 0;
    for (long y = 1; y + 1 < ink.height; ++y) {
        for (long x = 0; x < ink.width; ++x) {
            const bool b = black(x, y), t = ink.data[static_cast<size_t>(y * ink.width + x)] > 127;
            both += b && t;
            found += b;
            truth += t;
        }
    }
    // A nonzero overlap means found and truth are nonzero too, so this one test guards all the
    // divisions below.
    if (!both) return 0;
    const double p = double(both) / double(found), r = double(both) / double(truth);
    return 2 * p * r / (p + r);
}

void Binarisation(const TempDir& dir) {
    // GrayToBinary methods: Niblack, block binarisation, Otsu, Sauvola.
    const int methods[] = {3, 6, 7, 8};
    std::vector<double> ours[4], sauvola;
    double our_seconds[4] = {}, their_seconds = 0;
    for (int i = 0; i < kBinaryPages; ++i) {
        const std::string pnm = dir.file("bin.pnm");
        std::string keywords = "dpi=300 size=4x2.5 doc=4x2.5 offset=0x0 margin=0.3 mode=gray8 lines=6 seed=" +
                               std::to_string(200 + i) + (i % 2 ? " text=chinese" : " text=latin");
        // Five faults against two scripts repeat every 10 pages, so 20 pages give each pairing
        // twice.
        const char* faults[] = {" shade=250,160", " papernoise=12", " jpeg=50", " texture=12 papernoise=6",
                                " shade=230,190 jpeg=70"};
        keywords += faults[i % 5];
        const PnmImage page = reading::RenderPage(keywords, pnm, nullptr);
        PnmImage ink;
        // The ink mask is read from beside the rendered page; without it the page is skipped for
        // all methods alike.
        if (!ReadPnm(dir.file("bin.ink.pgm"), &ink)) continue;
        MImage gray;
        gray.Init(static_cast<int>(page.width), static_cast<int>(page.height), 8, 300);
        PIX* pix = pixCreate(static_cast<l_int32>(page.width), static_cast<l_int32>(page.height), 8);
        for (long y = 0; y < page.height; ++y) {
            l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
            for (long x = 0; x < page.width; ++x) {
                const uint8_t v = page.data[static_cast<size_t>(y * page.width + x)];
                gray.m_lpLine[y][x] = v;
                // Leptonica keeps pixels in 32-bit words with the first pixel in the high bits, so
                // on a little-endian machine plain byte writes would land in the wrong columns.
                // The macro handles that.
                SET_DATA_BYTE(line, x, v);
            }
        }
        for (int m = 0; m < 4; ++m) {
            // The clock covers building the result image and binarising, not the pixel copy above
            // or the scoring below.
            const auto begin = std::chrono::steady_clock::now();
            MImage bin;
            gray.GrayToBinary(&bin, methods[m]);
            our_seconds[m] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            // The result packs 8 pixels a byte, leftmost in the highest bit, and a set bit is ink:
            // x = 10 is byte 1, shifted right by 5.
            ours[m].push_back(FMeasure(
                ink, [&](long x, long y) { return (bin.m_lpLine[y][x >> 3] >> (7 - (x & 7))) & 1; }));
        }
        const auto start = std::chrono::steady_clock::now();
        PIX* pixd = nullptr;
        // The half-width 12 makes the window 2 * 12 + 1 = 25 pixels. The 1 adds a border, so the
        // output keeps the page's size and its coordinates match the mask's.
        pixSauvolaBinarize(pix, 12, 0.34f, 1, nullptr, nullptr, nullptr, &pixd);
        their_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (pixd) {
            l_uint32* data = pixGetData(pixd);
            const l_int32 wpl = pixGetWpl(pixd);
            sauvola.push_back(
                FMeasure(ink, [&](long x, long y) { return GET_DATA_BIT(data + y * wpl, x) != 0; }));
        }
        pixDestroy(&pixd);
        pixDestroy(&pix);
    }
    std::printf("ink F-measure over %zu degraded pages:\n", sauvola.size());
    // Higher is better here, so the bad tail is P5, not P95: over 20 pages that is the second
    // lowest score.
    for (int m = 0; m < 4; ++m)
        std::printf("  GrayToBinary method %d median %.3f P5 %.3f (%.1f ms a page)\n", methods[m],
                    Percentile(ours[m], 50), Percentile(ours[m], 5), 1000 * our_seconds[m] / kBinaryPages);
    std::printf("  Sauvola (Leptonica, window 25, k 0.34) median %.3f P5 %.3f (%.1f ms a page)\n",
                Percentile(sauvola, 50), Percentile(sauvola, 5), 1000 * their_seconds / kBinaryPages);
}

// One page whose lines both sides read, one line an iteration.
struct LinePage {
    PnmImage image;
    std::vector<reading::Line> lines;
    std::vector<std::string> crops;  // PGM files of the rectangles
};
// Benchmark functions receive only their State, so the page reaches them through this pointer.
// main sets it before the run, and its local page outlives the run.
LinePage* g_page = nullptr;

// Reads from the page the engine currently holds, so main must set that page first. The index
// starts at 0 in each run and wraps, so both benchmarks walk the lines in the same order.
void BM_EngineLine(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        long l, t, r, b;
        g_page->lines[i++ % g_page->lines.size()].Rectangle(&l, &t, &r, &b);
        benchmark::DoNotOptimize(ds_recognize_line(l, t, r, b));
    }
}
// Receives one time per repetition, three here, so the vector is not empty; the minimum is the run
// least disturbed by other load.
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_EngineLine)
    ->Iterations(20)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The time includes starting a process and loading its models for each line, unlike the engine,
// which is started once in main.
void BM_TesseractLine(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        const std::string& crop = g_page->crops[i++ % g_page->crops.size()];
        RunTool("tesseract '" + crop + "' - --psm 7 -l chi_sim+eng > /dev/null 2>&1");
    }
}
// Real time matters here: the work happens in a child process, whose CPU time would not show in
// this process's own.
BENCHMARK(BM_TesseractLine)
    ->Iterations(20)
    ->Repetitions(3)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Line buffering shows each result at once even when the output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "the engine does not start from %s\n", ORLIX_OCR_STAGE);
        return 1;
    }
    TempDir dir;
    ErrorRates(dir);
    Binarisation(dir);

    LinePage page;
    const std::string pnm = dir.file("lines.pgm");
    page.image = reading::RenderPage(
        "dpi=300 size=5x2.2 doc=5x2.2 offset=0x0 margin=0.3 lines=5 mode=gray8 "
        "text=latin font=DejaVuSans:12 seed=9",
        pnm, &page.lines);
    // Must follow ErrorRates, which sets pages of its own; the timed rectangles belong to this
    // one.
    SetPage(page.image);
    for (size_t k = 0; k < page.lines.size(); ++k) {
        long l, t, r, b;
        page.lines[k].Rectangle(&l, &t, &r, &b);
        // Right and bottom are exclusive, so the crop is r - l by b - t pixels. One byte per pixel
        // is assumed, which mode=gray8 above provides.
        PnmImage crop{'5', r - l, b - t, {}};
        for (long y = t; y < b; ++y) {
            for (long x = l; x < r; ++x)
                crop.data.push_back(page.image.data[static_cast<size_t>(y * page.image.width + x)]);
        }
        page.crops.push_back(dir.file("crop" + std::to_string(k) + ".pgm"));
        // Crops are written before the run, so tesseract's time holds no cropping.
        WritePnm(page.crops.back(), crop);
    }
    g_page = &page;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_EngineLine"), theirs = reporter.Time("BM_TesseractLine");
    // Guards the ratio against division by zero. Times of 40 and 600 ms print as 0.040, 0.600 and
    // 15.0 times.
    if (ours > 0)
        std::printf("seconds per line: ours %.3f, tesseract --psm 7 on the crop %.3f (%.1f times)\n",
                    ours / 1e3, theirs / 1e3, theirs / ours);
    ds_uninit_engine();
    return 0;
}
