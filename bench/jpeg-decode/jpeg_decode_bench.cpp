// Decodes two A4 300 dpi pages (2480 x 3508, quality 85), the noisy bench page and a clean document page
// (paper, lines of dark text, a coloured heading and stamp), in gray and in colour at 4:2:0, 4:2:2 and
// 4:4:4 with our decoder, whole and in 16-line bands, and with libjpeg-turbo at the same settings
// (fast integer IDCT, no smoothing); prints our time over libjpeg-turbo's per page and sampling (fastest
// of five repetitions each) and the PSNR of both outputs against the page. Run once as is and once with
// JSIMD_FORCENONE=1.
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

#include "JpegTestSupport.h"
#include "RatioReporter.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpegLib.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct Sampling {
    const char* name;
    int channels;
    int h, v;  // luma sampling factors; chroma is 1 x 1
};

const Sampling kSamplings[] = {{"gray", 1, 1, 1}, {"420", 3, 2, 2}, {"422", 3, 2, 1}, {"444", 3, 1, 1}};

// A clean document page: paper at 247, lines of text-like strokes in dark blue-black, a heading in
// blue and a red stamp on the colour page.
jpegtest::Image CleanPage(int channels) {
    jpegtest::Image page;
    page.width = kWidth;
    page.height = kHeight;
    page.channels = channels;
    page.pixels.assign(size_t(kWidth) * kHeight * channels, 247);
    for (int y = 300; y < kHeight - 300; ++y) {
        const bool heading = y < 420, textLine = (y % 50) < 24;
        if (!heading && !textLine) continue;
        for (int x = 250; x < kWidth - 250; ++x) {
            const int column = x % 14;
            const bool stroke = heading
                                    ? (x % 40) < 30 && ((x / 40 + y / 6) % 4) != 0
                                    : column < 9 && (column < 2 || (y % 50) < 3 || ((x / 14 + y) % 7) == 0);
            if (!stroke || (x / 14 + y / 50) % 11 == 0) continue;
            uint8_t* p = &page.pixels[(size_t(y) * kWidth + x) * channels];
            if (channels == 1) {
                p[0] = 28;
            } else {
                p[0] = heading ? 30 : 25, p[1] = heading ? 60 : 28, p[2] = heading ? 160 : 40;
            }
        }
    }
    if (channels == 3) {
        for (int y = 2900; y < 3200; ++y)
            for (int x = 1800; x < 2150; ++x) {
                const int dx = x - 1975, dy = y - 3050, r2 = dx * dx + dy * dy;
                if (r2 > 150 * 150 || r2 < 130 * 130) continue;
                uint8_t* p = &page.pixels[(size_t(y) * kWidth + x) * 3];
                p[0] = 200, p[1] = 40, p[2] = 50;
            }
    }
    return page;
}

const jpegtest::Image& Original(int channels, bool clean) {
    static const jpegtest::Image gray = jpegtest::MakePage(kWidth, kHeight, 1, 11);
    static const jpegtest::Image colour = jpegtest::MakePage(kWidth, kHeight, 3, 11);
    static const jpegtest::Image cleanGray = CleanPage(1);
    static const jpegtest::Image cleanColour = CleanPage(3);
    if (clean) return channels == 1 ? cleanGray : cleanColour;
    return channels == 1 ? gray : colour;
}

// A sampling of one of the two pages.
struct Case {
    const Sampling* sampling;
    bool clean;
    std::string name;  // "420" for the bench page, "clean/420" for the document page
};

std::vector<uint8_t> Encode(const Case& c) {
    const Sampling& s = *c.sampling;
    const jpegtest::Image& page = Original(s.channels, c.clean);
    return jpegtest::LibjpegEncode(page.pixels.data(), kWidth, kHeight, s.channels,
                                   s.channels == 1 ? JCS_GRAYSCALE : JCS_RGB, 85, s.h, s.v);
}

const std::vector<uint8_t>& Page(const Case& c) {
    static std::map<std::string, std::vector<uint8_t>> pages;
    auto it = pages.find(c.name);
    if (it == pages.end()) it = pages.emplace(c.name, Encode(c)).first;
    return it->second;
}

// Our decoder into `band` (a page or one band of `bandLines` rows, reused as libjpeg-turbo's
// buffer is), each band copied into `out` when given; false on a failure.
bool DecodeOurs(const std::vector<uint8_t>& jpeg, int channels, int bandLines, std::vector<uint8_t>* band,
                std::vector<uint8_t>* out) {
    const int64_t stride = static_cast<int64_t>(kWidth) * channels;
    const int64_t lines = bandLines == 0 ? kHeight : bandLines;
    band->resize(static_cast<size_t>(stride * lines));
    int32_t id = 0;
    if (LMJPGWriteJFIF(&id, jpeg.data(), jpeg.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) != JPGMsg_Ok)
        return false;
    for (int64_t y = 0; y < kHeight; y += lines) {
        if (LMJPGJpegDecoderStrip(&id, band->data(), channels * 8, 1, y, lines, stride) != JPGMsg_Ok)
            return false;
        if (out != nullptr) {
            const int64_t rows = std::min<int64_t>(lines, kHeight - y);
            std::copy_n(band->begin(), rows * stride, out->begin() + y * stride);
        }
    }
    benchmark::DoNotOptimize(band->data());
    return true;
}

void DecodeLibjpeg(const std::vector<uint8_t>& jpeg, int channels, std::vector<uint8_t>* out) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = static_cast<size_t>(kWidth) * static_cast<size_t>(channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i) {
            const size_t y = std::min<size_t>(cinfo.output_scanline + static_cast<size_t>(i), kHeight - 1);
            rows[i] = &(*out)[y * rowBytes];
        }
        jpeg_read_scanlines(&cinfo, rows, 16);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out->data());
}

void Ours(benchmark::State& state, const Case* c, int bandLines) {
    const std::vector<uint8_t>& jpeg = Page(*c);
    std::vector<uint8_t> band;
    for (auto _ : state) {
        if (!DecodeOurs(jpeg, c->sampling->channels, bandLines, &band, nullptr)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
}

void LibjpegTurbo(benchmark::State& state, const Case* c) {
    const std::vector<uint8_t>& jpeg = Page(*c);
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * c->sampling->channels * kHeight);
    for (auto _ : state) DecodeLibjpeg(jpeg, c->sampling->channels, &buffer);
}

jpegtest::Image AsImage(std::vector<uint8_t> pixels, int channels) {
    jpegtest::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.channels = channels;
    image.pixels = std::move(pixels);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // The machine may be shared: the ratios use the fastest of several repetitions.
    static std::vector<Case> cases;
    for (bool clean : {false, true})
        for (const Sampling& s : kSamplings)
            cases.push_back({&s, clean, std::string(clean ? "clean/" : "") + s.name});
    for (const Case& c : cases) {
        for (benchmark::internal::Benchmark* b :
             {benchmark::RegisterBenchmark((c.name + "/ours/whole").c_str(), Ours, &c, 0),
              benchmark::RegisterBenchmark((c.name + "/ours/bands16").c_str(), Ours, &c, 16),
              benchmark::RegisterBenchmark((c.name + "/libjpeg-turbo").c_str(), LibjpegTurbo, &c)}) {
            b->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ComputeStatistics("min", Fastest)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    const char* forceNone = getenv("JSIMD_FORCENONE");
    const bool simd = forceNone == nullptr || std::string(forceNone) != "1";
    printf("A4 300 dpi page %dx%d, quality 85; libjpeg-turbo SIMD %s\n", kWidth, kHeight,
           simd ? "on" : "off (JSIMD_FORCENONE=1)");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : cases) {
        const Sampling& s = *c.sampling;
        const std::string& name = c.name;
        const double reference = reporter.Time(name + "/libjpeg-turbo");
        if (reference <= 0) continue;
        const std::vector<uint8_t>& jpeg = Page(c);
        const size_t bytes = static_cast<size_t>(kWidth) * s.channels * kHeight;
        std::vector<uint8_t> ours(bytes), theirs(bytes);
        std::vector<uint8_t> scratch;
        const bool decoded = DecodeOurs(jpeg, s.channels, 0, &scratch, &ours);
        DecodeLibjpeg(jpeg, s.channels, &theirs);
        const jpegtest::Image& page = Original(s.channels, c.clean);
        const jpegtest::Difference a = jpegtest::Compare(AsImage(ours, s.channels), page);
        const jpegtest::Difference b = jpegtest::Compare(AsImage(theirs, s.channels), page);
        const jpegtest::Difference between =
            jpegtest::Compare(AsImage(ours, s.channels), AsImage(theirs, s.channels));
        uint64_t hash = 0xcbf29ce484222325ull;  // of our output, to compare decoder versions
        for (uint8_t v : ours) hash = (hash ^ v) * 0x100000001b3ull;
        printf(
            "%s (%zu bytes): ratio ours/libjpeg-turbo (SIMD %s) whole %.2f, 16-line bands %.2f; PSNR ours "
            "%.2f dB, "
            "libjpeg-turbo %.2f dB, ours against libjpeg-turbo max %d; our output %016llx%s\n",
            name.c_str(), jpeg.size(), simd ? "on" : "off", reporter.Time(name + "/ours/whole") / reference,
            reporter.Time(name + "/ours/bands16") / reference, a.psnr, b.psnr, between.maxAbs,
            static_cast<unsigned long long>(hash), decoded ? "" : " (our decode failed)");
    }
    benchmark::Shutdown();
    return 0;
}
