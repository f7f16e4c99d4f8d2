// Moves 2048 blocks (about 512 MiB) from one thread to another in transfer-sized blocks (256 KiB plus a
// 28-byte packet header) through the driver's pipe, sized as the plan sizes the pipe between two stages of an
// A4 colour page, in memory mode and in forced disk mode; and the same bytes through mbuffer with a buffer of
// the same size in memory (-m) and in a file (-T). Prints the throughput ratios ours/mbuffer (fastest of
// three repetitions each). mbuffer's figure includes the two kernel pipe copies that feed and drain it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "A4Plan.h"
#include "RatioReporter.h"
#include "pipes/CExtPipe.h"

extern char** environ;

namespace {

// 262144 + 28 = 262172 bytes.
constexpr uint32_t kBlock = 0x40000 + 28;
// 536,928,256 bytes. Being a whole multiple of kBlock, it lets the loops below count in full
// blocks and end exactly on it.
constexpr uint64_t kVolume = 2048ull * kBlock;

// Built once on the first call, which both benchmarks make ahead of their timed loop. The fixed
// start value gives the same bytes on every run; it must not be zero, since the shifts and XORs
// would then yield only zeros.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(8 * 1024 * 1024);
        uint32_t x = 2463534242u;
        for (uint8_t& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        return bytes;
    }();
    return data;
}

PipelinePlanSizes PlanSizes() {
    PipelinePlanSizes s{};
    if (ComputePipelinePlanSizes(A4PlanInput(), &s) != 1) abort();
    return s;
}

void Ours(benchmark::State& state, uint64_t hardLimit) {
    const PipelinePlanSizes sizes = PlanSizes();
    const std::vector<uint8_t>& data = Data();
    for (auto _ : state) {
        // A new pipe per iteration, so its construction and destruction are part of the measured
        // time.
        CExtPipe pipe(2, hardLimit, sizes.SMIN, sizes.SMAX);
        // Confirms that the limit selected the intended mode: 1 must give disk mode, UINT64_MAX
        // memory mode.
        if (pipe.IsDiskMode() != (hardLimit == 1)) state.SkipWithError("wrong pipe mode");
        std::thread writer([&] {
            size_t offset = 0;
            for (uint64_t sent = 0; sent < kVolume; sent += kBlock) {
                // The 8 MiB hold 31 whole blocks (32 would need 8,389,504 bytes, 896 too many), so
                // the offset returns to 0 after every 31st block.
                if (offset + kBlock > data.size()) offset = 0;
                pipe.Write(kBlock, data.data() + offset);
                offset += kBlock;
            }
        });
        std::vector<uint8_t> buffer(kBlock);
        for (uint64_t received = 0; received < kVolume; received += kBlock) {
            if (!pipe.Read(kBlock, buffer.data())) {
                state.SkipWithError("read failed");
                break;
            }
        }
        // The writer uses the pipe by reference, so it has to end before the pipe goes out of
        // scope.
        writer.join();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVolume));
}

void Mbuffer(benchmark::State& state, bool fileBuffer) {
    const PipelinePlanSizes sizes = PlanSizes();
    const std::vector<uint8_t>& data = Data();
    const std::string memory = std::to_string(sizes.SMAX / 1024) + "k";
    // mbuffer creates its file buffer itself, in a private folder.
    char folder[] = "/tmp/orlix-mbuffer-XXXXXX";
    // mkdtemp replaces the X's in place, so the spill path is built only afterwards. Memory mode
    // makes no folder and leaves that path unused.
    if (fileBuffer && mkdtemp(folder) == nullptr) abort();
    const std::string spill = std::string(folder) + "/buffer";
    for (auto _ : state) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the order they are added: first the pipe ends become the child's
        // standard input and output, then the four original descriptors are closed. If the child
        // kept in[1], it would never see the end of its own input.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> args = {MBUFFER, "-q", "-Q", "-m", memory, "-s", std::to_string(kBlock)};
        if (fileBuffer) args.insert(args.end(), {"-T", spill});
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change from here until
        // the spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        // posix_spawn returns the error number itself; 0 means success.
        if (posix_spawn(&child, MBUFFER, &actions, nullptr, argv.data(), environ) != 0) abort();
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // While the parent held this write end, the read loop below would never reach end of file.
        close(out[1]);
        std::thread writer([&] {
            size_t offset = 0;
            for (uint64_t sent = 0; sent < kVolume; sent += kBlock) {
                if (offset + kBlock > data.size()) offset = 0;
                // A write to a kernel pipe may take only part of the block, so the rest is offered
                // again until the block is complete.
                for (uint32_t done = 0; done < kBlock;) {
                    const ssize_t n = write(in[1], data.data() + offset + done, kBlock - done);
                    if (n <= 0) abort();
                    done += static_cast<uint32_t>(n);
                }
                offset += kBlock;
            }
            // Signals end of input. mbuffer then drains its buffer and exits, which closes its
            // output and ends the read loop.
            close(in[1]);
        });
        std::vector<uint8_t> buffer(kBlock);
        uint64_t received = 0;
        // Reads can return any part of a block, so bytes are counted rather than blocks. The loop
        // also ends on a read error, which the check against kVolume then reports.
        for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;)
            received += static_cast<uint64_t>(n);
        writer.join();
        close(out[0]);
        int status = 0;
        // Reaps the child, so its exit still counts in the iteration's time.
        waitpid(child, &status, 0);
        if (received != kVolume) state.SkipWithError("mbuffer lost data");
    }
    if (fileBuffer) {
        // rmdir takes only an empty folder, so the buffer file has to go first.
        unlink(spill.c_str());
        rmdir(folder);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVolume));
}

}  // namespace

int main(int argc, char** argv) {
    for (benchmark::internal::Benchmark* b : {benchmark::RegisterBenchmark("ours/memory", Ours, UINT64_MAX),
                                              benchmark::RegisterBenchmark("ours/disk", Ours, 1),
                                              benchmark::RegisterBenchmark("mbuffer/-m", Mbuffer, false),
                                              benchmark::RegisterBenchmark("mbuffer/-T", Mbuffer, true)}) {
        // Only aggregates are reported, among them "min", which Fastest computes from the three
        // repetitions.
        b->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    const PipelinePlanSizes sizes = PlanSizes();
    printf("%llu bytes in blocks of %u bytes; pipe %lld-%lld bytes (mbuffer -m %lldk)\n",
           static_cast<unsigned long long>(kVolume), kBlock, static_cast<long long>(sizes.SMIN),
           static_cast<long long>(sizes.SMAX), static_cast<long long>(sizes.SMAX / 1024));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Throughput ratios: a value above 1 means our pipe moves the bytes faster.
    const double memory = reporter.Time("ours/memory"), disk = reporter.Time("ours/disk");
    const double mbufferMemory = reporter.Time("mbuffer/-m"), mbufferFile = reporter.Time("mbuffer/-T");
    // All four times are needed; if one is not above 0, no ratio is printed and nothing is divided
    // by zero.
    if (memory > 0 && disk > 0 && mbufferMemory > 0 && mbufferFile > 0) {
        // Both sides move the same volume, so the throughput ratio is the inverse time ratio: 600
        // ms for mbuffer and 300 ms for ours print 2.00.
        printf("throughput ratio ours/mbuffer: memory mode vs -m %.2f, disk mode vs -T %.2f\n",
               mbufferMemory / memory, mbufferFile / disk);
    }
    benchmark::Shutdown();
    return 0;
}
