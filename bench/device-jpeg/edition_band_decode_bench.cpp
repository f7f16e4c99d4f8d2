// Band decoding of an A4 300 dpi colour device-JPEG page (2480 x 3508, 4:2:2 as the device's 2x1
// mode sends it, quality 85, no restart markers) through the drivers' JPEG-only edition, as the JPEG
// decode thread calls it (JpegDecoder, JPEGDecodePosY/JPEGDecodeLines, 16 and 128 lines a band),
// against libjpeg-turbo on the same stream: in-process through libjpeg's API (default settings, and
// fast DCT without fancy upsampling) and its own tjbench (default, and -fastdct -fastupsample).
// Reported in MPix/s (fastest of five repetitions), with the edition's over each peer's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "JpegPage.h"
#include "LibjpegEncode.h"
#include "LumetraEdition.h"
#include "RatioReporter.h"
#include "Tjbench.h"

namespace {

// About 8.70 megapixels a page; every rate below is this figure over a time.
constexpr double kMegapixels = kJpegPageWidth * static_cast<double>(kJpegPageHeight) / 1e6;

std::vector<uint8_t> DeviceStream() {
    const std::vector<uint8_t> page = RenderJpegPage(3);
    return jpegtest::LibjpegEncode(page.data(), kJpegPageWidth, kJpegPageHeight, 3, JCS_RGB, 85, 2, 1);
}

// Encoded once, on the first call. main asks for the stream before the benchmarks start, so no
// timing includes rendering or encoding.
const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = DeviceStream();
    return stream;
}

// The decode thread's loop over one page: bands from the top, then the decoder's reset.
void Edition(benchmark::State& state, int band) {
    // A private copy, because JpegDecoder takes a writable pointer and the libjpeg runs read the
    // shared stream.
    std::vector<uint8_t> stream = Stream();
    for (auto _ : state) {
        // Declared outside the band loop, so the block and the output pointer carry over from one
        // band to the next and start empty for each page.
        NIDATA ni{};
        void* decoded = nullptr;
        long status = 0;
        bool ok = true;
        for (int y = 0; y < kJpegPageHeight && ok; y += band) {
            ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
            ni.OutImage.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(band);
            // Set again for each band, since the decoder receives it by pointer and could change
            // it.
            unsigned long size = stream.size();
            // The line count is checked against the whole page's height, not the band's. The first
            // failed band ends the loop through ok.
            ok = JpegDecoder(stream.data(), &decoded, &ni, &size, &status) == 0 && decoded != nullptr &&
                 ni.InImage.Line == static_cast<uint32_t>(kJpegPageHeight);
            benchmark::DoNotOptimize(decoded);
        }
        // Released once a page, after the last band, because the same pointer is handed to every
        // call.
        if (decoded != nullptr) FreeMemory(decoded);
        // Runs after a failed page too, and inside the timed loop, so its cost is part of the
        // edition's figure.
        JpegDecoder(nullptr, nullptr, &ni, nullptr, &status);
        if (!ok) {
            state.SkipWithError("the edition did not decode the page");
            break;
        }
    }
    // The library multiplies the value by the iterations and divides by the elapsed time: 50 ms a
    // page would show as about 174 MPix/s.
    state.counters["MPix/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void Libjpeg(benchmark::State& state, bool fast) {
    const std::vector<uint8_t>& stream = Stream();
    // Room for 16 rows, 119040 bytes, overwritten by each read, so the full decoded page is never
    // held.
    std::vector<uint8_t> band(static_cast<size_t>(kJpegPageWidth) * 3 * 16);
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        // The error handler must be in place before the decompressor is created. The standard one
        // ends the process on a fatal error, so there is no failure path here.
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, stream.data(), stream.size());
        jpeg_read_header(&d, TRUE);
        // Output settings belong between these two calls: jpeg_read_header fills in the defaults
        // and would overwrite earlier choices, and jpeg_start_decompress fixes them.
        d.out_color_space = JCS_RGB;
        if (fast) {
            d.dct_method = JDCT_IFAST;
            d.do_fancy_upsampling = FALSE;
        }
        jpeg_start_decompress(&d);
        // jpeg_read_scanlines may deliver fewer rows than asked for, so progress is taken from
        // output_scanline and not counted in steps of 16.
        while (d.output_scanline < d.output_height) {
            JSAMPROW rows[16];
            for (int i = 0; i < 16; ++i) rows[i] = &band[static_cast<size_t>(i) * kJpegPageWidth * 3];
            jpeg_read_scanlines(&d, rows, 16);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(band.data());
    }
    state.counters["MPix/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The file is there for tjbench, which runs as a separate program; the benchmarks above decode
    // from memory.
    const std::string file = WriteJpegFile("/tmp/band-decode-XXXXXX", Stream().data(), Stream().size());
    if (file.empty()) return 1;
    std::printf("A4 300 dpi colour page %dx%d, 4:2:2, %zu bytes of JPEG (%s)\n", kJpegPageWidth,
                kJpegPageHeight, Stream().size(), file.c_str());
    for (benchmark::internal::Benchmark* b : {benchmark::RegisterBenchmark("edition/bands16", Edition, 16),
                                              benchmark::RegisterBenchmark("edition/bands128", Edition, 128),
                                              benchmark::RegisterBenchmark("libjpeg/default", Libjpeg, false),
                                              benchmark::RegisterBenchmark("libjpeg/fast", Libjpeg, true)}) {
        // Only the aggregates of the five repetitions are reported, among them the added "min"
        // statistic.
        b->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Run after the in-process benchmarks, so they do not compete for the processor, and before
    // the file is removed.
    const double tjDefault = Tjbench(file, ""), tjFast = Tjbench(file, "-fastdct -fastupsample");
    RemoveJpegFile(file);
    // Turns milliseconds a page into MPix/s. A time of zero gives a rate of 0 instead of a
    // division by zero.
    auto rate = [&](const char* name) {
        const double ms = reporter.Time(name);
        return ms > 0 ? kMegapixels / (ms / 1000) : 0;
    };
    const double ours16 = rate("edition/bands16"), ours128 = rate("edition/bands128");
    std::printf("\nMPix/s (fastest of 5): edition 16-line bands %.1f, 128-line bands %.1f\n", ours16,
                ours128);
    std::printf("libjpeg in-process: default %.1f, fast %.1f; tjbench: default %.1f, fast %.1f\n",
                rate("libjpeg/default"), rate("libjpeg/fast"), tjDefault, tjFast);
    // The ratios use the 16-line figure only, and are left out when a tjbench rate or the default
    // libjpeg rate is missing.
    if (tjDefault > 0 && tjFast > 0 && rate("libjpeg/default") > 0)
        std::printf(
            "edition (16-line bands) over: libjpeg default %.2f, libjpeg fast %.2f, tjbench default %.2f, "
            "tjbench fast %.2f\n",
            ours16 / rate("libjpeg/default"), ours16 / rate("libjpeg/fast"), ours16 / tjDefault,
            ours16 / tjFast);
    // The exit status depends on the default tjbench figure alone.
    return tjDefault > 0 ? 0 : 1;
}
