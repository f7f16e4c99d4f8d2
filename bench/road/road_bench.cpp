// The whole road as a user scans: batches of A4 300 dpi pages through scanimage pinned to two cores
// (taskset -c 0,1), our backend, driver and the virtual scanner of road.vscan against SANE's test
// backend making pages of the same size through the same scanimage. Prints per batch the pages per
// second of both and their ratio, the CPU seconds per page of the scanning process and of vscan-run
// apart, the scanning process's CPU per page above the test backend's (our driver and backend, the
// frontend's share taken out) and the pages per second that would give on two cores; then the peak
// RSS of the scanning process and vscan-run's memory over 100-page batches of three page sizes.
// Runs under vscan-run (the test registration sets it as the program's runner), whose process is
// this program's parent.
//
//   road_bench SCANIMAGE TIMING_LIBRARY OUR_SANE_DIR OUR_BACKEND_DIR TEST_SANE_DIR WORK_DIR
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string g_scanimage, g_timingLibrary, g_timingFile, g_work;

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

// One scanimage run on cores 0 and 1 with the stack's configuration; killed after `limit` seconds.
Run Scan(const Stack& stack, const std::vector<std::string>& args, unsigned long long frameBytes,
         double limit) {
    std::remove(g_timingFile.c_str());
    std::vector<std::string> env =
        ScanimageEnvironment(g_timingLibrary, g_timingFile, stack.configDir, stack.libraryDir);
    std::vector<char*> envp = Pointers(env);
    std::vector<std::string> line{"taskset", "-c", "0,1", g_scanimage};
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

bool Batch(const Stack& ours, const Stack& test, const char* mode, int channels, int pages) {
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
    const double oursRate = pages / o.seconds, testRate = pages / t.seconds;
    const double oursCpu = o.cpu / pages, testCpu = t.cpu / pages;
    const double driverBackend = oursCpu - testCpu;
    std::printf(
        "%s A4 300 dpi, %d pages on cores 0,1: orlix_adv %.2f pages/s, test %.2f pages/s, ratio "
        "orlix_adv/test %.3f\n",
        mode, pages, oursRate, testRate, oursRate / testRate);
    std::printf(
        "  CPU s per page: scanning process %.4f (%.4f of it system; test backend's %.4f), vscan-run %.4f\n",
        oursCpu, o.systemCpu / pages, testCpu, vscanCpu / pages);
    std::printf(
        "  driver + backend (scanning process above the test backend's) %.4f CPU s per page: %.1f pages/s "
        "on two cores\n",
        driverBackend, driverBackend > 0 ? 2.0 / driverBackend : 0.0);
    return true;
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

// The first device scanimage lists with the stack's configuration, or "".
std::string FirstDevice(const Stack& stack) {
    const std::string list = g_work + "/devices.txt";
    std::vector<std::string> env =
        ScanimageEnvironment(g_timingLibrary, g_timingFile, stack.configDir, stack.libraryDir);
    std::vector<char*> envp = Pointers(env);
    std::vector<std::string> line{g_scanimage, "--formatted-device-list=%d%n"};
    std::vector<char*> argv = Pointers(line);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, g_scanimage.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child) return "";
    std::string first;
    std::getline(std::ifstream(list), first);
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(
            stderr,
            "usage: %s SCANIMAGE TIMING_LIBRARY OUR_SANE_DIR OUR_BACKEND_DIR TEST_SANE_DIR WORK_DIR\n",
            argv[0]);
        return 2;
    }
    g_scanimage = argv[1];
    g_timingLibrary = argv[2];
    g_work = argv[6];
    g_timingFile = g_work + "/road-timing.txt";
    Stack ours{argv[3], argv[4], {}};
    const std::string device = FirstDevice(ours);
    if (device.rfind("orlix_adv:", 0) != 0) {
        std::fprintf(stderr,
                     "scanimage lists no orlix_adv device (run this under vscan-run with road.vscan)\n");
        return 1;
    }
    ours.device = {"-d", device};
    const Stack test{argv[5], "", {"-d", "test"}};
    bool ok = Batch(ours, test, "Color", 3, 30);
    ok = Batch(ours, test, "Gray", 1, 30) && ok;
    for (const PageSize& size : kSizes) ok = Memory(ours, size, 100) && ok;
    return ok ? 0 : 1;
}
