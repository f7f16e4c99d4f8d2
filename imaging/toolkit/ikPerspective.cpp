// The plane perspective transform from four point pairs (X = (c0·x + c1·y + c2) / d, Y = (c3·x + c4·y + c5) /
// d, d = c6·x + c7·y + 1; coordinates in pixels, y downward) and the warp of a gray or RGB image through it
// onto the box of four target points (inverse map, bilinear, truncated, 0 outside the source).
#include <cmath>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

// ikPerspectiveFromPoints turns four point pairs into eight linear equations and has
// ikSolveLinearSystem solve them; ikPerspectiveApply evaluates the resulting map at one point.
// ikWarpPerspective builds the map from target to source, sizes the output from the target points,
// and asks for every output pixel where it came from, so the enlarged areas have no gaps.
// Positions with a full 2 × 2 neighbourhood go to Sample, and the rest keep the zero fill.
constexpr int32_t kNotSupported = -4002;

// The 32-bit product the solver's rows are built from (wraps beyond 46,340).
double Product(int32_t a, int32_t b) {
    return static_cast<double>(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(int64_t{a} * b))));
}

// Bilinear sample of channel `c` at (sx, sy), inside the source; truncated toward zero.
uint8_t Sample(const uint8_t* src, int64_t stride, int32_t bytes, double sx, double sy, int32_t c) {
    // The cast acts as a floor because the caller passes no negative positions, so both fractions
    // lie in [0, 1). With fx 0.25 and neighbours 100 and 200, the row gives 125.
    const auto x0 = static_cast<int64_t>(sx), y0 = static_cast<int64_t>(sy);
    const double fx = sx - static_cast<double>(x0), fy = sy - static_cast<double>(y0);
    const uint8_t* p = src + y0 * stride + x0 * bytes + c;
    const double top = (1.0 - fx) * p[0] + fx * p[bytes];
    const double bottom = (1.0 - fx) * p[stride] + fx * p[stride + bytes];
    return static_cast<uint8_t>((1.0 - fy) * top + fy * bottom);
}

}  // namespace

int32_t ikPerspectiveFromPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t x3, int32_t y3, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1,
                                int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, IKPerspective* out) {
    const int32_t xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    const int32_t Xs[4] = {X0, X1, X2, X3}, Ys[4] = {Y0, Y1, Y2, Y3};
    // The zero fill matters, since each row below sets only five of its eight coefficients.
    double m[64] = {};
    double rhs[8] = {};
    for (int32_t i = 0; i < 4; ++i) {
        double* a = m + i * 8;
        double* b = m + (4 + i) * 8;
        a[0] = xs[i];
        a[1] = ys[i];
        a[2] = 1.0;
        // Multiplying X = (…) / d by d moves the c6 and c7 terms to the left with a minus sign.
        // The pair (10, 0) to (20, 0) gives the X row 10, 0, 1, 0, 0, 0, -200, 0 with right side
        // 20. Rows 0 to 3 hold the X equations, rows 4 to 7 the Y equations.
        a[6] = -Product(xs[i], Xs[i]);
        a[7] = -Product(ys[i], Xs[i]);
        rhs[i] = Xs[i];
        b[3] = xs[i];
        b[4] = ys[i];
        b[5] = 1.0;
        b[6] = -Product(xs[i], Ys[i]);
        b[7] = -Product(ys[i], Ys[i]);
        rhs[4 + i] = Ys[i];
    }
    ikSolveLinearSystem(m, rhs, 8);
    for (int32_t i = 0; i < 8; ++i) out->c[i] = rhs[i];
    // Scaling all nine coefficients leaves the map the same, so fixing the last one at 1 leaves
    // eight unknowns for eight equations.
    out->c[8] = 1.0;
    return kIKOk;
}

void ikPerspectiveApply(const IKPerspective& t, double x, double y, double* X, double* Y) {
    const double d = t.c[6] * x + t.c[7] * y + t.c[8];
    *X = (t.c[0] * x + t.c[1] * y + t.c[2]) / d;
    *Y = (t.c[3] * x + t.c[4] * y + t.c[5]) / d;
}

int32_t ikWarpPerspective(const uint8_t* image, int32_t width, int32_t height, int32_t layout, int32_t sx0,
                          int32_t sy0, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t sx3,
                          int32_t sy3, int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int32_t tx2,
                          int32_t ty2, int32_t tx3, int32_t ty3, uint8_t** outImage, int32_t* outWidth,
                          int32_t* outHeight) {
    if (layout != kIKGray && layout != kIKRGB) return kNotSupported;
    const int32_t bytes = layout == kIKGray ? 1 : 3;
    IKPerspective back{};
    // The target points go in first, so the map leads from output positions back to the source.
    ikPerspectiveFromPoints(tx0, ty0, tx1, ty1, tx2, ty2, tx3, ty3, sx0, sy0, sx1, sy1, sx2, sy2, sx3, sy3,
                            &back);
    const int32_t txs[4] = {tx0, tx1, tx2, tx3}, tys[4] = {ty0, ty1, ty2, ty3};
    int32_t left = width, right = 0, top = height, bottom = 0;
    for (int32_t i = 0; i < 4; ++i) {
        left = txs[i] < left ? txs[i] : left;
        right = txs[i] > right ? txs[i] : right;
        top = tys[i] < top ? tys[i] : top;
        bottom = tys[i] > bottom ? tys[i] : bottom;
    }
    // Both ends belong to the box, so columns 0 to 99 give a width of 100. The 64-bit difference
    // cannot overflow.
    const int64_t ow = int64_t{right} - left + 1, oh = int64_t{bottom} - top + 1;
    if (ow <= 0 || oh <= 0 || ow > INT32_MAX || oh > INT32_MAX) return kIKBadArgument;
    uint64_t size = 0;
    // ow is below 2^31 and bytes at most 3, so the first product fits; only the one with the
    // height needs the checked multiplication.
    if (!MulSize(static_cast<uint64_t>(ow) * static_cast<uint64_t>(bytes), static_cast<uint64_t>(oh), &size))
        return kIKNoMemory;
    // Pixels skipped in the loop below are never written, so their 0 comes from this fill.
    auto* out = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
    if (out == nullptr) return kIKNoMemory;
    const int64_t stride = int64_t{width} * bytes;
    for (int64_t y = top; y <= bottom; ++y) {
        uint8_t* row = out + (y - top) * ow * bytes;
        for (int64_t x = left; x <= right; ++x) {
            double sx = 0.0, sy = 0.0;
            ikPerspectiveApply(back, static_cast<double>(x), static_cast<double>(y), &sx, &sy);
            // Sample also reads the next column and row: at width 100, sx may reach 98, whose
            // neighbour 99 exists. Written as a negated test, it also rejects NaN from a zero
            // denominator.
            if (!(sx >= 0.0 && sx <= width - 2.0 && sy >= 0.0 && sy <= height - 2.0)) continue;
            for (int32_t c = 0; c < bytes; ++c)
                row[(x - left) * bytes + c] = Sample(image, stride, bytes, sx, sy, c);
        }
    }
    *outImage = out;
    *outWidth = static_cast<int32_t>(ow);
    *outHeight = static_cast<int32_t>(oh);
    // The caller now owns the buffer. On the failing returns above, the three outputs are not
    // written.
    return kIKOk;
}
