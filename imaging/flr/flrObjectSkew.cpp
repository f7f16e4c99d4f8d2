/*
 * Finds how far an object is turned from the outermost pixels on the four sides of its box.
 * flr_EstimateSkewAngles cuts the sides into windows, takes points with flr_SampleEdgePoints, fits
 * them with flr_FitEdgeLine and lets flr_CombineWindowAngles merge the results into one list in
 * degrees. flr_DominantAngles then ranks the distinct angles of that list in thousandths of a
 * degree. No state is kept between calls; results go into buffers the caller supplies.
 */
#include "flr/flrObjectSkew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/gxGeometry.h"

namespace {

// Degrees, compared strictly: 1.0 and 1.4 agree, 1.0 and 1.5 do not.
constexpr double kAgree = 0.5;
// Three joined windows give at most 48 points, within the kFlrMaxEdgePoints that flr_FitEdgeLine
// accepts; above 21 samples a joint fit of three full windows would be refused.
constexpr int32_t kSamples = 16;

bool Agree(double a, double b) {
    return std::fabs(a - b) < kAgree;
}

void Append(double* list, int32_t* count, double angle) {
    list[(*count)++] = angle;
}

// Joint fit of the given windows; false when it fails.
bool JointFit(const GX_POINT* const* points, const int32_t* counts, std::initializer_list<int32_t> windows,
              int direction, double* angle, int64_t* quality) {
    std::vector<GX_POINT> all;
    for (int32_t w : windows) all.insert(all.end(), points[w], points[w] + counts[w]);
    return flr_FitEdgeLine(all.data(), static_cast<int32_t>(all.size()), angle, direction, quality) == 0;
}

// Two agreeing windows: their joint angle twice, else their own angles. Returns the joint quality or -1.
int64_t CombinePair(const GX_POINT* const* points, const int32_t* counts, const double* angles, int32_t i,
                    int32_t j, int direction, double out[2]) {
    out[0] = angles[i];
    out[1] = angles[j];
    if (!Agree(angles[i], angles[j])) return -1;
    double b = 0;
    int64_t quality = -1;
    if (!JointFit(points, counts, {i, j}, direction, &b, &quality)) return -1;
    // The joint angle must stay near both: 1.0 and 1.4 with a joint 1.2 become 1.2 twice, with a
    // joint 1.6 they stay as they were. The quality is returned either way, because the caller
    // ranks pairs by it.
    if (Agree(angles[i], b) && Agree(angles[j], b)) out[0] = out[1] = b;
    return quality;
}

}  // namespace

int flr_SampleEdgePoints(const uint8_t* pixels, int32_t bytesPerLine, int32_t x0, int32_t x1, int32_t y0,
                         int32_t y1, uint8_t value, int32_t n, GX_POINT* points, int32_t* count, int side) {
    if (side != kFlrSideBottom && side != kFlrSideTop && side != kFlrSideRight && side != kFlrSideLeft)
        return GX_ERR_ARGUMENT;
    *count = 0;
    const bool columns = side == kFlrSideBottom || side == kFlrSideTop;
    const int32_t span = columns ? x1 - x0 : y1 - y0;
    // A short side is sampled on every line, a longer one on n lines: span 300 and n 16 give step
    // 300 / 15 = 20, so the last line is the far end; span 299 gives step 19 and ends at offset
    // 285.
    const int32_t lines = span < n ? span + 1 : n;
    const int32_t step = span < n ? 1 : std::max(span / std::max(n - 1, 1), 1);
    auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * bytesPerLine + x]; };
    // Scan of each sampled line: from `from` towards `to` (inclusive) in steps of `dir`.
    const bool rising = side == kFlrSideBottom || side == kFlrSideRight;
    const int32_t from = columns ? (rising ? y1 : y0) : (rising ? x1 : x0);
    // The scan ends one pixel before the opposite edge, so a range one pixel deep gives no points.
    // A line without a match adds none, and *count may be smaller than n.
    const int32_t to = columns ? (rising ? y0 + 1 : y1 - 1) : (rising ? x0 + 1 : x1 - 1);
    const int32_t dir = rising ? -1 : 1;
    for (int32_t k = 0; k < lines; ++k) {
        const int32_t line = columns ? x0 + k * step : (side == kFlrSideLeft ? y0 + k * step : y1 - k * step);
        for (int32_t t = from; dir > 0 ? t <= to : t >= to; t += dir) {
            const int32_t x = columns ? line : t, y = columns ? t : line;
            if (at(x, y) == value) {
                points[(*count)++] = GX_POINT{x, y};
                break;
            }
        }
    }
    return GX_SUCCESS;
}

int flr_FitEdgeLine(const GX_POINT* points, int32_t count, double* angle, int direction, int64_t* quality) {
    if (count > kFlrMaxEdgePoints) return GX_ERR_ARGUMENT;
    if (count < 2) return -10;
    double a = 0, b = 0, c = 0;
    int64_t q = -1;
    if (count < 4) {
        if (gx_FitLine(points, count, &a, &b, &c, direction, &q) != 0) return -10;
    } else {
        // Four trial fits, each leaving out one run of neighbouring points: 16 points are cut at
        // 0, 4, 8, 12, 16, so 12 are fitted each time. A bump inside one run is absent from one
        // trial, provided the points come in order along the side.
        const int32_t h = count / 2, quarter = count / 4;
        const int32_t cuts[5] = {0, h - quarter, h, h + quarter, count};
        bool any = false;
        for (int part = 0; part < 4; ++part) {
            GX_POINT kept[kFlrMaxEdgePoints];
            int32_t n = 0;
            for (int32_t k = 0; k < count; ++k)
                if (k < cuts[part] || k >= cuts[part + 1]) kept[n++] = points[k];
            double fa = 0, fb = 0, fc = 0;
            int64_t fq = 0;
            if (gx_FitLine(kept, n, &fa, &fb, &fc, direction, &fq) != 0) continue;
            // The larger quality wins, a tie goes to the later trial, and a trial that cannot be
            // fitted is passed over.
            if (!any || fq >= q) {
                a = fa, b = fb, c = fc, q = fq;
                any = true;
            }
        }
        if (!any) return -10;
    }
    if (quality != nullptr) *quality = q;
    gx_LineAngle(angle, a, b);
    return GX_SUCCESS;
}

int flr_CombineWindowAngles(const GX_POINT* const* points, const int32_t* counts, const double* angles,
                            int32_t first, int32_t last, double* list, int32_t* listCount, int direction,
                            int32_t* agreement) {
    if (last < first) return GX_ERR_ARGUMENT;
    const int32_t windows = last - first + 1;
    if (windows > 3) return GX_ERR_UNSUITABLE;
    const GX_POINT* const* pts = points + first;
    const int32_t* cnt = counts + first;
    const double* a = angles + first;
    auto disagree = [agreement]() {
        if (agreement != nullptr) *agreement = -1;
    };
    // A single window is fitted again from its points, and a failed fit adds nothing; two or three
    // windows add one angle per window.
    if (windows == 1) {
        double b = 0;
        if (flr_FitEdgeLine(pts[0], cnt[0], &b, direction, nullptr) == 0) Append(list, listCount, b);
        return GX_SUCCESS;
    }
    if (windows == 2) {
        double pair[2];
        if (!Agree(a[0], a[1])) disagree();
        CombinePair(pts, cnt, a, 0, 1, direction, pair);
        Append(list, listCount, pair[0]);
        Append(list, listCount, pair[1]);
        return GX_SUCCESS;
    }
    const bool p12 = Agree(a[0], a[1]), p23 = Agree(a[1], a[2]), p31 = Agree(a[2], a[0]);
    const int agreeing = int(p12) + int(p23) + int(p31);
    if (agreeing == 3) {
        double b = 0;
        if (JointFit(pts, cnt, {0, 1, 2}, direction, &b, nullptr)) {
            // The joint angle must be near two neighbouring windows. For 1.0, 1.2, 1.4 a joint 1.2
            // is listed three times, a joint 0.8 gives 0.8, 0.8, 1.4, and a joint 1.6 takes the
            // next branch and gives 1.6, 1.6, 1.0.
            if (Agree(a[0], b) && Agree(a[1], b)) {
                Append(list, listCount, b);
                Append(list, listCount, b);
                Append(list, listCount, Agree(a[2], b) ? b : a[2]);
                return GX_SUCCESS;
            }
            if (Agree(a[1], b) && Agree(a[2], b)) {
                Append(list, listCount, b);
                Append(list, listCount, b);
                Append(list, listCount, a[0]);
                return GX_SUCCESS;
            }
        }
        for (int k = 0; k < 3; ++k) Append(list, listCount, a[k]);
        return GX_SUCCESS;
    }
    if (agreeing == 2) {
        // The two agreeing pairs of the chain, each with the window outside it.
        struct Pair {
            int32_t i, j, outside;
        };
        Pair pairs[2];
        int n = 0;
        if (p12) pairs[n++] = {0, 1, 2};
        if (p23) pairs[n++] = {1, 2, 0};
        if (p31) pairs[n++] = {2, 0, 1};
        double out[2][2];
        const int64_t q0 = CombinePair(pts, cnt, a, pairs[0].i, pairs[0].j, direction, out[0]);
        const int64_t q1 = CombinePair(pts, cnt, a, pairs[1].i, pairs[1].j, direction, out[1]);
        // With 1.0, 1.4, 1.8 the middle window agrees with both others, but these differ by 0.8.
        // The pair with the better joint quality is used; on a tie, the pair whose left-out window
        // has more points.
        const bool takeFirst = q0 > q1 || (q0 == q1 && cnt[pairs[0].outside] >= cnt[pairs[1].outside]);
        const int chosen = takeFirst ? 0 : 1;
        Append(list, listCount, out[chosen][0]);
        Append(list, listCount, out[chosen][1]);
        Append(list, listCount, a[pairs[chosen].outside]);
        return GX_SUCCESS;
    }
    disagree();
    for (int k = 0; k < 3; ++k) Append(list, listCount, a[k]);
    return GX_SUCCESS;
}

int flr_EstimateSkewAngles(const uint8_t* pixels, int32_t width, int32_t, int32_t resolution,
                           const FLR_OBJECT* o, uint8_t value, double* list, int32_t capacity,
                           int32_t* count) {
    if (capacity < kFlrAngleListMin) return GX_ERR_BUFFER_SMALL;
    *count = 0;
    const int32_t inch = resolution;
    const int32_t small = static_cast<int32_t>(4 * resolution / 25.4);
    GX_POINT points[3][kSamples];
    int32_t counts[3] = {};
    double angles[3] = {};
    const GX_POINT* views[3] = {points[0], points[1], points[2]};
    // Windows (start, end) along one axis of an extent lo .. hi.
    auto windowsOf = [&](int32_t lo, int32_t hi, int32_t extent, int32_t bounds[3][2]) {
        // At 300 dpi an extent of 1000 (0 to 999) gives the windows 0 to 300, 349 to 649 and 699
        // to 999. An extent of 4 mm or less gives no window, so those sides add no angles.
        if (extent > 3 * inch) {
            bounds[0][0] = lo, bounds[0][1] = lo + inch;
            bounds[1][0] = (lo + hi - inch) / 2, bounds[1][1] = (lo + hi + inch) / 2;
            bounds[2][0] = hi - inch, bounds[2][1] = hi;
            return 3;
        }
        if (extent > 2 * inch) {
            bounds[0][0] = lo, bounds[0][1] = lo + inch;
            bounds[1][0] = hi - inch, bounds[1][1] = hi;
            return 2;
        }
        if (extent > small) {
            bounds[0][0] = lo, bounds[0][1] = hi;
            return 1;
        }
        return 0;
    };
    int32_t bounds[3][2];
    const int horizontal = windowsOf(o->left, o->right, o->width, bounds);
    for (int side : {kFlrSideBottom, kFlrSideTop}) {
        // The search goes at most one inch into the object, so an open side does not pick up
        // pixels from far behind it.
        const int32_t y0 = side == kFlrSideBottom ? std::max(o->bottom - inch, o->top) : o->top;
        const int32_t y1 = side == kFlrSideBottom ? o->bottom : std::min(o->top + inch, o->bottom);
        for (int w = 0; w < horizontal; ++w) {
            flr_SampleEdgePoints(pixels, width, bounds[w][0], bounds[w][1], y0, y1, value, kSamples,
                                 points[w], &counts[w], side);
            flr_FitEdgeLine(points[w], counts[w], &angles[w], 2, nullptr);
        }
        if (horizontal > 0)
            flr_CombineWindowAngles(views, counts, angles, 0, horizontal - 1, list, count, 2, nullptr);
    }
    const int vertical = windowsOf(o->top, o->bottom, o->height, bounds);
    for (int side : {kFlrSideRight, kFlrSideLeft}) {
        const int32_t x0 = side == kFlrSideRight ? std::max(o->right - inch, o->left) : o->left;
        const int32_t x1 = side == kFlrSideRight ? o->right : std::min(o->left + inch, o->right);
        for (int w = 0; w < vertical; ++w) {
            flr_SampleEdgePoints(pixels, width, x0, x1, bounds[w][0], bounds[w][1], value, kSamples,
                                 points[w], &counts[w], side);
            flr_FitEdgeLine(points[w], counts[w], &angles[w], 1, nullptr);
        }
        if (vertical > 0)
            flr_CombineWindowAngles(views, counts, angles, 0, vertical - 1, list, count, 1, nullptr);
    }
    return GX_SUCCESS;
}

int flr_DominantAngles(const double* samples, int32_t count, int32_t* angles, int32_t* angleCount) {
    if (count <= 0) {
        angles[0] = 0;
        *angleCount = 1;
        return GX_SUCCESS;
    }
    std::vector<int32_t> distinct;
    for (int32_t k = 0; k < count; ++k) {
        int32_t v = static_cast<int32_t>(samples[k] * 1000 + 0.5);
        v %= 180000;
        if (v < 0) v += 180000;
        if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
    }
    auto distance = [](int32_t a, int32_t b) {
        // Directions a right angle apart count as equal, so horizontal and vertical edges support
        // the same skew: 1000 and 91000 are 0 apart, 1000 and 179500 are 1500 apart.
        int32_t d = std::abs(a - b) % 90000;
        return d > 45000 ? 90000 - d : d;
    };
    std::vector<std::pair<int64_t, int32_t>> scored;
    for (int32_t a : distinct) {
        int64_t sum = 0;
        int32_t largest = 0;
        for (int32_t b : distinct) {
            const int32_t d = distance(a, b);
            sum += d;
            largest = std::max(largest, d);
        }
        // Dropping the largest distance keeps one outlier from spoiling the score. For 1000, 1200,
        // 30000 the scores are 200, 200 and 28800; the stable sort then leaves 1000 first, as it
        // was met first.
        scored.emplace_back(sum - largest, a);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(scored.size()), kFlrAngles);
    for (int32_t k = 0; k < n; ++k) angles[k] = scored[size_t(k)].second;
    *angleCount = n;
    return GX_SUCCESS;
}
