// Decodes an A4 300 dpi colour page (2480 x 3508, 4:2:0, quality 85) with our decoder, whole and in
// 16-line bands, and with libjpeg-turbo at the same settings (fast integer IDCT, no smoothing), and
// prints our time over libjpeg-turbo's (fastest of five repetitions each). Run once as is and once
// with JSIMD_FORCENONE=1.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "JPGCommon.h"
#include "JPGJpegLib.h"
#include "JpegTestSupport.h"
#include "RatioReporter.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

std::vector<uint8_t> EncodePage() {
    const jpegtest::Image page = jpegtest::MakePage(kWidth, kHeight, 3, 11);
    return jpegtest::LibjpegEncode(page.pixels.data(), kWidth, kHeight, 3, JCS_RGB, 85);
}

const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> jpeg = EncodePage();
    return jpeg;
}

void Ours(benchmark::State& state, int bandLines) {
    const std::vector<uint8_t>& jpeg = Page();
    const int64_t stride = kWidth * 3;
    const int64_t lines = bandLines == 0 ? kHeight : bandLines;
    std::vector<uint8_t> buffer(static_cast<size_t>(stride * lines));
    for (auto _ : state) {
        int32_t id = 0;
        if (LMJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr) != JPGMsg_Ok) {
            state.SkipWithError("load failed");
            break;
        }
        for (int64_t y = 0; y < kHeight; y += lines) {
            if (LMJPGJpegDecoderStrip(&id, buffer.data(), 24, 1, y, lines, stride) != JPGMsg_Ok) {
                state.SkipWithError("decode failed");
                break;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

void LibjpegTurbo(benchmark::State& state) {
    const std::vector<uint8_t>& jpeg = Page();
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * 3 * kHeight);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr jerr{};
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            for (int i = 0; i < 16; ++i) {
                const size_t y =
                    std::min<size_t>(cinfo.output_scanline + static_cast<size_t>(i), kHeight - 1);
                rows[i] = &buffer[y * kWidth * 3];
            }
            jpeg_read_scanlines(&cinfo, rows, 16);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(buffer.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The machine may be shared: the ratios use the fastest of several repetitions.
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (benchmark::internal::Benchmark* b :
         {benchmark::RegisterBenchmark("ours/whole", Ours, 0),
          benchmark::RegisterBenchmark("ours/bands16", Ours, 16),
          benchmark::RegisterBenchmark("libjpeg-turbo/fast-nosmooth", LibjpegTurbo)}) {
        b->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    const char* forceNone = getenv("JSIMD_FORCENONE");
    const bool simd = forceNone == nullptr || std::string(forceNone) != "1";
    printf("A4 300 dpi colour page %dx%d, %zu bytes of JPEG; libjpeg-turbo SIMD %s\n", kWidth, kHeight,
           Page().size(), simd ? "on" : "off (JSIMD_FORCENONE=1)");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.Time("libjpeg-turbo/fast-nosmooth");
    if (reference > 0) {
        printf("ratio ours/libjpeg-turbo (SIMD %s): whole %.2f, 16-line bands %.2f\n", simd ? "on" : "off",
               reporter.Time("ours/whole") / reference, reporter.Time("ours/bands16") / reference);
    }
    benchmark::Shutdown();
    return 0;
}
