// Pages per second of A4 300 dpi (2480 x 3508) simplex gray and colour pages from the virtual
// scanner through the HV driver library (dlopen and dlsym, as the backend uses it) to the page
// callback, which copies each block into a page buffer. Runs under vscan-run with driver-scan.vscan
// (the test registration sets it as the program's runner).
//
// Each mode is scanned with three chains in the driver's image-processing thread: none (the whole
// width at 300 dpi), a cut (a window two pixels narrower than the device's multiple of 8, cut from
// the device's lines) and a scale (200 dpi: the device scans 300 x 200 dpi and BiLinearScale takes
// the lines to 1653 pixels). This model's scan parameters never give both in one chain: with a
// scale, the pixels past the window go to the scale and not to a cut. The scaled page is smaller (the
// device sends 2/3 of the lines, the page has 4/9 of the bytes), so its pages per second are not the
// chain's cost alone; the driver's CPU per page is given beside them. The ratios are the chain's over
// the empty chain's, from the fastest of three repetitions (CPU: the least).
//
// With the argument "jpeg" (ModelJA, whose device compresses, with driver-scan-jpeg.vscan) colour pages are
// scanned raw and as device JPEG in the same run, each with the empty and the scale chain: with the empty
// chain the driver hands the device's stream on; with the scale chain (200 dpi) it decodes the device's
// JPEG band by band, scales it in its chain and encodes it again for the callback. The ratio is JPEG's
// over raw's. (At 300 dpi this model builds no chain for device JPEG: a window narrower than the device's
// multiple is not cut, the stream keeps the device's width.)
//
// CPU per page is given twice: cpu_s/page is this process (getrusage, user + sys: the driver, libusb
// and umockdev's preload); vscan_cpu_s/page is vscan-run, the parent process, where the virtual
// scanner answers the USB requests and generates the pages. BM_PageGeneration is the virtual
// scanner's page generation alone, in this process.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PageImage.h"
#include "RatioReporter.h"
#include "hv_scan_entries.h"

namespace {

constexpr DWORD kCtrl = 0x00015A5A;
constexpr DWORD kPixels = 2480;
constexpr DWORD kLines = 3508;
constexpr long kBlockSize = 0x10000;
constexpr int kPages = 10;       // pages per repetition
constexpr int kRepetitions = 3;  // 2 x 3 x 3 x 10 pages: driver-scan.vscan has more sheets
constexpr int64_t kEndOfPage = -2022;
constexpr DWORD kColourJpegMode = 0x05000004;  // device JPEG, 1x1
constexpr DWORD kGrayJpegMode = 0x06000002;
constexpr DWORD kJpegCompression = 0x84;

HvScanEntries hv;
DWORD g_device = 0;

// What the callback gathers of one page.
struct Page {
    std::mutex lock;
    std::condition_variable ended;
    std::vector<uint8_t> data;
    size_t size = 0;
    bool overflow = false;
    bool done = false;
    bool endOfPage = false;

    void Reset(size_t capacity) {
        std::lock_guard<std::mutex> hold(lock);
        data.resize(capacity);
        size = 0;
        overflow = done = endOfPage = false;
    }
};
Page g_page;

long PageCallback(DWORD, void*, void* data, DWORD size, long, long, STATUSLIST_VER200* list) {
    std::lock_guard<std::mutex> hold(g_page.lock);
    if (data != nullptr && size != 0 && size != 0xFFFFFFFFu) {
        if (size > g_page.data.size() - g_page.size) {
            g_page.overflow = true;
            return 1;
        }
        std::memcpy(g_page.data.data() + g_page.size, data, size);
        g_page.size += size;
    }
    if (list != nullptr) {
        for (size_t i = 0; i < sizeof list->Status / sizeof list->Status[0]; ++i) {
            const int64_t status = list->Status[i];
            if (status == kEndOfPage) g_page.endOfPage = true;
            if (status != 0) g_page.done = true;
        }
    }
    if (g_page.done) g_page.ended.notify_one();
    return 0;
}

// User + system CPU seconds of this process.
double OwnCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User + system CPU seconds of vscan-run (the parent process), or -1 when the parent is not it.
double VirtualScannerCpuSeconds() {
    const std::string dir = "/proc/" + std::to_string(getppid());
    char exe[4096];
    const ssize_t length = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
    if (length <= 0) return -1;
    exe[length] = '\0';
    const char* base = std::strrchr(exe, '/');
    if (std::strcmp(base != nullptr ? base + 1 : exe, "vscan-run") != 0) return -1;
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields from the third on: state is 3, utime 14, stime 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

enum class Chain { Empty, Cut, Scale };
const char* const kChainNames[] = {"empty", "cut", "scale"};

std::string ScanName(int colour, Chain chain, bool jpeg = false) {
    return std::string("scan/") + (colour ? "colour/" : "gray/") + kChainNames[static_cast<int>(chain)] +
           (jpeg ? "/jpeg" : "");
}

// Width and height of a baseline JFIF stream's frame header, or 0 x 0.
std::pair<DWORD, DWORD> JpegSize(const uint8_t* p, size_t n) {
    for (size_t at = 2; at + 9 <= n && p[at] == 0xFF;) {
        const uint8_t marker = p[at + 1];
        if (marker == 0xC0 || marker == 0xC1)
            return {static_cast<DWORD>(p[at + 7] << 8 | p[at + 8]),
                    static_cast<DWORD>(p[at + 5] << 8 | p[at + 6])};
        at += 2 + static_cast<size_t>(p[at + 2] << 8 | p[at + 3]);
    }
    return {0, 0};
}

// A whole JPEG page: one stream from its start to its end marker, of the asked size.
bool WholeJpeg(const Page& page, DWORD pixels, DWORD lines) {
    const uint8_t* p = page.data.data();
    const size_t n = page.size;
    return n > 4 && p[0] == 0xFF && p[1] == 0xD8 && p[n - 2] == 0xFF && p[n - 1] == 0xD9 &&
           JpegSize(p, n) == std::make_pair(pixels, lines);
}

// The least CPU seconds per page of this process over the repetitions of each scan.
std::map<std::string, double> g_cpuPerPage;

// The caller's request of a job with `chain` in the driver; the page's size goes to pixels, lines.
SCANPARAMETER_VER200 ChainRequest(int colour, Chain chain, bool jpeg, DWORD* pixels, DWORD* lines) {
    *pixels = kPixels;
    *lines = kLines;
    if (chain == Chain::Cut) *pixels = kPixels - 2;
    if (chain == Chain::Scale) {
        *pixels = kPixels * 200 / 300;
        *lines = kLines * 200 / 300;
    }
    SCANPARAMETER_VER200 request = HvRasterRequest(*pixels, *lines, colour, 0);
    if (chain == Chain::Scale) {
        request.XRes = request.YRes = 200;
        request.Width = kPixels;  // in 300 dpi units
        request.Length = kLines;
    }
    if (jpeg) {
        request.ScanMode = colour ? kColourJpegMode : kGrayJpegMode;
        request.Compression = kJpegCompression;
    }
    return request;
}

// One job of kPages pages; every page must arrive whole (a JPEG page: one stream of the asked size) and
// end with end of page.
void DriverScan(benchmark::State& state, int colour, Chain chain, bool jpeg) {
    DWORD pixels = 0, lines = 0;
    SCANPARAMETER_VER200 request = ChainRequest(colour, chain, jpeg, &pixels, &lines);
    const size_t pageBytes = size_t{pixels} * lines * (colour ? 3 : 1);
    if (hv.setParameter(kCtrl, &g_device, &request) != 0 || hv.startJob(kCtrl, &g_device) != 0) {
        state.SkipWithError("HVSetParameter or HVStartJob failed");
        return;
    }
    const double ownBefore = OwnCpuSeconds();
    const double scannerBefore = VirtualScannerCpuSeconds();
    for (auto _ : state) {
        g_page.Reset(pageBytes);
        if (hv.startScan(kCtrl, &g_device, PageCallback, kBlockSize) != 0) {
            state.SkipWithError("HVStartScan failed");
            break;
        }
        std::unique_lock<std::mutex> hold(g_page.lock);
        if (!g_page.ended.wait_for(hold, std::chrono::seconds(60), [] { return g_page.done; })) {
            state.SkipWithError("no end of page within 60 s");
            break;
        }
        const bool whole = g_page.endOfPage && !g_page.overflow &&
                           (jpeg ? WholeJpeg(g_page, pixels, lines) : g_page.size == pageBytes);
        hold.unlock();
        if (hv.stopScan(kCtrl, &g_device, 0) != 0 || !whole) {
            state.SkipWithError("the page did not arrive whole");
            break;
        }
    }
    const double ownCpu = OwnCpuSeconds() - ownBefore;
    const double scannerAfter = VirtualScannerCpuSeconds();
    hv.stopJob(kCtrl, &g_device);
    const double pages = static_cast<double>(state.iterations());
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
    state.counters["cpu_s/page"] = ownCpu / pages;
    double& least = g_cpuPerPage[ScanName(colour, chain, jpeg)];
    if (least == 0 || ownCpu / pages < least) least = ownCpu / pages;
    if (scannerBefore >= 0 && scannerAfter >= 0)
        state.counters["vscan_cpu_s/page"] = (scannerAfter - scannerBefore) / pages;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageBytes));
}

void Register(const std::string& name, int colour, Chain chain, bool jpeg) {
    benchmark::RegisterBenchmark(name.c_str(), DriverScan, colour, chain, jpeg)
        ->Iterations(kPages)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("min", Fastest)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Raw against device JPEG, colour pages through `chain`.
void ReportJpegRatio(const RatioReporter& reporter, Chain chain) {
    const std::string rawName = ScanName(1, chain), jpegName = ScanName(1, chain, true);
    const double raw = reporter.Time(rawName), jpeg = reporter.Time(jpegName);
    const double rawCpu = g_cpuPerPage[rawName], jpegCpu = g_cpuPerPage[jpegName];
    if (raw <= 0 || jpeg <= 0 || rawCpu <= 0) return;
    std::printf(
        "colour %-5s chain, device JPEG%s against raw: %5.2f pages/s against %5.2f, ratio %.2f; driver CPU "
        "%.3f s/page against %.3f, ratio %.2f\n",
        kChainNames[static_cast<int>(chain)],
        chain == Chain::Empty ? " (handed on)" : " (decode, chain, encode)", 1000 / jpeg, 1000 / raw,
        raw / jpeg, jpegCpu, rawCpu, jpegCpu / rawCpu);
}

// The virtual scanner's generation of one page, in blocks of the driver's read size.
void BM_PageGeneration(benchmark::State& state) {
    const int colour = static_cast<int>(state.range(0));
    vscan::PageGeometry g;
    g.pixels = kPixels;
    g.lines = kLines;
    g.bitsPerPixel = colour ? 24 : 8;
    std::vector<uint8_t> block(kBlockSize);
    uint32_t seed = 1;
    for (auto _ : state) {
        const vscan::PageImage page = vscan::PageImage::Generated(seed++, g);
        for (uint64_t offset = 0; offset < page.Size(); offset += block.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), page.Size() - offset));
            page.Fill(offset, block.data(), n);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageGeneration)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first device of the driver's list, opened.
DWORD OpenFirstDevice() {
    void* list = nullptr;
    DWORD count = 0, handle = 0;
    if (hv.getDeviceList(kCtrl, &list, &count) != 0 || list == nullptr) return 0;
    const DEVLISTENTRY* first = static_cast<DEVLIST*>(list)->pFirst;
    if (first != nullptr && hv.initializeDevice(kCtrl, first->pDeviceName, &handle) != 0) handle = 0;
    hv.memFree(kCtrl, list);
    return handle;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const bool jpegRun = argc == 3 && std::strcmp(argv[2], "jpeg") == 0;
    if ((argc != 2 && !jpegRun) || std::getenv("VSCAN_CONTROL") == nullptr) {
        std::fprintf(stderr,
                     "usage: vscan-run --scenario driver-scan.vscan -- %s DRIVER\n"
                     "       vscan-run --scenario driver-scan-jpeg.vscan -- %s DRIVER jpeg\n",
                     argv[0], argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    if (const char* missing = HvBindScanEntries(library, &hv)) {
        std::fprintf(stderr, "the driver does not export %s\n", missing);
        return 2;
    }
    if (hv.initializeDriver(kCtrl) != 0 || (g_device = OpenFirstDevice()) == 0) {
        std::fprintf(stderr, "no virtual scanner through the driver\n");
        return 1;
    }
    std::printf(
        "Pages of %ux%u at 300 dpi, simplex, %ld-byte callback blocks. cpu_s/page: this process\n"
        "(driver, libusb, umockdev preload); vscan_cpu_s/page: vscan-run, where the virtual scanner\n"
        "answers the USB requests and generates the pages (BM_PageGeneration alone).\n",
        static_cast<unsigned>(kPixels), static_cast<unsigned>(kLines), kBlockSize);
    if (jpegRun) {
        for (Chain chain : {Chain::Empty, Chain::Scale}) {
            Register(ScanName(1, chain), 1, chain, false);
            Register(ScanName(1, chain, true), 1, chain, true);
        }
    } else {
        for (int colour : {0, 1}) {
            for (Chain chain : {Chain::Empty, Chain::Cut, Chain::Scale})
                Register(ScanName(colour, chain), colour, chain, false);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nFastest of %d repetitions; ratio: the chain's over the empty chain's\n", kRepetitions);
    if (jpegRun) {
        for (Chain chain : {Chain::Empty, Chain::Scale}) ReportJpegRatio(reporter, chain);
    }
    for (int colour : jpegRun ? std::vector<int>{} : std::vector<int>{0, 1}) {
        const std::string emptyName = ScanName(colour, Chain::Empty);
        const double empty = reporter.Time(emptyName), emptyCpu = g_cpuPerPage[emptyName];
        for (Chain chain : {Chain::Cut, Chain::Scale}) {
            const std::string name = ScanName(colour, chain);
            const double t = reporter.Time(name), cpu = g_cpuPerPage[name];
            if (empty <= 0 || t <= 0 || emptyCpu <= 0) continue;
            std::printf(
                "%-6s %-5s chain: %5.2f pages/s against %5.2f, ratio %.2f; "
                "driver CPU %.3f s/page against %.3f, ratio %.2f\n",
                colour ? "colour" : "gray", kChainNames[static_cast<int>(chain)], 1000 / t, 1000 / empty,
                empty / t, cpu, emptyCpu, cpu / emptyCpu);
        }
    }
    hv.terminateDevice(kCtrl, &g_device);
    const long ended = hv.terminateDriver(kCtrl);
    dlclose(library);
    return ended == 0 ? 0 : 1;
}
