#include "jpeg/JPGIdct.h"

#include <cstring>

#include "jpeg/JPGCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline int32_t Mul8(int32_t x, int32_t k) {
    return jpgShiftRight(x * k, 8);
}
// The same for a vector of the compiler's. It and the pass are always inlined into AVX2 code, so the ABI
// of passing the vector is never used.
// (for the rest of the file: the compiler reports the instantiations at its end)
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename V>
__attribute__((always_inline)) inline V Mul8(V x, int32_t k) {
    return (x * k) >> 8;
}

// One 8-point pass over c[0], c[S], ..., c[7 * S]; V is a coefficient or a vector of them.
template <typename V, int S>
__attribute__((always_inline)) inline void Idct8(const V* c, V* o) {
    const V tmp10 = c[0] + c[4 * S], tmp11 = c[0] - c[4 * S];
    const V tmp13 = c[2 * S] + c[6 * S];
    const V tmp12 = Mul8(c[2 * S] - c[6 * S], 362) - tmp13;
    const V t0 = tmp10 + tmp13, t3 = tmp10 - tmp13, t1 = tmp11 + tmp12, t2 = tmp11 - tmp12;
    const V z13 = c[5 * S] + c[3 * S], z10 = c[5 * S] - c[3 * S], z11 = c[S] + c[7 * S],
            z12 = c[S] - c[7 * S];
    const V t7 = z11 + z13;
    const V o11 = Mul8(z11 - z13, 362);
    const V z5 = Mul8(z10 + z12, 473);
    const V o10 = Mul8(z12, 277) - z5;
    const V o12 = Mul8(z10, -669) + z5;
    const V t6 = o12 - t7, t5 = o11 - t6, t4 = o10 + t5;
    o[0] = t0 + t7;
    o[1] = t1 + t6;
    o[2] = t2 + t5;
    o[3] = t3 - t4;
    o[4] = t3 + t4;
    o[5] = t2 - t5;
    o[6] = t1 - t6;
    o[7] = t0 - t7;
}

#if defined(__SSE2__)
// Four 32-bit lanes; products wrap as the scalar int32 ones do.
struct Lanes {
    __m128i v;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm_add_epi32(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm_sub_epi32(a.v, b.v)};
}
inline Lanes Mul8(Lanes x, int32_t k) {
    const __m128i m = _mm_set1_epi32(k);
    // The low halves of unsigned 64-bit products are the wrapped signed 32-bit ones.
    const __m128i even = _mm_mul_epu32(x.v, m);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x.v, 32), m);
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    return {_mm_srai_epi32(product, 8)};
}

// Rows r[0..3] of a 4 x 4 tile become its columns c[0..3].
inline void Transpose4(const Lanes* r, Lanes* c) {
    const __m128i t0 = _mm_unpacklo_epi32(r[0].v, r[1].v), t1 = _mm_unpacklo_epi32(r[2].v, r[3].v);
    const __m128i t2 = _mm_unpackhi_epi32(r[0].v, r[1].v), t3 = _mm_unpackhi_epi32(r[2].v, r[3].v);
    c[0].v = _mm_unpacklo_epi64(t0, t1);
    c[1].v = _mm_unpackhi_epi64(t0, t1);
    c[2].v = _mm_unpacklo_epi64(t2, t3);
    c[3].v = _mm_unpackhi_epi64(t2, t3);
}

// Samples of four rows of one output column.
inline __m128i Samples(Lanes v) {
    return _mm_add_epi32(_mm_srai_epi32(v.v, 5), _mm_set1_epi32(128));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight 32-bit lanes as a vector of the compiler: the pass inlined into an AVX2 function becomes AVX2
// code. Products wrap as the scalar int32 ones do.
using Lanes8 = int32_t __attribute__((vector_size(32)));

// Rows r[0..7] of an 8 x 8 tile become its columns c[0..7].
__attribute__((target("avx2"), always_inline)) inline void Transpose8(const Lanes8* rows, Lanes8* c) {
    __m256i r[8], a[8], b[8];
    for (int i = 0; i < 8; ++i) r[i] = reinterpret_cast<__m256i>(rows[i]);
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        b[4 * h] = _mm256_unpacklo_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm256_unpackhi_epi64(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm256_unpacklo_epi64(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm256_unpackhi_epi64(a[4 * h + 1], a[4 * h + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        c[i] = reinterpret_cast<Lanes8>(_mm256_permute2x128_si256(b[i], b[i + 4], 0x20));
        c[i + 4] = reinterpret_cast<Lanes8>(_mm256_permute2x128_si256(b[i], b[i + 4], 0x31));
    }
}

// Samples of eight values, level-shifted but not yet held to 0..255.
__attribute__((target("avx2"), always_inline)) inline __m256i Samples8(Lanes8 v) {
    return reinterpret_cast<__m256i>((v >> 5) + 128);
}
#endif

}  // namespace

void jpgInverseDctScalar(const int32_t* in, uint8_t* out, int64_t stride) {
    int32_t ws[64];
    int32_t t[8];
    // A column or row without AC terms is its DC term throughout.
    for (int col = 0; col < 8; ++col) {
        const int32_t* c = in + col;
        if ((c[8] | c[16] | c[24] | c[32] | c[40] | c[48] | c[56]) == 0) {
            for (int r = 0; r < 8; ++r) ws[r * 8 + col] = c[0];
            continue;
        }
        Idct8<int32_t, 8>(c, t);
        for (int r = 0; r < 8; ++r) ws[r * 8 + col] = t[r];
    }
    for (int row = 0; row < 8; ++row) {
        const int32_t* c = ws + row * 8;
        uint8_t* o = out + row * stride;
        if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
            memset(o, jpgIdctSample(c[0]), 8);
            continue;
        }
        Idct8<int32_t, 1>(c, t);
        for (int i = 0; i < 8; ++i) o[i] = jpgIdctSample(t[i]);
    }
}

#if defined(__SSE2__)
void jpgInverseDctSse2(const int32_t* in, uint8_t* out, int64_t stride) {
    // Columns: the left and the right four at once, each lane one column.
    Lanes left[8], right[8];
    for (int r = 0; r < 8; ++r) {
        left[r].v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
        right[r].v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r + 4));
    }
    Lanes colLeft[8], colRight[8];
    Idct8<Lanes, 1>(left, colLeft);
    Idct8<Lanes, 1>(right, colRight);
    // Rows: the top and the bottom four at once, each lane one row.
    Lanes top[8], bottom[8];
    Transpose4(colLeft, top);
    Transpose4(colRight, top + 4);
    Transpose4(colLeft + 4, bottom);
    Transpose4(colRight + 4, bottom + 4);
    Lanes rowTop[8], rowBottom[8];
    Idct8<Lanes, 1>(top, rowTop);
    Idct8<Lanes, 1>(bottom, rowBottom);
    // Per output column the 8 rows as 16-bit values; saturating packs hold them to 0..255.
    __m128i w[8];
    for (int i = 0; i < 8; ++i) w[i] = _mm_packs_epi32(Samples(rowTop[i]), Samples(rowBottom[i]));
    __m128i a[8], b[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi16(w[2 * i], w[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi16(w[2 * i], w[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        b[4 * h] = _mm_unpacklo_epi32(a[4 * h], a[4 * h + 2]);
        b[4 * h + 1] = _mm_unpackhi_epi32(a[4 * h], a[4 * h + 2]);
        b[4 * h + 2] = _mm_unpacklo_epi32(a[4 * h + 1], a[4 * h + 3]);
        b[4 * h + 3] = _mm_unpackhi_epi32(a[4 * h + 1], a[4 * h + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        const __m128i rows =
            _mm_packus_epi16(_mm_unpacklo_epi64(b[i], b[i + 4]), _mm_unpackhi_epi64(b[i], b[i + 4]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * i) * stride), rows);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * i + 1) * stride),
                         _mm_unpackhi_epi64(rows, rows));
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void jpgInverseDctAvx2(const int32_t* in, uint8_t* out, int64_t stride) {
    // Columns: all eight at once, each lane one column.
    Lanes8 rows[8], cols[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = reinterpret_cast<Lanes8>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * r)));
    Idct8<Lanes8, 1>(rows, cols);
    // Rows: each lane one row.
    Lanes8 t[8], done[8];
    Transpose8(cols, t);
    Idct8<Lanes8, 1>(t, done);
    Lanes8 result[8];
    Transpose8(done, result);
    // Four rows a register: saturating packs hold the samples to 0..255, then the dwords of each row
    // come together.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int h = 0; h < 2; ++h) {
        const Lanes8* r = result + 4 * h;
        const __m256i words01 = _mm256_packs_epi32(Samples8(r[0]), Samples8(r[1]));
        const __m256i words23 = _mm256_packs_epi32(Samples8(r[2]), Samples8(r[3]));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words23), order);
        const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (4 * h) * stride), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (4 * h + 1) * stride),
                         _mm_unpackhi_epi64(low, low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (4 * h + 2) * stride), high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (4 * h + 3) * stride),
                         _mm_unpackhi_epi64(high, high));
    }
}
#endif

JpgInverseDct jpgSelectInverseDct() {
#if defined(__x86_64__) || defined(__i386__)
    if (jpgUseAvx2()) return jpgInverseDctAvx2;
#endif
#if defined(__SSE2__)
    return jpgInverseDctSse2;
#else
    return jpgInverseDctScalar;
#endif
}
