// Filter kernels, convolution, YCbCr conversion, the workers' pixel rules and the entry operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "filter/FConvolveWide.h"
#include "filter/FFilter.h"
#include "include/Lumetra.h"

namespace {

// A sum of 4096 means unit gain at shift 12. The helper returns a value, so it has to use EXPECT:
// the ASSERT macros only compile in functions returning void.
int KernelSum(int type, int radius) {
    int32_t k[225], w = 0, h = 0, n = 0;
    EXPECT_EQ(fGetFixedFilter(k, &w, &h, &n, type, radius, 12), 1);
    return std::accumulate(k, k + n, 0);
}

TEST(FixedFilter, KernelSums) {
    // Most sums fall short of 4096, and callers see that as slight darkening, so the exact values
    // are pinned. The type 1 sums are those of equal, truncated taps: 4096 / 121 cut to 33, times
    // 121, is 3993 for radius 5.
    const struct {
        int type, radius, sum;
    } cases[] = {{2, 1, 4096}, {2, 2, 4091}, {2, 3, 4068}, {2, 4, 4060}, {2, 5, 4035},
                 {2, 6, 4025}, {2, 7, 3992}, {1, 1, 4095}, {1, 5, 3993}, {1, 7, 4050}};
    for (const auto& c : cases) EXPECT_EQ(KernelSum(c.type, c.radius), c.sum) << c.type << " r" << c.radius;
}

TEST(FixedFilter, Taps) {
    int32_t k[225], w = 0, h = 0, n = 0;
    // The radius-1 kernel is 1 2 1, 2 4 2, 1 2 1 in units of 4096 / 16 = 256, which is why it
    // alone reaches the full 4096 among the smooth kernels.
    ASSERT_EQ(fGetFixedFilter(k, &w, &h, &n, 2, 1, 12), 1);
    EXPECT_EQ(std::vector<int32_t>(k, k + 9),
              (std::vector<int32_t>{256, 512, 256, 512, 1024, 512, 256, 512, 256}));
    ASSERT_EQ(fGetFixedFilter(k, &w, &h, &n, 2, 2, 12), 1);
    // Only the top three of the five rows are compared. With the lower two mirrored the sum is 2 x
    // 214 + 2 x 917 + 1829 = 4091, the value pinned in KernelSums.
    EXPECT_EQ(std::vector<int32_t>(k, k + 15),
              (std::vector<int32_t>{14, 50, 86, 50, 14, 50, 222, 373, 222, 50, 86, 373, 911, 373, 86}));
    ASSERT_EQ(fGetFixedFilter(k, &w, &h, &n, 2, 3, 12), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(n, 49);
    // Index 24 is row 3, column 3 of the 7 x 7 kernel, its centre; 0 and 48 are opposite corners.
    EXPECT_EQ(k[24], 468);
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(k[48], 0);
    // From radius 5 on the outer ring is 0.
    ASSERT_EQ(fGetFixedFilter(k, &w, &h, &n, 2, 5, 12), 1);
    // For side 11 these are the first row, the last row (from index 110), the first column and the
    // last column.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(k[i], 0);
        EXPECT_EQ(k[110 + i], 0);
        EXPECT_EQ(k[i * 11], 0);
        EXPECT_EQ(k[i * 11 + 10], 0);
    }
}

TEST(FixedFilter, Refusals) {
    // The sizes start at 9 so that the checks below can tell a value written by a refused call
    // from one left alone.
    int32_t k[225], w = 9, h = 9, n = 9;
    EXPECT_EQ(fGetFixedFilter(nullptr, &w, &h, &n, 2, 1, 12), -10);
    EXPECT_EQ(fGetFixedFilter(k, &w, &h, &n, 2, 8, 12), -2);
    // A radius out of range clears the width instead of leaving the old 9.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(fGetFixedFilter(k, &w, &h, &n, 2, 1, 13), -2);
    EXPECT_EQ(fGetFixedFilter(k, &w, &h, &n, 3, 2, 12), -2);
    // An unknown type is refused only after the sizes are set: radius 2 still reports side 5 and
    // 25 taps next to the error code. Callers must therefore test the result, not the sizes.
    EXPECT_EQ(w, 5);
    EXPECT_EQ(n, 25);
    uint8_t a[4] = {}, b[4] = {};
    EXPECT_EQ(fConvolveAtCenter_8u(a, b, k, 3, 3, 9, 8, 1, 2, 2, 2, 2, 13), -2);
    // The same argument pattern passes with shift 16 in the YCbCr tests, so 17 is the value under
    // test.
    EXPECT_EQ(fConvertRGBToYCbCr_8u_C3(a, b, 1, 8, 3, 1, 1, 3, 3, 17), -2);
}

// The convolution with a kernel, on the AVX2 path (where the processor has it) or tap by tap.
std::vector<uint8_t> Convolved(bool wide, const std::vector<uint8_t>& src, const int32_t* k, int side,
                               int step, int width, int height, int stride, int shift) {
    // The switch outlives the call, so it is turned back on before returning. The checks in
    // between are EXPECT, which do not leave the function early and so cannot skip that step.
    lumetra_filter::AllowWideConvolution(wide);
    // Bytes the convolution does not write keep the 7. The caller compares whole buffers, so a
    // stray write on just one of the paths shows up as a difference.
    std::vector<uint8_t> dst(src.size(), 7);
    // Starting at byte 1 selects the middle channel of three-byte pixels and, for gray, moves the
    // page off the start of the buffer.
    EXPECT_EQ(fConvolveAtCenter_8u(src.data() + 1, dst.data() + 1, k, side, side, side * side, 8, step, width,
                                   height, stride, stride, shift),
              1);
    // Source and destination are now the same memory, so a row overwritten before its neighbours
    // have used it would change the result.
    std::vector<uint8_t> inPlace = src;
    EXPECT_EQ(fConvolveAtCenter_8u(inPlace.data() + 1, inPlace.data() + 1, k, side, side, side * side, 8,
                                   step, width, height, stride, stride, shift),
              1);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            // Only the processed channel can be compared: the bytes between hold 7 in one buffer
            // and source data in the other.
            const size_t at = size_t(1 + y * stride + x * step);
            EXPECT_EQ(inPlace[at], dst[at]) << "in place, " << x << ", " << y;
        }
    lumetra_filter::AllowWideConvolution(true);
    return dst;
}

// Both paths give the same bytes: smooth and box kernels of every radius at shifts 12, 8 and 0, a sharpening
// kernel with negative taps, a kernel not mirror-symmetric (tap by tap on both), pages of 1 x 1 to 37 x 23
// pixels, gray and the middle channel of 3-byte pixels, noise and a saturated page; in place the same.
TEST(Convolution, WidePathEqualsTapByTap) {
    std::mt19937 random(18112);
    const bool avx2 = __builtin_cpu_supports("avx2");
    // Widths 15, 16 and 17 lie on both sides of a multiple of 16. On the 1 x 1 page every tap but
    // the centre one falls outside the image.
    const struct { int width, height; } sizes[] = {{1, 1}, {2, 3}, {15, 4}, {16, 16}, {17, 9}, {37, 23}};
    std::vector<std::vector<int32_t>> kernels;
    std::vector<int> sides;
    for (int type : {1, 2}) {
        for (int radius = 1; radius <= 7; ++radius) {
            int32_t k[225], w = 0, h = 0, n = 0;
            ASSERT_EQ(fGetFixedFilter(k, &w, &h, &n, type, radius, 12), 1);
            kernels.emplace_back(k, k + n);
            sides.push_back(w);
        }
    }
    // A lone 255 among zeros gives 7000 x 255 / 4096, about 435, and a lone 0 among 255s gives a
    // negative sum, so both paths must limit at both ends of the byte range alike.
    kernels.push_back({-300, -500, -300, -500, 7000, -500, -300, -500, -300});
    sides.push_back(3);
    kernels.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9});
    sides.push_back(3);
    for (size_t i = 0; i < kernels.size(); ++i) {
        const int32_t* k = kernels[i].data();
        const int side = sides[i];
        // A smaller shift raises the gain: a kernel summing to 4096 multiplies by 16 at shift 8
        // and by 4096 at shift 0, which pushes nearly all results to the upper limit.
        for (int shift : {12, 8, 0}) {
            // Comparing the ends of the first row is enough for this list: 1 against 3 singles out
            // the 1-to-9 kernel. A new kernel with equal ends but no mirror symmetry elsewhere
            // would need a fuller test.
            const bool symmetric = kernels[i][0] == kernels[i][size_t(side) - 1];
            // Without this check the comparison below could pass with both runs going tap by tap.
            // The choice of path is asserted at shift 12 only; the bytes are compared at every
            // shift.
            if (avx2 && shift == 12) {
                EXPECT_EQ(lumetra_filter::WideConvolutionFits(k, side, side, side * side, shift), symmetric)
                    << "kernel " << i;
            }
            for (const auto& size : sizes) {
                for (int step : {1, 3}) {
                    for (int saturated : {0, 1}) {
                        const int stride = size.width * step + 5;
                        // The two extra bytes leave room for the page to start at byte 1 in
                        // Convolved.
                        std::vector<uint8_t> src(size_t(stride) * size.height + 2);
                        // A page of 255 gives the largest sums, for example 255 x 4096 = 1044480,
                        // far beyond 16 bits.
                        for (uint8_t& v : src) v = saturated ? 255 : uint8_t(random());
                        const auto wide =
                            Convolved(true, src, k, side, step, size.width, size.height, stride, shift);
                        const auto taps =
                            Convolved(false, src, k, side, step, size.width, size.height, stride, shift);
                        ASSERT_EQ(wide, taps) << "kernel " << i << " shift " << shift << " " << size.width
                                              << " x " << size.height << " step " << step;
                    }
                }
            }
        }
    }
}

// A uniform page at strength 100 gives the kernel's sum times the level.
TEST(Blur, UniformPageShowsKernelSum) {
    // The radius-7 smooth kernel sums to 3992, so white becomes 255 x 3992 / 4096 = 248.5, rounded
    // to 249. Radius 3 gives 255 x 4068 / 4096 = 253.3, so 253.
    const struct {
        int radius;
        uint8_t want;
    } cases[] = {{1, 255}, {3, 253}, {7, 249}};
    for (const auto& c : cases) {
        std::vector<uint8_t> page(20 * 9, 255);
        ASSERT_EQ(LMFBlur_8u_C1(page.data(), page.data(), 0, 8, 1, 20, 9, 20, 20, 2, c.radius, 100), 1);
        // The border pixels are included, so taps beyond the edge must still contribute the page's
        // level; reading them as 0 would darken the rim.
        for (uint8_t v : page) ASSERT_EQ(v, c.want) << "radius " << c.radius;
    }
}

TEST(Blur, StrengthHalfAveragesSourceAndBlur) {
    std::mt19937 rng(4);
    std::vector<uint8_t> src(31 * 17), full(src.size()), half(src.size());
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    ASSERT_EQ(LMFBlur_8u_C1(src.data(), full.data(), 0, 8, 1, 31, 17, 31, 31, 2, 2, 100), 1);
    ASSERT_EQ(LMFBlur_8u_C1(src.data(), half.data(), 0, 8, 1, 31, 17, 31, 31, 2, 2, 50), 1);
    // Halves round up: a blurred 11 and a source 20 give (11 + 20 + 1) >> 1 = 16.
    for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(half[i], (full[i] + src[i] + 1) >> 1) << i;
}

// Every worker gives the same bytes on its AVX2 paths and on the baseline ones: gray and colour (channel by
// channel and on luminance), each kernel type, radii 1, 3 and 7, low and high strengths and thresholds.
TEST(Workers, Avx2PathsEqualBaseline) {
    using Simple = int (*)(const uint8_t*, uint8_t*, long, int, int, int, int, int, int, int, int, int);
    using Masked = int (*)(const uint8_t*, uint8_t*, long, int, int, int, int, int, int, int, int, int, int);
    // Both tables list two gray workers, then two colour ones. The loop relies on it: f below 4
    // indexes the first table, f - 4 the second, and f % 4 >= 2 means colour in either.
    const Simple simple[] = {LMFBlur_8u_C1, LMFSharpen_8u_C1, LMFBlur_8u_C3, LMFSharpen_8u_C3};
    const Masked masked[] = {LMFUnsharpMask_8u_C1, LMFUnblurMask_8u_C1, LMFUnsharpMask_8u_C3,
                             LMFUnblurMask_8u_C3};
    std::mt19937 random(18110);
    const int width = 45, height = 21;
    for (int f = 0; f < 8; ++f) {
        const bool colour = f % 4 >= 2;
        const int bpp = colour ? 3 : 1, stride = width * bpp + 3;
        for (int type : {1, 2}) {
            for (int radius : {1, 3, 7}) {
                for (int amount : {30, 100}) {
                    std::vector<uint8_t> src(size_t(stride) * height);
                    // At least a quarter of the bytes are forced to 255, so the upper limit is met
                    // often as well as the middle levels.
                    for (uint8_t& v : src) v = uint8_t(random() % 4 == 0 ? 255 : random());
                    std::vector<uint8_t> out[2];
                    for (int wide : {0, 1}) {
                        lumetra_filter::AllowWideConvolution(wide == 1);
                        // Both outputs start from the same zeros, so row padding left alone
                        // compares equal and a write into it on one path does not.
                        out[wide].assign(src.size(), 0);
                        const int r =
                            f < 4 ? simple[f](src.data(), out[wide].data(), colour ? 1 : 0, 8, bpp, width,
                                              height, stride, stride, type, radius, amount)
                                  : masked[f - 4](src.data(), out[wide].data(), colour ? 1 : 0, 8, bpp, width,
                                                  height, stride, stride, type, radius, 20, amount);
                        ASSERT_EQ(r, 1);
                    }
                    // The last pass already left the switch on; setting it here keeps the state
                    // right whatever order the two passes run in.
                    lumetra_filter::AllowWideConvolution(true);
                    ASSERT_EQ(out[0], out[1])
                        << "worker " << f << " type " << type << " radius " << radius << " amount " << amount;
                }
            }
        }
    }
}

// One row [a, 100, c] with the radius-1 box: the centre's blurred value is 90 for a = c = 85, 60 for 40.
TEST(Workers, PixelRules) {
    // With neighbours of 85 the difference from the blur is 10, so strength 100 gives 100 + 10 and
    // strength 400 gives 100 + 40. For the unsharp mask 10 is under the threshold 27 and the pixel
    // stays, while neighbours of 40 give 100 + 40 x 80 % = 132.
    const struct {
        const char* name;
        uint8_t side;
        int which;  // 0 sharpen, 1 unsharp mask
        int strength, threshold;
        uint8_t want;
    } cases[] = {
        {"sharpen 100", 85, 0, 100, 0, 110},
        {"sharpen 400", 85, 0, 400, 0, 140},
        {"unsharp small difference", 85, 1, 80, 27, 100},
        {"unsharp 40", 40, 1, 80, 27, 132},
    };
    for (const auto& c : cases) {
        const uint8_t src[3] = {c.side, 100, c.side};
        uint8_t dst[3] = {};
        // The table holds strength before threshold, but the unsharp worker takes the threshold
        // first.
        const int r =
            c.which == 0 ? LMFSharpen_8u_C1(src, dst, 0, 8, 1, 3, 1, 3, 3, 1, 1, c.strength)
                         : LMFUnsharpMask_8u_C1(src, dst, 0, 8, 1, 3, 1, 3, 3, 1, 1, c.threshold, c.strength);
        ASSERT_EQ(r, 1) << c.name;
        // Only the centre is checked, as the worked values hold for its neighbourhood and not for
        // the two end pixels.
        EXPECT_EQ(dst[1], c.want) << c.name;
    }
    // The blurred centre is (175 + 250 + 175) / 3 = 200, so sharpening by 100 aims at 300 and must
    // stop at 255 rather than wrap.
    const uint8_t bright[3] = {175, 250, 175};
    uint8_t out[3];
    ASSERT_EQ(LMFSharpen_8u_C1(bright, out, 0, 8, 1, 3, 1, 3, 3, 1, 1, 100), 1);
    EXPECT_EQ(out[1], 255);
}

TEST(Workers, Refusals) {
    // A null source gives -10, a value out of range -2. Several values sit one past an accepted
    // one: blur strength 101 after 100, sharpen strength 401 after 400, radius 8 after 7.
    uint8_t a[12] = {}, b[12] = {};
    EXPECT_EQ(LMFBlur_8u_C1(nullptr, b, 0, 8, 1, 2, 2, 2, 2, 2, 1, 50), -10);
    EXPECT_EQ(LMFBlur_8u_C1(a, b, 0, 8, 3, 2, 2, 2, 2, 2, 1, 50), -2);
    EXPECT_EQ(LMFBlur_8u_C1(a, b, 0, 8, 1, 3, 2, 2, 2, 2, 1, 50), -2);
    EXPECT_EQ(LMFBlur_8u_C1(a, b, 0, 8, 1, 2, 2, 2, 2, 2, 8, 50), -2);
    EXPECT_EQ(LMFBlur_8u_C1(a, b, 0, 8, 1, 2, 2, 2, 2, 2, 1, 101), -2);
    EXPECT_EQ(LMFSharpen_8u_C1(a, b, 0, 8, 1, 2, 2, 2, 2, 2, 1, 401), -2);
    EXPECT_EQ(LMFBlur_8u_C3(a, b, 6, 8, 3, 2, 2, 6, 6, 2, 1, 50), -2);
    EXPECT_EQ(LMFUnsharpMask_8u_C3(a, b, 1, 8, 3, 2, 2, 6, 6, 2, 1, 257, 50), -2);
}

// The dispatchers with each filter's parameters fixed (kernel type 1, so a swapped type and radius is
// still a valid call that gives another image), and the two workers they may call, with the same ones.
using Dispatcher = int (*)(const uint8_t*, uint8_t*, long, int, int, int, int, int, int, uint64_t, uint64_t,
                           int32_t, int radius);
using WorkerFn = int (*)(const uint8_t*, uint8_t*, long, int, int, int, int, int, int, int radius);

// Brings workers with different parameter lists to one signature, so that CheckDispatcher can
// treat the filters alike; only the radius is left for the caller to choose.
struct FilterSet {
    const char* name;
    Dispatcher dispatch;
    WorkerFn one, colour;
};

// The set of dispatcher D and workers C1, C3 with kernel type 1 and the last arguments Tail.
template <auto D, auto C1, auto C3, int... Tail>
FilterSet MakeSet(const char* name) {
    // The lambdas capture nothing, because the functions and Tail are template arguments, and so
    // they convert to the plain function pointers of FilterSet.
    return {name,
            [](const uint8_t* s, uint8_t* d, long q, int bits, int bpp, int w, int h, int ss, int ds,
               uint64_t hd, uint64_t u, int32_t off,
               int r) { return D(s, d, q, bits, bpp, w, h, ss, ds, hd, u, off, 1, r, Tail...); },
            [](const uint8_t* s, uint8_t* d, long q, int bits, int bpp, int w, int h, int ss, int ds, int r) {
                return C1(s, d, q, bits, bpp, w, h, ss, ds, 1, r, Tail...);
            },
            [](const uint8_t* s, uint8_t* d, long q, int bits, int bpp, int w, int h, int ss, int ds, int r) {
                return C3(s, d, q, bits, bpp, w, h, ss, ds, 1, r, Tail...);
            }};
}

// The trailing numbers are the strength for blur and sharpen, and threshold then strength for the
// unsharp mask. The tests below pick a set by index, so the order of the rows matters.
const FilterSet kFilterSets[] = {
    MakeSet<LMFBlur, LMFBlur_8u_C1, LMFBlur_8u_C3, 60>("blur"),
    MakeSet<LMFSharpen, LMFSharpen_8u_C1, LMFSharpen_8u_C3, 250>("sharpen"),
    MakeSet<LMFUnsharpMask, LMFUnsharpMask_8u_C1, LMFUnsharpMask_8u_C3, 20, 150>("unsharp mask"),
    MakeSet<LMFUnblurMask, LMFUnblurMask_8u_C1, LMFUnblurMask_8u_C3, 40, 70>("unblur mask"),
};

// Each dispatcher on a random page: the layout refusals give -4 and leave the destination alone; otherwise
// its result and every destination byte equal those of the worker for the pixel size, refusals included.
void CheckDispatcher(const FilterSet& set) {
    // The worker the call should end in; Refused means that the dispatcher rejects it itself and
    // no worker runs.
    enum Route { Refused, One, Colour };
    constexpr int kWidth = 13;
    const struct {
        const char* name;
        int bits, bpp;
        long seq;
        uint64_t handle;
        // The offset counts only with a nonzero handle: from the width on it is refused, while
        // width - 1 and negative values pass. With handle 0 even width + 4 is accepted.
        int32_t offset;
        int radius;
        bool nullSource;
        Route route;
        // The code tells who refused: -4 comes from the dispatcher, -2 and -10 come from the
        // worker and must be handed on unchanged.
        int want;
    } cases[] = {
        {"gray", 8, 1, 0, 0, 0, 2, false, One, 1},
        {"gray ignores the channel order", 8, 1, 6, 0, 0, 2, false, One, 1},
        {"RGB, luminance", 8, 3, 1, 0, 0, 2, false, Colour, 1},
        {"BGR, luminance", 8, 3, 3, 0, 0, 2, false, Colour, 1},
        {"four bytes, every channel", 8, 4, 0, 0, 0, 2, false, Colour, 1},
        {"pad, R, G, B", 8, 4, 5, 0, 0, 2, false, Colour, 1},
        {"colour order 6: the worker refuses", 8, 3, 6, 0, 0, 2, false, Colour, -2},
        {"radius 8: the worker refuses", 8, 1, 0, 0, 0, 8, false, One, -2},
        {"no source: the worker refuses", 8, 4, 2, 0, 0, 2, true, Colour, -10},
        {"16 bits", 16, 1, 0, 0, 0, 2, false, Refused, -4},
        {"bits given per pixel", 24, 3, 1, 0, 0, 2, false, Refused, -4},
        {"no bytes", 8, 0, 0, 0, 0, 2, false, Refused, -4},
        {"two bytes", 8, 2, 0, 0, 0, 2, false, Refused, -4},
        {"five bytes", 8, 5, 0, 0, 0, 2, false, Refused, -4},
        {"handle, offset at the width", 8, 1, 0, 7, kWidth, 2, false, Refused, -4},
        {"handle, offset past the width", 8, 3, 1, 7, kWidth + 4, 2, false, Refused, -4},
        {"handle in the high word, offset at the width", 8, 4, 0, uint64_t{1} << 32, kWidth, 2, false,
         Refused, -4},
        {"handle, last column", 8, 1, 0, 7, kWidth - 1, 2, false, One, 1},
        {"handle, negative offset", 8, 3, 3, 7, -1, 2, false, Colour, 1},
        {"no handle, offset past the width", 8, 4, 4, 0, kWidth + 4, 2, false, Colour, 1},
    };
    constexpr int kHeight = 7;
    std::mt19937 rng(38);
    for (const auto& c : cases) {
        // The case with no bytes per pixel still gets buffers laid out for one byte, so its rows
        // have a real length.
        const int bytes = std::max(c.bpp, 1);
        // The strides differ, 42 and 44 for three-byte pixels, so a dispatcher that swapped them
        // would not match the worker.
        const int srcStride = kWidth * bytes + 3, dstStride = kWidth * bytes + 5;
        std::vector<uint8_t> src(size_t{kHeight} * srcStride);
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        // The expected buffer starts as the same fill. When no worker is run it stays that way,
        // and the comparison below then proves that a refused call wrote nothing.
        std::vector<uint8_t> got(size_t{kHeight} * dstStride, 0xA5), want = got;
        const uint8_t* source = c.nullSource ? nullptr : src.data();
        const int result = set.dispatch(source, got.data(), c.seq, c.bits, c.bpp, kWidth, kHeight, srcStride,
                                        dstStride, c.handle, 0x5555, c.offset, c.radius);
        EXPECT_EQ(result, c.want) << set.name << ": " << c.name;
        if (c.route != Refused) {
            const WorkerFn worker = c.route == One ? set.one : set.colour;
            // The worker called directly is the reference. It is not given the handle, the second
            // 64-bit value or the offset, so none of them may influence an accepted image.
            ASSERT_EQ(worker(source, want.data(), c.seq, c.bits, c.bpp, kWidth, kHeight, srcStride, dstStride,
                             c.radius),
                      c.want)
                << set.name << ": " << c.name;
        }
        EXPECT_EQ(got, want) << set.name << ": " << c.name;
        if (c.want == 1) {
            // Equal buffers would also result if dispatcher and worker both did nothing, so a
            // successful call must have changed the fill.
            EXPECT_NE(got, std::vector<uint8_t>(got.size(), 0xA5)) << set.name << ": " << c.name;
        }
    }
}

TEST(Dispatchers, Blur) {
    CheckDispatcher(kFilterSets[0]);
}
TEST(Dispatchers, Sharpen) {
    CheckDispatcher(kFilterSets[1]);
}
TEST(Dispatchers, UnsharpMask) {
    CheckDispatcher(kFilterSets[2]);
}
TEST(Dispatchers, UnblurMask) {
    CheckDispatcher(kFilterSets[3]);
}

TEST(YCbCr, RedAndGrays) {
    const uint8_t red[3] = {255, 0, 0};
    uint8_t ycc[3], back[3];
    ASSERT_EQ(fConvertRGBToYCbCr_8u_C3(red, ycc, 1, 8, 3, 1, 1, 3, 3, 16), 1);
    // Red gives Y = 0.299 x 255 = 76.2, Cb = 128 - 0.1687 x 255 = 85.0 and Cr = 128 + 127.5, which
    // is limited to 255.
    EXPECT_EQ(ycc[0], 76);
    EXPECT_EQ(ycc[1], 85);
    EXPECT_EQ(ycc[2], 255);
    ASSERT_EQ(fConvertYCbCrToRGB_8u_C3(ycc, back, 1, 8, 3, 1, 1, 3, 3, 16), 1);
    // Rounding and the limit on Cr cost one level: 76 + 1.402 x (255 - 128) = 254.05.
    EXPECT_EQ(back[0], 254);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 0);
    std::vector<uint8_t> gray(256 * 3);
    // Gray carries no colour difference, so all 256 levels have to survive the round trip exactly,
    // not just within one.
    for (int v = 0; v < 256; ++v) gray[3 * v] = gray[3 * v + 1] = gray[3 * v + 2] = static_cast<uint8_t>(v);
    std::vector<uint8_t> work(gray.size());
    ASSERT_EQ(fConvertRGBToYCbCr_8u_C3(gray.data(), work.data(), 1, 8, 3, 256, 1, 768, 768, 16), 1);
    // The way back runs in place, with the same buffer as source and destination.
    ASSERT_EQ(fConvertYCbCrToRGB_8u_C3(work.data(), work.data(), 1, 8, 3, 256, 1, 768, 768, 16), 1);
    EXPECT_EQ(work, gray);
}

// Channel orders of four-byte pixels: the pad byte of the back conversion is 0, the forward one never writes
// it.
TEST(YCbCr, FourBytePadByte) {
    const struct {
        long seq;
        int pad;
        int r, g, b;
    } cases[] = {{2, 3, 0, 1, 2}, {4, 3, 2, 1, 0}, {5, 0, 1, 2, 3}};
    for (const auto& c : cases) {
        uint8_t px[4] = {9, 9, 9, 9};
        // Three distinct levels make a swapped pair of channels visible, and the 77 in the pad
        // byte shows up if it is taken for a colour.
        px[c.r] = 200, px[c.g] = 100, px[c.b] = 50;
        px[c.pad] = 77;
        uint8_t ycc[4] = {1, 1, 1, 1};
        ASSERT_EQ(fConvertRGBToYCbCr_8u_C3(px, ycc, c.seq, 8, 4, 1, 1, 4, 4, 16), 1);
        // The converted pixel keeps Y, Cb, Cr in bytes 0 to 2, so byte 3 is the spare one here
        // even for order 5, whose source pad is byte 0.
        EXPECT_EQ(ycc[3], 1) << c.seq;
        uint8_t back[4] = {5, 5, 5, 5};
        ASSERT_EQ(fConvertYCbCrToRGB_8u_C3(ycc, back, c.seq, 8, 4, 1, 1, 4, 4, 16), 1);
        // The way back restores the channel order, so the byte set to 0 is the pad of that order:
        // byte 0 for order 5, otherwise byte 3.
        EXPECT_EQ(back[c.pad], 0) << c.seq;
        EXPECT_NEAR(back[c.r], 200, 1) << c.seq;
        EXPECT_NEAR(back[c.g], 100, 1) << c.seq;
        EXPECT_NEAR(back[c.b], 50, 1) << c.seq;
    }
}

TEST(Entries, RadiusFromResolution) {
    // Neighbouring resolutions may share a radius (300 and 400 both give 4), and a resolution of 0
    // gets the same 3 as 200.
    const struct {
        long res;
        int radius;
    } cases[] = {{200, 3}, {300, 4}, {400, 4}, {600, 5}, {800, 6}, {1200, 7}, {0, 3}};
    for (const auto& c : cases) EXPECT_EQ(fFilterRadius(c.res, c.res), c.radius) << c.res;
}

TEST(Entries, LevelZeroCopiesAndRefusals) {
    std::vector<uint8_t> src(12 * 5);
    // The bytes run from 0 to 59, so a shifted or shortened row cannot pass as a copy.
    std::iota(src.begin(), src.end(), 0);
    long status = 1;
    // A null pointer makes the entry allocate the result, which the caller releases with
    // FreeMemory. RandomPagesKeepRowPadding passes a buffer of its own instead.
    void* out = nullptr;
    ASSERT_EQ(fBlur(src.data(), &out, 8, 0, 10, 5, 12, 300, 300, 0, &status), 0);
    EXPECT_EQ(status, 0);
    // The copy covers the whole 12-byte stride, including the two bytes past each 10-pixel row.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + src.size()), src);
    FreeMemory(out);
    const struct {
        const char* name;
        long bits, seq, width, stride;
        uint8_t level;
        long result, status;
    } refusals[] = {
        {"depth", 16, 0, 10, 20, 1, ERR_NOTSUPPORT, SS_BADMODE},
        {"stride", 8, 0, 13, 12, 1, ERR_BADVALUE, SS_ILLEGALDATA},
        {"level", 8, 0, 10, 12, 16, ERR_BADVALUE, SS_ILLEGALDATA},
        {"sequence", 24, 6, 4, 12, 1, ERR_NOTSUPPORT, SS_BADMODE},
    };
    for (const auto& r : refusals) {
        // Both outputs are reset for each row, so a pointer or code left by the previous row
        // cannot satisfy the checks.
        out = nullptr;
        status = 0;
        EXPECT_EQ(fSharpen(src.data(), &out, r.bits, r.seq, r.width, 5, r.stride, 300, 300, r.level, &status),
                  r.result)
            << r.name;
        EXPECT_EQ(status, r.status) << r.name;
        EXPECT_EQ(out, nullptr) << r.name;
    }
    // With no place for the status the call is refused outright, and the result is the only
    // report.
    EXPECT_EQ(fBlur(src.data(), &out, 8, 0, 10, 5, 12, 300, 300, 1, nullptr), ERR_BADVALUE);
}

// Random sizes, strides, orders and depths through every worker: the bytes past each row stay untouched.
TEST(Entries, RandomPagesKeepRowPadding) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const long bits = std::vector<long>{8, 24, 32}[rng() % 3];
        const long bpp = bits / 8;
        const long w = 1 + static_cast<long>(rng() % 40), h = 1 + static_cast<long>(rng() % 30);
        const long stride = w * bpp + static_cast<long>(rng() % 5);
        // Only orders that fit the pixel size are drawn: 0, 1 and 3 for three bytes, 0, 2, 4 and 5
        // for four. Others would be refused and fail the success check.
        const long seq = bpp == 1   ? 0
                         : bpp == 3 ? std::vector<long>{0, 1, 3}[rng() % 3]
                                    : std::vector<long>{0, 2, 4, 5}[rng() % 4];
        std::vector<uint8_t> src(static_cast<size_t>(stride * h));
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        std::vector<uint8_t> dst(src.size(), 0xA5);
        // A pointer that is already set makes the entry write into this buffer, which lets the
        // padding bytes be inspected afterwards.
        void* out = dst.data();
        long status = 1;
        // Levels run from 1 to 15; 0 only copies and 16 is refused, as the test above shows.
        const uint8_t level = static_cast<uint8_t>(1 + rng() % 15);
        const long xres = 100 + static_cast<long>(rng() % 1200);
        long r = 0;
        switch (round % 3) {
            case 0:
                r = fBlur(src.data(), &out, bits, seq, w, h, stride, xres, xres, level, &status);
                break;
            case 1:
                r = fSharpen(src.data(), &out, bits, seq, w, h, stride, xres, xres, level, &status);
                break;
            default:
                r = fUnsharpMask(src.data(), &out, bits, seq, w, h, stride, xres, xres, level, &status);
        }
        ASSERT_EQ(r, 0) << round;
        ASSERT_EQ(status, 0);
        // When the random padding is 0 the inner loop is empty and the round only checks the
        // result and status.
        for (long y = 0; y < h; ++y)
            for (long x = w * bpp; x < stride; ++x) ASSERT_EQ(dst[static_cast<size_t>(y * stride + x)], 0xA5);
    }
}

}  // namespace
