// A document's place and its edge coverage in image pixels; coverage counts 4 x 4 sample points per pixel
// at offsets (k + 0.5) / 4, k = 0..3, so a pixel is covered by 0 to 16 sixteenths.
#include "Placement.h"

#include <algorithm>
#include <cmath>

namespace synth {

Placement::Placement(const Document& doc, double dpi, double imageWidth, bool rear)
    : w_(doc.width * dpi),
      h_(doc.height * dpi),
      cx_((doc.x + doc.width / 2) * dpi),
      cy_((doc.y + doc.height / 2) * dpi),
      degrees_(doc.angle) {
    // This must come before the cosine and sine are taken, so that they follow the negated angle.
    // In an image 1000 wide a centre at 300 goes to 700, and 5 degrees becomes -5.
    if (rear) {
        cx_ = imageWidth - cx_;
        degrees_ = -degrees_;
    }
    double a = degrees_ * M_PI / 180;
    cos_ = std::cos(a);
    sin_ = std::sin(a);
}

Point Placement::ToImage(double u, double v) const {
    double du = u - w_ / 2, dv = v - h_ / 2;
    return {cx_ + du * cos_ + dv * sin_, cy_ - du * sin_ + dv * cos_};
}

// Undoes ToImage by turning with the transposed matrix, which is the inverse of a pure rotation,
// so no division is needed.
Point Placement::ToDocument(double x, double y) const {
    double dx = x - cx_, dy = y - cy_;
    return {w_ / 2 + dx * cos_ - dy * sin_, h_ / 2 + dx * sin_ + dy * cos_};
}

std::array<Point, 4> Placement::Corners() const {
    return {ToImage(0, 0), ToImage(w_, 0), ToImage(w_, h_), ToImage(0, h_)};
}

std::array<double, 6> Placement::Matrix() const {
    Point o = ToImage(0, 0);
    return {cos_, -sin_, sin_, cos_, o.x, o.y};
}

// Starts from points[0], so count must be at least 1.
std::array<double, 4> BoundsOf(const Point* points, size_t count) {
    std::array<double, 4> b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (size_t i = 1; i < count; ++i) {
        b[0] = std::min(b[0], points[i].x);
        b[1] = std::min(b[1], points[i].y);
        b[2] = std::max(b[2], points[i].x);
        b[3] = std::max(b[3], points[i].y);
    }
    return b;
}

// The clamp makes a document wholly above or below the image give top == bottom, an empty span;
// one reaching from -3.2 to 10.4 gives rows 0 to 11.
void Placement::RowSpan(uint32_t height, uint32_t& top, uint32_t& bottom) const {
    auto c = Corners();
    auto b = BoundsOf(c.data(), c.size());
    top = uint32_t(std::clamp(std::floor(b[1]), 0.0, double(height)));
    bottom = uint32_t(std::clamp(std::ceil(b[3]), 0.0, double(height)));
}

// The outline is convex, so each of the four sample lines meets it in at most one run from xa to
// xb. Values are added to `cover`, not set, so the caller must clear it between documents.
void Placement::AddRowCoverage(uint32_t y, std::vector<float>& cover, uint32_t& first, uint32_t& last) const {
    auto c = Corners();
    const int64_t samples = int64_t(cover.size()) * 4;
    int64_t lowest = samples, highest = 0;
    for (int k = 0; k < 4; ++k) {
        double s = y + (k + 0.5) / 4;
        double xa = INFINITY, xb = -INFINITY;
        for (int e = 0; e < 4; ++e) {
            const Point& p = c[e];
            const Point& q = c[(e + 1) % 4];
            // One end counts as on the line and the other does not, so a corner lying on the line
            // is not counted twice along a side; a horizontal edge never passes, which keeps q.y -
            // p.y from being zero below.
            if ((p.y <= s && q.y > s) || (q.y <= s && p.y > s)) {
                double x = p.x + (s - p.y) * (q.x - p.x) / (q.y - p.y);
                xa = std::min(xa, x);
                xb = std::max(xb, x);
            }
        }
        if (!(xa < xb)) continue;
        // Samples j at (j + 0.5) / 4 with xa <= (j + 0.5) / 4 < xb.
        int64_t ja = std::max<int64_t>(0, int64_t(std::ceil(4 * xa - 0.5)));
        // With xa = 2.3 and xb = 5.0, ja is ceil(8.7) = 9 and jb is ceil(19.5) = 20: pixel 2 gets
        // three samples, pixels 3 and 4 four each.
        int64_t jb = std::min<int64_t>(samples, int64_t(std::ceil(4 * xb - 0.5)));
        if (ja >= jb) continue;
        lowest = std::min(lowest, ja);
        highest = std::max(highest, jb);
        for (int64_t j = ja; j < jb;) {
            int64_t px = j / 4;
            int64_t end = std::min(jb, (px + 1) * 4);
            cover[size_t(px)] += float(end - j) / 16.0f;
            j = end;
        }
    }
    if (lowest >= highest) {
        first = last = 0;
        return;
    }
    first = uint32_t(lowest / 4);
    // `highest` is one past the last sample, so it is rounded up to a whole pixel: 20 gives 5, 21
    // gives 6.
    last = uint32_t((highest + 3) / 4);
}

// For 90 and 270 the frame before turning is h wide and w high. With w = 200, h = 100 and turn 90,
// the old top-right corner (100, 0) lands at (0, 0).
Point Turned(int turn, double w, double h, double s, double t) {
    switch (turn) {
        case 90:
            return {t, h - s};
        case 180:
            return {w - s, h - t};
        case 270:
            return {w - t, s};
        default:
            return {s, t};
    }
}

}  // namespace synth
