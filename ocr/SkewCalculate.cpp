/*
 * Measures the tilt of the text on a 1-bit page and leaves the page itself untouched.
 * CalculateSkew stores the character-sized components in m_vecCC, then turns them into a row
 * profile, cuts the profile into bands, links similar neighbours in each band into chains and
 * takes the arctangent of a slope from the longest ones. CalculateSkewByWordLine starts from
 * whatever m_vecCC already holds, so the components must have been computed first. A second path
 * fits straight lines through the ink of long horizontal strokes. Image rows count downwards, so
 * the slopes are taken as first minus last, or negated at the end, to make a rising line positive.
 */
#include "SkewCalculate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CCNAnalyzer.h"

namespace {

inline long Width(const RECT& r) {
    return r.right - r.left;
}
inline long Height(const RECT& r) {
    return r.bottom - r.top;
}
inline long CenterX(const RECT& r) {
    return (r.left + r.right) / 2;
}
inline long CenterY(const RECT& r) {
    return (r.top + r.bottom) / 2;
}
// The test is strict, so boxes that only share an edge do not meet: for x ranges 0 to 10 and 10 to
// 20, the larger left 10 is not below the smaller right 10.
inline bool Meets(const RECT& a, const RECT& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
// Pixels are packed with the highest bit leftmost: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
// The caller must keep x and y inside the image.
inline bool Ink(const MImage& image, long x, long y) {
    return (image.m_lpLine[y][x >> 3] & (0x80u >> (x & 7))) != 0;
}
inline void SetInk(MImage& image, long x, long y, bool ink) {
    uint8_t& byte = image.m_lpLine[y][x >> 3];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
    byte = ink ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}
// Distance between the centres of the first and last box, held at 1 or more because it is the
// divisor of the slopes. The chain must not be empty.
inline long SpanX(const KNNC& chain) {
    const long dx = CenterX(chain.vecNNC.back()) - CenterX(chain.vecNNC.front());
    return dx > 0 ? dx : 1;
}

}  // namespace

bool CSkewCalculate::CalculateSkew(const MImage& image, double& angle) {
    // Checked before the components are computed, so a refused image leaves m_vecCC as it was.
    if (!image.IsBW() || image.IsEmpty()) return false;
    CalConnectedComponents(image, m_vecCC);
    return CalculateSkewByWordLine(image, angle);
}

bool CSkewCalculate::CalculateSkewByWordLine(const MImage& image, double& angle) {
    std::vector<RECT> bands;
    CalWordLinePos(image, m_vecCC, bands);
    return EstimateSkew(image, m_vecCC, bands, angle);
}

bool CSkewCalculate::CalConnectedComponents(const MImage& image, std::vector<RECT>& ccs) const {
    ccs.clear();
    CCCNAnalyzer analyzer;
    const RECT all{0, 0, image.GetWidth(), image.GetHeight()};
    // When Analyse returns false the list stays empty; without boxes there are no bands and no
    // chains, and the estimate then ends with false.
    if (!analyzer.Analyse(image.m_lpLine, image.GetWidth(), image.GetHeight(), image.m_nBitCount, all))
        return true;
    for (const BlockConnect& b : analyzer.m_vecBlock) {
        const long h = Height(b.rc), w = Width(b.rc);
        // With the default limits a box has to be 6 to 50 high and 4 to 40 wide, which drops
        // specks as well as pictures and long rules.
        if (h <= m_nMaxCCH && h > 5 && w <= m_nMaxCCW && w > 3) ccs.push_back(b.rc);
    }
    return true;
}

bool CSkewCalculate::CalWordLinePos(const MImage& image, const std::vector<RECT>& ccs,
                                    std::vector<RECT>& bands) const {
    const long height = image.GetHeight();
    std::vector<double> profile(static_cast<size_t>(std::max(height, 0L)), 0.0);
    for (const RECT& r : ccs) {
        const long h = std::max(Height(r), 1L);
        for (long y = std::max(r.top, 0L); y < r.bottom && y < height; ++y) {
            // The weight is a triangle, 1 at the middle of the box and 0 at its top, so rows
            // between text lines stay low even where tall letters reach into them. For top 10 and
            // bottom 20, row 15 adds 1, row 19 adds 1 - 8/10 = 0.2 and row 10 adds 0.
            const float weight =
                1.0f - static_cast<float>(std::labs(r.top + r.bottom - 2 * y)) / static_cast<float>(h);
            profile[static_cast<size_t>(y)] += static_cast<double>(weight);
        }
    }
    return CalWordLinePos(profile, height, image.GetWidth(), bands);
}

// Smooths the profile in place and appends a band for each run of rows at 0.5 or more; bands
// already in the list are kept.
bool CSkewCalculate::CalWordLinePos(std::vector<double>& profile, long height, long width,
                                    std::vector<RECT>& bands) {
    // The median needs the unsmoothed neighbours, so it reads from a copy while the profile is
    // overwritten.
    const std::vector<double> copy(profile);
    for (long y = 1; y + 1 < height; ++y) {
        // The casts cut fractions off before the median: 0.9, 3.7, 2.2 become 0, 3, 2 and give 2.
        // An inner row therefore passes the 0.5 threshold only if at least two of the three rows
        // reach 1. The first and last rows keep their raw value.
        profile[static_cast<size_t>(y)] =
            static_cast<double>(mid(static_cast<long>(copy[static_cast<size_t>(y - 1)]),
                                    static_cast<long>(copy[static_cast<size_t>(y)]),
                                    static_cast<long>(copy[static_cast<size_t>(y + 1)])));
    }
    long y = 0;
    while (y < height) {
        while (y < height && !(profile[static_cast<size_t>(y)] > 0.5)) ++y;
        if (y >= height) break;
        const long y0 = y;
        while (y < height && profile[static_cast<size_t>(y)] >= 0.5) ++y;
        if (y >= height) break;  // still open at the last row
        // The bottom y is the first row under the threshold and lies outside the band. That row
        // cannot open another band, so the scan resumes after it.
        bands.push_back(RECT{0, y0, width - 1, y});
        y += 1;
    }
    return true;
}

bool CSkewCalculate::EstimateSkew(const MImage& image, const std::vector<RECT>& ccs,
                                  const std::vector<RECT>& bands, double& angle) const {
    std::vector<KNNC> chains;
    // Chains of all bands go into one list, as the estimate compares them across the page. A
    // component that meets two bands is offered to both.
    for (const RECT& band : bands) CalCurLineNCC(band, ccs, chains);
    return EstimateSkew(image, chains, angle);
}

bool CSkewCalculate::CalCurLineNCC(const RECT& band, const std::vector<RECT>& ccs,
                                   std::vector<KNNC>& chains) {
    // Three members are enough here: only the longest chain must have five, while the second and
    // third may be shorter and still supply a slope.
    return ChainBand(band, ccs, IsValidNNC, 3, chains);
}

bool CSkewCalculate::ChainBand(const RECT& band, const std::vector<RECT>& ccs,
                               bool (*next)(const RECT&, const RECT&), size_t min_members,
                               std::vector<KNNC>& chains) {
    std::vector<RECT> members;
    for (const RECT& r : ccs)
        if (Meets(r, band)) members.push_back(r);
    if (members.empty()) return false;
    std::stable_sort(members.begin(), members.end(),
                     [](const RECT& a, const RECT& b) { return a.left < b.left; });
    size_t i = 0;
    while (i < members.size()) {
        KNNC chain;
        chain.vecNNC.push_back(members[i++]);
        // A box that fails the test ends the chain and starts the next one; no later box is tried
        // in its place, so a small mark between two letters splits their line.
        while (i < members.size() && next(chain.vecNNC.back(), members[i]))
            chain.vecNNC.push_back(members[i++]);
        if (chain.vecNNC.size() >= min_members) chains.push_back(std::move(chain));
    }
    return true;
}

bool CSkewCalculate::IsValidNNC(const RECT& prev, const RECT& cand) {
    const long h1 = Height(prev), h2 = Height(cand);
    // The tolerance is a fifth of the smaller height, in whole pixels. Heights 20 and 22 give 4:
    // the difference 2 passes, the gap must be under 24 and the centres at most 4 apart. Height 6
    // gives 1, so both heights must then be equal. Overlapping boxes have a negative gap and pass
    // that test.
    const long t = std::min(h1 / 5, h2 / 5);
    return std::labs(h1 - h2) < t &&
           cand.left - prev.right < static_cast<long>(1.2 * static_cast<double>(h1)) &&
           std::labs(CenterY(cand) - CenterY(prev)) <= t;
}

bool CSkewCalculate::EstimateSkewBySingleLine(const KNNC& chain, double& angle) {
    if (chain.vecNNC.size() < 5) return false;
    const double dy = static_cast<double>(CenterY(chain.vecNNC.front()) - CenterY(chain.vecNNC.back()));
    // Centres at (100, 210) and (300, 200) give dy = 10 over a span of 200, so the angle is
    // atan(0.05), a line rising to the right.
    angle = std::atan(dy / static_cast<double>(SpanX(chain)));
    return true;
}

bool CSkewCalculate::EstimateSkew(const MImage&, std::vector<KNNC>& chains, double& angle) {
    if (chains.empty()) return false;
    // Longest chains first, since they give the steadiest slope; the caller's list is reordered.
    std::stable_sort(chains.begin(), chains.end(),
                     [](const KNNC& a, const KNNC& b) { return a.vecNNC.size() > b.vecNNC.size(); });
    if (chains.front().vecNNC.size() < 5) return false;
    // A median needs three slopes; with one or two chains the longest one decides alone.
    if (chains.size() < 3) return EstimateSkewBySingleLine(chains.front(), angle);
    double slopes[3];
    for (size_t k = 0; k < 3; ++k) {
        const KNNC& c = chains[k];
        slopes[k] = static_cast<double>(c.vecNNC.front().bottom - c.vecNNC.back().bottom) /
                    static_cast<double>(SpanX(c));
    }
    // The median ignores one stray chain: slopes 0.01, 0.02 and 0.30 give atan(0.02).
    std::sort(slopes, slopes + 3);
    angle = std::atan(slopes[1]);
    return true;
}

// Median of three: for 5, 1, 3 the smaller of the first two is 1, the larger capped by c is 3, and
// the maximum of these is 3.
long CSkewCalculate::mid(long a, long b, long c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

bool CSkewCalculate::CalculateSkewByHorLine(const MImage& image, double& angle) {
    if (!image.IsBW() || image.IsEmpty()) return false;
    MImage work;
    if (!work.Copy(image)) return false;
    // The strokes are erased before the dilation, because added ink can only lengthen vertical
    // runs and the erasing would then take more of the page. Both steps change pixels, hence the
    // copy.
    EraseVerStroke(work, 10);
    binDilateHorz(work, 5);
    std::vector<RECT> lines;
    CalculateHorLinePos(work, lines);
    if (lines.size() < 3) return false;
    return EstimateSkewByLine(work, lines, angle);
}

bool CSkewCalculate::EraseVerStroke(MImage& image, int len) {
    if (image.IsEmpty() || !image.IsBW()) return true;
    for (long x = 0; x < image.GetWidth(); ++x) {
        long y = 0;
        while (y < image.GetHeight()) {
            if (!Ink(image, x, y)) {
                ++y;
                continue;
            }
            const long y0 = y;
            while (y < image.GetHeight() && Ink(image, x, y)) ++y;
            // A run of exactly len pixels stays; with len 10, a run of 11 is erased. Horizontal
            // rules up to 10 pixels thick survive.
            if (y - y0 > len)
                for (long k = y0; k < y; ++k) SetInk(image, x, k, false);
        }
    }
    return true;
}

bool CSkewCalculate::binDilateHorz(MImage& image, int len) {
    if (image.IsEmpty() || !image.IsBW()) return false;
    const long w = image.GetWidth();
    const size_t bytes = static_cast<size_t>((w + 7) / 8);
    std::vector<uint8_t> row(bytes);
    for (long y = 0; y < image.GetHeight(); ++y) {
        // Ink is read from a copy of the row, or the added pixels would be seen as ink as well.
        std::copy(image.m_lpLine[y], image.m_lpLine[y] + bytes, row.begin());
        for (long x = 0; x < w; ++x) {
            if ((row[static_cast<size_t>(x >> 3)] & (0x80u >> (x & 7))) == 0) continue;
            // Each ink pixel spreads to its left by len - 1: with len 5, pixel 20 also sets 16 to
            // 19, cut off at column 0.
            for (long k = std::max(0L, x - (len - 1)); k < x; ++k) SetInk(image, k, y, true);
        }
    }
    return true;
}

bool CSkewCalculate::CalculateHorLinePos(const MImage&, std::vector<RECT>& lines) const {
    // Reads the components of the last measurement, as the word-line method does.
    for (const RECT& r : m_vecCC)
        if (Height(r) < 100 && Width(r) > 400) lines.push_back(r);
    return true;
}

bool CSkewCalculate::EstimateSkewByLine(const MImage& image, std::vector<RECT>& lines, double& angle) {
    if (lines.size() < 3) return false;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const RECT& a, const RECT& b) { return Width(a) > Width(b); });
    double slopes[3];
    for (size_t k = 0; k < 3; ++k) {
        // A line whose fit fails counts as level.
        slopes[k] = 0.0;
        CalculateLineDirection(image, lines[k], slopes[k]);
    }
    std::sort(slopes, slopes + 3);
    // The fitted slope is positive when y grows to the right, which is a falling line, so the sign
    // is turned.
    angle = -std::atan(slopes[1]);
    return true;
}

// Takes one point per column, the middle of the topmost ink run inside the box, and fits a line
// through them. Columns without ink add no point, and the box is first clipped to the image.
bool CSkewCalculate::CalculateLineDirection(const MImage& image, const RECT& rect, double& slope) {
    std::vector<SkewPoint> points;
    const long right = std::min(rect.right, static_cast<long>(image.GetWidth()));
    const long bottom = std::min(rect.bottom, static_cast<long>(image.GetHeight()));
    for (long x = std::max(rect.left, 0L); x < right; ++x) {
        long y0 = std::max(rect.top, 0L);
        while (y0 < bottom && !Ink(image, x, y0)) ++y0;
        if (y0 >= bottom) continue;
        long y1 = y0;
        while (y1 < bottom && Ink(image, x, y1)) ++y1;
        points.push_back(SkewPoint{x, (y0 + y1) / 2});
    }
    return LeastSquare(points, slope);
}

bool CSkewCalculate::LeastSquare(const std::vector<SkewPoint>& points, double& slope) {
    if (points.size() < 20) return false;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(points.size());
    for (const SkewPoint& p : points) {
        const double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    // The divisor is zero when all points share one x; slope then keeps the caller's value. Points
    // from CalculateLineDirection have distinct x, as each column gives at most one.
    if (std::fabs(static_cast<float>(d)) > 0.000001f) slope = (n * sxy - sx * sy) / d;
    return true;
}

bool CSkewCalculate::UnionCC(std::vector<RECT>& rects) const {
    if (rects.empty()) return false;
    std::vector<RECT> kept;
    // The size limits apply to the boxes coming in; a merged box may exceed them.
    for (const RECT& r : rects)
        if (Height(r) <= m_nMaxCCH && Width(r) <= m_nMaxCCW) kept.push_back(r);
    std::vector<RECT> out;
    std::vector<bool> used(kept.size(), false);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        RECT acc = kept[i];
        bool grown = true;
        // Sweeps are repeated because a grown box can reach one it missed before: with x ranges
        // 0-10, 20-30 and 8-22 on the same rows, the first sweep takes the third box and the
        // second sweep takes the other.
        while (grown) {
            grown = false;
            for (size_t j = 0; j < kept.size(); ++j) {
                if (used[j] || !Meets(acc, kept[j])) continue;
                used[j] = true;
                acc = RECT{std::min(acc.left, kept[j].left), std::min(acc.top, kept[j].top),
                           std::max(acc.right, kept[j].right), std::max(acc.bottom, kept[j].bottom)};
                grown = true;
            }
        }
        out.push_back(acc);
    }
    rects.swap(out);
    return true;
}
