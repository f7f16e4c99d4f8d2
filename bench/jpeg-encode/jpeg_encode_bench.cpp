// Encoding an A4 page at 300 dpi (2480 x 3508): our encoder against libjpeg-turbo in the same run, at matched
// quality (libjpeg-turbo gets our quantisation tables, our sampling and its fast integer DCT, standard
// Huffman tables). Reported: time and size as ratios, and the PSNR of both against the source; and the
// size at equal PSNR: libjpeg-turbo as cjpeg encodes (its own tables at -quality Q, its default DCT, our
// sampling) at the lowest Q whose PSNR reaches ours.
#include <benchmark/benchmark.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "JpegPage.h"
#include "core/Memory.h"
#include "jpeg/JPGEncoder.h"
#include "jpeg/JPGInfoSettings.h"
#include "jpeg/JPGJpeg.h"

namespace {

constexpr int kWidth = kJpegPageWidth, kHeight = kJpegPageHeight;

struct Variant {
    const char* name;
    int channels;
    int qualityByte;  // step and sampling selector
};

constexpr Variant kVariants[] = {
    {"colour q77 4:2:2", 3, 0x0B},
    {"colour q92 4:2:0", 3, 0x3E},
    {"gray q77", 1, 0x0B},
};

std::vector<uint8_t> EncodeOurs(const std::vector<uint8_t>& page, const Variant& v) {
    void* out = nullptr;
    unsigned long size = 0;
    long status = 0;
    const long r = jpgEncoder(page.data(), &out, 0, v.qualityByte, v.channels * 8, v.channels == 1 ? 0 : 1,
                              kWidth, kHeight, kWidth * v.channels, 300, 300, &size, &status);
    std::vector<uint8_t> stream;
    if (r == 0) stream.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
    FreeMemory(out);
    return stream;
}

// libjpeg-turbo with our sampling for the variant and, for `cjpegQuality` 0, the tables of our encoder
// and the fast integer DCT; otherwise its own tables at that quality and its default DCT.
std::vector<uint8_t> EncodeTurboAt(const std::vector<uint8_t>& page, const Variant& v, int cjpegQuality) {
    int quality = 0, sampling = 0;
    jpgDecodeQualityByte(v.qualityByte, &quality, &sampling);
    JpgQuantTable tables[2] = {};
    JpgQuantTable* pair[2] = {&tables[0], &tables[1]};
    jpgInitBaselineDCTQuantTb(pair, quality);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = v.channels;
    cinfo.in_color_space = v.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.optimize_coding = FALSE;
    if (cjpegQuality > 0) {
        jpeg_set_quality(&cinfo, cjpegQuality, TRUE);
    } else {
        cinfo.dct_method = JDCT_IFAST;
        for (int t = 0; t < 2; ++t) {
            unsigned int basic[64];
            for (int i = 0; i < 64; ++i) basic[i] = tables[t].value[i];
            jpeg_add_quant_table(&cinfo, t, basic, 100, TRUE);
        }
    }
    if (v.channels == 3) {
        cinfo.comp_info[0].h_samp_factor = (sampling & kJpgSamplingH2) != 0 ? 2 : 1;
        cinfo.comp_info[0].v_samp_factor = (sampling & kJpgSamplingV2) != 0 ? 2 : 1;
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(kWidth) * v.channels;
    std::vector<JSAMPROW> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) rows[static_cast<size_t>(y)] = const_cast<uint8_t*>(&page[y * stride]);
    while (cinfo.next_scanline < cinfo.image_height) {
        jpeg_write_scanlines(&cinfo, &rows[cinfo.next_scanline], cinfo.image_height - cinfo.next_scanline);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> stream(buffer, buffer + size);
    free(buffer);
    return stream;
}

std::vector<uint8_t> EncodeTurbo(const std::vector<uint8_t>& page, const Variant& v) {
    return EncodeTurboAt(page, v, 0);
}

// libjpeg-turbo's stream (its own tables) at the lowest quality whose PSNR reaches `psnr`; *quality
// that quality (0 when even 100 does not).
std::vector<uint8_t> TurboAtPsnr(const std::vector<uint8_t>& page, const Variant& v, double psnr,
                                 int* quality) {
    int low = 1, high = 100;
    std::vector<uint8_t> best;
    *quality = 0;
    while (low <= high) {
        const int q = (low + high) / 2;
        std::vector<uint8_t> s = EncodeTurboAt(page, v, q);
        if (StreamPsnr(s, page, v.channels) >= psnr) {
            best = std::move(s);
            *quality = q;
            high = q - 1;
        } else {
            low = q + 1;
        }
    }
    return best;
}

struct Result {
    double oursMs = 0, turboMs = 0;
};

std::vector<uint8_t> gPages[2];  // gray, colour
Result gResults[sizeof kVariants / sizeof kVariants[0]];

const std::vector<uint8_t>& PageOf(const Variant& v) {
    return gPages[v.channels == 1 ? 0 : 1];
}

using Encoder = std::vector<uint8_t> (*)(const std::vector<uint8_t>&, const Variant&);

void BM_Encode(benchmark::State& state, Encoder encode) {
    const Variant& v = kVariants[state.range(0)];
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> s = encode(PageOf(v), v);
        bytes = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetLabel(v.name);
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(BM_Encode, Ours, EncodeOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Encode, Turbo, EncodeTurbo)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Keeps the mean real time per iteration of each run.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // BM_Encode/<encoder>/<variant>/...
            const size_t first = name.find('/');
            const size_t slash = first == std::string::npos ? first : name.find('/', first + 1);
            if (slash == std::string::npos) continue;
            const int index = std::atoi(name.c_str() + slash + 1);
            const double ms = run.GetAdjustedRealTime();
            if (name.rfind("BM_Encode/Ours", 0) == 0) gResults[index].oursMs = ms;
            if (name.rfind("BM_Encode/Turbo", 0) == 0) gResults[index].turboMs = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gPages[0] = RenderJpegPage(1);
    gPages[1] = RenderJpegPage(3);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nA4 300 dpi page %dx%d, matched quantisation tables and sampling:\n", kWidth, kHeight);
    printf("  %-18s %10s %10s %9s %12s %12s %9s %10s %10s\n", "variant", "ours ms", "turbo ms", "time o/t",
           "ours bytes", "turbo bytes", "size o/t", "PSNR ours", "PSNR turbo");
    for (size_t i = 0; i < sizeof kVariants / sizeof kVariants[0]; ++i) {
        const Variant& v = kVariants[i];
        const std::vector<uint8_t> ours = EncodeOurs(PageOf(v), v);
        const std::vector<uint8_t> turbo = EncodeTurbo(PageOf(v), v);
        const Result& r = gResults[i];
        printf("  %-18s %10.1f %10.1f %9.2f %12zu %12zu %9.3f %10.2f %10.2f\n", v.name, r.oursMs, r.turboMs,
               r.turboMs > 0 ? r.oursMs / r.turboMs : 0, ours.size(), turbo.size(),
               static_cast<double>(ours.size()) / static_cast<double>(turbo.size()),
               StreamPsnr(ours, PageOf(v), v.channels), StreamPsnr(turbo, PageOf(v), v.channels));
        const double oursPsnr = StreamPsnr(ours, PageOf(v), v.channels);
        int q = 0;
        const std::vector<uint8_t> equal = TurboAtPsnr(PageOf(v), v, oursPsnr, &q);
        if (q > 0)
            printf("  %-18s at equal PSNR: turbo -quality %d, %zu bytes, PSNR %.2f; size o/t %.3f\n", "", q,
                   equal.size(), StreamPsnr(equal, PageOf(v), v.channels),
                   static_cast<double>(ours.size()) / static_cast<double>(equal.size()));
        uint64_t hash = 0xcbf29ce484222325ull;  // of our stream, to compare encoder versions
        for (uint8_t b : ours) hash = (hash ^ b) * 0x100000001b3ull;
        printf("  %-18s our stream %016llx\n", "", static_cast<unsigned long long>(hash));
    }
    return 0;
}
