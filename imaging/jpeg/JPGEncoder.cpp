/*
 * Encodes grey or colour pixels as a baseline JPEG, strip by strip from the top, into memory held
 * by a codec state that callers reach through an image id. LMJPGJpegEncoder builds the state;
 * LMJPGWriteStrip then runs a StripEncoder over the strip's MCU rows, from colour planes through
 * transform and quantisation to Huffman codes in one growing segment. DC predictors, byte position
 * and pending bits stay in that segment between calls, so strips must arrive in order. The strip
 * reaching the last line makes jpgWriteJFIFInfo assemble the stream, which LMJPGReadJFIF copies
 * out before resetting the id.
 */
#include "jpeg/JPGEncoder.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "JPGStandardTables.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpegLib.h"
#include "jpeg/JPGMarkerWriter.h"

namespace {

// The segment starts at 2 MiB and grows by 1 MiB steps; EnsureRoom also uses the step as the least
// free room before a row is coded.
constexpr uint32_t kFirstEcsCapacity = 2097152;
constexpr uint32_t kEcsGrowth = 1048576;
// A block's codes at their longest (27 bits of DC, 63 AC terms of 26 bits, ZRLs and EOB), every byte
// stuffed, rounded up; and room for the bit writer's last word.
constexpr uint64_t kWorstBlockBytes = 512;
// A 64-bit word whose bytes are all 0xFF takes 16 bytes once each is followed by a stuffed zero.
constexpr uint64_t kWriterSlack = 16;
// Baseline AC terms have at most 10 value bits.
constexpr int32_t kMaxAcValue = 1023;
// The colour weights are scaled by 1 << 12 = 4096. WeightedSum builds its bias from the same
// power, so changing this value alone would break the AVX2 conversion.
constexpr int kSampleShift = 12;
constexpr int kQuantShift = 11;

int Out(int result) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

int Fail(int32_t id, int result) {
    MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d\n", LM_HERE, id, result);
    return result;
}

// Quality curve: the divisor of the base tables.
float QualityDivisor(int quality) {
    // The curve is evaluated in float and its result feeds truncating conversions, so reordering
    // the factors can change table entries. Quality 0 gives t = 0.032 and a divisor of about
    // 0.001, quality 75 gives 3.44 and quality 100 gives 110.64. The result is above zero for
    // every quality from 0 to 100, which lets the caller take 1 / d.
    const int a = quality + 1;
    if (a <= 50) {
        const float t = a * 0.025f / 50 * 64;
        return t * t;
    }
    if (a <= 75) return (quality - 49) * 0.045f / 25 * 32 + 1;
    if (a <= 90) return (quality - 74) * 1.5f / 15 * 20 + 1.44f;
    return (a - 90) * 6.0f / 10 * 12 + 31.44f;
}

// Per-coefficient reciprocals of the divisors, rounded up: trunc(x * inv) == x / d (toward zero) for every
// |x| below 2^17, as the product's error stays far below 1/d.
struct Reciprocals {
    double inv[64];
    explicit Reciprocals(const JpgQuantTable& t) {
        for (int i = 0; i < 64; ++i) {
            // A scale that is zero or negative counts as 1, so the division below is always
            // defined. The scales must have been built from the table's values before this runs.
            const double d = t.scale[i] > 0 ? t.scale[i] : 1;
            // The step upward matters for exact multiples: in double arithmetic 49 * (1.0 / 49)
            // comes out just below 1 and would truncate to 0, while the next larger reciprocal
            // gives 1.
            inv[i] = std::nextafter(1.0 / d, 2.0);
        }
    }
};

// Multiplies by k / 256. The shift rounds toward minus infinity, so Mul8(1, 181) is 0 but Mul8(-1,
// 181) is -1; the AVX2 version must keep this asymmetry to produce the same coefficients.
inline int32_t Mul8(int32_t x, int32_t k) {
    return (x * k) >> 8;
}

// One pass of the scaled AAN transform over 8 lanes: d[k][lane] holds input k and receives output k.
inline __attribute__((always_inline)) void FdctPass(int32_t d[8][8]) {
    // Each lane is independent, so one call transforms eight lines of samples. Outputs keep the
    // AAN scale factors, which the divisors have to absorb: a flat line of value 2 gives 16 in
    // output 0 and zeros elsewhere, and after the second pass the block's DC is 128.
    for (int l = 0; l < 8; ++l) {
        const int32_t tmp0 = d[0][l] + d[7][l], tmp7 = d[0][l] - d[7][l];
        const int32_t tmp1 = d[1][l] + d[6][l], tmp6 = d[1][l] - d[6][l];
        const int32_t tmp2 = d[2][l] + d[5][l], tmp5 = d[2][l] - d[5][l];
        const int32_t tmp3 = d[3][l] + d[4][l], tmp4 = d[3][l] - d[4][l];
        const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
        const int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        d[0][l] = tmp10 + tmp11;
        d[4][l] = tmp10 - tmp11;
        // The even outputs 2 and 6 need a single multiplication, by 181 / 256, about 0.7071.
        const int32_t z1 = Mul8(tmp12 + tmp13, 181);
        d[2][l] = tmp13 + z1;
        d[6][l] = tmp13 - z1;
        const int32_t o10 = tmp4 + tmp5, o11 = tmp5 + tmp6, o12 = tmp6 + tmp7;
        // The odd half shares z5 between z2 and z4, which keeps the whole pass at five
        // multiplications. Every product is rounded by itself, so an algebraically equal
        // rearrangement would change the low bits.
        const int32_t z5 = Mul8(o10 - o12, 98);
        const int32_t z2 = Mul8(o10, 139) + z5;
        const int32_t z4 = Mul8(o12, 334) + z5;
        const int32_t z3 = Mul8(o11, 181);
        const int32_t z11 = tmp7 + z3, z13 = tmp7 - z3;
        d[5][l] = z13 + z2;
        d[3][l] = z13 - z2;
        d[1][l] = z11 + z4;
        d[7][l] = z11 - z4;
    }
}

// Rows first, then columns; `rows[k][r]` is sample k of row r. Quantised with truncation toward zero.
void TransformBlock(int32_t rows[8][8], const Reciprocals& q, int16_t out[64]) {
    FdctPass(rows);
    int32_t cols[8][8];
    for (int u = 0; u < 8; ++u) {
        // The first pass left coefficient u of row r in rows[u][r]. Transposing makes the lanes
        // columns, so the second pass runs down the block and cols[v][u] ends up with vertical
        // frequency v.
        for (int r = 0; r < 8; ++r) cols[r][u] = rows[u][r];
    }
    FdctPass(cols);
    // DC is kept apart because the clamp below is for AC terms only. With a quantiser step of 1 a
    // black block has a DC of 8 * -128 = -1024, which the clamp would turn into -1023.
    const int32_t dc = static_cast<int32_t>(cols[0][0] * q.inv[0]);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            int32_t c = static_cast<int32_t>(cols[v][u] * q.inv[v * 8 + u]);
            c = c > kMaxAcValue ? kMaxAcValue : (c < -kMaxAcValue ? -kMaxAcValue : c);
            out[v * 8 + u] = static_cast<int16_t>(c);
        }
    }
    // Must follow the loop, which has stored a clamped value in out[0].
    out[0] = static_cast<int16_t>(dc);
}

// The same transform and quantisation in AVX2: a row of d[8][8] is a register of eight 32-bit lanes, the
// products and shifts those of the scalar pass, the divisions the same double products truncated.
__attribute__((target("avx2"), always_inline)) inline __m256i Mul8Wide(__m256i x, int32_t k) {
    // The low 32 bits of the product and an arithmetic shift match the scalar Mul8 for negative
    // values too.
    return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 8);
}

// Follows FdctPass step for step, with the same temporaries. A change to the arithmetic of one
// must be made in the other, or the bytes of a file would depend on the processor that wrote it.
__attribute__((target("avx2"), always_inline)) inline void FdctPassWide(__m256i d[8]) {
    const __m256i tmp0 = _mm256_add_epi32(d[0], d[7]), tmp7 = _mm256_sub_epi32(d[0], d[7]);
    const __m256i tmp1 = _mm256_add_epi32(d[1], d[6]), tmp6 = _mm256_sub_epi32(d[1], d[6]);
    const __m256i tmp2 = _mm256_add_epi32(d[2], d[5]), tmp5 = _mm256_sub_epi32(d[2], d[5]);
    const __m256i tmp3 = _mm256_add_epi32(d[3], d[4]), tmp4 = _mm256_sub_epi32(d[3], d[4]);
    const __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3), tmp13 = _mm256_sub_epi32(tmp0, tmp3);
    const __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2), tmp12 = _mm256_sub_epi32(tmp1, tmp2);
    d[0] = _mm256_add_epi32(tmp10, tmp11);
    d[4] = _mm256_sub_epi32(tmp10, tmp11);
    const __m256i z1 = Mul8Wide(_mm256_add_epi32(tmp12, tmp13), 181);
    d[2] = _mm256_add_epi32(tmp13, z1);
    d[6] = _mm256_sub_epi32(tmp13, z1);
    const __m256i o10 = _mm256_add_epi32(tmp4, tmp5), o11 = _mm256_add_epi32(tmp5, tmp6),
                  o12 = _mm256_add_epi32(tmp6, tmp7);
    const __m256i z5 = Mul8Wide(_mm256_sub_epi32(o10, o12), 98);
    const __m256i z2 = _mm256_add_epi32(Mul8Wide(o10, 139), z5);
    const __m256i z4 = _mm256_add_epi32(Mul8Wide(o12, 334), z5);
    const __m256i z3 = Mul8Wide(o11, 181);
    const __m256i z11 = _mm256_add_epi32(tmp7, z3), z13 = _mm256_sub_epi32(tmp7, z3);
    d[5] = _mm256_add_epi32(z13, z2);
    d[3] = _mm256_sub_epi32(z13, z2);
    d[1] = _mm256_add_epi32(z11, z4);
    d[7] = _mm256_sub_epi32(z11, z4);
}

__attribute__((target("avx2"), always_inline)) inline void Transpose8x8(__m256i d[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        // Unpacking works inside each 128-bit half, so after the two unpack stages u[0] holds
        // element 0 of rows 0 to 3 in its low half and element 4 of the same rows in its high
        // half.
        t[i] = _mm256_unpacklo_epi32(d[i], d[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(d[i], d[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        // Selector 0x20 joins the two low halves and 0x31 the two high ones, which gives output
        // rows i and i + 4.
        d[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        d[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// Eight coefficients of one output row, each truncated(c * inv), clamped to +-kMaxAcValue.
__attribute__((target("avx2"), always_inline)) inline __m256i QuantiseRow(__m256i c, const double* inv) {
    // A register holds only four doubles, so the row is converted and multiplied in two halves.
    // The conversion truncates toward zero as the scalar cast does.
    const __m128i lo = _mm256_cvttpd_epi32(
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(c)), _mm256_loadu_pd(inv)));
    const __m128i hi = _mm256_cvttpd_epi32(
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(c, 1)), _mm256_loadu_pd(inv + 4)));
    const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    return _mm256_max_epi32(_mm256_min_epi32(q, _mm256_set1_epi32(kMaxAcValue)),
                            _mm256_set1_epi32(-kMaxAcValue));
}

// From the block's rows in natural order, r[y] lane x the sample at (x, y).
__attribute__((target("avx2"))) void TransformRowsAvx2(__m256i d[8], const Reciprocals& q, int16_t out[64]) {
    // The passes work down the registers, so the first transpose makes them run along the rows.
    // Rows have to come first, as in the scalar path: the rounding inside each pass means that
    // swapping the order could alter results.
    Transpose8x8(d);
    FdctPassWide(d);
    Transpose8x8(d);
    FdctPassWide(d);
    const int32_t dc = static_cast<int32_t>(_mm256_cvtsi256_si32(d[0]) * q.inv[0]);
    for (int v = 0; v < 8; v += 2) {
        // The pack interleaves by 128-bit half: row v low, row v + 1 low, row v high, row v + 1
        // high. Permutation 0xD8 takes the quarters in the order 0, 2, 1, 3 and so restores two
        // whole rows. The values are within 1023 already, so the saturation changes nothing.
        const __m256i packed =
            _mm256_packs_epi32(QuantiseRow(d[v], q.inv + v * 8), QuantiseRow(d[v + 1], q.inv + v * 8 + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + v * 8), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    // Replaces the clamped DC stored by the first turn of the loop with the unclamped one.
    out[0] = static_cast<int16_t>(dc);
}

// An 8 x 8 block of samples, rows `stride` bytes apart, less 128, transformed and quantised.
__attribute__((target("avx2"))) void TransformSamplesAvx2(const uint8_t* block, int stride,
                                                          const Reciprocals& q, int16_t out[64]) {
    __m256i d[8];
    const __m256i level = _mm256_set1_epi32(128);
    for (int r = 0; r < 8; ++r) {
        // Loads exactly 8 bytes, so the last block of a plane is not read past its end.
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + int64_t{r} * stride));
        d[r] = _mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), level);
    }
    TransformRowsAvx2(d, q, out);
}

// 64 level-shifted samples in natural order.
__attribute__((target("avx2"))) void TransformLevelsAvx2(const int32_t samples[64], const Reciprocals& q,
                                                         int16_t out[64]) {
    __m256i d[8];
    for (int r = 0; r < 8; ++r) d[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 8 * r));
    TransformRowsAvx2(d, q, out);
}

void TransformSamples(const uint8_t* block, int stride, const Reciprocals& q, int16_t out[64]) {
    alignas(32) int32_t rows[8][8];
    for (int r = 0; r < 8; ++r) {
        const uint8_t* row = block + static_cast<int64_t>(r) * stride;
        // Stored transposed, with the row as lane, because the first pass of TransformBlock works
        // along the first index.
        for (int k = 0; k < 8; ++k) rows[k][r] = row[k] - 128;
    }
    TransformBlock(rows, q, out);
}

using BlockTransform = void (*)(const uint8_t* block, int stride, const Reciprocals& q, int16_t out[64]);

bool UseAvx2() {
    return jpgUseAvx2();
}

// Huffman codes by symbol.
struct HuffCodes {
    uint32_t code[256];
    uint8_t size[256];
    explicit HuffCodes(const JpgHuffTable& t) {
        // A symbol the table does not define keeps size 0, and coding it would emit its value bits
        // without a code. The tables must therefore cover every symbol EncodeBlock can form.
        memset(size, 0, sizeof size);
        memset(code, 0, sizeof code);
        for (int i = 0; i < t.numCodes; ++i) {
            code[t.huffval[i]] = t.codes[i];
            size[t.huffval[i]] = t.codeLength[i];
        }
    }
};

// The number of bits in the magnitude, which is the JPEG size category: 5 and -5 both give 3, and
// 1 gives 1. Zero is handled apart because __builtin_clz is undefined for it.
inline int BitCount(int32_t v) {
    const uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    return a == 0 ? 0 : 32 - __builtin_clz(a);
}

// The low `size` bits of a value: v itself, or v - 1 for a negative one.
inline uint32_t ValueBits(int32_t v, int size) {
    // For size 3, the value 5 gives 101, and -5 gives the low bits of -6, 010, the complement of
    // 101. A leading 0 thus tells a decoder that the value is negative. Size 0 gives an empty mask
    // and the result 0.
    return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
}

// Appends bits most significant first, stuffing a 0x00 after every 0xFF byte. The pending bits sit at
// the bottom of a 64-bit word, which goes out whole when a code no longer fits.
class BitWriter {
  public:
    // Resumes a stream that stopped inside a byte. The pending bits arrive at the top of `partial`
    // and move to the bottom of the word: with 3 bits, 0xA0 becomes 101. PartialByte produces the
    // same form.
    BitWriter(uint8_t* base, uint64_t offset, uint8_t partial, int bits)
        : base_(base), out_(base + offset), acc_(bits > 0 ? partial >> (8 - bits) : 0), free_(64 - bits) {}

    // At most 32 bits.
    inline void Put(uint32_t bits, int n) {
        // `bits` must have nothing set above its low n bits, since it is merged with a plain OR. A
        // code that fits exactly takes the path below, so the word goes out at once and free_
        // never reaches 0. On that path free_ is at most n, hence at most 32, and the shift by
        // free_ stays defined.
        if (n < free_) {
            acc_ = (acc_ << n) | bits;
            free_ -= n;
            return;
        }
        // The word is completed with the top bits of the code; the bits above the rest of the code are
        // shifted out of the word by the codes that follow.
        const int rest = n - free_;
        // With 5 bits free and an 8-bit code, the top 5 bits complete the word and rest is 3.
        // Those 3 bits stay pending and free_ becomes 61.
        Emit8((acc_ << free_) | (static_cast<uint64_t>(bits) >> rest));
        acc_ = bits;
        free_ = 64 - rest;
    }
    // Writes the whole bytes; fewer than 8 bits stay pending.
    void FlushBytes() {
        // Bytes leave from the most significant pending one down and go through EmitByte, so
        // stuffing applies here as well. Bits already written remain in acc_ above the pending
        // count and are ignored from then on.
        int count = 64 - free_;
        while (count >= 8) {
            count -= 8;
            EmitByte(static_cast<uint32_t>(acc_ >> count) & 0xFF);
        }
        free_ = 64 - count;
    }
    // Completes a pending byte with 1 bits.
    void PadToByte() {
        FlushBytes();
        const int count = 64 - free_;
        // With 3 bits pending this appends 5 ones, 0x1F, and the flush that follows writes the
        // full byte. When nothing is pending no byte is added.
        if (count > 0) Put((1u << (8 - count)) - 1, 8 - count);
        FlushBytes();
    }
    // Counts stuffed zeros, as it is a distance in the output buffer; bits still in the word are
    // not included.
    uint64_t Offset() const { return static_cast<uint64_t>(out_ - base_); }
    // Fewer than 8 after FlushBytes.
    int PendingBits() const { return 64 - free_; }
    // Meaningful only after FlushBytes, when the pending bits fit one byte; they are moved to its
    // top and the rest is zero.
    uint8_t PartialByte() const { return static_cast<uint8_t>(acc_ << (8 - PendingBits())); }
    void Rebase(uint8_t* base) {
        // Offset() depends on the old base_, so out_ has to be computed before base_ is replaced.
        out_ = base + Offset();
        base_ = base;
    }

  private:
    inline void EmitByte(uint32_t b) {
        *out_++ = static_cast<uint8_t>(b);
        // In entropy-coded data 0xFF starts a marker, and the zero after it tells decoders that it
        // is data.
        if (b == 0xFF) *out_++ = 0;
    }
    inline void Emit8(uint64_t w) {
        // No byte of w is 0xFF: no byte of ~w is zero.
        if (((~w - 0x0101010101010101ull) & w & 0x8080808080808080ull) == 0) {
            // The swap puts the most significant byte first in memory on a little-endian machine,
            // so the whole word goes out in one copy.
            const uint64_t be = __builtin_bswap64(w);
            memcpy(out_, &be, 8);
            out_ += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) EmitByte(static_cast<uint32_t>(w >> shift) & 0xFF);
    }

    uint8_t* base_;
    uint8_t* out_;
    uint64_t acc_;
    int free_;  // 64 less the pending bits; 1 to 64 between calls
};

void EncodeBlock(BitWriter& w, const int16_t q[64], int32_t* predictor, const HuffCodes& dc,
                 const HuffCodes& ac) {
    // DC is coded as the difference from the previous block of the same component, so each
    // component needs a predictor of its own, which is updated here for the next block.
    const int32_t diff = q[0] - *predictor;
    *predictor = q[0];
    const int s = BitCount(diff);
    // The code for the size and the value bits are joined into one Put: a code of at most 16 bits
    // and 11 value bits stay within its limit of 32.
    w.Put((dc.code[s] << s) | ValueBits(diff, s), dc.size[s] + s);

    alignas(16) int16_t zz[64];
    for (int k = 0; k < 64; ++k) zz[k] = q[jpgNaturalOrder[k]];
    // Bit k set for each non-zero AC term at zig-zag position k.
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(zz + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(zz + i + 8));
        // The compares give all ones for zero terms, and the signed pack narrows them to bytes
        // without losing that. The inverted movemask then has one bit per non-zero term; the cast
        // drops the upper bits that the inversion set.
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(zeros))) << i;
    }
#else
    for (int k = 0; k < 64; ++k) mask |= static_cast<uint64_t>(zz[k] != 0) << k;
#endif
    // Position 0 is the DC term, which has been coded already.
    mask &= ~uint64_t{1};
    int last = 0;
    while (mask != 0) {
        // Visits only the non-zero terms, in zig-zag order, by taking and clearing the lowest set
        // bit. The cost depends on their number rather than on the 64 positions.
        const int k = __builtin_ctzll(mask);
        mask &= mask - 1;
        int run = k - last - 1;
        while (run >= 16) {
            // Symbol 0xF0 stands for 16 zeros, as the run field of a symbol has 4 bits. A term at
            // position 20 after one at 0 has a run of 19: one 0xF0, then a run of 3, which with
            // the value -5 gives symbol 0x33.
            w.Put(ac.code[0xF0], ac.size[0xF0]);
            run -= 16;
        }
        const int32_t v = zz[k];
        const int size = BitCount(v);
        const int symbol = (run << 4) | size;
        w.Put((ac.code[symbol] << size) | ValueBits(v, size), ac.size[symbol] + size);
        last = k;
    }
    // End of block stands for all remaining zeros, and is left out when position 63 was coded
    // because the block is then full. A block without AC terms has last = 0 and gets only this
    // code.
    if (last != 63) w.Put(ac.code[0x00], ac.size[0x00]);
}

// One line of colour pixels of a fixed layout into Y, and Cb and Cr of the top-left pixel of each group
// of RX pixels (cb null: no chroma on this line). Chroma groups past the width take the last pixel.
using YccLine = void (*)(const uint8_t* src, int width, uint8_t* y, uint8_t* cb, uint8_t* cr,
                         int chromaWidth);

// The planes never overlap the source; pixels from `start` on (a multiple of RX).
template <int P, int R, int G, int B, int RX>
__attribute__((always_inline)) inline void ConvertYccBody(const uint8_t* __restrict src, int width,
                                                          uint8_t* __restrict y, uint8_t* __restrict cb,
                                                          uint8_t* __restrict cr, int chromaWidth,
                                                          int start = 0) {
    for (int x = start; x < width; ++x) {
        const uint8_t* p = src + static_cast<int64_t>(x) * P;
        // The weights add up to 4096, so white gives exactly 255 and no clamp is needed.
        y[x] = static_cast<uint8_t>((1225 * p[R] + 2404 * p[G] + 467 * p[B]) >> kSampleShift);
    }
    if (cb == nullptr) return;
    // The number of groups that start inside the line, limited to the plane. A 17-pixel line with
    // RX 2 and a chroma width of 16 has 9 of them, and groups 9 to 15 repeat pixel 16.
    const int inside = (width + RX - 1) / RX < chromaWidth ? (width + RX - 1) / RX : chromaWidth;
    auto chroma = [&](int x, const uint8_t* p) {
        // The negative weights add up to -2046 and the positive one is 2048. With the bias of 128
        // << 12 the sum runs from 2558 to 1046528, which is 0 to 255 after the shift, so the cast
        // cannot wrap.
        const int32_t r = p[R], g = p[G], b = p[B];
        cb[x] =
            static_cast<uint8_t>((-690 * r - 1356 * g + 2048 * b + (128 << kSampleShift)) >> kSampleShift);
        cr[x] = static_cast<uint8_t>((2048 * r - 1714 * g - 332 * b + (128 << kSampleShift)) >> kSampleShift);
    };
    for (int x = start / RX; x < inside; ++x) chroma(x, src + static_cast<int64_t>(x) * RX * P);
    for (int x = inside; x < chromaWidth; ++x) chroma(x, src + static_cast<int64_t>(width - 1) * P);
}

template <int P, int R, int G, int B, int RX>
void ConvertYcc(const uint8_t* src, int width, uint8_t* y, uint8_t* cb, uint8_t* cr, int chromaWidth) {
    ConvertYccBody<P, R, G, B, RX>(src, width, y, cb, cr, chromaWidth);
}

// Byte shuffles that gather channel C of 16 pixels of P bytes from the P 16-byte pieces holding them.
template <int P>
struct Deinterleave {
    alignas(16) uint8_t mask[4][4][16];  // [channel][piece][byte]
    Deinterleave() {
        for (int c = 0; c < P; ++c)
            for (int s = 0; s < P; ++s)
                for (int i = 0; i < 16; ++i) {
                    // Byte P * i + c holds channel c of pixel i, and `at` is its place within
                    // piece s. For P = 3, channel 1 of pixel 5 is byte 16, so it is byte 0 of
                    // piece 1. Outside the piece the mask is 0x80, for which the shuffle writes
                    // zero, and this lets Channel OR the pieces together.
                    const int at = P * i + c - 16 * s;
                    mask[c][s][i] = at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80;
                }
    }
};

template <int P, int C>
__attribute__((target("avx2"))) inline __m256i Channel(const __m128i* pieces, const Deinterleave<P>& d) {
    __m128i v = _mm_setzero_si128();
    for (int s = 0; s < P; ++s)
        v = _mm_or_si128(
            v, _mm_shuffle_epi8(pieces[s], _mm_load_si128(reinterpret_cast<const __m128i*>(d.mask[C][s]))));
    // Widened to 16 bits because WeightedSum multiplies signed 16-bit pairs.
    return _mm256_cvtepu8_epi16(v);
}

// (k0 a + k1 b + k2 c + bias) >> kSampleShift of 16 lanes, as 16 bytes; each sum lies in 0 .. 255 << 12.
__attribute__((target("avx2"))) inline __m128i WeightedSum(__m256i a, __m256i b, __m256i c, int16_t k0,
                                                           int16_t k1, int16_t k2, int32_t bias) {
    // The multiply-add sums two products per 32-bit lane, so the weights of a and b alternate in
    // the same way as the interleaved samples.
    const __m256i ab =
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(k0)) |
                          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(k1)) << 16));
    // c paired with the constant 1 << 12, which carries the bias in the second factor.
    const __m256i cb = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(k2)) |
                                         static_cast<int32_t>(static_cast<uint32_t>(bias >> 12) << 16));
    // The pair (c, 4096) with weights (k2, bias >> 12) yields k2 * c + bias in one instruction: a
    // bias of 128 << 12 is 128 * 4096. A bias that is not a multiple of 4096 would lose its low
    // bits.
    const __m256i one = _mm256_set1_epi16(1 << 12);
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), ab),
                                        _mm256_madd_epi16(_mm256_unpacklo_epi16(c, one), cb));
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), ab),
                                        _mm256_madd_epi16(_mm256_unpackhi_epi16(c, one), cb));
    // The unpacks split each 128-bit half into lo and hi, and the pack joins them half by half, so
    // the 16 lanes return to pixel order without a permutation.
    const __m256i words =
        _mm256_packs_epi32(_mm256_srai_epi32(lo, kSampleShift), _mm256_srai_epi32(hi, kSampleShift));
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// 16 pixels a step with the scalar arithmetic (products summed in 32 bits, the same shift); the rest,
// and the chroma groups past the width, by the scalar body.
template <int P, int R, int G, int B, int RX>
__attribute__((target("avx2"))) void ConvertYccAvx2(const uint8_t* src, int width, uint8_t* y, uint8_t* cb,
                                                    uint8_t* cr, int chromaWidth) {
    // Built once for each instantiation, on its first call.
    static const Deinterleave<P> d;
    const __m128i even = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    // A step reads exactly 16 * P bytes, all within the line, so neither the source nor the planes
    // are touched past the width here.
    for (; x + 16 <= width; x += 16) {
        __m128i pieces[P];
        for (int s = 0; s < P; ++s)
            pieces[s] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(x) * P + 16 * s));
        const __m256i r = Channel<P, R>(pieces, d), g = Channel<P, G>(pieces, d),
                      b = Channel<P, B>(pieces, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), WeightedSum(r, g, b, 1225, 2404, 467, 0));
        if (cb == nullptr) continue;
        const __m128i u = WeightedSum(r, g, b, -690, -1356, 2048, 128 << kSampleShift);
        // The samples are passed in reverse so that each weight still meets its channel: -332 with
        // b, -1714 with g and 2048 with r.
        const __m128i v = WeightedSum(b, g, r, -332, -1714, 2048, 128 << kSampleShift);
        if (RX == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x), u);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x), v);
        } else {
            // Keeps bytes 0, 2, 4 and so on, the left pixel of each pair, and stores 8 of them.
            // The shuffle is made for RX = 2, so another ratio would need its own.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / RX), _mm_shuffle_epi8(u, even));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / RX), _mm_shuffle_epi8(v, even));
        }
    }
    // x is a multiple of 16, which satisfies the body's requirement that the start be a multiple
    // of RX. The call is needed even when no pixels remain, as the chroma padding is done there.
    ConvertYccBody<P, R, G, B, RX>(src, width, y, cb, cr, chromaWidth, x);
}

template <template <int, int, int, int, int> class Line, int RX>
YccLine SelectLayout(int pixelBytes, const int32_t offsets[3]) {
    // Only the position of R is examined: 2 means B, G, R; 1 in a 4-byte pixel means R, G, B in
    // bytes 1 to 3; anything else is taken as R, G, B from byte 0. A new channel order therefore
    // needs a case here.
    const bool bgr = offsets[0] == 2;
    if (pixelBytes == 3) return bgr ? Line<3, 2, 1, 0, RX>::Convert : Line<3, 0, 1, 2, RX>::Convert;
    if (offsets[0] == 1) return Line<4, 1, 2, 3, RX>::Convert;
    return bgr ? Line<4, 2, 1, 0, RX>::Convert : Line<4, 0, 1, 2, RX>::Convert;
}

template <int P, int R, int G, int B, int RX>
struct BaselineLine {
    static constexpr YccLine Convert = ConvertYcc<P, R, G, B, RX>;
};

template <int P, int R, int G, int B, int RX>
struct Avx2Line {
    static constexpr YccLine Convert = ConvertYccAvx2<P, R, G, B, RX>;
};

template <int RX>
YccLine SelectYcc(int pixelBytes, const int32_t offsets[3]) {
    return UseAvx2() ? SelectLayout<Avx2Line, RX>(pixelBytes, offsets)
                     : SelectLayout<BaselineLine, RX>(pixelBytes, offsets);
}

// Everything one strip call needs: component planes of one MCU row, divisors and codes.
class StripEncoder {
  public:
    // Prepare must succeed before Encode is called. The object lives for one strip; whatever has
    // to survive until the next strip is kept in the state and its segment.
    explicit StripEncoder(JpgCodecState* s) : s_(s) {}
    ~StripEncoder() {
        for (int c = 0; c < 3; ++c) jpgFree(plane_[c]);
    }
    StripEncoder(const StripEncoder&) = delete;
    StripEncoder& operator=(const StripEncoder&) = delete;

    int Prepare(const int32_t offsets[4]);
    // Codes the MCU rows that start in [top, end) of the band in `buffer` (whose first row is row top).
    int Encode(const uint8_t* buffer, int64_t stride, int top, int end);

  private:
    void ConvertLine(const uint8_t* src, int line);
    void CodeRow(BitWriter& w);
    int EnsureRoom(BitWriter& w, uint64_t bytes);

    JpgCodecState* s_;
    int components_ = 0;
    int pixelBytes_ = 1;
    int32_t off_[3] = {};
    // Null for grey images and for colour stored as RGB; ConvertLine copies the samples in both
    // cases.
    YccLine ycc_ = nullptr;
    // The image width rounded up to whole MCUs, so CodeRow never meets a partial block.
    int paddedWidth_ = 0;
    int planeWidth_[3] = {};
    uint8_t* plane_[3] = {};
    std::unique_ptr<Reciprocals> quant_[3];
    const BlockTransform transform_ = UseAvx2() ? TransformSamplesAvx2 : TransformSamples;
    std::unique_ptr<HuffCodes> dc_[3];
    std::unique_ptr<HuffCodes> ac_[3];
    // The most bytes one MCU row can add, writer slack included; EnsureRoom is asked for this much
    // before each row.
    uint64_t rowBound_ = 0;
};

int StripEncoder::Prepare(const int32_t offsets[4]) {
    components_ = s_->componentCount;
    pixelBytes_ = s_->outBytesPerPixel;
    for (int c = 0; c < 3; ++c) off_[c] = offsets[c];
    if (components_ == 3 && s_->noTransform == 0) {
        // Chroma is either at full width or at half, the only two horizontal ratios SetUpState
        // produces.
        ycc_ = s_->hReplicate[1] == 1 ? SelectYcc<1>(pixelBytes_, off_) : SelectYcc<2>(pixelBytes_, off_);
    }
    const int mcuW = s_->mcuWidth, mcuH = s_->mcuHeight;
    // Rounds up: a width of 17 with 16-pixel MCUs gives 2 MCUs and a padded width of 32.
    const int64_t mcusPerRow = (static_cast<int64_t>(s_->width) + mcuW - 1) / mcuW;
    paddedWidth_ = static_cast<int>(mcusPerRow * mcuW);
    int blocks = 0;
    for (int c = 0; c < components_; ++c) {
        planeWidth_[c] = paddedWidth_ / s_->hReplicate[c];
        // Each plane holds a single MCU row. In that example with 16-line MCUs, luma takes 32 * 16
        // = 512 bytes and each halved chroma plane 16 * 8 = 128.
        const uint64_t size = static_cast<uint64_t>(planeWidth_[c]) * (mcuH / s_->vReplicate[c]);
        plane_[c] = static_cast<uint8_t*>(jpgAllocateRetry(size, false));
        if (plane_[c] == nullptr) {
            MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", LM_HERE,
                 0, JPGMsg_LowMemory, static_cast<int>(size));
            return JPGMsg_LowMemory;
        }
        const JpgQuantTable* q = s_->quantTable[s_->quantSelector[c]];
        const JpgHuffTable* dc = s_->dcTable[s_->dcSelector[c]];
        const JpgHuffTable* ac = s_->acTable[s_->acSelector[c]];
        // Returning early is fine for the planes allocated so far, as the destructor releases
        // them.
        if (q == nullptr || dc == nullptr || ac == nullptr) return JPGMsg_WrongSequence;
        quant_[c].reset(new (std::nothrow) Reciprocals(*q));
        dc_[c].reset(new (std::nothrow) HuffCodes(*dc));
        ac_[c].reset(new (std::nothrow) HuffCodes(*ac));
        if (quant_[c] == nullptr || dc_[c] == nullptr || ac_[c] == nullptr) return JPGMsg_LowMemory;
        // Counts the blocks of one MCU. With luma at 2 x 2 it is 4 + 1 + 1 = 6, so the 2-MCU row
        // above is bounded by 2 * 6 * 512 + 16 = 6160 bytes.
        blocks += s_->hFactor[c] * s_->vFactor[c];
    }
    rowBound_ =
        static_cast<uint64_t>(mcusPerRow) * static_cast<uint64_t>(blocks) * kWorstBlockBytes + kWriterSlack;
    return JPGMsg_Ok;
}

// One line of the MCU row into the planes; the last pixel repeats up to the padded width, and
// subsampled components keep the top-left pixel of each group.
void StripEncoder::ConvertLine(const uint8_t* src, int line) {
    const int width = s_->width;
    uint8_t* y = plane_[0] + static_cast<int64_t>(line) * planeWidth_[0];
    if (components_ == 1) {
        // A grey pixel is one byte and is already the luma sample, so the line is copied as it is.
        memcpy(y, src, static_cast<size_t>(width));
        memset(y + width, src[width - 1], static_cast<size_t>(paddedWidth_ - width));
        return;
    }
    const int rx = s_->hReplicate[1], ry = s_->vReplicate[1];
    // With vertical subsampling only even lines supply chroma; on the others the null pointers
    // tell the converter to write luma alone.
    const bool chroma = line % ry == 0;
    uint8_t* cb = chroma ? plane_[1] + static_cast<int64_t>(line / ry) * planeWidth_[1] : nullptr;
    uint8_t* cr = chroma ? plane_[2] + static_cast<int64_t>(line / ry) * planeWidth_[2] : nullptr;
    if (ycc_ != nullptr) {
        ycc_(src, width, y, cb, cr, planeWidth_[1]);
    } else {
        // R, G and B as they are.
        const int P = pixelBytes_;
        for (int x = 0; x < width; ++x) y[x] = src[static_cast<int64_t>(x) * P + off_[0]];
        for (int x = 0; chroma && x < planeWidth_[1]; ++x) {
            // Groups past the right edge take the last pixel, like the converters do.
            const int px = x * rx < width ? x * rx : width - 1;
            cb[x] = src[static_cast<int64_t>(px) * P + off_[1]];
            cr[x] = src[static_cast<int64_t>(px) * P + off_[2]];
        }
    }
    // Repeating the edge sample avoids an artificial step inside the last block, which would cost
    // bits and show as ringing. The chroma planes are filled to their width already.
    memset(y + width, y[width - 1], static_cast<size_t>(paddedWidth_ - width));
}

void StripEncoder::CodeRow(BitWriter& w) {
    alignas(32) int16_t q[64];
    JpgEcsRecord* segment = s_->firstSegment;
    const int mcus = paddedWidth_ / s_->mcuWidth;
    for (int m = 0; m < mcus; ++m) {
        for (int c = 0; c < components_; ++c) {
            const int stride = planeWidth_[c];
            const int h = s_->hFactor[c], v = s_->vFactor[c];
            // Each MCU covers h blocks of 8 samples in this component's plane, so the step differs
            // between components of different sampling.
            const uint8_t* base = plane_[c] + static_cast<int64_t>(m) * h * 8;
            // The scan is interleaved: all blocks of one component, left to right and top to
            // bottom, then the next component. The decoder relies on this order to assign blocks,
            // and the DC predictors follow it.
            for (int by = 0; by < v; ++by) {
                for (int bx = 0; bx < h; ++bx) {
                    const uint8_t* block = base + static_cast<int64_t>(by) * 8 * stride + bx * 8;
                    transform_(block, stride, *quant_[c], q);
                    EncodeBlock(w, q, &segment->dcPred[c], *dc_[c], *ac_[c]);
                }
            }
        }
    }
}

// Grows the segment buffer so that at least `bytes` are free (and, as the buffer grows in 1 MiB steps,
// never less than one step).
int StripEncoder::EnsureRoom(BitWriter& w, uint64_t bytes) {
    JpgEcsRecord* segment = s_->firstSegment;
    // The bytes written so far include those of earlier strips, as the whole image goes into one
    // segment.
    const uint64_t used = w.Offset();
    const uint64_t wanted = bytes > kEcsGrowth ? bytes : kEcsGrowth;
    // With 2097152 bytes of capacity and 1500000 used, 597152 are free, less than the step of
    // 1048576, so the buffer grows to 3145728.
    if (segment->capacity - used >= wanted) return JPGMsg_Ok;
    uint64_t capacity = segment->capacity;
    while (capacity - used < wanted) capacity += kEcsGrowth;
    // The segment stores its capacity in 32 bits.
    if (capacity > UINT32_MAX) return JPGMsg_LowMemory;
    auto* data = static_cast<uint8_t*>(AllocateMemoryInternal(segment->data, capacity, 0));
    if (data == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate ECS\n", LM_HERE,
             JPGMsg_LowMemory);
        return JPGMsg_LowMemory;
    }
    // The segment changes only once the new buffer exists. The writer still points into the old
    // one, so it must be rebased before the next Put.
    segment->data = data;
    segment->capacity = static_cast<uint32_t>(capacity);
    w.Rebase(data);
    return JPGMsg_Ok;
}

int StripEncoder::Encode(const uint8_t* buffer, int64_t stride, int top, int end) {
    JpgEcsRecord* segment = s_->firstSegment;
    const int mcuH = s_->mcuHeight, height = s_->height;
    // Continues where the previous strip stopped. An unfinished byte lies at data[bytePos] and is
    // not part of the count; it is read only when bits are pending.
    BitWriter w(segment->data, segment->bytePos, segment->bitPos > 0 ? segment->data[segment->bytePos] : 0,
                segment->bitPos);
    int result = JPGMsg_Ok;
    // Rounds up to the first MCU row that starts inside the band.
    const int firstRow = (top + mcuH - 1) / mcuH;
    for (int r = firstRow; r * mcuH < end && r * mcuH < height; ++r) {
        // Put does no bounds check, so the room for the whole row has to be there before CodeRow
        // starts.
        result = EnsureRoom(w, rowBound_);
        if (result != JPGMsg_Ok) break;
        for (int line = 0; line < mcuH; ++line) {
            int y = r * mcuH + line;
            if (y >= height) y = height - 1;
            if (y >= end) y = end - 1;
            ConvertLine(buffer + static_cast<int64_t>(y - top) * stride, line);
        }
        CodeRow(w);
    }
    if (result == JPGMsg_Ok && end >= height) {
        // Only the end of the image completes the last byte. Padding between strips would insert
        // bits into the middle of the scan.
        w.PadToByte();
    } else {
        w.FlushBytes();
    }
    segment->bytePos = static_cast<uint32_t>(w.Offset());
    segment->bitPos = w.PendingBits();
    segment->length = segment->bytePos;
    // Saved outside `length`, so the unfinished byte is not taken for finished output; the next
    // strip picks it up from here.
    if (segment->bitPos > 0) segment->data[segment->bytePos] = w.PartialByte();
    return result;
}

// Standard table `src` into a codec table with its codes and the entry of each symbol.
int FillHuffTable(JpgHuffTable* t, const JpegStdHuffman& src, bool ac) {
    int count = 0;
    // bits[i] is the number of codes of length i + 1, so the sum is the number of symbols to copy.
    for (int i = 0; i < 16; ++i) count += src.bits[i];
    memcpy(t->bits, src.bits, sizeof t->bits);
    memcpy(t->huffval, src.values, static_cast<size_t>(count));
    t->numCodes = count;
    // Called after the counts, symbols and numCodes are set, since the table is all it has to
    // build the codes from.
    const int result = jpgBuildHuffTb(t, ac);
    if (result != JPGMsg_Ok) return result;
    for (int i = 0; i < count; ++i) t->symbolIndex[t->huffval[i]] = static_cast<uint8_t>(i);
    return JPGMsg_Ok;
}

template <typename T>
T* NewRecord() {
    // No constructor runs, so T has to be a plain record. The memory belongs to the jpgFree
    // family, not to delete.
    return static_cast<T*>(jpgAllocateRetry(sizeof(T), true));
}

// The fields of a new encode.
int SetUpState(JpgCodecState* s, int compact, int sampling, int quality, int bitsPerPixel, int channelSeq,
               int width, int height, int xResolution, int yResolution) {
    const bool colour = bitsPerPixel != 8;
    s->componentCount = colour ? 3 : 1;
    s->outBytesPerPixel = bitsPerPixel / 8;
    s->channelOrder = channelSeq;
    s->compactMode = compact != 0 ? 1 : 0;
    s->precision = 8;
    s->width = width;
    // Height 0 is stored as 65535, the largest height the frame header can express; the encoder
    // then expects that many lines.
    s->height = height == 0 ? 65535 : height;
    s->xResolution = xResolution;
    s->yResolution = yResolution;
    // 24-bit pixels in order 0 are stored as R, G and B without conversion, and WriteHeaders then
    // announces this with an APP14 segment in place of APP0.
    s->noTransform = bitsPerPixel == 24 && channelSeq == 0 ? 1 : 0;
    s->frameMarker = 0xC0;
    s->restartInterval = 0;
    s->nextMcu = 0;
    for (int c = 0; c < s->componentCount; ++c) {
        // The first component uses table 0 of each kind and the others share table 1.
        const int table = c == 0 ? 0 : 1;
        s->hFactor[c] = 1;
        s->vFactor[c] = 1;
        s->quantSelector[c] = static_cast<uint8_t>(table);
        s->dcSelector[c] = static_cast<uint8_t>(table);
        s->acSelector[c] = static_cast<uint8_t>(table);
    }
    if (colour) {
        // Only luma gets a factor of 2, which amounts to halving chroma. Grey keeps 1 x 1, so its
        // MCU is a single block whatever sampling was requested.
        s->hFactor[0] = (sampling & kJpgSamplingH2) != 0 ? 2 : 1;
        s->vFactor[0] = (sampling & kJpgSamplingV2) != 0 ? 2 : 1;
    }
    const int tables = colour ? 2 : 1;
    for (int t = 0; t < tables; ++t) {
        s->quantTable[t] = NewRecord<JpgQuantTable>();
        s->dcTable[t] = NewRecord<JpgHuffTable>();
        s->acTable[t] = NewRecord<JpgHuffTable>();
        if (s->quantTable[t] == nullptr || s->dcTable[t] == nullptr || s->acTable[t] == nullptr) {
            MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", LM_HERE,
                 0, JPGMsg_LowMemory, static_cast<int>(sizeof(JpgHuffTable)));
            // Records already allocated stay attached to the state, and the caller's reset of the
            // id has to release them.
            return JPGMsg_LowMemory;
        }
    }
    int maxH = 1, maxV = 1;
    for (int c = 0; c < s->componentCount; ++c) {
        maxH = s->hFactor[c] > maxH ? s->hFactor[c] : maxH;
        maxV = s->vFactor[c] > maxV ? s->vFactor[c] : maxV;
    }
    s->mcuWidth = 8 * maxH;
    s->mcuHeight = 8 * maxV;
    for (int c = 0; c < s->componentCount; ++c) {
        // How many luma samples one sample of the component spans: with luma at 2 and chroma at 1,
        // luma gets 1 and chroma 2.
        s->hReplicate[c] = static_cast<uint8_t>(maxH / s->hFactor[c]);
        s->vReplicate[c] = static_cast<uint8_t>(maxV / s->vFactor[c]);
    }

    // Grey allocates only table 0; the two init functions skip null entries, so both cases can
    // pass a pair.
    JpgQuantTable* quant[2] = {s->quantTable[0], s->quantTable[1]};
    int result = jpgInitBaselineDCTQuantTb(quant, quality);
    if (result < 0) return result;
    JpgHuffTable* dc[2] = {s->dcTable[0], s->dcTable[1]};
    JpgHuffTable* ac[2] = {s->acTable[0], s->acTable[1]};
    result = jpgInitBaselineDCTHuffmanTb(dc, ac);
    if (result < 0) return result;
    for (int t = 0; t < 4; ++t) {
        // The divisors come from the quantiser values, so this has to follow the quality step
        // above.
        if (s->quantTable[t] != nullptr) jpgBuildQuantTb(1, s->quantTable[t], kQuantShift);
    }

    JpgEcsRecord* segment = NewRecord<JpgEcsRecord>();
    uint8_t* data = static_cast<uint8_t*>(jpgAllocateRetry(kFirstEcsCapacity, false));
    if (segment == nullptr || data == nullptr) {
        // Neither allocation is attached to the state yet, so both are given back here; a reset of
        // the id could not find them.
        jpgFree(segment);
        jpgFree(data);
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate ECS\n", LM_HERE, 0,
             JPGMsg_LowMemory);
        return JPGMsg_LowMemory;
    }
    segment->data = data;
    segment->capacity = kFirstEcsCapacity;
    s->firstSegment = s->currentSegment = segment;
    s->segmentCount = 1;
    return JPGMsg_Ok;
}

// Writes the header segments that precede the entropy data.
void WriteHeaders(const JpgCodecState* s, uint8_t* out, uint64_t* position) {
    auto byte = [&](uint32_t v) { out[(*position)++] = static_cast<uint8_t>(v); };
    // JPEG stores 16-bit fields with the high byte first.
    auto word = [&](uint32_t v) {
        byte(v >> 8);
        byte(v & 0xFF);
    };
    word(0xFFD8);
    if (s->noTransform != 0) {
        jpgWriteAPP14(out, position);
    } else {
        jpgWriteAPP0(out, position, s->xResolution, s->yResolution);
    }
    jpgWriteCOM(out, position);
    for (int t = 0; t < 4; ++t) {
        if (s->quantTable[t] == nullptr) continue;
        word(0xFFDB);
        // The length covers itself, the table id and 64 entries: 2 + 1 + 64.
        word(67);
        byte(static_cast<uint32_t>(t));
        // The table is held in natural order, while the segment carries zig-zag order.
        for (int k = 0; k < 64; ++k) byte(s->quantTable[t]->value[jpgNaturalOrder[k]]);
    }
    const int n = s->componentCount;
    word(0xFFC0);
    word(8 + 3 * static_cast<uint32_t>(n));
    byte(8);
    word(static_cast<uint32_t>(s->height));
    word(static_cast<uint32_t>(s->width));
    byte(static_cast<uint32_t>(n));
    for (int c = 0; c < n; ++c) {
        // Component ids start at 1 and must be the same here and in the scan header, which refers
        // to them.
        byte(static_cast<uint32_t>(c + 1));
        // The horizontal factor goes in the high four bits, so 2 x 2 is written as 0x22.
        byte(static_cast<uint32_t>(s->hFactor[c] * 16 + s->vFactor[c]));
        byte(s->quantSelector[c]);
    }
    for (int acClass = 0; acClass < 2; ++acClass) {
        for (int t = 0; t < 4; ++t) {
            const JpgHuffTable* h = acClass == 0 ? s->dcTable[t] : s->acTable[t];
            if (h == nullptr) continue;
            word(0xFFC4);
            word(19 + static_cast<uint32_t>(h->numCodes));
            // The high four bits give the class, 0 for DC and 1 for AC, and the low four the table
            // id.
            byte(static_cast<uint32_t>(acClass * 16 + t));
            for (int i = 0; i < 16; ++i) byte(h->bits[i]);
            for (int i = 0; i < h->numCodes; ++i) byte(h->huffval[i]);
        }
    }
    word(0xFFDA);
    word(6 + 2 * static_cast<uint32_t>(n));
    byte(static_cast<uint32_t>(n));
    for (int c = 0; c < n; ++c) {
        byte(static_cast<uint32_t>(c + 1));
        byte(static_cast<uint32_t>(s->dcSelector[c] * 16 + s->acSelector[c]));
    }
    // A baseline scan spans coefficients 0 to 63 with no successive approximation, hence 0, 63 and
    // 0.
    byte(0);
    byte(63);
    byte(0);
}

// Room for every header segment the writer emits.
constexpr uint64_t kHeaderBound = 2 + kJpgApp0Size + kJpgComSize + 4 * 69 + 19 + 4 * 2 * (21 + 256) + 14;

}  // namespace

int jpgInitBaselineDCTQuantTb(JpgQuantTable* tables[2], int quality) {
    if (tables == nullptr || (tables[0] == nullptr && tables[1] == nullptr) || quality < 0 || quality > 100) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_BadParameter);
        return JPGMsg_BadParameter;
    }
    const float d = QualityDivisor(quality);
    // Makes the truncating division below round mostly upward. At quality 75 the divisor is 3.44
    // and the offset 2, so a base entry of 99 becomes trunc(101 / 3.44) = 29.
    const int offset = d > 1 ? static_cast<int>(d) - 1 : 0;
    const float inverse = 1 / d;
    for (int t = 0; t < 2; ++t) {
        if (tables[t] == nullptr) continue;
        for (int i = 0; i < 64; ++i) {
            const int e = static_cast<int>(static_cast<float>(offset + kJpegStdQuant[t][i]) * inverse);
            const int z = jpgNaturalOrder[i];
            int entry = e;
            if (z <= 6) {
                entry = static_cast<int>(static_cast<float>(e) * 0.9f + 0.5f);
            } else if (z <= 15) {
                entry = static_cast<int>(static_cast<float>(e) * 0.95f + 0.5f);
            }
            // Entries are written as single bytes and a step of 0 would be invalid, so they are
            // held to 1 to 255. Quality 0 drives large entries to the upper limit.
            if (entry > 255) entry = 255;
            if (entry <= 0) entry = 1;
            tables[t]->value[i] = static_cast<uint8_t>(entry);
        }
    }
    return JPGMsg_Ok;
}

int jpgInitBaselineDCTHuffmanTb(JpgHuffTable* dc[2], JpgHuffTable* ac[2]) {
    if (dc == nullptr || ac == nullptr) return JPGMsg_BadParameter;
    for (int t = 0; t < 2; ++t) {
        // Either table may be null and is then skipped. A build failure is reported as
        // JPGMsg_ModuleFail, whatever code the builder returned.
        if (dc[t] != nullptr && FillHuffTable(dc[t], kJpegStdDc[t], false) != JPGMsg_Ok)
            return JPGMsg_ModuleFail;
        if (ac[t] != nullptr && FillHuffTable(ac[t], kJpegStdAc[t], true) != JPGMsg_Ok)
            return JPGMsg_ModuleFail;
    }
    return JPGMsg_Ok;
}

void jpgForwardDctQuantise(const int32_t samples[64], const JpgQuantTable& table, int16_t out[64]) {
    // Transforms one block of samples that have been level-shifted already. The 64 reciprocals are
    // rebuilt on each call, whereas StripEncoder computes them once per strip.
    if (UseAvx2()) return TransformLevelsAvx2(samples, Reciprocals(table), out);
    int32_t rows[8][8];
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) rows[k][r] = samples[r * 8 + k];
    }
    TransformBlock(rows, Reciprocals(table), out);
}

int jpgWriteJFIFInfo(JpgCodecState* state) {
    if (state == nullptr) return JPGMsg_BadParameter;
    const JpgEcsRecord* segment = state->firstSegment;
    if (state->segmentCount == 0 || segment == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_WrongSequence);
        return JPGMsg_WrongSequence;
    }
    // The previous output is released and its fields cleared first, so a failure below leaves no
    // stale pointer or length behind.
    jpgFree(state->outputBuffer);
    state->outputBuffer = nullptr;
    state->outputLength = 0;
    // The segment's data is stuffed already.
    const uint64_t size = kHeaderBound + segment->length + 2;
    // outputLength has 32 bits. The bound is at least as large as the final length, so checking it
    // is enough.
    if (size > UINT32_MAX) return JPGMsg_LowMemory;
    auto* out = static_cast<uint8_t*>(jpgAllocateRetry(size, false));
    if (out == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate ECS\n", LM_HERE,
             JPGMsg_LowMemory);
        return JPGMsg_LowMemory;
    }
    uint64_t position = 0;
    WriteHeaders(state, out, &position);
    // Only finished bytes are copied, so the writer must have padded the last one before this is
    // called.
    memcpy(out + position, segment->data, segment->length);
    position += segment->length;
    out[position++] = 0xFF;
    out[position++] = 0xD9;
    state->outputBuffer = out;
    state->outputLength = static_cast<uint32_t>(position);
    return JPGMsg_Ok;
}

int LMJPGJpegEncoder(int32_t* pnJPGImageId, int64_t lCompactMode, int64_t lJpgSampling, int64_t lQuality,
                     int64_t bitsPerPixel, int64_t channelSeq, int64_t width, int64_t height,
                     int64_t xResolution, int64_t yResolution) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kJpgLevelTrace, "", "",
         "[%s:%d] %s In: pnJPGImageId=%p, lCompactMode=%ld, lJpgSampling=%ld, lQuality=%ld\n", LM_HERE,
         static_cast<void*>(pnJPGImageId), static_cast<long>(lCompactMode), static_cast<long>(lJpgSampling),
         static_cast<long>(lQuality));
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: bitsPerPixel=%ld, channelSeq=%ld, width=%ld, height=%ld\n",
         LM_HERE, static_cast<long>(bitsPerPixel), static_cast<long>(channelSeq), static_cast<long>(width),
         static_cast<long>(height));
    if (pnJPGImageId == nullptr) return Out(JPGMsg_BadParameter);
    // Kept for the error log, because assigning an id overwrites the caller's value.
    const int32_t previous = *pnJPGImageId;
    int result = JPGMsg_Ok;
    // The sampling values accepted are the four combinations of the bits 16 and 32.
    if ((lJpgSampling != 0 && lJpgSampling != 16 && lJpgSampling != 32 && lJpgSampling != 48) ||
        lQuality < 0 || lQuality > 100) {
        result = JPGMsg_BadParameter;
    } else if ((bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) || width > 65535 ||
               height > 65535 || channelSeq < 0 || channelSeq > 5) {
        result = JPGMsg_NotSupported;
    } else if (height < 0 || width < 1) {
        result = JPGMsg_BadParameter;
    }
    if (result == JPGMsg_Ok) result = jpgAssignImageId(pnJPGImageId);
    if (result == JPGMsg_Ok) {
        auto* state = NewRecord<JpgCodecState>();
        if (state == nullptr) {
            MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", LM_HERE,
                 *pnJPGImageId, JPGMsg_LowMemory, static_cast<int>(sizeof(JpgCodecState)));
            result = JPGMsg_LowMemory;
        } else {
            jpgResetJpeg(state);
            // Bound before it is filled in, so that when SetUpState fails, the reset below, which
            // gets only the id, can reach the partly built state.
            jpgBindState(*pnJPGImageId, state);
            result =
                SetUpState(state, static_cast<int>(lCompactMode), static_cast<int>(lJpgSampling),
                           static_cast<int>(lQuality), static_cast<int>(bitsPerPixel),
                           static_cast<int>(channelSeq), static_cast<int>(width), static_cast<int>(height),
                           static_cast<int>(xResolution), static_cast<int>(yResolution));
        }
    }
    if (result < 0) {
        Fail(previous, result);
        // Any failure after the null check, even a rejected parameter, resets the id the caller
        // passed in.
        LMJPGResetJpeg(pnJPGImageId);
    }
    return Out(result);
}

int LMJPGWriteStrip(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lPosY, int64_t lLinesNum,
                    int64_t lBytesPerLine, uint64_t* pulJFIFSize) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pnJPGImageId=%p, pBuffer=%p, pulJFIFSize=%p\n", LM_HERE,
         static_cast<void*>(pnJPGImageId), static_cast<const void*>(pBuffer),
         static_cast<void*>(pulJFIFSize));
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", LM_HERE,
         static_cast<long>(lPosY), static_cast<long>(lLinesNum), static_cast<long>(lBytesPerLine));
    if (pnJPGImageId == nullptr) return Out(JPGMsg_BadParameter);
    const int32_t id = *pnJPGImageId;
    JpgCodecState* s = jpgStateOfId(id);
    int result = JPGMsg_Ok;
    int32_t offsets[4] = {};
    if (s == nullptr) {
        result = JPGMsg_WrongSequence;
    } else {
        // Cleared on the first strip and set on the last; successful strips between them leave it
        // alone.
        if (pulJFIFSize != nullptr && lPosY <= 0) *pulJFIFSize = 0;
        const int64_t height = s->height;
        if (s->width < 1 || s->width > 65535 || height < 1 || height > 65535) {
            result = JPGMsg_NotSupported;
        } else if (pBuffer == nullptr || lPosY < 0 || lPosY >= height || lLinesNum < 0 ||
                   lLinesNum > height || (lLinesNum % 16 != 0 && lPosY + lLinesNum < height) ||
                   pulJFIFSize == nullptr) {
            // A strip must have a multiple of 16 lines, the tallest MCU, unless it reaches the
            // bottom of the image; otherwise an MCU row would be split between two calls. A strip
            // of 0 lines is accepted and codes nothing.
            result = JPGMsg_BadParameter;
        } else if (jpgGetRGBChannelSequence(s->outBytesPerPixel, s->channelOrder, offsets) != JPGMsg_Ok ||
                   (s->outBytesPerPixel > 1 &&
                    (offsets[0] >= s->outBytesPerPixel || offsets[1] >= s->outBytesPerPixel ||
                     offsets[2] >= s->outBytesPerPixel))) {
            // Order 5 of a 3-byte pixel would read a fourth byte.
            result = JPGMsg_BadParameter;
        } else if (s->firstSegment == nullptr) {
            // The segment is freed when the image is complete, so a further strip ends up here.
            result = JPGMsg_WrongSequence;
        } else if (lBytesPerLine < static_cast<int64_t>(s->width) * s->outBytesPerPixel) {
            // The stride has to cover a full line of pixels, which also rules out negative strides
            // for bottom-up images.
            result = JPGMsg_BadParameter;
        } else if (lPosY != s->nextMcu) {
            // Strips follow each other from the top without gaps.
            result = JPGMsg_WrongSequence;
        }
    }
    if (result == JPGMsg_Ok) {
        if (lPosY == 0) s->restartInterval = 0;
        const int64_t end = lPosY + lLinesNum < s->height ? lPosY + lLinesNum : s->height;
        StripEncoder encoder(s);
        result = encoder.Prepare(offsets);
        if (result == JPGMsg_Ok && lLinesNum > 0) {
            result = encoder.Encode(pBuffer, lBytesPerLine, static_cast<int>(lPosY), static_cast<int>(end));
        }
        // While encoding, nextMcu counts image lines rather than MCUs: it is the line the next
        // strip must start on. It moves only after success.
        if (result == JPGMsg_Ok) s->nextMcu = end;
        if (result == JPGMsg_Ok && end >= s->height) {
            result = jpgWriteJFIFInfo(s);
            if (result == JPGMsg_Ok) {
                *pulJFIFSize = s->outputLength;
                // The finished stream has its own copy of the entropy data, so the segment can go
                // now. The output stays with the state until it is read or the id is reset.
                jpgFreeECS(s->firstSegment);
                s->firstSegment = s->currentSegment = nullptr;
                s->segmentCount = 0;
            }
        }
    }
    if (result < 0) {
        Fail(id, result);
        // An error ends the whole image: the id is reset, and the caller has to begin again with a
        // new encoder.
        LMJPGResetJpeg(pnJPGImageId);
        if (pulJFIFSize != nullptr) *pulJFIFSize = 0;
    }
    return Out(result);
}

int LMJPGWriteImage(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lBytesPerLine,
                    uint64_t* pulJFIFSize) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pnJPGImageId=%p\n", LM_HERE,
         static_cast<void*>(pnJPGImageId));
    if (pnJPGImageId == nullptr) return Out(JPGMsg_BadParameter);
    // Without a state the strip call fails with -6 and releases the id.
    const JpgCodecState* s = jpgStateOfId(*pnJPGImageId);
    // Passing the full height makes this one strip that reaches the bottom, so the rule of 16
    // lines does not apply and the size is set on return.
    return Out(
        LMJPGWriteStrip(pnJPGImageId, pBuffer, 0, s != nullptr ? s->height : 0, lBytesPerLine, pulJFIFSize));
}

int LMJPGReadJFIF(int32_t* pnJPGImageId, uint8_t* pJFIF, uint64_t ulJFIFSize) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pnJPGImageId=%p, pJFIF=%p, ulJFIFSize=%lu\n", LM_HERE,
         static_cast<void*>(pnJPGImageId), static_cast<void*>(pJFIF), static_cast<unsigned long>(ulJFIFSize));
    if (pnJPGImageId == nullptr) return Out(JPGMsg_BadParameter);
    const JpgCodecState* s = jpgStateOfId(*pnJPGImageId);
    int result = JPGMsg_Ok;
    if (s == nullptr || s->outputBuffer == nullptr || s->outputLength == 0) {
        // Also the result when the last strip has not been written yet, since the output exists
        // only after that.
        result = JPGMsg_WrongSequence;
    } else if (pJFIF == nullptr || ulJFIFSize < s->outputLength) {
        result = JPGMsg_BadParameter;
    } else {
        memcpy(pJFIF, s->outputBuffer, s->outputLength);
    }
    if (result < 0) Fail(*pnJPGImageId, result);
    // Runs on failure too, so the stream can be fetched only once. A buffer that is too small
    // loses the image, and the caller should allocate the size reported by the last strip.
    LMJPGResetJpeg(pnJPGImageId);
    return Out(result);
}
