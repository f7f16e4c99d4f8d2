/*
 * Converts page images: colour or grey rows to 1-bit, colour to grey, rotation by quarter and half
 * turns, and the tone table for brightness, contrast and gamma. Color2BW and Gray2BW both run
 * through PackRows and differ only in pixel size and channel. RotateImage checks its arguments,
 * works out the output shape and picks a helper by depth and angle; its 1-bit paths turn whole
 * bytes, so row padding becomes part of the image. No state is kept between calls.
 */
#include "core/Convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/QuarterTurn.h"
#include "core/debug.h"
#include "core/dump.h"
#include "include/Lumetra.h"

namespace {

// ---- 1-bit packing. ----

// One output byte from 8 samples `step` bytes apart: bit 7 - k is sample k >= threshold.
inline uint8_t Pack8(const uint8_t* s, long step, uint8_t t) {
    return static_cast<uint8_t>((s[0] >= t) << 7 | (s[step] >= t) << 6 | (s[2 * step] >= t) << 5 |
                                (s[3 * step] >= t) << 4 | (s[4 * step] >= t) << 3 | (s[5 * step] >= t) << 2 |
                                (s[6 * step] >= t) << 1 | (s[7 * step] >= t));
}

// Threshold 128: the top bit of each sample is its bit.
inline uint8_t Pack8Top(const uint8_t* s, long step) {
    // Gives the same bits as Pack8 with t = 128, since a byte is at least 128 exactly when its top
    // bit is set, but needs no comparisons.
    return static_cast<uint8_t>((s[0] & 0x80) | (s[step] & 0x80) >> 1 | (s[2 * step] & 0x80) >> 2 |
                                (s[3 * step] & 0x80) >> 3 | (s[4 * step] & 0x80) >> 4 |
                                (s[5 * step] & 0x80) >> 5 | (s[6 * step] & 0x80) >> 6 |
                                (s[7 * step] & 0x80) >> 7);
}

// Rows of `step`-byte pixels (the sample at `channel`) to 1-bit rows.
void PackRows(uint8_t* dst, const uint8_t* src, long lines, long inbytes, long outbytes, uint8_t threshold,
              uint8_t fill, long step, long channel) {
    // Bad sizes write nothing; both callers still return 0.
    if (lines <= 0 || inbytes < 0 || outbytes <= 0) return;
    const long group = 8 * step;
    // Counts the output bytes that whole groups of 8 pixels can fill. With 3-byte pixels and
    // inbytes = 30, a group is 24 bytes, so there is one full byte and 2 pixels are left over.
    const long groups = inbytes / group;
    const uint8_t fillBit = fill >= threshold ? 1 : 0;
    for (long r = 0; r < lines; ++r) {
        const uint8_t* s = src + r * inbytes + channel;
        uint8_t* d = dst + r * outbytes;
        const long full = std::min(groups, outbytes);
        if (threshold == 128) {
            for (long o = 0; o < full; ++o) d[o] = Pack8Top(s + o * group, step);
        } else {
            for (long o = 0; o < full; ++o) d[o] = Pack8(s + o * group, step, threshold);
        }
        // The output row is already full, so any further input pixels are dropped.
        if (full == outbytes) continue;
        // The last part of the row: whole pixels first, then fill bits.
        const long pixels = (inbytes - groups * group) / step;
        // s already includes the channel offset, so tail points at the wanted sample of the first
        // leftover pixel.
        const uint8_t* tail = s + groups * group;
        uint8_t byte = 0;
        for (long k = 0; k < 8; ++k) {
            // Positions past the last pixel take the background bit. In the 30-byte example, bits
            // 7 and 6 come from pixels and bits 5 to 0 from the fill.
            const uint8_t bit = k < pixels ? (tail[k * step] >= threshold ? 1 : 0) : fillBit;
            byte = static_cast<uint8_t>(byte | bit << (7 - k));
        }
        d[full] = byte;
        if (full + 1 < outbytes) memset(d + full + 1, fill, static_cast<size_t>(outbytes - full - 1));
    }
}

// ---- Rotation. ----

// Larger sides cannot be allocated anyway; below it every product of two sides and a small factor fits.
constexpr long kMaxSide = 1L << 40;

bool Mul(int64_t a, int64_t b, int64_t* out) {
    // The builtin reports true on overflow, so the result is negated: true means that *out holds
    // the exact product.
    return !__builtin_mul_overflow(a, b, out);
}

// Transposes an 8 x 8 bit block: in row k, bit 7 - i is pixel (i, k); out row i, bit 7 - k is that pixel.
inline void Transpose8(const uint8_t in[8], uint8_t out[8]) {
    // Row 0 goes into the top byte. Three rounds then swap single bits, 2-bit groups and 4-bit
    // groups across the diagonal. With only in[0] = 0x01, the set bit moves from position 56 to
    // 49, 35 and 7, which is out[7] = 0x80.
    uint64_t x = 0;
    for (int k = 0; k < 8; ++k) x = x << 8 | in[k];
    x = (x & 0xAA55AA55AA55AA55ull) | ((x & 0x00AA00AA00AA00AAull) << 7) | ((x >> 7) & 0x00AA00AA00AA00AAull);
    x = (x & 0xCCCC3333CCCC3333ull) | ((x & 0x0000CCCC0000CCCCull) << 14) |
        ((x >> 14) & 0x0000CCCC0000CCCCull);
    x = (x & 0xF0F0F0F00F0F0F0Full) | ((x & 0x00000000F0F0F0F0ull) << 28) |
        ((x >> 28) & 0x00000000F0F0F0F0ull);
    // Unloads from the low end, so the last row comes out first.
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(x);
        x >>= 8;
    }
}

// Reverses the bit order by swapping halves, then pairs, then neighbours: 0x01 becomes 0x10, 0x40
// and finally 0x80.
uint8_t MirrorBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

struct Geometry {
    int bits;
    int64_t width;
    int64_t height;
    int64_t bytesPerLine;
    int64_t pixelBytes;  // 8 and 24 bits
};

// Writes row `src` reversed into `dst` (distinct rows of `bytes` bytes).
void ReverseRow(uint8_t* dst, const uint8_t* src, const Geometry& g) {
    // A 1-bit row is reversed over all its bytes, so padding bits from the right end move to the
    // left. A 10-pixel row of 2 bytes then starts with its 6 padding bits.
    if (g.bits == 1) {
        for (int64_t i = 0; i < g.bytesPerLine; ++i) dst[g.bytesPerLine - 1 - i] = MirrorBits(src[i]);
        return;
    }
    const int64_t p = g.pixelBytes;
    // Only the pixels are moved; bytes between the last pixel and the end of the row are not
    // written.
    for (int64_t x = 0; x < g.width; ++x)
        memcpy(dst + (g.width - 1 - x) * p, src + x * p, static_cast<size_t>(p));
}

// Needs separate buffers: each source row is written to its mirror position while other rows are
// still unread.
void HalfTurn(uint8_t* out, const uint8_t* src, const Geometry& g) {
    for (int64_t y = 0; y < g.height; ++y) {
        ReverseRow(out + (g.height - 1 - y) * g.bytesPerLine, src + y * g.bytesPerLine, g);
    }
}

// Quarter turns of 8- and 24-bit images.
void QuarterTurnBytes(uint8_t* out, const uint8_t* src, const Geometry& g, bool counterClockwise) {
    const int64_t p = g.pixelBytes;
    // Turned rows are packed without padding, whereas the source rows keep their own bytesPerLine.
    const int64_t outBpl = g.height * p;
    WalkQuarterTurn(
        g.width, g.height, counterClockwise, [&](int64_t x, int64_t y, int64_t row, int64_t column) {
            memcpy(out + row * outBpl + column * p, src + y * g.bytesPerLine + x * p, static_cast<size_t>(p));
        });
}

// Quarter turns of 1-bit images, eight source rows to one output byte; the padded width is image content.
void QuarterTurnBits(uint8_t* out, const uint8_t* src, const Geometry& g, bool counterClockwise) {
    // Rows beyond a multiple of 8 are lost: a height of 20 gives 2 bytes per output row and uses
    // 16 source rows. A height below 8 gives 0 and nothing is written.
    const int64_t outBpl = g.height / 8;
    const int64_t paddedWidth = g.bytesPerLine * 8;
    uint8_t in[8];
    uint8_t turned[8];
    for (int64_t j = 0; j < outBpl; ++j) {
        for (int64_t b = 0; b < g.bytesPerLine; ++b) {
            for (int k = 0; k < 8; ++k) {
                // 11520 keeps rows 0 .. 8 (H / 8) - 1; 34560 reads from the bottom and drops the first H
                // mod 8.
                const int64_t y = counterClockwise ? 8 * j + k : g.height - 1 - 8 * j - k;
                in[k] = src[y * g.bytesPerLine + b];
            }
            Transpose8(in, turned);
            for (int i = 0; i < 8; ++i) {
                const int64_t x = 8 * b + i;
                // Clockwise, source column x becomes output row x; counter-clockwise the rightmost
                // padded column becomes row 0. Each source byte thus feeds byte j of 8
                // neighbouring output rows.
                const int64_t row = counterClockwise ? paddedWidth - 1 - x : x;
                out[row * outBpl + j] = turned[i];
            }
        }
    }
}

}  // namespace

long Color2BW(uint8_t* dst, const uint8_t* src, long lines, long inbytes, long outbytes, uint8_t threshold,
              uint8_t fill, uint8_t filter) {
    MDBG(
        1, "", "",
        "[%s:%d] %s In: length=%ld, inbytes=%ld, outbytes=%ld, threshold=%d, BackgroundColor=%d, filter=%d\n",
        LM_HERE, lines, inbytes, outbytes, threshold, fill, filter);
    // Thresholds a single channel: filter 2 takes the second byte of the pixel, 3 the third and
    // any other value the first. No channels are mixed here, unlike filter 0 in Color2GrayImage.
    const long channel = filter == 2 ? 1 : filter == 3 ? 2 : 0;
    PackRows(dst, src, lines, inbytes, outbytes, threshold, fill, 3, channel);
    MDBG(1, "", "", "[%s:%d] %s Out: Success\n", LM_HERE);
    return 0;
}

long Gray2BW(uint8_t* dst, const uint8_t* src, long lines, long inbytes, long outbytes, uint8_t threshold,
             uint8_t fill) {
    MDBG(1, "", "",
         "[%s:%d] %s In: length=%ld, inbytes=%ld, outbytes=%ld, threshold=%d, BackgroundColor=%d\n", LM_HERE,
         lines, inbytes, outbytes, threshold, fill);
    // One byte per pixel at channel 0, so 8 input bytes make one output byte.
    PackRows(dst, src, lines, inbytes, outbytes, threshold, fill, 1, 0);
    MDBG(1, "", "", "[%s:%d] %s Out: Success\n", LM_HERE);
    MDBG_IMG(0, dst, outbytes * 8, lines, outbytes, 1, 200, 200, "dropbw_out.tif");
    return 0;
}

long Color2GrayImage(uint8_t* dst, const uint8_t* src, int bitsPerPixel, uint32_t pixels, uint32_t lines,
                     uint8_t filter, uint32_t* outWidth, uint32_t* outHeight) {
    MDBG(1, "", "", "[%s:%d] %s In: filter=%d, lines=%u, pixels=%u\n", LM_HERE, filter, lines, pixels);
    // Pixels are addressed as one continuous run, so the source rows must have no padding between
    // them.
    const uint64_t count = static_cast<uint64_t>(pixels) * lines;
    *outWidth = pixels;
    *outHeight = lines;
    if (bitsPerPixel == 8) {
        // Source and destination may overlap. This is also the one path that accepts a null dst,
        // which lets a caller fetch just the dimensions.
        if (dst != nullptr) memmove(dst, src, count);
        MDBG(1, "", "", "[%s:%d] %s Out: Success - 8 bit input so bypass\n", LM_HERE);
        return 0;
    }
    if (filter == 0) {
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* p = src + 3 * i;
            // Weights of 0.3, 0.6 and 0.1 in whole numbers, rounded down: (100, 200, 50) gives
            // 1550 / 10 = 155. They add up to 10, so the result cannot exceed 255.
            dst[i] = static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10);
        }
    } else {
        const int channel = filter == 2 ? 1 : filter == 3 ? 2 : 0;
        for (uint64_t i = 0; i < count; ++i) dst[i] = src[3 * i + channel];
    }
    MDBG(1, "", "", "[%s:%d] %s Out: Success\n", LM_HERE);
    return 0;
}

// Builds the table in a fixed order: levels and contrast, brightness, gamma, then inversion. A
// setting of 100 is neutral for brightness, contrast and gamma; gamma is given in hundredths.
void MakeGammaTable(uint8_t* table, int brightness, int contrast, int highlight, int shadow, uint16_t gamma,
                    bool invert) {
    int value[256];
    for (int v = 0; v < 256; ++v) value[v] = v;
    // Maps 0..200 to -127..127 with 100 at zero; 150 gives 6350 / 100 = 63.
    const int b = (brightness * 127 - 12700) / 100;
    const int c = (contrast * 127 - 12700) / 100;

    int lo;
    int hi;
    int aux[256];
    if (c >= 0) {
        // More contrast moves both clipping ends inwards. With highlight 255, shadow 0 and c = 63,
        // lo and hi are both 63: inputs below 63 become 0, those from 192 up become 255, and 127
        // maps to 64 * 255 / 129 = 126.
        const int d = (highlight - shadow) * c / 255;
        lo = shadow + d;
        hi = 255 - highlight + d;
    } else {
        lo = shadow;
        hi = 255 - highlight;
        // Less contrast squeezes the output around the middle instead: c = -63 maps 0 to 63 and
        // 255 to 192. The table is applied after the levels step.
        for (int v = 0; v < 256; ++v) aux[v] = (v * (2 * c + 255)) / 255 - c;
    }

    // Levels: values wrap to bytes as they are stored.
    const int span = 255 - lo - hi;
    // When the two ends meet the span is 0, and the check avoids a division by zero.
    auto scaled = [span](int numerator) { return span != 0 ? numerator * 255 / span : 0; };
    for (int v = 0; v < 256; ++v) {
        int level;
        if (lo >= 0 && hi >= 0) {
            level = v < lo ? 0 : v < 255 - hi ? scaled(v - lo) : 255;
        } else if (lo >= 0) {
            level = v < lo ? 0 : scaled(v - lo);
        } else if (hi >= 0) {
            level = v < 255 - hi ? scaled(v) - lo : 255;
        } else {
            level = scaled(v) - lo;
        }
        // The cast keeps each value within 0..255, which the lookup in aux below relies on for its
        // index.
        value[v] = static_cast<uint8_t>(level);
    }
    if (c < 0) {
        for (int v = 0; v < 256; ++v) value[v] = aux[value[v]];
    }
    if (b != 0) {
        // Clamped rather than wrapped, so the base passed to pow stays between 0 and 1.
        for (int v = 0; v < 256; ++v) value[v] = std::clamp(value[v] + b, 0, 255);
    }
    // A gamma of 0 would divide by zero below; the table becomes all zeros instead, whatever
    // invert says.
    if (gamma == 0) {
        memset(table, 0, 256);
        return;
    }
    // A gamma of 200 gives the exponent 0.5, which brightens the middle: 64 becomes 128.
    const float exponent = 100.0f / static_cast<float>(gamma);
    for (int v = 0; v < 256; ++v) {
        const float base = static_cast<float>(value[v]) / 255.0f;
        const int out = static_cast<int>(
            255.0 * std::pow(static_cast<double>(base), static_cast<double>(exponent)) + 0.5);
        table[v] = static_cast<uint8_t>(invert ? 255 - out : out);
    }
}

// When *pDes equals src the result replaces the source, otherwise it goes to a block from
// AllocateMemory. *pDes is passed to that allocator, so it must be set before the call. The output
// values are stored only on success. Angle kAngle90 turns counter-clockwise and kAngle270
// clockwise.
long RotateImage(uint8_t* src, uint8_t** pDes, int bitsPerPixel, long width, long height, long bytesPerLine,
                 int64_t* pOutBytesPerLine, int64_t* pOutWidth, int64_t* pOutHeight, long angle) {
    const bool knownAngle = angle == 0 || angle == kAngle90 || angle == kAngle180 || angle == kAngle270;
    if (!knownAngle || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24)) return SS_NOTSUPPORT;
    if (src == nullptr || pDes == nullptr || pOutBytesPerLine == nullptr || pOutWidth == nullptr ||
        pOutHeight == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        bytesPerLine > kMaxSide) {
        return SS_BADARGUMENT;
    }
    Geometry g{bitsPerPixel, width, height, bytesPerLine, bitsPerPixel / 8};
    int64_t packed = 0;
    if (bitsPerPixel == 1) {
        packed = (width + 7) / 8;
    } else if (!Mul(width, g.pixelBytes, &packed)) {
        return SS_BADARGUMENT;
    }
    const bool quarter = angle == kAngle90 || angle == kAngle270;
    // A 1-bit quarter turn uses whole groups of 8 rows, so a height of 20 counts as 16.
    const int64_t rows = bitsPerPixel == 1 && quarter ? height / 8 * 8 : height;
    int64_t size = 0;
    // Since packed is at least 1, this also rejects a zero or negative bytesPerLine. The size
    // computed from the source is enough for each turn, because turned rows are never longer in
    // total than the padded source.
    if (bytesPerLine < packed || !Mul(bytesPerLine, rows, &size)) return SS_BADARGUMENT;

    int64_t outWidth = width;
    int64_t outHeight = height;
    int64_t outBpl = bytesPerLine;
    if (quarter) {
        outWidth = bitsPerPixel == 1 ? height / 8 * 8 : height;
        outHeight = bitsPerPixel == 1 ? bytesPerLine * 8 : width;
        outBpl = bitsPerPixel == 1 ? height / 8 : height * g.pixelBytes;
    } else if (angle == kAngle180 && bitsPerPixel == 1) {
        // The mirrored padding now sits to the left of the picture, so the full padded width has
        // to be reported.
        outWidth = bytesPerLine * 8;
    }

    const bool inPlace = *pDes == src;
    // In place, angle 0 needs no work and a half turn needs one row of scratch space; a quarter
    // turn would overwrite pixels not yet read, so it goes through a temporary block.
    const bool needsBlock = !(inPlace && (angle == 0 || angle == kAngle180));
    uint8_t* out = nullptr;
    if (needsBlock) {
        // At least one byte, so that an empty 1-bit turn still gets a block.
        const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(size, 1));
        out = static_cast<uint8_t*>(inPlace ? AllocateMemoryInternal(nullptr, bytes, kAllocZeroFill)
                                            : AllocateMemory(*pDes, bytes, kAllocZeroFill));
        if (out == nullptr) {
            MDBG(1, "", "", "[%s:%d] Allocate %llu bytes memory fail!\n", __FILE_NAME__, __LINE__,
                 static_cast<unsigned long long>(bytes));
            return SS_LOWMEMORY;
        }
    }

    if (angle == 0) {
        if (!inPlace) memcpy(out, src, static_cast<size_t>(size));
    } else if (angle == kAngle180 && inPlace) {
        auto* row =
            static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint64_t>(bytesPerLine), 0));
        if (row == nullptr) {
            MDBG(1, "", "", "[%s:%d] Allocate %ld bytes memory fail!\n", __FILE_NAME__, __LINE__,
                 bytesPerLine);
            return SS_LOWMEMORY;
        }
        // Swaps rows from both ends towards the middle, reversing each. The upper row is saved
        // first because the lower one is written over it. With 5 rows, the pairs 0/4 and 1/3 are
        // followed by row 2, which is reversed from its saved copy.
        for (int64_t top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
            uint8_t* upper = src + top * bytesPerLine;
            uint8_t* lower = src + bottom * bytesPerLine;
            memcpy(row, upper, static_cast<size_t>(bytesPerLine));
            if (top != bottom) ReverseRow(upper, lower, g);
            ReverseRow(lower, row, g);
        }
        FreeMemoryInternal(row);
    } else if (angle == kAngle180) {
        HalfTurn(out, src, g);
    } else if (bitsPerPixel == 1) {
        QuarterTurnBits(out, src, g, angle == kAngle90);
    } else {
        QuarterTurnBytes(out, src, g, angle == kAngle90);
    }

    // Only a quarter turn in place reaches this copy: size does not exceed the source image, so
    // the result fits back into src.
    if (inPlace && out != nullptr) {
        memcpy(src, out, static_cast<size_t>(size));
        FreeMemoryInternal(out);
    } else if (!inPlace) {
        *pDes = out;
    }
    *pOutBytesPerLine = outBpl;
    *pOutWidth = outWidth;
    *pOutHeight = outHeight;
    return 0;
}

long Color2Gray(uint8_t* dst, const uint8_t* src, NIDATA* pNi) {
    uint32_t width = 0;
    uint32_t height = 0;
    // Takes the input shape and the colour filter from pNi and records the resulting width and
    // height in OutImage for the caller.
    const long result = Color2GrayImage(dst, src, pNi->InImage.BitsPerPixel, pNi->InImage.Pixel,
                                        pNi->InImage.Line, pNi->OutImage.Gray.ColorFilter, &width, &height);
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = height;
    return result;
}
