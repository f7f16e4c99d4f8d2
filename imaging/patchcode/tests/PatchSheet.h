// Patch-code test pages: sheets drawn by the creator, hand-made bar sets and their reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "include/Lumetra.h"
#include "patchcode/PCRPatchCode.h"

struct SheetImage {
    long width = 0, height = 0, bits = 8, stride = 0;
    std::vector<uint8_t> px;
    uint8_t* Row(long y) { return px.data() + y * stride; }
    const uint8_t* Row(long y) const { return px.data() + y * stride; }
    // Whether pixel (x, y) is ink (black in every channel).
    bool Ink(long x, long y) const {
        const uint8_t* row = Row(y);
        if (bits == 1) return (row[x / 8] & (0x80 >> (x % 8))) == 0;
        const long n = bits / 8;
        for (long c = 0; c < n; ++c)
            if (n == 4 && c == 3 ? false : row[x * n + c] != 0) return false;
        return true;
    }
};

struct Drawn {
    long ret = 1, status = 1, bytesPerLine = -1;
    SheetImage image;
};

// A sheet of `type` drawn into a block of the creator's.
inline Drawn DrawSheet(long type, long bits, long seq, long width, long height, long xRes, long yRes) {
    Drawn d;
    uint8_t* block = nullptr;
    d.ret =
        pcrPatchCodeCreator(type, &block, &d.bytesPerLine, bits, seq, width, height, xRes, yRes, &d.status);
    if (block != nullptr) {
        d.image.width = width;
        d.image.height = height;
        d.image.bits = bits;
        d.image.stride = d.bytesPerLine;
        d.image.px.assign(block, block + d.bytesPerLine * height);
        FreeMemory(block);
    }
    return d;
}

struct Read {
    long ret = 1, status = 1;
};

inline Read ReadSheet(const SheetImage& s, long seq, long xRes, long yRes) {
    Read r;
    r.ret = pcrPatchCodeReader(s.px.data(), s.bits, seq, s.width, s.height, s.stride, xRes, yRes, &r.status);
    return r;
}

// A white 8-bit page.
inline SheetImage WhitePage(long width, long height) {
    SheetImage s;
    s.width = width;
    s.height = height;
    s.stride = width;
    s.px.assign(static_cast<size_t>(width * height), 255);
    return s;
}

// Rows [top, top + rows) black over columns [x0, x1) of an 8-bit page.
inline void Band(SheetImage& s, long x0, long x1, long top, long rows) {
    for (long y = top; y < top + rows; ++y)
        for (long x = x0; x < x1; ++x) s.Row(y)[x] = 0;
}

// A horizontal bar set of `pattern` (bit 3 first) from row `top`: narrow n rows, wide 2n, pitch 3n.
inline void BarSet(SheetImage& s, int pattern, long x0, long x1, long top, long n) {
    for (int k = 0; k < 4; ++k) Band(s, x0, x1, top + k * 3 * n, ((pattern >> (3 - k)) & 1) ? 2 * n : n);
}

// A block describing a page of `mode` and `bits`; stride 0: packed rows.
inline NIDATA Block(uint8_t mode, uint8_t bits, uint32_t width, uint32_t height, uint16_t dpi,
                    uint32_t stride = 0) {
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.XRes = dpi;
    ni.InImage.YRes = dpi;
    ni.InImage.CurPages = 1;
    return ni;
}
