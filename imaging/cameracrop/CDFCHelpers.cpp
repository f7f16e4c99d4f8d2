// Helpers of the camera-picture module that nothing calls: least-squares lines A x + B y + C = 0 (pixels),
// the angle of a line in degrees against the x axis, the bilinear warp of a quadrilateral onto 1172 x 1046
// pixels, and boundary following of white (255) areas of a two-level picture, clockwise with y down.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cameracrop/CDFCWork.h"
#include "cameracrop/CropDeskewForCamera.h"
#include "core/debug.h"
#include "core/dump.h"

using cdfc::Block;

namespace {

// Holds numeric and raster routines that share no state between calls. The line fit solves the
// normal equations twice, once with each axis as the dependent one, and keeps the requested or the
// closer result. The warp turns four corner points into a bilinear map, checks its extreme samples
// once and then reads four source pixels per output pixel without further tests. Both contour
// functions wipe the label plane to 255, which means unlabelled, and hand it with a bounded point
// list to one tracer, which either closes a boundary or takes its labels back.
struct Fit {
    double A = 0, B = 0, C = 0, r = 0;
    // False when the denominator of the normal equations is 0; the coefficients then give the
    // axis-parallel line through the first point and r stays 0.
    bool regular = false;
};

// One of A and B is 1 in a regular fit, so the error is measured along y for y on x and along x
// for x on y, not at right angles to the line. n must be above 0.
double MeanSquare(const int32_t* x, const int32_t* y, int n, const Fit& f) {
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const double e = f.A * x[i] + f.B * y[i] + f.C;
        s += e * e;
    }
    return s / n;
}

}  // namespace

// Type 1 takes x on y, 2 takes y on x and 3 the closer of the two. The points (0,0), (1,1), (2,2)
// give sx = sy = 3, sxx = sxy = 5 and d = 15 - 9 = 6, hence A = -1, B = 1, C = 0 and quality 100.
// A result of -1 leaves the outputs untouched, and each output pointer may be null.
int CDFCFitLine(const int32_t* x, const int32_t* y, int n, double* pA, double* pB, double* pC, int type,
                int64_t* pQuality) {
    if (n <= 1 || type < 1 || type > 3) return -1;
    int64_t sx = 0, sy = 0;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxy += double(int64_t(x[i]) * y[i]);
        sxx += double(int64_t(x[i]) * x[i]);
        syy += double(int64_t(y[i]) * y[i]);
    }
    const double dsx = double(sx), dsy = double(sy);
    Fit yx, xy;  // y on x, x on y
    // This is n squared times the variance of x, so it vanishes when all x are equal: a vertical
    // line, which y on x cannot express.
    const double d = n * sxx - dsx * dsx;
    if (d != 0) {
        yx = {-(n * sxy - dsx * dsy) / d, 1, -(dsy * sxx - sxy * dsx) / d, 0, true};
        yx.r = MeanSquare(x, y, n, yx);
    } else {
        yx = {1, 0, -double(x[0]), 0, false};
    }
    const double d2 = n * syy - dsy * dsy;
    if (d2 != 0) {
        xy = {1, -(n * sxy - dsx * dsy) / d2, -(dsx * syy - sxy * dsy) / d2, 0, true};
        xy.r = MeanSquare(x, y, n, xy);
    } else {
        xy = {0, 1, -double(y[0]), 0, false};
    }
    Fit f = type == 1 ? xy : yx;
    if (type == 3) {
        if (!yx.regular) {
            // Both denominators vanish when all points coincide, and a single point fixes no line.
            if (!xy.regular) return -1;
            f = yx;
        } else {
            // For points on a horizontal line xy is not regular but holds the exact y = y[0], so
            // it is taken; otherwise the smaller mean square wins, y on x on a tie.
            f = xy.regular && yx.r <= xy.r ? yx : xy;
        }
    }
    if (pA != nullptr) *pA = f.A;
    if (pB != nullptr) *pB = f.B;
    if (pC != nullptr) *pC = f.C;
    if (pQuality != nullptr) {
        // The quality loses 5 per unit of mean square and the fraction is cut: r = 3 gives 85, r =
        // 0.1 gives 99.
        const double r = std::fabs(f.r);
        *pQuality = r >= 20 ? 0 : r == 0 ? 100 : int64_t(100 - 5 * r);
    }
    return 0;
}

// stride counts elements, not points. A product is at most 16384, so the 32-bit sums hold for up
// to 131071 points. With n below 1 or all x equal the result is 90 with slope 1000 and intercept
// 0, so test the result before using the pair.
int CDFCRegressLine(const int8_t* x, const int8_t* y, int stride, int n, double* pSlope, double* pIntercept) {
    int32_t sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t a = x[int64_t(i) * stride], b = y[int64_t(i) * stride];
        sx += a;
        sxx += a * a;
        sy += b;
        sxy += a * b;
    }
    if (n >= 1 && int64_t(n) * sxx != int64_t(sx) * sx) {
        *pSlope = double(int64_t(n) * sxy - int64_t(sx) * sy) / double(int64_t(n) * sxx - int64_t(sx) * sx);
        *pIntercept = (sy - sx * *pSlope) / n;
        return 0;
    }
    *pSlope = 1000.0;
    *pIntercept = 0;
    return 90;
}

// The result lies above -90 and up to 90: a = -1, b = 1 gives 45, and b = 0 avoids the division.
int CDFCLineAngle(double* pAngle, double a, double b) {
    if (pAngle == nullptr) return -4003;
    *pAngle = b == 0 ? 90.0 : std::atan(-a / b) * 57.29577951308232;
    return 0;
}

namespace {

constexpr int kWarpW = 1172, kWarpH = 1046;

// The bilinear map of output column j and row i onto the source quadrilateral.
struct QuadMap {
    // Corner 1 ends the first row, 2 the first column, and 3 lies opposite corner 0. kx and ky
    // spread what corner 3 misses of a parallelogram: xs = {0, 1172, 0, 2344} gives dxj = 1, dxi =
    // 0 and kx = 1 / 1046, so row 523 steps by 1.5 pixels.
    double x0, dxj, dxi, kx, y0, dyj, dyi, ky;
    QuadMap(const int32_t* xs, const int32_t* ys)
        : x0(xs[0]),
          dxj(double(xs[1] - xs[0]) / kWarpW),
          dxi(double(xs[2] - xs[0]) / kWarpH),
          kx((xs[3] - kWarpW * dxj - kWarpH * dxi - xs[0]) / (double(kWarpW) * kWarpH)),
          y0(ys[0]),
          dyj(double(ys[1] - ys[0]) / kWarpW),
          dyi(double(ys[2] - ys[0]) / kWarpH),
          ky((ys[3] - kWarpW * dyj - kWarpH * dyi - ys[0]) / (double(kWarpW) * kWarpH)) {}
    double X(int j, int i) const { return x0 + j * dxj + i * dxi + double(i) * j * kx; }
    double Y(int j, int i) const { return y0 + j * dyj + i * dyi + double(i) * j * ky; }
};

}  // namespace

int CDFCWarpQuad(const uint8_t* src, int srcW, uint16_t usR, const int32_t* xs, const int32_t* ys,
                 uint8_t** ppOut, int32_t* pOutW, int32_t* pOutH, NIDATA* pNIDATA) {
    const int bits = pNIDATA->InImage.BitsPerPixel;
    if (bits != 8 && bits != 24) return -4002;
    const QuadMap m(xs, ys);
    const int64_t srcH = pNIDATA->InImage.Line;
    // The map is bilinear, so its samples lie within those of the output's four corners.
    const int cj[4] = {0, kWarpW - 1, 0, kWarpW - 1}, ci[4] = {0, 0, kWarpH - 1, kWarpH - 1};
    for (int k = 0; k < 4; ++k) {
        const double x = m.X(cj[k], ci[k]), y = m.Y(cj[k], ci[k]);
        // A sample also reads the pixel to the right and the row below, so in a source 2000 wide x
        // must stay below 1999.
        if (!(x >= 0 && y >= 0 && std::floor(x) + 1 <= srcW - 1 && std::floor(y) + 1 <= double(srcH - 1)))
            return -4003;
    }
    *pOutW = kWarpW;
    *pOutH = kWarpH;
    // A buffer brought by the caller is used as it is and must hold 1172 x 1046 x 3 bytes; a new
    // one passes to the caller.
    if (*ppOut == nullptr) {
        Block out;
        if (!out.Allocate(uint64_t(kWarpW) * kWarpH, 3)) return -4001;
        *ppOut = out.Release();
    }
    if (bits == 24) {
        const int64_t stride = int64_t(srcW) * 3;
        for (int i = 0; i < kWarpH; ++i) {
            uint8_t* row = *ppOut + int64_t(i) * kWarpW * 3;
            for (int j = 0; j < kWarpW; ++j) {
                const double x = m.X(j, i), y = m.Y(j, i);
                const double fx = x - std::floor(x), fy = y - std::floor(y);
                const uint8_t* a = src + int64_t(std::floor(y)) * stride + int64_t(std::floor(x)) * 3;
                for (int c = 0; c < 3; ++c) {
                    // The top-left share is cut to an integer before the rest is added: four
                    // pixels of 101 at fx = fy = 0.5 give 25 + 75.75, stored as 100.
                    const int tl = int(a[c] * (1 - fx) * (1 - fy));
                    row[3 * j + c] = uint8_t(tl + a[3 + c] * fx * (1 - fy) + a[stride + c] * (1 - fx) * fy +
                                             a[stride + 3 + c] * fx * fy);
                }
            }
        }
    }
    if (ImageDumpsOn(0))
        MDBG_IMG(0, *ppOut, kWarpW, kWarpH, 3 * kWarpW, LM_MODE_RGB, usR, usR, "CropDeskewForCamera_out.tif");
    return 0;
}

namespace {

// Clockwise from up-left, y down.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Boundary following with a back-track pixel: from the current pixel the neighbours clockwise from the
// back-track one, the first white becomes the next pixel, the neighbour before it the new back-track.
class BoundaryTracer {
  public:
    BoundaryTracer(const uint8_t* img, int w, int h, uint8_t* labels, int32_t* points, int capacity)
        : img_(img), w_(w), h_(h), labels_(labels), points_(points), capacity_(capacity) {}

    // Pixels outside count as black, so a white area touching the border still has an outer side
    // to follow.
    int Value(int x, int y) const {
        return x < 0 || y < 0 || x >= w_ || y >= h_ ? 0 : img_[int64_t(y) * w_ + x];
    }

    // Follows the boundary from (sx, sy) with back-track direction `back`, labelling `label`; true when it
    // closed, its steps in *steps. A failed trace takes its labels back.
    bool Trace(int sx, int sy, int back, uint8_t label, int* steps) {
        count_ = 0;
        Label(sx, sy, label);
        int cx = sx, cy = sy, bx = sx + kDx[back], by = sy + kDy[back];
        *steps = 0;
        const int limit = capacity_ - 10;
        while (true) {
            const int dx = bx - cx, dy = by - cy;
            int d = -1;
            // Neighbouring ring positions are one step apart, so the back-track pixel of the last
            // move also touches the new current pixel and its direction is found here.
            for (int k = 0; k < 8; ++k)
                if (kDx[k] == dx && kDy[k] == dy) d = k;
            if (d < 0) return Fail();
            int next = -1;
            for (int k = 0; k < 8 && next < 0; ++k)
                if (Value(cx + kDx[(d + k) % 8], cy + kDy[(d + k) % 8]) == 255) next = (d + k) % 8;
            ++*steps;
            if (next < 0) return true;  // a lone pixel
            const int before = (next + 7) % 8;
            bx = cx + kDx[before];
            by = cy + kDy[before];
            cx += kDx[next];
            cy += kDy[next];
            // The first return to the start closes the boundary, whatever direction it comes from;
            // parts joined to the rest only at the start pixel may stay unvisited.
            if (cx == sx && cy == sy) return true;
            if (*steps >= limit) return Fail();
            Label(cx, cy, label);
        }
    }

  private:
    // A pixel keeps its first label and is listed once. When the list is full the pixel stays
    // unlabelled, so Fail can undo whatever was written.
    void Label(int x, int y, uint8_t label) {
        uint8_t& l = labels_[int64_t(y) * w_ + x];
        if (l != 255 || count_ >= capacity_) return;
        l = label;
        points_[count_++] = int32_t(x + w_ * y);
    }
    bool Fail() {
        for (int i = 0; i < count_; ++i) labels_[points_[i]] = 255;
        count_ = 0;
        return false;
    }

    const uint8_t* img_;
    int w_, h_;
    uint8_t* labels_;
    int32_t* points_;
    int capacity_, count_ = 0;
};

}  // namespace

// The start must lie inside the picture. *pContours is incremented, not set, and *pSteps keeps its
// old value when nothing closes. The result is 0 even when memory runs out.
int CDFCTraceContour(const uint8_t* img, int w, int h, int sx, int sy, uint8_t* labels, int* pContours,
                     int* pSteps) {
    const int64_t n = int64_t(w) * h;
    std::fill(labels, labels + n, uint8_t(255));
    Block list;
    const int capacity = 12 * (w + h) + 10;
    if (!list.Allocate(uint64_t(capacity), 4)) return 0;
    BoundaryTracer t(img, w, h, labels, list.ints(), capacity);
    int back = -1;
    // Walks the ring clockwise to the first rise in brightness and takes the darker pixel before
    // it as back-track, so the trace meets the brighter one next.
    for (int k = 1; k <= 8 && back < 0; ++k) {
        const int i = k % 8, prev = (k + 7) % 8;
        if (t.Value(sx + kDx[i], sy + kDy[i]) > t.Value(sx + kDx[prev], sy + kDy[prev])) back = prev;
    }
    bool anyWhite = false;
    for (int k = 0; k < 8; ++k) anyWhite = anyWhite || t.Value(sx + kDx[k], sy + kDy[k]) == 255;
    int steps = 0;
    // This comes before the test of back, because a lone pixel has no rise among its neighbours
    // and would be dropped there.
    if (!anyWhite) {
        labels[int64_t(sy) * w + sx] = 1;
        ++*pContours;
        *pSteps = 1;
        return 0;
    }
    if (back < 0) return 0;  // no black neighbour to start from: the start pixel is no boundary
    if (t.Trace(sx, sy, back, 1, &steps)) {
        ++*pContours;
        *pSteps = steps;
    }
    return 0;
}

int CDFCTraceContours(const uint8_t* img, int w, int h, int sx, int sy, uint8_t* labels, int* pContours,
                      int* pSteps) {
    (void)sx;
    (void)sy;
    const int64_t n = int64_t(w) * h;
    std::fill(labels, labels + n, uint8_t(255));
    if (w <= 4) return 0;
    Block list;
    const int capacity = 12 * (w + h) + 10;
    if (!list.Allocate(uint64_t(capacity), 4)) return 0;
    BoundaryTracer t(img, w, h, labels, list.ints(), capacity);
    int label = 1;
    for (int y = 0; y + 2 < h; ++y) {
        for (int x = 0; x + 4 < w; ++x) {
            const int64_t p = int64_t(y) * w + x;
            // A labelled right neighbour means this edge has been followed. With *pContours
            // starting at 0 the labels run from 1 to 254, as 255 is taken by unlabelled pixels.
            if (img[p] != 0 || img[p + 1] != 255 || labels[p + 1] != 255 || *pContours > 253) continue;
            bool clear = true;
            for (int r = 0; r < 3 && clear; ++r)
                for (int k = 2; k <= 4 && clear; ++k) clear = img[p + int64_t(r) * w + k] == 255;
            if (!clear) continue;
            int steps = 0;
            // Start at the white right neighbour with the candidate as its back-track pixel (left).
            if (t.Trace(x + 1, y, 7, uint8_t(label), &steps)) {
                ++*pContours;
                // A failed trace has taken its labels back, so its number is used again.
                ++label;
            }
            *pSteps = steps;
        }
    }
    return 0;
}
