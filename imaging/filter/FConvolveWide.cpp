// The AVX2 path of fConvolveAtCenter_8u (see FConvolveWide.h). Per source row: one 32-bit word a pixel,
// (v, (v * c + 2) >> 2) as two 16-bit halves, for each low tap part c in use; from them the row sums H of
// the r + 1 distinct kernel rows; an output row adds the H of its 2r + 1 source rows, kept in a ring.
#include "filter/FConvolveWide.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumetra_filter {
namespace {

std::atomic<bool> gAllow{true};

bool HasAvx2() {
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

// One kernel row's taps from the centre outwards: (tap >> 2 or the tap, 1) as a 16-bit pair, and which
// pair plane (low part c of the tap) its pixels come from.
struct RowTaps {
    std::vector<int32_t> pair;
    std::vector<int> plane;
};

class WideConvolution {
  public:
    WideConvolution(const int32_t* kernel, int side, int shift, int width)
        : r_(side / 2),
          preShift_(shift > 8),
          finalShift_(preShift_ ? shift - 2 : shift),
          chunks_((width + 15) / 16),
          span_(int64_t{chunks_} * 16) {
        for (int ky = 0; ky <= r_; ++ky) {
            RowTaps row;
            for (int d = 0; d <= r_; ++d) {
                const int32_t tap = kernel[ky * side + r_ + d];
                const int32_t high = preShift_ ? tap >> 2 : tap, low = preShift_ ? tap & 3 : 0;
                row.pair.push_back(int32_t((uint32_t(1) << 16) | (uint32_t(high) & 0xFFFFu)));
                row.plane.push_back(PlaneOf(low));
            }
            rows_.push_back(row);
        }
    }

    bool Run(const uint8_t* src, int srcStride, int step, uint8_t* dst, int dstStride, int width, int height);

  private:
    int PlaneOf(int low) {
        for (size_t i = 0; i < lows_.size(); ++i)
            if (lows_[i] == low) return int(i);
        lows_.push_back(low);
        return int(lows_.size() - 1);
    }
    void MakePlanes(const uint8_t* row, int64_t pw);
    void RowSums(int32_t* sums);
    void OutputRow(int64_t y, uint8_t* out);

    const int r_;
    const bool preShift_;
    const int finalShift_;
    const int chunks_;
    const int64_t span_;  // output pixels a row, rounded up to 16
    std::vector<RowTaps> rows_;
    std::vector<int> lows_;
    int64_t planeLength_ = 0;
    std::vector<uint32_t> planes_;  // lows_.size() planes of planeLength_ words
    std::vector<int32_t> ring_;     // 2r + 1 source rows, r + 1 row sums of span_ each
};

__attribute__((target("avx2"))) void WideConvolution::MakePlanes(const uint8_t* row, int64_t pw) {
    for (size_t p = 0; p < lows_.size(); ++p) {
        uint32_t* plane = planes_.data() + int64_t(p) * planeLength_;
        const __m256i low = _mm256_set1_epi16(int16_t(lows_[p])), two = _mm256_set1_epi16(2);
        int64_t x = 0;
        for (; x + 16 <= pw; x += 16) {
            const __m256i v = _mm256_permute4x64_epi64(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))), 0xD8);
            const __m256i g = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, low), two), 2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + x), _mm256_unpacklo_epi16(v, g));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + x + 8), _mm256_unpackhi_epi16(v, g));
        }
        for (; x < pw; ++x) plane[x] = row[x] | (uint32_t((row[x] * lows_[p] + 2) >> 2) << 16);
    }
}

// One kernel row's sums over `span` pixels: at[d] the pair plane of the taps d from the centre (shifted by
// the radius), coefficient[d] their (high part, 1).
template <int R>
__attribute__((target("avx2"))) void KernelRowSums(const uint32_t* const* at, const __m256i* coefficient,
                                                   int32_t* out, int64_t span) {
    for (int64_t x = 0; x < span; x += 8) {
        __m256i sum = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at[0] + x)),
                                        coefficient[0]);
#pragma GCC unroll 7
        for (int d = 1; d <= R; ++d) {
            const __m256i pair =
                _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at[d] + x - d)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at[d] + x + d)));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pair, coefficient[d]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
    }
}

__attribute__((target("avx2"))) void WideConvolution::RowSums(int32_t* sums) {
    using Sums = void (*)(const uint32_t* const*, const __m256i*, int32_t*, int64_t);
    static constexpr Sums kByRadius[8] = {nullptr,          KernelRowSums<1>, KernelRowSums<2>,
                                          KernelRowSums<3>, KernelRowSums<4>, KernelRowSums<5>,
                                          KernelRowSums<6>, KernelRowSums<7>};
    for (int ky = 0; ky <= r_; ++ky) {
        const RowTaps& row = rows_[size_t(ky)];
        const uint32_t* at[8];
        __m256i coefficient[8];
        for (int d = 0; d <= r_; ++d) {
            at[d] = planes_.data() + int64_t(row.plane[size_t(d)]) * planeLength_ + r_;
            coefficient[d] = _mm256_set1_epi32(row.pair[size_t(d)]);
        }
        kByRadius[r_](at, coefficient, sums + int64_t{ky} * span_, span_);
    }
}

// Output row y from the row sums of source rows y .. y + 2r; `out` receives span_ bytes.
__attribute__((target("avx2"))) void WideConvolution::OutputRow(int64_t y, uint8_t* out) {
    const int64_t window = 2 * r_ + 1;
    const int32_t* sums[15];
    for (int j = 0; j < window; ++j) {
        const int ky = j <= r_ ? j : 2 * r_ - j;
        sums[j] = ring_.data() + ((y + j) % window * (r_ + 1) + ky) * span_;
    }
    const __m256i rounding = _mm256_set1_epi32(finalShift_ > 0 ? 1 << (finalShift_ - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(finalShift_);
    for (int64_t x = 0; x < span_; x += 16) {
        __m256i a = rounding, b = rounding;
        for (int j = 0; j < window; ++j) {
            a = _mm256_add_epi32(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums[j] + x)));
            b = _mm256_add_epi32(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums[j] + x + 8)));
        }
        const __m256i words = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_sra_epi32(a, shift), _mm256_sra_epi32(b, shift)), 0xD8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
}

bool WideConvolution::Run(const uint8_t* src, int srcStride, int step, uint8_t* dst, int dstStride, int width,
                          int height) {
    const int64_t window = 2 * r_ + 1, pw = int64_t{width} + 2 * r_;
    planeLength_ = span_ + 2 * r_ + 16;
    std::vector<uint8_t> padded, line;
    try {
        planes_.assign(lows_.size() * size_t(planeLength_), 0);
        ring_.assign(size_t(window * (r_ + 1) * span_), 0);
        padded.assign(size_t(pw), 0);
        line.assign(size_t(span_), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int64_t i = 0; i < height + 2 * r_; ++i) {
        // Source row i - r, its edge pixels repeated r times on each side.
        const uint8_t* row = src + std::clamp<int64_t>(i - r_, 0, height - 1) * srcStride;
        std::memset(padded.data(), row[0], size_t(r_));
        if (step == 1) {
            std::memcpy(padded.data() + r_, row, size_t(width));
        } else {
            for (int64_t x = 0; x < width; ++x) padded[size_t(r_ + x)] = row[x * step];
        }
        std::memset(padded.data() + r_ + width, row[int64_t{width - 1} * step], size_t(r_));
        MakePlanes(padded.data(), pw);
        RowSums(ring_.data() + (i % window) * (r_ + 1) * span_);
        if (i < 2 * r_) continue;
        const int64_t y = i - 2 * r_;
        uint8_t* out = dst + y * dstStride;
        if (step == 1 && span_ == width) {
            OutputRow(y, out);
            continue;
        }
        OutputRow(y, line.data());
        for (int64_t x = 0; x < width; ++x) out[x * step] = line[size_t(x)];
    }
    return true;
}

}  // namespace

bool WideConvolutionFits(const int32_t* kernel, int kernelWidth, int kernelHeight, int taps, int shift) {
    if (!UseAvx2()) return false;
    if (kernelWidth != kernelHeight || kernelWidth % 2 == 0 || kernelWidth > 15 ||
        taps != kernelWidth * kernelHeight)
        return false;
    const int side = kernelWidth;
    int64_t reach = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int32_t tap = kernel[y * side + x];
            if (tap != kernel[y * side + side - 1 - x] || tap != kernel[(side - 1 - y) * side + x])
                return false;
            const int32_t high = shift > 8 ? tap >> 2 : tap;
            if (high < -32768 || high > 32767) return false;
            reach += std::abs(int64_t{tap}) * 255;
        }
    }
    return reach < (int64_t{1} << 30);
}

bool WideConvolve(const uint8_t* src, int srcStride, int step, uint8_t* dst, int dstStride, int width,
                  int height, const int32_t* kernel, int kernelWidth, int shift) {
    // Rows are read a radius ahead of the row written: in place only as one buffer with one stride.
    const int64_t srcBytes = int64_t{height - 1} * srcStride + int64_t{width} * step;
    const int64_t dstBytes = int64_t{height - 1} * dstStride + int64_t{width} * step;
    const bool apart = dst >= src + srcBytes || src >= dst + dstBytes;
    if (!apart && (src != dst || srcStride != dstStride)) return false;
    WideConvolution convolution(kernel, kernelWidth, shift, width);
    return convolution.Run(src, srcStride, step, dst, dstStride, width, height);
}

bool UseAvx2() {
    return gAllow.load(std::memory_order_relaxed) && HasAvx2();
}

void AllowWideConvolution(bool allow) {
    gAllow.store(allow, std::memory_order_relaxed);
}

}  // namespace lumetra_filter
