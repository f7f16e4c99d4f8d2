/*
 * Converts rows or blocks of Y, Cb and Cr samples to 3- or 4-byte pixels in fixed-point arithmetic
 * with 12 fraction bits. Pixel size and the byte positions of R, G and B are template parameters,
 * and the selector functions map a run-time pixel size and red position to a ready instance.
 * Vector converters take 8 or 16 pixels a step and leave the remainder to the scalar one, which
 * uses shared tables built on first use. Rows use AVX2 when jpgUseAvx2 allows it; blocks use SSE2
 * or scalar code as compiled.
 */
#include "jpeg/JPGYcc.h"

#include <cstring>

#include "jpeg/JPGCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// JPEG's conversion factors times 4096: about 1.402, 1.772, -0.344 and -0.714. All fit in signed
// 16 bits, which the multiply-add instructions below depend on.
constexpr int32_t kCrR = 5743, kCbB = 7258, kCbG = -1409, kCrG = -2924;

JpgYccTables MakeTables() {
    JpgYccTables t;
    for (int k = 0; k < 256; ++k) {
        // Red and blue depend on one chroma sample each, so their terms can be shifted here. The
        // green parts keep full scale and are shifted once as a sum, because rounding each part
        // alone could differ by one.
        t.crR[k] = jpgShiftRight(kCrR * (k - 128), 12);
        t.cbB[k] = jpgShiftRight(kCbB * (k - 128), 12);
        t.cbG[k] = kCbG * (k - 128);
        t.crG[k] = kCrG * (k - 128);
    }
    // Luma plus a term runs from about -227 (Y and Cb both 0) to 480 (both 255), so the table and
    // its offset must cover that range.
    for (int i = 0; i < 1024; ++i) t.clamp[i] = jpgClampByte(i - kYccClampOffset);
    return t;
}

// Pixels [from, width) of the row.
template <int P, int R, int G, int B>
void RowScalarFrom(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift, int from, int width,
                   uint8_t* out) {
    const JpgYccTables& t = jpgYccTables();
    // In locals: every byte stored may alias the tables, which would then be read again.
    const int32_t *crR = t.crR, *cbB = t.cbB, *cbG = t.cbG, *crG = t.crG;
    const uint8_t* clamp = t.clamp + kYccClampOffset;
    uint8_t* o = out + from * P;
    // x stays the absolute column, so a remainder that starts mid-row still finds its chroma: with
    // shift 1, columns 16 and 17 both read sample 8.
    for (int x = from; x < width; ++x, o += P) {
        const int v = y[x], b = cb[x >> shift], r = cr[x >> shift];
        jpgPutPixel<P, R, G, B>(o, clamp[v + crR[r]], clamp[v + jpgShiftRight(cbG[b] + crG[r], 12)],
                                clamp[v + cbB[b]]);
    }
}

#if defined(__SSE2__)
// Chroma samples of eight pixels as 16-bit values less 128.
inline __m128i Chroma(const uint8_t* c, int shift, int x) {
    __m128i v;
    // Any non-zero shift is treated as 1. Four samples serve eight pixels, and loading just those
    // four avoids reading past the end of a half-width plane. Unpacking the value with itself
    // turns a b c d into a a b b c c d d.
    if (shift != 0) {
        int32_t four;
        memcpy(&four, c + (x >> 1), 4);
        v = _mm_cvtsi32_si128(four);
        v = _mm_unpacklo_epi8(v, v);
    } else {
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + x));
    }
    return _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// Sum of products of 16-bit pairs, shifted down by 12, for eight pixels.
inline __m128i Term(__m128i pairsLo, __m128i pairsHi, __m128i factors) {
    // The products need 32 bits, 7258 * -128 being -929024, and fit 16 again after the shift.
    // Results stay within about 227 either way, so the saturating pack alters nothing; low before
    // high keeps the pixel order.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(pairsLo, factors), 12),
                           _mm_srai_epi32(_mm_madd_epi16(pairsHi, factors), 12));
}

inline __m128i Pair(int16_t a, int16_t b) {
    // a multiplies the first value of each unpacked pair and b the second. The uint16_t casts stop
    // a negative a from spreading its sign bits over b.
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16 |
                                               static_cast<uint16_t>(a)));
}

// Four pixels of 4 bytes (the fourth 0) as 12 bytes of 3.
inline void StoreThreeBytePixels(__m128i px, uint8_t* o) {
    // The fourth byte must be 0: moving the odd pixels down by one byte lays their first byte on
    // the fourth of the even ones, and the OR would mix the two.
    const __m128i even = _mm_and_si128(px, _mm_set_epi32(0, -1, 0, -1));
    const __m128i odd = _mm_srli_epi64(_mm_and_si128(px, _mm_set_epi32(-1, 0, -1, 0)), 8);
    const __m128i halves = _mm_or_si128(even, odd);  // 6 bytes at the bottom of each half
    const __m128i low6 = _mm_set_epi32(0, 0, 0xFFFF, -1),
                  next6 = _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0);
    // The upper half's six bytes move from 8..13 to 6..11, which closes the two-byte gap between
    // the halves.
    const __m128i packed =
        _mm_or_si128(_mm_and_si128(halves, low6), _mm_and_si128(_mm_srli_si128(halves, 2), next6));
    // Storing 8 and then 4 bytes writes exactly 12; a 16-byte store could run past the end of the
    // row.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    memcpy(o + 8, &tail, 4);
}

// Eight pixels from their R, G and B bytes (the low 8 of each).
template <int P, int R, int G, int B>
inline void StorePixels(__m128i r, __m128i g, __m128i b, uint8_t* o) {
    __m128i c[4];
    c[R] = r;
    c[G] = g;
    c[B] = b;
    // The four byte positions sum to 6, so this is the one left over: 3 when R, G and B sit at 0,
    // 1, 2, and 0 when they sit at 1, 2, 3. Three-byte layouts need the 0 here for
    // StoreThreeBytePixels.
    c[6 - R - G - B] = P == 4 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const __m128i c01 = _mm_unpacklo_epi8(c[0], c[1]), c23 = _mm_unpacklo_epi8(c[2], c[3]);
    const __m128i first = _mm_unpacklo_epi16(c01, c23), second = _mm_unpackhi_epi16(c01, c23);
    if (P == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), second);
    } else {
        StoreThreeBytePixels(first, o);
        StoreThreeBytePixels(second, o + 12);
    }
}

template <int P, int R, int G, int B>
void RowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift, int width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i red = Pair(kCrR, 0), blue = Pair(kCbB, 0), green = Pair(kCbG, kCrG);
    int x = 0;
    // Only whole groups of eight are taken, so loads and stores stay within the row: 21 pixels
    // make two steps and leave 5 to the scalar converter.
    for (; x + 8 <= width; x += 8) {
        const __m128i luma =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
        const __m128i b = Chroma(cb, shift, x), r = Chroma(cr, shift, x);
        // With Y 100, Cb 128 and Cr 200, the red term is 5743 * 72 >> 12 = 100 and the green one
        // -2924 * 72 >> 12 = -52, the shift rounding down. The pixel becomes R 200, G 48, B 100.
        const __m128i dr = Term(_mm_unpacklo_epi16(r, zero), _mm_unpackhi_epi16(r, zero), red);
        const __m128i db = Term(_mm_unpacklo_epi16(b, zero), _mm_unpackhi_epi16(b, zero), blue);
        const __m128i dg = Term(_mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r), green);
        // The unsigned saturating pack does the work of the scalar clamp table.
        StorePixels<P, R, G, B>(_mm_packus_epi16(_mm_add_epi16(luma, dr), zero),
                                _mm_packus_epi16(_mm_add_epi16(luma, dg), zero),
                                _mm_packus_epi16(_mm_add_epi16(luma, db), zero), out + x * P);
    }
    if (x < width) RowScalarFrom<P, R, G, B>(y, cb, cr, shift, x, width, out);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Byte shuffles that place the R, G and B bytes of 16 pixels into the P 16-byte pieces of the pixels,
// and the fourth byte 0xFF of 4-byte pixels.
template <int P, int R, int G, int B>
struct Interleave {
    // A mask byte of 0x80 makes the shuffle yield 0, so the three shuffled channels can be joined
    // by OR. Three-byte layouts fill and use just the first three pieces. The alignment is
    // required by the aligned loads in RowAvx2.
    alignas(16) uint8_t mask[3][4][16];  // [R, G, B][piece][byte]
    alignas(16) uint8_t fill[4][16];
    Interleave() {
        const int offset[3] = {R, G, B};
        for (int k = 0; k < P; ++k)
            for (int j = 0; j < 16; ++j) {
                // In a 3-byte layout, byte 2 of piece 1 is output byte 18, which is byte 0 of
                // pixel 6; the channel with offset 0 therefore places its sample 6 there.
                const int at = 16 * k + j, pixel = at / P, byte = at % P;
                for (int c = 0; c < 3; ++c)
                    mask[c][k][j] = byte == offset[c] ? static_cast<uint8_t>(pixel) : 0x80;
                fill[k][j] = P == 4 && byte == 6 - R - G - B ? 0xFF : 0;
            }
    }
};

// Chroma samples of 16 pixels as 16-bit values less 128.
__attribute__((target("avx2"))) inline __m256i Chroma16(const uint8_t* c, int shift, int x) {
    __m128i v;
    if (shift != 0) {
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + (x >> 1)));
        v = _mm_unpacklo_epi8(v, v);
    } else {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
    }
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(v), _mm256_set1_epi16(128));
}

// Sum of products of 16-bit pairs, shifted down by 12, for 16 pixels.
__attribute__((target("avx2"))) inline __m256i Term16(__m256i a, __m256i b, __m256i factors) {
    // Unpack and pack both work within 128-bit lanes, so the reordering of the first is undone by
    // the second and the terms come out in pixel order.
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), factors), 12),
                              _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), factors), 12));
}

// 16 luma values plus a term, held to 0..255, as 16 bytes.
__attribute__((target("avx2"))) inline __m128i Bytes16(__m256i luma, __m256i term) {
    const __m256i v = _mm256_add_epi16(luma, term);
    // Packing the two halves as separate 128-bit operands keeps the pixels in order; a 256-bit
    // pack would leave them interleaved by lane.
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// 16 pixels a step with the SSE2 converter's arithmetic, the rest by the scalar one.
template <int P, int R, int G, int B>
__attribute__((target("avx2"))) void RowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                             int shift, int width, uint8_t* out) {
    // Built once for each layout, on the first call.
    static const Interleave<P, R, G, B> il;
    const __m256i zero = _mm256_setzero_si256();
    // Both factors are positive 16-bit values, so the upper half of each pair is 0 and meets the
    // zero operand. The negative green factors have to be joined through unsigned casts, as in
    // Pair.
    const __m256i red = _mm256_set1_epi32(kCrR), blue = _mm256_set1_epi32(kCbB);
    const __m256i green = _mm256_set1_epi32(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint16_t>(kCrG)) << 16 | static_cast<uint16_t>(kCbG)));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)));
        const __m256i b = Chroma16(cb, shift, x), r = Chroma16(cr, shift, x);
        const __m128i channel[3] = {Bytes16(luma, Term16(r, zero, red)), Bytes16(luma, Term16(b, r, green)),
                                    Bytes16(luma, Term16(b, zero, blue))};
        for (int k = 0; k < P; ++k) {
            __m128i piece = _mm_load_si128(reinterpret_cast<const __m128i*>(il.fill[k]));
            for (int c = 0; c < 3; ++c)
                piece = _mm_or_si128(
                    piece, _mm_shuffle_epi8(channel[c],
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(il.mask[c][k]))));
            // P pieces of 16 bytes are exactly 16 pixels, 48 or 64 bytes, so nothing is written
            // beyond the step.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * P + 16 * k), piece);
        }
    }
    if (x < width) RowScalarFrom<P, R, G, B>(y, cb, cr, shift, x, width, out);
}

// The wrapper exists because Select takes a class template, and a function template cannot be
// passed as a template template argument.
template <int P, int R, int G, int B>
struct Avx2Row {
    static void Convert(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift, int width,
                        uint8_t* out) {
        RowAvx2<P, R, G, B>(y, cb, cr, shift, width, out);
    }
};
#endif

template <template <int, int, int, int> class Row>
JpgYccRow Select(int pixelBytes, int red) {
    // In 3-byte pixels any red position other than 0 means B, G, R. Any other pixel size counts as
    // 4, where red at 0 or 2 leaves the spare byte last and any other value puts it first.
    if (pixelBytes == 3) return red == 0 ? Row<3, 0, 1, 2>::Convert : Row<3, 2, 1, 0>::Convert;
    if (red == 0) return Row<4, 0, 1, 2>::Convert;
    return red == 2 ? Row<4, 2, 1, 0>::Convert : Row<4, 1, 2, 3>::Convert;
}

template <int P, int R, int G, int B>
struct ScalarRow {
    static void Convert(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift, int width,
                        uint8_t* out) {
        RowScalarFrom<P, R, G, B>(y, cb, cr, shift, 0, width, out);
    }
};
#if defined(__SSE2__)
template <int P, int R, int G, int B>
struct Sse2Row {
    static void Convert(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift, int width,
                        uint8_t* out) {
        RowSse2<P, R, G, B>(y, cb, cr, shift, width, out);
    }
};
#endif

// A block row by row through the row converter of the layout, inlined.
template <int P, int R, int G, int B>
void ConvertBlock(const JpgYccBlockIn& in, int width, int height, uint8_t* out, int64_t outStride) {
    for (int j = 0; j < height; ++j) {
        // Each plane has its own vertical shift: with 1, rows 4 and 5 both read chroma row 2. One
        // shiftX serves both chroma planes, while luma is taken at full width.
        const uint8_t* y = in.plane[0] + (j >> in.shiftY[0]) * in.stride[0];
        const uint8_t* cb = in.plane[1] + (j >> in.shiftY[1]) * in.stride[1];
        const uint8_t* cr = in.plane[2] + (j >> in.shiftY[2]) * in.stride[2];
#if defined(__SSE2__)
        RowSse2<P, R, G, B>(y, cb, cr, in.shiftX, width, out + j * outStride);
#else
        RowScalarFrom<P, R, G, B>(y, cb, cr, in.shiftX, 0, width, out + j * outStride);
#endif
    }
}

}  // namespace

// This mapping must stay in step with Select, or blocks and rows of the same image format would
// differ in byte order.
JpgYccBlock jpgYccBlock(int pixelBytes, int red) {
    if (pixelBytes == 3) return red == 0 ? ConvertBlock<3, 0, 1, 2> : ConvertBlock<3, 2, 1, 0>;
    if (red == 0) return ConvertBlock<4, 0, 1, 2>;
    return red == 2 ? ConvertBlock<4, 2, 1, 0> : ConvertBlock<4, 1, 2, 3>;
}

const JpgYccTables& jpgYccTables() {
    // A local static is initialised once even when threads arrive together, and afterwards it is
    // shared read-only.
    static const JpgYccTables tables = MakeTables();
    return tables;
}

JpgYccRow jpgYccRowScalar(int pixelBytes, int red) {
    return Select<ScalarRow>(pixelBytes, red);
}

#if defined(__SSE2__)
JpgYccRow jpgYccRowSse2(int pixelBytes, int red) {
    return Select<Sse2Row>(pixelBytes, red);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The returned converter runs AVX2 instructions without a check of its own, so a direct caller
// must know that the processor has them.
JpgYccRow jpgYccRowAvx2(int pixelBytes, int red) {
    return Select<Avx2Row>(pixelBytes, red);
}
#endif

// The choice is made when the pointer is fetched, so a caller can keep it for a whole image and
// pay for the test once.
JpgYccRow jpgYccRow(int pixelBytes, int red) {
#if defined(__x86_64__) || defined(__i386__)
    if (jpgUseAvx2()) return jpgYccRowAvx2(pixelBytes, red);
#endif
#if defined(__SSE2__)
    return jpgYccRowSse2(pixelBytes, red);
#else
    return jpgYccRowScalar(pixelBytes, red);
#endif
}
