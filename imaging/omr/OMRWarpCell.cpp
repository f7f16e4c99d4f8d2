// One grid cell of a scanned sheet resampled into its rectangle of the output: the walk runs along the
// target's longest edge, each step a straight strip to the opposite edge; source positions are interpolated
// linearly along the same edges and strips and sampled bilinearly (12-bit weights, or doubles in the Float
// form). Output and source in pixels; positions outside either are left alone.
#include <cmath>
#include <cstdint>

#include "omr/OMR.h"

namespace {

constexpr int32_t kGray = 2;
constexpr int32_t kRGB = 4;
constexpr long kNotSupported = -4002;

struct Vec {
    double x, y;
};

Vec Lerp(const OMRPoint& a, const OMRPoint& b, double f) {
    return {a.x + f * (static_cast<double>(b.x) - a.x), a.y + f * (static_cast<double>(b.y) - a.y)};
}

// round(v) = v + 0.5 truncated; false when it is not a finite int32.
bool RoundTo(double v, int64_t* out) {
    const double r = v + 0.5;
    if (!(r > -2147483648.0 && r < 2147483648.0)) return false;
    *out = static_cast<int64_t>(r);
    return true;
}

struct Image {
    const uint8_t* pixels;
    int32_t width, height, bytes;
};

// Bilinear sample into `out` (all channels); false outside 0 ≤ sx ≤ width − 1, 0 ≤ sy ≤ height − 2.
template <bool kFloat>
bool Sample(const Image& src, double sx, double sy, uint8_t* out) {
    if (!(sx >= 0.0 && sx <= src.width - 1.0 && sy >= 0.0 && sy <= src.height - 2.0)) return false;
    const auto x0 = static_cast<int64_t>(sx), y0 = static_cast<int64_t>(sy);
    const int64_t stride = int64_t{src.width} * src.bytes;
    const uint8_t* p = src.pixels + y0 * stride + x0 * src.bytes;
    const double tx = sx - static_cast<double>(x0), ty = sy - static_cast<double>(y0);
    const int64_t fx = static_cast<int64_t>(4096.0 * tx), fy = static_cast<int64_t>(4096.0 * ty);
    // The right column only when it weighs (never past the last column).
    const int64_t right = (kFloat ? tx > 0.0 : fx > 0) ? src.bytes : 0;
    for (int32_t c = 0; c < src.bytes; ++c) {
        const uint32_t a = p[c], b = p[c + right], d = p[c + stride], e = p[c + stride + right];
        if (kFloat) {
            out[c] =
                static_cast<uint8_t>((1.0 - ty) * ((1.0 - tx) * a + tx * b) + ty * ((1.0 - tx) * d + tx * e));
        } else {
            out[c] = static_cast<uint8_t>(
                ((4096 - fx) * (4096 - fy) * a + fx * (4096 - fy) * b + (4096 - fx) * fy * d + fx * fy * e) >>
                24);
        }
    }
    return true;
}

// A walk: steps along edge A (a0 → a1 in the output, s0 → s1 in the source), each strip to the opposite
// edge B; `alongX` when the steps run along output x (strips then along y), `dir` −1 when the strips
// run towards smaller coordinates.
struct Walk {
    OMRPoint a0, a1, b0, b1;  // output edges
    OMRPoint s0, s1, t0, t1;  // source edges
    bool alongX;
    int32_t dir;
};

template <bool kFloat>
void Draw(const Image& src, const Walk& w, uint8_t* out, int32_t outWidth, int32_t outHeight) {
    const int32_t from = w.alongX ? w.a0.x : w.a0.y, to = w.alongX ? w.a1.x : w.a1.y;
    const double span = static_cast<double>(to) - from;
    const int64_t axisSize = w.alongX ? outHeight : outWidth;
    const int64_t crossSize = w.alongX ? outWidth : outHeight;
    uint8_t pixel[3];
    for (int64_t v = from; v <= to; ++v) {
        const double f = (static_cast<double>(v) - from) / span;
        const Vec start = Lerp(w.a0, w.a1, f), end = Lerp(w.b0, w.b1, f);
        const Vec ss = Lerp(w.s0, w.s1, f), se = Lerp(w.t0, w.t1, f);
        const double sa = w.alongX ? start.y : start.x, ea = w.alongX ? end.y : end.x;
        const double sc = w.alongX ? static_cast<double>(v) : start.y, ec = w.alongX ? end.x : end.y;
        const double length = w.dir * (ea - sa);
        const double steps = w.dir * (std::trunc(ea) - std::trunc(sa)) + 1.0;
        int64_t base = 0;
        if (!std::isfinite(length) || !(steps >= 1.0) || !RoundTo(sa, &base)) continue;
        // Only the positions whose axis coordinate lies inside the output.
        int64_t k0 = 0, k1 = steps > 4.0e9 ? int64_t{4000000000} : static_cast<int64_t>(steps) - 1;
        if (w.dir > 0) {
            k0 = base < 0 ? -base : 0;
            k1 = k1 < axisSize - 1 - base ? k1 : axisSize - 1 - base;
        } else {
            k0 = base >= axisSize ? base - axisSize + 1 : 0;
            k1 = k1 < base ? k1 : base;
        }
        for (int64_t k = k0; k <= k1; ++k) {
            const double t = static_cast<double>(k) / length;
            int64_t cross = 0;
            if (!RoundTo(sc + t * (ec - sc), &cross) || cross < 0 || cross >= crossSize) continue;
            if (!Sample<kFloat>(src, ss.x + t * (se.x - ss.x), ss.y + t * (se.y - ss.y), pixel)) continue;
            const int64_t axis = base + w.dir * k;
            const int64_t col = w.alongX ? cross : axis, row = w.alongX ? axis : cross;
            uint8_t* o = out + (row * outWidth + col) * src.bytes;
            for (int32_t c = 0; c < src.bytes; ++c) o[c] = pixel[c];
        }
    }
}

int64_t Squared(const OMRPoint& a, const OMRPoint& b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

template <bool kFloat>
long WarpCell(const uint8_t* source, int32_t width, int32_t height, int32_t layout, const OMRPoint& tl,
              const OMRPoint& tr, const OMRPoint& bl, const OMRPoint& br, const OMRPoint& TL,
              const OMRPoint& TR, const OMRPoint& BL, const OMRPoint& BR, uint8_t** output, int32_t outWidth,
              int32_t outHeight) {
    if (layout != kGray && layout != kRGB) return kNotSupported;
    const Image src{source, width, height, layout == kGray ? 1 : 3};
    const int64_t top = Squared(TL, TR), left = Squared(TL, BL), right = Squared(TR, BR),
                  bottom = Squared(BL, BR);
    Walk w{};
    if (top >= left && top >= right && top >= bottom) {
        w = {TL, TR, BL, BR, tl, tr, bl, br, true, 1};
    } else if (bottom >= top && bottom >= left) {
        w = {BL, BR, TL, TR, bl, br, tl, tr, true, -1};
    } else if (left >= top && left >= right && left >= bottom) {
        w = {TL, BL, TR, BR, tl, bl, tr, br, false, 1};
    } else if (right >= top && right >= left && right >= bottom) {
        w = {TR, BR, TL, BL, tr, br, tl, bl, false, -1};
    } else {
        return 0;
    }
    Draw<kFloat>(src, w, *output, outWidth, outHeight);
    return 0;
}

}  // namespace

long OMRWarpCell(const uint8_t* source, int32_t width, int32_t height, int32_t layout, int32_t /*unused*/,
                 const OMRPoint& tl, const OMRPoint& tr, const OMRPoint& bl, const OMRPoint& br,
                 const OMRPoint& TL, const OMRPoint& TR, const OMRPoint& BL, const OMRPoint& BR,
                 uint8_t** output, int32_t outWidth, int32_t outHeight) {
    return WarpCell<false>(source, width, height, layout, tl, tr, bl, br, TL, TR, BL, BR, output, outWidth,
                           outHeight);
}

long OMRWarpCellFloat(const uint8_t* source, int32_t width, int32_t height, int32_t layout,
                      int32_t /*unused*/, const OMRPoint& tl, const OMRPoint& tr, const OMRPoint& bl,
                      const OMRPoint& br, const OMRPoint& TL, const OMRPoint& TR, const OMRPoint& BL,
                      const OMRPoint& BR, uint8_t** output, int32_t outWidth, int32_t outHeight) {
    return WarpCell<true>(source, width, height, layout, tl, tr, bl, br, TL, TR, BL, BR, output, outWidth,
                          outHeight);
}
