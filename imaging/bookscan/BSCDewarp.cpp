// Book-scan dewarping: each page's box of the output filled through its 17 × 17 mesh (source positions in
// 1/128 pixel, bilinear with 7-bit weights, black more than one pixel outside the source), the two boxes side
// by side (binding top to bottom) or stacked, offset along the binding by the distance between the pages'
// binding corners at the end where page 0 is longer.
#include <algorithm>
#include <cmath>

#include "bookscan/BSCBookScan.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "toolkit/ikPixels.h"

namespace {

struct Real {
    double x, y;
};

Real Mix(const BSCPoint& a, const BSCPoint& b, int32_t n, int32_t t) {
    if (n == 0) return Real{double(a.x), double(a.y)};
    return Real{(double(n - t) * a.x + double(t) * b.x) / n, (double(n - t) * a.y + double(t) * b.y) / n};
}

int32_t Length(const BSCPoint& a, const BSCPoint& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

// Bilinear sampling of one channel at (sx, sy) in 1/128 pixel.
class Sampler {
  public:
    Sampler(const uint8_t* src, int32_t width, int32_t height, int32_t bytes)
        : src_(src), width_(width), height_(height), bytes_(bytes) {}

    int32_t At(int32_t sx, int32_t sy, int32_t channel) const {
        int32_t cx[2], cw[2], ry[2], rw[2];
        const int32_t nc = Taps(sx, width_, cx, cw), nr = Taps(sy, height_, ry, rw);
        if (nc == 0 || nr == 0) return 0;
        auto row = [&](int32_t y) {
            int32_t v = 0;
            for (int32_t k = 0; k < nc; ++k)
                v += cw[k] * src_[(int64_t{y} * width_ + cx[k]) * bytes_ + channel];
            return v;
        };
        if (nr == 1) return row(ry[0]) >> 7;
        return (rw[1] * row(ry[1]) + rw[0] * row(ry[0])) >> 14;
    }

  private:
    // Positions and weights (summing to 128) of the taps along one axis; 0 taps: outside.
    static int32_t Taps(int32_t s, int32_t n, int32_t* at, int32_t* weight) {
        const int32_t p0 = s >> 7, p1 = p0 + 1, f = s & 127;
        const bool out0 = p0 >= n || s < 0, out1 = p1 >= n || s < -128;
        if (out0 && out1) return 0;
        if (out0 || out1) {
            at[0] = out0 ? p1 : p0;
            weight[0] = 128;
            return 1;
        }
        at[0] = p0;
        weight[0] = 128 - f;
        at[1] = p1;
        weight[1] = f;
        return 2;
    }

    const uint8_t* src_;
    int32_t width_, height_, bytes_;
};

// The distance between the pages' binding corners at the end where page 0's edge across the binding is
// strictly longer (else the other end), negative when page 1's corner lies before page 0's along the binding.
int32_t BindingOffset(const BSCPageMesh& m0, const BSCPageMesh& m1, bool steep) {
    // (i, j) with i across the binding and j along it.
    auto at = [steep](const BSCPageMesh& m, int32_t i, int32_t j) { return steep ? m.p[i][j] : m.p[j][i]; };
    const bool first = Length(at(m0, 0, 0), at(m0, 16, 0)) > Length(at(m0, 0, 16), at(m0, 16, 16));
    const BSCPoint from = first ? at(m0, 16, 0) : at(m0, 16, 16), to = first ? at(m1, 0, 0) : at(m1, 0, 16);
    const int32_t step = steep ? to.y - from.y : to.x - from.x;
    return Length(from, to) * (step < 0 ? -1 : 1);
}

}  // namespace

void BSCWarpPageMesh(const uint8_t* src, int32_t width, int32_t height, int32_t srcLayout, int32_t boxWidth,
                     int32_t boxHeight, int32_t boxX, int32_t boxY, const BSCPageMesh& mesh, int32_t outWidth,
                     int32_t outHeight, int32_t outLayout, uint8_t* out) {
    IKLayout from{}, to{};
    if (!ikLayoutOf(srcLayout, &from) || !ikLayoutOf(outLayout, &to)) return;
    if (srcLayout == kIKGray && outLayout != kIKGray) return;
    const Sampler sampler(src, width, height, from.bytes);
    for (int32_t r = 1; r <= 16; ++r) {
        const int32_t ys = boxY + ((boxHeight * (r - 1)) >> 4), ye = boxY + ((boxHeight * r) >> 4);
        for (int32_t q = 1; q <= 16; ++q) {
            const int32_t xs = boxX + ((boxWidth * (q - 1)) >> 4), xe = boxX + ((boxWidth * q) >> 4);
            const BSCPoint &a = mesh.p[q - 1][r - 1], &b = mesh.p[q - 1][r], &c = mesh.p[q][r - 1],
                           &d = mesh.p[q][r];
            for (int32_t k = ys; k < ye; ++k) {
                if (k < 0 || k >= outHeight) continue;
                const Real lp = Mix(a, b, ye - ys - 1, k - ys), rp = Mix(c, d, ye - ys - 1, k - ys);
                const int32_t n = xe - xs - 1;
                for (int32_t m = xs; m < xe; ++m) {
                    if (m < 0 || m >= outWidth) continue;
                    const int32_t p = m - xs;
                    const double fx = n == 0 ? lp.x : ((n - p) * lp.x + p * rp.x) / n;
                    const double fy = n == 0 ? lp.y : ((n - p) * lp.y + p * rp.y) / n;
                    const int32_t sx = static_cast<int32_t>(fx * 128), sy = static_cast<int32_t>(fy * 128);
                    uint8_t* o = out + (int64_t{k} * outWidth + m) * to.bytes;
                    if (srcLayout == kIKGray) {
                        o[0] = static_cast<uint8_t>(sampler.At(sx, sy, 0));
                        continue;
                    }
                    const uint8_t rr = static_cast<uint8_t>(sampler.At(sx, sy, from.r));
                    const uint8_t gg = static_cast<uint8_t>(sampler.At(sx, sy, from.g));
                    const uint8_t bb = static_cast<uint8_t>(sampler.At(sx, sy, from.b));
                    if (outLayout == kIKGray) {
                        o[0] = ikGrayOf(rr, gg, bb);
                    } else {
                        o[to.r] = rr;
                        o[to.g] = gg;
                        o[to.b] = bb;
                    }
                }
            }
        }
    }
}

int32_t BSCDewarpPages(const uint8_t* src, int32_t width, int32_t height, int32_t srcLayout, uint8_t steep,
                       const BSCPageMesh* meshes, const int32_t* widths, const int32_t* heights,
                       int32_t outLayout, uint8_t** des, uint32_t* outWidth, uint32_t* outHeight) {
    *des = nullptr;
    const int32_t f = BindingOffset(meshes[0], meshes[1], steep != 0);
    // Across the binding page 1 follows page 0; along it the later page starts |f| further.
    int32_t x[2] = {0, 0}, y[2] = {0, 0};
    int32_t* across = steep ? x : y;
    int32_t* along = steep ? y : x;
    across[1] = steep ? widths[0] : heights[0];
    along[0] = f < 0 ? -f : 0;
    along[1] = f < 0 ? 0 : f;
    const int32_t w = std::max(x[0] + widths[0], x[1] + widths[1]);
    const int32_t h = std::max(y[0] + heights[0], y[1] + heights[1]);
    *outWidth = static_cast<uint32_t>(w);
    *outHeight = static_cast<uint32_t>(h);
    IKLayout to{};
    if (ikLayoutOf(outLayout, &to)) {
        *des = static_cast<uint8_t*>(
            AllocateMemory(nullptr, uint64_t(w) * uint64_t(h) * uint64_t(to.bytes), kAllocZeroFill));
    }
    if (*des == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s\n", "BSCDewarp", __LINE__, "Error! Allocate memory fail.");
        return kIKNoMemory;
    }
    for (int32_t k = 0; k < 2; ++k) {
        BSCWarpPageMesh(src, width, height, srcLayout, widths[k], heights[k], x[k], y[k], meshes[k], w, h,
                        outLayout, *des);
    }
    return 0;
}
