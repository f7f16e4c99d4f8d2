// Seconds from sane_start to the end of an A4 300 dpi colour page (2480 x 3508, 8 bits per sample)
// through scanimage, for our backend (libsane-orlix_adv, the HV driver and the virtual scanner of
// sane-scan.vscan, with our own SANE configuration) and for SANE's test backend making a page of the
// same size (a configuration of its own whose dll.conf lists only test). sane_timing.so, preloaded
// into scanimage, takes the times; every page must arrive whole at that geometry. Prints the ratio
// test/ours of the fastest pages. Runs under vscan-run (the test registration sets it as the
// program's runner); both scanimage runs see the same umockdev preload.
//
//   sane_scan_bench SCANIMAGE TIMING_LIBRARY OUR_SANE_DIR OUR_BACKEND_DIR TEST_SANE_DIR WORK_DIR
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ScanimageEnvironment.h"

namespace {

constexpr int kPixels = 2480;
constexpr int kLines = 3508;
constexpr int kRgb = 1;  // SANE_FRAME_RGB

struct Stack {
    std::string configDir;
    std::string libraryDir;  // empty: SANE's own
    std::vector<std::string> options;
};

std::string g_scanimage, g_timingLibrary, g_timingFile;

// What sane_timing.so wrote of the last frame.
struct Frame {
    double seconds = 0;
    unsigned long long bytes = 0;
    int pixels = 0, lines = 0, bytesPerLine = 0, format = -1;
};

bool LastFrame(Frame* f) {
    std::ifstream in(g_timingFile);
    bool any = false;
    Frame line;
    while (in >> line.seconds >> line.bytes >> line.pixels >> line.lines >> line.bytesPerLine >>
           line.format) {
        *f = line;
        any = true;
    }
    return any;
}

// One scanimage run with the stack's configuration and `args`, its output to `output`; its exit status.
int RunScanimage(const Stack& stack, const std::vector<std::string>& args, const char* output) {
    std::vector<std::string> env =
        ScanimageEnvironment(g_timingLibrary, g_timingFile, stack.configDir, stack.libraryDir);
    std::vector<char*> envp = Pointers(env);
    std::vector<std::string> line{g_scanimage};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(line);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, g_scanimage.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ScanPage(benchmark::State& state, const Stack& stack) {
    for (auto _ : state) {
        std::remove(g_timingFile.c_str());
        std::vector<std::string> args{"--format=pnm"};
        args.insert(args.end(), stack.options.begin(), stack.options.end());
        const int status = RunScanimage(stack, args, "/dev/null");
        Frame f;
        if (status != 0 || !LastFrame(&f)) {
            state.SkipWithError(
                ("scanimage ended with " + std::to_string(status) + " before the end of a page").c_str());
            break;
        }
        const unsigned long long expected = 3ull * kPixels * kLines;
        if (f.pixels != kPixels || f.lines != kLines || f.bytesPerLine != 3 * kPixels || f.format != kRgb ||
            f.bytes != expected) {
            state.SkipWithError(("the page is " + std::to_string(f.pixels) + "x" + std::to_string(f.lines) +
                                 ", " + std::to_string(f.bytes) + " bytes, format " +
                                 std::to_string(f.format))
                                    .c_str());
            break;
        }
        state.SetIterationTime(f.seconds);
    }
}

// The first device scanimage lists with the stack's configuration, or "" when there is none.
std::string FirstDevice(const Stack& stack, const std::string& workDir) {
    const std::string list = workDir + "/devices.txt";
    if (RunScanimage(stack, {"--formatted-device-list=%d%n"}, list.c_str()) != 0) return "";
    std::string first;
    std::getline(std::ifstream(list), first);
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 7) {
        std::fprintf(
            stderr,
            "usage: %s SCANIMAGE TIMING_LIBRARY OUR_SANE_DIR OUR_BACKEND_DIR TEST_SANE_DIR WORK_DIR\n",
            argv[0]);
        return 2;
    }
    g_scanimage = argv[1];
    g_timingLibrary = argv[2];
    g_timingFile = std::string(argv[6]) + "/sane-timing.txt";
    Stack ours{argv[3], argv[4], {}};
    const std::string device = FirstDevice(ours, argv[6]);
    if (device.rfind("orlix_adv:", 0) != 0) {
        std::fprintf(stderr,
                     "scanimage lists no orlix_adv device (run this under vscan-run with sane-scan.vscan)\n");
        return 1;
    }
    ours.options = {"-d", device, "--source", "ADF Front", "--mode", "Color", "--resolution", "300",
                    "-l", "0",    "-t",       "0",         "-x",     "210",   "-y",           "297.02"};
    const Stack test{argv[5], "", {"-d", "test"}};

    for (benchmark::internal::Benchmark* b : {benchmark::RegisterBenchmark("orlix_adv", ScanPage, ours),
                                              benchmark::RegisterBenchmark("test", ScanPage, test)}) {
        b->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
    }
    std::printf("sane_start to end of page, A4 300 dpi colour (%dx%d), one page per scanimage run\n", kPixels,
                kLines);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A value above 1 means our stack ends the page sooner than SANE's test backend.
    const double oursTime = reporter.Time("orlix_adv"), testTime = reporter.Time("test");
    if (oursTime > 0 && testTime > 0) {
        std::printf(
            "time ratio test/orlix_adv: %.3f (orlix_adv %.1f ms, test %.1f ms, fastest of 5 pages each)\n",
            testTime / oursTime, oursTime, testTime);
    }
    benchmark::Shutdown();
    return oursTime > 0 && testTime > 0 ? 0 : 1;
}
