// A4 at 300 dpi (2480 x 3508, 24 bits) to 100 dpi (827 x 1169): ResizeImage against `vips resize --kernel
// linear` (in process and as a command). Both are compared with the page rendered directly at 100 dpi from
// the same drawing, by PSNR.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "Pnm.h"
#include "core/Memory.h"
#include "core/Resize.h"

namespace {

constexpr long kSrcW = 2480, kSrcH = 3508;  // A4 at 300 dpi
constexpr long kDstW = 827, kDstH = 1169;   // A4 at 100 dpi

// Channel levels on the 0 to 255 scale, kept as doubles so that samples can be summed and may
// exceed the range until Render clamps them.
struct Rgb {
    double r, g, b;
};

// The page, as a function of the position in inches: paper, a photo block of smooth colour waves, text lines
// of dark strokes, and a row of colour patches.
Rgb Page(double x, double y) {
    // The blue channel climbs with u and can pass 255: near u = 3.8 it reaches 60 + 190 + 20 =
    // 270.
    if (x >= 0.8 && x < 4.6 && y >= 0.8 && y < 3.8) {
        const double u = x - 0.8, v = y - 0.8;
        return {128 + 90 * std::sin(2 * M_PI * u / 0.9) * std::cos(2 * M_PI * v / 1.3),
                128 + 80 * std::cos(2 * M_PI * (u + v) / 0.7),
                60 + 50 * u + 20 * std::sin(2 * M_PI * v / 0.35)};
    }
    // Lines repeat every 0.25 inch with ink in the first 0.11. Words repeat every 0.9 inch with
    // 0.72 of ink, shifted by 0.37 from line to line so that the gaps don't align. The 31 strokes
    // per inch are about 9.7 pixels apart at 300 dpi and 3.2 at 100 dpi. Points between the
    // strokes fall through to the paper colour.
    if (y >= 4.2 && y < 10.2 && x >= 0.8 && x < 7.4) {
        const double line = std::fmod(y - 4.2, 0.25);
        const double word = std::fmod(x - 0.8 + 0.37 * std::floor((y - 4.2) / 0.25), 0.9);
        const double stroke = std::fmod(x * 31.0, 1.0);
        if (line < 0.11 && word < 0.72 && stroke < 0.45) return {25, 25, 35};
    }
    if (y >= 10.4 && y < 11.0 && x >= 0.8 && x < 7.6) {
        static const Rgb patches[] = {{220, 30, 30}, {30, 180, 40},   {30, 60, 210},   {240, 220, 30},
                                      {20, 20, 20},  {128, 128, 128}, {200, 100, 180}, {90, 200, 220}};
        // Eight patches of 0.85 inch fill the 6.8 inches: x = 2.6 gives 1.8 / 0.85 = 2.1, so patch
        // 2. The minimum keeps rounding at the right edge inside the array.
        return patches[std::min<long>(7, static_cast<long>((x - 0.8) / 0.85))];
    }
    return {242, 240, 235};
}

// Renders the page at `dpi`, each pixel the mean of n x n samples over its area.
std::vector<uint8_t> Render(long width, long height, double dpi, int n) {
    std::vector<uint8_t> out(static_cast<size_t>(width * height * 3));
    for (long py = 0; py < height; ++py) {
        for (long px = 0; px < width; ++px) {
            Rgb sum{0, 0, 0};
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    // Samples sit at the centres of an n x n grid: for n = 3 at 1/6, 1/2 and 5/6
                    // of the pixel.
                    const Rgb c = Page((px + (i + 0.5) / n) / dpi, (py + (j + 0.5) / n) / dpi);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                }
            }
            uint8_t* p = &out[static_cast<size_t>((py * width + px) * 3)];
            const double k = 1.0 / (n * n);
            // Adding 0.5 makes the truncating cast round to nearest, and the clamp has to come
            // before the cast because a level outside 0 to 255 does not fit the byte.
            p[0] = static_cast<uint8_t>(std::clamp(sum.r * k + 0.5, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(sum.g * k + 0.5, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(sum.b * k + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

// Shared by the benchmarks and RegionPsnr through gSetup. The vips members stay empty until the
// first successful in-process vips run.
struct Setup {
    std::filesystem::path dir;
    std::vector<uint8_t> page;   // 300 dpi
    std::vector<uint8_t> truth;  // 100 dpi, rendered directly
    std::vector<uint8_t> vips;   // vips' result
    long vipsW = 0, vipsH = 0;
};
Setup* gSetup = nullptr;

// Filled by Collector as results arrive; a benchmark that was filtered out leaves its time at 0.
double gOursMs = 0, gVips1Ms = 0, gVipsNMs = 0, gCommandMs = 0;

void BM_ResizeImage(benchmark::State& state) {
    uint8_t* dst = nullptr;
    for (auto _ : state) {
        // Rows are packed without padding: 2480 * 3 = 7440 bytes in and 827 * 3 = 2481 out, the
        // layout the truth image has too.
        const long r = ResizeImage(gSetup->page.data(), kSrcW, kSrcH, kSrcW * 3, 4, &dst, kDstW, kDstH,
                                   kDstW * 3, 4, 24, 3);
        if (r != 0) state.SkipWithError("ResizeImage failed");
        benchmark::DoNotOptimize(dst);
    }
    FreeMemory(dst);
}

// vips in the same process, the page in memory, the result written to memory so that it is computed.
void VipsResize(benchmark::State& state, int threads) {
    // 0 restores the libvips default, which follows the machine's processor count unless the
    // environment sets another.
    vips_concurrency_set(threads);
    for (auto _ : state) {
        // Wraps the page's memory without copying it, so the page must outlive the image.
        VipsImage* in = vips_image_new_from_memory(gSetup->page.data(), gSetup->page.size(), kSrcW, kSrcH, 3,
                                                   VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        // The two scales differ slightly, 827 / 2480 = 0.33347 and 1169 / 3508 = 0.33324, so the
        // height needs its own factor to come out at 1169.
        if (in == nullptr || vips_resize(in, &out, double(kDstW) / kSrcW, "vscale", double(kDstH) / kSrcH,
                                         "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        // Only the first result is kept for the PSNR, so a single iteration bears the cost of the
        // copy.
        if (gSetup->vips.empty()) {
            gSetup->vips.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
            gSetup->vipsW = out->Xsize;
            gSetup->vipsH = out->Ysize;
        }
        // The written pixels and both image references belong to the caller and are released on
        // every pass; otherwise memory would grow with the iteration count.
        g_free(pixels);
        g_object_unref(out);
        g_object_unref(in);
    }
}

void BM_VipsResizeLinear1Thread(benchmark::State& state) {
    VipsResize(state, 1);
}
void BM_VipsResizeLinearThreads(benchmark::State& state) {
    VipsResize(state, 0);
}

// The command line tool: process start, PPM load, resize and PPM save.
void BM_VipsResizeCommand(benchmark::State& state) {
    const std::string command = "vips resize " + (gSetup->dir / "page.ppm").string() + " " +
                                (gSetup->dir / "vips.ppm").string() + " " +
                                std::to_string(double(kDstW) / kSrcW) + " --vscale " +
                                std::to_string(double(kDstH) / kSrcH) + " --kernel linear";
    for (auto _ : state) RunCommand(command);
}

// Keeps the times for the summary while the usual table is still printed. Names are matched by
// prefix because the library appends settings such as the minimum time to them.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The adjusted time comes in the run's own unit; anything but milliseconds is taken as
            // nanoseconds.
            const double ms =
                run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_ResizeImage", 0) == 0) gOursMs = ms;
            if (name.rfind("BM_VipsResizeLinear1Thread", 0) == 0) gVips1Ms = ms;
            if (name.rfind("BM_VipsResizeLinearThreads", 0) == 0) gVipsNMs = ms;
            if (name.rfind("BM_VipsResizeCommand", 0) == 0) gCommandMs = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_ResizeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_VipsResizeLinear1Thread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_VipsResizeLinearThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// Each iteration starts a process and loads and saves files, so a fixed count of ten replaces the
// minimum time.
BENCHMARK(BM_VipsResizeCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// PSNR of `image` against the truth over the rectangle [x0, x1) x [y0, y1) of 100 dpi pixels.
double RegionPsnr(const std::vector<uint8_t>& image, long width, long x0, long y0, long x1, long y1) {
    double sum = 0;
    for (long y = y0; y < y1; ++y) {
        for (long x = x0 * 3; x < x1 * 3; ++x) {
            // Each image is indexed with its own row width, since the vips result may be wider
            // than the truth.
            const double d = double(image[static_cast<size_t>(y * width * 3 + x)]) -
                             gSetup->truth[static_cast<size_t>(y * kDstW * 3 + x)];
            sum += d * d;
        }
    }
    // The sum becomes a mean over pixels and channels: a mean squared error of 65.025 gives 10 *
    // log10(1000) = 30 dB. Identical regions give infinity.
    return 10 * std::log10(255.0 * 255.0 / (sum / double((x1 - x0) * (y1 - y0) * 3)));
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (VIPS_INIT(argv[0]) != 0) return 1;
    // Turns off the operation cache, so no iteration can be answered with an earlier result.
    vips_cache_set_max(0);
    Setup setup;
    char pattern[] = "/tmp/resize-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    setup.dir = pattern;
    // 3 samples per pixel side at 300 dpi and 9 at 100 dpi both step by 1/900 inch, so source and
    // truth sample the drawing on the same grid.
    setup.page = Render(kSrcW, kSrcH, 300.0, 3);
    setup.truth = Render(kDstW, kDstH, 100.0, 9);
    // Has to be set before the benchmarks run, as they reach the images through it.
    gSetup = &setup;
    PnmImage page{'6', kSrcW, kSrcH, setup.page};
    if (!WritePnm((setup.dir / "page.ppm").string(), page)) return 1;

    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    uint8_t* ours = nullptr;
    // Run once more outside the timing, because the benchmark frees its own result.
    ResizeImage(setup.page.data(), kSrcW, kSrcH, kSrcW * 3, 4, &ours, kDstW, kDstH, kDstW * 3, 4, 24, 3);
    const std::vector<uint8_t> oursImage(ours, ours + kDstW * kDstH * 3);
    FreeMemory(ours);
    // The vips image is empty if its in-process benchmarks were filtered out or failed. A smaller
    // one would make RegionPsnr read beyond its rows, while a larger one is accepted.
    if (setup.vips.empty() || setup.vipsW < kDstW || setup.vipsH < kDstH) {
        fprintf(stderr, "no vips result of %ldx%ld\n", kDstW, kDstH);
        return 1;
    }
    // The bounds are the drawing's inches times 100: the photo block from 0.8 to 4.6 inches across
    // becomes columns 80 to 460.
    struct Region {
        const char* name;
        long x0, y0, x1, y1;
    } regions[] = {{"whole page", 0, 0, kDstW, kDstH},
                   {"photo block", 80, 80, 460, 380},
                   {"text lines", 80, 420, 740, 1020},
                   {"colour patches", 80, 1040, 760, 1100}};
    printf("\nA4 300 dpi -> 100 dpi, 24 bits: %ldx%ld -> %ldx%ld (vips %ldx%ld)\n", kSrcW, kSrcH, kDstW,
           kDstH, setup.vipsW, setup.vipsH);
    printf(
        "  time: ResizeImage %.2f ms; vips linear %.2f ms on 1 thread, %.2f ms on its thread pool, %.2f ms "
        "as "
        "a command (with PPM load and save)\n",
        gOursMs, gVips1Ms, gVipsNMs, gCommandMs);
    // Above 1 means ResizeImage took less time than vips.
    printf("  time ratio vips/ours: %.2f (1 thread), %.2f (thread pool)\n", gVips1Ms / gOursMs,
           gVipsNMs / gOursMs);
    printf("  PSNR against the page rendered at 100 dpi (dB):\n");
    for (const Region& r : regions) {
        printf("    %-15s ours %6.2f   vips %6.2f\n", r.name,
               RegionPsnr(oursImage, kDstW, r.x0, r.y0, r.x1, r.y1),
               RegionPsnr(setup.vips, setup.vipsW, r.x0, r.y0, r.x1, r.y1));
    }
    std::filesystem::remove_all(setup.dir);
    vips_shutdown();
    return 0;
}
