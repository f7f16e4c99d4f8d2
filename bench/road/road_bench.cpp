// The whole road as a user scans: batches of A4 300 dpi pages through scanimage pinned to two cores
// (taskset -c 0,1), our backend, driver and the virtual scanner of road.vscan against SANE's test
// backend making pages of the same size through the same scanimage. Prints per batch the pages per
// second of both and their ratio, the CPU seconds per page of the scanning process and of vscan-run
// apart, the scanning process's CPU per page above the test backend's (our driver and backend, the
// frontend's share taken out) and the pages per second that would give on two cores, five colour and
// five gray batches with the medians of both pages per second and of their ratio; then the peak
// RSS of the scanning process and vscan-run's memory over 100-page batches of three page sizes.
// The same colour and gray batches go to the ModelKA scanner of road-usb0.vscan (beside road.vscan's)
// through the driver build on libusb-0.1 and through a libusb-1.0 build of ModelKA's table (the test
// tree sane-usb10), and through the classic driver (the ModelAE scanner of road-classic.vscan, of
// road-classic-jpeg.vscan with device JPEG, and the contact-image-sensor ModelBI of road-cis.vscan, whose
// lines the host packs and cuts) beside the libusb-1.0 HV road, with the ratios of the other road's figures
// to those of the libusb-1.0 road. Runs under vscan-run (the test registration sets it as the program's
// runner), whose process is this program's parent.
//
// With VALGRIND it also counts the scanning process's instructions per page with callgrind, by thread
// and shared object: the driver's threads and the backend's SANE entries against the client side of
// the virtual scanner (umockdev's preload, which the driver reaches through libusb), and turns the
// driver and backend's share into user CPU seconds at the batch's user CPU per instruction (kernel time
// is not counted; the system CPU above the test backend's run is printed beside it).
//
// With PERF it samples the scanning process's threads (cpu-clock) and splits their kernel time: the
// virtual scanner's client side (the socket, sleep, yield and signal-mask calls of umockdev's preload), the
// frontend's writes of the page files on the main thread, and the rest, which is the driver's and the
// backend's own (page faults, waits, libusb's poll).
//
//   road_bench SCANIMAGE TIMING_LIBRARY OUR_SANE_DIR OUR_BACKEND_DIR TEST_SANE_DIR WORK_DIR [VALGRIND [PERF]]
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCores.h"
#include "CallgrindProfile.h"
#include "ScanimageEnvironment.h"

namespace {

struct Stack {
    std::string configDir;
    std::string libraryDir;  // empty: SANE's own
    std::vector<std::string> device;
};

struct PageSize {
    const char* name;
    double widthMm, heightMm;
};

const PageSize kA4{"A4", 210, 297.02};
constexpr int kA4Pixels = 2480, kA4Lines = 3508;  // at 300 dpi
const PageSize kSizes[] = {kA4, {"A5", 148, 210}, {"Letter", 215.9, 279.4}};

std::string g_scanimage, g_timingLibrary, g_timingFile, g_work, g_valgrind, g_perf;

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds used so far by vscan-run's own threads (this program's parent).
double ParentCpu() {
    std::ifstream in("/proc/" + std::to_string(getppid()) + "/stat");
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line "Key:   N kB" of vscan-run's /proc status, in KiB.
long ParentStatusKb(const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(getppid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return -1;
}

struct Run {
    int status = -1;
    double seconds = 0;
    double cpu = 0;        // the scanning process
    double systemCpu = 0;  // of which in the kernel (the virtual scanner's socket among it)
    long maxRssKb = 0;
    int pages = 0;  // frames that arrived whole at the expected size
};

// Whole frames that sane_timing.so wrote: of `bytes` bytes, or with 0 of the bytes their parameters
// promised.
int WholeFrames(unsigned long long bytes) {
    std::ifstream in(g_timingFile);
    double seconds;
    unsigned long long got;
    int pixels, lines, bpl, format, n = 0;
    while (in >> seconds >> got >> pixels >> lines >> bpl >> format)
        n += got == (bytes != 0 ? bytes : 1ull * bpl * lines) && got != 0;
    return n;
}

// The two cores scanimage runs on: 0 and 1, or ROAD_CORES (for a machine whose first cores are busy).
std::string Cores() {
    return BenchCores("ROAD_CORES");
}

// Moves every thread of vscan-run (this program's parent, the virtual scanner) to the cores scanimage
// runs on, so that the two share them as a scanner and its computer do not.
bool PinParent(const std::string& cores) {
    return PinProcess(getppid(), BenchCoreSet(cores));
}

// One scanimage run on the bench's two cores with the stack's configuration, behind `tool` (a program and its
// options that run scanimage, or nothing); killed after `limit` seconds.
Run Scan(const Stack& stack, const std::vector<std::string>& args, unsigned long long frameBytes,
         double limit, const std::vector<std::string>& tool = {}) {
    std::remove(g_timingFile.c_str());
    std::vector<std::string> env =
        ScanimageEnvironment(g_timingLibrary, g_timingFile, stack.configDir, stack.libraryDir);
    std::vector<char*> envp = Pointers(env);
    std::vector<std::string> line{"taskset", "-c", Cores()};
    line.insert(line.end(), tool.begin(), tool.end());
    line.push_back(g_scanimage);
    line.insert(line.end(), stack.device.begin(), stack.device.end());
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(line);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (g_work + "/scanimage.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run r;
    pid_t child = 0;
    const double start = Now();
    const int spawned = posix_spawnp(&child, "taskset", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (Now() - start > limit) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            status = -1;
            break;
        }
        usleep(20000);
    }
    r.seconds = Now() - start;
    r.status = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.systemCpu =
        static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = usage.ru_maxrss;
    r.pages = WholeFrames(frameBytes);
    return r;
}

std::vector<std::string> BatchArgs(const char* mode, const PageSize& size, int pages) {
    char x[32], y[32];
    std::snprintf(x, sizeof x, "%.2f", size.widthMm);
    std::snprintf(y, sizeof y, "%.2f", size.heightMm);
    return {"--mode",
            mode,
            "--resolution",
            "300",
            "-l",
            "0",
            "-t",
            "0",
            "-x",
            x,
            "-y",
            y,
            "--format=pnm",
            "--batch=" + g_work + "/page%d.pnm",
            "--batch-count=" + std::to_string(pages)};
}

void RemovePages(int pages) {
    for (int i = 1; i <= pages; ++i) std::remove((g_work + "/page" + std::to_string(i) + ".pnm").c_str());
}

// The test backend deadlocks now and then: a run that does not end in time is tried again.
Run ScanTest(const Stack& test, const std::vector<std::string>& args, unsigned long long bytes, int pages) {
    Run r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = Scan(test, args, bytes, 30.0 + pages);
        if (r.status == 0 && r.pages == pages) break;
        std::fprintf(stderr, "test backend run %d ended with %d after %d pages; again\n", attempt + 1,
                     r.status, r.pages);
    }
    return r;
}

struct PageCpu {
    double user = 0;         // the scanning process's user CPU seconds per page
    double systemAbove = 0;  // its system CPU seconds per page above the test backend's run
};

// What one batch of ours gave, per page.
struct BatchFigures {
    double pagesPerSecond = 0;
    double testPagesPerSecond = 0;  // the test backend's in the same batch
    double cpu = 0;                 // the scanning process's CPU seconds
    double vscanCpu = 0;            // vscan-run's
    long maxRssKb = 0;              // the scanning process's peak RSS
};

bool Batch(const Stack& ours, const Stack& test, const char* mode, int channels, int pages, PageCpu* cpu,
           BatchFigures* figures = nullptr) {
    const unsigned long long bytes = 1ull * channels * kA4Pixels * kA4Lines;
    std::vector<std::string> args = BatchArgs(mode, kA4, pages);
    const double parentBefore = ParentCpu();
    const Run o = Scan(
        ours,
        [&] {
            std::vector<std::string> a{"--source", "ADF Front"};
            a.insert(a.end(), args.begin(), args.end());
            return a;
        }(),
        bytes, 60.0 + 5.0 * pages);
    const double vscanCpu = ParentCpu() - parentBefore;
    RemovePages(pages);
    const Run t = ScanTest(test, args, bytes, pages);
    RemovePages(pages);
    if (o.status != 0 || o.pages != pages || t.pages != pages) {
        std::printf("%s: orlix_adv ended with %d after %d of %d pages, test with %d after %d\n", mode,
                    o.status, o.pages, pages, t.status, t.pages);
        return false;
    }
    cpu->user = (o.cpu - o.systemCpu) / pages;
    cpu->systemAbove = (o.systemCpu - t.systemCpu) / pages;
    if (figures != nullptr)
        *figures = {pages / o.seconds, pages / t.seconds, o.cpu / pages, vscanCpu / pages, o.maxRssKb};
    const double oursRate = pages / o.seconds, testRate = pages / t.seconds;
    const double oursCpu = o.cpu / pages, testCpu = t.cpu / pages;
    const double driverBackend = oursCpu - testCpu;
    std::printf(
        "%s A4 300 dpi, %d pages on cores %s: orlix_adv %.2f pages/s, test %.2f pages/s, ratio "
        "orlix_adv/test %.3f\n",
        mode, pages, Cores().c_str(), oursRate, testRate, oursRate / testRate);
    std::printf(
        "  CPU s per page: scanning process %.4f (%.4f of it system; test backend's %.4f, %.4f system), "
        "vscan-run %.4f\n",
        oursCpu, o.systemCpu / pages, testCpu, t.systemCpu / pages, vscanCpu / pages);
    std::printf(
        "  driver + backend (scanning process above the test backend's) %.4f CPU s per page: %.1f pages/s "
        "on two cores\n",
        driverBackend, driverBackend > 0 ? 2.0 / driverBackend : 0.0);
    return true;
}

// kRepeats batches of 30 pages back to back, then the medians of the pages per second of ours, of the
// test backend and of their ratio; CPU holds the last batch's figures.
constexpr int kRepeats = 5;

bool RepeatedBatch(const Stack& ours, const Stack& test, const char* mode, int channels, PageCpu* cpu) {
    std::vector<double> oursRates, testRates, ratios;
    for (int run = 0; run < kRepeats; ++run) {
        BatchFigures figures;
        if (!Batch(ours, test, mode, channels, 30, cpu, &figures)) return false;
        oursRates.push_back(figures.pagesPerSecond);
        testRates.push_back(figures.testPagesPerSecond);
        ratios.push_back(figures.pagesPerSecond / figures.testPagesPerSecond);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double oursMedian = median(oursRates), testMedian = median(testRates);
    std::printf(
        "%s A4 300 dpi, median of %d batches: orlix_adv %.2f pages/s, test %.2f pages/s, ratio %.3f\n", mode,
        kRepeats, oursMedian, testMedian, median(ratios));
    return true;
}

// A processing option on the HV road: its scanimage options, the mode of its plain road, the format of
// the page files and the test backend's options for pages of the same kind.
struct OptionRow {
    const char* name;
    const char* mode;
    const char* baseMode;  // the plain road it is set against
    std::vector<std::string> options;
    const char* format = "pnm";
    std::vector<std::string> testOptions = {};  // after the test backend's --mode, which is `mode`'s
    const char* testMode = nullptr;             // null: `mode`
};

std::vector<std::string> WithFormat(std::vector<std::string> args, const char* format) {
    for (std::string& a : args)
        if (a.rfind("--format=", 0) == 0) a = std::string("--format=") + format;
    return args;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// kOptionRounds rounds of three batches of kOptionPages pages: the option, the plain road of its mode and
// the test backend in the row's mode and format; the medians of pages per second, of the pages-per-second
// ratio to the test backend and of the wall-time ratio to the plain road, pair by pair.
constexpr int kOptionRounds = 3, kOptionPages = 20;

bool OptionBatches(const Stack& ours, const Stack& test, const OptionRow& row) {
    const std::vector<std::string> batch = WithFormat(BatchArgs(row.mode, kA4, kOptionPages), row.format);
    std::vector<std::string> testArgs = WithFormat(
        BatchArgs(row.testMode != nullptr ? row.testMode : row.mode, kA4, kOptionPages), row.format);
    testArgs.insert(testArgs.end(), row.testOptions.begin(), row.testOptions.end());
    std::vector<std::string> optionArgs{"--source", "ADF Front"}, plainArgs{"--source", "ADF Front"};
    // After the mode, which decides whether they are active.
    optionArgs.insert(optionArgs.end(), batch.begin(), batch.end());
    optionArgs.insert(optionArgs.end(), row.options.begin(), row.options.end());
    const std::vector<std::string> plainBatch = BatchArgs(row.baseMode, kA4, kOptionPages);
    plainArgs.insert(plainArgs.end(), plainBatch.begin(), plainBatch.end());
    std::vector<double> rates, toTest, toPlain, cpuAbove;
    for (int round = 0; round < kOptionRounds; ++round) {
        const double limit = 60.0 + 5.0 * kOptionPages;
        const Run o = Scan(ours, optionArgs, 0, limit);
        RemovePages(kOptionPages);
        const Run p = Scan(ours, plainArgs, 0, limit);
        RemovePages(kOptionPages);
        const Run t = ScanTest(test, testArgs, 0, kOptionPages);
        RemovePages(kOptionPages);
        if (o.status != 0 || o.pages != kOptionPages || p.status != 0 || p.pages != kOptionPages ||
            t.pages != kOptionPages) {
            std::printf("%s: ended with %d after %d of %d pages, plain road %d after %d, test %d after %d\n",
                        row.name, o.status, o.pages, kOptionPages, p.status, p.pages, t.status, t.pages);
            return false;
        }
        rates.push_back(kOptionPages / o.seconds);
        toTest.push_back(t.seconds / o.seconds);
        toPlain.push_back(o.seconds / p.seconds);
        cpuAbove.push_back((o.cpu - p.cpu) / kOptionPages);
    }
    std::printf(
        "option %-34s %-5s A4 300 dpi: %.2f pages/s, pages/s ratio orlix_adv/test %.3f, wall time ratio "
        "to the plain %s road %.3f, CPU s per page above it %.4f (medians of %d rounds of %d pages)\n",
        row.name, row.mode, Median(rates), Median(toTest), row.baseMode, Median(toPlain), Median(cpuAbove),
        kOptionRounds, kOptionPages);
    return true;
}

// Every processing option on the HV road, one row each.
bool OptionRows(const Stack& ours, const Stack& test) {
    const OptionRow rows[] = {
        {"plain colour", "Color", "Color", {}},
        {"plain gray", "Gray", "Gray", {}},
        {"crop and deskew", "Color", "Color", {"--autocropdeskew=yes"}},
        {"blank page removal", "Color", "Color", {"--blank-page-removal=yes"}},
        // The test backend's black and white: gray at one bit.
        {"Lineart dynamic threshold",
         "Lineart",
         "Gray",
         {"--binarization", "Dynamic Threshold"},
         "pnm",
         {"--depth", "1"},
         "Gray"},
        {"drop-out of the red channel", "Gray", "Gray", {"--color-dropout", "Red"}},
        // The image library's fast road; no option reaches its quality road.
        {"drop-out fast (advanced, red)",
         "Gray",
         "Gray",
         {"--color-dropout", "Red", "--adv-color-dropout=yes"}},
        {"automatic orientation", "Color", "Color", {"--rotate", "Auto Orientation"}},
        {"punch hole removal", "Color", "Color", {"--punch-hole-removal=yes"}},
        {"background smoothing", "Color", "Color", {"--background-processing", "Smooth"}},
        {"JPEG output", "Color", "Color", {}, "jpeg"},
    };
    bool ok = true;
    for (const OptionRow& row : rows) ok = OptionBatches(ours, test, row) && ok;
    return ok;
}

bool Memory(const Stack& ours, const PageSize& size, int pages) {
    const long rssBefore = ParentStatusKb("VmRSS");
    std::vector<std::string> args{"--source", "ADF Front"};
    const std::vector<std::string> batch = BatchArgs("Color", size, pages);
    args.insert(args.end(), batch.begin(), batch.end());
    const Run o = Scan(ours, args, 0, 60.0 + 5.0 * pages);
    RemovePages(pages);
    std::printf(
        "%s colour 300 dpi, %d pages: %d whole; scanning process peak RSS %.1f MiB; vscan-run RSS %.1f -> "
        "%.1f MiB (peak so far %.1f MiB)\n",
        size.name, pages, o.pages, o.maxRssKb / 1024.0, rssBefore / 1024.0, ParentStatusKb("VmRSS") / 1024.0,
        ParentStatusKb("VmHWM") / 1024.0);
    return o.status == 0 && o.pages == pages;
}

bool Contains(const std::string& object, const char* part) {
    return object.find(part) != std::string::npos;
}

// The frontend's side of the main thread: the program, SANE's dll loader, the dynamic linker and the
// benchmark's frame timer.
bool Frontend(const std::string& object) {
    return Contains(object, "/scanimage") || Contains(object, "/libsane.so") ||
           Contains(object, "/ld-linux") || Contains(object, "/sane_timing.so");
}

// The backend, the driver and the image libraries they load, as built in this tree.
bool Ours(const std::string& object) {
    return object.rfind(ORLIX_BUILD_ROOT "/", 0) == 0 && !Frontend(object);
}

struct Counts {
    double total = 0;   // the whole scanning process
    double ours = 0;    // driver threads and the backend's SANE entries, with what they call
    double client = 0;  // umockdev's preload as the driver and libusb reach it
    std::map<std::string, double> self;
    void Subtract(const Counts& o) {
        total -= o.total;
        ours -= o.ours;
        client -= o.client;
        for (const auto& [object, ir] : o.self) self[object] -= ir;
    }
};

// One scanimage run of `pages` pages under callgrind, a file a thread.
bool Profile(const Stack& stack, const char* mode, int pages, Counts* c) {
    const std::string out = g_work + "/callgrind.out";
    const std::string prefix = "callgrind.out-";
    auto threadFiles = [&] {
        std::vector<std::string> files;
        if (DIR* d = opendir(g_work.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind(prefix, 0) == 0) files.push_back(g_work + "/" + e->d_name);
            closedir(d);
        }
        return files;
    };
    for (const std::string& f : threadFiles()) std::remove(f.c_str());
    std::vector<std::string> args{"--source", "ADF Front"};
    const std::vector<std::string> batch = BatchArgs(mode, kA4, pages);
    args.insert(args.end(), batch.begin(), batch.end());
    const Run r =
        Scan(stack, args, 0, 600.0,
             {g_valgrind, "--tool=callgrind", "--separate-threads=yes", "--callgrind-out-file=" + out});
    RemovePages(pages);
    if (r.status != 0 || r.pages != pages) {
        std::printf("callgrind run of %d %s pages ended with %d after %d\n", pages, mode, r.status, r.pages);
        return false;
    }
    for (const std::string& file : threadFiles()) {
        CallgrindProfile p;
        if (!p.Read(file)) return false;
        const bool main = file.size() >= 3 && file.compare(file.size() - 3, 3, "-01") == 0;
        c->total += static_cast<double>(p.Total());
        if (!main) c->ours += static_cast<double>(p.Total());
        for (const auto& [calls, ir] : p.Calls()) {
            const auto& [caller, callee] = calls;
            if (main && Frontend(caller) && Ours(callee)) c->ours += static_cast<double>(ir);
            if (Contains(callee, "libumockdev-preload") && (Ours(caller) || Contains(caller, "libusb")))
                c->client += static_cast<double>(ir);
        }
        for (const auto& [object, ir] : p.Self()) c->self[object] += static_cast<double>(ir);
    }
    return true;
}

// Instructions per page: a 3-page run less a 1-page run, halved, so that start-up and device opening
// drop out.
bool Instructions(const Stack& stack, const char* mode, const PageCpu& cpu, double* userAlone) {
    const double userCpuPerPage = cpu.user;
    Counts one, three;
    if (!Profile(stack, mode, 1, &one) || !Profile(stack, mode, 3, &three)) return false;
    three.Subtract(one);
    const double perPage = 2.0;
    const double total = three.total / perPage, ours = three.ours / perPage, client = three.client / perPage;
    const double alone = ours - client;
    std::printf("%s A4 300 dpi, callgrind instructions per page of the scanning process: %.1f M\n", mode,
                total / 1e6);
    std::printf(
        "  driver threads and backend entries %.1f M, of it the virtual scanner's client side %.1f M\n",
        ours / 1e6, client / 1e6);
    std::printf("  own instructions by object:");
    std::vector<std::pair<double, std::string>> objects;
    for (const auto& [object, ir] : three.self) objects.push_back({ir / perPage, object});
    std::sort(objects.rbegin(), objects.rend());
    for (const auto& [ir, object] : objects) {
        if (ir < 0.05 * 1e6) break;
        std::printf(" %s %.1f M;", object.substr(object.rfind('/') + 1).c_str(), ir / 1e6);
    }
    std::printf("\n");
    // The batch's user CPU per instruction of the whole process turns instruction counts into seconds.
    const double seconds = total > 0 ? alone * userCpuPerPage / total : 0;
    std::printf(
        "  driver + backend alone %.1f M instructions: %.4f user CPU s per page (at the batch's %.4f user "
        "s for %.1f M): %.1f pages/s on two cores\n",
        alone / 1e6, seconds, userCpuPerPage, total / 1e6, seconds > 0 ? 2.0 / seconds : 0.0);
    // Callgrind counts no kernel time: the process's system CPU above the test backend's run (whose
    // page files cost the same) is mostly the virtual scanner's client socket, which libusb's reads reach.
    std::printf("  not in it: system CPU above the test backend's run %.4f s per page\n", cpu.systemAbove);
    *userAlone = seconds;
    return alone > 0;
}

// Kernel seconds of the scanning process's threads, from cpu-clock samples.
struct KernelTime {
    double client = 0;    // the virtual scanner's client side: umockdev's socket, sleep, signal masks
    double frontend = 0;  // the main thread's writes (scanimage's page files)
    double ours = 0;      // the rest: driver threads and the backend's entries
    double oursMain = 0;  // of which on the main thread
    void Subtract(const KernelTime& o) {
        client -= o.client;
        frontend -= o.frontend;
        ours -= o.ours;
        oursMain -= o.oursMain;
    }
};

// The libc entry a kernel sample came through, by the first user frame: the calls umockdev's preload
// makes for each emulated ioctl (the driver reaches the device through no others), its sleep of nothing
// a yield under vscan-run.
bool ClientCall(const std::string& symbol) {
    return Contains(symbol, "send") || Contains(symbol, "recv") || Contains(symbol, "nanosleep") ||
           Contains(symbol, "sched_yield") || Contains(symbol, "sigmask") || Contains(symbol, "sigprocmask");
}

// Adds one sample of `perf script -F pid,tid,period,ip,sym,dso`: a head line "PID TID PERIOD", then
// one line a frame, innermost first.
void AddSample(const std::vector<std::string>& lines, KernelTime* k) {
    std::string first = lines[0];
    std::replace(first.begin(), first.end(), '/', ' ');  // "PID/TID PERIOD"
    std::istringstream head(first);
    long pid = 0, tid = 0;
    double period = 0;
    if (!(head >> pid >> tid >> period) || lines.size() < 2 || !Contains(lines[1], "[kernel.kallsyms]"))
        return;
    std::string user;
    for (size_t i = 2; i < lines.size() && user.empty(); ++i) {
        if (Contains(lines[i], "[kernel.kallsyms]")) continue;
        std::istringstream frame(lines[i]);
        std::string ip;
        frame >> ip >> user;
    }
    const double seconds = period / 1e9;
    const bool main = pid == tid;
    if (ClientCall(user))
        k->client += seconds;
    else if (main && Contains(user, "write"))
        k->frontend += seconds;
    else {
        k->ours += seconds;
        if (main) k->oursMain += seconds;
    }
}

// One scanimage run of `pages` pages under perf record, its kernel samples split.
bool SampleKernel(const Stack& stack, const char* mode, int pages, KernelTime* k) {
    const std::string data = g_work + "/perf.data";
    std::vector<std::string> args{"--source", "ADF Front"};
    const std::vector<std::string> batch = BatchArgs(mode, kA4, pages);
    args.insert(args.end(), batch.begin(), batch.end());
    const Run r = Scan(stack, args, 0, 120.0 + 5.0 * pages,
                       {g_perf, "record", "-q", "-e", "cpu-clock", "-F", "2000", "-g", "-o", data, "--"});
    RemovePages(pages);
    if (r.status != 0 || r.pages != pages) {
        std::printf("perf run of %d %s pages ended with %d after %d\n", pages, mode, r.status, r.pages);
        return false;
    }
    const std::string command = g_perf + " script -i " + data + " -F pid,tid,period,ip,sym,dso 2>/dev/null";
    FILE* script = popen(command.c_str(), "r");
    if (!script) return false;
    std::vector<std::string> lines;
    char buffer[4096];
    int samples = 0;
    while (fgets(buffer, sizeof buffer, script)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) {
            if (!lines.empty()) AddSample(lines, k), ++samples;
            lines.clear();
        } else {
            lines.push_back(line);
        }
    }
    if (!lines.empty()) AddSample(lines, k), ++samples;
    std::remove(data.c_str());
    return pclose(script) == 0 && samples > 0;
}

// Kernel seconds per page: a 6-page run less a 2-page run, over 4, so that start-up drops out.
bool KernelPerPage(const Stack& stack, const char* mode, double userAlone) {
    KernelTime two, six;
    if (!SampleKernel(stack, mode, 2, &two) || !SampleKernel(stack, mode, 6, &six)) return false;
    six.Subtract(two);
    const double perPage = 4.0;
    const double ours = six.ours / perPage;
    std::printf(
        "%s A4 300 dpi, kernel CPU s per page by thread samples: driver + backend %.4f (%.4f of it on the "
        "main thread), the virtual scanner's client side %.4f, the frontend's page files %.4f\n",
        mode, ours, six.oursMain / perPage, six.client / perPage, six.frontend / perPage);
    if (userAlone > 0)
        std::printf(
            "  driver + backend user %.4f + kernel %.4f = %.4f CPU s per page: %.1f pages/s on two cores\n",
            userAlone, ours, userAlone + ours, 2.0 / (userAlone + ours));
    return true;
}

// Another road beside a libusb-1.0 road: the same batch through both, and the ratios of the other
// road's figures to the libusb-1.0 road's.
struct Road {
    const char* baseName;  // "libusb-1.0 road (ModelKA, a libusb-1.0 build of its table)"
    const char* name;      // "libusb-0.1 road (ModelKA, the usb0 build)"
    const char* ratio;     // "usb0/usb10"
};

bool CompareRoads(const Stack& usb10, const Stack& other, const Road& road, const Stack& test,
                  const char* mode, int channels, int pages) {
    PageCpu unused;
    BatchFigures a, b;
    std::printf("%s:\n", road.baseName);
    bool ok = Batch(usb10, test, mode, channels, pages, &unused, &a);
    std::printf("%s:\n", road.name);
    ok = Batch(other, test, mode, channels, pages, &unused, &b) && ok;
    if (!ok || a.pagesPerSecond <= 0 || a.cpu <= 0 || a.vscanCpu <= 0 || a.maxRssKb <= 0) return false;
    std::printf(
        "%s %s: pages/s %.3f, CPU s per page of the scanning process %.3f, of vscan-run %.3f, "
        "peak RSS %.3f (%ld and %ld kB)\n",
        mode, road.ratio, b.pagesPerSecond / a.pagesPerSecond, b.cpu / a.cpu, b.vscanCpu / a.vscanCpu,
        static_cast<double>(b.maxRssKb) / static_cast<double>(a.maxRssKb), b.maxRssKb, a.maxRssKb);
    return true;
}

// The device of the stack that the virtual scanner attached for the scenario `name` (VSCAN_DEVICES gives
// each scenario's bus and device numbers), when scanimage lists it with `model`; else "". By name, since
// scanimage's order of the devices is not the scenarios'.
std::string ScenarioDevice(const Stack& stack, const std::string& name, const std::string& model) {
    const char* attached = std::getenv("VSCAN_DEVICES");
    const std::string devices = attached ? std::string(",") + attached + "," : "";
    const size_t at = devices.find("," + name + "=");
    if (at == std::string::npos) return "";
    const size_t ids = at + name.size() + 2;
    const std::string device = "orlix_adv:libusb:" + devices.substr(ids, devices.find(',', ids) - ids);
    const std::string list = g_work + "/devices.txt";
    std::vector<std::string> env =
        ScanimageEnvironment(g_timingLibrary, g_timingFile, stack.configDir, stack.libraryDir);
    std::vector<char*> envp = Pointers(env);
    std::vector<std::string> line{g_scanimage, "--formatted-device-list=%d %m%n"};
    std::vector<char*> argv = Pointers(line);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, g_scanimage.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child) return "";
    std::ifstream listed(list);
    for (std::string entry; std::getline(listed, entry);) {
        if (entry.rfind(device + " ", 0) == 0 && Contains(entry, model.c_str())) return device;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || argc > 9) {
        std::fprintf(stderr,
                     "usage: %s SCANIMAGE TIMING_LIBRARY OUR_SANE_DIR OUR_BACKEND_DIR TEST_SANE_DIR WORK_DIR "
                     "[VALGRIND [PERF]]\n",
                     argv[0]);
        return 2;
    }
    // A tool CMake did not find comes as NAME-NOTFOUND.
    auto tool = [&](int i) {
        const std::string path = argc > i ? argv[i] : "";
        return Contains(path, "NOTFOUND") ? std::string() : path;
    };
    g_valgrind = tool(7);
    g_perf = tool(8);
    // Their rows are left out without the tools, and the run fails.
    bool ok = true;
    for (const auto& [path, rows] : {std::pair{g_valgrind, "instructions per page (valgrind)"},
                                     std::pair{g_perf, "kernel time per page (perf)"}}) {
        if (!path.empty()) continue;
        std::printf("left out, its tool is missing: %s\n", rows);
        ok = false;
    }
    g_scanimage = argv[1];
    g_timingLibrary = argv[2];
    g_work = argv[6];
    g_timingFile = g_work + "/road-timing.txt";
    Stack ours{argv[3], argv[4], {}};
    const std::string device = ScenarioDevice(ours, "road", "ModelDA");
    if (device.empty()) {
        std::fprintf(stderr,
                     "scanimage lists no orlix_adv device (run this under vscan-run with road.vscan)\n");
        return 1;
    }
    ours.device = {"-d", device};
    if (!PinParent(Cores())) {
        std::fprintf(stderr, "vscan-run's threads could not be moved to cores %s\n", Cores().c_str());
        return 1;
    }
    std::printf("scanimage and the virtual scanner (vscan-run) on cores %s\n", Cores().c_str());
    const Stack test{argv[5], "", {"-d", "test"}};
    PageCpu colourCpu, grayCpu;
    ok = RepeatedBatch(ours, test, "Color", 3, &colourCpu) && ok;
    ok = RepeatedBatch(ours, test, "Gray", 1, &grayCpu) && ok;
    double colourUser = 0, grayUser = 0;
    if (!g_valgrind.empty()) {
        ok = Instructions(ours, "Color", colourCpu, &colourUser) && ok;
        ok = Instructions(ours, "Gray", grayCpu, &grayUser) && ok;
    }
    if (!g_perf.empty()) {
        ok = KernelPerPage(ours, "Color", colourUser) && ok;
        ok = KernelPerPage(ours, "Gray", grayUser) && ok;
    }
    ok = OptionRows(ours, test) && ok;
    for (const PageSize& size : kSizes) ok = Memory(ours, size, 100) && ok;
    // The libusb-0.1 build (road-usb0.vscan) beside a libusb-1.0 build of the same table, the classic
    // driver (road-classic.vscan, ModelAE), its device-JPEG road (road-classic-jpeg.vscan) and ModelBI's
    // contact image sensor (road-cis.vscan) beside the HV road.
    struct OtherRoad {
        const char* model;
        const char* name;  // the scenario's name
        const char* scenario;
        bool sameTableOnUsb10;
        Road road;
    };
    const OtherRoad others[] = {
        {"ModelKA",
         "road-usb0",
         "road-usb0.vscan",
         true,
         {"libusb-1.0 road (ModelKA, a libusb-1.0 build of its table)",
          "libusb-0.1 road (ModelKA, the usb0 build)", "usb0/usb10"}},
        {"ModelAE",
         "road-classic",
         "road-classic.vscan",
         false,
         {"libusb-1.0 HV road (ModelDA)", "classic road (ModelAE, the classic driver)", "classic/HV"}},
        {"ModelAE",
         "road-classic-jpeg",
         "road-classic-jpeg.vscan",
         false,
         {"libusb-1.0 HV road (ModelDA)", "device-JPEG road (ModelAE: device compression, host decode)",
          "jpeg/HV"}},
        {"ModelBI",
         "road-cis",
         "road-cis.vscan",
         false,
         {"libusb-1.0 HV road (ModelDA)", "contact-image-sensor road (ModelBI: host packing and cut)",
          "sensor/HV"}},
    };
    for (const OtherRoad& other : others) {
        Stack stack{argv[3], argv[4], {"-d", ScenarioDevice(ours, other.name, other.model)}};
        if (stack.device[1].empty()) {
            std::fprintf(stderr, "scanimage lists no %s (run this under vscan-run with %s too)\n",
                         other.model, other.scenario);
            return 1;
        }
        const Stack base = other.sameTableOnUsb10
                               ? Stack{ORLIX_USB10_TREE "/sane.d", ORLIX_USB10_TREE "/backend", stack.device}
                               : ours;
        ok = CompareRoads(base, stack, other.road, test, "Color", 3, 30) && ok;
        ok = CompareRoads(base, stack, other.road, test, "Gray", 1, 30) && ok;
    }
    return ok ? 0 : 1;
}
