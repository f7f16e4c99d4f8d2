#include "jpeg/JPGDecoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/debug.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGIdct.h"
#include "jpeg/JPGYcc.h"

namespace {

// Natural position of each zig-zag index.
constexpr uint8_t kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Dequantised coefficients are kept within this bound, so that no IDCT product can overflow on
// damaged data (valid streams stay far below it).
constexpr int32_t kCoefLimit = 1 << 14;

constexpr uint8_t kNeutralSample = 128;

inline int32_t ClampCoef(int32_t v) {
    return v > kCoefLimit ? kCoefLimit : (v < -kCoefLimit ? -kCoefLimit : v);
}
inline int32_t Extend(uint32_t bits, int size) {
    const int32_t v = static_cast<int32_t>(bits);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}
inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

// Bit reader over one segment; the data is padded so that an 8-byte load at any byte before the
// end stays inside the buffer. The window holds the next `valid_` bits at its top and zeros below;
// each Peek tops it up from the byte after them without a branch.
class BitReader {
  public:
    BitReader(const uint8_t* data, uint32_t length, uint64_t bit)
        : data_(data), next_(data + (bit >> 3)), endBit_(static_cast<uint64_t>(length) * 8) {
        if (bit >= endBit_) {
            valid_ = -static_cast<int>(bit & 7);  // Position() stays `bit`; nothing is read
            return;
        }
        Peek();
        Skip(static_cast<int>(bit & 7));
    }

    uint64_t Position() const {
        return static_cast<uint64_t>(next_ - data_) * 8 - static_cast<uint64_t>(valid_);
    }
    bool AtEnd() const { return Position() >= endBit_; }
    // At least `bits` left before the end.
    bool Holds(uint64_t bits) const { return Position() + bits <= endBit_; }
    // At least 56 valid bits, the next one in the top bit; only before the end.
    uint64_t Peek() {
        window_ |= LoadBigEndian64(next_) >> valid_;
        next_ += (63 - valid_) >> 3;
        valid_ |= 56;
        return window_;
    }
    // At most 31 bits, of the last Peek.
    void Skip(int n) {
        window_ <<= n;
        valid_ -= n;
    }

  private:
    const uint8_t* data_;
    const uint8_t* next_;  // the first byte not yet in the window
    uint64_t endBit_;
    uint64_t window_ = 0;
    int valid_ = 0;
};

// The value of the `size` bits at the top of `w`: a leading 0 marks a negative one.
constexpr int32_t kExtendBias[16] = {0,    -1,   -3,    -7,    -15,   -31,   -63,    -127,
                                     -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};
inline int32_t ExtendTop(uint64_t w, int size) {
    const auto bits = static_cast<int32_t>((w >> 1) >> (63 - size));
    // cppcheck-suppress shiftNegativeLHS
    const auto positive = static_cast<int32_t>(static_cast<int64_t>(w) >> 63);
    return bits + (kExtendBias[size] & ~positive);
}

int LogDamaged(const char* function) {
    MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg data. MSGOut: %d\n", __FILE_NAME__, __LINE__,
         function, JPGMsg_DamagedData);
    return JPGMsg_DamagedData;
}

// Huffman symbol at the top of the window, or -1. Codes longer than the lookahead are searched
// among the codes with the same count of leading 1 bits.
inline int DecodeSymbol(const JpgHuffTable& table, const uint8_t* leadingOnes, uint64_t window, int* length) {
    const uint16_t e = table.lookup[window >> (64 - kHuffLookBits)];
    if (e != 0) {
        *length = e >> 8;
        return e & 0xFF;
    }
    int ones = leadingOnes[window >> 56];
    if (ones == 255) {
        ones = leadingOnes[(window >> 48) & 0xFF];
        if (ones == 255) return -1;
        ones += 8;
    }
    const int last = ones < 16 ? table.firstIndex[ones + 1] : table.numCodes;
    const int end = last > table.firstIndex[ones] ? last : table.numCodes;
    for (int i = table.firstIndex[ones]; i < end; ++i) {
        const int l = table.codeLength[i];
        if ((window >> (64 - l)) == table.codes[i]) {
            *length = l;
            return table.huffval[i];
        }
    }
    return -1;
}

// What the MCU decoder needs of one component, resolved once per band.
struct ComponentPlan {
    const JpgHuffTable* dc;
    const JpgHuffTable* ac;
    const int32_t* scale;
    int32_t zigzagScale[64];  // scale in zig-zag order
    int h, v;
    int planeWidth;      // samples per row of the component's plane in an MCU: 8 H
    int shiftX, shiftY;  // 1 where the component's samples cover two pixels
};

// Samples of one MCU, per component a plane 8 H wide and 8 V high.
struct McuSamples {
    alignas(16) uint8_t plane[4][256];
};

struct McuPlan;
// Writes an MCU's samples as pixels of the output layout.
using McuWriter = void (*)(const McuSamples&, const McuPlan&, uint8_t*, int64_t);

struct McuPlan {
    ComponentPlan component[4];
    int components;
    int pixelBytes;
    int fillOffset;  // the fourth byte of 4-byte pixels
    int mcuWidth, mcuHeight;
    const uint8_t* leadingOnes;
    JpgYccBlock yccBlock;  // colour: the block converter of the output layout
    McuWriter write;       // null for gray
    JpgInverseDct idct;
    // Colour with luma at the full rate and both chroma planes at one rate: the row converter, with
    // which whole MCU rows are converted at once; else null.
    JpgYccRow yccRow;
};

// Colour conversion and nearest-neighbour upsampling, R, G and B at their offsets: by rows where
// luma is at the full rate and both chroma planes at the same rate, else pixel by pixel.
template <int P, int R, int G, int B, bool Transform>
void WriteColour(const McuSamples& s, const McuPlan& plan, uint8_t* out, int64_t stride) {
    const ComponentPlan &c0 = plan.component[0], &c1 = plan.component[1], &c2 = plan.component[2];
    const int w0 = c0.planeWidth, w1 = c1.planeWidth, w2 = c2.planeWidth;
    const int sx0 = c0.shiftX, sx1 = c1.shiftX, sx2 = c2.shiftX;
    const int sy0 = c0.shiftY, sy1 = c1.shiftY, sy2 = c2.shiftY;
    const int width = plan.mcuWidth, height = plan.mcuHeight;
    if (Transform && sx0 == 0 && sx1 == sx2) {
        const JpgYccBlockIn in{{s.plane[0], s.plane[1], s.plane[2]}, {w0, w1, w2}, {sy0, sy1, sy2}, sx1};
        plan.yccBlock(in, width, height, out, stride);
        return;
    }
    // In locals: every byte stored may alias the plan and the tables, which would then be read again.
    const JpgYccTables& t = jpgYccTables();
    const int32_t *crR = t.crR, *cbB = t.cbB, *cbG = t.cbG, *crG = t.crG;
    const uint8_t* clamp = t.clamp + kYccClampOffset;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p0 = s.plane[0] + (y >> sy0) * w0;
        const uint8_t* p1 = s.plane[1] + (y >> sy1) * w1;
        const uint8_t* p2 = s.plane[2] + (y >> sy2) * w2;
        uint8_t* o = out + y * stride;
        for (int x = 0; x < width; ++x, o += P) {
            const int v0 = p0[x >> sx0], v1 = p1[x >> sx1], v2 = p2[x >> sx2];
            if (Transform) {
                jpgPutPixel<P, R, G, B>(o, clamp[v0 + crR[v2]],
                                        clamp[v0 + jpgShiftRight(cbG[v1] + crG[v2], 12)],
                                        clamp[v0 + cbB[v1]]);
            } else {
                jpgPutPixel<P, R, G, B>(o, clamp[v0], clamp[v1], clamp[v2]);
            }
        }
    }
}

template <bool Transform>
McuWriter SelectColourWriter(int pixelBytes, int red) {
    if (pixelBytes == 3)
        return red == 0 ? WriteColour<3, 0, 1, 2, Transform> : WriteColour<3, 2, 1, 0, Transform>;
    if (red == 0) return WriteColour<4, 0, 1, 2, Transform>;
    return red == 2 ? WriteColour<4, 2, 1, 0, Transform> : WriteColour<4, 1, 2, 3, Transform>;
}

// Resolves tables, sampling and the output layout; JPGMsg_NotSupported when the layout does not
// fit the components.
int MakePlan(const JpgCodecState* state, McuPlan* plan) {
    const int pixelBytes = state->outBytesPerPixel;
    int32_t off[4] = {0, 1, 2, 3};
    if (state->componentCount == 1 ? pixelBytes != 1 : (pixelBytes != 3 && pixelBytes != 4)) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_NotSupported);
        return JPGMsg_NotSupported;
    }
    if (jpgGetRGBChannelSequence(pixelBytes, state->channelOrder, off) != JPGMsg_Ok)
        return JPGMsg_BadParameter;
    if (pixelBytes > 1 && (off[0] >= pixelBytes || off[1] >= pixelBytes || off[2] >= pixelBytes))
        return JPGMsg_BadParameter;
    plan->components = state->componentCount;
    plan->pixelBytes = pixelBytes;
    plan->fillOffset = 6 - off[0] - off[1] - off[2];
    plan->mcuWidth = state->mcuWidth;
    plan->mcuHeight = state->mcuHeight;
    plan->leadingOnes = state->leadingOnes;
    plan->idct = jpgSelectInverseDct();
    plan->yccBlock = pixelBytes == 1 ? nullptr : jpgYccBlock(pixelBytes, off[0]);
    if (pixelBytes == 1) {
        plan->write = nullptr;  // written by the block decoder
    } else {
        plan->write = state->noTransform != 0 ? SelectColourWriter<false>(pixelBytes, off[0])
                                              : SelectColourWriter<true>(pixelBytes, off[0]);
    }
    const bool rowRates = state->componentCount == 3 && state->hReplicate[0] == 1 &&
                          state->hReplicate[1] == state->hReplicate[2];
    plan->yccRow =
        pixelBytes > 1 && state->noTransform == 0 && rowRates ? jpgYccRow(pixelBytes, off[0]) : nullptr;
    for (int c = 0; c < state->componentCount; ++c) {
        ComponentPlan& p = plan->component[c];
        p.dc = state->dcTable[state->dcSelector[c]];
        p.ac = state->acTable[state->acSelector[c]];
        p.scale = state->quantTable[state->quantSelector[c]]->scale;
        for (int k = 0; k < 64; ++k) p.zigzagScale[k] = p.scale[kNatural[k]];
        p.h = state->hFactor[c];
        p.v = state->vFactor[c];
        p.planeWidth = 8 * p.h;
        p.shiftX = state->hReplicate[c] == 2 ? 1 : 0;
        p.shiftY = state->vReplicate[c] == 2 ? 1 : 0;
    }
    return JPGMsg_Ok;
}

// Flags a dequantised coefficient outside +-kCoefLimit (kCoefLimit itself too, which clamping
// keeps); one test per block then tells whether the block needs clamping.
inline uint32_t OutOfBound(int32_t v) {
    return static_cast<uint32_t>(v) + static_cast<uint32_t>(kCoefLimit);
}
constexpr uint32_t kOutOfBoundBits = ~static_cast<uint32_t>(2 * kCoefLimit - 1);

int jpgDecodingDCFirst(BitReader& reader, const ComponentPlan& c, const uint8_t* leadingOnes, int32_t* pred,
                       int32_t* coef, uint32_t* bound) {
    if (reader.AtEnd()) return LogDamaged(__func__);
    uint64_t window = reader.Peek();
    int length = 0;
    const int size = DecodeSymbol(*c.dc, leadingOnes, window, &length);
    if (size < 0 || size > 15) return LogDamaged(__func__);
    window <<= length;
    int32_t diff = 0;
    if (size != 0) diff = Extend(static_cast<uint32_t>(window >> (64 - size)), size);
    reader.Skip(length + size);
    // 16-bit wrap of the predictor, as coefficients of baseline data are 16-bit values.
    *pred = static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(*pred) + static_cast<uint32_t>(diff)));
    coef[0] = *pred * c.scale[0];
    *bound |= OutOfBound(coef[0]);
    return JPGMsg_Ok;
}

// Returns the highest zig-zag index written, or JPGMsg_DamagedData. Unchecked, the block must lie
// before the end of the segment.
template <bool Checked>
int jpgDecodingHuff(BitReader& reader, const ComponentPlan& c, const uint8_t* leadingOnes, int32_t* coef,
                    uint32_t* bound) {
    const JpgHuffTable& ac = *c.ac;
    const int32_t* scale = c.zigzagScale;
    uint32_t flags = 0;
    int last = 0;
    for (int k = 1; k < 64;) {
        if (Checked && reader.AtEnd()) break;
        const uint64_t window = reader.Peek();
        const JpgHuffTable::AcFast& fast = ac.acFast[window >> (64 - kHuffLookBits)];
        int codeLength = fast.codeLength, size = fast.size, run = fast.run, length = fast.length;
        if (codeLength == 0) {
            const int rs = DecodeSymbol(ac, leadingOnes, window, &codeLength);
            if (rs < 0) return LogDamaged(__func__);
            size = rs & 15;
            run = rs == 0 ? 64 : rs >> 4;
            length = codeLength + size;
        }
        reader.Skip(length);
        // End of block runs past the end; a run without a value (0xF0 among them) stores a 0.
        k += run;
        if (k > 63) break;
        const int32_t v = ExtendTop(window << codeLength, size) * scale[k];
        coef[kNatural[k]] = v;
        flags |= OutOfBound(v);
        last = k++;
    }
    *bound |= flags;
    return last;
}

// Zeroes a block's coefficients with vector stores (the compiler's memset of 256 bytes is a slow
// string instruction).
inline void ZeroCoefficients(int32_t* coef) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int i = 0; i < 64; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(coef + i), zero);
#else
    memset(coef, 0, 64 * sizeof *coef);
#endif
}

// Bits a block takes at most: 64 codes of 16 bits, each with up to 15 value bits.
constexpr uint64_t kMaxBlockBits = 64 * 31;

// Where the samples of an MCU's blocks go: per component a plane whose rows are `stride` apart, at the
// MCU's top-left sample.
struct McuTarget {
    uint8_t* plane[4];
    int64_t stride[4];
};

// Decodes the segment's next MCU into the target's planes.
int DecodeBlocks(JpgEcsRecord* segment, const McuPlan& plan, const McuTarget& target) {
    BitReader reader(segment->data, segment->length,
                     static_cast<uint64_t>(segment->bytePos) * 8 + static_cast<uint64_t>(segment->bitPos));
    int result = JPGMsg_Ok;
    // Zeroed once; after each block only the positions up to its last coefficient are cleared again.
    alignas(32) int32_t coef[64];
    ZeroCoefficients(coef);
    for (int ci = 0; ci < plan.components && result == JPGMsg_Ok; ++ci) {
        const ComponentPlan& c = plan.component[ci];
        for (int b = 0; b < c.h * c.v; ++b) {
            uint32_t bound = 0;
            result = jpgDecodingDCFirst(reader, c, plan.leadingOnes, &segment->dcPred[ci], coef, &bound);
            if (result != JPGMsg_Ok) break;
            const int last = reader.Holds(kMaxBlockBits)
                                 ? jpgDecodingHuff<false>(reader, c, plan.leadingOnes, coef, &bound)
                                 : jpgDecodingHuff<true>(reader, c, plan.leadingOnes, coef, &bound);
            if (last < 0) {
                result = last;
                break;
            }
            if ((bound & kOutOfBoundBits) != 0) {
                for (int k = 0; k <= last; ++k) coef[kNatural[k]] = ClampCoef(coef[kNatural[k]]);
            }
            const int64_t blockStride = target.stride[ci];
            uint8_t* block = target.plane[ci] + (b / c.h) * 8 * blockStride + (b % c.h) * 8;
            if (last == 0) {
                const uint8_t flat = jpgIdctSample(coef[0]);
                for (int r = 0; r < 8; ++r) memset(block + r * blockStride, flat, 8);
            } else {
                plan.idct(coef, block, blockStride);
            }
            if (last < 16) {
                for (int k = 0; k <= last; ++k) coef[kNatural[k]] = 0;
            } else {
                ZeroCoefficients(coef);
            }
        }
    }
    segment->bytePos = static_cast<uint32_t>(reader.Position() >> 3);
    segment->bitPos = static_cast<int32_t>(reader.Position() & 7);
    return result;
}

// Decodes the segment's next MCU and, when it is whole, writes its pixels at `output`.
int DecodeMcuWithPlan(JpgEcsRecord* segment, const McuPlan& plan, uint8_t* output, int64_t stride) {
    // A gray MCU is its single block: its samples go straight to the output.
    if (plan.write == nullptr) return DecodeBlocks(segment, plan, {{output}, {stride}});
    McuSamples samples;
    McuTarget target{};
    for (int c = 0; c < plan.components; ++c) {
        target.plane[c] = samples.plane[c];
        target.stride[c] = plan.component[c].planeWidth;
    }
    const int result = DecodeBlocks(segment, plan, target);
    if (result == JPGMsg_Ok) plan.write(samples, plan, output, stride);
    return result;
}

// Only the 1-bit padding of its last byte is left in the segment.
bool SegmentExhausted(const JpgEcsRecord* s) {
    if (s->bytePos >= s->length) return true;
    if (s->bytePos + 1 != s->length || s->bitPos == 0) return false;
    const uint8_t rest = static_cast<uint8_t>(0xFF >> s->bitPos);
    return (s->data[s->bytePos] & rest) == rest;
}

// Decodes MCU number `index` of the image from the segment that holds it, by `decode(segment)`.
template <typename Decode>
int DecodeMcuAt(JpgCodecState* state, int64_t index, const Decode& decode) {
    const int32_t interval = state->restartInterval;
    if (interval > 0) {
        const int64_t o = index / interval;
        if (o >= state->segmentCount) return LogDamaged(__func__);
        JpgEcsRecord* segment = state->segmentIndex[o];
        if (segment->mcuCount != index % interval) return LogDamaged(__func__);
        const int result = decode(segment);
        if (result == JPGMsg_Ok) ++segment->mcuCount;
        return result;
    }
    for (;;) {
        JpgEcsRecord* segment = state->segmentIndex[state->segmentCursor];
        const bool more = state->segmentCursor + 1 < state->segmentCount;
        if (more && SegmentExhausted(segment)) {
            ++state->segmentCursor;
            continue;
        }
        const int result = decode(segment);
        if (result == JPGMsg_DamagedData && more) {
            ++state->segmentCursor;
            continue;
        }
        if (result == JPGMsg_Ok) ++segment->mcuCount;
        return result;
    }
}

// Pixels that could not be decoded become mid-gray (a fourth byte 0xFF), never uninitialised.
void FillNeutral(uint8_t* rows, int64_t stride, const McuPlan& plan, int fromX, int toX, int lines) {
    if (toX <= fromX || lines <= 0) return;
    const int p = plan.pixelBytes;
    for (int y = 0; y < lines; ++y) {
        uint8_t* row = rows + y * stride + static_cast<int64_t>(fromX) * p;
        memset(row, kNeutralSample, static_cast<size_t>(toX - fromX) * static_cast<size_t>(p));
        if (p == 4) {
            for (int x = fromX; x < toX; ++x, row += 4) row[plan.fillOffset] = 0xFF;
        }
    }
}

}  // namespace

int jpgDecodeMCU(JpgEcsRecord* segment, const JpgCodecState* state, uint8_t* output, int64_t rowStride) {
    if (segment == nullptr || state == nullptr || output == nullptr || state->leadingOnes == nullptr)
        return JPGMsg_BadParameter;
    McuPlan plan;
    const int result = MakePlan(state, &plan);
    return result == JPGMsg_Ok ? DecodeMcuWithPlan(segment, plan, output, rowStride) : result;
}

namespace {

// One band's rows of MCUs: where they go and which MCU rows they are.
struct Band {
    uint8_t* buffer;
    int64_t stride;
    int top, end;
    int firstRow, lastRow;
    int64_t perRow;
};

// MCU by MCU, each written as pixels when decoded: whole MCUs go straight into the caller's rows; the
// right edge and a partial bottom row go through temporary buffers.
int DecodeByMcu(JpgCodecState* state, const McuPlan& plan, const Band& band) {
    const int pixelBytes = plan.pixelBytes;
    const int mcuW = state->mcuWidth, mcuH = state->mcuHeight, width = state->width;
    alignas(16) uint8_t edge[16 * 16 * 4] = {};
    const int64_t edgeStride = static_cast<int64_t>(mcuW) * pixelBytes;
    const int64_t tempStride = band.perRow * mcuW * pixelBytes;
    uint8_t* temp = nullptr;
    int result = JPGMsg_Ok;
    for (int r = band.firstRow; r < band.lastRow && result == JPGMsg_Ok; ++r) {
        const int y0 = r * mcuH;
        const int lines = band.end - y0 < mcuH ? band.end - y0 : mcuH;
        uint8_t* dest = band.buffer + static_cast<int64_t>(y0 - band.top) * band.stride;
        const bool direct = lines == mcuH;
        if (!direct && temp == nullptr) {
            temp = static_cast<uint8_t*>(jpgAllocateRetry(static_cast<uint64_t>(tempStride) * mcuH, false));
            if (temp == nullptr) {
                MDBG(kJpgLevelError, "", "",
                     "[%s:%d] %s Error!!ID=%d, Continue!!MSGOut: %d, Allocate size: %d\n", LM_HERE, 0,
                     JPGMsg_LowMemory, static_cast<int>(tempStride * mcuH));
                FillNeutral(dest, band.stride, plan, 0, width, lines);
                continue;
            }
        }
        uint8_t* target = direct ? dest : temp;
        const int64_t targetStride = direct ? band.stride : tempStride;
        int x = 0;
        for (; x < band.perRow; ++x) {
            const int x0 = x * mcuW;
            const bool edgeMcu = direct && x0 + mcuW > width;
            uint8_t* out = edgeMcu ? edge : target + static_cast<int64_t>(x0) * pixelBytes;
            const int64_t outStride = edgeMcu ? edgeStride : targetStride;
            result = DecodeMcuAt(state, r * band.perRow + x, [&](JpgEcsRecord* segment) {
                return DecodeMcuWithPlan(segment, plan, out, outStride);
            });
            if (result != JPGMsg_Ok) break;
            if (edgeMcu) {
                for (int y = 0; y < mcuH; ++y) {
                    memcpy(dest + y * band.stride + static_cast<int64_t>(x0) * pixelBytes,
                           edge + y * edgeStride,
                           static_cast<size_t>(width - x0) * static_cast<size_t>(pixelBytes));
                }
            }
        }
        if (result != JPGMsg_Ok) FillNeutral(target, targetStride, plan, x * mcuW, width, lines);
        if (!direct) {
            for (int y = 0; y < lines; ++y) {
                memcpy(dest + y * band.stride, temp + y * tempStride,
                       static_cast<size_t>(width) * pixelBytes);
            }
        }
        if (result != JPGMsg_Ok) {
            const int restTop = y0 + lines;
            FillNeutral(band.buffer + static_cast<int64_t>(restTop - band.top) * band.stride, band.stride,
                        plan, 0, width, band.end - restTop);
        }
    }
    jpgFree(temp);
    return result;
}

// The samples of one row of MCUs, per component a plane as wide as the row.
class RowPlanes {
  public:
    RowPlanes() = default;
    RowPlanes(const RowPlanes&) = delete;
    RowPlanes& operator=(const RowPlanes&) = delete;
    ~RowPlanes() { jpgFree(block_); }

    // false when the planes cannot be had.
    bool Allocate(const McuPlan& plan, int64_t perRow) {
        uint64_t size = 0;
        for (int c = 0; c < plan.components; ++c) {
            stride_[c] = perRow * plan.component[c].planeWidth;
            size += static_cast<uint64_t>(stride_[c]) * 8 * plan.component[c].v;
        }
        block_ = static_cast<uint8_t*>(jpgAllocateRetry(size, false));
        if (block_ == nullptr) return false;
        uint8_t* p = block_;
        for (int c = 0; c < plan.components; ++c) {
            plane_[c] = p;
            p += stride_[c] * 8 * plan.component[c].v;
        }
        return true;
    }
    // Where MCU `x` of the row goes.
    McuTarget At(const McuPlan& plan, int64_t x) const {
        McuTarget t{};
        for (int c = 0; c < plan.components; ++c) {
            t.plane[c] = plane_[c] + x * plan.component[c].planeWidth;
            t.stride[c] = stride_[c];
        }
        return t;
    }
    // Pixels [0, width) of `lines` rows from the planes into rows `stride` apart.
    void Convert(const McuPlan& plan, int width, int lines, uint8_t* out, int64_t stride) const {
        const ComponentPlan* c = plan.component;
        for (int j = 0; j < lines; ++j) {
            plan.yccRow(plane_[0] + (j >> c[0].shiftY) * stride_[0],
                        plane_[1] + (j >> c[1].shiftY) * stride_[1],
                        plane_[2] + (j >> c[2].shiftY) * stride_[2], c[1].shiftX, width, out + j * stride);
        }
    }

  private:
    uint8_t* block_ = nullptr;
    uint8_t* plane_[4] = {};
    int64_t stride_[4] = {};
};

// Row of MCUs by row: the MCUs' samples into row planes, then the row's pixels converted at once.
int DecodeByRow(JpgCodecState* state, const McuPlan& plan, const RowPlanes& planes, const Band& band) {
    const int mcuW = state->mcuWidth, mcuH = state->mcuHeight, width = state->width;
    int result = JPGMsg_Ok;
    for (int r = band.firstRow; r < band.lastRow && result == JPGMsg_Ok; ++r) {
        const int y0 = r * mcuH;
        const int lines = band.end - y0 < mcuH ? band.end - y0 : mcuH;
        uint8_t* dest = band.buffer + static_cast<int64_t>(y0 - band.top) * band.stride;
        int64_t x = 0;
        for (; x < band.perRow; ++x) {
            const McuTarget target = planes.At(plan, x);
            result = DecodeMcuAt(state, r * band.perRow + x,
                                 [&](JpgEcsRecord* segment) { return DecodeBlocks(segment, plan, target); });
            if (result != JPGMsg_Ok) break;
        }
        const int decoded = x * mcuW < width ? static_cast<int>(x * mcuW) : width;
        planes.Convert(plan, decoded, lines, dest, band.stride);
        if (result != JPGMsg_Ok) {
            FillNeutral(dest, band.stride, plan, decoded, width, lines);
            const int restTop = y0 + lines;
            FillNeutral(band.buffer + static_cast<int64_t>(restTop - band.top) * band.stride, band.stride,
                        plan, 0, width, band.end - restTop);
        }
    }
    return result;
}

}  // namespace

int jpgDecodeBand(JpgCodecState* state, uint8_t* buffer, int64_t stride, int top, int end) {
    McuPlan plan;
    const int planned = MakePlan(state, &plan);
    if (planned != JPGMsg_Ok) return planned;
    const int mcuW = state->mcuWidth, mcuH = state->mcuHeight, width = state->width;
    const int64_t perRow = (width + mcuW - 1) / mcuW;
    if (top % mcuH != 0 || end > state->height || end < top) return JPGMsg_BadParameter;
    const Band band{buffer, stride, top, end, top / mcuH, (end + mcuH - 1) / mcuH, perRow};
    if (band.firstRow * perRow != state->nextMcu) return JPGMsg_WrongSequence;
    RowPlanes planes;
    const int result = plan.yccRow != nullptr && planes.Allocate(plan, perRow)
                           ? DecodeByRow(state, plan, planes, band)
                           : DecodeByMcu(state, plan, band);
    if (result == JPGMsg_Ok) state->nextMcu = static_cast<int64_t>(band.lastRow) * perRow;
    return result;
}

namespace {

constexpr int kSOF0 = 0xC0, kSOF2 = 0xC2, kDHT = 0xC4, kDQT = 0xDB, kDRI = 0xDD, kDNL = 0xDC, kSOS = 0xDA,
              kEOI = 0xD9, kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP14 = 0xEE, kCOM = 0xFE;

bool IsRestart(int m) {
    return m >= 0xD0 && m <= 0xD7;
}
bool IsOtherFrame(int m) {
    return m == 0xC1 || m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
           (m >= 0xCD && m <= 0xCF);
}

// One pass over a whole stream in memory, filling a reset state.
class StreamParser {
  public:
    StreamParser(JpgCodecState* state, const uint8_t* data, uint64_t length)
        : s_(state), data_(data), length_(length) {}

    int Run(int infoOnly);

  private:
    int DamagedSegment() {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg data. MSGOut: %d\n", LM_HERE,
             JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    int DamagedHeader() {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg header data. MSGOut: %d\n", LM_HERE,
             JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    int Unsupported() {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_NotSupported);
        return JPGMsg_NotSupported;
    }
    int NoMemory(uint64_t size) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate size: %d\n", LM_HERE,
             JPGMsg_LowMemory, static_cast<int>(size));
        return JPGMsg_LowMemory;
    }
    int NotBaseline() {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!! Halvyne JPEG only supports baseline Jpeg.\n",
             LM_HERE);
        return JPGMsg_NotSupported;
    }

    // The segment at the position: its length field's value, checked against the data.
    bool Segment(uint32_t* size) {
        if (pos_ + 2 > length_) return false;
        *size = jpgGetWord(data_ + pos_);
        return *size >= 2 && *size <= length_ - pos_;
    }

    int Frame(int marker);
    int Huffman();
    int Quantisation();
    int Scan();
    int CollectEntropy();
    int Finish(int infoOnly);
    template <typename T>
    int Slot(T** slot);

    JpgCodecState* s_;
    const uint8_t* data_;
    uint64_t length_;
    uint64_t pos_ = 0;
    bool baseline_ = false;
    bool inScan_ = false;
    JpgEcsRecord* tail_ = nullptr;
};

template <typename T>
int StreamParser::Slot(T** slot) {
    if (*slot == nullptr) {
        *slot = static_cast<T*>(jpgAllocateRetry(sizeof(T), true));
        if (*slot == nullptr) return NoMemory(sizeof(T));
    } else {
        memset(*slot, 0, sizeof(T));
    }
    return JPGMsg_Ok;
}

int StreamParser::Frame(int marker) {
    uint32_t size = 0;
    if (!Segment(&size)) return DamagedSegment();
    if (size < 8) return DamagedSegment();
    const uint8_t* p = data_ + pos_;
    if (p[2] != 8) return Unsupported();
    const int components = p[7];
    if (components != 1 && components != 3) return Unsupported();
    if (size < 8u + 3u * components) return DamagedSegment();
    for (int c = 0; c < components; ++c) {
        const uint8_t sampling = p[9 + 3 * c];
        const int h = sampling >> 4, v = sampling & 15;
        if (h > 2 || v > 2) return Unsupported();
        if (h == 0 || v == 0 || p[10 + 3 * c] > 3) return DamagedHeader();
        s_->hFactor[c] = static_cast<uint8_t>(h);
        s_->vFactor[c] = static_cast<uint8_t>(v);
        s_->quantSelector[c] = p[10 + 3 * c];
    }
    s_->precision = p[2];
    s_->componentCount = components;
    s_->height = jpgGetWord(p + 3);
    s_->width = jpgGetWord(p + 5);
    pos_ += size;
    if (marker == kSOF2) return NotBaseline();
    s_->frameMarker = kSOF0;
    baseline_ = true;
    return JPGMsg_Ok;
}

int StreamParser::Huffman() {
    uint32_t size = 0;
    if (!Segment(&size)) return DamagedHeader();
    uint64_t p = pos_ + 2;
    const uint64_t end = pos_ + size;
    while (p < end) {
        if (end - p < 17) return DamagedHeader();
        const uint8_t classId = data_[p];
        const int id = classId & 15;
        if ((classId >> 4) > 1 || id > 3) return DamagedHeader();
        JpgHuffTable** slot = classId < 16 ? &s_->dcTable[id] : &s_->acTable[id];
        const int result = Slot(slot);
        if (result != JPGMsg_Ok) return result;
        int count = 0;
        for (int i = 0; i < 16; ++i) count += data_[p + 1 + i];
        if (count > 256 || end - p - 17 < static_cast<uint64_t>(count)) return DamagedHeader();
        memcpy((*slot)->bits, data_ + p + 1, 16);
        memcpy((*slot)->huffval, data_ + p + 17, static_cast<size_t>(count));
        (*slot)->numCodes = count;
        p += 17 + static_cast<uint64_t>(count);
    }
    pos_ = end;
    return JPGMsg_Ok;
}

int StreamParser::Quantisation() {
    uint32_t size = 0;
    if (!Segment(&size)) return DamagedHeader();
    const uint64_t end = pos_ + size;
    for (uint64_t p = pos_ + 2; p < end; p += 65) {
        const uint8_t precisionId = data_[p];
        // 16-bit tables are refused as such, before their size breaks the 65-byte layout.
        if (precisionId >= 16) return Unsupported();
        if (end - p < 65 || precisionId > 3) return DamagedHeader();
        const int result = Slot(&s_->quantTable[precisionId]);
        if (result != JPGMsg_Ok) return result;
        for (int k = 0; k < 64; ++k) s_->quantTable[precisionId]->value[kNatural[k]] = data_[p + 1 + k];
    }
    pos_ += size;
    return JPGMsg_Ok;
}

int StreamParser::Scan() {
    if (!baseline_) return NotBaseline();
    uint32_t size = 0;
    if (!Segment(&size) || size < 3) return DamagedSegment();
    const uint8_t* p = data_ + pos_;
    const int components = p[2];
    if (components != s_->componentCount) return Unsupported();
    if (size < 6u + 2u * components) return DamagedSegment();
    for (int c = 0; c < components; ++c) {
        const uint8_t tables = p[4 + 2 * c];
        if ((tables >> 4) > 3 || (tables & 15) > 3) return DamagedHeader();
        s_->dcSelector[c] = tables >> 4;
        s_->acSelector[c] = tables & 15;
    }
    const uint8_t* spectral = p + 3 + 2 * components;
    if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0) return Unsupported();
    pos_ += size;
    jpgFreeECS(s_->firstSegment);
    s_->firstSegment = s_->currentSegment = tail_ = nullptr;
    s_->segmentCount = 0;
    s_->segmentCursor = 0;
    inScan_ = true;
    return pos_ < length_ ? CollectEntropy() : JPGMsg_Ok;
}

// Copies the entropy data from the position up to the next restart, EOI or DNL marker (or the end)
// into a new segment record, without byte stuffing. An empty interval makes no record.
int StreamParser::CollectEntropy() {
    const uint64_t start = pos_;
    uint64_t end = length_;
    bool terminated = false;
    for (uint64_t p = start; p < length_;) {
        const void* hit = memchr(data_ + p, 0xFF, length_ - p);
        if (hit == nullptr) break;
        const uint64_t ff = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data_);
        uint64_t q = ff + 1;
        while (q < length_ && data_[q] == 0xFF) ++q;
        if (q >= length_) break;
        const int m = data_[q];
        if (IsRestart(m) || m == kEOI || m == kDNL) {
            end = ff;
            terminated = true;
            break;
        }
        p = q + 1;
    }
    if (!terminated) MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg data\n", LM_HERE);

    // The record and its data in one block.
    const uint64_t capacity = end - start + kEcsPadding;
    auto* block = static_cast<uint8_t*>(jpgAllocateRetry(sizeof(JpgEcsRecord) + capacity, false));
    if (block == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate ECS\n", LM_HERE,
             JPGMsg_LowMemory);
        return JPGMsg_LowMemory;
    }
    uint8_t* out = block + sizeof(JpgEcsRecord);
    uint64_t used = 0;
    for (uint64_t p = start; p < end;) {
        const void* hit = memchr(data_ + p, 0xFF, end - p);
        if (hit == nullptr) {
            memcpy(out + used, data_ + p, end - p);
            used += end - p;
            break;
        }
        const uint64_t ff = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data_);
        uint64_t q = ff + 1;
        while (q < end && data_[q] == 0xFF) ++q;
        if (q >= end) {
            memcpy(out + used, data_ + p, end - p);
            used += end - p;
            break;
        }
        // A stuffed 0xFF 0x00 keeps one 0xFF; any other marker inside the data is kept as it is.
        const uint64_t keep = data_[q] == 0 ? ff + 1 : q + 1;
        if (data_[q] != 0) MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg data\n", LM_HERE);
        memcpy(out + used, data_ + p, keep - p);
        used += keep - p;
        p = q + 1;
    }
    pos_ = end;
    if (used == 0) {
        jpgFree(block);
        return JPGMsg_Ok;
    }
    memset(out + used, 0, kEcsPadding);
    auto* record = reinterpret_cast<JpgEcsRecord*>(block);
    memset(record, 0, sizeof *record);
    record->data = out;
    record->length = static_cast<uint32_t>(used);
    if (tail_ == nullptr) {
        s_->firstSegment = record;
    } else {
        tail_->next = record;
    }
    tail_ = s_->currentSegment = record;
    ++s_->segmentCount;
    return JPGMsg_Ok;
}

int StreamParser::Run(int infoOnly) {
    int kept = JPGMsg_Ok;
    bool sawEnd = false;
    while (pos_ < length_) {
        const int marker = jpgReadJpegTag(data_, &pos_, length_);
        if (marker < 0) return DamagedSegment();
        int result = JPGMsg_Ok;
        uint32_t size = 0;
        if (marker == kSOF0 || marker == kSOF2) {
            result = Frame(marker);
        } else if (IsOtherFrame(marker)) {
            result = Unsupported();
        } else if (marker == kDHT) {
            result = Huffman();
        } else if (marker == kDQT) {
            result = Quantisation();
        } else if (marker == kDRI || marker == kDNL) {
            if (!Segment(&size) || size < 4) return DamagedSegment();
            (marker == kDRI ? s_->restartInterval : s_->height) = jpgGetWord(data_ + pos_ + 2);
            pos_ += size;
        } else if (marker == kSOS) {
            result = Scan();
        } else if (IsRestart(marker)) {
            if (inScan_) result = CollectEntropy();
        } else if (marker == kAPP0 || marker == kAPP14 || marker == kAPP1) {
            if (!Segment(&size)) return DamagedSegment();
            if (marker == kAPP0) {
                jpgReadAPP0(s_, data_ + pos_, size);
            } else if (marker == kAPP14) {
                jpgReadAPP14(s_, data_ + pos_, size);
            } else {
                bool notExif = false;
                result = jpgReadAPP1(s_, data_ + pos_, size, &notExif);
                if (notExif) {
                    kept = result;
                    result = JPGMsg_Ok;
                } else if (result != JPGMsg_Ok) {
                    return DamagedSegment();
                }
            }
            pos_ += size;
        } else if ((marker >= 0xE2 && marker <= 0xEF) || marker == kCOM) {
            if (!Segment(&size)) return DamagedSegment();
            pos_ += size;
        } else if (marker == kEOI) {
            pos_ = length_;
            kept = JPGMsg_Ok;
            sawEnd = true;
        }
        if (result != JPGMsg_Ok) return result;
    }
    const int finished = Finish(infoOnly);
    if (finished != JPGMsg_Ok || !infoOnly) return finished;
    return sawEnd ? JPGMsg_Ok : kept;
}

int StreamParser::Finish(int infoOnly) {
    if (s_->componentCount == 0 || s_->precision < 8 || s_->width == 0 || s_->height == 0)
        return DamagedHeader();
    // A single-component scan is not interleaved: its MCU is one block whatever the frame's factors.
    if (s_->componentCount == 1) s_->hFactor[0] = s_->vFactor[0] = 1;
    int maxH = 1, maxV = 1;
    for (int c = 0; c < s_->componentCount; ++c) {
        maxH = s_->hFactor[c] > maxH ? s_->hFactor[c] : maxH;
        maxV = s_->vFactor[c] > maxV ? s_->vFactor[c] : maxV;
    }
    s_->mcuWidth = 8 * maxH;
    s_->mcuHeight = 8 * maxV;
    if (s_->firstSegment == nullptr || s_->segmentCount < 1 ||
        (s_->segmentCount == 1 && s_->firstSegment->length == 0)) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg header data. No ECS data. MSGOut: %d\n",
             LM_HERE, JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    if (infoOnly) return JPGMsg_Ok;

    for (int c = 0; c < s_->componentCount; ++c) {
        s_->hReplicate[c] = static_cast<uint8_t>(maxH / s_->hFactor[c]);
        s_->vReplicate[c] = static_cast<uint8_t>(maxV / s_->vFactor[c]);
        if (s_->quantSelector[c] > 3 || s_->dcSelector[c] > 3 || s_->acSelector[c] > 3 ||
            s_->quantTable[s_->quantSelector[c]] == nullptr || s_->dcTable[s_->dcSelector[c]] == nullptr ||
            s_->acTable[s_->acSelector[c]] == nullptr) {
            return DamagedHeader();
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (s_->quantTable[i] != nullptr) jpgBuildQuantTb(0, s_->quantTable[i], 12);
        if (s_->dcTable[i] != nullptr && jpgBuildHuffTb(s_->dcTable[i], false) != JPGMsg_Ok)
            return DamagedHeader();
        if (s_->acTable[i] != nullptr && jpgBuildHuffTb(s_->acTable[i], true) != JPGMsg_Ok)
            return DamagedHeader();
    }
    s_->leadingOnes = static_cast<uint8_t*>(jpgAllocateRetry(256, false));
    if (s_->leadingOnes == nullptr) return NoMemory(256);
    jpgBuildZeroPositionTable(0, s_->leadingOnes);

    const uint64_t indexSize = sizeof(JpgEcsRecord*) * static_cast<uint64_t>(s_->segmentCount);
    s_->segmentIndex = static_cast<JpgEcsRecord**>(jpgAllocateRetry(indexSize, false));
    if (s_->segmentIndex == nullptr) return NoMemory(indexSize);
    int i = 0;
    for (JpgEcsRecord* r = s_->firstSegment; r != nullptr; r = r->next) s_->segmentIndex[i++] = r;
    s_->currentSegment = s_->firstSegment;
    return JPGMsg_Ok;
}

}  // namespace

int jpgReadJFIFInfo(JpgCodecState* state, const uint8_t* data, uint64_t length, int infoOnly) {
    if (state == nullptr || data == nullptr || length == 0) return JPGMsg_BadParameter;
    jpgResetJpeg(state);
    return StreamParser(state, data, length).Run(infoOnly);
}
