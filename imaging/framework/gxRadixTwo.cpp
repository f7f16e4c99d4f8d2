// The radix-2 transform of gx_FFT (see gxRadixTwo.h). Tables, the butterflies' twiddle pairs and the
// bit-reversal permutation depend only on N and the direction: they are made once per exponent up to
// kCachedExponent and kept for the process; larger transforms make them per call. A butterfly works on one
// complex value in a pair of SSE2 lanes with the same products and sums as the scalar loop.
#include "framework/gxRadixTwo.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace gx {
namespace {

constexpr int kCachedExponent = 13;

// The tables for N and the direction, as the textbook loop makes them.
void FillTables(double* cosines, double* sines, uint32_t n, int direction) {
    const double theta = 2 * M_PI / n;
    double angle = 0;
    for (uint32_t k = 0; k < n; ++k) {
        cosines[k] = std::cos(angle);
        sines[k] = direction == 1 ? -std::sin(angle) : std::sin(angle);
        angle += theta;
    }
}

uint32_t BitReverse(uint32_t i, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    return r;
}

void LoadInput(const double* in, double* work, uint32_t n, int kind) {
    if (kind != 1) {
        std::memmove(work, in, sizeof(double) * 2 * n);
        return;
    }
    uint32_t k = 0;
    // Two samples a step where the buffers are apart (the samples are then read before any is written).
    if (in + n <= work || work + 2 * n <= in) {
        const __m128d zero = _mm_setzero_pd();
        for (; k + 2 <= n; k += 2) {
            const __m128d x = _mm_loadu_pd(in + k);
            _mm_storeu_pd(work + 2 * k, _mm_unpacklo_pd(x, zero));
            _mm_storeu_pd(work + 2 * k + 2, _mm_unpackhi_pd(x, zero));
        }
    }
    for (; k < n; ++k) work[2 * k] = in[k], work[2 * k + 1] = 0;
}

// a, c <- a + c, (a - c) w for the complex values at a and c; w as (wr, wr) and (-wi, wi).
inline void Butterfly(double* a, double* c, __m128d wr, __m128d wi) {
    const __m128d x = _mm_loadu_pd(a), y = _mm_loadu_pd(c);
    const __m128d d = _mm_sub_pd(x, y);
    _mm_storeu_pd(a, _mm_add_pd(x, y));
    const __m128d swapped = _mm_shuffle_pd(d, d, 1);
    _mm_storeu_pd(c, _mm_add_pd(_mm_mul_pd(d, wr), _mm_mul_pd(swapped, wi)));
}

// One stage of butterflies, half apart; twiddle(k) gives the k-th pair (wr, wr), (-wi, wi).
template <typename Twiddle>
void Stage(double* work, uint32_t n, uint32_t half, Twiddle twiddle) {
    for (uint32_t b = 0; b < n; b += 2 * half) {
        double* a = work + 2 * b;
        double* c = a + 2 * half;
        for (uint32_t k = 0; k < half; ++k) {
            __m128d wr, wi;
            twiddle(k, &wr, &wi);
            Butterfly(a + 2 * k, c + 2 * k, wr, wi);
        }
    }
}

// Everything of a transform that depends on N and the direction alone.
struct Plan {
    std::vector<double> cosines, sines;  // N each, as written to the caller's tables
    std::vector<double> twiddles;        // per stage, per butterfly: wr, wr, -wi, wi
    std::vector<double> pairs;       // the same per pair of butterflies: wr, wr, wr', wr', -wi, wi, -wi', wi'
    std::vector<uint32_t> reversed;  // N: bit-reversed index
};

std::unique_ptr<Plan> MakePlan(int exponent, int direction) {
    const uint32_t n = 1u << exponent;
    auto plan = std::make_unique<Plan>();
    plan->cosines.resize(n);
    plan->sines.resize(n);
    FillTables(plan->cosines.data(), plan->sines.data(), n, direction);
    plan->twiddles.reserve(size_t(4) * n);
    for (int s = 0; s < exponent; ++s) {
        for (uint32_t k = 0; k < n >> (s + 1); ++k) {
            const double wr = plan->cosines[k << s], wi = plan->sines[k << s];
            plan->twiddles.insert(plan->twiddles.end(), {wr, wr, -wi, wi});
        }
    }
    plan->pairs = plan->twiddles;
    for (size_t at = 0, half = n / 2; half >= 2; at += 4 * half, half /= 2) {
        for (size_t k = 0; k < half; k += 2) {
            const double* t = &plan->twiddles[at + 4 * k];
            double* p = &plan->pairs[at + 4 * k];
            const double pair[8] = {t[0], t[1], t[4], t[5], t[2], t[3], t[6], t[7]};
            std::copy(pair, pair + 8, p);
        }
    }
    plan->reversed.resize(n);
    for (uint32_t i = 0; i < n; ++i) plan->reversed[i] = BitReverse(i, exponent);
    return plan;
}

// The plans of small transforms, made on first use and kept; one lock for making them.
class PlanCache {
  public:
    const Plan* Get(int exponent, int direction) {
        std::atomic<const Plan*>& slot = slots_[size_t(direction - 1)][size_t(exponent)];
        const Plan* plan = slot.load(std::memory_order_acquire);
        if (plan != nullptr) return plan;
        std::lock_guard<std::mutex> hold(lock_);
        plan = slot.load(std::memory_order_relaxed);
        if (plan == nullptr) {
            owned_.push_back(MakePlan(exponent, direction));
            plan = owned_.back().get();
            slot.store(plan, std::memory_order_release);
        }
        return plan;
    }

  private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Plan>> owned_;
    std::array<std::array<std::atomic<const Plan*>, kCachedExponent + 1>, 2> slots_{};
};

PlanCache& Cache() {
    static PlanCache cache;
    return cache;
}

// Stage `kHalf` of a block of 16 values held in registers; tw: the stage's kHalf twiddle pairs.
template <int kHalf>
inline void RegisterStage(__m128d* v, const double* tw) {
#pragma GCC unroll 16
    for (int b = 0; b < 16; b += 2 * kHalf) {
#pragma GCC unroll 8
        for (int k = 0; k < kHalf; ++k) {
            const __m128d x = v[b + k], y = v[b + k + kHalf];
            const __m128d d = _mm_sub_pd(x, y);
            v[b + k] = _mm_add_pd(x, y);
            v[b + k + kHalf] = _mm_add_pd(_mm_mul_pd(d, _mm_loadu_pd(tw + 4 * k)),
                                          _mm_mul_pd(_mm_shuffle_pd(d, d, 1), _mm_loadu_pd(tw + 4 * k + 2)));
        }
    }
}

// The last four stages (halves 8, 4, 2, 1) of each block of 16 values in registers; tw: their twiddles.
void LastFourStages(double* work, uint32_t n, const double* tw) {
    for (uint32_t b = 0; b < n; b += 16) {
        double* block = work + 2 * b;
        __m128d v[16];
        for (int i = 0; i < 16; ++i) v[i] = _mm_loadu_pd(block + 2 * i);
        RegisterStage<8>(v, tw);
        RegisterStage<4>(v, tw + 32);
        RegisterStage<2>(v, tw + 48);
        RegisterStage<1>(v, tw + 56);
        for (int i = 0; i < 16; ++i) _mm_storeu_pd(block + 2 * i, v[i]);
    }
}

void Reorder(const Plan& plan, const double* work, double* out, uint32_t n) {
    const __m128d norm = _mm_set1_pd(1 / std::sqrt(double(n)));
    for (uint32_t i = 0; i < n; ++i)
        _mm_storeu_pd(out + 2 * i, _mm_mul_pd(_mm_loadu_pd(work + 2 * plan.reversed[i]), norm));
}

void RunCached(const Plan& plan, const double* in, double* out, int exponent, int kind, double* cosines,
               double* sines, double* work) {
    const uint32_t n = 1u << exponent;
    LoadInput(in, work, n, kind);
    std::memcpy(cosines, plan.cosines.data(), sizeof(double) * n);
    std::memcpy(sines, plan.sines.data(), sizeof(double) * n);
    const double* table = plan.twiddles.data();
    const int inMemory = exponent >= 4 ? exponent - 4 : exponent;
    for (int s = 0; s < inMemory; ++s) {
        const uint32_t half = n >> (s + 1);
        Stage(work, n, half, [table](uint32_t k, __m128d* wr, __m128d* wi) {
            *wr = _mm_loadu_pd(table + 4 * k);
            *wi = _mm_loadu_pd(table + 4 * k + 2);
        });
        table += 4 * half;
    }
    if (inMemory < exponent) LastFourStages(work, n, table);
    Reorder(plan, work, out, n);
}

// The AVX2 path: two butterflies of a stage side by side in the 128-bit halves of a register, each with
// the SSE2 path's products and sums. Halves: stages 2 and wider; the last stage pairs the values of two
// registers.
__attribute__((target("avx2"))) inline __m256d WideTurn(__m256d d, const double* tw) {
    return _mm256_add_pd(_mm256_mul_pd(d, _mm256_loadu_pd(tw)),
                         _mm256_mul_pd(_mm256_permute_pd(d, 5), _mm256_loadu_pd(tw + 4)));
}

__attribute__((target("avx2"))) void WideStage(double* work, uint32_t n, uint32_t half, const double* tw) {
    for (uint32_t b = 0; b < n; b += 2 * half) {
        double* a = work + 2 * b;
        double* c = a + 2 * half;
        for (uint32_t k = 0; k < half; k += 2) {
            const __m256d x = _mm256_loadu_pd(a + 2 * k), y = _mm256_loadu_pd(c + 2 * k);
            _mm256_storeu_pd(a + 2 * k, _mm256_add_pd(x, y));
            _mm256_storeu_pd(c + 2 * k, WideTurn(_mm256_sub_pd(x, y), tw + 4 * k));
        }
    }
}

// Two stages at once, halves `half` and half / 2 (4 or more): the four values each butterfly pair of the
// two stages shares stay in registers. tw, next: the two stages' twiddles.
__attribute__((target("avx2"))) void WideTwoStages(double* work, uint32_t n, uint32_t half, const double* tw,
                                                   const double* next) {
    const uint32_t quarter = half / 2;
    for (uint32_t b = 0; b < n; b += 2 * half) {
        double* p = work + 2 * b;
        for (uint32_t k = 0; k < quarter; k += 2) {
            __m256d v0 = _mm256_loadu_pd(p + 2 * k), v1 = _mm256_loadu_pd(p + 2 * (k + quarter));
            __m256d v2 = _mm256_loadu_pd(p + 2 * (k + half)),
                    v3 = _mm256_loadu_pd(p + 2 * (k + half + quarter));
            const __m256d s0 = _mm256_add_pd(v0, v2), t0 = WideTurn(_mm256_sub_pd(v0, v2), tw + 4 * k);
            const __m256d s1 = _mm256_add_pd(v1, v3),
                          t1 = WideTurn(_mm256_sub_pd(v1, v3), tw + 4 * (k + quarter));
            v0 = _mm256_add_pd(s0, s1);
            v1 = WideTurn(_mm256_sub_pd(s0, s1), next + 4 * k);
            v2 = _mm256_add_pd(t0, t1);
            v3 = WideTurn(_mm256_sub_pd(t0, t1), next + 4 * k);
            _mm256_storeu_pd(p + 2 * k, v0);
            _mm256_storeu_pd(p + 2 * (k + quarter), v1);
            _mm256_storeu_pd(p + 2 * (k + half), v2);
            _mm256_storeu_pd(p + 2 * (k + half + quarter), v3);
        }
    }
}

// Stage kHalf (2 or more) of 16 values in eight registers, two a register.
template <int kHalf>
__attribute__((target("avx2"))) inline void WideRegisterStage(__m256d* v, const double* tw) {
#pragma GCC unroll 8
    for (int b = 0; b < 16; b += 2 * kHalf) {
#pragma GCC unroll 4
        for (int k = 0; k < kHalf; k += 2) {
            const __m256d x = v[(b + k) / 2], y = v[(b + k + kHalf) / 2];
            v[(b + k) / 2] = _mm256_add_pd(x, y);
            v[(b + k + kHalf) / 2] = WideTurn(_mm256_sub_pd(x, y), tw + 4 * k);
        }
    }
}

// Also writes each value of a block, scaled by 1/sqrt(N), to its bit-reversed place in `out`.
__attribute__((target("avx2"))) void WideLastFourStages(const Plan& plan, double* work, double* out,
                                                        uint32_t n, const double* tw) {
    const __m256d norm = _mm256_set1_pd(1 / std::sqrt(double(n)));
    const __m256d wr = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(tw + 56));
    const __m256d wi = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(tw + 58));
    for (uint32_t b = 0; b < n; b += 16) {
        double* block = work + 2 * b;
        __m256d v[8];
        for (int i = 0; i < 8; ++i) v[i] = _mm256_loadu_pd(block + 4 * i);
        WideRegisterStage<8>(v, tw);
        WideRegisterStage<4>(v, tw + 32);
        WideRegisterStage<2>(v, tw + 48);
        for (int i = 0; i < 8; i += 2) {
            const __m256d x = _mm256_permute2f128_pd(v[i], v[i + 1], 0x20);
            const __m256d y = _mm256_permute2f128_pd(v[i], v[i + 1], 0x31);
            const __m256d d = _mm256_sub_pd(x, y);
            const __m256d sum = _mm256_add_pd(x, y);
            const __m256d turned =
                _mm256_add_pd(_mm256_mul_pd(d, wr), _mm256_mul_pd(_mm256_permute_pd(d, 5), wi));
            v[i] = _mm256_permute2f128_pd(sum, turned, 0x20);
            v[i + 1] = _mm256_permute2f128_pd(sum, turned, 0x31);
        }
        const uint32_t base = plan.reversed[b];
        for (int i = 0; i < 8; ++i) {
            _mm256_storeu_pd(block + 4 * i, v[i]);
            const __m256d scaled = _mm256_mul_pd(v[i], norm);
            _mm_storeu_pd(out + 2 * (base + plan.reversed[2 * i]), _mm256_castpd256_pd128(scaled));
            _mm_storeu_pd(out + 2 * (base + plan.reversed[2 * i + 1]), _mm256_extractf128_pd(scaled, 1));
        }
    }
}

__attribute__((target("avx2"))) void RunCachedWide(const Plan& plan, const double* in, double* out,
                                                   int exponent, int kind, double* cosines, double* sines,
                                                   double* work) {
    const uint32_t n = 1u << exponent;
    LoadInput(in, work, n, kind);
    std::memcpy(cosines, plan.cosines.data(), sizeof(double) * n);
    std::memcpy(sines, plan.sines.data(), sizeof(double) * n);
    const double* table = plan.pairs.data();
    int s = 0;
    for (; s + 2 <= exponent - 4; s += 2) {
        const uint32_t half = n >> (s + 1);
        WideTwoStages(work, n, half, table, table + 4 * half);
        table += 6 * half;
    }
    for (; s < exponent - 4; ++s) {
        const uint32_t half = n >> (s + 1);
        WideStage(work, n, half, table);
        table += 4 * half;
    }
    WideLastFourStages(plan, work, out, n, table);
}

std::atomic<bool> gAllowWide{true};

bool UseWide(int exponent) {
    static const bool present = __builtin_cpu_supports("avx2");
    return present && exponent >= 4 && gAllowWide.load(std::memory_order_relaxed);
}

// Large transforms: nothing kept, the twiddles read from the caller's tables.
void RunUncached(const double* in, double* out, int exponent, int direction, int kind, double* cosines,
                 double* sines, double* work) {
    const uint32_t n = 1u << exponent;
    LoadInput(in, work, n, kind);
    FillTables(cosines, sines, n, direction);
    for (int s = 0; s < exponent; ++s) {
        Stage(work, n, n >> (s + 1), [cosines, sines, s](uint32_t k, __m128d* wr, __m128d* wi) {
            const double r = cosines[k << s], i = sines[k << s];
            *wr = _mm_set1_pd(r);
            *wi = _mm_set_pd(i, -i);
        });
    }
    const __m128d norm = _mm_set1_pd(1 / std::sqrt(double(n)));
    for (uint32_t i = 0; i < n; ++i)
        _mm_storeu_pd(out + 2 * i, _mm_mul_pd(_mm_loadu_pd(work + 2 * BitReverse(i, exponent)), norm));
}

}  // namespace

void RadixTwoTransform(const double* in, double* out, int exponent, int direction, int kind, double* cosines,
                       double* sines, double* work) {
    if (exponent <= kCachedExponent) {
        const Plan& plan = *Cache().Get(exponent, direction);
        if (UseWide(exponent))
            RunCachedWide(plan, in, out, exponent, kind, cosines, sines, work);
        else
            RunCached(plan, in, out, exponent, kind, cosines, sines, work);
    } else {
        RunUncached(in, out, exponent, direction, kind, cosines, sines, work);
    }
}

void RadixTwoAllowWide(bool allow) {
    gAllowWide.store(allow, std::memory_order_relaxed);
}

}  // namespace gx
