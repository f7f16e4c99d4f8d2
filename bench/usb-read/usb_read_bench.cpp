// Throughput of image reads (data type 0) through CUsbIO::DoIo and the real libusb from a virtual
// scanner. Runs under vscan-run (the test registration sets it as the program's runner).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "VirtualScannerRecord.h"
#include "device/CScannerManager.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

std::unique_ptr<IoObject> g_scanner;

void BM_ImageRead(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> image(length);
    for (auto _ : state) {
        if (!g_scanner->Read(image.data(), length, 0x00)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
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
