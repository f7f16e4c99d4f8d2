// gx_FFT at N = 64 and 128 against FFTW; on an A4 300 dpi form page (2480 x 3508, 1 bit), the seed fill of
// its ruling grid against pixSeedfillBinary, and unpacking to 8 bits (and packing back) against
// pixConvert1To8 (and pixThresholdToBinary). Ratios are outside time over ours.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "RatioReporter.h"
#include "framework/gxFill.h"
#include "framework/gxImage.h"
#include "framework/gxPools.h"
#include "framework/gxSignal.h"

namespace {

// The width is a multiple of 8, so kLine is exactly 310 bytes with no padding bits at the row end.
// BM_GxUnpackPack relies on this when it compares whole buffers: inverting a row with padding
// would set bits that stand for no pixel.
constexpr int32_t kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi
constexpr int32_t kLine = (kWidth + 7) / 8;
constexpr int32_t kGrid = 250;  // ruling every 250 pixels, 4 pixels thick
constexpr uint64_t kKey = 0xBE7C;

// The page: a set bit is black here (Leptonica's convention); the framework's pages are inverted.
struct Page {
    // MakePage fills the three forms from one set of pixels, so both libraries work on the same
    // page. The vectors hold kLine * kHeight bytes with the leftmost pixel in the top bit; pix is
    // owned by the page's creator, and main destroys it.
    std::vector<uint8_t> black;  // packed rows, a set bit black
    std::vector<uint8_t> white;  // the same page, a set bit white
    PIX* pix = nullptr;
};

// The benchmark bodies read the page through this pointer. They run inside RunSpecifiedBenchmarks,
// so main has to set it before that call and keep the page alive until it returns.
Page* gPage = nullptr;

// Decides one pixel and draws a random number only inside a text cell that no rule covers, so the
// result depends on the order of the calls. Text can touch a rule: x = 499 passes the text test
// (499 % 37 = 18, 499 % 250 = 249) and lies next to the rule at 500, so a fill of the grid may run
// into some text as well.
bool Ink(int32_t x, int32_t y, std::mt19937& random) {
    const bool rule = (x % kGrid) < 4 || (y % kGrid) < 4;
    const bool text = (y % 50) < 22 && (x % 37) < 20 && (x % kGrid) > 20 && (y % kGrid) > 30;
    return rule || (text && random() % 100 < 35);
}

void MakePage(Page* page) {
    // The fixed seed gives the same page on each run, which keeps times and pixel counts
    // comparable.
    std::mt19937 random(300);
    page->black.assign(size_t(kLine) * kHeight, 0);
    page->pix = pixCreate(kWidth, kHeight, 1);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Ink is asked once per pixel and its answer goes to both forms. A second call would
            // advance the generator and the two pages would differ.
            if (!Ink(x, y, random)) continue;
            // The first pixel of a byte is its highest bit: x = 10 sets 0x20 in byte 1 of the row.
            page->black[size_t(y) * kLine + x / 8] |= uint8_t(0x80 >> (x % 8));
            pixSetPixel(page->pix, x, y, 1);
        }
    }
    page->white = page->black;
    for (uint8_t& b : page->white) b = uint8_t(~b);
}

void BM_GxFFT(benchmark::State& state, int n) {
    // Turns the length into the power of two that gx_FFT takes, 64 into 6 and 128 into 7. Rounding
    // keeps a logarithm that falls just short of a whole number from being cut to the one below.
    const int exponent = int(std::lround(std::log2(n)));
    std::vector<double> samples(n);
    for (int i = 0; i < n; ++i) samples[i] = std::sin(i * 0.3) * 100 + i;
    GX_SIGNAL source{{samples.data(), n * 8, n, 0, 0}, 1.0, 0, 0, 5};
    // The buffers live outside the loop, so what one pass leaves in them is there for the next.
    // They carry the pool mode and kKey, the key that gx_FreeOwner gets after the loop.
    GX_BUF out{nullptr, 0, 0, kKey, GX_MODE_POOL}, c{nullptr, 0, 0, kKey, GX_MODE_POOL},
        s{nullptr, 0, 0, kKey, GX_MODE_POOL}, w{nullptr, 0, 0, kKey, GX_MODE_POOL};
    for (auto _ : state) {
        gx_FFT(GX_POOL_AO, &source, &out, exponent, 1, 1, &c, &s, &w);
        benchmark::DoNotOptimize(out.cpBuf);
    }
    gx_FreeOwner(GX_POOL_AO, kKey);
}

void BM_FftwFFT(benchmark::State& state, int n) {
    auto* in = reinterpret_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    auto* out = reinterpret_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    // FFTW_MEASURE tries out transforms on the arrays and overwrites them, so the samples must be
    // written after planning. The planning time stays outside the measured loop.
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) {
        // The samples are those of BM_GxFFT, with a zero imaginary part because this plan is
        // complex to complex. An out-of-place forward transform leaves its input intact, so the
        // passes all transform the same data.
        in[i][0] = std::sin(i * 0.3) * 100 + i;
        in[i][1] = 0;
    }
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

// Unpacked work image of the page, ink (a clear bit of the white-set page) as 128.
std::vector<uint8_t> WorkImage() {
    // One byte per pixel with rows of kWidth bytes, 8,699,840 bytes in all. The target image
    // carries just the pointer; the row length goes to gx_UnpackBits as an argument.
    std::vector<uint8_t> work(size_t(kWidth) * kHeight);
    GX_IMAGE page{gPage->white.data(), kWidth, kHeight, 300, 300, 1, kLine, 0, 0, {}};
    GX_IMAGE target{work.data(), 0, 0, 0, 0, 0, 0, 0, 0, {}};
    gx_UnpackBits(GX_POOL_FLR, &page, &target, kWidth, 0);
    return work;
}

void BM_GxFillGrid(benchmark::State& state) {
    const std::vector<uint8_t> original = WorkImage();
    std::vector<uint8_t> work = original;
    GX_IMAGE image{work.data(), kWidth, kHeight, 300, 300, 8, kWidth, 0, 0, {}};
    GX_BUF a{nullptr, 0, 0, kKey, GX_MODE_POOL}, b{nullptr, 0, 0, kKey, GX_MODE_POOL};
    GX_REGION region{};
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the unfilled image back before each pass, so that a pass does not start on the
        // result of the one before. The copy of 8.7 MB is kept out of the time.
        memcpy(work.data(), original.data(), work.size());
        state.ResumeTiming();
        // Starts at (1, 1), inside the crossing of the first two rules, and looks for 0x80, the
        // value that ink has in the work image. BM_LeptSeedfillGrid seeds the same pixel.
        gx_FillByMask(GX_POOL_FLR, &image, 1, 1, 0x80, 1, &region, &a, &b);
        benchmark::DoNotOptimize(region);
    }
    // Both fill benchmarks report their pixel count under this name, so one can see whether they
    // covered the same area. The value comes from the last pass.
    state.counters["pixels"] = region.count;
    gx_FreeOwner(GX_POOL_FLR, kKey);
}

void BM_LeptSeedfillGrid(benchmark::State& state) {
    PIX* seed = pixCreate(kWidth, kHeight, 1);
    pixSetPixel(seed, 1, 1, 1);
    l_int32 count = 0;
    for (auto _ : state) {
        // With no destination given, Leptonica allocates a new image on each pass, and that
        // allocation is part of the time. The page is the mask that bounds the growth, and 8 lets
        // the fill step diagonally.
        PIX* filled = pixSeedfillBinary(nullptr, seed, gPage->pix, 8);
        benchmark::DoNotOptimize(filled);
        // Counting and freeing the result are not part of the fill, so they run with the clock
        // stopped.
        state.PauseTiming();
        pixCountPixels(filled, &count, nullptr);
        pixDestroy(&filled);
        state.ResumeTiming();
    }
    state.counters["pixels"] = count;
    pixDestroy(&seed);
}

void BM_GxUnpack(benchmark::State& state) {
    std::vector<uint8_t> work(size_t(kWidth) * kHeight);
    GX_IMAGE page{gPage->white.data(), kWidth, kHeight, 300, 300, 1, kLine, 0, 0, {}};
    GX_IMAGE target{work.data(), 0, 0, 0, 0, 0, 0, 0, 0, {}};
    for (auto _ : state) {
        // The output buffer is made once and reused, while the Leptonica counterpart creates and
        // destroys an image in each timed pass. Keep this in mind when reading the ratio.
        gx_UnpackBits(GX_POOL_FLR, &page, &target, kWidth, 1);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_LeptConvert1To8(benchmark::State& state) {
    for (auto _ : state) {
        // Maps a clear bit to 0 and a set bit to 128, so ink gets the same value as in WorkImage.
        PIX* eight = pixConvert1To8(nullptr, gPage->pix, 0, 128);
        benchmark::DoNotOptimize(eight);
        pixDestroy(&eight);
    }
}

void BM_GxUnpackPack(benchmark::State& state) {
    std::vector<uint8_t> work(size_t(kWidth) * kHeight), packed(size_t(kLine) * kHeight);
    GX_IMAGE page{gPage->white.data(), kWidth, kHeight, 300, 300, 1, kLine, 0, 0, {}};
    GX_IMAGE target{work.data(), 0, 0, 0, 0, 0, 0, 0, 0, {}};
    for (auto _ : state) {
        gx_UnpackBits(GX_POOL_FLR, &page, &target, kWidth, 1);
        gx_PackBits(GX_POOL_FLR, work.data(), kWidth, kHeight, kWidth, kLine, 0, 32, packed.data(),
                    packed.size(), 2, kKey);
        benchmark::DoNotOptimize(packed.data());
    }
    // Compares the last pass with the packed page after the clock has stopped. A mismatch prints a
    // message and does not end the run.
    if (packed != gPage->white) fprintf(stderr, "unpack and pack did not give the page back\n");
}

void BM_LeptConvert1To8AndBack(benchmark::State& state) {
    for (auto _ : state) {
        PIX* eight = pixConvert1To8(nullptr, gPage->pix, 0, 128);
        // Pixels below 64 become set bits, so paper (0) turns to 1 and ink (128) to 0. The result
        // thus has the polarity of the white-set page and not that of the source pix.
        PIX* back = pixThresholdToBinary(eight, 64);
        benchmark::DoNotOptimize(back);
        pixDestroy(&back);
        pixDestroy(&eight);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The machine may be shared: the ratios use the fastest of several repetitions.
    for (benchmark::internal::Benchmark* b : {benchmark::RegisterBenchmark("gx_FFT/64", BM_GxFFT, 64),
                                              benchmark::RegisterBenchmark("gx_FFT/128", BM_GxFFT, 128),
                                              benchmark::RegisterBenchmark("fftw/64", BM_FftwFFT, 64),
                                              benchmark::RegisterBenchmark("fftw/128", BM_FftwFFT, 128)}) {
        // The "min" figure comes from Fastest over the five repetitions, and the single runs are
        // not reported. These four keep the default time unit and the next six use milliseconds;
        // the pairs below stay within one group, so the unit cancels in the ratio.
        b->Repetitions(5)->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
    }
    for (benchmark::internal::Benchmark* b :
         {benchmark::RegisterBenchmark("gx_FillByMask/grid", BM_GxFillGrid),
          benchmark::RegisterBenchmark("pixSeedfillBinary/grid", BM_LeptSeedfillGrid),
          benchmark::RegisterBenchmark("gx_UnpackBits", BM_GxUnpack),
          benchmark::RegisterBenchmark("pixConvert1To8", BM_LeptConvert1To8),
          benchmark::RegisterBenchmark("gx_UnpackBits+gx_PackBits", BM_GxUnpackPack),
          benchmark::RegisterBenchmark("pixConvert1To8+pixThresholdToBinary", BM_LeptConvert1To8AndBack)}) {
        b->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    Page page;
    MakePage(&page);
    gPage = &page;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered ones letter for letter, because the reporter looks times
    // up by them.
    struct Pair {
        const char* what;
        const char* ours;
        const char* theirs;
    } pairs[] = {
        {"FFT N = 64, FFTW / gx_FFT", "gx_FFT/64", "fftw/64"},
        {"FFT N = 128, FFTW / gx_FFT", "gx_FFT/128", "fftw/128"},
        {"grid fill, pixSeedfillBinary / gx_FillByMask", "gx_FillByMask/grid", "pixSeedfillBinary/grid"},
        {"unpack, pixConvert1To8 / gx_UnpackBits", "gx_UnpackBits", "pixConvert1To8"},
        {"unpack + pack, Leptonica / gx_", "gx_UnpackBits+gx_PackBits",
         "pixConvert1To8+pixThresholdToBinary"}};
    printf("\nRatios (above 1: the framework is faster):\n");
    for (const Pair& p : pairs) {
        const double ours = reporter.Time(p.ours), theirs = reporter.Time(p.theirs);
        // A time of 3 for theirs and 2 for ours prints 1.50. When there is no positive time for
        // ours, 0.00 is printed in place of a division by zero.
        printf("  %-48s %.2f\n", p.what, ours > 0 ? theirs / ours : 0.0);
    }
    pixDestroy(&page.pix);
    gx_FreeAllPools();
    return 0;
}
