#include "jpeg/JPGIdct.h"

#include <cstring>

#include "jpeg/JPGCommon.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int32_t Mul8(int32_t x, int32_t k) {
    return jpgShiftRight(x * k, 8);
}

// One 8-point pass over c[0], c[S], ..., c[7 * S]; V is a coefficient or a vector of them.
template <typename V, int S>
inline void Idct8(const V* c, V* o) {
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
