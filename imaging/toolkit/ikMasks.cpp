// Range masks (a bit OR-ed into a byte mask where a pixel lies in inclusive bounds), 1-bit rows (most
// significant bit first) to bytes and back, and the warp of one quadrilateral of a gray or RGB image onto
// another. Coordinates are pixels, x to the right, y down; corners 1 top-left, 2 top-right, 3 bottom-left,
// 4 bottom-right.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

constexpr int32_t kIKBadKind = -4002;

// The mask the address names: null the source's own bytes, null inside a new zero-filled mask.
uint8_t* MaskTarget(uint8_t* src, uint8_t** mask, uint64_t pixels) {
    if (mask == nullptr) return src;
    if (*mask == nullptr) *mask = static_cast<uint8_t*>(AllocateMemory(nullptr, pixels, kAllocZeroFill));
    return *mask;
}

template <typename Inside>
int32_t MarkRange(uint8_t* src, int32_t width, int32_t height, int32_t pixelBytes, uint8_t bit,
                  uint8_t** mask, Inside inside) {
    const uint64_t n = ikPixelCount(width, height);
    uint8_t* m = MaskTarget(src, mask, n);
    if (m == nullptr) return kIKNoMemory;
    for (uint64_t i = 0; i < n; ++i) {
        if (inside(src + i * uint64_t(pixelBytes))) m[i] |= bit;
    }
    return kIKOk;
}

bool Within(uint8_t v, uint8_t low, uint8_t high) {
    return low <= v && v <= high;
}

// Points and steps of the quadrilateral warp, in doubles.
struct Point {
    double x, y;
};

Point Lerp(const Point& a, const Point& b, double f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// Steps along the longest destination side and fills each segment across to the opposite side with bilinear
// samples of the matching source segment.
class QuadWarp {
  public:
    QuadWarp(const uint8_t* src, int32_t width, int32_t height, int32_t pixelBytes, uint8_t* dst,
             int32_t dstWidth)
        : src_(src), w_(width), h_(height), bytes_(pixelBytes), dst_(dst), dstWidth_(dstWidth) {}

    // s[i], t[i]: corners 1 to 4.
    void Run(const int32_t s[4][2], const int32_t t[4][2]) {
        // The sides T1T2, T3T4, T1T3, T2T4 as corner pairs, each with its opposite.
        static const int kSides[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
        static const int kOpposite[4] = {1, 0, 3, 2};
        int stepped = 0;
        double longest = -1;
        for (int i = 0; i < 4; ++i) {
            const int64_t dx = int64_t(t[kSides[i][1]][0]) - t[kSides[i][0]][0];
            const int64_t dy = int64_t(t[kSides[i][1]][1]) - t[kSides[i][0]][1];
            const double squared = double(dx * dx + dy * dy);
            if (squared > longest) {
                longest = squared;
                stepped = i;
            }
        }
        const bool alongX = stepped < 2;
        const int* side = kSides[stepped];
        const int* opposite = kSides[kOpposite[stepped]];
        auto at = [](const int32_t c[4][2], int i) { return Point{double(c[i][0]), double(c[i][1])}; };
        const Point t0 = at(t, side[0]), t1 = at(t, side[1]), o0 = at(t, opposite[0]),
                    o1 = at(t, opposite[1]);
        const Point s0 = at(s, side[0]), s1 = at(s, side[1]), r0 = at(s, opposite[0]),
                    r1 = at(s, opposite[1]);
        const int32_t from = alongX ? t[side[0]][0] : t[side[0]][1];
        const int32_t to = alongX ? t[side[1]][0] : t[side[1]][1];
        for (int i = 0; i < 4; ++i) {
            boxLeft_ = std::min<int64_t>(boxLeft_, t[i][0]);
            boxRight_ = std::max<int64_t>(boxRight_, t[i][0]);
            boxTop_ = std::min<int64_t>(boxTop_, t[i][1]);
            boxBottom_ = std::max<int64_t>(boxBottom_, t[i][1]);
        }
        const int64_t steps = int64_t(to) - from;
        for (int64_t k = 0; k <= steps; ++k) {
            const double f = steps > 0 ? double(k) / steps : 0.0;
            Segment(Lerp(t0, t1, f), Lerp(o0, o1, f), Lerp(s0, s1, f), Lerp(r0, r1, f), alongX);
        }
    }

  private:
    // From the stepped-side point a to the opposite point b, one pixel at a time across; sa, sb the source
    // ends.
    void Segment(const Point& a, const Point& b, const Point& sa, const Point& sb, bool alongX) const {
        const double acrossA = alongX ? a.y : a.x, acrossB = alongX ? b.y : b.x;
        const double ownA = alongX ? a.x : a.y, ownB = alongX ? b.x : b.y;
        const int64_t first = int64_t(acrossA), last = int64_t(acrossB);
        const int64_t direction = last >= first ? 1 : -1;
        const int64_t count = (last - first) * direction + 1;
        const int64_t start = int64_t(acrossA + 0.5);
        for (int64_t j = 0; j < count; ++j) {
            const double f = count > 1 ? double(j) / double(count - 1) : 0.0;
            const int64_t across = start + j * direction;
            const int64_t own = int64_t(ownA + (ownB - ownA) * f + 0.5);
            const Point source = Lerp(sa, sb, f);
            Sample(source, alongX ? own : across, alongX ? across : own);
        }
    }

    void Sample(const Point& p, int64_t dx, int64_t dy) const {
        if (!(p.x >= 0 && p.x <= w_ - 1 && p.y >= 0 && p.y <= h_ - 2)) return;
        // Rounding can carry a segment's last pixel one past the quadrilateral: only its box is written.
        if (dx < 0 || dy < 0 || dx >= dstWidth_ || dx < boxLeft_ || dx > boxRight_ || dy < boxTop_ ||
            dy > boxBottom_)
            return;
        const int64_t ix = int64_t(p.x), iy = int64_t(p.y);
        const double fx = p.x - double(ix), fy = p.y - double(iy);
        const uint8_t* p00 = src_ + (iy * w_ + ix) * bytes_;
        const uint8_t* p01 = p00 + int64_t(w_) * bytes_;
        uint8_t* d = dst_ + (dy * dstWidth_ + dx) * bytes_;
        for (int32_t c = 0; c < bytes_; ++c) {
            double top = p00[c] * (1 - fx), bottom = p01[c] * (1 - fx);
            if (fx > 0) {
                top += p00[bytes_ + c] * fx;
                bottom += p01[bytes_ + c] * fx;
            }
            d[c] = uint8_t((1 - fy) * top + bottom * fy);
        }
    }

    const uint8_t* src_;
    int32_t w_, h_, bytes_;
    uint8_t* dst_;
    int64_t dstWidth_;
    int64_t boxLeft_ = INT64_MAX, boxRight_ = INT64_MIN, boxTop_ = INT64_MAX, boxBottom_ = INT64_MIN;
};

}  // namespace

int32_t ikMaskRGBBox(uint8_t* rgb, int32_t width, int32_t height, uint8_t low0, uint8_t high0, uint8_t low1,
                     uint8_t high1, uint8_t low2, uint8_t high2, uint8_t bit, uint8_t** mask) {
    return MarkRange(rgb, width, height, 3, bit, mask, [&](const uint8_t* p) {
        return Within(p[0], low0, high0) && Within(p[1], low1, high1) && Within(p[2], low2, high2);
    });
}

int32_t ikMaskLumaRange(uint8_t* rgb, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t bit,
                        uint8_t** mask) {
    return MarkRange(rgb, width, height, 3, bit, mask,
                     [&](const uint8_t* p) { return Within(ikGrayOf(p[0], p[1], p[2]), low, high); });
}

int32_t ikMaskGrayRange(uint8_t* gray, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t bit,
                        uint8_t** mask) {
    return MarkRange(gray, width, height, 1, bit, mask,
                     [&](const uint8_t* p) { return Within(*p, low, high); });
}

int32_t ikBitsToBytes(uint8_t* bits, int32_t width, int32_t height, int32_t bytesPerRow, int32_t polarity,
                      uint8_t** out) {
    const uint64_t n = ikPixelCount(width, height);
    const bool inPlace = out == nullptr || *out == bits;
    uint8_t* source = bits;
    uint8_t* copy = nullptr;
    if (inPlace && bytesPerRow > width) {
        // Rows longer than the expanded rows would be overwritten before they are read: expand a copy.
        const uint64_t bytes = uint64_t(bytesPerRow) * uint64_t(height > 0 ? height : 0);
        copy = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
        if (copy == nullptr) return kIKNoMemory;
        std::memcpy(copy, bits, bytes);
        source = copy;
    }
    uint8_t* dst = inPlace ? bits : *out;
    if (dst == nullptr) dst = *out = static_cast<uint8_t*>(AllocateMemory(nullptr, n, 0));
    if (dst == nullptr) {
        FreeMemory(copy);
        return kIKNoMemory;
    }
    const uint8_t set = polarity != 0 ? 255 : 0;
    // Last row first and last pixel first, so that in place no source byte is overwritten before it is read.
    for (int64_t y = int64_t(height) - 1; y >= 0; --y) {
        const uint8_t* row = source + y * bytesPerRow;
        for (int64_t x = int64_t(width) - 1; x >= 0; --x) {
            const bool on = (row[x >> 3] >> (7 - (x & 7))) & 1;
            dst[y * width + x] = on ? set : uint8_t(~set);
        }
    }
    FreeMemory(copy);
    return kIKOk;
}

int32_t ikBytesToBits(uint8_t* bytes, int32_t width, int32_t height, int32_t polarity, uint8_t** out) {
    const int64_t rowBytes = (int64_t(width) + 7) / 8;
    uint8_t* dst = bytes;
    if (out != nullptr) {
        if (*out == nullptr)
            *out = static_cast<uint8_t*>(
                AllocateMemory(nullptr, uint64_t(rowBytes) * ikPixelCount(1, height), 0));
        if (*out == nullptr) return kIKNoMemory;
        dst = *out;
    }
    const uint8_t flip = polarity != 0 ? 0 : 0xFF;
    // Forward: every packed byte lies at or before the bytes it comes from.
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bytes + y * width;
        for (int64_t j = 0; j < rowBytes; ++j) {
            const int64_t pixels = std::min<int64_t>(8, width - 8 * j);
            uint8_t packed = 0;
            for (int64_t k = 0; k < pixels; ++k) packed |= uint8_t(row[8 * j + k] & (0x80 >> k));
            dst[y * rowBytes + j] = packed ^ flip;
        }
    }
    return kIKOk;
}

int32_t ikWarpQuadToQuad(const uint8_t* src, int32_t width, int32_t height, int32_t kind, int32_t /*unused*/,
                         int32_t s1x, int32_t s1y, int32_t s2x, int32_t s2y, int32_t s3x, int32_t s3y,
                         int32_t s4x, int32_t s4y, int32_t t1x, int32_t t1y, int32_t t2x, int32_t t2y,
                         int32_t t3x, int32_t t3y, int32_t t4x, int32_t t4y, uint8_t** dst,
                         int32_t dstWidth) {
    if (kind != kIKGray && kind != kIKRGB) return kIKBadKind;
    const int32_t s[4][2] = {{s1x, s1y}, {s2x, s2y}, {s3x, s3y}, {s4x, s4y}};
    const int32_t t[4][2] = {{t1x, t1y}, {t2x, t2y}, {t3x, t3y}, {t4x, t4y}};
    QuadWarp(src, width, height, kind == kIKGray ? 1 : 3, *dst, dstWidth).Run(s, t);
    return kIKOk;
}
