// Nearest-neighbour and bilinear resizing with a layout change. Bilinear positions and weights are in 1/128
// pixel: a channel is ((128−fy)(128−fx)·TL + (128−fy)·fx·TR + fy·(128−fx)·BL + fy·fx·BR) >> 14.
#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

// Checks both layouts before anything is allocated: codes 2, 4, 8, 16 only, and a gray source only into
// a gray destination.
bool Layouts(int32_t srcCode, int32_t dstCode, IKLayout* from, IKLayout* to) {
    if (!ikLayoutOf(srcCode, from) || !ikLayoutOf(dstCode, to)) return false;
    // One byte per pixel identifies gray. Both resizers rely on this test when they write a gray
    // source straight to d[0].
    return from->bytes != 1 || to->bytes == 1;
}

int32_t* Table(int32_t entries) {
    // A negative count becomes 0, as converting it to unsigned would ask for a huge block.
    return static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(entries > 0 ? entries : 0) * 4, 0));
}

// Writes the three channels (or their gray value) of one destination pixel.
void Store(uint8_t* d, const IKLayout& to, const uint32_t* rgb) {
    // A fourth byte is not written: it stays 0 in a buffer allocated here and keeps its old value
    // in the caller's.
    if (to.bytes == 1) {
        d[0] = ikGrayOf(rgb[0], rgb[1], rgb[2]);
    } else {
        d[to.r] = static_cast<uint8_t>(rgb[0]);
        d[to.g] = static_cast<uint8_t>(rgb[1]);
        d[to.b] = static_cast<uint8_t>(rgb[2]);
    }
}

}  // namespace

int32_t ikResizeNearest(const uint8_t* src, int32_t sW, int32_t sH, int32_t srcLayout, int32_t dW, int32_t dH,
                        int32_t dstLayout, uint8_t** out) {
    IKLayout from{}, to{};
    // The result needs a buffer of its own, so out may not be null. A buffer passed in must hold
    // dW · dH pixels, with no padding between rows.
    if (out == nullptr || !Layouts(srcLayout, dstLayout, &from, &to)) return kIKBadArgument;
    int32_t* columns = Table(dW);
    if (columns == nullptr) return kIKNoMemory;
    if (*out == nullptr) {
        *out = static_cast<uint8_t*>(
            AllocateMemory(nullptr, ikPixelCount(dW, dH) * uint64_t(to.bytes), kAllocZeroFill));
        if (*out == nullptr) {
            FreeMemory(columns);
            return kIKNoMemory;
        }
    }
    // The division comes before the factor for bytes, so that offsets land on whole pixels. From
    // 10 columns to 4 with three bytes, j = 3 gives 30 / 4 = 7 and offset 21; multiplying first
    // would give 22, inside a pixel.
    for (int32_t j = 0; j < dW; ++j) columns[j] = static_cast<int32_t>(int64_t{j} * sW / dW * from.bytes);
    uint8_t* d = *out;
    for (int32_t i = 0; i < dH; ++i) {
        // As i stays below dH, the source row stays below sH.
        const uint8_t* row = src + uint64_t(int64_t{i} * sH / dH) * uint64_t(sW) * uint64_t(from.bytes);
        for (int32_t j = 0; j < dW; ++j, d += to.bytes) {
            const uint8_t* s = row + columns[j];
            if (from.bytes == 1) {
                d[0] = s[0];
            } else {
                const uint32_t rgb[3] = {s[from.r], s[from.g], s[from.b]};
                Store(d, to, rgb);
            }
        }
    }
    FreeMemory(columns);
    return kIKOk;
}

int32_t ikResizeBilinear(const uint8_t* src, int32_t sW, int32_t sH, int32_t srcLayout, int32_t dW,
                         int32_t dH, int32_t dstLayout, uint8_t** out) {
    IKLayout from{}, to{};
    if (out == nullptr || !Layouts(srcLayout, dstLayout, &from, &to)) return kIKBadArgument;
    int32_t* lefts = Table(dW);
    int32_t* rights = Table(dW);
    int32_t* fractions = Table(dW);
    // Shared by all exits once the tables are requested, including the one where only some of them
    // were obtained.
    auto release = [&] {
        FreeMemory(lefts);
        FreeMemory(rights);
        FreeMemory(fractions);
    };
    if (lefts == nullptr || rights == nullptr || fractions == nullptr) {
        release();
        return kIKNoMemory;
    }
    if (*out == nullptr) {
        *out = static_cast<uint8_t*>(
            AllocateMemory(nullptr, ikPixelCount(dW, dH) * uint64_t(to.bytes), kAllocZeroFill));
        if (*out == nullptr) {
            release();
            return kIKNoMemory;
        }
    }
    for (int32_t j = 0; j < dW; ++j) {
        // Position in 1/128 source pixels: from 3 columns to 4, j = 1 gives 96, which is left
        // column 0 and fraction 96.
        const int64_t p = int64_t{j} * sW * 128 / dW;
        const int32_t left = static_cast<int32_t>(p / 128);
        lefts[j] = left * from.bytes;
        // The last column is its own right neighbour, which repeats the edge instead of reading
        // past the row.
        rights[j] = (left + 1 < sW ? left + 1 : sW - 1) * from.bytes;
        fractions[j] = static_cast<int32_t>(p % 128);
    }
    const uint64_t rowBytes = uint64_t(sW) * uint64_t(from.bytes);
    const int32_t channels = from.bytes == 1 ? 1 : 3;
    const int32_t at[3] = {from.r, from.g, from.b};
    uint8_t* d = *out;
    for (int32_t i = 0; i < dH; ++i) {
        // Rows use the same arithmetic as columns, but each value is needed for one output row
        // only, so no table is kept.
        const int64_t q = int64_t{i} * sH * 128 / dH;
        const int32_t top = static_cast<int32_t>(q / 128);
        const int32_t bottom = top + 1 < sH ? top + 1 : sH - 1;
        const uint32_t fy = static_cast<uint32_t>(q % 128);
        const uint8_t* up = src + uint64_t(top) * rowBytes;
        const uint8_t* down = src + uint64_t(bottom) * rowBytes;
        for (int32_t j = 0; j < dW; ++j, d += to.bytes) {
            const uint32_t fx = static_cast<uint32_t>(fractions[j]);
            uint32_t value[3] = {0, 0, 0};
            for (int32_t c = 0; c < channels; ++c) {
                const uint32_t tl = up[lefts[j] + at[c]], tr = up[rights[j] + at[c]];
                const uint32_t bl = down[lefts[j] + at[c]], br = down[rights[j] + at[c]];
                // The four weights add up to 128 · 128 = 2^14, so the shift restores the range 0
                // to 255, and the sum fits 32 bits. With fy 0, fx 96, TL 10 and TR 50 the result
                // is 655360 >> 14 = 40.
                value[c] = ((128 - fy) * (128 - fx) * tl + (128 - fy) * fx * tr + fy * (128 - fx) * bl +
                            fy * fx * br) >>
                           14;
            }
            if (channels == 1) {
                d[0] = static_cast<uint8_t>(value[0]);
            } else {
                // For a gray destination the colour channels are interpolated first and weighted
                // into gray afterwards.
                Store(d, to, value);
            }
        }
    }
    release();
    return kIKOk;
}
