// 3 x 3 gray morphology (maximum or minimum over masked neighbours, separable: row pass then column pass),
// Prewitt-like edge marks and a masked saturating difference, all on one byte per pixel.
#include "com/COMImageProcess.h"

#include <algorithm>
#include <cstring>

#include "com/COMCodes.h"
#include "com/COMProject.h"
#include "core/debug.h"

namespace {

// The mask rows: the caller's, or one row of 1s for every row.
class MaskRows {
  public:
    MaskRows(const uint8_t* mask, int stride, int width)
        : given_(mask != nullptr && stride >= 1),
          mask_(mask),
          stride_(stride),
          width_(width),
          ones_(given_ || width < 1 ? 0 : static_cast<uint64_t>(width)) {
        if (!given_ && ones_.get() != nullptr) std::memset(ones_.get(), 1, static_cast<size_t>(width));
    }
    bool ok() const { return given_ || ones_.get() != nullptr || width_ < 1; }
    const uint8_t* row(int64_t y) const { return given_ ? mask_ + y * stride_ : ones_.get(); }

  private:
    bool given_;
    const uint8_t* mask_;
    int64_t stride_;
    int width_;
    ComBlock ones_;
};

template <bool Max>
int Morph(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height, int srcStride,
          int dstStride, int maskStride, int iterations) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (src == nullptr || dst == nullptr || width < 1 || height < 1 || srcStride < 1 || dstStride < 1)
        return kCdcWrongParam;
    const MaskRows m(mask, maskStride, width);
    if (!m.ok()) return kCdcNoMemory;
    if (iterations < 1) {
        for (int64_t y = 0; y < height && src != dst; ++y)
            for (int64_t x = 0; x < width; ++x)
                if (m.row(y)[x]) dst[y * dstStride + x] = src[y * srcStride + x];
        return kCdcOk;
    }
    ComBlock rows(3 * static_cast<uint64_t>(width));
    if (rows.get() == nullptr) return kCdcNoMemory;
    const uint8_t none = Max ? 0 : 255;
    auto pick = [](uint8_t a, uint8_t b) { return Max ? std::max(a, b) : std::min(a, b); };
    auto horizontal = [&](const uint8_t* in, const uint8_t* mr, uint8_t* out) {
        for (int x = 0; x < width; ++x) {
            if (!mr[x]) {
                out[x] = none;
                continue;
            }
            uint8_t v = in[x];
            if (x > 0 && mr[x - 1]) v = pick(v, in[x - 1]);
            if (x + 1 < width && mr[x + 1]) v = pick(v, in[x + 1]);
            out[x] = v;
        }
    };
    for (int pass = 0; pass < iterations; ++pass) {
        const uint8_t* in = pass == 0 ? src : dst;
        const int64_t inStride = pass == 0 ? srcStride : dstStride;
        uint8_t* h[3] = {rows.get(), rows.get() + width, rows.get() + 2 * width};
        horizontal(in, m.row(0), h[1]);
        std::memcpy(h[0], h[1], static_cast<size_t>(width));
        for (int64_t y = 0; y < height; ++y) {
            if (y + 1 < height)
                horizontal(in + (y + 1) * inStride, m.row(y + 1), h[2]);
            else
                std::memcpy(h[2], h[1], static_cast<size_t>(width));
            const uint8_t* mr = m.row(y);
            uint8_t* out = dst + y * dstStride;
            for (int x = 0; x < width; ++x)
                if (mr[x]) out[x] = pick(pick(h[0][x], h[1][x]), h[2][x]);
            std::rotate(h, h + 1, h + 3);
        }
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s Out\n", LM_HERE);
    return kCdcOk;
}

}  // namespace

int comDilate3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                     int srcStride, int dstStride, int maskStride, int iterations) {
    return Morph<true>(src, dst, mask, width, height, srcStride, dstStride, maskStride, iterations);
}

int comErode3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                    int srcStride, int dstStride, int maskStride, int iterations) {
    return Morph<false>(src, dst, mask, width, height, srcStride, dstStride, maskStride, iterations);
}

int comClose3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                    int srcStride, int dstStride, int maskStride, int iterations) {
    const int r =
        comDilate3x3_C1M(src, dst, mask, width, height, srcStride, dstStride, maskStride, iterations);
    if (r != kCdcOk) return r;
    return comErode3x3_C1M(dst, dst, mask, width, height, dstStride, dstStride, maskStride, iterations);
}

int comOpen3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                   int srcStride, int dstStride, int maskStride, int iterations) {
    const int r =
        comErode3x3_C1M(src, dst, mask, width, height, srcStride, dstStride, maskStride, iterations);
    if (r != kCdcOk) return r;
    return comDilate3x3_C1M(dst, dst, mask, width, height, dstStride, dstStride, maskStride, iterations);
}

int cdcEdgeDetection_C1M(const uint8_t* src, uint8_t* edge, const uint8_t* mask, int width, int height,
                         int srcStride, int edgeStride, int maskStride, int threshold, int bit) {
    if (src == nullptr || edge == nullptr || src == edge || width < 1 || height < 1 || srcStride < 1 ||
        edgeStride < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    const MaskRows m(mask, maskStride, width);
    if (!m.ok()) return kCdcNoMemory;
    const int64_t limit = 3 * static_cast<int64_t>(threshold);
    for (int64_t y = 1; y + 1 < height; ++y) {
        const uint8_t* up = src + (y - 1) * srcStride;
        const uint8_t* mid = up + srcStride;
        const uint8_t* down = mid + srcStride;
        const uint8_t* mr = m.row(y);
        for (int64_t x = 1; x + 1 < width; ++x) {
            if (!mr[x]) continue;
            const int gx = (up[x + 1] + mid[x + 1] + down[x + 1]) - (up[x - 1] + mid[x - 1] + down[x - 1]);
            const int gy = (up[x - 1] + up[x] + up[x + 1]) - (down[x - 1] + down[x] + down[x + 1]);
            if (std::abs(gx) > limit || std::abs(gy) > limit)
                edge[y * edgeStride + x] |= static_cast<uint8_t>(bit);
        }
    }
    return kCdcOk;
}

int comSub_M(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* dst, int bpp, int width,
             int height, int aStride, int bStride, int maskStride, int dstStride) {
    if (a == nullptr || b == nullptr || dst == nullptr) return kCdcWrongParam;
    const MaskRows m(mask, maskStride, width);
    if (!m.ok()) return kCdcNoMemory;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* mr = m.row(y);
        for (int64_t x = 0; x < width; ++x) {
            if (!mr[x]) continue;
            for (int c = 0; c < bpp; ++c) {
                const uint8_t pa = a[y * aStride + x * bpp + c], pb = b[y * bStride + x * bpp + c];
                dst[y * dstStride + x * bpp + c] = static_cast<uint8_t>(pa > pb ? pa - pb : 0);
            }
        }
    }
    return kCdcOk;
}
