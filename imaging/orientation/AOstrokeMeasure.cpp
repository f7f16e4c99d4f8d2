// Section measures and small shape tests of strokes: a section completed in place (farthest point from
// its chord, bulge, column offset, fitted slope in columns per row, filing by count), farthest points
// with the box bonus, direction agreement of segments and chords (squared cosine), triangle areas, the
// longer diagonal set, the ink-to-paper tail split and vertical-rising joints. x is the row, y the column.
#include <algorithm>
#include <cstdlib>

#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

using aostroke::LogIn;
using aostroke::LogOut;
using aostroke::Points;

namespace {

// Measures sections of traced strokes and answers small geometric questions about them.
// MeasureStrokeSection works in place on one record: it finds the peak off the chord, shifts
// points and running totals to index 0, fits a line and files the record's index in the word. The
// farthest-point searches share its chord cross product, and the two direction tests share one
// squared cosine. A record must stand in its array at its own index, because the filing step
// reaches the other records through it.
__extension__ typedef __int128 Wide;

// Twice the area of triangle a, e, k. With a and e fixed it grows in step with the distance of k
// from the chord, so distances can be compared without a root. Chord (0, 0) to (0, 10) with point
// (3, 5) gives 30, the chord length 10 times the distance 3.
int64_t ChordCross(const AOStroke& s, int a, int e, int k) {
    const int64_t xa = s.list_x[a], ya = s.list_y[a], xe = s.list_x[e], ye = s.list_y[e];
    const int64_t xk = s.list_x[k], yk = s.list_y[k];
    const int64_t t = (xa - xk) * (ye - yk) - (xe - xk) * (ya - yk);
    return t < 0 ? -t : t;
}

void Append(int32_t* list, int32_t* count, int32_t index) {
    if (*count >= 0 && *count < kAOWordListCapacity) list[(*count)++] = index;
}

// The section's longest index rule: count alone; `zeroIsFree` lets index 0 mean "none yet".
void UpdateByCount(int32_t* best, const AOStroke* s, bool zeroIsFree) {
    // Stepping back by its own index gives the start of the array. On equal counts the later
    // section wins.
    const AOStroke* base = s - s->index;
    if ((zeroIsFree && *best == 0) || s->count >= base[*best].count) *best = s->index;
}

// The squared cosine of two vectors, 0 for a zero vector.
double SquaredCosine(int64_t ux, int64_t uy, int64_t vx, int64_t vy) {
    // Formed in 128 bits so that large differences cannot overflow. Squaring the dot product drops
    // its sign, so opposite directions score like equal ones; (1, 0) with (1, 1) gives 1 / 2.
    const Wide dot = static_cast<Wide>(ux) * vx + static_cast<Wide>(uy) * vy;
    const Wide lu = static_cast<Wide>(ux) * ux + static_cast<Wide>(uy) * uy;
    const Wide lv = static_cast<Wide>(vx) * vx + static_cast<Wide>(vy) * vy;
    if (lu == 0 || lv == 0) return 0.0;
    return static_cast<double>(dot) * static_cast<double>(dot) /
           (static_cast<double>(lu) * static_cast<double>(lv));
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// A cursor from point `from` toward each later point up to `to`, one row and one column per point.
template <typename Visit>
void WalkPoints(const AOStroke& s, int from, int to, Visit visit) {
    int cx = s.list_x[from], cy = s.list_y[from];
    visit(0, cx, cy);
    for (int i = from + 1; i <= to; ++i) {
        // The cursor moves at most one row and one column per point, so it lags behind a jump in
        // the list, but the visited pixels stay connected.
        cx += Sign(s.list_x[i] - cx);
        cy += Sign(s.list_y[i] - cy);
        visit(i - from, cx, cy);
    }
}

int FarthestPoint(const AOStroke& s, int32_t* farIndex, int start) {
    const int last = Points(s) - 1;
    if (start < 0 || last <= start + 1) return 0;
    int64_t best = 0;
    int at = -1;
    for (int k = start + 1; k <= last - 1; ++k) {
        int64_t t = ChordCross(s, start, last, k);
        const int x = s.list_x[k], y = s.list_y[k];
        // Points on the stroke's box gain a fifth, cut to an integer: 50 becomes 60 and beats an
        // inner 55, while a value below 5 gains nothing.
        if (x == s.maxX || x == s.minX || y == s.maxY || y == s.minY) t += t / 5;
        if (t > best) {
            best = t;
            at = k;
        }
    }
    if (best == 0) return 0;
    *farIndex = at;
    return 1;
}

}  // namespace

// Least-squares line of column over row. The caller passes n, which has to equal the number of
// points summed from start to end. Rows 0, 1, 2 with columns 0, 2, 4 give d = 3 * 5 - 9 = 6, slope
// (30 - 18) / 6 = 2 and intercept 0.
int FitStrokeSectionLine(const uint8_t* xs, const uint8_t* ys, int start, int end, int step, int n,
                         double* slope, double* intercept) {
    int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
    if (start >= 0 && step >= 1)
        for (int k = start; k <= end; k += step) {
            const int64_t x = xs[k], y = ys[k];
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
    const int64_t d = n * sxx - sx * sx;
    // d is 0 when the points share one row, where a slope in columns per row does not exist; that
    // case and an empty range give slope 1000 and return 90.
    if (start < 0 || step < 1 || start > end || d == 0 || n == 0) {
        *slope = 1000.0;
        *intercept = 0.0;
        return 90;
    }
    *slope = static_cast<double>(n * sxy - sx * sy) / static_cast<double>(d);
    *intercept = (static_cast<double>(sy) - static_cast<double>(sx) * *slope) / n;
    return 0;
}

void MeasureStrokeSection(AOStroke* s, int start, int end, int maxX, int maxY, int minX, int minY, int count,
                          AOWord* word) {
    LogIn(10, 460, "MeasureStrokeSection");
    if (start < 0 || end < 0 || start >= kAOStrokePoints - 1 || end >= kAOStrokePoints || count < 0) {
        LogOut(10, 582, "MeasureStrokeSection");
        return;
    }
    s->maxX = static_cast<uint8_t>(maxX);
    s->maxY = static_cast<uint8_t>(maxY);
    s->minX = static_cast<uint8_t>(minX);
    s->minY = static_cast<uint8_t>(minY);
    s->count = count;
    int64_t best = 0;
    for (int k = start + 1; k <= end - 1; ++k) {
        const int64_t t = ChordCross(*s, start, end, k);
        if (t > best) {
            best = t;
            s->peakX = s->list_x[k];
            s->peakY = s->list_y[k];
            s->peakIndex = k - start;
        }
    }
    // The loop leaves the peak fields alone when no point is off the chord, so they must come in
    // as 0 for this fallback, the point after start, to be chosen.
    if (s->peakX == 0 && s->peakY == 0) {
        s->peakIndex = 1;
        s->peakX = s->list_x[start + 1];
        s->peakY = s->list_y[start + 1];
    }
    // Saved now because the shift below may overwrite the ends, which the offset still needs.
    const int xS = s->list_x[start], yS = s->list_y[start], xE = s->list_x[end], yE = s->list_y[end];
    if (start != 0 && start <= end) {
        int32_t* totals[5] = {s->leftArea, s->rightArea, s->stepsDownLeft, s->stepsDownRight,
                              s->stepsStraight};
        for (int32_t* a : totals) {
            // Running totals are rebased on the entry before the section. The base is read first
            // since the loop may overwrite it: totals 3, 5, 9, 14 with start 2 and end 3 become 4,
            // 9.
            const int64_t base = a[start - 1];
            for (int j = 0; j <= end - start; ++j) a[j] = static_cast<int32_t>(a[start + j] - base);
        }
        for (int j = 0; j <= end - start; ++j) {
            s->list_x[j] = s->list_x[start + j];
            s->list_y[j] = s->list_y[start + j];
            s->inkRight[j] = s->inkRight[start + j];
        }
    }
    s->bulge = static_cast<double>(best) / (count + 1.0);
    // Columns from the chord to the peak in the peak's row, positive to the right. Chord (0, 0) to
    // (10, 10) and peak (4, 7) give 7 - 4 = 3.
    s->bulgeOffset =
        xS == xE
            ? 0.0
            : s->peakY - (yS + static_cast<double>(yE - yS) * (s->peakX - xS) / static_cast<double>(xE - xS));
    double intercept = 0.0;
    const int first = start <= end ? 0 : start, last = start <= end ? end - start : end;
    FitStrokeSectionLine(s->list_x, s->list_y, first, last, 1, count + 1, &s->slant, &intercept);
    const int32_t i = s->index;
    if (s->ori == 1 || s->ori == 2) UpdateByCount(s->ori == 1 ? &word->longestH : &word->longestV, s, true);
    if (s->ori == 4 || s->ori == 8) {
        const bool rising = s->ori == 4, type1 = s->curveType == 1;
        if (rising)
            Append(type1 ? word->risingType1 : word->risingOther,
                   type1 ? &word->risingType1Count : &word->risingOtherCount, i);
        else
            Append(type1 ? word->fallingType1 : word->fallingOther,
                   type1 ? &word->fallingType1Count : &word->fallingOtherCount, i);
        UpdateByCount(rising ? &word->longestRising : &word->longestFalling, s, true);
    }
    UpdateByCount(&word->longest, s, false);
    LogOut(10, 582, "MeasureStrokeSection");
}

int strokeAnalysis(const AOStroke* s, int32_t* farIndex) {
    LogIn(1, 2278, "strokeAnalysis");
    const int found = FarthestPoint(*s, farIndex, 0);
    LogOut(1, found ? 2306 : 2300, "strokeAnalysis");
    return found;
}

int strokeAnalysisEx(const AOStroke* s, int32_t* farIndex, int start) {
    LogIn(1, 2334, "strokeAnalysisEx");
    const int found = FarthestPoint(*s, farIndex, start);
    LogOut(1, found ? 2362 : 2356, "strokeAnalysisEx");
    return found;
}

// Compares the direction from point 1 to 2 with that from 3 to 4. The threshold is a squared
// cosine, and segments running opposite ways pass as well.
int FirstCheckConnectOri(int x1, int y1, int x2, int y2, int x3, int y3, double threshold, int x4, int y4) {
    LogIn(1, 5415, "FirstCheckConnectOri");
    const double c = SquaredCosine(static_cast<int64_t>(x2) - x1, static_cast<int64_t>(y2) - y1,
                                   static_cast<int64_t>(x4) - x3, static_cast<int64_t>(y4) - y3);
    const bool lengths = (x2 != x1 || y2 != y1) && (x4 != x3 || y4 != y3);
    const int result = lengths && c >= threshold ? 1 : 0;
    LogOut(1, result ? 5431 : 5436, "FirstCheckConnectOri");
    return result;
}

int IsStrokeParallel(const AOStroke* a, const AOStroke* b) {
    const int la = std::max(Points(*a) - 1, 0), lb = std::max(Points(*b) - 1, 0);
    const double c = SquaredCosine(a->list_x[0] - a->list_x[la], a->list_y[0] - a->list_y[la],
                                   b->list_x[0] - b->list_x[lb], b->list_y[0] - b->list_y[lb]);
    return c > 0.7 ? 1 : 0;
}

int TwiceTriangleArea(int x1, int y1, int x2, int y2, int x3, int y3) {
    const int64_t t = (static_cast<int64_t>(x1) - x3) * (static_cast<int64_t>(y2) - y3) -
                      (static_cast<int64_t>(y1) - y3) * (static_cast<int64_t>(x2) - x3);
    return static_cast<int>(t < 0 ? -t : t);
}

const AOStroke* PickLongerDiagonalSet(const AOStroke* a, int countA, const AOStroke* b, int countB) {
    int maxA = 0;
    // Directions above 3 count as diagonal. b is returned when a holds none, even if b holds none
    // either; on a tie a is kept.
    for (int i = 0; i < countA; ++i)
        if (a[i].ori > 3) maxA = std::max(maxA, a[i].count);
    if (maxA == 0) return b;
    for (int i = 0; i < countB; ++i)
        if (b[i].ori > 3 && b[i].count > maxA) return b;
    return a;
}

int SplitStrokeTail(const uint8_t* inkPlane, uint8_t* tailPlane, const AOStroke* s, int stride,
                    int32_t* index) {
    const int n = Points(*s), i = *index;
    if (i <= 2 || i > n - 2) return 0;
    int flags[5] = {};
    WalkPoints(*s, i - 2, std::min(i + 2, n - 2), [&](int k, int x, int y) {
        flags[k] = inkPlane[static_cast<long>(x) * stride + y] != 0xFF ? 1 : 0;
    });
    // The first flag unlike flags[0] marks the change, in either direction. With i = 10 and flags
    // 1, 1, 1, 0, 0, f is 3 and the tail starts at 11.
    int f = 1;
    while (f < 5 && flags[f] == flags[0]) ++f;
    if (f == 5) return 0;
    *index = i - 2 + f;
    WalkPoints(*s, *index, n - 1,
               [&](int, int x, int y) { tailPlane[static_cast<long>(x) * stride + y] = 0xFF; });
    return 2;
}

int FindVerticalRisingJoint(const AOStroke* strokes, const AOWord* word, int strokeCount) {
    const int nType1 = std::clamp(word->risingType1Count, 0, kAOWordListCapacity);
    const int nOther = std::clamp(word->risingOtherCount, 0, kAOWordListCapacity);
    if (nType1 + nOther == 0 || strokeCount <= 0) return 0;
    strokeCount = std::min(strokeCount, kAOStrokeCapacity);
    const struct {
        const int32_t* list;
        int n;
    } lists[2] = {{word->risingType1, nType1}, {word->risingOther, nOther}};
    int result = 0;
    for (int v = 0; v < strokeCount; ++v) {
        if (strokes[v].ori != 2) continue;
        const int px = strokes[v].list_x[0], py = strokes[v].list_y[0];
        for (const auto& l : lists)
            for (int k = 0; k < l.n; ++k) {
                const int q = l.list[k];
                if (q < 0 || q >= strokeCount) continue;
                const int qx = strokes[q].list_x[0], qy = strokes[q].list_y[0];
                // The rising stroke must start 0 to 2 rows below and 0 to 2 columns left of the
                // vertical one's start: for (10, 20), (11, 19) fits and (9, 20) does not.
                if (qx >= px && qx <= px + 2 && qy >= py - 2 && qy <= py) {
                    result = -1;
                    break;
                }
            }
    }
    return result;
}

void AOStrokeNothing() {}

int AOStrokeZero() {
    return 0;
}
