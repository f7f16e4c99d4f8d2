// Encoding an A4 page at 300 dpi (2480 x 3508): our encoder against libjpeg-turbo in the same run, at matched
// quality (libjpeg-turbo gets our quantisation tables, our sampling and its fast integer DCT, standard
// Huffman tables). Reported: time and size as ratios, and the PSNR of both against the source.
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

#include "Memory.h"
#include "jpeg/JPGEncoder.h"
#include "jpeg/JPGInfoSettings.h"
#include "jpeg/JPGJpeg.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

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

// Paper with a photo block, text lines and colour patches, and a little sensor noise.
std::vector<uint8_t> Render(int channels) {
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * channels);
    uint32_t state = 99;
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            const double x = px / 300.0, y = py / 300.0;
            double rgb[3] = {242, 240, 235};
            if (x >= 0.8 && x < 4.6 && y >= 0.8 && y < 3.8) {
                const double u = x - 0.8, v = y - 0.8;
                rgb[0] = 128 + 90 * std::sin(2 * M_PI * u / 0.9) * std::cos(2 * M_PI * v / 1.3);
                rgb[1] = 128 + 80 * std::cos(2 * M_PI * (u + v) / 0.7);
                rgb[2] = 60 + 50 * u + 20 * std::sin(2 * M_PI * v / 0.35);
            } else if (y >= 4.2 && y < 10.2 && x >= 0.8 && x < 7.4) {
                const double line = std::fmod(y - 4.2, 0.25);
                const double word = std::fmod(x - 0.8 + 0.37 * std::floor((y - 4.2) / 0.25), 0.9);
                if (line < 0.11 && word < 0.72 && std::fmod(x * 31.0, 1.0) < 0.45)
                    rgb[0] = rgb[1] = rgb[2] = 30;
            } else if (y >= 10.4 && y < 11.0 && x >= 0.8 && x < 7.6) {
                static const double patches[8][3] = {{220, 30, 30},   {30, 180, 40}, {30, 60, 210},
                                                     {240, 220, 30},  {20, 20, 20},  {128, 128, 128},
                                                     {200, 100, 180}, {90, 200, 220}};
                const int i = std::min(7, static_cast<int>((x - 0.8) / 0.85));
                std::copy(patches[i], patches[i] + 3, rgb);
            }
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state >> 29) - 3.5;
            uint8_t* p = &out[(static_cast<size_t>(py) * kWidth + px) * channels];
            if (channels == 1) {
                p[0] = static_cast<uint8_t>(
                    std::clamp(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] + noise, 0.0, 255.0));
            } else {
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::clamp(rgb[c] + noise, 0.0, 255.0));
            }
        }
    }
    return out;
}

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

// libjpeg-turbo with the tables and sampling our encoder uses for the variant.
std::vector<uint8_t> EncodeTurbo(const std::vector<uint8_t>& page, const Variant& v) {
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
    cinfo.dct_method = JDCT_IFAST;
    cinfo.optimize_coding = FALSE;
    for (int t = 0; t < 2; ++t) {
        unsigned int basic[64];
        for (int i = 0; i < 64; ++i) basic[i] = tables[t].value[i];
        jpeg_add_quant_table(&cinfo, t, basic, 100, TRUE);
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

// Both streams decoded by libjpeg-turbo (accurate DCT, fancy upsampling) and compared with the page.
double Psnr(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& page, int channels) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    std::vector<uint8_t> row(stride);
    double sum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (size_t i = 0; i < stride; ++i) {
            const double d = static_cast<double>(row[i]) - page[y * stride + i];
            sum += d * d;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    const double mse = sum / static_cast<double>(page.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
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
    gPages[0] = Render(1);
    gPages[1] = Render(3);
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
               Psnr(ours, PageOf(v), v.channels), Psnr(turbo, PageOf(v), v.channels));
    }
    return 0;
}
