// The classic driver's JPEG decoding thread on an A4 300 dpi colour device-JPEG page (2480 x 3508, the
// device's 2x1 mode, quality 85): the page's strip, JPEG information and page end go into the thread's
// input pipe as the reading thread writes them, the decoded lines come out of its output pipe (the
// thread completes the file with the JFIF writer and decodes it in bands through the JPEG-only edition).
// Against tjbench on the same stream (default, and -fastupsample: the edition replicates chroma as
// libjpeg's fast upsampling does). Reported in MPix/s (fastest of five repetitions) and as ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JpegPage.h"
#include "JpegPagePackets.h"
#include "LibjpegEncode.h"
#include "LumetraEdition.h"
#include "RatioReporter.h"
#include "Tjbench.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/pipes/CExtPipe.h"

namespace {

constexpr double kMegapixels = kJpegPageWidth * static_cast<double>(kJpegPageHeight) / 1e6;

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = [] {
        const std::vector<uint8_t> page = RenderJpegPage(3);
        return jpegtest::LibjpegEncode(page.data(), kJpegPageWidth, kJpegPageHeight, 3, JCS_RGB, 85, 2, 1);
    }();
    return stream;
}

long Decoder(void* source, void** destination, void* ni, unsigned long* size, long* status) {
    return JpegDecoder(source, destination, static_cast<NIDATA*>(ni), size, status);
}

long Release(void* memory) {
    return FreeMemory(memory);
}

// One page through the job's thread: its packets in, its lines out; the bytes of lines read.
uint64_t DecodePage() {
    using namespace classic;
    WriteJpegPagePackets(gPipes.io.get(), Stream().data(), static_cast<uint32_t>(Stream().size()),
                         kJpegPageWidth, kJpegPageHeight, 0, false);
    uint64_t bytes = 0;
    std::vector<uint8_t> block;
    for (IoPacketHeader o{}; ReadIoPacketHeader(gPipes.jpeg.get(), &o);) {
        block.resize(o.size);
        if (o.size != 0) gPipes.jpeg->Read(o.size, block.data());
        if (o.type == kPacketImage) bytes += o.size;
        if (o.type == kPacketEndOfSheet) break;
    }
    return bytes == uint64_t{kJpegPageWidth} * 3 * kJpegPageHeight ? bytes : 0;
}

// The pages of one job, as a scan runs them: the pipes and the thread live for the whole job.
void Thread(benchmark::State& state) {
    using namespace classic;
    const long long size = static_cast<long long>(Stream().size()) + 4096;
    gPipes.io = std::make_unique<CExtPipe>(2, 1ull << 31, size, size);
    gPipes.jpeg = std::make_unique<CExtPipe>(2, 1ull << 31, 64 << 20, 64 << 20);
    std::thread decoder([] { JPEGDecodeThread(nullptr); });
    for (auto _ : state) {
        if (DecodePage() == 0) {
            state.SkipWithError("the thread did not decode the page");
            break;
        }
    }
    IoPacketHeader end = MakeIoPacket(kPacketEndOfSheet, 1);
    end.bEndOfJob = 1;
    WriteIoPacket(gPipes.io.get(), end, nullptr);
    for (IoPacketHeader o{}; ReadIoPacketHeader(gPipes.jpeg.get(), &o);)
        if (o.size != 0) gPipes.jpeg->Read(o.size, nullptr);
    decoder.join();
    gPipes.io.reset();
    gPipes.jpeg.reset();
    state.counters["MPix/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace classic;
    benchmark::Initialize(&argc, argv);
    // The job as job start leaves it for a colour K7 page (ScanMode 8) of CModelAE.
    std::unique_ptr<CScanner> model(FactoryOf("CModelAE")());
    pScanner = model.get();
    memset(&gNewScanParameter, 0, sizeof gNewScanParameter);
    gNewScanParameter.ScanMode = 8;
    gNewScanParameter.BitsPerPixel = 24;
    gNewScanParameter.PixelNum = kJpegPageWidth;
    gNewScanParameter.LineNum = kJpegPageHeight;
    gNewScanParameter.XRes = gNewScanParameter.YRes = 300;
    pScanner->NewScanParameter = gNewScanParameter;
    gJob.dwNewBytesPerLine = kJpegPageWidth * 3;
    gJpegBandDecoder = &Decoder;
    gJpegMemoryRelease = &Release;
    const std::string file = WriteJpegFile("/tmp/classic-decode-XXXXXX", Stream().data(), Stream().size());
    if (file.empty()) return 1;
    std::printf("A4 300 dpi colour page %dx%d, 2x1, %zu bytes of JPEG (%s)\n", kJpegPageWidth,
                kJpegPageHeight, Stream().size(), file.c_str());
    benchmark::RegisterBenchmark("classic/decode-thread", Thread)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ComputeStatistics("min", Fastest)
        ->ReportAggregatesOnly(true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double tjDefault = Tjbench(file, ""), tjFast = Tjbench(file, "-fastupsample");
    RemoveJpegFile(file);
    const double ms = reporter.Time("classic/decode-thread");
    const double ours = ms > 0 ? kMegapixels / (ms / 1000) : 0;
    std::printf(
        "\nMPix/s (fastest of 5): classic decoding thread %.1f; tjbench default %.1f, -fastupsample %.1f\n",
        ours, tjDefault, tjFast);
    if (tjDefault > 0 && tjFast > 0)
        std::printf("classic decoding thread over: tjbench default %.2f, tjbench -fastupsample %.2f\n",
                    ours / tjDefault, ours / tjFast);
    pScanner = nullptr;
    return ours > 0 && tjDefault > 0 ? 0 : 1;
}
