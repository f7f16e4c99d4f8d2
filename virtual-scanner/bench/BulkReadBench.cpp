// Throughput of whole command exchanges (command block, bulk data, status) between libusb and
// a virtual scanner under vscan-run, for the block sizes of image reads. Runs itself under
// vscan-run when started directly.
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "HvDevice.h"
#include "orlix_usb_ids.h"

namespace {

libusb_context* g_ctx = nullptr;
libusb_device_handle* g_dev = nullptr;

// Leaves g_dev open with interface 0 claimed, as the benchmark needs; main releases both at the
// end.
bool Open() {
    if (libusb_init(&g_ctx) != 0) return false;
    g_dev = libusb_open_device_with_vid_pid(g_ctx, kOrlixUsbModels[0].vendorId, kOrlixUsbModels[0].productId);
    return g_dev && libusb_claim_interface(g_dev, 0) == 0;
}

void BM_RawDataRead(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    vscan::Cdb cdb{};
    cdb[0] = vscan::hv::kRead;
    cdb[1] = 0x12;
    cdb[2] = 0x34;
    vscan::PutBE(&cdb[3], 2, 0x9A);
    vscan::PutBE(&cdb[7], 4, length);
    std::vector<uint8_t> data(length);
    uint8_t status[3];
    for (auto _ : state) {
        int got = 0;
        // The 12-byte command goes out as a vendor control request. The timeout of 0 makes libusb
        // wait without limit, here and in the bulk transfers.
        if (libusb_control_transfer(g_dev, 0x40, 4, 0, 0, cdb.data(), 12, 0) != 12) {
            state.SkipWithError("command");
            break;
        }
        uint32_t have = 0;
        // A bulk transfer may deliver less than was asked, so reads go on at the current offset
        // until length bytes are in.
        while (have < length) {
            if (libusb_bulk_transfer(g_dev, 0x81, data.data() + have, static_cast<int>(length - have), &got,
                                     0)) {
                state.SkipWithError("data");
                // A break would leave only the inner loop and go on to the status read, so the
                // function returns instead.
                return;
            }
            have += static_cast<uint32_t>(got);
        }
        // The exchange counts only with a full 3-byte status whose last byte is 0.
        if (libusb_bulk_transfer(g_dev, 0x81, status, 3, &got, 0) || got != 3 || status[2] != 0) {
            state.SkipWithError("status");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    // Counts image data only; the command and status bytes cost time but are not in the rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
// Blocks of 64 KiB and 1 MiB. Wall time is used because the thread mostly waits for transfers,
// which CPU time would not show.
BENCHMARK(BM_RawDataRead)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("VSCAN_CONTROL")) {
        std::vector<char*> args = {const_cast<char*>(VSCAN_RUN), const_cast<char*>("--scenario"),
                                   const_cast<char*>(VSCAN_BENCH_SCENARIO), const_cast<char*>("--"),
                                   const_cast<char*>("/proc/self/exe")};
        char self[4096];
        // The link is resolved before the exec, because afterwards it would name vscan-run.
        // readlink adds no terminator, hence the spare byte; if it fails, the literal path stays
        // in args.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            args.back() = self;
        }
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        // Returns only on failure, so the lines below are the error path.
        execv(VSCAN_RUN, args.data());
        std::perror("vscan-run");
        return 125;
    }
    if (!Open()) {
        std::fprintf(stderr, "no virtual scanner\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    libusb_release_interface(g_dev, 0);
    libusb_close(g_dev);
    libusb_exit(g_ctx);
    return 0;
}
