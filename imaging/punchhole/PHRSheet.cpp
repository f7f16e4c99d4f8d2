// The sheet on its backing for punch-hole detection: from the gray working copy of the window (200 dpi, one
// byte a pixel, 0..255) and the backing's luma, where the sheet lies when it is smaller than the window or
// skewed in it. Backing is what joins the window's frame (a region of the toolkit's labelling) through pixels
// on the backing's side of the level halfway between the backing and the paper (the median of the window's
// middle); the sheet's four edges are lines fitted (least squares, then again without the points more than 3
// pixels off, nine in ten of them kept) to the first pixel off the backing along the middle three fifths of
// its rows and columns; where a skewed sheet runs past the window's edge, a side shows at one end of that
// range only, and its line, fitted there, must meet the window's edge where the sheet leaves it. A light
// backing's level is the median of the window's outermost pixels (callers give only light or dark), or,
// where the sheet covers most of them, that of those off the paper's level. A backing fewer than 24 levels
// from the paper is told from it on the copy averaged over 5 × 5 pixels: the halfway level parts them when
// they lie at least twice the tolerance apart (4 times the backing's deviation after averaging, at least 2
// levels), and pixels beyond the tolerance on the far side of the backing (the shadow an edge casts) are off
// the backing too. The frame: the sheet's centre (working pixels of the window), its angle (radians,
// positive turning the sheet's x axis towards the window's y, rows down) and its size (working pixels), so
// that detection measures its band from the sheet's edges. A sheet that fills the window upright, a backing
// the paper's level cannot be told from, or edges that are no straight lines or do not close into a sheet
// leave the window's own frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "punchhole/PHRPunchHole.h"
#include "toolkit/ikToolkit.h"

namespace {

// Levels between the backing and the paper below which they are told apart on the averaged copy.
constexpr int32_t kMinGap = 24;
// The averaged copy's window (pixels each way), the outermost rows and columns that give a light backing's
// level, and the least tolerance about that level.
constexpr int32_t kAverage = 5;
constexpr int32_t kRing = 2;
constexpr int32_t kLeastTolerance = 2;
// Pixels past the first shadowed one within which the shadow's darkest pixel, the last before the sheet,
// lies.
constexpr int32_t kShadowReach = 8;
// Working pixels a sheet's corner may lie from the window's, and radians of skew, for the window's frame.
constexpr double kSameCorner = 2.0;
constexpr double kUpright = 0.001;
// A fitted point further off its line than this is dropped before the second fit.
constexpr double kOffLine = 3.0;
// The share of an edge's points that must lie on its line.
constexpr double kOnLineShare = 0.9;

struct Line {
    double a = 0, b = 0;  // across = a · along + b
    bool ok = false;
};

Line Fit(const std::vector<double>& along, const std::vector<double>& across) {
    Line line;
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, sa = 0, sc = 0, saa = 0, sac = 0;
        for (size_t i = 0; i < along.size(); ++i) {
            if (pass == 1 && std::fabs(line.a * along[i] + line.b - across[i]) > kOffLine) continue;
            n += 1, sa += along[i], sc += across[i], saa += along[i] * along[i], sac += along[i] * across[i];
        }
        const double det = n * saa - sa * sa;
        // An edge that is no straight line (dark content reaching the window's frame) is no sheet's edge.
        if (n < 8 || det <= 0 || (pass == 1 && n < kOnLineShare * double(along.size()))) return Line{};
        line.a = (n * sac - sa * sc) / det;
        line.b = (sc - line.a * sa) / n;
        line.ok = true;
    }
    return line;
}

class SheetFinder {
  public:
    SheetFinder(const uint8_t* gray, int32_t w, int32_t h, uint8_t backgroundLuma)
        : g_(gray), w_(w), h_(h), lb_(backgroundLuma) {}

    PHRSheetFrame Find() {
        PHRSheetFrame frame = PHRSheetFrame::Window(w_, h_);
        if (w_ < 16 || h_ < 16) return frame;
        const int32_t paper = MiddleMedian(g_);
        const int32_t level = PHRBackingIsLight(uint8_t(lb_)) ? RingMedian(g_) : lb_;
        if (std::abs(paper - level) >= kMinGap) {
            const int32_t cut = (paper + level) / 2;
            const bool darkBacking = level < paper;
            if (!MarkBacking(g_, [&](int32_t v) { return darkBacking ? v < cut : v > cut; })) return frame;
        } else if (!NearBacking(level)) {
            return frame;
        }
        int32_t top = h_, bottom = -1, left = w_, right = -1;
        for (int32_t y = 0; y < h_; ++y) {
            for (int32_t x = 0; x < w_; ++x) {
                if (backing_[size_t(y) * w_ + x] != 0) continue;
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
        }
        if (bottom - top < 16 || right - left < 16) return frame;
        const Line l = Edge(true, top, bottom, false), r = Edge(true, top, bottom, true);
        const Line t = Edge(false, left, right, false), b = Edge(false, left, right, true);
        if (!l.ok || !r.ok || !t.ok || !b.ok) return frame;
        // Corners: x = a·y + c on the sides, y = a·x + c on the top and the foot.
        auto corner = [](const Line& side, const Line& across, double* x, double* y) {
            const double d = 1 - side.a * across.a;
            if (std::fabs(d) < 1e-9) return false;
            *y = (across.a * side.b + across.b) / d;
            *x = side.a * *y + side.b;
            return true;
        };
        double x[4], y[4];
        if (!corner(l, t, &x[0], &y[0]) || !corner(r, t, &x[1], &y[1]) || !corner(r, b, &x[2], &y[2]) ||
            !corner(l, b, &x[3], &y[3]))
            return frame;
        const double angle = (std::atan(t.a) + std::atan(b.a) - std::atan(l.a) - std::atan(r.a)) / 4;
        const double width =
            (std::hypot(x[1] - x[0], y[1] - y[0]) + std::hypot(x[2] - x[3], y[2] - y[3])) / 2;
        const double height =
            (std::hypot(x[3] - x[0], y[3] - y[0]) + std::hypot(x[2] - x[1], y[2] - y[1])) / 2;
        const double cx = (x[0] + x[1] + x[2] + x[3]) / 4, cy = (y[0] + y[1] + y[2] + y[3]) / 4;
        if (width < 16 || height < 16 || width > 2 * w_ || height > 2 * h_) return frame;
        const double wx[4] = {0, double(w_), double(w_), 0}, wy[4] = {0, 0, double(h_), double(h_)};
        bool window = std::fabs(angle) < kUpright;
        for (int k = 0; k < 4; ++k) window = window && std::hypot(x[k] - wx[k], y[k] - wy[k]) <= kSameCorner;
        if (window) return frame;
        frame.cx = cx, frame.cy = cy, frame.angle = angle;
        frame.w = std::max<int32_t>(16, int32_t(std::lround(width)));
        frame.h = std::max<int32_t>(16, int32_t(std::lround(height)));
        frame.window = false;
        return frame;
    }

  private:
    static int32_t Median(const int64_t (&hist)[256], int64_t n) {
        int64_t seen = 0;
        for (int32_t v = 0; v < 256; ++v) {
            seen += hist[v];
            if (2 * seen >= n) return v;
        }
        return 255;
    }
    // The median level of the window's middle third both ways.
    int32_t MiddleMedian(const uint8_t* g) const {
        int64_t hist[256] = {};
        int64_t n = 0;
        for (int32_t y = h_ / 3; y < 2 * h_ / 3; ++y)
            for (int32_t x = w_ / 3; x < 2 * w_ / 3; ++x) ++hist[g[size_t(y) * w_ + x]], ++n;
        return Median(hist, n);
    }
    // The levels of the window's outermost kRing rows and columns.
    template <class Each>
    void EachRingPixel(const uint8_t* g, Each each) const {
        for (int32_t y = 0; y < h_; ++y) {
            const bool edgeRow = y < kRing || y >= h_ - kRing;
            for (int32_t x = 0; x < w_; ++x)
                if (edgeRow || x < kRing || x >= w_ - kRing) each(int32_t(g[size_t(y) * w_ + x]));
        }
    }
    int32_t RingMedian(const uint8_t* g) const {
        int64_t hist[256] = {};
        int64_t n = 0;
        EachRingPixel(g, [&](int32_t v) { ++hist[v], ++n; });
        return Median(hist, n);
    }
    // A backing within kMinGap levels of the paper, marked on the averaged copy; false where they cannot be
    // told apart (or without memory).
    bool NearBacking(int32_t backing) {
        Average();
        const int32_t paper = MiddleMedian(average_.data());
        int32_t level = backing;
        if (PHRBackingIsLight(uint8_t(lb_))) {
            // The ring's level, or where the sheet covers most of the ring (a sheet running past the
            // window), that of the ring's pixels off the paper's level when they are a twentieth of it.
            level = RingMedian(average_.data());
            int64_t off[256] = {};
            int64_t nOff = 0, nRing = 0;
            EachRingPixel(average_.data(), [&](int32_t v) {
                ++nRing;
                if (std::abs(v - paper) > kLeastTolerance) ++off[v], ++nOff;
            });
            if (std::abs(level - paper) <= kLeastTolerance && 20 * nOff >= nRing) level = Median(off, nOff);
        }
        // The deviation about the level of the ring's pixels nearer it than the paper (1.4826 median
        // absolute deviations).
        int64_t hist[256] = {};
        int64_t n = 0;
        EachRingPixel(average_.data(), [&](int32_t v) {
            if (std::abs(v - level) <= std::abs(v - paper)) ++hist[std::abs(v - level)], ++n;
        });
        const int32_t tolerance = std::max(kLeastTolerance, int32_t(std::ceil(4 * 1.4826 * Median(hist, n))));
        if (std::abs(paper - level) < 2 * tolerance) return false;
        const int32_t cut = (paper + level) / 2, toward = paper > level ? 1 : -1;
        shadow_ = {level, tolerance, toward};
        return MarkBacking(average_.data(), [&](int32_t v) {
            return (v - cut) * toward < 0 && (v - level) * toward >= -tolerance;
        });
    }
    // The working copy averaged over kAverage × kAverage pixels (fewer at the window's edges).
    void Average() {
        const int32_t r = kAverage / 2;
        std::vector<int32_t> rows(size_t(w_) * h_);
        for (int32_t y = 0; y < h_; ++y) {
            int32_t sum = 0, count = 0;
            for (int32_t x = -r; x < w_ + r; ++x) {
                if (x + r < w_) sum += g_[size_t(y) * w_ + x + r], ++count;
                if (x - r - 1 >= 0) sum -= g_[size_t(y) * w_ + x - r - 1], --count;
                if (x >= 0 && x < w_) rows[size_t(y) * w_ + x] = sum * 64 / count;
            }
        }
        average_.assign(size_t(w_) * h_, 0);
        for (int32_t x = 0; x < w_; ++x) {
            int32_t sum = 0, count = 0;
            for (int32_t y = -r; y < h_ + r; ++y) {
                if (y + r < h_) sum += rows[size_t(y + r) * w_ + x], ++count;
                if (y - r - 1 >= 0) sum -= rows[size_t(y - r - 1) * w_ + x], --count;
                if (y >= 0 && y < h_) average_[size_t(y) * w_ + x] = uint8_t((sum / count + 32) / 64);
            }
        }
    }
    // The regions of pixels of `g` that `take` accepts that reach the window's frame; false without memory.
    template <class Take>
    bool MarkBacking(const uint8_t* g, Take take) {
        backing_.assign(size_t(w_) * h_, 0);
        for (size_t i = 0; i < backing_.size(); ++i) backing_[i] = take(g[i]) ? 255 : 0;
        IKRegionMap map{};
        if (ikInitRegionMap(&map, w_, h_) != 0 || ikLabelRegions(backing_.data(), w_, h_, 255, &map) != 0) {
            ikFreeRegionMap(&map);
            return false;
        }
        std::vector<uint8_t> frame(size_t(map.secondCount) + 1, 0);
        for (int32_t n = 1; n <= map.secondCount; ++n) {
            const IKRegion& r = map.secondList[n];
            frame[size_t(n)] = r.left == 0 || r.top == 0 || r.right == w_ - 1 || r.bottom == h_ - 1 ? 1 : 0;
        }
        for (size_t i = 0; i < backing_.size(); ++i) {
            const int32_t label = map.labels[i];
            backing_[i] = label > 0 && label <= map.secondCount && frame[size_t(label)] != 0 ? 1 : 0;
        }
        ikFreeRegionMap(&map);
        return true;
    }
    // One edge: along rows (a side, `rows`) or columns, from the far end (`far`), over the middle three
    // fifths of [from, to]; the first pixel off the backing, or the window's edge when the sheet reaches it.
    // A skewed sheet that runs past the window's edge shows the edge over one end of the range only: the
    // line is fitted there and must meet the window's edge where the sheet leaves the window.
    Line Edge(bool rows, int32_t from, int32_t to, bool far) const {
        std::vector<double> along, across;
        std::vector<bool> reaches;
        const int32_t span = to - from, n = rows ? w_ : h_;
        for (int32_t k = from + span / 5; k <= to - span / 5; ++k) {
            auto at = [&](int32_t j) {
                return size_t(rows ? k : (far ? n - 1 - j : j)) * w_ +
                       size_t(rows ? (far ? n - 1 - j : j) : k);
            };
            for (int32_t j = 0; j < n; ++j) {
                if (backing_[at(j)] != 0) continue;
                reaches.push_back(j == 0);
                // A shadow: the sheet starts past its darkest pixel.
                if (shadow_.tolerance > 0 &&
                    (average_[at(j)] - shadow_.level) * shadow_.toward < -shadow_.tolerance) {
                    int32_t darkest = j;
                    for (int32_t d = j + 1; d < std::min(n, j + kShadowReach); ++d)
                        if (g_[at(d)] < g_[at(darkest)]) darkest = d;
                    j = std::min(darkest + 1, n - 1);
                }
                const int32_t i = far ? n - 1 - j : j;
                along.push_back(k + 0.5);
                across.push_back(far ? i + 1.0 : double(i));
                break;
            }
        }
        const size_t first = size_t(std::find(reaches.begin(), reaches.end(), false) - reaches.begin());
        if (first == reaches.size() || std::find(reaches.begin(), reaches.end(), true) == reaches.end())
            return Fit(along, across);
        size_t last = reaches.size() - 1;
        while (reaches[last]) --last;
        // The visible part at one end, a quarter of the range at least, without the window's edge inside it.
        if ((first > 0 && last + 1 < reaches.size()) || 4 * (last - first + 1) < reaches.size() ||
            std::find(reaches.begin() + long(first), reaches.begin() + long(last) + 1, true) !=
                reaches.begin() + long(last) + 1)
            return Line{};
        const Line line =
            Fit(std::vector<double>(along.begin() + long(first), along.begin() + long(last) + 1),
                std::vector<double>(across.begin() + long(first), across.begin() + long(last) + 1));
        const double leaves = along[first > 0 ? first : last], edge = far ? n : 0;
        if (!line.ok || std::fabs(line.a * leaves + line.b - edge) > kOffLine + 1) return Line{};
        return line;
    }

    const uint8_t* g_;
    const int32_t w_, h_;
    const int32_t lb_;
    std::vector<uint8_t> backing_, average_;
    // The backing near the paper's level: its level, tolerance and the side the paper lies on (+1 lighter).
    struct {
        int32_t level = 0, tolerance = 0, toward = 0;
    } shadow_;
};

}  // namespace

PHRSheetFrame PHRSheetFrame::Window(int32_t w, int32_t h) {
    PHRSheetFrame f;
    f.cx = w / 2.0, f.cy = h / 2.0, f.w = w, f.h = h;
    return f;
}

void PHRSheetFrame::ToWindow(double u, double v, double* x, double* y) const {
    const double du = u - w / 2.0, dv = v - h / 2.0;
    const double c = std::cos(angle), s = std::sin(angle);
    *x = cx + du * c - dv * s;
    *y = cy + du * s + dv * c;
}

PHRSheetFrame PHRFindSheet(const uint8_t* gray, int32_t w, int32_t h, uint8_t backgroundLuma) {
    // Without memory for the backing map, detection looks at the window as a whole.
    try {
        SheetFinder finder(gray, w, h, backgroundLuma);
        return finder.Find();
    } catch (const std::bad_alloc&) {
        return PHRSheetFrame::Window(w, h);
    }
}

void PHRSheetGray(const uint8_t* gray, int32_t w, int32_t h, const PHRSheetFrame& frame, uint8_t* out) {
    for (int32_t v = 0; v < frame.h; ++v) {
        for (int32_t u = 0; u < frame.w; ++u) {
            double x = 0, y = 0;
            frame.ToWindow(u + 0.5, v + 0.5, &x, &y);
            x -= 0.5, y -= 0.5;
            const int32_t x0 = std::min(std::max(int32_t(std::floor(x)), 0), w - 1);
            const int32_t y0 = std::min(std::max(int32_t(std::floor(y)), 0), h - 1);
            const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            const double fx = std::min(std::max(x - x0, 0.0), 1.0), fy = std::min(std::max(y - y0, 0.0), 1.0);
            const double top = gray[size_t(y0) * w + x0] * (1 - fx) + gray[size_t(y0) * w + x1] * fx;
            const double low = gray[size_t(y1) * w + x0] * (1 - fx) + gray[size_t(y1) * w + x1] * fx;
            out[size_t(v) * frame.w + u] = uint8_t(std::lround(top * (1 - fy) + low * fy));
        }
    }
}
