// Book-scan page geometry on the gray working image (pixels, origin top-left, y down): each page's text
// angle in whole degrees (the turn, −45 … 44, whose X and Y projections of the edge contours peak highest),
// and each page's 17 × 17 mesh between its outer side and the binding over the extent of its contours.
// Turns use 10-bit fixed point: (x, y) → ((c·x − s·y) >> 10, (s·x + c·y) >> 10).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bookscan/BSCBookScan.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

// Both factors are truncated toward zero, so 45 degrees gives 724 and 724 instead of 724.08.
// Turning by an angle and then by its negative therefore comes back only approximately, possibly a
// pixel or more off.
class Turn {
  public:
    explicit Turn(int32_t degrees) {
        const double r = degrees * 3.141592653589793 / 180;
        s_ = static_cast<int32_t>(std::sin(r) * 1024);
        c_ = static_cast<int32_t>(std::cos(r) * 1024);
    }
    BSCPoint Apply(int64_t x, int64_t y) const {
        return BSCPoint{static_cast<int32_t>((c_ * x - s_ * y) >> 10),
                        static_cast<int32_t>((s_ * x + c_ * y) >> 10)};
    }
    BSCPoint Apply(const BSCPoint& p) const { return Apply(p.x, p.y); }

  private:
    int64_t s_, c_;
};

// Zero on the line, with opposite signs on its two sides. The size is the pixel distance times
// sqrt(a² + b²), so a threshold compared with it must carry the same factor.
int64_t LineValue(const IKLine& l, int64_t x, int64_t y) {
    return l.a * x + l.b * y + l.c;
}

// Whether a contour takes part in the angles: inside the inner area and far enough from the binding.
bool Qualifies(const SCContour& c, int32_t w, int32_t h, const IKLine& line, int64_t t) {
    // Keeps a margin of 1/64 on each side: for w = 640 the box must lie within x = 10 … 630.
    if (c.left < (w >> 6) || c.right > ((63 * w) >> 6) || c.top < (h >> 6) || c.bottom > ((63 * h) >> 6)) {
        return false;
    }
    // Distances of the four box corners are taken without sign; the caller picks the page from the
    // contour's centre.
    for (int64_t x : {c.left, c.right}) {
        for (int64_t y : {c.top, c.bottom}) {
            if (std::llabs(LineValue(line, x, y)) < t) return false;
        }
    }
    return true;
}

int32_t Largest(const int32_t* bins, int32_t n) {
    return *std::max_element(bins, bins + n);
}

}  // namespace

int32_t BSCEstimatePageAngles(int32_t w, int32_t h, const IKLine& line, const SCContourSet& set,
                              int32_t* angles) {
    // A page with no qualifying contour, or a failed allocation, leaves the angle at 0.
    angles[0] = angles[1] = 0;
    // The line's value at the origin is c, so this sign makes page 0 the side holding the top-left
    // corner, whichever way the line's coefficients point.
    const int64_t sigma = line.c > 0 ? 1 : -1;
    const double norm = std::sqrt(double(line.a) * line.a + double(line.b) * line.b);
    // An eighth of w + h in pixels, scaled to LineValue's units: a 600 × 400 image demands 125
    // pixels.
    const int64_t t = static_cast<int64_t>((w + h) * norm * 0.125);
    // No turned coordinate exceeds the diagonal, so adding d makes it a valid index below 2d. For
    // 300 × 400, d is 501 and −500 … 500 lands in 1 … 1001.
    const int32_t d = static_cast<int32_t>(std::sqrt(double(w) * w + double(h) * h)) + 1;
    auto* bins = static_cast<int32_t*>(AllocateMemory(nullptr, uint64_t(8) * d * sizeof(int32_t), 0));
    if (bins == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s\n", "BSCPageGeometry", __LINE__, "Error! Allocate memory fail.");
        return kIKNoMemory;
    }
    int32_t best[2] = {0, 0};
    // Ninety steps are enough because both projections are scored: a further quarter turn would
    // only swap them.
    for (int32_t theta = -45; theta <= 44; ++theta) {
        std::memset(bins, 0, uint64_t(8) * d * sizeof(int32_t));
        const Turn turn(theta);
        for (int64_t k = 0; k < set.outerCount; ++k) {
            const SCContour& c = set.outer[k];
            if (!Qualifies(c, w, h, line, t)) continue;
            const int32_t page = LineValue(line, c.centreX, c.centreY) * sigma > 0 ? 0 : 1;
            // Four runs of 2d bins: page 0 x, page 0 y, page 1 x, page 1 y.
            int32_t* xs = bins + page * 4 * d;
            int32_t* ys = xs + 2 * d;
            for (int64_t i = 0; i < c.pointCount; ++i) {
                const BSCPoint r = turn.Apply(c.points[i].x, c.points[i].y);
                ++xs[r.x + d];
                ++ys[r.y + d];
            }
        }
        for (int32_t page = 0; page < 2; ++page) {
            const int32_t* xs = bins + page * 4 * d;
            // Edges parallel to an axis pile their points into one bin, so straight text lines and
            // margins raise these maxima.
            const int32_t score = Largest(xs, 2 * d) + Largest(xs + 2 * d, 2 * d);
            // The strict comparison keeps the lowest angle on a tie and ignores an empty page,
            // whose score is 0.
            if (score > best[page]) {
                best[page] = score;
                angles[page] = theta;
            }
        }
    }
    FreeMemory(bins);
    return 0;
}

namespace {

// One page in its turned frame: outer side toward small x′, the binding toward large x′.
struct PageFrame {
    Turn turn{0}, back{0};
    IKLine binding{};
    // Extent fills the first three; top and bottom follow once both pages are measured, because
    // they depend on both.
    int32_t xmin = 0, ymin = 0, ymax = 0, top = 0, bottom = 0;
    // Solves the binding's equation for x at row y, so binding.a must not be 0.
    int32_t XL(int32_t y) const {
        return static_cast<int32_t>((-int64_t{binding.b} * y - binding.c) / binding.a);
    }
};

void Extent(PageFrame& f, int32_t page, int32_t w, int32_t h, const uint8_t* mask, const SCContourSet& set) {
    // Start values beyond any turned coordinate, so the first point replaces them.
    f.xmin = f.ymin = w + h;
    f.ymax = -w - h;
    auto side = [&](int64_t x, int64_t y) { return (mask[y * w + x] & kBSCSecondPage) != 0 ? 1 : 0; };
    for (int64_t k = 0; k < set.outerCount; ++k) {
        const SCContour& c = set.outer[k];
        // A cheap test on the box corners; a contour across the binding can count for both pages,
        // and the mask then sorts its points one by one.
        const bool touches = side(c.left, c.top) == page || side(c.right, c.top) == page ||
                             side(c.left, c.bottom) == page || side(c.right, c.bottom) == page;
        if (!touches) continue;
        for (int64_t i = 0; i < c.pointCount; ++i) {
            if (side(c.points[i].x, c.points[i].y) != page) continue;
            const BSCPoint r = f.turn.Apply(c.points[i].x, c.points[i].y);
            // No largest x is kept, since the binding bounds that side.
            f.xmin = std::min(f.xmin, r.x);
            f.ymin = std::min(f.ymin, r.y);
            f.ymax = std::max(f.ymax, r.y);
        }
    }
}

// The local mesh of one page, re-indexed to the output's x and y and moved to working coordinates.
void LayMesh(const PageFrame& f, int32_t page, uint8_t steep, BSCPageMesh* mesh, int32_t* width,
             int32_t* height) {
    // Widths at the top and bottom rows differ when the binding is slanted in the turned frame.
    const int32_t u = f.XL(f.top) - f.xmin, v = f.XL(f.bottom) - f.xmin, hh = f.bottom - f.top;
    BSCPageMesh local{};
    for (int32_t i = 0; i <= 16; ++i) {
        local.p[i][0] = BSCPoint{(i * u) >> 4, 0};
        local.p[i][16] = BSCPoint{(i * v) >> 4, hh};
        for (int32_t j = 1; j <= 15; ++j) {
            // Straight blend between the top and bottom edges: with u = 320 and v = 352, column 4
            // runs from x = 80 to 88 and has 84 at j = 8.
            local.p[i][j] = BSCPoint{((16 - j) * local.p[i][0].x + j * local.p[i][16].x) >> 4,
                                     ((16 - j) * local.p[i][0].y + j * local.p[i][16].y) >> 4};
        }
    }
    for (int32_t i = 0; i <= 16; ++i) {
        for (int32_t j = 0; j <= 16; ++j) {
            BSCPoint p{};
            // Undoes the extra half or quarter turn in the page's angle, so i again runs rightward
            // and j downward in the output.
            if (steep) {
                p = page == 0 ? local.p[i][j] : local.p[16 - i][16 - j];
            } else {
                p = page == 0 ? local.p[j][16 - i] : local.p[16 - j][i];
            }
            mesh->p[i][j] = f.back.Apply(int64_t{p.x} + f.xmin, int64_t{p.y} + f.top);
        }
    }
    // A binding running left to right: the turned mesh spans the page's extent along the binding in x.
    const int32_t across = std::max(u, v) + 1, along = hh + 1;
    *width = steep ? across : along;
    *height = steep ? along : across;
}

}  // namespace

int32_t BSCBuildPageMeshes(int32_t w, int32_t h, const uint8_t* pageMask, const SCContourSet& set,
                           const IKLine& line, const int32_t* angles, BSCPageMesh* meshes, int32_t* widths,
                           int32_t* heights) {
    const BSCPoint p0 =
        line.steep ? BSCPoint{BSCLineCoordinate(line, 0), 0} : BSCPoint{0, BSCLineCoordinate(line, 0)};
    const BSCPoint p1 = line.steep ? BSCPoint{BSCLineCoordinate(line, h - 1), h - 1}
                                   : BSCPoint{w - 1, BSCLineCoordinate(line, w - 1)};
    // The added turns bring the binding to large x′ on both pages: a right-hand page needs a half
    // turn, an upper page −90 and a lower page +90.
    const int32_t theta[2] = {line.steep ? angles[0] : angles[0] - 90,
                              line.steep ? angles[1] + 180 : angles[1] + 90};
    PageFrame f[2];
    BSCPoint q1[2], q2[2];  // binding ends in working coordinates
    for (int32_t k = 0; k < 2; ++k) {
        f[k].turn = Turn(theta[k]);
        f[k].back = Turn(-theta[k]);
        const BSCPoint r0 = f[k].turn.Apply(p0), r1 = f[k].turn.Apply(p1);
        ikLineThroughPoints(r0.x, r0.y, r1.x, r1.y, &f[k].binding);
        widths[k] = heights[k] = 0;
        // XL would divide by zero here. The return value is still 0, this page's sizes stay 0 and
        // no mesh is laid.
        if (f[k].binding.a == 0) return 0;
        Extent(f[k], k, w, h, pageMask, set);
        // The binding points level with the page's first and last contour rows, turned back so
        // that the two pages can be compared.
        q1[k] = f[k].back.Apply(f[k].XL(f[k].ymin), f[k].ymin);
        q2[k] = f[k].back.Apply(f[k].XL(f[k].ymax), f[k].ymax);
    }
    BSCPoint e1{}, e2{};
    if (line.steep) {
        // The frames run in opposite directions along the binding, so page 0's first end pairs
        // with page 1's last. The outermost of each pair wins: ends at y = 40 and 52 give e1 at
        // 40, and both pages share one extent.
        e1 = q1[0].y < q2[1].y ? q1[0] : q2[1];
        e2 = q2[0].y > q1[1].y ? q2[0] : q1[1];
    } else {
        e1 = q1[0].x > q2[1].x ? q1[0] : q2[1];
        e2 = q2[0].x < q1[1].x ? q2[0] : q1[1];
    }
    f[0].top = f[0].turn.Apply(e1).y;
    f[0].bottom = f[0].turn.Apply(e2).y;
    // Swapped against page 0 because this frame's y′ runs the other way.
    f[1].top = f[1].turn.Apply(e2).y;
    f[1].bottom = f[1].turn.Apply(e1).y;
    for (int32_t k = 0; k < 2; ++k) LayMesh(f[k], k, line.steep, &meshes[k], &widths[k], &heights[k]);
    return 0;
}
