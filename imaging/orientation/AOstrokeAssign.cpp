// Completion and copying of strokes: the box and count are stored, the slant is the row change per
// column between two reference points (1000 when they share a column) and the direction class follows
// from it: 1 horizontal, 2 vertical, 4 rising, 8 falling.
#include <algorithm>
#include <cstdlib>

#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

using aostroke::LogIn;
using aostroke::LogOut;
using aostroke::Points;

namespace {

// The two limits multiply to about 1, so swapping rows and columns swaps the flat and steep
// classes: a slant of 0.1 is flat and its inverse, 10, is steep.
constexpr double kFlat = 0.176, kSteep = 5.67;

// Reads the point at count - 2, so count must be at least 2 and fit the lists; AOStrokeOriOfSlant
// checks that first. With count 2 the point is compared with itself and the answer is true.
bool NearRow(const AOStroke& s) {
    return std::abs(s.list_x[0] - s.list_x[s.count - 2]) <= 1;
}
bool NearColumn(const AOStroke& s) {
    return std::abs(s.list_y[0] - s.list_y[s.count - 2]) <= 1;
}

}  // namespace

// A medium slant is overruled when the points stay within one row or column: slant 0.5 between
// rows 10 and 11 gives 1, not 8. When count does not fit the lists, the slant alone decides.
uint8_t AOStrokeOriOfSlant(const AOStroke* s, double slant) {
    const bool refine = s->count >= 2 && s->count <= kAOStrokePoints;
    if (slant > -kFlat && slant < kFlat) return 1;
    if (slant >= kFlat && slant < kSteep) {
        if (!refine) return 8;
        if (slant < 1) return NearRow(*s) ? 1 : 8;
        if (slant > 1) return NearColumn(*s) ? 2 : 8;
        return NearRow(*s) ? 1 : NearColumn(*s) ? 2 : 8;
    }
    if (slant > -kSteep && slant <= -kFlat) {
        if (!refine) return 4;
        if (slant >= -1) return NearRow(*s) ? 1 : 4;
        return NearColumn(*s) ? 2 : 4;
    }
    return 2;
}

void AssignStrokeOri(AOStroke* s, int pos) {
    LogIn(1, __LINE__, "AssignStrokeOri");
    const int n = Points(*s);
    // An empty stroke or a pos past the list leaves slant and ori as they were.
    if (n < 1 || pos < 0 || (n > 4 ? pos + 1 >= n : pos >= n)) {
        LogOut(1, __LINE__, "AssignStrokeOri");
        return;
    }
    // Above four points both ends are trimmed: n = 10 with pos 0 compares points 1 and 8. Shorter
    // strokes use pos and the last point.
    const int a = n > 4 ? pos + 1 : pos, b = n > 4 ? n - 2 : n - 1;
    const int xA = s->list_x[a], yA = s->list_y[a], xB = s->list_x[b], yB = s->list_y[b];
    if (n > 4)
        MDBG(2, "", "", "[%s:%d] x1=%d, y1=%d, x2=%d, y2=%d\n", aostroke::kFile, __LINE__, xA, yA, xB, yB);
    s->slant = yA == yB ? 1000.0 : static_cast<double>(xA - xB) / (yA - yB);
    if (n > 4) MDBG(2, "", "", "[%s:%d] slant=%f\n", aostroke::kFile, __LINE__, s->slant);
    s->ori = n <= 4 && yA == yB ? 2 : AOStrokeOriOfSlant(s, s->slant);
    LogOut(1, __LINE__, "AssignStrokeOri");
}

void AssignStroke(AOStroke* s, int maxX, int maxY, int minX, int minY, int count, int pos) {
    LogIn(1, __LINE__, "AssignStroke");
    s->maxX = static_cast<uint8_t>(maxX);
    s->maxY = static_cast<uint8_t>(maxY);
    s->minX = static_cast<uint8_t>(minX);
    s->minY = static_cast<uint8_t>(minY);
    // AssignStrokeOri reads count through Points, so it is stored first; the point lists must be
    // filled before this call.
    s->count = count;
    AssignStrokeOri(s, pos);
    LogOut(1, __LINE__, "AssignStroke");
}

// length, startFlags, endFlags and bulgeOffset are not copied and keep the values dst had.
void CopyStroke(AOStroke* dst, const AOStroke* src) {
    LogIn(1, __LINE__, "CopyStroke");
    const int n = Points(*src);
    std::copy(src->list_x, src->list_x + n, dst->list_x);
    std::copy(src->list_y, src->list_y + n, dst->list_y);
    dst->count = src->count;
    dst->maxX = src->maxX;
    dst->maxY = src->maxY;
    dst->minX = src->minX;
    dst->minY = src->minY;
    dst->ori = src->ori;
    dst->slant = src->slant;
    LogOut(1, __LINE__, "CopyStroke");
}

// end is inclusive: start 2 and end 5 give four points at indexes 0 to 3. A bad range leaves dst
// untouched. Box, slant and ori are worked out afresh for the part.
void CopyStrokeEx(AOStroke* dst, const AOStroke* src, int start, int end) {
    LogIn(1, __LINE__, "CopyStrokeEx");
    if (start < 0 || end < start || end >= Points(*src)) {
        LogOut(1, __LINE__, "CopyStrokeEx");
        return;
    }
    int maxX = 0, maxY = 0, minX = src->list_x[start], minY = src->list_y[start];
    for (int i = start; i <= end; ++i) {
        const int x = src->list_x[i], y = src->list_y[i];
        dst->list_x[i - start] = src->list_x[i];
        dst->list_y[i - start] = src->list_y[i];
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
    }
    AssignStroke(dst, maxX, maxY, minX, minY, end - start + 1, 0);
    LogOut(1, __LINE__, "CopyStrokeEx");
}
