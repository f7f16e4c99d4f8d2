// Spare book-scan geometry (pixels, y down): the best line through a point set by pair voting, the side of
// the binding a point lies on, a mesh drawn for inspection, a quadratic Bézier curve as a table of y by x
// (5-bit fixed-point de Casteljau steps), and a page mesh between cubic top and bottom edges whose shorter
// edge is spaced by equal steps along the bent paper (depth z = |y − edge line|·1985 / 1024).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bookscan/BSCBookScan.h"

// Counts, for lines through pairs of distinct points, the points nearer than the tolerance. The
// highest count wins, ties keep the earlier line, and a count above n / 2 ends the search at once;
// without one the cost grows with the cube of n. If no pair scores, as with fewer than two
// distinct points or tolerance 0, the result is 0 and *line stays untouched.
int32_t BSCBestLineThroughPoints(const BSCPoint* points, int32_t n, int32_t tolerance, IKLine* line) {
    int32_t best = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            if (points[i].x == points[j].x && points[i].y == points[j].y) continue;
            IKLine l{};
            ikLineThroughPoints(points[i].x, points[i].y, points[j].x, points[j].y, &l);
            // Scaling the tolerance by the length of (a, b) spares a division for each point. Both
            // sides carry a factor 128 so that cutting the root to an integer costs little
            // precision.
            const int64_t limit =
                static_cast<int64_t>(std::sqrt(double(l.a) * l.a + double(l.b) * l.b) * 128 * tolerance);
            int32_t count = 0;
            for (int32_t k = 0; k < n; ++k) {
                const int64_t d = std::llabs(int64_t{l.a} * points[k].x + int64_t{l.b} * points[k].y + l.c);
                count += d * 128 < limit ? 1 : 0;
            }
            if (count > best) {
                best = count;
                *line = l;
                if (2 * count > n) return count;
            }
        }
    }
    return best;
}

// Returns 1 above or 2 below a flat line, 3 left or 4 right of a steep one, 0 on it. The sign at
// the point is compared with that at (0, −1024) or (−1024, 0), so negating a, b and c changes
// nothing. For {1, 0, −50}, steep, x = 10 gives −40 and the reference −1074: equal signs, so 3.
int32_t BSCPointSide(int32_t x, int32_t y, const IKLine& line) {
    const int64_t value = int64_t{line.a} * x + int64_t{line.b} * y + line.c;
    const int64_t far = int64_t{line.c} - 1024 * int64_t{line.steep ? line.a : line.b};
    const int64_t s = (value > 0 ? 1 : value < 0 ? -1 : 0) * (far > 0 ? 1 : far < 0 ? -1 : 0);
    if (s == 0) return 0;
    if (line.steep) return s > 0 ? 3 : 4;
    return s > 0 ? 1 : 2;
}

namespace {

void DrawSegment(uint8_t* image, int32_t width, int32_t height, BSCPoint from, BSCPoint to,
                 const uint8_t* bytes) {
    const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
    // One step per pixel of the longer axis leaves no gaps. The end point is left out, and a
    // segment of zero length skips the loop, so nothing is divided by n = 0.
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    for (int64_t k = 0; k < n; ++k) {
        const int64_t x = from.x + k * dx / n, y = from.y + k * dy / n;
        if (x < 0 || x >= width || y < 0 || y >= height) continue;
        uint8_t* p = image + (y * width + x) * 3;
        p[0] = bytes[0];
        p[1] = bytes[1];
        p[2] = bytes[2];
    }
}

}  // namespace

void BSCDrawMesh(uint8_t* image, int32_t width, int32_t height, const BSCPageMesh& mesh, uint8_t byte0,
                 uint8_t byte1, uint8_t byte2) {
    const uint8_t bytes[3] = {byte0, byte1, byte2};
    for (int32_t j = 0; j <= 16; ++j) {
        for (int32_t i = 1; i <= 16; ++i)
            DrawSegment(image, width, height, mesh.p[i - 1][j], mesh.p[i][j], bytes);
    }
    for (int32_t i = 0; i <= 16; ++i) {
        for (int32_t j = 0; j < 16; ++j)
            DrawSegment(image, width, height, mesh.p[i][j], mesh.p[i][j + 1], bytes);
    }
}

// The table must hold x2 + 1 entries. The curve is sampled at 32 steps and gaps in x are filled
// linearly: with (0, 0), (16, 16), (32, 32) step 1 lands on x = 0 and step 2 on x = 2, y = 2, so
// table[1] becomes (1·0 + 1·2) / 2 = 1.
void BSCQuadraticCurveTable(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t* table) {
    for (int32_t x = 0; x <= x0 && x <= x2; ++x) table[x] = y0;
    auto mix = [](int64_t a, int64_t b, int64_t i) { return ((32 - i) * a + i * b) >> 5; };
    int64_t px = x0;
    for (int64_t i = 1; i <= 32; ++i) {
        const int64_t ax = mix(x0, x1, i), ay = mix(y0, y1, i), bx = mix(x1, x2, i), by = mix(y1, y2, i);
        const int64_t x = mix(ax, bx, i), y = mix(ay, by, i);
        // Samples outside the table are skipped without moving px, so the next one inside bridges
        // the whole gap.
        if (x < 0 || x > x2) continue;
        // A curve that starts left of the table has no entry at px; the gap then takes the new
        // sample's y.
        const int64_t previous = px >= 0 && px <= x2 ? table[px] : y;
        for (int64_t k = std::max<int64_t>(px + 1, 0); k < x; ++k) {
            table[k] = static_cast<int32_t>(((x - k) * previous + (k - px) * y) / (x - px));
        }
        table[x] = static_cast<int32_t>(y);
        px = x;
    }
}

namespace {

// One cubic edge: y = y0 + v·(x − x0)³ from x0 on, `flat` left of it; equal start and end x keep v = 0.
class CubicEdge {
  public:
    CubicEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t flat)
        : x0_(x0),
          y0_(y0),
          x1_(x1),
          flat_(flat),
          v_(x1 == x0 ? 0.0 : (double(y1) - y0) / std::pow(double(x1) - x0, 3)) {}
    int32_t Y(int32_t x) const {
        return x < x0_ ? flat_ : static_cast<int32_t>(y0_ + v_ * std::pow(double(x) - x0_, 3));
    }
    int32_t start() const { return x0_; }
    int32_t end() const { return x1_; }
    // Distance along the bent paper from (x, Y(x)) to (gx, gy).
    double Step(int32_t x, int32_t gx, int32_t gy) const {
        const double z = (std::abs(int64_t{Y(x)} - flat_) * 1985) >> 10,
                     gz = (std::abs(int64_t{gy} - flat_) * 1985) >> 10;
        const double dx = double(gx) - x, dy = double(gy) - Y(x), dz = gz - z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

  private:
    int32_t x0_, y0_, x1_, flat_;
    double v_;
};

// Places the shorter edge's points (minor index `j`) of the mesh: straight part at the longer edge's x, the
// curved part backward from its end in equal steps along the paper.
void SpaceShorterEdge(const CubicEdge& edge, int32_t j, int32_t longer, BSCPageMesh* mesh) {
    // k is the first inner point at or past the curve's start; 0 means there is none, and the x
    // positions taken from the longer edge then stand.
    int32_t k = 0;
    for (int32_t i = 1; i <= 15 && k == 0; ++i) {
        if (mesh->p[i][longer].x >= edge.start()) k = i;
    }
    for (int32_t i = 1; i <= 15; ++i) {
        mesh->p[i][j] = BSCPoint{mesh->p[i][longer].x, edge.Y(mesh->p[i][longer].x)};
    }
    if (k == 0) return;
    // With k = 1 this reads p[0][j], so the corners must be set before the call.
    const int32_t xPrevious = mesh->p[k - 1][j].x;
    for (int32_t i = 15; i >= k; --i) {
        const BSCPoint next = mesh->p[i + 1][j];
        const int64_t f = i - k + 1;
        // h lies one of f + 1 equal shares back from the next point. With start 100, end 200 and a
        // longer edge ending at 210, k is 8 and xPrevious 91, so i = 15 gives h = (8·200 + 91) / 9
        // = 187 and a step of 13.
        const int32_t h = static_cast<int32_t>((f * next.x + xPrevious) / (f + 1));
        const double step = double(next.x) - h;
        int32_t lo = edge.start(), hi = std::max(next.x, edge.start());
        // Bisects for the smallest x whose distance along the paper to the next point fits the
        // step. That distance is at least the horizontal one, so steep paper moves the point right
        // of h.
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (edge.Step(mid, next.x, next.y) <= step) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        const int32_t x = std::max(h, lo);
        mesh->p[i][j] = BSCPoint{x, edge.Y(x)};
    }
}

}  // namespace

// The order matters: corners first, then the longer edge, whose x positions SpaceShorterEdge
// reads, and the interior last, between the finished edges.
void BSCBuildCurvedMesh(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int32_t bx0, int32_t by0,
                        int32_t bx1, int32_t by1, int32_t height, BSCPageMesh* mesh) {
    const CubicEdge top(tx0, ty0, tx1, ty1, 0), bottom(bx0, by0, bx1, by1, height - 1);
    mesh->p[0][0] = BSCPoint{0, 0};
    mesh->p[0][16] = BSCPoint{0, height - 1};
    mesh->p[16][0] = BSCPoint{tx1, ty1};
    mesh->p[16][16] = BSCPoint{bx1, by1};
    for (int32_t j = 1; j <= 15; ++j) mesh->p[0][j] = BSCPoint{0, (j * (height - 1)) >> 4};
    const bool bottomLonger = tx1 < bx1;
    const CubicEdge& longer = bottomLonger ? bottom : top;
    const int32_t lj = bottomLonger ? 16 : 0;
    for (int32_t i = 0; i <= 16; ++i) {
        const int32_t x = (i * longer.end()) >> 4;
        mesh->p[i][lj] = BSCPoint{x, longer.Y(x)};
    }
    SpaceShorterEdge(bottomLonger ? top : bottom, 16 - lj, lj, mesh);
    // If an edge bends outward, the columns are blended straight from top to bottom in sixteenths.
    // Otherwise the middle row stays level at p[0][8].y, 149 for height 300, and each half is
    // blended in eighths between it and its edge.
    const bool linear = by1 > by0 || ty1 < ty0;
    for (int32_t i = 1; i <= 16; ++i) {
        const BSCPoint t = mesh->p[i][0], b = mesh->p[i][16];
        if (linear) {
            for (int32_t j = 1; j <= 15; ++j) {
                mesh->p[i][j] = BSCPoint{((16 - j) * t.x + j * b.x) >> 4, ((16 - j) * t.y + j * b.y) >> 4};
            }
            continue;
        }
        const BSCPoint m{((t.x + b.x) * 8) >> 4, mesh->p[0][8].y};
        mesh->p[i][8] = m;
        for (int32_t j = 1; j <= 7; ++j) {
            mesh->p[i][j] = BSCPoint{((8 - j) * t.x + j * m.x) / 8, ((8 - j) * t.y + j * m.y) / 8};
        }
        for (int32_t j = 9; j <= 15; ++j) {
            mesh->p[i][j] =
                BSCPoint{((16 - j) * m.x + (j - 8) * b.x) / 8, ((16 - j) * m.y + (j - 8) * b.y) / 8};
        }
    }
}
