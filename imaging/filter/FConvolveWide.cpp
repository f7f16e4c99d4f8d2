// The AVX2 path of fConvolveAtCenter_8u (see FConvolveWide.h). Per source row: 16-bit planes of the
// pixels v and of g = (v * c + 2) >> 2 for each low tap part c in use; from them the row sums H of the
// r + 1 distinct kernel rows; an output row adds the H of its 2r + 1 source rows, kept in a ring.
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

// One kernel row's taps from the centre outwards: the high parts (tap >> 2, or the tap) two by two as
// 16-bit pairs for the multiply-adds of pixel sums, and the rounding terms it adds (which g plane, which
// distance from the centre).
struct RowTaps {
    std::vector<int32_t> pairs;
    std::vector<int> rounding;  // indexes into WideConvolution::terms_
};

// A rounding term: g plane `plane` (1 on) at distance d, both sides.
struct Term {
    int plane, d;
};

class WideConvolution {
  public:
    WideConvolution(const int32_t* kernel, int side, int shift, int width)
        : r_(side / 2),
          preShift_(shift > 8),
          finalShift_(preShift_ ? shift - 2 : shift),
          chunks_((width + 15) / 16),
          span_(int64_t{chunks_} * 16) {
        lows_.push_back(0);  // plane 0: the pixels themselves
        for (int ky = 0; ky <= r_; ++ky) {
            RowTaps row;
            std::vector<int32_t> high;
            for (int d = 0; d <= r_; ++d) {
                const int32_t tap = kernel[ky * side + r_ + d];
                high.push_back(preShift_ ? tap >> 2 : tap);
                const int low = preShift_ ? tap & 3 : 0;
                if (low != 0) row.rounding.push_back(TermOf(PlaneOf(low), d));
            }
            high.push_back(0);
            for (size_t d = 0; d + 1 < high.size(); d += 2)
                row.pairs.push_back(int32_t((uint32_t(high[d + 1]) << 16) | (uint32_t(high[d]) & 0xFFFFu)));
            rows_.push_back(row);
        }
    }

    bool Run(const uint8_t* src, int srcStride, int step, uint8_t* dst, int dstStride, int width, int height);

  private:
    int PlaneOf(int low) {
        for (size_t i = 1; i < lows_.size(); ++i)
            if (lows_[i] == low) return int(i);
        lows_.push_back(low);
        return int(lows_.size() - 1);
    }
    int TermOf(int plane, int d) {
        for (size_t i = 0; i < terms_.size(); ++i)
            if (terms_[i].plane == plane && terms_[i].d == d) return int(i);
        terms_.push_back({plane, d});
        return int(terms_.size() - 1);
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
    std::vector<int> lows_;  // per plane: 0 the pixels, else the low tap part c of g = (v * c + 2) >> 2
    std::vector<Term> terms_;
    int64_t planeLength_ = 0;
    std::vector<uint16_t> planes_;  // lows_.size() planes of planeLength_ values
    std::vector<int32_t> ring_;     // 2r + 1 source rows, r + 1 row sums of span_ each
};

__attribute__((target("avx2"))) void WideConvolution::MakePlanes(const uint8_t* row, int64_t pw) {
    for (size_t p = 0; p < lows_.size(); ++p) {
        uint16_t* plane = planes_.data() + int64_t(p) * planeLength_;
        const __m256i low = _mm256_set1_epi16(int16_t(lows_[p])), two = _mm256_set1_epi16(2);
        int64_t x = 0;
        for (; x + 16 <= pw; x += 16) {
            __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
            if (p != 0) v = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, low), two), 2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + x), v);
        }
        for (; x < pw; ++x) plane[x] = uint16_t(p == 0 ? row[x] : (row[x] * lows_[p] + 2) >> 2);
    }
}

// The kernel rows' sums of one source row, 16 pixels a step: the mirrored pixel sums V_d (d from the
// centre) shared by every kernel row, multiplied two at a time; the rounding terms added in 16 bits.
// Each 16-pixel step stores pixels 0-3, 8-11, then 4-7, 12-15 (the order of the 16-bit unpacking).
template <int R>
__attribute__((target("avx2"))) void RowSumsOf(const uint16_t* const* planes,
                                               const std::vector<RowTaps>& rows,
                                               const std::vector<Term>& terms, int32_t* sums, int64_t span) {
    constexpr int kPairs = (R + 2) / 2;
    __m256i coefficient[R + 1][kPairs];
    for (int ky = 0; ky <= R; ++ky)
        for (int j = 0; j < kPairs; ++j)
            coefficient[ky][j] = _mm256_set1_epi32(rows[size_t(ky)].pairs[size_t(j)]);
    // Per kernel row, its rounding terms: the g plane at the centre and their distances.
    const uint16_t* termPlane[R + 1][R + 1];
    int termDistance[R + 1][R + 1];
    int termCount[R + 1];
    for (int ky = 0; ky <= R; ++ky) {
        termCount[ky] = int(rows[size_t(ky)].rounding.size());
        for (int k = 0; k < termCount[ky]; ++k) {
            const Term& term = terms[size_t(rows[size_t(ky)].rounding[size_t(k)])];
            termPlane[ky][k] = planes[term.plane] + R;
            termDistance[ky][k] = term.d;
        }
    }
    const uint16_t* v = planes[0] + R;
    const __m256i zero = _mm256_setzero_si256();
    for (int64_t x = 0; x < span; x += 16) {
        __m256i sum[R + 2];
        sum[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x));
#pragma GCC unroll 7
        for (int d = 1; d <= R; ++d)
            sum[d] = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x - d)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x + d)));
        sum[R + 1] = zero;
        __m256i lo[kPairs], hi[kPairs];
#pragma GCC unroll 4
        for (int j = 0; j < kPairs; ++j) {
            lo[j] = _mm256_unpacklo_epi16(sum[2 * j], sum[2 * j + 1]);
            hi[j] = _mm256_unpackhi_epi16(sum[2 * j], sum[2 * j + 1]);
        }
#pragma GCC unroll 8
        for (int ky = 0; ky <= R; ++ky) {
            __m256i a = _mm256_madd_epi16(lo[0], coefficient[ky][0]);
            __m256i b = _mm256_madd_epi16(hi[0], coefficient[ky][0]);
#pragma GCC unroll 4
            for (int j = 1; j < kPairs; ++j) {
                a = _mm256_add_epi32(a, _mm256_madd_epi16(lo[j], coefficient[ky][j]));
                b = _mm256_add_epi32(b, _mm256_madd_epi16(hi[j], coefficient[ky][j]));
            }
            __m256i g = zero;
            for (int k = 0; k < termCount[ky]; ++k) {
                const uint16_t* at = termPlane[ky][k] + x;
                const int d = termDistance[ky][k];
                g = _mm256_add_epi16(g, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + d)));
                if (d != 0)
                    g = _mm256_add_epi16(g, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - d)));
            }
            a = _mm256_add_epi32(a, _mm256_unpacklo_epi16(g, zero));
            b = _mm256_add_epi32(b, _mm256_unpackhi_epi16(g, zero));
            int32_t* out = sums + int64_t{ky} * span + x;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), b);
        }
    }
}

__attribute__((target("avx2"))) void WideConvolution::RowSums(int32_t* sums) {
    using Sums = void (*)(const uint16_t* const*, const std::vector<RowTaps>&, const std::vector<Term>&,
                          int32_t*, int64_t);
    static constexpr Sums kByRadius[8] = {nullptr,      RowSumsOf<1>, RowSumsOf<2>, RowSumsOf<3>,
                                          RowSumsOf<4>, RowSumsOf<5>, RowSumsOf<6>, RowSumsOf<7>};
    const uint16_t* planes[4];
    for (size_t p = 0; p < lows_.size(); ++p) planes[p] = planes_.data() + int64_t(p) * planeLength_;
    kByRadius[r_](planes, rows_, terms_, sums, span_);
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
        // a: pixels 0-3 and 8-11, b: 4-7 and 12-15, so the packed words are in order.
        const __m256i words = _mm256_packs_epi32(_mm256_sra_epi32(a, shift), _mm256_sra_epi32(b, shift));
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
