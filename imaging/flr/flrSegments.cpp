/*
 * Cuts stretches of a connected object into segments of like thickness and recolours the decided
 * ones in the image as removed or kept lines. flr_ProcessCandidateRuns and flr_ProcessIntervals
 * feed stretches one by one through measuring, choosing thickness ranges, classifying and
 * extracting; the order is fixed because each step reads what the one before left in the shared
 * FLR_SEGMENT_WORK and FLR_PARAMS. Orientation 1 walks along x and measures across y, orientation
 * 2 the reverse. Per-position arrays count from the object's left or top edge, while segments hold
 * image coordinates, so work->axisStart converts between them. Recolouring happens in place, so
 * later stretches are measured on the changed pixels.
 */
#include "flr/flrSegments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "flr/flrCandidates.h"
#include "flr/flrDecisions.h"
#include "framework/gxGeometry.h"
#include "framework/gxNodeList.h"
#include "framework/gxPools.h"

namespace {

// Last histogram index: with 80 bins, every thickness above 79 has to share this one.
constexpr int32_t kMaxRun = 79;

// Does no bounds check, so callers must keep x and y inside the image. Rows are bytesPerLine
// apart, which may exceed the width.
uint8_t Pixel(const GX_IMAGE* image, int32_t x, int32_t y) {
    return image->pixels[size_t(y) * image->bytesPerLine + x];
}

const int32_t* OffsetsFor(const FLR_OBJECT* o, int orientation) {
    return static_cast<const int32_t*>(orientation == 1 ? o->colOffsets.cpBuf : o->rowOffsets.cpBuf);
}

// A missing buffer or an index outside it counts as no shift, so an object without offsets is
// measured along a straight window.
int32_t OffsetAt(const FLR_OBJECT* o, int orientation, int32_t i) {
    const GX_BUF& b = orientation == 1 ? o->colOffsets : o->rowOffsets;
    if (b.cpBuf == nullptr || i < 0 || i >= b.iDataNumber) return 0;
    return OffsetsFor(o, orientation)[i];
}

// Line fit of points (k, values[k]) for the listed positions; quality and angle in 1/1000 degree.
struct EdgeFit {
    int64_t quality;
    int32_t angle;
};

// A failed fit comes back as quality 0 with kFlrNoAngle, so callers need no error path: it simply
// loses against any quality threshold. The angle is truncated, so 89.9996 degrees becomes 89999.
EdgeFit FitPoints(const GX_POINT* points, int32_t count) {
    double a = 0, b = 0, c = 0;
    int64_t quality = 0;
    if (gx_FitLine(points, count, &a, &b, &c, 2, &quality) != 0) return {0, kFlrNoAngle};
    double degrees = 0;
    gx_LineAngle(&degrees, a, b);
    return {quality, static_cast<int32_t>(1000.0 * degrees)};
}

// The sampling windows of a long stretch: count, start of each and the stride.
struct Windows {
    int32_t count, step, stride;
};

// Needs n >= 28; below that the stride is 0 and flr_FitSegmentEdges would divide by it. For n = 28
// this gives one window of stride 1; for n = 200, d is 8, giving four windows that start 2 apart
// with stride 8.
Windows WindowsOf(int32_t n) {
    const int32_t d = (n - 4) / 24;
    return {std::min(d, 4), d > 3 ? d / 4 : 1, d};
}

// Clamps a thickness to a valid histogram index, 0 to 79.
int32_t Cap(int32_t t) {
    return std::min(std::max(t, 0), kMaxRun);
}

}  // namespace

// Overwrites everything without releasing, so it belongs before the first use and not on a work
// area that still holds buffers.
void flr_InitSegmentWork(FLR_SEGMENT_WORK* work, uint64_t owner, int32_t mode) {
    memset(static_cast<void*>(work), 0, sizeof *work);
    work->owner = owner;
    work->allocMode = mode;
    flr_LinkSegmentPage(work->page.nodes, kFlrSegmentsPerPage);
    // Points into the structure itself; a plain copy of the work area would keep using the page of
    // the original.
    work->current = &work->page;
}

// For each position along the line, records the first and last pixel of the stroke crossing the
// window w0..w1, which is relative to the object's top or left edge. Example: window 10..20 with a
// stroke at 8..12 is met at 10, extended back to 8 and gives first 8, last 12, thickness 5.
int flr_MeasureThickness(const GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, const FLR_PARAMS*,
                         int32_t w0, int32_t w1, uint8_t lineValue, int orientation) {
    if (orientation != 1 && orientation != 2) return GX_ERR_ARGUMENT;
    const int32_t length = orientation == 1 ? object->width : object->height;
    if (length <= 0) return GX_ERR_ARGUMENT;
    // Buffers are kept from stretch to stretch and replaced only when a longer object arrives.
    if (work->capacity < length || work->classes == nullptr) {
        auto* classes =
            static_cast<uint8_t*>(GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(length), 0, work->owner));
        auto* table = static_cast<int32_t*>(
            GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(uint64_t(length) * 8), 0, work->owner));
        // The work area is updated only after both allocations succeed, so on failure its pointers
        // and capacity still match each other.
        if (classes == nullptr || table == nullptr) return GX_ERR_MEMORY;
        work->classes = classes;
        work->firstLast = table;
        work->capacity = length;
    }
    work->length = length;
    memset(work->classes, 0, size_t(length));
    memset(work->firstLast, 0, size_t(length) * 8);
    memset(work->histogram, 0, sizeof work->histogram);
    int32_t* firsts = work->firstLast;
    // The split lies at the current length, not at the capacity, so readers must find the second
    // half through work->length.
    int32_t* lasts = work->firstLast + length;
    // Across the line: rows for orientation 1, columns for 2.
    const int32_t acrossSize = orientation == 1 ? image->height : image->width;
    const int32_t base = orientation == 1 ? object->top : object->left;
    auto at = [&](int32_t i, int32_t across) {
        return orientation == 1 ? Pixel(image, object->left + i, across)
                                : Pixel(image, across, object->top + i);
    };
    for (int32_t i = 0; i < length; ++i) {
        const int32_t o = OffsetAt(object, orientation, i);
        // The offset moves the window against a slanted line: with base 100, window 10..20 and
        // offset 3, pixels 107..117 are searched. Clipping keeps the reads across the line inside
        // the image.
        const int32_t lo = std::max(base + w0 - o, 0);
        const int32_t hi = std::min(base + w1 - o, acrossSize - 1);
        int32_t first = -1;
        int32_t count = 0;
        if (lo > hi) {
            // The pair -1, -2 makes last - first + 1 equal 0. A window without any line pixel ends
            // with the same pair, so later steps need only one test for an empty position.
            firsts[i] = -1;
            lasts[i] = -2;
            ++work->histogram[0];
            continue;
        }
        int32_t k = lo;
        while (k <= hi && at(i, k) != lineValue) ++k;
        if (k <= hi) {
            first = k;
            // The stroke may begin before the window, so it is followed back past lo, up to the
            // image edge or 80 pixels.
            while (first - 1 >= 0 && count < 80 && at(i, first - 1) == lineValue) {
                --first;
                ++count;
            }
            while (k <= hi && count <= kMaxRun && at(i, k) == lineValue) {
                ++count;
                ++k;
            }
            if (k > hi) {
                if (k < acrossSize - 1) {
                    // The stroke still runs at the window's end, so it is followed beyond it to
                    // get its full thickness rather than the part inside the window.
                    while (k < acrossSize && count <= kMaxRun && at(i, k) == lineValue) {
                        ++count;
                        ++k;
                    }
                }
            } else {
                // The stroke ended inside the window. Further line pixels there add to the count
                // and flag the position, so thickness is the number of pixels found and last is
                // first + count - 1, not the place of the last pixel. Strokes 8..12 and 15..16
                // give count 7 and last 14.
                for (; k <= hi && count <= kMaxRun; ++k) {
                    if (at(i, k) == lineValue) {
                        ++count;
                        work->classes[i] |= kFlrPosSeveral;
                    }
                }
            }
        }
        firsts[i] = first;
        // Counting stops at 80, and such a stroke is stored with a span of 79 and counted in the
        // last bin.
        if (count > kMaxRun) {
            lasts[i] = first + 78;
            ++work->histogram[kMaxRun];
        } else {
            lasts[i] = first + count - 1;
            ++work->histogram[count];
        }
    }
    // The work histogram covers this stretch only; the object's adds up over the stretches
    // measured.
    for (int i = 0; i < kFlrHistogramBins; ++i)
        object->histogram[i] = static_cast<uint16_t>(object->histogram[i] + work->histogram[i]);
    return GX_SUCCESS;
}

// Finds the commonest thickness and perhaps a second one from the histogram, and widens each to a
// range. Example with limit 24 and bins 3..9 holding 40, 50, 10, 0, 5, 30, 20: the best pairs
// start at 3 and 8, their fuller bins are 4 and 8, and the ranges become main 3..5 and second
// 7..9.
int flr_ThicknessRanges(int32_t resolution, const FLR_SEGMENT_WORK* work, FLR_PARAMS* p) {
    p->iMainThickLower = p->iMainThickUpper = -1;
    p->iSecondThickLower = p->iSecondThickUpper = -1;
    // 2 mm in pixels, rounded up: 24 at 300 dpi. Below 39 dpi the limit falls under 4 and the
    // stretch is refused.
    const int32_t limit = std::min((20 * resolution + 253) / 254, kMaxRun);
    if (limit < 4) return -10;
    const uint16_t* h = work->histogram;
    // Peaks are sought over two neighbouring bins, since a line of one nominal thickness often
    // spreads over both.
    auto pair = [h](int32_t k) { return int32_t(h[k]) + h[k + 1]; };
    int32_t main = 1;
    int32_t second = -1;
    int32_t secondSum = 0;
    for (int32_t k = 2; k <= limit - 1; ++k) {
        const int32_t s = pair(k);
        if (s > pair(main)) {
            // A beaten peak becomes the second one only if its pair shares no bin with the new
            // peak; otherwise both describe the same hump. Equal sums keep the earlier, thinner
            // peak.
            if (k >= main + 2) {
                second = main;
                secondSum = pair(main);
            }
            main = k;
        } else if (s > secondSum && k >= main + 2) {
            second = k;
            secondSum = s;
        }
    }
    // The fuller bin of the pair, the thinner one on a tie.
    auto own = [h](int32_t k) { return h[k] >= h[k + 1] ? k : k + 1; };
    const int32_t m = own(main);
    if (second != -1) {
        const int32_t lo = std::min(main, second), hi = std::max(main, second);
        int32_t valley = INT32_MAX;
        for (int32_t k = lo + 1; k <= hi - 1; ++k) valley = std::min<int32_t>(valley, h[k]);
        // Without a dip between the peaks that is lower than the second peak itself, the second is
        // only a shoulder of the main one and is dropped.
        if (!(valley < std::max(h[second], h[second + 1]))) second = -1;
    }
    // Non-empty bins next to `centre`, at most 3 below (not below `floor`) and 2 above (not above `ceiling`).
    auto range = [h](int32_t centre, int32_t floor, int32_t ceiling, int32_t* lower, int32_t* upper) {
        int32_t l = centre;
        while (centre - l < 3 && l - 1 >= std::max(floor, 1) && h[l - 1] != 0) --l;
        int32_t u = centre;
        while (u - centre < 2 && u + 1 <= ceiling && h[u + 1] != 0) ++u;
        *lower = l;
        *upper = u;
    };
    if (second == -1) {
        range(m, 1, limit, &p->iMainThickLower, &p->iMainThickUpper);
    } else {
        const int32_t t = own(second);
        const int32_t lo = std::min(main, second), hi = std::max(main, second);
        int32_t valley = INT32_MAX;
        // The lowest bin between the peaks separates the ranges. When several bins tie, the one
        // nearest to each peak is kept, as the two ranges use different ones as limits.
        for (int32_t k = lo + 1; k <= hi; ++k) valley = std::min<int32_t>(valley, h[k]);
        int32_t nearMain = -1, nearSecond = -1;
        for (int32_t k = lo + 1; k <= hi; ++k) {
            if (h[k] != valley) continue;
            if (nearMain < 0 || std::abs(k - main) < std::abs(nearMain - main)) nearMain = k;
            if (nearSecond < 0 || std::abs(k - second) < std::abs(nearSecond - second)) nearSecond = k;
        }
        if (second > main) {
            range(m, 1, std::min(limit, nearSecond), &p->iMainThickLower, &p->iMainThickUpper);
            range(t, nearMain + 1, limit, &p->iSecondThickLower, &p->iSecondThickUpper);
        } else {
            range(m, nearSecond, limit, &p->iMainThickLower, &p->iMainThickUpper);
            range(t, 1, nearMain - 1, &p->iSecondThickLower, &p->iSecondThickUpper);
        }
        // Ranges that meet without an empty bin are one spread of thicknesses. If bin 6 in the
        // example above held 2 instead of 0, main would reach 6, the second would start at 7, and
        // both would merge into main 3..9.
        if (std::abs(p->iSecondThickLower - p->iMainThickUpper) == 1 && h[p->iMainThickUpper] != 0) {
            p->iMainThickUpper = p->iSecondThickUpper;
            p->iSecondThickLower = p->iSecondThickUpper = -1;
            p->iMinSecondLower = p->iMaxSecondUpper = -1;
        }
    }
    // These extremes build up over calls, whereas the ranges above are reset for each stretch.
    p->iMinMainLower = std::min(p->iMinMainLower, p->iMainThickLower);
    p->iMaxMainUpper = std::max(p->iMaxMainUpper, p->iMainThickUpper);
    p->iMinSecondLower = std::min(p->iMinSecondLower, p->iSecondThickLower);
    p->iMaxSecondUpper = std::max(p->iMaxSecondUpper, p->iSecondThickUpper);
    return GX_SUCCESS;
}

// Sorts each position by its thickness against the ranges. With main 3..5 and second 7..9,
// thickness 2 is thinner, 6 is between and 10 is thicker. Main is tested first and so wins where
// the ranges overlap.
int flr_ClassifyPositions(const FLR_OBJECT*, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p, int orientation) {
    if (orientation != 1 && orientation != 2) return GX_ERR_ARGUMENT;
    const int32_t n = work->length;
    const int32_t* firsts = work->firstLast;
    const int32_t* lasts = work->firstLast + n;
    const int32_t ml = p->iMainThickLower, mu = p->iMainThickUpper;
    const int32_t sl = p->iSecondThickLower, su = p->iSecondThickUpper;
    const bool withSecond = sl != -1 && su != -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t t = lasts[i] - firsts[i] + 1;
        uint8_t cls;
        if (t >= ml && t <= mu) {
            cls = kFlrPosMain;
        } else if (withSecond && t >= sl && t <= su) {
            cls = kFlrPosSecond;
        } else if (t == 0) {
            cls = kFlrPosEmpty;
        } else if (t < (withSecond ? std::min(ml, sl) : ml)) {
            cls = kFlrPosThinner;
        } else if (withSecond && t < std::max(ml, sl)) {
            cls = kFlrPosBetween;
        } else if (t >= 80) {
            cls = kFlrPosHuge;
        } else {
            cls = kFlrPosThicker;
        }
        // Added with OR because measuring may already have set kFlrPosSeveral here.
        work->classes[i] |= cls;
    }
    return GX_SUCCESS;
}

// Sets up next and prev in array order within one page; flr_AddSegment joins the pages to each
// other. The lists use listNext instead, so sorting them leaves this chain alone.
int flr_LinkSegmentPage(FLR_SEGMENT* first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        first[k].next = k + 1 < count ? &first[k + 1] : nullptr;
        first[k].prev = k > 0 ? &first[k - 1] : nullptr;
    }
    return GX_SUCCESS;
}

// Clears the nodes but keeps their links and the extra pages, so the next stretch can fill them
// again without allocating.
void flr_ResetSegments(FLR_SEGMENT_WORK* work) {
    for (FLR_SEGMENT_PAGE* page = &work->page; page != nullptr; page = page->next) {
        for (FLR_SEGMENT& s : page->nodes) {
            FLR_SEGMENT* next = s.next;
            FLR_SEGMENT* prev = s.prev;
            memset(static_cast<void*>(&s), 0, sizeof s);
            s.next = next;
            s.prev = prev;
        }
        page->used = 0;
    }
    work->current = &work->page;
    work->cursor = nullptr;
    work->a = work->b = work->c = FLR_SEGMENT_LIST{nullptr, nullptr};
}

// Derives a lower, an upper and an overall mean thickness from a histogram of the segment.
// Example: length 12 leaves n = 8 and q = 2; with thicknesses 3, 4, 5 occurring 2, 4 and 2 times,
// the lower mean is 22 / 6 = 3, the upper (32 + 4) / 8 = 4 and the overall (54 + 7) / 14 = 4.
int flr_SegmentThickness(const FLR_SEGMENT_WORK* work, FLR_SEGMENT* s) {
    // Drops up to two positions at each end, where the stroke's shape is least typical, but spares
    // segments shorter than 5.
    const int32_t e = s->length >= 9 ? 2 : s->length >= 5 ? 1 : 0;
    const int32_t n = s->length - 2 * e;
    const int32_t q = (n + 2) / 4;
    const int32_t base = s->start - work->axisStart;
    const int32_t* firsts = work->firstLast;
    const int32_t* lasts = work->firstLast + work->length;
    int64_t h[kFlrHistogramBins] = {};
    for (int32_t k = e; k < s->length - e; ++k) ++h[Cap(lasts[base + k] - firsts[base + k] + 1)];
    if (n <= 0) {
        s->upperMean = s->lowerMean = s->mean = 0;
        return GX_SUCCESS;
    }
    int64_t c = 0, w = 0;
    int32_t bin = 0;
    auto add = [&](int32_t k) {
        c += h[k];
        w += int64_t{k} * h[k];
    };
    for (; bin < kFlrHistogramBins; ++bin) {
        add(bin);
        // The lower mean covers the thinnest bins until they hold more than a quarter of the
        // samples.
        if (c > q) break;
    }
    bin = std::min(bin, kFlrHistogramBins - 1);
    // Rounds down, whereas the upper and overall means round to nearest.
    s->lowerMean = c > 0 ? int32_t(w / c) : 0;
    // Stage 2: the stopping bin once more, then bins while C <= n - q; O, W_O before the last bin added.
    int64_t o = c, wo = w;
    add(bin);
    while (c <= n - q) {
        if (++bin >= kFlrHistogramBins) {
            o = wo = 0;
            break;
        }
        o = c;
        wo = w;
        add(bin);
    }
    // Stage 3: the stopping bin once more, then bins while C < n.
    if (bin < kFlrHistogramBins) {
        add(bin);
        while (c < n && bin + 1 < kFlrHistogramBins) add(++bin);
    }
    // Bins added more than once weigh more here: in the example c reaches 14 for 8 samples. The
    // test for zero covers the case where the bins ran out and o was reset.
    s->upperMean = c - o > 0 ? int32_t((w - wo + (c - o) / 2) / (c - o)) : 0;
    s->mean = c > 0 ? int32_t((w + c / 2) / c) : 0;
    return GX_SUCCESS;
}

// Fits a line to the first and to the last edge of the stroke. Segments shorter than 8 keep
// quality 0 and kFlrNoAngle, so callers must expect a missing angle.
int flr_FitSegmentEdges(const FLR_SEGMENT_WORK* work, FLR_SEGMENT* s) {
    s->firstQuality = s->lastQuality = 0;
    s->firstAngle = s->lastAngle = kFlrNoAngle;
    const int32_t n = s->length;
    if (n < 8) return GX_SUCCESS;
    const int32_t base = s->start - work->axisStart;
    // Thicker and empty positions are left out, as a crossing stroke or a gap would pull the edge
    // away from the line.
    auto usable = [&](int32_t k) {
        return (work->classes[base + k] & (kFlrPosMain | kFlrPosSecond | kFlrPosThinner | kFlrPosBetween)) !=
               0;
    };
    for (int edge = 0; edge < 2; ++edge) {
        const int32_t* values = work->firstLast + (edge == 0 ? 0 : work->length) + base;
        GX_POINT points[32];
        EdgeFit chosen{0, kFlrNoAngle};
        if (n < 28) {
            // All positions 2 .. n - 3, in steps so that at most 32 points are used.
            GX_POINT all[28];
            int32_t count = 0;
            for (int32_t k = 2; k <= n - 3; ++k)
                if (usable(k)) all[count++] = GX_POINT{k, values[k]};
            chosen = FitPoints(all, count);
        } else {
            const Windows win = WindowsOf(n);
            // Index of the last stride slot. The 24 samples are spread with rounding over slots
            // 0..spread, so they reach the end of the segment: for n = 120, stride 4 and spread
            // 28, the first window runs from 2 to 114 and the fourth from 5 to 117.
            const int32_t spread = (n - 4) / win.stride - 1;
            EdgeFit best{-1, kFlrNoAngle};
            for (int32_t w = 0; w < win.count; ++w) {
                int32_t count = 0;
                for (int32_t j = 0; j < 24; ++j) {
                    const int32_t k = 2 + w * win.step + win.stride * ((11 + j * spread) / 23);
                    if (k < n && usable(k)) points[count++] = GX_POINT{k, values[k]};
                }
                const EdgeFit fit = FitPoints(points, count);
                // One window is taken as it is, of two the second, and of more the one with the
                // best quality, the earlier on a tie.
                if (win.count == 1 || (win.count == 2 && w == 1) ||
                    (win.count > 2 && fit.quality > best.quality))
                    best = fit;
            }
            chosen = best.quality < 0 ? EdgeFit{0, kFlrNoAngle} : best;
        }
        if (edge == 0) {
            s->firstQuality = int32_t(chosen.quality);
            s->firstAngle = chosen.angle;
        } else {
            s->lastQuality = int32_t(chosen.quality);
            s->lastAngle = chosen.angle;
        }
    }
    return GX_SUCCESS;
}

// Returns 1 only if both edges are straight. Unlike flr_FitSegmentEdges it uses positions of every
// class, so a bulge in the stroke counts against it.
int flr_IsStraightSegment(int32_t resolution, const int32_t* firsts, const int32_t* lasts, int32_t n) {
    // Under 2 mm, truncated to 23 pixels at 300 dpi, a stroke is too short to be judged.
    if (n < static_cast<int32_t>(2 * resolution / 25.4)) return 0;
    for (const int32_t* values : {firsts, lasts}) {
        GX_POINT points[28];
        if (n < 28) {
            int32_t count = 0;
            for (int32_t k = 2; k <= n - 3; ++k) points[count++] = GX_POINT{k, values[k]};
            if (count < 2) return 0;
            const EdgeFit fit = FitPoints(points, count);
            if (fit.quality < 80) return 0;
        } else {
            const Windows win = WindowsOf(n);
            int64_t sum = 0;
            for (int32_t w = 0; w < win.count; ++w) {
                const int32_t start = 2 + w * win.step;
                int32_t count = 0;
                for (int32_t j = 0; j < 24; ++j) {
                    // Samples lie exactly one stride apart and are not stretched to the end of the
                    // segment: for n = 120 the last window stops at 5 + 23 * 4 = 97.
                    const int32_t k = start + j * win.stride;
                    if (k < n) points[count++] = GX_POINT{k, values[k]};
                }
                const EdgeFit fit = FitPoints(points, count);
                if (fit.quality < 80) return 0;
                sum += fit.quality;
            }
            // Each window needs a quality of 80, but their average must reach 85, so several
            // barely passing windows are not enough.
            if (sum < 85 * int64_t{win.count}) return 0;
        }
    }
    return 1;
}

// Compares widths with the commonest one, within 4 pixels either way. The share required depends
// on how often neighbouring positions have equal widths.
int flr_IsSteadyWidth(int32_t, int32_t angle, const int32_t* firsts, const int32_t* lasts, int32_t count) {
    if (count <= 0) return 0;
    int32_t h[kFlrHistogramBins] = {};
    int32_t e = 0;
    int32_t previous = -1;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t w = Cap(lasts[k] - firsts[k] + 1);
        ++h[w];
        if (k > 0 && w == previous) ++e;
        previous = w;
    }
    int32_t mode = 0;
    for (int32_t b = 1; b < kFlrHistogramBins; ++b)
        if (h[b] > h[mode]) mode = b;
    int32_t g = 0;
    for (int32_t b = std::max(0, mode - 4); b <= std::min(kFlrHistogramBins - 1, mode + 4); ++b) g += h[b];
    // Angles are in 1/1000 degree, so this means within 10 degrees of an axis. Slanted strokes
    // step between widths more often, so a quarter of equal neighbours is enough for them where
    // near-axis strokes need half.
    const bool nearAxis = (angle > 80000 && angle < 100000) || angle < 10000 || angle > 170000;
    const int32_t factor = nearAxis ? 2 : 4;
    const int64_t fe = int64_t{factor} * e;
    // Example near an axis with 20 positions: 10 equal neighbours require 16 widths close to the
    // commonest, while 9 equal neighbours require 18.
    if (fe >= count) return 5 * int64_t{g} >= 4 * int64_t{count} ? 1 : 0;
    return 10 * int64_t{g} >= 9 * int64_t{count} ? 1 : 0;
}

// Returns 1 when both ends of the segment meet pixels carrying a mask bit. firsts and lasts must
// already point at the segment's first position, while start and end are image coordinates.
int flr_SegmentEndsTouchLines(const GX_IMAGE* image, const FLR_SEGMENT_WORK*, const FLR_PARAMS* p,
                              int32_t start, int32_t end, const int32_t* firsts, const int32_t* lasts,
                              int32_t, uint8_t mask, int orientation) {
    if (orientation != 1 && orientation != 2) return 0;
    const int32_t c = p->iMainThickUpper;
    const int32_t n = end - start;
    // A segment shorter than the main thickness has no separate end zones to examine.
    if (n + 1 < c) return 0;
    const int32_t alongSize = orientation == 1 ? image->width : image->height;
    const int32_t acrossSize = orientation == 1 ? image->height : image->width;
    // Coordinates outside the image count as no hit, so a segment ending at the border touches
    // nothing there.
    auto hit = [&](int32_t along, int32_t across) {
        if (along < 0 || along >= alongSize || across < 0 || across >= acrossSize) return false;
        const uint8_t v = orientation == 1 ? Pixel(image, along, across) : Pixel(image, across, along);
        return (v & mask) != 0;
    };
    // The line beyond an end (position `beyond`, across the stroke of position k), or just outside the
    // stroke of the c positions nearest that end.
    auto touches = [&](int32_t beyond, int32_t k0, int32_t step) {
        if (beyond >= 0 && beyond < alongSize && firsts[k0] >= 0) {
            for (int32_t a = firsts[k0]; a <= lasts[k0]; ++a)
                if (hit(beyond, a)) return true;
        }
        for (int32_t j = 0; j < c; ++j) {
            const int32_t k = k0 + j * step;
            if (k < 0 || k > n || firsts[k] < 0) continue;
            if (firsts[k] >= 1 && hit(start + k, firsts[k] - 1)) return true;
            if (lasts[k] < acrossSize - 1 && hit(start + k, lasts[k] + 1)) return true;
        }
        return false;
    };
    if (!touches(start - 1, 0, 1)) return 0;
    return touches(end + 1, n, -1) ? 1 : 0;
}

// Takes the next free node and fills in its measures. The position arrays and axisStart must still
// belong to the same stretch, as the edges are read through them.
int flr_AddSegment(const GX_IMAGE* image, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p, int32_t start,
                   int32_t end, uint8_t cls, int orientation) {
    if (cls < 4) return GX_ERR_ARGUMENT;
    FLR_SEGMENT_PAGE* page = work->current;
    // A full page is followed by one left from an earlier stretch if there is one, and by a new
    // allocation otherwise.
    if (page->used >= kFlrSegmentsPerPage) {
        if (page->next != nullptr) {
            page = page->next;
            page->used = 0;
        } else {
            // Allocated under the work area's owner and not the key of flr_ExtractSegments,
            // because the page must outlast that call.
            auto* fresh = static_cast<FLR_SEGMENT_PAGE*>(
                GX_ALLOC(GX_POOL_FLR, nullptr, sizeof(FLR_SEGMENT_PAGE), 0, work->owner));
            if (fresh == nullptr) return GX_ERR_MEMORY;
            memset(static_cast<void*>(fresh), 0, sizeof *fresh);
            flr_LinkSegmentPage(fresh->nodes, kFlrSegmentsPerPage);
            page->nodes[kFlrSegmentsPerPage - 1].next = &fresh->nodes[0];
            fresh->nodes[0].prev = &page->nodes[kFlrSegmentsPerPage - 1];
            page->next = fresh;
            page = fresh;
        }
        work->current = page;
    }
    FLR_SEGMENT* s = &page->nodes[page->used++];
    s->inUse = 1;
    s->start = start;
    s->end = end;
    s->length = end - start + 1;
    s->cls = cls;
    s->flags = 0;
    const int32_t base = start - work->axisStart;
    const int32_t* firsts = work->firstLast + base;
    const int32_t* lasts = work->firstLast + work->length + base;
    // Only these classes are candidates with a usable width; the others get no angle and no
    // straight or steady flag.
    if (cls == kFlrPosMain || cls == kFlrPosSecond || cls == kFlrPosBetween) {
        flr_FitSegmentEdges(work, s);
        flr_SegmentThickness(work, s);
        if (flr_IsStraightSegment(image->xRes, firsts, lasts, s->length) == 1) s->flags |= kFlrSegStraight;
        if (flr_IsSteadyWidth(image->xRes, work->angle, firsts, lasts, s->length) == 1)
            s->flags |= kFlrSegSteady;
    } else {
        s->firstAngle = s->lastAngle = kFlrNoAngle;
    }
    if (work->mode == 2 &&
        flr_SegmentEndsTouchLines(image, work, p, start, end, firsts, lasts, s->length, 96, orientation) == 1)
        s->flags |= kFlrSegEndsTouch;
    return GX_SUCCESS;
}

// Threads the used nodes into three lists: b for thicker, c for huge and a for the rest, which is
// the only list that is decided and recoloured. Rebuilding resets each listNext, so it may be
// called again.
int flr_ListSegments(FLR_SEGMENT_WORK* work) {
    if (work->page.used == 0) return GX_ERR_NOT_FOUND;
    work->a = work->b = work->c = FLR_SEGMENT_LIST{nullptr, nullptr};
    auto append = [](FLR_SEGMENT_LIST& list, FLR_SEGMENT* s) {
        if (list.tail != nullptr) {
            list.tail->listNext = s;
        } else {
            list.head = s;
        }
        list.tail = s;
    };
    for (FLR_SEGMENT_PAGE* page = &work->page; page != nullptr; page = page->next) {
        for (int32_t k = 0; k < page->used; ++k) {
            FLR_SEGMENT* s = &page->nodes[k];
            s->listNext = nullptr;
            if (s->cls == kFlrPosThicker) {
                append(work->b, s);
            } else if (s->cls == kFlrPosHuge) {
                append(work->c, s);
            } else {
                append(work->a, s);
            }
        }
        // Pages past the current one are leftovers waiting for reuse and hold no segments of this
        // stretch.
        if (page == work->current) break;
    }
    work->cursor = work->a.head;
    return GX_SUCCESS;
}

// Insertion sort by falling length, relinking nodes in place. Equal lengths end up in reverse
// order: 5a, 9, 5b becomes 9, 5b, 5a.
int flr_SortSegmentsByLength(FLR_SEGMENT_LIST* list, FLR_SEGMENT** first) {
    if (list->head == nullptr) return GX_ERR_NOT_FOUND;
    FLR_SEGMENT* sorted = nullptr;
    for (FLR_SEGMENT* s = list->head; s != nullptr;) {
        // Saved first, because inserting the node overwrites its listNext.
        FLR_SEGMENT* next = s->listNext;
        FLR_SEGMENT** at = &sorted;
        while (*at != nullptr && (*at)->length > s->length) at = &(*at)->listNext;
        s->listNext = *at;
        *at = s;
        s = next;
    }
    list->head = sorted;
    // The old tail may now be anywhere, so it is searched again; a later append would otherwise
    // cut the list.
    FLR_SEGMENT* tail = sorted;
    while (tail->listNext != nullptr) tail = tail->listNext;
    list->tail = tail;
    if (first != nullptr) *first = sorted;
    return GX_SUCCESS;
}

// Joins neighbouring positions of one class into segments, has them decided and writes the result
// into the image. The work area must hold the measured and classified positions of the same
// stretch and orientation.
int flr_ExtractSegments(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                        const FLR_OPTIONS* options, uint8_t lineValue, int orientation) {
    if (orientation != 1 && orientation != 2) return GX_ERR_ARGUMENT;
    work->axisStart = orientation == 1 ? object->left : object->top;
    work->axisEnd = orientation == 1 ? object->right : object->bottom;
    // The bands get this key as owner, and each return after they are set up passes it to
    // gx_FreeOwnerRet.
    const uint64_t key = GX_KEY(flr_ExtractSegments);
    FLR_BAND band1{};
    FLR_BAND band2{};
    flr_InitBand(&band1, key, GX_MODE_POOL);
    flr_InitBand(&band2, key, GX_MODE_POOL);
    flr_ResetSegments(work);
    const int32_t n = std::min(work->length, work->axisEnd - work->axisStart + 1);
    int status = GX_SUCCESS;
    for (int32_t i = 0; i < n && status == GX_SUCCESS;) {
        // Masking leaves 0 for an empty position, which ends the run and adds no segment. A
        // position with several strokes does not break a run of its class.
        const uint8_t cls = work->classes[i] & uint8_t(~(kFlrPosEmpty | kFlrPosSeveral));
        int32_t j = i;
        while (j + 1 < n && (work->classes[j + 1] & uint8_t(~(kFlrPosEmpty | kFlrPosSeveral))) == cls) ++j;
        if (cls >= 4)
            status =
                flr_AddSegment(image, work, p, work->axisStart + i, work->axisStart + j, cls, orientation);
        i = j + 1;
    }
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
    if (flr_ListSegments(work) != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, GX_ERR_NOT_FOUND, key);
    if (work->a.head != nullptr) {
        // Decisions start from the longest segment, which the cursor now points to.
        flr_SortSegmentsByLength(&work->a, &work->cursor);
        status = flr_DecideSegments(image, work, p, options, orientation, &band1, &band2);
        if (status != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
        if (work->mode == 1) flr_CheckLineCoverage(work);
    }
    // Decided segments of a kind not chosen for removal are still marked, but always as kept.
    const bool selected =
        (options->lineKinds & (orientation == 1 ? kFlrKindHorizontal : kFlrKindVertical)) != 0;
    const int32_t* firsts = work->firstLast;
    const int32_t* lasts = work->firstLast + work->length;
    for (FLR_SEGMENT* s = work->a.head; s != nullptr; s = s->listNext) {
        if ((s->flags & kFlrSegDecided) == 0) continue;
        const uint8_t value = !selected                         ? kFlrLineKept
                              : (s->flags & kFlrSegRemove) != 0 ? kFlrLineRemoved
                                                                : kFlrLineKept;
        for (int32_t pos = s->start; pos <= s->end; ++pos) {
            const int32_t k = pos - work->axisStart;
            // Empty positions have no pixels to recolour.
            if (firsts[k] < 0) continue;
            const bool several = (work->classes[k] & kFlrPosSeveral) != 0;
            for (int32_t a = std::max(firsts[k], 0); a <= lasts[k]; ++a) {
                const int32_t x = orientation == 1 ? pos : a;
                const int32_t y = orientation == 1 ? a : pos;
                if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
                uint8_t& px = image->pixels[size_t(y) * image->bytesPerLine + x];
                // Several strokes: their whole span, background excepted (kept marks would blacken it).
                if (several ? px != kFlrWhite : px == lineValue) {
                    px = value;
                    ++object->recoloured;
                }
            }
        }
    }
    return gx_FreeOwnerRet(GX_POOL_FLR, GX_SUCCESS, key);
}

namespace {

// One stretch across the line measured, classified and cut into segments. A stretch that does not measure
// is passed over; only a failed allocation ends the run.
int ProcessStretch(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, FLR_PARAMS* p,
                   const FLR_OPTIONS* options, uint8_t lineValue, int32_t w0, int32_t w1, int orientation) {
    int status = flr_MeasureThickness(image, object, work, p, w0, w1, lineValue, orientation);
    // Only a memory failure is passed up; anything else just skips this stretch, so one bad window
    // does not stop the others.
    if (status != GX_SUCCESS) return status == GX_ERR_MEMORY ? status : GX_SUCCESS;
    if (flr_ThicknessRanges(image->xRes, work, p) != GX_SUCCESS) return GX_SUCCESS;
    flr_ClassifyPositions(object, work, p, orientation);
    // Finding no segments is a normal outcome and is turned into success below.
    status = flr_ExtractSegments(image, object, work, p, options, lineValue, orientation);
    return status == GX_ERR_MEMORY ? status : GX_SUCCESS;
}

}  // namespace

// Measures each candidate run found in the projection and stops at the first memory failure.
int flr_ProcessCandidateRuns(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, FLR_PARAMS* p,
                             const FLR_OPTIONS* options, uint8_t lineValue, int orientation) {
    // Lines along y show up as peaks in the projection onto the horizontal axis, so orientation 2
    // takes the runs of kind 1.
    const int kind = orientation == 2 ? 1 : 2;
    const int32_t runs = kind == 1 ? object->iNumOfCandidateLines_ProjectToHorAxis
                                   : object->iNumOfCandidateLines_ProjectToVerAxis;
    int32_t start = 0, end = -1;
    for (int32_t r = 0; r < runs; ++r) {
        // The search resumes just behind the previous run; end starts at -1 so that the first one
        // begins at position 0.
        flr_NextCandidateRun(object, end + 1, &start, &end, kind);
        if (start < 0) break;
        const int status =
            ProcessStretch(image, object, work, p, options, lineValue, start, end, orientation);
        if (status != GX_SUCCESS) return status;
    }
    return GX_SUCCESS;
}

// Same processing for windows given by the caller: x and y of each node are not a point but the
// window's first and last position, relative to the object's edge.
int flr_ProcessIntervals(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, FLR_PARAMS* p,
                         const FLR_OPTIONS* options, uint8_t lineValue, const GX_NODELIST* intervals,
                         int orientation) {
    if (orientation != 1 && orientation != 2) return GX_ERR_ARGUMENT;
    int32_t k = 0;
    for (const GX_NODE* n = intervals->head; n != nullptr && k < intervals->count; n = n->next, ++k) {
        const int status =
            ProcessStretch(image, object, work, p, options, lineValue, n->x, n->y, orientation);
        if (status != GX_SUCCESS) return status;
    }
    return GX_SUCCESS;
}

// Returns 1 if the stretches p-q and r-s lie alongside each other over most of their length,
// tested in both directions. An axis is 1 for x or 2 for y; firstAxis is used when p-q is
// projected onto r-s, secondAxis for the reverse.
int flr_SegmentsOverlap(GX_POINT p, GX_POINT q, GX_POINT r, GX_POINT s, int secondAxis, int firstAxis,
                        int* status) {
    if (status != nullptr) *status = GX_SUCCESS;
    if (secondAxis < 1 || secondAxis > 2 || firstAxis < 1 || firstAxis > 2) {
        if (status != nullptr) *status = GX_ERR_UNSUITABLE;
        return 0;
    }
    // Projects a and b onto the line through c and d along the normal of a-b and compares on the axis.
    auto test = [](GX_POINT a, GX_POINT b, GX_POINT c, GX_POINT d, int axis) {
        const GX_DPOINT normal{-double(b.y - a.y), double(b.x - a.x)};
        const GX_DPOINT c1{double(c.x), double(c.y)}, d1{double(d.x), double(d.y)};
        GX_DPOINT pa{}, pb{};
        if (gx_IntersectLines({double(a.x), double(a.y)}, normal, c1, d1, &pa) != GX_SUCCESS) return false;
        if (gx_IntersectLines({double(b.x), double(b.y)}, normal, c1, d1, &pb) != GX_SUCCESS) return false;
        const double u = axis == 1 ? pa.x : pa.y, v = axis == 1 ? pb.x : pb.y;
        const double lo = std::min(u, v), hi = std::max(u, v);
        const double cu = axis == 1 ? c1.x : c1.y, cv = axis == 1 ? d1.x : d1.y;
        const double lb = std::min(cu, cv), lc = std::max(cu, cv);
        // Stretches that merely meet at one end do not count as overlapping.
        if (lc <= lo || hi <= lb) return false;
        const double l1 = lc - lb, l2 = hi - lo;
        // The shorter stretch must have at least 80 percent of the longer one's length.
        if (l1 < 0.8 * l2 || l2 < 0.8 * l1) return false;
        double g = 0;
        // The shared length times 1.25 is compared with both lengths, which demands an overlap of
        // 80 percent. For a stretch 0..100, a projection of -10..90 gives 112.5 and passes;
        // -30..70 gives 87.5 and fails.
        if (lo < lb && hi < lc) g = (hi - lb) * 1.25;
        if (lo > lb && hi > lc) g = (lc - lo) * 1.25;
        // Only a partial overlap must be long enough; nested stretches pass.
        if (g > 0 && (l1 > g || l2 > g)) return false;
        return true;
    };
    if (!test(p, q, r, s, firstAxis)) return 0;
    return test(r, s, p, q, secondAxis) ? 1 : 0;
}

// Comparator in qsort form for falling order. It reads only the leading int32_t of each element,
// so the sorted records must begin with their quality. Comparing instead of subtracting avoids
// overflow.
int flr_CompareQualityDesc(const void* a, const void* b) {
    const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return x > y ? -1 : x < y ? 1 : 0;
}
