// The document's edges at the input resolution. From the four border lines that the page core found on the
// 100-dpi working image (converted to input pixels) and the page itself, it reads short luminance profiles
// across each border (columns for the top and bottom, rows for the left and right, three pixels wide), finds
// in each where the level passes half-way from the background outside to the document inside (to a
// fraction of a pixel), and fits one slope and four offsets to these points by least squares, dropping
// points far from the fit in three rounds. Positions are continuous input pixels: pixel (i, j) covers
// [i, i + 1) x [j, j + 1), so its centre is (i + 0.5, j + 0.5). Slopes as in CDCEdgeLines.
#include "crop/CDCRefineBorders.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "com/COMCodes.h"

namespace {

constexpr int kTop = 0, kLeft = 1, kRight = 2, kBottom = 3;

struct EdgePoint {
    double u, w;  // along the border, across it
};

struct Chroma {
    int rg = 0, bg = 0;
};

class BorderRefiner {
  public:
    BorderRefiner(const CDCSourceView& s, const CDCEdgeLines& c, int bg) : s_(s), c_(c), bg_(bg) {
        dpi_ = std::min(s.xres, s.yres);
    }
    CDCRefineResult run(CDCEdgeLines* out);

  private:
    // Across direction of a border: the sign of w that leads out of the document, and of t in w = a + t u.
    static int outward(int k) { return k == kTop || k == kLeft ? -1 : 1; }
    static int slopeSign(int k) { return k == kTop || k == kBottom ? 1 : -1; }
    int lum(int64_t x, int64_t y) const;
    // Three-pixel sum across the border at along-position u and across pixel q.
    int level(int k, int64_t u, int64_t q) const;
    // The same sums of red minus green and of blue minus green (0, 0 on a gray page).
    Chroma chroma(int k, int64_t u, int64_t q) const;
    Chroma frameColour() const;
    int countBackgroundInside(int k, const Chroma& frame) const;
    void span(int k, double* u0, double* u1) const;
    void sample(int k);
    void estimateBackground();
    bool fit(double tol, const double* a, double t, double* aOut, double* tOut, int kept[4]) const;

    const CDCSourceView& s_;
    const CDCEdgeLines& c_;
    int bg_;
    int dpi_ = 0;
    int offsets_[3] = {0, 1, 2};
    std::vector<EdgePoint> points_[4];
    int sampled_[4] = {0, 0, 0, 0};        // profiles inside the page
    int notBackground_[4] = {0, 0, 0, 0};  // profiles without an edge whose outside is not the background
    // The colour 0.08 in inside the coarse line of the profiles whose level there is the background's.
    std::vector<Chroma> insideColour_[4];
};

int BorderRefiner::lum(int64_t x, int64_t y) const {
    const uint8_t* p = s_.px + y * s_.stride + x * s_.bytes;
    if (s_.bytes == 1) return p[0];
    return (306 * p[offsets_[0]] + 601 * p[offsets_[1]] + 116 * p[offsets_[2]]) >> 10;
}

int BorderRefiner::level(int k, int64_t u, int64_t q) const {
    int sum = 0;
    for (int64_t d = -1; d <= 1; ++d) sum += k == kTop || k == kBottom ? lum(u + d, q) : lum(q, u + d);
    return sum;
}

Chroma BorderRefiner::chroma(int k, int64_t u, int64_t q) const {
    Chroma c;
    if (s_.bytes == 1) return c;
    for (int64_t d = -1; d <= 1; ++d) {
        const int64_t x = k == kTop || k == kBottom ? u + d : q, y = k == kTop || k == kBottom ? q : u + d;
        const uint8_t* p = s_.px + y * s_.stride + x * s_.bytes;
        c.rg += p[offsets_[0]] - p[offsets_[1]];
        c.bg += p[offsets_[2]] - p[offsets_[1]];
    }
    return c;
}

// The median colour of the page's frame, one pixel in, where a feeder's backing shows.
Chroma BorderRefiner::frameColour() const {
    std::vector<int> rg, bg;
    const int step = std::max(2, static_cast<int>(0.03 * dpi_ + 0.5));
    auto add = [&](const Chroma& c) {
        rg.push_back(c.rg);
        bg.push_back(c.bg);
    };
    for (int64_t x = 1; x + 1 < s_.width; x += step) {
        add(chroma(kTop, x, 1));
        add(chroma(kBottom, x, s_.height - 2));
    }
    for (int64_t y = 1; y + 1 < s_.height; y += step) {
        add(chroma(kLeft, y, 1));
        add(chroma(kRight, y, s_.width - 2));
    }
    Chroma c;
    if (rg.empty()) return c;
    const auto mid = static_cast<long>(rg.size() / 2);
    std::nth_element(rg.begin(), rg.begin() + mid, rg.end());
    std::nth_element(bg.begin(), bg.begin() + mid, bg.end());
    c.rg = rg[static_cast<size_t>(mid)];
    c.bg = bg[static_cast<size_t>(mid)];
    return c;
}

// The profiles of border k whose inside is the background in level and in colour (`frame`: the frame's
// colour; on a gray page every colour is 0, 0).
int BorderRefiner::countBackgroundInside(int k, const Chroma& frame) const {
    const int tol = 3 * 12;
    int n = 0;
    for (const Chroma& c : insideColour_[k])
        n += std::abs(c.rg - frame.rg) <= tol && std::abs(c.bg - frame.bg) <= tol ? 1 : 0;
    return n;
}

// The border's extent along u between the corners the coarse lines make, 0.15 in short of each.
void BorderRefiner::span(int k, double* u0, double* u1) const {
    const double t = c_.tan;
    auto corner = [&](int tb, int lr, double* x, double* y) {
        *x = (c_.offset[lr] - t * c_.offset[tb]) / (1 + t * t);
        *y = c_.offset[tb] + t * *x;
    };
    double x0, y0, x1, y1;
    if (k == kTop || k == kBottom) {
        corner(k, kLeft, &x0, &y0);
        corner(k, kRight, &x1, &y1);
        *u0 = x0;
        *u1 = x1;
    } else {
        corner(kTop, k, &x0, &y0);
        corner(kBottom, k, &x1, &y1);
        *u0 = y0;
        *u1 = y1;
    }
    const double m = 0.15 * dpi_;
    *u0 += m;
    *u1 -= m;
}

// Median of the five sums from index i on.
int Median5(const std::vector<int>& v, int64_t i) {
    int a[5];
    std::copy(v.begin() + i, v.begin() + i + 5, a);
    std::nth_element(a, a + 2, a + 5);
    return a[2];
}

// Profiles across border k, every 0.03 in along it (levels: sums of three pixels along the border, index 0
// outermost), from 0.08 in outside the coarse line (or from the frame, where that lies off the page) to
// 1 in inside it. Where the outer end is the learned background and the level 0.08 in inside the coarse
// line differs from it, the edge is the first pixel that leaves the outer level for good towards that
// level, within those 0.16 in. Where the inside level is the background too, or the outer end is not (a
// bright band the device adds at the frame, say), the coarse border lies outside the document: the
// background starts at the first three pixels in a row at its level, and the edge is the first pixel that
// leaves it for good either way, within the 1 in. The edge lies half-way from the background to the level
// just past that pixel (so a dark rim of the document counts as document). A profile without background
// that does not reach the frame counts against the border.
void BorderRefiner::sample(int k) {
    const bool rows = k == kTop || k == kBottom;
    const int64_t alongMax = rows ? s_.width : s_.height, acrossMax = rows ? s_.height : s_.width;
    const int S = std::max(8, static_cast<int>(0.08 * dpi_ + 0.5));
    const int step = std::max(2, static_cast<int>(0.03 * dpi_ + 0.5));
    const int leave = 3 * 14, tolBg = 3 * 12, minContrast = 3 * 20;
    const int out = outward(k);
    double u0, u1;
    span(k, &u0, &u1);
    std::vector<int> v;
    auto onBackground = [&](int level) { return bg_ >= 0 && std::abs(level - 3 * bg_) <= tolBg; };
    for (int64_t u = static_cast<int64_t>(std::ceil(u0)); u <= static_cast<int64_t>(u1); u += step) {
        if (u < 1 || u + 1 >= alongMax) continue;
        const double w0 = c_.offset[k] + slopeSign(k) * c_.tan * (static_cast<double>(u) + 0.5);
        const int64_t centre = static_cast<int64_t>(std::floor(w0));
        const int64_t qOut = std::min(std::max<int64_t>(centre + out * S, 0), acrossMax - 1);
        // A profile cut short by the frame may belong to a document that runs off the page.
        const bool atFrame = qOut != centre + out * S;
        const int64_t qInner = centre - out * S;
        const int64_t inner = out * (qOut - qInner);  // index of the level 0.08 in inside the coarse line
        const int64_t n = std::min<int64_t>(inner + dpi_, out < 0 ? acrossMax - qOut : qOut + 1);
        if (inner < 8 || inner >= n) continue;
        ++sampled_[k];
        v.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = level(k, u, qOut - out * i);
        int64_t from = 0, last = inner;
        int sign = 0;
        const int innerLevel = Median5(v, inner - 4);
        if (onBackground(innerLevel)) insideColour_[k].push_back(chroma(k, u, qOut - out * (inner - 2)));
        if (onBackground(innerLevel) || (bg_ >= 0 && !onBackground(Median5(v, 0)))) {
            while (from + 2 < n && !(onBackground(v[static_cast<size_t>(from)]) &&
                                     onBackground(v[static_cast<size_t>(from + 1)]) &&
                                     onBackground(v[static_cast<size_t>(from + 2)])))
                ++from;
            last = n - 3;
            if (from + 2 >= n) {
                if (!atFrame) ++notBackground_[k];
                continue;
            }
        } else if (std::abs(innerLevel - Median5(v, 0)) >= minContrast) {
            sign = innerLevel > Median5(v, 0) ? 1 : -1;
        } else {
            continue;
        }
        if (from + 8 > n) continue;
        const int outside = Median5(v, from);
        auto departs = [&](int64_t i, int dir) {
            return dir * (v[static_cast<size_t>(i)] - outside) > leave;
        };
        int64_t first = -1;
        for (int64_t i = from + 3; i + 2 < n && i <= last && first < 0; ++i) {
            const int dir = sign != 0 ? sign : (v[static_cast<size_t>(i)] > outside ? 1 : -1);
            if (departs(i, dir) && departs(i + 1, dir) && departs(i + 2, dir)) {
                first = i;
                sign = dir;
            }
        }
        if (first < 0) continue;
        const int nearIn =
            std::max(sign * v[static_cast<size_t>(first)], sign * v[static_cast<size_t>(first + 2)]);
        const double half = outside + (sign * nearIn - outside) / 2.0;
        for (int64_t i = first - 2; i <= first + 2; ++i) {
            const int vi = v[static_cast<size_t>(i)], vp = v[static_cast<size_t>(i - 1)];
            if (sign * (vi - half) < 0) continue;
            const double at =
                static_cast<double>(i - 1) + (vi == vp ? 0.5 : (half - vp) / static_cast<double>(vi - vp));
            points_[k].push_back({static_cast<double>(u) + 0.5, static_cast<double>(qOut) + 0.5 - out * at});
            break;
        }
    }
}

// Without a learned background: the median of the levels 0.08 in outside the coarse lines, all round.
void BorderRefiner::estimateBackground() {
    const int S = std::max(8, static_cast<int>(0.08 * dpi_ + 0.5));
    const int step = std::max(2, static_cast<int>(0.03 * dpi_ + 0.5));
    std::vector<int> levels;
    for (int k = 0; k < 4; ++k) {
        const bool rows = k == kTop || k == kBottom;
        const int64_t alongMax = rows ? s_.width : s_.height, acrossMax = rows ? s_.height : s_.width;
        double u0, u1;
        span(k, &u0, &u1);
        for (int64_t u = static_cast<int64_t>(std::ceil(u0)); u <= static_cast<int64_t>(u1); u += step) {
            if (u < 1 || u + 1 >= alongMax) continue;
            const double w0 = c_.offset[k] + slopeSign(k) * c_.tan * (static_cast<double>(u) + 0.5);
            const int64_t q = static_cast<int64_t>(std::floor(w0)) + outward(k) * S;
            if (q >= 0 && q < acrossMax) levels.push_back(level(k, u, q));
        }
    }
    if (levels.size() < 16) return;
    std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
    bg_ = (levels[levels.size() / 2] + 1) / 3;
}

// One least-squares round over the points within `tol` of the lines (a, t); borders with too few such
// points are left out. False when no border has enough.
bool BorderRefiner::fit(double tol, const double* a, double t, double* aOut, double* tOut,
                        int kept[4]) const {
    double num = 0, den = 0;
    double mu[4] = {}, mw[4] = {};
    int used = 0;
    for (int k = 0; k < 4; ++k) {
        kept[k] = 0;
        const int minimum = std::max(6, static_cast<int>(0.3 * sampled_[k]));
        double su = 0, sw = 0;
        int n = 0;
        for (const EdgePoint& p : points_[k])
            if (std::fabs(p.w - (a[k] + slopeSign(k) * t * p.u)) <= tol) {
                su += p.u;
                sw += p.w;
                ++n;
            }
        if (n < minimum) continue;
        mu[k] = su / n;
        mw[k] = sw / n;
        for (const EdgePoint& p : points_[k])
            if (std::fabs(p.w - (a[k] + slopeSign(k) * t * p.u)) <= tol) {
                num += slopeSign(k) * (p.u - mu[k]) * (p.w - mw[k]);
                den += (p.u - mu[k]) * (p.u - mu[k]);
            }
        kept[k] = n;
        ++used;
    }
    if (used == 0 || den <= 0) return false;
    *tOut = num / den;
    for (int k = 0; k < 4; ++k) aOut[k] = kept[k] ? mw[k] - slopeSign(k) * *tOut * mu[k] : a[k];
    return true;
}

CDCRefineResult BorderRefiner::run(CDCEdgeLines* out) {
    *out = c_;
    for (int k = 0; k < 4; ++k) out->measured[k] = 0;
    if (s_.px == nullptr || dpi_ < 50 || s_.xres != s_.yres ||
        (s_.bytes != 1 && s_.bytes != 3 && s_.bytes != 4))
        return kRefineNone;
    if (s_.bytes != 1) {
        int idx[4] = {0, 1, 2, 3};
        if (cdcGetRGBChannelSequence(s_.bytes, s_.seq, idx) != 1) return kRefineNone;
        for (int i = 0; i < 3; ++i) offsets_[i] = idx[i];
    }
    if (bg_ < 0) estimateBackground();
    for (int k = 0; k < 4; ++k) sample(k);
    // A border that lies neither on an edge nor on the background cuts through the document. Borders most
    // of whose inside is the background in level and colour enclose no document the background can be told
    // from.
    int backgroundWithin = 0;
    const Chroma frame = frameColour();
    for (int k = 0; k < 4; ++k) {
        if (sampled_[k] < 8) continue;
        if (points_[k].size() < 0.3 * sampled_[k] && notBackground_[k] >= 0.5 * sampled_[k])
            return kRefineCutsDoc;
        if (countBackgroundInside(k, frame) > 0.5 * sampled_[k]) ++backgroundWithin;
    }
    if (backgroundWithin >= 2) return kRefineCutsDoc;
    // Start: the coarse slope, each border's median offset from it.
    double a[4];
    for (int k = 0; k < 4; ++k) {
        std::vector<double> d;
        for (const EdgePoint& p : points_[k]) d.push_back(p.w - slopeSign(k) * c_.tan * p.u);
        a[k] = c_.offset[k];
        if (!d.empty()) {
            std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
            a[k] = d[d.size() / 2];
        }
    }
    double t = c_.tan;
    int kept[4] = {};
    const double tols[3] = {0.04 * dpi_, std::max(1.5, 0.005 * dpi_), std::max(1.0, 0.0035 * dpi_)};
    for (double tol : tols) {
        double a2[4], t2 = 0;
        if (!fit(tol, a, t, a2, &t2, kept)) return kRefineNone;
        std::copy(a2, a2 + 4, a);
        t = t2;
    }
    // A slope far from the coarse one is a fit to something else than the document's edges.
    if (std::fabs(std::atan(t) - std::atan(c_.tan)) > 1.0 * M_PI / 180) return kRefineNone;
    out->tan = t;
    for (int k = 0; k < 4; ++k) {
        if (kept[k]) {
            out->offset[k] = a[k];
            out->measured[k] = 1;
            continue;
        }
        // Unmeasured: the coarse line turned to the new slope about the middle of the border.
        double u0, u1;
        span(k, &u0, &u1);
        const double um = (u0 + u1) / 2, wm = c_.offset[k] + slopeSign(k) * c_.tan * um;
        out->offset[k] = wm - slopeSign(k) * t * um;
    }
    return kRefineDone;
}

}  // namespace

CDCRefineResult cdcRefineBorders(const CDCSourceView& src, const CDCEdgeLines& coarse, int bgLevel,
                                 CDCEdgeLines* out) {
    BorderRefiner r(src, coarse, bgLevel);
    return r.run(out);
}
