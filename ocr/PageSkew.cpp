// Skew of a bilevel page, in pixels (x right, y down): the sharpest sheared row profile of the page's ink;
// one slope dy/dx fitted through the bottoms and tops of its character-sized components (all rows at once);
// on large type where that fit is loose, the slope that sharpens the ink's row profiles inside windows of
// one and a half characters. The angle is −atan(slope): positive when the lines rise to the right.
#include "PageSkew.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CCNAnalyzer.h"
#include "LayoutScale.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Points needed, in all and per row, for a fit to say anything.
constexpr size_t kMinPoints = 4, kMinRowPoints = 3;
// A turn is believed when the slope stands this many standard errors away from level.
constexpr double kSureErrors = 4.0;
// ... or when it sharpens the sheared row profile by this factor over level.
constexpr double kSureGain = 1.02;
// On large type the fitted slope keeps at least this share of the sharpest profile's score.
constexpr double kKeptSharpness = 0.85;
// Large type is measured in windows when the fit's standard error is above this slope (0.05 degree).
constexpr double kWindowFitError = 0.05 * kPi / 180.0;

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

std::vector<PageSkew::Point> PageSkew::CharacterBottoms(const MImage& bin, double* median_height, bool tops) {
    std::vector<Point> points;
    *median_height = 0.0;
    CCCNAnalyzer analyzer;
    const RECT all{0, 0, bin.GetWidth(), bin.GetHeight()};
    if (!analyzer.Analyse(bin.m_lpLine, bin.GetWidth(), bin.GetHeight(), 1, all)) return points;
    std::vector<double> heights;
    for (const BlockConnect& b : analyzer.m_vecBlock) {
        const long h = b.rc.bottom - b.rc.top, w = b.rc.right - b.rc.left;
        // Specks and long strokes (rules, frames) are no characters.
        if (h > 5 && w > 3 && h < bin.GetHeight() / 4 && w < 4 * h) heights.push_back(static_cast<double>(h));
    }
    const double median = Median(heights);
    *median_height = median;
    for (const BlockConnect& b : analyzer.m_vecBlock) {
        const double h = static_cast<double>(b.rc.bottom - b.rc.top),
                     w = static_cast<double>(b.rc.right - b.rc.left);
        if (h >= 0.5 * median && h <= 2.0 * median && w > 3 && w <= 3.0 * median)
            points.push_back(Point{0.5 * static_cast<double>(b.rc.left + b.rc.right),
                                   static_cast<double>(tops ? b.rc.top : b.rc.bottom)});
    }
    return points;
}

double PageSkew::SearchSlope(const std::vector<Point>& points) {
    if (points.empty()) return 0.0;
    double min_y = points[0].y, max_y = min_y, max_x = 0;
    for (const Point& p : points) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
        max_x = std::max(max_x, p.x);
    }
    const double reach = max_x * std::tan(kSearchDegrees * kPi / 180.0);
    const double lo = min_y - reach - 2;
    std::vector<double> bins(static_cast<size_t>(max_y - lo + reach + 4), 0.0);
    double best_score = -1.0, best = 0.0;
    // Coarse steps of 0.05 degree: the fit that follows takes it from there.
    const int steps = static_cast<int>(kSearchDegrees / 0.05);
    for (int k = -steps; k <= steps; ++k) {
        const double slope = std::tan(k * 0.05 * kPi / 180.0);
        std::fill(bins.begin(), bins.end(), 0.0);
        for (const Point& p : points) {
            // Each point shared between its two nearest rows, so the score changes smoothly with the slope.
            const double r = p.y - slope * p.x - lo;
            const size_t i = static_cast<size_t>(r);
            const double f = r - static_cast<double>(i);
            bins[i] += 1.0 - f;
            bins[i + 1] += f;
        }
        double score = 0.0;
        for (double c : bins) score += c * c;
        // Level wins a tie: a page is not turned on a score it shares with level.
        if (score > best_score + 1e-9 || (std::fabs(score - best_score) <= 1e-9 && k == 0)) {
            best_score = score;
            best = slope;
        }
    }
    return best;
}

bool PageSkew::FitSlope(const std::vector<Point>& points, double start, double row_gap, double& slope,
                        double& se) {
    if (points.size() < kMinPoints) return false;
    slope = start;
    size_t rows_used = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<double, size_t>> order;
        order.reserve(points.size());
        for (size_t i = 0; i < points.size(); ++i) order.emplace_back(points[i].y - slope * points[i].x, i);
        std::sort(order.begin(), order.end());
        double sxy = 0, sxx = 0, syy = 0;
        size_t used = 0;
        rows_used = 0;
        for (size_t a = 0; a < order.size();) {
            size_t b = a + 1;
            while (b < order.size() && order[b].first - order[b - 1].first <= row_gap) ++b;
            if (b - a >= kMinRowPoints) {
                // The row's level is where most bottoms sit (the baseline); descenders and marks lie off it.
                std::vector<double> r;
                for (size_t k = a; k < b; ++k) r.push_back(order[k].first);
                const double level = Median(r), tol = std::max(1.5, 0.25 * row_gap);
                double n = 0, mx = 0, my = 0;
                for (size_t k = a; k < b; ++k) {
                    if (std::fabs(order[k].first - level) > tol) continue;
                    const Point& p = points[order[k].second];
                    n += 1;
                    mx += p.x;
                    my += p.y;
                }
                if (n >= static_cast<double>(kMinRowPoints)) {
                    mx /= n;
                    my /= n;
                    for (size_t k = a; k < b; ++k) {
                        if (std::fabs(order[k].first - level) > tol) continue;
                        const Point& p = points[order[k].second];
                        sxy += (p.x - mx) * (p.y - my);
                        sxx += (p.x - mx) * (p.x - mx);
                        syy += (p.y - my) * (p.y - my);
                    }
                    used += static_cast<size_t>(n);
                    ++rows_used;
                }
            }
            a = b;
        }
        if (used < kMinPoints || sxx <= 0 || used <= rows_used + 1) return false;
        slope = sxy / sxx;
        const double residual = std::max(0.0, syy - slope * sxy) / static_cast<double>(used - rows_used - 1);
        se = std::sqrt(residual / sxx);
    }
    return rows_used >= 1;
}

PageSkew::StripCounts PageSkew::CountStrips(const MImage& bin, long strip) {
    StripCounts c;
    c.width = bin.GetWidth();
    c.height = bin.GetHeight();
    c.strip = strip;
    const long strips = (c.width + strip - 1) / strip;
    c.rows.assign(static_cast<size_t>(strips), std::vector<int>(static_cast<size_t>(c.height), 0));
    for (long y = 0; y < c.height; ++y) {
        const uint8_t* row = bin.m_lpLine[y];
        for (long x0 = 0; x0 < c.width; x0 += 8) {
            uint8_t byte = row[x0 >> 3];
            if (c.width - x0 < 8) byte = static_cast<uint8_t>(byte & (0xFF << (8 - (c.width - x0))));
            if (byte)
                c.rows[static_cast<size_t>(x0 / strip)][static_cast<size_t>(y)] += __builtin_popcount(byte);
        }
    }
    return c;
}

double PageSkew::Sharpness(const StripCounts& c, double slope) {
    const long reach = static_cast<long>(std::ceil(std::fabs(slope) * static_cast<double>(c.width))) + 1;
    std::vector<double> profile(static_cast<size_t>(c.height + 2 * reach + 1), 0.0);
    for (size_t s = 0; s < c.rows.size(); ++s) {
        const double xc = (static_cast<double>(s) + 0.5) * static_cast<double>(c.strip);
        const long shift = reach - std::lround(slope * xc);
        const std::vector<int>& rows = c.rows[s];
        double* p = &profile[static_cast<size_t>(shift)];
        for (long y = 0; y < c.height; ++y) p[y] += rows[static_cast<size_t>(y)];
    }
    double score = 0.0;
    for (size_t i = 1; i < profile.size(); ++i) {
        const double d = profile[i] - profile[i - 1];
        score += d * d;
    }
    return score;
}

double PageSkew::SharpestSlope(const StripCounts& c, double lo, double hi, double step, double* best,
                               double* level) {
    const auto slope_of = [](double degrees) { return std::tan(degrees * kPi / 180.0); };
    *level = Sharpness(c, 0.0);
    double at = 0.0;
    *best = *level;
    for (double d = lo; d <= hi + 1e-9; d += step) {
        const double v = Sharpness(c, slope_of(d));
        if (v > *best) *best = v, at = d;
    }
    // Tenths of the step round the coarse peak, then the vertex of the parabola through the best three.
    const double fine = step / 10.0;
    double peak = at, top = *best;
    std::vector<double> around;
    for (int k = -10; k <= 10; ++k) around.push_back(Sharpness(c, slope_of(at + k * fine)));
    size_t i = 10;
    for (size_t k = 0; k < around.size(); ++k)
        if (around[k] > around[i]) i = k;
    peak = at + (static_cast<double>(i) - 10.0) * fine;
    top = std::max(top, around[i]);
    if (i > 0 && i + 1 < around.size()) {
        const double a = around[i - 1], b = around[i], e = around[i + 1], den = a - 2 * b + e;
        if (den < 0) peak += 0.5 * fine * (a - e) / den;
    }
    *best = top;
    return slope_of(peak);
}

PageSkew::WindowInk PageSkew::CollectWindowInk(const MImage& bin, long window, long offset) {
    WindowInk ink;
    const long width = bin.GetWidth();
    ink.height = bin.GetHeight();
    window = std::max(1L, window);
    offset = offset % window;
    const long count = (width + offset + window - 1) / window;
    // Room for the steepest shear searched about a window's centre.
    ink.margin =
        static_cast<long>(std::ceil(std::tan((kSearchDegrees + 1.5) * kPi / 180.0) * window / 2.0)) + 2;
    ink.windows.resize(static_cast<size_t>(count));
    for (long y = 0; y < ink.height; ++y) {
        const uint8_t* row = bin.m_lpLine[y];
        for (long x0 = 0; x0 < width; x0 += 8) {
            const uint8_t byte = row[x0 >> 3];
            if (!byte) continue;
            for (long x = x0; x < std::min(width, x0 + 8); ++x) {
                if (!(byte & (0x80u >> (x - x0)))) continue;
                const long w = (x + offset) / window;
                const double centre = 0.5 * static_cast<double>(std::max(0L, w * window - offset) +
                                                                std::min(width, (w + 1) * window - offset));
                ink.windows[static_cast<size_t>(w)].emplace_back(
                    static_cast<float>(static_cast<double>(x) - centre), static_cast<int>(y));
            }
        }
    }
    return ink;
}

double PageSkew::WindowSharpness(const WindowInk& ink, double slope) {
    constexpr long kQuarters = 4;
    const size_t bins = static_cast<size_t>((ink.height + 2 * ink.margin) * kQuarters + 1);
    std::vector<long> profile(bins), sums(bins + 1);
    double score = 0.0;
    for (const auto& window : ink.windows) {
        if (window.empty()) continue;
        std::fill(profile.begin(), profile.end(), 0);
        for (const auto& [dx, y] : window) {
            const double r = (static_cast<double>(y + ink.margin) - slope * dx) * kQuarters;
            const long i = static_cast<long>(std::floor(r + 0.5));
            if (i >= 0 && static_cast<size_t>(i) < bins) ++profile[static_cast<size_t>(i)];
        }
        sums[0] = 0;
        for (size_t i = 0; i < bins; ++i) sums[i + 1] = sums[i] + profile[i];
        // Differences of neighbouring one-pixel sums: (S[i+2q] - S[i+q]) - (S[i+q] - S[i]).
        const size_t q = kQuarters;
        for (size_t i = 0; i + 2 * q <= bins; ++i) {
            const double d = static_cast<double>(sums[i + 2 * q] - 2 * sums[i + q] + sums[i]);
            score += d * d;
        }
    }
    return score;
}

double PageSkew::SharpestWindowSlope(const std::vector<WindowInk>& inks, double around) {
    const double centre = std::atan(around) * 180.0 / kPi, step = 0.05;
    const int reach = 20;  // a degree either way
    std::vector<double> scores;
    size_t best = 0;
    for (int k = -reach; k <= reach; ++k) {
        double score = 0.0;
        for (const WindowInk& ink : inks)
            score += WindowSharpness(ink, std::tan((centre + k * step) * kPi / 180.0));
        scores.push_back(score);
        if (scores.back() > scores[best]) best = scores.size() - 1;
    }
    double peak = centre + (static_cast<double>(best) - reach) * step;
    if (best > 0 && best + 1 < scores.size()) {
        const double a = scores[best - 1], b = scores[best], e = scores[best + 1], den = a - 2 * b + e;
        if (den < 0) peak += 0.5 * step * (a - e) / den;
    }
    return std::tan(peak * kPi / 180.0);
}

bool PageSkew::Measure(const MImage& bin, double& angle) {
    if (!bin.IsBW() || bin.IsEmpty()) return false;
    const StripCounts counts = CountStrips(bin, 16);
    double best = 0.0, level = 0.0;
    const double slope = SharpestSlope(counts, -kSearchDegrees, kSearchDegrees, 0.2, &best, &level);
    if (best <= 0.0) return false;
    // A turn is taken only when it sharpens the lines clearly beyond level.
    if (best < kSureGain * level) {
        angle = 0.0;
        return true;
    }
    // The boxes of the characters take it from there: their bottoms and tops follow the lines, whatever
    // the slant of the strokes inside them.
    // Large type on the reduced page, where the parts of a glyph join (the slope is the same).
    const long size = LayoutScale::CharacterSize(bin);
    const int factor = LayoutScale::FactorFor(size);
    const MImage reduced = factor > 1 ? LayoutScale::Reduce(bin, factor) : MImage();
    const MImage& boxes = factor > 1 ? reduced : bin;
    double median = 0.0;
    const std::vector<Point> bottoms = CharacterBottoms(boxes, &median, false),
                             tops = CharacterBottoms(boxes, &median, true);
    double sum = 0.0, weight = 0.0;
    for (const std::vector<Point>* points : {&bottoms, &tops}) {
        double fitted = 0.0, se = 0.0;
        if (!FitSlope(*points, slope, 0.5 * median, fitted, se)) continue;
        const double w = 1.0 / std::max(se * se, 1e-12);
        sum += w * fitted;
        weight += w;
    }
    // Large type whose boxes share no baseline (a few ideographs to a line): the strokes and letter
    // bottoms inside windows of one and a half characters, and a second set of them half a window along,
    // so that no glyph is always cut by a window's edge.
    if (size >= kWindowTypeSize && (weight <= 0 || 1.0 / std::sqrt(weight) > kWindowFitError)) {
        const long window = 3 * size / 2;
        const std::vector<WindowInk> inks = {CollectWindowInk(bin, window, 0),
                                             CollectWindowInk(bin, window, window / 2)};
        angle = -std::atan(SharpestWindowSlope(inks, slope));
        return true;
    }
    const double fitted = weight > 0 ? sum / weight : slope;
    // Large type keeps the profile's own slope where the fit loses much of its sharpness.
    angle = -std::atan(factor > 1 && Sharpness(counts, fitted) < kKeptSharpness * best ? slope : fitted);
    return true;
}
