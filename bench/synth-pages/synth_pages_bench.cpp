// Pages per second of A4 300 dpi colour pages (2480 x 3508) from the synthetic page generator
// alone, and from the virtual scanner's device core (the HV personality, in-process, image reads of
// 256 KiB) with the generator's pages against the same page from a PPM file, in one run, and the
// ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../virtual-scanner/tests/TestHelpers.h"
#include "HvDevice.h"
#include "SynthPage.h"

namespace {

using namespace vscan;
using namespace vscan::test;

// A page is 2480 * 3 * 3508 = 26,099,520 bytes, which is not a whole number of 262,144-byte
// blocks: 99 full reads leave 147,264 bytes for a hundredth.
constexpr uint32_t kPixels = 2480, kLines = 3508, kBlock = 256 << 10;
constexpr int kPages = 10;  // pages per benchmark, each from its own sheet
// The direct generator run, the scanner's synthetic sheets and the PPM file are all built from
// this one string. Comparing their rates relies on that, so a change to the page has to be made
// here and not in one of the users.
const char* const kKeywords =
    "dpi=300 size=a4 mode=rgb8 background=20 doc=a4 offset=0.1x0.1 angle=1.5 "
    "marks=1 text=latin lines=40 photo=1x6,3x2.5 seed=4";

// Splits the keyword string at spaces. A run of spaces gives empty pieces, which are skipped. For
// the last word find returns npos, which min cuts to the text size, and the step past it then ends
// the loop.
std::vector<std::string> Keywords() {
    std::vector<std::string> words;
    std::string text = kKeywords;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Set in main before the benchmarks run, because the file variant puts this path into its scenario
// text.
std::string g_file;          // the same page as a PPM file
// A slot keeps its initial zero when its benchmark is filtered out on the command line, and main
// tests for that before it divides.
double g_pagesPerSecond[3];  // the generator alone; the virtual scanner with generated and with file pages

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Builds a new page in each timed iteration, so keyword handling and page setup count towards the
// time as well as the rows. The rows are pulled in bands of 64 into one reused buffer: 3508 rows
// take 54 full bands and a last one of 52.
void BM_GeneratorPage(benchmark::State& state) {
    const std::vector<std::string> keywords = Keywords();
    std::vector<uint8_t> band;
    int64_t pages = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::unique_ptr<synth::Page> page = synth::Page::FromKeywords(keywords);
        band.resize(page->BytesPerRow() * 64);
        while (page->RowsLeft() > 0) {
            const uint32_t rows = std::min<uint32_t>(64, page->RowsLeft());
            page->ReadRows(rows, band.data());
            benchmark::DoNotOptimize(band.data());
        }
        ++pages;
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    // The library turns the counter above into a rate when it reports, so the figure main prints
    // is worked out separately from the wall clock.
    g_pagesPerSecond[0] = static_cast<double>(pages) / Seconds(start);
}
BENCHMARK(BM_GeneratorPage)->Iterations(kPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Range 0: generated sheets; 1: the file's.
void BM_VirtualScannerPage(benchmark::State& state) {
    // The keyword string contains spaces and is therefore quoted as a whole inside the scenario
    // line. The file path, made from the fixed folder template, has none and goes in bare.
    const std::string sheet =
        state.range(0) == 0 ? "front=\"synth:" + std::string(kKeywords) + "\"" : "front=" + g_file;
    // The scenario lists one sheet for each iteration, numbered from 1, so the sheet count and the
    // Iterations value of the registration must stay equal.
    std::string text = "model ModelDA\nsheets " + std::to_string(kPages) + "\n";
    for (int k = 1; k <= kPages; ++k) text += "sheet " + std::to_string(k) + " " + sheet + "\n";
    const Scenario scenario = ParseScenario(text, "bench");
    Journal journal;
    HvDevice hv(scenario, journal);
    Bytes window = Window(kPixels, kLines, 0x80);
    // Both fields are filled in before the window is sent below, because the exchange is what
    // hands the settings to the device.
    PutBE(&window[23], 2, 300);
    PutBE(&window[25], 2, 300);
    hv.Exchange(WindowCommand(), window);
    int64_t pages = 0;
    const auto start = std::chrono::steady_clock::now();
    // Each iteration is one whole page: reserve, read all blocks, release. The scenario and the
    // window setup stay outside the timed loop.
    for (auto _ : state) {
        hv.Exchange(UnitCommand(hv::kReserveUnit, 0));
        // The count is kept in 64 bits and advances by the requested size, not by the bytes
        // returned. That gives 100 reads a page, the last asking for more than the page has left.
        for (uint64_t read = 0; read < uint64_t{kPixels} * 3 * kLines; read += kBlock) {
            Response r = hv.Exchange(ReadCommand(0, kBlock));
            benchmark::DoNotOptimize(r.data.data());
            // A status other than good does not end the page. It is followed by a sense command
            // and the loop goes on to its fixed number of reads.
            if (r.status.at(2) != hv::kStatusGood) hv.Exchange(SenseCommand());
        }
        hv.Exchange(UnitCommand(hv::kReleaseUnit, 0));
        ++pages;
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    // Argument 0 fills slot 1 and argument 1 fills slot 2, as slot 0 belongs to the generator
    // alone.
    g_pagesPerSecond[1 + state.range(0)] = static_cast<double>(pages) / Seconds(start);
}
BENCHMARK(BM_VirtualScannerPage)
    ->ArgName("file")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kPages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/synth-pages-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_file = std::string(folder) + "/page.ppm";
    {
        // The file is rendered once, outside all timing, and the page object is gone before the
        // benchmarks start.
        std::unique_ptr<synth::Page> page = synth::Page::FromKeywords(Keywords());
        synth::WritePage(*page, g_file, std::string(folder) + "/page.json");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both scanner variants must have run, otherwise the ratio would divide by or report a zero
    // left by a filtered benchmark.
    if (g_pagesPerSecond[1] > 0 && g_pagesPerSecond[2] > 0) {
        std::printf(
            "generator %.2f pages/s; virtual scanner %.2f pages/s generated, %.2f from the file: "
            "file over generated %.2f\n",
            g_pagesPerSecond[0], g_pagesPerSecond[1], g_pagesPerSecond[2],
            g_pagesPerSecond[2] / g_pagesPerSecond[1]);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
