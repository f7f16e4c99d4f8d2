#include "flrDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Memory.h"
#include "framework/gxImage.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kOwner = 0x464C5244;  // the driver's own key in pool 1
constexpr uint8_t kBlack = 0;
constexpr uint8_t kRemoved = 255;
constexpr uint8_t kCandH = 1;
constexpr uint8_t kCandV = 2;
constexpr uint8_t kDropH = 4;
constexpr uint8_t kDropV = 8;

int32_t Mm(double mm, uint16_t resolution) {
    return static_cast<int32_t>(std::lround(mm * resolution / 25.4));
}

// Work view: pixels 0 black, 128 white; flags per pixel.
struct Work {
    uint8_t* pixels;
    uint8_t* flags;
    int32_t w;
    int32_t h;
    bool black(int32_t x, int32_t y) const { return pixels[size_t(y) * w + x] == kBlack; }
    uint8_t& flag(int32_t x, int32_t y) { return flags[size_t(y) * w + x]; }
};

uint16_t Sat(uint32_t v) {
    return static_cast<uint16_t>(std::min<uint32_t>(v, 65535));
}

// Marks `mark` where a path of black pixels that moves one step along the line each step (and at most
// one across) is at least `length` long. `along` x: horizontal lines; else vertical.
int MarkLongPaths(Work& wk, bool horizontal, int32_t length, uint8_t mark) {
    const int32_t n = horizontal ? wk.w : wk.h;  // along
    const int32_t m = horizontal ? wk.h : wk.w;  // across
    auto* fwd =
        static_cast<uint16_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(uint64_t(n) * m * 2), 0, kOwner));
    auto* prev = static_cast<uint16_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(m) * 2 + 4, 0x40, kOwner));
    auto* cur = static_cast<uint16_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(m) * 2 + 4, 0x40, kOwner));
    if (fwd == nullptr || prev == nullptr || cur == nullptr) return GX_ERR_MEMORY;
    auto isBlack = [&](int32_t a, int32_t c) { return horizontal ? wk.black(a, c) : wk.black(c, a); };
    // Straight on where the pixel before is black; a step across only where it is white, so that a path
    // does not wander from a line into the marks beside it.
    auto best = [&](const uint16_t* line, int32_t c) {
        uint16_t v = line[c];
        if (v != 0) return v;
        if (c > 0) v = std::max(v, line[c - 1]);
        if (c + 1 < m) v = std::max(v, line[c + 1]);
        return v;
    };
    for (int32_t a = 0; a < n; ++a) {
        uint16_t* row = fwd + size_t(a) * m;
        for (int32_t c = 0; c < m; ++c)
            row[c] = isBlack(a, c) ? Sat(uint32_t(a > 0 ? best(row - m, c) : 0) + 1) : 0;
    }
    std::memset(prev, 0, size_t(m) * 2);
    for (int32_t a = n - 1; a >= 0; --a) {
        const uint16_t* row = fwd + size_t(a) * m;
        for (int32_t c = 0; c < m; ++c) {
            cur[c] = isBlack(a, c) ? Sat(uint32_t(a + 1 < n ? best(prev, c) : 0) + 1) : 0;
            if (cur[c] != 0 && uint32_t(row[c]) + cur[c] - 1 >= uint32_t(length)) {
                if (horizontal)
                    wk.flag(a, c) |= mark;
                else
                    wk.flag(c, a) |= mark;
            }
        }
        std::swap(prev, cur);
    }
    return GX_SUCCESS;
}

// Calls fn(along, first, end, hasMark) for every run across the lines of black pixels that are not
// candidates of `ignore` alone.
template <typename Fn>
void ForEachRun(Work& wk, bool horizontal, uint8_t mark, uint8_t ignore, Fn fn) {
    const int32_t n = horizontal ? wk.w : wk.h;
    const int32_t m = horizontal ? wk.h : wk.w;
    auto flagAt = [&](int32_t a, int32_t c) -> uint8_t& {
        return horizontal ? wk.flag(a, c) : wk.flag(c, a);
    };
    auto counted = [&](int32_t a, int32_t c) {
        if (!(horizontal ? wk.black(a, c) : wk.black(c, a))) return false;
        const uint8_t f = flagAt(a, c);
        return !((f & ignore) != 0 && (f & mark) == 0);
    };
    for (int32_t a = 0; a < n; ++a) {
        int32_t c = 0;
        while (c < m) {
            if (!counted(a, c)) {
                ++c;
                continue;
            }
            int32_t end = c;
            bool hasMark = false;
            while (end < m && counted(a, end)) hasMark |= (flagAt(a, end++) & mark) != 0;
            fn(a, c, end, hasMark);
            c = end;
        }
    }
}

// Most frequent length of the runs across the line through candidates of `mark` (0 without any).
int32_t TypicalThickness(Work& wk, bool horizontal, int32_t limit, uint8_t mark, uint8_t ignore) {
    std::vector<uint64_t> counts(size_t(limit) + 1, 0);
    ForEachRun(wk, horizontal, mark, ignore, [&](int32_t, int32_t c, int32_t end, bool hasMark) {
        if (hasMark && end - c <= limit) ++counts[size_t(end - c)];
    });
    int32_t best = 0;
    for (int32_t t = 1; t <= limit; ++t) {
        if (counts[size_t(t)] > counts[size_t(best)]) best = t;
    }
    return best;
}

// Drops the candidates of `mark` in runs across the line no thicker than `thickness` (the line alone),
// then, in thicker runs (marks touching or crossing it), the candidates that continue a dropped pixel of
// the two positions before or after along the line: the line's band goes on through a crossing mark,
// the marks beside it stay.
// Runs count black pixels that are not candidates of `ignore` alone.
void DropLineBand(Work& wk, bool horizontal, int32_t thickness, uint8_t mark, uint8_t ignore, uint8_t drop) {
    const int32_t n = horizontal ? wk.w : wk.h;
    auto flagAt = [&](int32_t a, int32_t c) -> uint8_t& {
        return horizontal ? wk.flag(a, c) : wk.flag(c, a);
    };
    ForEachRun(wk, horizontal, mark, ignore, [&](int32_t a, int32_t c, int32_t end, bool hasMark) {
        if (!hasMark || end - c > thickness) return;
        for (int32_t k = c; k < end; ++k) {
            uint8_t& f = flagAt(a, k);
            if ((f & mark) != 0) f |= drop;
        }
    });
    ForEachRun(wk, horizontal, mark, ignore, [&](int32_t a, int32_t c, int32_t end, bool hasMark) {
        if (!hasMark || end - c <= thickness) return;
        for (int32_t k = c; k < end; ++k) {
            uint8_t& f = flagAt(a, k);
            if ((f & mark) == 0) continue;
            for (int32_t d : {-2, -1, 1, 2}) {
                const int32_t b = a + d;
                if (b >= 0 && b < n && (flagAt(b, k) & drop) != 0) {
                    f |= drop;
                    break;
                }
            }
        }
    });
}

}  // namespace

FLR_RUN_PARAMS flr_Params(uint16_t resolution, int16_t minLength300) {
    FLR_RUN_PARAMS p{};
    p.minLineLength = minLength300 > 0 ? static_cast<int32_t>(int64_t{minLength300} * resolution / 300)
                                       : Mm(14.0, resolution);
    p.minLineLength = std::max(p.minLineLength, 2);
    p.maxThickness = std::max(Mm(1.2, resolution), 3);
    return p;
}

int flr_UnpackRequest(const uint8_t* src, int32_t width, int32_t height, uint32_t bytesPerLine,
                      uint16_t resolution, void** pDes, uint16_t* outBytesPerLine, int lineType,
                      int16_t minLength300, uint64_t owner, GX_IMAGE* work) {
    if (src == nullptr || pDes == nullptr || outBytesPerLine == nullptr) return GX_ERR_ARGUMENT;
    if (lineType < kFlrHorizontal || lineType > kFlrBoth || minLength300 < -1) return GX_ERR_ARGUMENT;
    if (width <= 0 || height <= 0 || resolution == 0) return GX_ERR_ARGUMENT;
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    if (bytesPerLine < rowBytes || bytesPerLine > 65535 || rowBytes > 65535) return GX_ERR_ARGUMENT;
    if (uint64_t(width) * uint64_t(height) * 2 > 0xFFFFFFF0u) return GX_ERR_ARGUMENT;
    GX_IMAGE source{};
    source.pixels = const_cast<uint8_t*>(src);
    source.width = width;
    source.height = height;
    source.xRes = resolution;
    source.yRes = resolution;
    source.bits = 1;
    source.bytesPerLine = static_cast<int32_t>(bytesPerLine);
    source.owner = GX_OWNER_UNTRACKED;
    source.mode = 0;
    *work = GX_IMAGE{};
    work->owner = owner;
    work->mode = GX_MODE_POOL;
    const int status = gx_UnpackBits(GX_POOL_FLR, &source, work, width, 1);
    work->xRes = work->yRes = resolution;
    return status;
}

int flr_PackResult(const GX_IMAGE* work, void** pDes, uint16_t* outBytesPerLine, uint64_t owner) {
    const uint64_t rowBytes = (uint64_t(work->width) + 7) / 8;
    const uint64_t size = rowBytes * uint64_t(work->height);
    const bool own = *pDes == nullptr;
    if (own) {
        *pDes = AllocateMemory(nullptr, size, 0);
        if (*pDes == nullptr) return GX_ERR_MEMORY;
    }
    const int status = gx_PackBits(GX_POOL_FLR, work->pixels, work->width, work->height,
                                   uint32_t(work->width), uint32_t(rowBytes), 0, 32, *pDes, size, 2, owner);
    if (status != GX_SUCCESS && own) {
        FreeMemory(*pDes);
        *pDes = nullptr;
    }
    if (status == GX_SUCCESS) *outBytesPerLine = static_cast<uint16_t>(rowBytes);
    return status;
}

int flr_RemoveFormLines(const uint8_t* src, int32_t width, int32_t height, uint32_t bytesPerLine,
                        uint16_t resolution, void** pDes, uint16_t* outBytesPerLine, int lineType,
                        int16_t minLength300) {
    GX_IMAGE work{};
    int status = flr_UnpackRequest(src, width, height, bytesPerLine, resolution, pDes, outBytesPerLine,
                                   lineType, minLength300, kOwner, &work);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, status, kOwner);
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    auto* flags = static_cast<uint8_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(pixels), 0x40, kOwner));
    if (flags == nullptr) return gx_FreeOwnerRet(GX_POOL_FLR, GX_ERR_MEMORY, kOwner);
    Work wk{work.pixels, flags, width, height};

    const FLR_RUN_PARAMS p = flr_Params(resolution, minLength300);
    const bool doH = lineType != kFlrVertical;
    const bool doV = lineType != kFlrHorizontal;
    if (doH) status = MarkLongPaths(wk, true, p.minLineLength, kCandH);
    if (status == GX_SUCCESS && doV) status = MarkLongPaths(wk, false, p.minLineLength, kCandV);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, status, kOwner);
    // With both kinds removed, a crossing rule does not count as a mark on the other one.
    // Runs across a line up to its typical thickness (and a little for slant and edges) are line alone.
    auto across = [&](bool horizontal, uint8_t mark, uint8_t ignore) {
        const int32_t typical = TypicalThickness(wk, horizontal, p.maxThickness, mark, ignore);
        return std::min(p.maxThickness, typical + std::max(1, typical / 4));
    };
    if (doH) DropLineBand(wk, true, across(true, kCandH, doV ? kCandV : 0), kCandH, doV ? kCandV : 0, kDropH);
    if (doV)
        DropLineBand(wk, false, across(false, kCandV, doH ? kCandH : 0), kCandV, doH ? kCandH : 0, kDropV);
    for (uint64_t i = 0; i < pixels; ++i) {
        if ((flags[i] & (kDropH | kDropV)) != 0) work.pixels[i] = kRemoved;
    }

    status = flr_PackResult(&work, pDes, outBytesPerLine, kOwner);
    return gx_FreeOwnerRet(GX_POOL_FLR, status, kOwner);
}
