/*
 * Converts images between packed 1-bit rows and 8-bit or 24-bit pixels, and derives edge,
 * morphology, threshold, thinning, histogram and gray results from byte rasters. The unpackers
 * size and clear a target image first and then visit the source bit by bit. Most raster operations
 * get a zeroed output through a shared helper and write only the pixels that pass a test, handed
 * as a lambda to a common loop. Their rasters have no row padding. An output slot is a pointer
 * that may be null, in which case a block is obtained for it; functions with a mode also accept
 * the caller's own buffer.
 */
#include "framework/gxImage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "framework/gxPools.h"
#include "framework/gxSupport.h"

namespace {

// Sizes the target from the 1-bit source and gives it a pixel block of `bytesPerLine` x height bytes.
int PrepareTarget(int pool, const GX_IMAGE* source, GX_IMAGE* target, int32_t bytesPerLine, uint8_t bits) {
    // `bits` is 8 or 24, so a target row needs 1 or 3 bytes per pixel. A source row needs its
    // width rounded up to whole bytes: 10 pixels take 2. The source is read as 1-bit data whatever
    // its own `bits` field says.
    if (source == nullptr || target == nullptr || source->pixels == nullptr || source->width < 0 ||
        source->height < 0 || bytesPerLine < 0 ||
        int64_t(bytesPerLine) < int64_t(source->width) * (bits / 8) ||
        source->bytesPerLine < (int64_t(source->width) + 7) / 8) {
        return GX_ERR_ARGUMENT;
    }
    target->width = source->width;
    target->height = source->height;
    target->xRes = source->xRes;
    target->yRes = source->yRes;
    target->bits = bits;
    target->bytesPerLine = bytesPerLine;
    uint64_t size = 0;
    if (!AreaBytes(bytesPerLine, source->height, &size)) return GX_ERR_ARGUMENT;
    // The target's mode decides who supplies the block: the pool under the target's owner, the
    // heap, or the caller. In the last case the existing block is used as it is, and it must hold
    // bytesPerLine * height bytes, because no capacity is known here.
    if (target->mode == GX_MODE_POOL) {
        target->pixels = static_cast<uint8_t*>(
            GX_ALLOC(pool, target->pixels, static_cast<uint32_t>(size), 0, target->owner));
    } else if (target->mode == GX_MODE_HEAP) {
        target->pixels = static_cast<uint8_t*>(AllocateMemory(target->pixels, size, 0));
    } else if (target->pixels == nullptr && size > 0) {
        return GX_ERR_ARGUMENT;
    }
    if (target->pixels == nullptr && size > 0) return GX_ERR_MEMORY;
    // The unpackers write only `width` pixels per row, so this is what gives the padding at the
    // row ends a defined value.
    if (size > 0) memset(target->pixels, 0, size);
    return GX_SUCCESS;
}

// Calls put(x, bit) for every pixel of every row, the bit already inverted when asked.
template <typename Put>
void ForEachBit(const GX_IMAGE* source, int keepPolarity, Put put) {
    // keepPolarity 0 inverts each source byte as a whole before its bits are taken. `put` receives
    // the row first, then the column, then the bit.
    const uint8_t flip = keepPolarity == 0 ? 0xFF : 0x00;
    const int32_t full = source->width / 8;
    const int32_t rest = source->width % 8;
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* row = source->pixels + int64_t(y) * source->bytesPerLine;
        for (int32_t b = 0; b < full; ++b) {
            const uint8_t v = row[b] ^ flip;
            // The highest bit of a byte is its leftmost pixel.
            for (int k = 0; k < 8; ++k) put(y, b * 8 + k, (v >> (7 - k)) & 1);
        }
        // A width of 10 gives one full byte and 2 remaining pixels, taken from the top two bits of
        // the next byte. The padding bits are not passed on, and with no remainder that byte is
        // not read at all.
        if (rest != 0) {
            const uint8_t v = row[full] ^ flip;
            for (int k = 0; k < rest; ++k) put(y, full * 8 + k, (v >> (7 - k)) & 1);
        }
    }
}

}  // namespace

int gx_UnpackBits(int pool, const GX_IMAGE* source, GX_IMAGE* target, int32_t targetBytesPerLine,
                  int keepPolarity) {
    const int status = PrepareTarget(pool, source, target, targetBytesPerLine, 8);
    if (status != GX_SUCCESS) return status;
    uint8_t* out = target->pixels;
    const int64_t stride = targetBytesPerLine;
    // A set bit becomes 128, not 255, and a clear bit 0. With keepPolarity 0 it is the clear
    // source bits that end as 128.
    ForEachBit(source, keepPolarity,
               [&](int32_t y, int32_t x, int bit) { out[y * stride + x] = static_cast<uint8_t>(bit << 7); });
    return GX_SUCCESS;
}

int gx_UnpackBits24(int pool, const GX_IMAGE* source, GX_IMAGE* target, int32_t targetBytesPerLine,
                    int keepPolarity) {
    const int status = PrepareTarget(pool, source, target, targetBytesPerLine, 24);
    if (status != GX_SUCCESS) return status;
    uint8_t* out = target->pixels;
    const int64_t stride = targetBytesPerLine;
    // All three bytes of a pixel get the same value, 0 or 128, so the result is gray.
    ForEachBit(source, keepPolarity, [&](int32_t y, int32_t x, int bit) {
        memset(out + y * stride + int64_t(x) * 3, bit << 7, 3);
    });
    return GX_SUCCESS;
}

// Mode 1 takes `target` as the address of a block pointer and ignores `capacity`; modes 2 and 4
// take it as the buffer itself, which must have room for targetBytesPerLine * height bytes. Pixels
// from low to high, both included, become 0 bits and all others 1 bits. With low above high no bit
// is cleared.
int gx_PackBits(int pool, const uint8_t* source, int32_t width, int32_t height, uint32_t sourceBytesPerLine,
                uint32_t targetBytesPerLine, uint8_t low, uint8_t high, void* target, uint64_t capacity,
                int mode, uint64_t owner) {
    if (mode != 1 && mode != 2 && mode != 4) return GX_ERR_ARGUMENT;
    if (target == nullptr || source == nullptr || width < 0 || height < 0 ||
        sourceBytesPerLine < uint32_t(width) || targetBytesPerLine < (uint64_t(width) + 7) / 8) {
        return GX_ERR_ARGUMENT;
    }
    uint64_t size = 0;
    if (!AreaBytes(targetBytesPerLine, height, &size)) return GX_ERR_ARGUMENT;
    uint8_t* out = nullptr;
    if (mode == 1) {
        out = static_cast<uint8_t*>(SlotBlock(pool, static_cast<void**>(target), size, 0, owner));
        if (out == nullptr && size > 0) return GX_ERR_MEMORY;
    } else {
        if (capacity < size) return GX_ERR_BUFFER_SMALL;
        out = static_cast<uint8_t*>(target);
    }
    // `out` may be null for an empty image, so it must not be touched from here on.
    if (size == 0) return GX_SUCCESS;
    // Padding bits and padding bytes keep this value, so they read like pixels outside the range.
    memset(out, 0xFF, size);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + uint64_t(y) * sourceBytesPerLine;
        uint8_t* bits = out + uint64_t(y) * targetBytesPerLine;
        // One output byte per group of 8 pixels; a value in [low, high] clears its bit.
        auto black = [&](int32_t x) { return row[x] >= low && row[x] <= high; };
        const int32_t full = width / 8;
        for (int32_t b = 0; b < full; ++b) {
            const int32_t x = b * 8;
            // The group is gathered as a mask of bits to clear and then inverted. If only the
            // third pixel is in range, the mask is 0x20 and the byte 0xDF.
            const unsigned cleared = unsigned(black(x)) << 7 | unsigned(black(x + 1)) << 6 |
                                     unsigned(black(x + 2)) << 5 | unsigned(black(x + 3)) << 4 |
                                     unsigned(black(x + 4)) << 3 | unsigned(black(x + 5)) << 2 |
                                     unsigned(black(x + 6)) << 1 | unsigned(black(x + 7));
            bits[b] = static_cast<uint8_t>(~cleared);
        }
        // The pixels after the last full group clear their bits one at a time, so the unused low
        // bits stay 1. With a width of 10 and both last pixels in range, the second byte is 0x3F.
        for (int32_t x = full * 8; x < width; ++x) {
            if (black(x)) bits[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
        }
    }
    return GX_SUCCESS;
}

namespace {

// The output raster of a primitive: the slot's block or a new zero-filled one; -4 / -2 as the status.
uint8_t* OutputRaster(int pool, uint8_t** slot, uint64_t bytes, uint64_t owner, int* status) {
    if (slot == nullptr) {
        *status = GX_ERR_ARGUMENT;
        return nullptr;
    }
    // Has to be noted before SlotBlock runs, since the slot may be filled afterwards.
    const bool fresh = *slot == nullptr;
    auto* out =
        static_cast<uint8_t*>(SlotBlock(pool, reinterpret_cast<void**>(slot), bytes, kAllocZeroFill, owner));
    // An empty raster yields null with a success status. Callers that return the status on null
    // therefore finish an empty image without an error.
    if (out == nullptr) {
        *status = bytes == 0 ? GX_SUCCESS : GX_ERR_MEMORY;
        return nullptr;
    }
    // A reused block still holds old results, and the callers write only the pixels they mark.
    // Because the clearing comes before any input is read, the output block must not be the input
    // raster.
    if (!fresh && bytes > 0) memset(out, 0, bytes);
    *status = GX_SUCCESS;
    return out;
}

// Checks a primitive's width x height raster and gives it its output; null with *status when it cannot.
uint8_t* PrimitiveOutput(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                         uint64_t owner, int* status) {
    uint64_t bytes = 0;
    if (pixels == nullptr || !AreaBytes(width, height, &bytes)) {
        *status = GX_ERR_ARGUMENT;
        return nullptr;
    }
    return OutputRaster(pool, slot, bytes, owner, status);
}

bool InRange(int v, int low, int high) {
    return v >= low && v <= high;
}

// The in-image part of the 3 x 3 neighbourhood of (x, y), itself included: whether any pixel passes.
template <typename Test>
bool RingNeighbourhood(const uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                       Test test) {
    // Positions outside the image are skipped, so a corner tests 4 pixels and another border pixel
    // 6 in an image of at least 2 x 2.
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            if (test(pixels[int64_t(ny) * width + nx])) return true;
        }
    }
    return false;
}

// Marks every pixel for which some neighbour passes `test`; erosion and dilation differ only in
// the test and the mark. The outermost rows and columns use the plain 3 x 3 neighbourhood and
// ignore the mask. Further in, the k x k mask picks the neighbours. Pixels between the border and
// the first position where the mask fits stay 0: with width 10 and k = 5, columns 0 and 9 use the
// ring, 2 to 7 the mask, and 1 and 8 stay 0.
template <typename Test>
int RangeMorphology(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height,
                    const int32_t* mask, int32_t k, uint8_t mark, uint64_t owner, Test test) {
    uint64_t bytes = 0;
    if (pixels == nullptr || mask == nullptr || k < 1 || !AreaBytes(width, height, &bytes))
        return GX_ERR_ARGUMENT;
    int status = GX_SUCCESS;
    uint8_t* out = OutputRaster(pool, slot, bytes, owner, &status);
    if (out == nullptr) return status;
    // The mask's centre. For an even k the window reaches one pixel less to the right and down: k
    // = 4 covers offsets -2 to 1.
    const int32_t r = k / 2;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bool hit = false;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
                hit = RingNeighbourhood(pixels, width, height, x, y, test);
            } else if (x >= r && y >= r && x < width - r && y < height - r) {
                for (int32_t j = 0; j < k && !hit; ++j) {
                    for (int32_t i = 0; i < k && !hit; ++i) {
                        // Any non-zero entry selects its neighbour; the size of the entry has no
                        // effect.
                        if (mask[j * k + i] == 0) continue;
                        const int32_t nx = x - r + i, ny = y - r + j;
                        if (nx >= width || ny >= height) continue;
                        hit = test(pixels[int64_t(ny) * width + nx]);
                    }
                }
            }
            if (hit) out[int64_t(y) * width + x] = mark;
        }
    }
    return GX_SUCCESS;
}

// Runs mark(p, right, below, belowRight) over every pixel but the last row and column.
template <typename Mark>
int Edge2x2(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot, uint64_t owner,
            Mark mark) {
    int status = GX_SUCCESS;
    uint8_t* out = PrimitiveOutput(pool, pixels, width, height, slot, owner, &status);
    if (out == nullptr) return status;
    // The last row and column have no neighbour below or to the right and keep their 0. Writing
    // the limit as y + 1 < height also covers images of a single row.
    for (int32_t y = 0; y + 1 < height; ++y) {
        const uint8_t* row = pixels + int64_t(y) * width;
        const uint8_t* next = row + width;
        for (int32_t x = 0; x + 1 < width; ++x) {
            if (mark(row[x], row[x + 1], next[x], next[x + 1])) out[int64_t(y) * width + x] = 255;
        }
    }
    return GX_SUCCESS;
}

// Runs mark(window) over every interior pixel; window[j * 3 + i] is the 3 x 3 neighbourhood.
template <typename Mark>
int Edge3x3(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot, uint64_t owner,
            Mark mark) {
    int status = GX_SUCCESS;
    uint8_t* out = PrimitiveOutput(pool, pixels, width, height, slot, owner, &status);
    if (out == nullptr) return status;
    int window[9];
    // The one-pixel frame of the image has no full window and stays 0; an image narrower or lower
    // than 3 pixels gets no marks.
    for (int32_t y = 1; y + 1 < height; ++y) {
        for (int32_t x = 1; x + 1 < width; ++x) {
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i)
                    window[j * 3 + i] = pixels[int64_t(y - 1 + j) * width + x - 1 + i];
            }
            if (mark(window)) out[int64_t(y) * width + x] = 255;
        }
    }
    return GX_SUCCESS;
}

// Keeps the low 16 bits as a signed number, so 40000 becomes -25536. The gradients take their
// absolute value after this step, so sums beyond 16 bits change size, not just sign.
int16_t Wrap16(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// The threshold is multiplied instead of the magnitude being divided, which loses no fraction.
// With factor 4 and threshold 10, a magnitude of 41 passes and 40 does not.
bool OverThreshold(int magnitude, int factor, int threshold) {
    return magnitude > (factor == 1 ? threshold : threshold * factor);
}

}  // namespace

int gx_PackMatches(int pool, uint8_t** slot, int32_t* rowBytes, const uint8_t* pixels, int32_t width,
                   int32_t height, uint8_t a, uint8_t b, uint64_t owner) {
    uint64_t bytes = 0;
    if (pixels == nullptr || rowBytes == nullptr || !AreaBytes((int64_t(width) + 7) / 8, height, &bytes)) {
        return GX_ERR_ARGUMENT;
    }
    int status = GX_SUCCESS;
    uint8_t* out = OutputRaster(pool, slot, bytes, owner, &status);
    if (out == nullptr) return status;
    // *rowBytes is written only once there is an output block, so it keeps its old value on an
    // error.
    const int32_t line = (width + 7) / 8;
    *rowBytes = line;
    // The two limits may come in either order.
    const uint8_t lo = a < b ? a : b, hi = a < b ? b : a;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = pixels[int64_t(y) * width + x];
            // A match sets its bit, the opposite of gx_PackBits, where a match clears it. Pixel 10
            // sets 0x20 in the second byte of its row.
            if (v >= lo && v <= hi) out[int64_t(y) * line + x / 8] |= static_cast<uint8_t>(0x80u >> (x & 7));
        }
    }
    return GX_SUCCESS;
}

// A pixel becomes 255 as soon as one selected neighbour lies outside low..high, so 0 stands for
// the object that remains. gx_RangeDilate has the other polarity: `value` marks the object and 0
// the background.
int gx_RangeErode(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height, int low,
                  int high, const int32_t* mask, int32_t k, uint64_t owner) {
    return RangeMorphology(pool, pixels, slot, width, height, mask, k, 255, owner,
                           [=](int v) { return !InRange(v, low, high); });
}

int gx_RangeDilate(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height, int low,
                   int high, const int32_t* mask, int32_t k, uint8_t value, uint64_t owner) {
    return RangeMorphology(pool, pixels, slot, width, height, mask, k, value, owner,
                           [=](int v) { return InRange(v, low, high); });
}

int gx_RobertsRange(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot, int low,
                    int high, uint64_t owner) {
    // The three differences compare top with bottom, left with right, and one diagonal with the
    // other. For 10, 10 above 60, 60 they are 100, 0 and 0. A single one within low..high is
    // enough, and since a flat area gives 0 for all three, a range that includes 0 marks it.
    return Edge2x2(pool, pixels, width, height, slot, owner, [=](int p, int r, int d, int q) {
        return InRange(abs(p + r - q - d), low, high) || InRange(abs(p + d - r - q), low, high) ||
               InRange(abs(p + q - r - d), low, high);
    });
}

int gx_RobertsEdge(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                   int threshold, uint64_t owner) {
    // Uses the same differences as gx_RobertsRange with a lower limit only. Equality counts as an
    // edge here, unlike in gx_SobelEdge, which needs more than the threshold.
    return Edge2x2(pool, pixels, width, height, slot, owner, [=](int p, int r, int d, int q) {
        return abs(p + r - q - d) >= threshold || abs(p + d - r - q) >= threshold ||
               abs(p + q - r - d) >= threshold;
    });
}

int gx_SobelEdge(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                 int threshold, uint64_t owner) {
    return Edge3x3(pool, pixels, width, height, slot, owner, [=](const int* w) {
        // Top against bottom row, then left against right column, with weights 1, 2, 1. Each
        // result is at most 4 * 255 = 1020 in size, so the 16-bit step does not alter it. A
        // vertical edge from 0 to 100 gives 0 and 400.
        const int16_t gy = Wrap16((w[0] + 2 * w[1] + w[2]) - (w[6] + 2 * w[7] + w[8]));
        const int16_t gx = Wrap16((w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8]));
        return abs(gy) + abs(gx) > threshold;
    });
}

int gx_Gradient3x3(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                   const uint16_t* weights, int factor, int threshold, uint64_t owner) {
    if (weights == nullptr) return GX_ERR_ARGUMENT;
    int16_t m[9];
    // The weights arrive unsigned but are read as signed 16-bit numbers, so 65535 means -1. The
    // array is captured by value in the lambda below.
    for (int i = 0; i < 9; ++i) m[i] = static_cast<int16_t>(weights[i]);
    return Edge3x3(pool, pixels, width, height, slot, owner, [=](const int* w) {
        int g1 = 0, g2 = 0;
        for (int j = 0; j < 3; ++j) {
            // g1 takes the left and right columns and g2 the top and bottom rows. The corner
            // weights therefore count in both sums, and the centre weight m[4] in neither.
            g1 += m[j * 3] * w[j * 3] + m[j * 3 + 2] * w[j * 3 + 2];
            g2 += m[j] * w[j] + m[6 + j] * w[6 + j];
        }
        return OverThreshold(abs(Wrap16(g1)) + abs(Wrap16(g2)), factor, threshold);
    });
}

int gx_Gradient2x2(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                   const uint16_t* weights, int factor, int threshold, uint64_t owner) {
    if (weights == nullptr) return GX_ERR_ARGUMENT;
    // Signed 16-bit weights again, in the order pixel, right, below, below right.
    const int w0 = int16_t(weights[0]), w1 = int16_t(weights[1]), w2 = int16_t(weights[2]),
              w3 = int16_t(weights[3]);
    return Edge2x2(pool, pixels, width, height, slot, owner, [=](int p, int r, int d, int q) {
        return OverThreshold(abs(Wrap16(w0 * p + w1 * r + w2 * d + w3 * q)), factor, threshold);
    });
}

int gx_Threshold(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height, int16_t t,
                 uint8_t below, uint8_t above, uint64_t owner) {
    int status = GX_SUCCESS;
    uint8_t* out = PrimitiveOutput(pool, pixels, width, height, slot, owner, &status);
    if (out == nullptr) return status;
    const uint64_t bytes = uint64_t(width) * uint64_t(height);
    // A pixel equal to t counts as below. t may lie outside 0..255: a negative t turns every pixel
    // into `above`, and 255 or more into `below`.
    for (uint64_t i = 0; i < bytes; ++i) out[i] = pixels[i] > t ? above : below;
    return GX_SUCCESS;
}

int gx_Histogram(int pool, const uint8_t* pixels, int32_t width, int32_t height, void* target,
                 uint32_t capacity, int mode, uint64_t owner) {
    constexpr uint32_t kBytes = 256 * sizeof(int32_t);
    uint64_t count = 0;
    if (target == nullptr || pixels == nullptr || !AreaBytes(width, height, &count)) return GX_ERR_ARGUMENT;
    int32_t* counts = nullptr;
    // In mode 1 `target` is the address of a block pointer, and the owner chooses between heap and
    // pool. In modes 2 and 4 it is the array itself, with `capacity` in bytes, at least 1024.
    if (mode == 1) {
        auto** slot = static_cast<int32_t**>(target);
        void* block = owner == GX_OWNER_UNTRACKED ? AllocateMemory(*slot, kBytes, kAllocZeroFill)
                                                  : GX_ALLOC(pool, *slot, kBytes, kAllocZeroFill, owner);
        *slot = static_cast<int32_t*>(block);
        if (block == nullptr) return GX_ERR_MEMORY;
        counts = *slot;
    } else if (mode == 2 || mode == 4) {
        if (capacity < kBytes) return GX_ERR_BUFFER_SMALL;
        counts = static_cast<int32_t*>(target);
    } else {
        return GX_ERR_ARGUMENT;
    }
    // A reused block or the caller's buffer can hold earlier counts, so the result covers this
    // image alone.
    memset(counts, 0, kBytes);
    for (uint64_t i = 0; i < count; ++i) ++counts[pixels[i]];
    return GX_SUCCESS;
}

int gx_ColorToGray(int pool, const uint8_t* pixels, void* target, int32_t* length, int mode, int32_t width,
                   int32_t height, int c0, int c1, int c2, uint64_t owner) {
    uint64_t count = 0;
    // The weights may be 0 but not negative, and not all 0, because their sum is the divisor. The
    // pixel count has to fit the int32 that `length` points to.
    if (pixels == nullptr || target == nullptr || c0 < 0 || c1 < 0 || c2 < 0 || c0 + c1 + c2 == 0 ||
        !AreaBytes(width, height, &count) || count > uint64_t(INT32_MAX)) {
        return GX_ERR_ARGUMENT;
    }
    uint8_t* out = nullptr;
    if (mode == 1) {
        auto** slot = static_cast<uint8_t**>(target);
        void* block = owner == GX_OWNER_UNTRACKED
                          ? AllocateMemory(*slot, count, kAllocZeroFill)
                          : GX_ALLOC(pool, *slot, static_cast<uint32_t>(count), kAllocZeroFill, owner);
        *slot = static_cast<uint8_t*>(block);
        if (block == nullptr && count > 0) return GX_ERR_MEMORY;
        // In mode 1 `length` is an optional output; in modes 2 and 4 it is a required input, the
        // capacity in bytes, and is not changed.
        if (length != nullptr) *length = static_cast<int32_t>(count);
        out = *slot;
    } else if (mode == 2 || mode == 4) {
        if (length == nullptr) return GX_ERR_ARGUMENT;
        if (*length < 0 || uint64_t(*length) < count) return GX_ERR_BUFFER_SMALL;
        out = static_cast<uint8_t*>(target);
        memset(out, 0, count);
    } else {
        return GX_ERR_ARGUMENT;
    }
    const int sum = c0 + c1 + c2;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * 3;
        // Weighted mean of the three bytes; adding half the sum rounds to the nearest value.
        // Weights 1, 2, 1 on 10, 20, 33 give (83 + 2) / 4 = 21. As no weight is negative, the
        // result stays within 0..255.
        out[i] = static_cast<uint8_t>((c0 * p[0] + c1 * p[1] + c2 * p[2] + sum / 2) / sum);
    }
    return GX_SUCCESS;
}

// Thins objects of value 0 on a non-zero background in repeated pairs of passes, until a pair
// removes nothing. The work is done on a copy in *slot, which must already hold width * height
// bytes if it is not null. The output contains only 0 and 255. The loop ends because a pixel can
// only go from object to background.
int gx_Thin(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot) {
    uint64_t bytes = 0;
    if (slot == nullptr || pixels == nullptr || !AreaBytes(width, height, &bytes)) return GX_ERR_ARGUMENT;
    if (*slot == nullptr) *slot = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
    if (*slot == nullptr && bytes > 0) return GX_ERR_MEMORY;
    uint8_t* out = *slot;
    if (bytes > 0) memcpy(out, pixels, bytes);
    const int64_t fw = int64_t(width) + 2;
    // A frame of background one pixel wide lets border pixels look up all eight neighbours without
    // bounds checks. Pixel (x, y) sits at (y + 1) * fw + x + 1.
    std::vector<uint8_t> framed(uint64_t(fw) * (uint64_t(height) + 2), 255);
    bool changed = true;
    while (changed) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            // Every pass decides from this snapshot while it removes pixels in `out`. Without the
            // fresh copy, removals would affect neighbours visited later in the same pass, and the
            // result would depend on the scan order.
            for (int32_t y = 0; y < height; ++y)
                memcpy(&framed[(y + 1) * fw + 1], out + int64_t(y) * width, width);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    uint8_t& pixel = out[int64_t(y) * width + x];
                    if (pixel != 0) {
                        pixel = 255;
                        continue;
                    }
                    const uint8_t* c = &framed[(y + 1) * fw + x + 1];
                    // P2..P9 clockwise from north; 1 for an object pixel.
                    const int p[8] = {c[-fw] == 0, c[-fw + 1] == 0, c[1] == 0,  c[fw + 1] == 0,
                                      c[fw] == 0,  c[fw - 1] == 0,  c[-1] == 0, c[-fw - 1] == 0};
                    int neighbours = 0, transitions = 0;
                    for (int i = 0; i < 8; ++i) {
                        neighbours += p[i];
                        transitions += p[i] == 0 && p[(i + 1) % 8] == 1;
                    }
                    // Fewer than 2 neighbours means a line end or a lone pixel, and more than 6 an
                    // inner pixel; both stay. A transition count other than 1 means that the
                    // removal could split the object: a pixel with only its north and south
                    // neighbours has 2 transitions and is kept.
                    if (neighbours < 2 || neighbours > 6 || transitions != 1) continue;
                    // The first pass removes pixels with background to the east or south, or to
                    // both north and west; the second does the mirror image. Taking the sides in
                    // turn keeps a line two pixels wide from losing both halves at once.
                    const bool remove = pass == 0 ? (p[0] * p[2] * p[4] == 0 && p[2] * p[4] * p[6] == 0)
                                                  : (p[0] * p[2] * p[6] == 0 && p[0] * p[4] * p[6] == 0);
                    if (remove) {
                        pixel = 255;
                        changed = true;
                    }
                }
            }
        }
    }
    return GX_SUCCESS;
}

// Counts the pixels within low..high per column (bit 1 of `which`) and per row (bit 2). Only the
// slots asked for have to be given; with neither bit set the call succeeds and counts nothing.
int gx_RangeProfiles(int pool, const uint8_t* pixels, int32_t width, int32_t height, int32_t** columns,
                     int32_t** rows, int low, int high, int which, uint64_t owner) {
    uint64_t area = 0;
    if (pixels == nullptr || high < 0 || high < low || low >= 256 || !AreaBytes(width, height, &area) ||
        ((which & 1) && columns == nullptr) || ((which & 2) && rows == nullptr)) {
        return GX_ERR_ARGUMENT;
    }
    const int lo = low < 0 ? 0 : low, hi = high > 255 ? 255 : high;
    int32_t* perColumn = nullptr;
    int32_t* perRow = nullptr;
    int status = GX_SUCCESS;
    if (which & 1) {
        perColumn = reinterpret_cast<int32_t*>(
            OutputRaster(pool, reinterpret_cast<uint8_t**>(columns), uint64_t(width) * 4, owner, &status));
        // For a width of 0 a null block is no error, and the loops below do not touch it.
        if (perColumn == nullptr && width > 0) return status;
    }
    if (which & 2) {
        perRow = reinterpret_cast<int32_t*>(
            OutputRaster(pool, reinterpret_cast<uint8_t**>(rows), uint64_t(height) * 4, owner, &status));
        if (perRow == nullptr && height > 0) return status;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (!InRange(pixels[int64_t(y) * width + x], lo, hi)) continue;
            if (perColumn != nullptr) ++perColumn[x];
            if (perRow != nullptr) ++perRow[y];
        }
    }
    return GX_SUCCESS;
}

// Hue is in degrees, saturation 0..1 and intensity 0..255; each output may be null. Pure blue
// gives a ratio of -0.5, an angle of 120 and, since B > G, a hue of 240, with saturation 1 and
// intensity 85.
void gx_RgbToHsi(uint8_t r, uint8_t g, uint8_t b, double* hue, double* saturation, double* intensity) {
    const double R = r, G = g, B = b;
    // The radicand equals R² + G² + B² - RG - RB - GB, which is never negative and is 0 only for
    // gray. The ratio below is limited to -1..1 because rounding could carry it just past that,
    // where acos returns NaN.
    const double root = std::sqrt((R - G) * (R - G) + (R - B) * (G - B));
    // A gray pixel has no hue; 0 stands for it.
    double h =
        root > 0 ? std::acos(std::fmax(-1.0, std::fmin(1.0, (R - (G + B) / 2) / root))) * 180 / M_PI : 0;
    // acos covers only 0..180 degrees, so the colours with more blue than green are mirrored into
    // the other half of the circle.
    if (B > G) h = 360 - h;
    const double sum = R + G + B;
    const double least = std::fmin(R, std::fmin(G, B));
    if (hue != nullptr) *hue = h;
    // Black has the sum 0 and gets saturation 0 instead of a division by 0.
    if (saturation != nullptr) *saturation = sum > 0 ? 1 - 3 * least / sum : 0;
    if (intensity != nullptr) *intensity = sum / 3;
}
