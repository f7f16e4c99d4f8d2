// Throughput of image reads (data type 0) through CUsbIO::DoIo and the real libusb from a virtual
// scanner, the USB transfers each read makes (the device's count: command, data, status) and the reading
// process's CPU time per MB read. Built twice, on the transport the build
// names (USB_READ_TRANSPORT: libusb-1.0's or libusb-0.1's CUsbIO), reading the same stream. Runs
// under vscan-run (the test registration sets it as the program's runner).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "VirtualScannerRecord.h"
#include "device/CScannerManager.h"
#include USB_READ_TRANSPORT

namespace {

std::unique_ptr<IoObject> g_scanner;

// The device's answered transfers so far, all kinds together; -1 when the runner does not say.
long DeviceTransfers() {
    const std::string answer = vscan::ControlServer::Request(std::getenv("VSCAN_CONTROL"), "transfers bench");
    long total = 0, n = 0;
    char kind[16];
    int used = 0;
    bool any = false;
    for (const char* p = answer.c_str(); std::sscanf(p, "%15s %ld%n", kind, &n, &used) == 2; p += used) {
        total += n;
        any = true;
    }
    return any ? total : -1;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ImageRead(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> image(length);
    const double cpuBefore = ProcessCpuSeconds();
    const long transfersBefore = DeviceTransfers();
    for (auto _ : state) {
        if (!g_scanner->Read(image.data(), length, 0x00)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    const long transfers = DeviceTransfers() - transfersBefore;
    if (transfersBefore < 0 || transfers <= 0) state.SkipWithError("the runner gave no transfer count");
    if (state.iterations() > 0)
        state.counters["transfers_per_read"] = static_cast<double>(transfers) / state.iterations();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
    const double megabytes = static_cast<double>(state.iterations()) * length / 1e6;
    if (megabytes > 0)
        state.counters["cpu_ms_per_MB"] = 1000.0 * (ProcessCpuSeconds() - cpuBefore) / megabytes;
}
BENCHMARK(BM_ImageRead)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("VSCAN_CONTROL") == nullptr) {
        std::fprintf(stderr, "run this under vscan-run with usb-read.vscan\n");
        return 1;
    }
    CScannerManager::SetCtrlID(0x1234);
    HvDrvDeviceInformation record = VirtualScannerRecord("");
    g_scanner.reset(CUsbIO::Create(&record));
    if (g_scanner == nullptr) {
        std::fprintf(stderr, "no virtual scanner\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scanner.reset();
    return 0;
}
