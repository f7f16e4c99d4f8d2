/*
 * Marks and judges possible line positions of an image object from its projections, arrays with
 * one value per column or row. Thresholding a projection gives a map of 0 and 1 bytes, and the
 * run, gap and count functions walk that map. Extents, counts and gap sizes are stored back in
 * FLR_OBJECT: the extents must be settled before the runs are counted, and the counts before the
 * dense-pattern test reads them. Kind 1 selects the projection indexed by x, kind 2 the one
 * indexed by y. The later functions check or change the image pixels themselves.
 */
#include "flr/flrCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "core/debug.h"
#include "framework/gxPools.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Any kind other than 1 selects the vertical member; nothing is rejected here.
const FLR_CANDIDATE_MAP* MapOf(const FLR_OBJECT* o, int kind) {
    return kind == 1 ? &o->mapHor : &o->mapVer;
}

const GX_BUF* ProjectionOf(const FLR_OBJECT* o, int kind) {
    return kind == 1 ? &o->projHor : &o->projVer;
}

const uint8_t* Bytes(const FLR_CANDIDATE_MAP* map) {
    return static_cast<const uint8_t*>(map->gx_s_Buf.cpBuf);
}

const int32_t* Ints(const GX_BUF* b) {
    return static_cast<const int32_t*>(b->cpBuf);
}

// Angle folded to within 45 degrees of the horizontal: mod 180000, then -90000 for 45000..134999.
int32_t AxisDeviation(int32_t angle) {
    // Angles are in thousandths of a degree: 100000 becomes 10000. Values from 135000 to 179999
    // stay as they are, so their cosine is negative and callers take the absolute value.
    int32_t c = angle % 180000;
    // The remainder keeps the sign of the angle in C++, so -10000 has to be lifted to 170000
    // before the range test.
    if (c < 0) c += 180000;
    if (c >= 45000 && c <= 134999) c -= 90000;
    return c;
}

}  // namespace

// Marks the elements from `before` ahead of each value over the threshold to `after` behind it.
// With before 1 and after 2, a hit at 10 marks 9 to 12. An empty projection returns
// GX_ERR_NOT_FOUND and leaves the map as it was.
int flr_MarkCandidates(const GX_BUF* projection, FLR_CANDIDATE_MAP* map, int32_t threshold, int32_t before,
                       int32_t after) {
    if (map == nullptr || projection == nullptr || before < 0 || after < 0) return GX_ERR_ARGUMENT;
    const int32_t n = projection->iDataNumber;
    if (projection->cpBuf == nullptr || n < 0) return GX_ERR_UNSUITABLE;
    if (n == 0) return GX_ERR_NOT_FOUND;
    GX_BUF& b = map->gx_s_Buf;
    // An existing buffer that is large enough is kept, so capacity may exceed the number of
    // elements in use.
    if (b.cpBuf == nullptr || b.capacity < n) {
        void* fresh = nullptr;
        // The mode records where the buffer came from, and the new block must come from the same
        // place, since the release below goes by the mode as well.
        if (b.mode == GX_MODE_POOL) {
            fresh = GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(n), kAllocZeroFill, b.owner);
        } else if (b.mode == GX_MODE_HEAP) {
            fresh = AllocateMemory(nullptr, uint64_t(n), kAllocZeroFill);
        } else {
            return GX_ERR_UNSUITABLE;
        }
        // The old block has not been released yet, so a failed allocation leaves the map with its
        // previous buffer and size.
        if (fresh == nullptr) return GX_ERR_MEMORY;
        if (b.cpBuf != nullptr) {
            if (b.mode == GX_MODE_POOL) {
                gx_FreeBlock(GX_POOL_FLR, b.cpBuf);
            } else {
                FreeMemory(b.cpBuf);
            }
        }
        b.cpBuf = fresh;
        b.capacity = n;
    }
    b.iDataNumber = n;
    auto* bits = static_cast<uint8_t*>(b.cpBuf);
    // A reused buffer still holds the marks of the previous projection.
    memset(bits, 0, size_t(n));
    const int32_t* p = Ints(projection);
    // When the window is as long as the projection, a single hit marks everything, even where the
    // clipped window would not reach: with 10 elements, before 5 and after 4, a hit at 0 marks all
    // 10 instead of 0 to 4. The 64-bit sum cannot overflow.
    const bool whole = before != 0 && after != 0 && int64_t{before} + after + 1 >= n;
    for (int32_t i = 0; i < n; ++i) {
        // A value equal to the threshold is not a hit.
        if (p[i] <= threshold) continue;
        if (whole) {
            memset(bits, 1, size_t(n));
            break;
        }
        const int32_t lo = std::max<int32_t>(0, i - before);
        // The sum is formed in 64 bits because a very large `after` would overflow before being
        // cut to the last element.
        const int32_t hi = int32_t(std::min<int64_t>(n - 1, int64_t{i} + after));
        memset(bits + lo, 1, size_t(hi - lo + 1));
    }
    return GX_SUCCESS;
}

// Finds the next run of 1 bytes at or after `from`, with both ends inclusive. The result is
// GX_SUCCESS even if there is none, so callers have to test for a start of -1; to go on, they pass
// end + 1.
int flr_NextCandidateRun(const FLR_OBJECT* object, int32_t from, int32_t* start, int32_t* end, int kind) {
    *start = *end = -1;
    const FLR_CANDIDATE_MAP* map = MapOf(object, kind);
    const int32_t n = ProjectionOf(object, kind)->iDataNumber;
    const uint8_t* bits = Bytes(map);
    if (bits == nullptr) return GX_SUCCESS;
    // The length comes from the projection and the bound from the map's buffer, so a map smaller
    // than its projection is not read past its end.
    const int32_t limit = std::min(n, map->gx_s_Buf.capacity);
    int32_t i = std::max(from, 0);
    while (i < limit && bits[i] != 1) ++i;
    if (i >= limit) return GX_SUCCESS;
    *start = i;
    while (i + 1 < limit && bits[i + 1] == 1) ++i;
    *end = i;
    return GX_SUCCESS;
}

// Both ends are inclusive, so 3 to 5 writes three bytes. The value is stored as given, but the
// functions here treat only 1 as a candidate.
int flr_FillCandidateRange(FLR_CANDIDATE_MAP* map, int32_t iStartIndex, int32_t iEndIndex, uint8_t value) {
    if (map == nullptr) return GX_ERR_ARGUMENT;
    const GX_BUF& b = map->gx_s_Buf;
    // An element count of 0 lifts the first upper limit, so a buffer with no count set yet can be
    // filled up to its capacity.
    const bool accepted = b.cpBuf != nullptr && iStartIndex >= 0 && iStartIndex <= iEndIndex &&
                          (iEndIndex < b.iDataNumber || b.iDataNumber == 0) && (iEndIndex < b.capacity);
    if (!accepted) {
        MDBG(1, "", "", "[%s:%d]\n gx_sp_BitmapOfCandidateLinePixLocation->gx_s_Buf.cpBuf set = %d\n",
             __FILE_NAME__, __LINE__, b.cpBuf != nullptr ? 1 : 0);
        MDBG(1, "", "", " iStartIndex = %d, iEndIndex = %d\n", iStartIndex, iEndIndex);
        MDBG(1, "", "", " gx_sp_BitmapOfCandidateLinePixLocation->gx_s_Buf.iDataNumber = %d\n",
             b.iDataNumber);
        return GX_ERR_UNSUITABLE;
    }
    memset(static_cast<uint8_t*>(b.cpBuf) + iStartIndex, value, size_t(iEndIndex - iStartIndex + 1));
    return GX_SUCCESS;
}

// Counts the runs and, among them, the strong ones, whose peak reaches nine tenths of the object's
// extent along the line. For kind 1 that is the height, because a column can hold no more pixels
// than the object is high.
int flr_CountCandidateRuns(FLR_OBJECT* object, int kind) {
    const GX_BUF* proj = ProjectionOf(object, kind);
    const int32_t reference = kind == 1 ? object->extentY : object->extentX;
    int32_t runs = 0;
    int32_t strong = 0;
    int32_t start = 0;
    int32_t end = 0;
    for (int32_t from = 0;; from = end + 1) {
        flr_NextCandidateRun(object, from, &start, &end, kind);
        if (start < 0) break;
        ++runs;
        // A run that touches the last element is counted but not graded, and nothing can follow
        // it.
        if (end >= proj->iDataNumber - 1) break;
        int32_t top = 0;
        for (int32_t i = start; i <= end; ++i) top = std::max(top, Ints(proj)[i]);
        // Integer arithmetic rounds the limit down: an extent of 55 asks for 49.
        if (top >= reference * 9 / 10) ++strong;
    }
    if (kind == 1) {
        object->iNumOfCandidateLines_ProjectToHorAxis = runs;
        object->strongHor = strong;
    } else {
        object->iNumOfCandidateLines_ProjectToVerAxis = runs;
        object->strongVer = strong;
    }
    return GX_SUCCESS;
}

// Records the smallest and largest gap behind a run. The space before the first run is left out,
// the space after the last one counts: 0 0 1 1 0 0 0 1 0 gives gaps 3 and 1. A map with no runs
// stores 0 for both.
int flr_CandidateGaps(FLR_OBJECT* object, int kind) {
    const FLR_CANDIDATE_MAP* map = MapOf(object, kind);
    const uint8_t* bits = Bytes(map);
    const int32_t n = bits != nullptr ? std::min(map->gx_s_Buf.iDataNumber, map->gx_s_Buf.capacity) : 0;
    int32_t smallest = 0;
    int32_t largest = 0;
    bool any = false;
    int32_t i = 0;
    while (i < n && bits[i] != 1) ++i;
    while (i < n) {
        while (i < n && bits[i] == 1) ++i;
        const int32_t gapStart = i;
        while (i < n && bits[i] != 1) ++i;
        const int32_t gap = i - gapStart;
        // A zero gap arises only when the run reaches the end of the map.
        if (gap == 0) break;
        // The first gap has to replace the initial 0, which would otherwise remain the minimum.
        smallest = any ? std::min(smallest, gap) : gap;
        largest = std::max(largest, gap);
        any = true;
    }
    if (kind == 1) {
        object->minGapHor = smallest;
        object->maxGapHor = largest;
    } else {
        object->minGapVer = smallest;
        object->maxGapVer = largest;
    }
    return GX_SUCCESS;
}

// Copies the whole buffer of the projection, not just the elements in use. Capacity serves as a
// byte count here, whereas iDataNumber counts four-byte integers.
int flr_CopyProjection(FLR_OBJECT* object, int kind) {
    const GX_BUF& from = kind == 1 ? object->projHor : object->projVer;
    GX_BUF& to = kind == 1 ? object->filtHor : object->filtVer;
    if (to.cpBuf == nullptr || to.capacity < from.capacity) {
        void* fresh = GX_ALLOC(GX_POOL_FLR, to.cpBuf, uint32_t(std::max(from.capacity, 0)), 0, to.owner);
        // A null block is acceptable when there is nothing to copy.
        if (fresh == nullptr && from.capacity > 0) return GX_ERR_MEMORY;
        to.cpBuf = fresh;
        to.capacity = from.capacity;
    }
    to.iDataNumber = from.iDataNumber;
    if (from.capacity > 0 && from.cpBuf != nullptr) memcpy(to.cpBuf, from.cpBuf, size_t(from.capacity));
    return GX_SUCCESS;
}

// Measures the first stretch of nonzero values, divides it by the cosine of the tilt and stores
// the result as the object's extent along that axis, replacing the old value.
int32_t flr_ProjectedExtent(FLR_OBJECT* object, int kind, int32_t angle) {
    int32_t a = angle % 90000;
    if (a < 0) a += 90000;
    // The tilt is taken from the nearest axis, so 80000 counts as 10000. It cannot pass 45
    // degrees, which keeps the cosine at 0.707 or more and the division below well defined.
    const int32_t d = a > 45000 ? 90000 - a : a;
    const double cosine = std::cos(d / 1000.0 * kDegToRad);
    const GX_BUF* proj = ProjectionOf(object, kind);
    const int32_t* p = Ints(proj);
    const int32_t n = p != nullptr ? proj->iDataNumber : 0;
    int32_t& extent = kind == 1 ? object->extentX : object->extentY;
    int32_t i = 0;
    while (i < n && p[i] == 0) ++i;
    // With no nonzero value the stored extent is used as the span.
    double span = extent;
    if (i < n) {
        int32_t count = 0;
        while (i < n) {
            if (p[i] != 0) {
                ++count;
                ++i;
            } else if (i + 1 < n && p[i + 1] != 0) {
                count += 2;
                i += 2;
            } else {
                break;
            }
        }
        span = count;
    }
    extent = static_cast<int32_t>(span / cosine + 0.5);
    return extent;
}

// Sets one flag of each pair 1/2, 4/8, 16/32 and 64/128, for top, bottom, left and right. The
// lower one means that the side, displaced by the first and by the last offset, stays inside the
// image, so an object clear of all borders gets 85.
int flr_SetBorderFlags(const GX_IMAGE* image, FLR_OBJECT* o) {
    auto at = [](const GX_BUF& b, bool last) {
        // Without offsets the displacement counts as 0 and the plain box is tested.
        if (b.cpBuf == nullptr || b.iDataNumber <= 0) return 0;
        return Ints(&b)[last ? b.iDataNumber - 1 : 0];
    };
    const int32_t c0 = at(o->colOffsets, false);
    const int32_t c1 = at(o->colOffsets, true);
    const int32_t r0 = at(o->rowOffsets, false);
    const int32_t r1 = at(o->rowOffsets, true);
    int32_t flags = 0;
    // For example, top 3 with column offsets 0 and 5 gives 3 and -2, so flag 2 is set.
    flags |= (o->top - c0 >= 0 && o->top - c1 >= 0) ? 1 : 2;
    flags |= (o->bottom + c0 < image->height && o->bottom + c1 < image->height) ? 4 : 8;
    flags |= (o->left - r0 >= 0 && o->left - r1 >= 0) ? 16 : 32;
    flags |= (o->right + r0 < image->width && o->right + r1 < image->width) ? 64 : 128;
    o->borderFlags = flags;
    return GX_SUCCESS;
}

// Length of the projection onto the nearer axis: 100 at 60000 is folded to -30000 and gives 100 x
// 0.866, rounded to 87.
int32_t flr_ProjectedLength(int32_t length, int32_t angle) {
    const double c = std::cos(AxisDeviation(angle) / 1000.0 * kDegToRad);
    return std::abs(static_cast<int32_t>(length * c + 0.5));
}

// Tells whether pixels in the mask really follow the candidate band from start to end, which is
// relative to the object's box. Each row (kind 1) or column (kind 2) is covered if the band, moved
// by its offset, holds at least one such pixel; only long unbroken stretches of covered positions
// count.
int flr_CandidateCoverage(const GX_IMAGE* image, const FLR_OBJECT* o, int32_t start, int32_t end,
                          int32_t angle, uint8_t mask, const GX_BUF* offsets, int kind, const FLR_PARAMS* p) {
    if (kind != 1 && kind != 2) return 0;
    const double c = std::cos(AxisDeviation(angle) / 1000.0 * kDegToRad);
    // The shortest stretch that matters, 8 mm projected onto the axis; a stretch has to be longer
    // than this to count.
    const int32_t t = std::abs(static_cast<int32_t>(p->iLen8mm * c + 0.5));
    const int32_t m = offsets->cpBuf != nullptr ? offsets->iDataNumber : 0;
    const int32_t* shift = Ints(offsets);
    int64_t counted = 0;
    int32_t stretch = 0;
    for (int32_t k = 0; k < m; ++k) {
        bool covered = false;
        if (kind == 1) {
            const int32_t y = o->top + k;
            // The row pointer below already includes the left edge of the object, so -left is the
            // first column of the image.
            const int32_t lo = std::max(start - shift[k], -o->left);
            const int32_t hi = std::min(end - shift[k], image->width - o->left - 1);
            // A row outside the image counts as uncovered and so breaks the current stretch.
            if (y >= 0 && y < image->height) {
                const uint8_t* row = image->pixels + size_t(y) * image->bytesPerLine + o->left;
                for (int32_t x = lo; x <= hi && !covered; ++x) covered = (row[x] & mask) != 0;
            }
        } else {
            const int32_t x = o->left + k;
            const int32_t lo = std::max(start - shift[k], -o->top);
            const int32_t hi = std::min(end - shift[k], image->height - o->top - 1);
            if (x >= 0 && x < image->width) {
                for (int32_t y = lo; y <= hi && !covered; ++y)
                    covered = (image->pixels[size_t(o->top + y) * image->bytesPerLine + x] & mask) != 0;
            }
        }
        if (covered) {
            ++stretch;
        } else {
            if (stretch > t) counted += stretch;
            stretch = 0;
        }
    }
    // A stretch that lasts to the final position has not met an uncovered one, so it is added
    // here.
    if (stretch > t) counted += stretch;
    // More than an eighth of the positions must lie in long stretches: of 80, 10 are not enough
    // and 11 are.
    return 8 * counted > m ? 1 : 0;
}

// Gathers minimum, rounded mean and maximum of run lengths and gaps in one pass. A map without
// runs reports zero runs and a gap as long as the map.
int flr_RunGapStats(const FLR_CANDIDATE_MAP* map, FLR_STATS* runs, FLR_STATS* gaps) {
    const uint8_t* bits = Bytes(map);
    const int32_t n = bits != nullptr ? map->gx_s_Buf.iDataNumber : 0;
    int32_t runCount = 0;
    int64_t runSum = 0;
    int32_t runMin = 0;
    int32_t runMax = 0;
    int32_t innerCount = 0;
    int64_t innerSum = 0;
    int32_t gapMin = 0;
    int32_t gapMax = 0;
    int32_t leading = 0;
    int32_t lastEnd = -1;
    int32_t i = 0;
    while (i < n) {
        if (bits[i] != 1) {
            ++i;
            continue;
        }
        const int32_t s = i;
        while (i < n && bits[i] == 1) ++i;
        const int32_t len = i - s;
        if (runCount == 0) {
            leading = s;
        } else {
            // The last run's end is inclusive, so a run ending at 4 and the next starting at 8
            // leave a gap of 3.
            const int32_t gap = s - lastEnd - 1;
            gapMin = innerCount == 0 ? gap : std::min(gapMin, gap);
            gapMax = std::max(gapMax, gap);
            innerSum += gap;
            ++innerCount;
        }
        runMin = runCount == 0 ? len : std::min(runMin, len);
        runMax = std::max(runMax, len);
        runSum += len;
        ++runCount;
        lastEnd = i - 1;
    }
    if (runCount == 0) {
        *runs = {0, 0, 0};
        *gaps = {n, n, n};
        return GX_SUCCESS;
    }
    *runs = {runMin, int32_t((runSum + runCount / 2) / runCount), runMax};
    // With three or more runs only the gaps between them count. With two, the minimum and maximum
    // also take in the space before the first and after the last, and a single run gives zeros.
    if (runCount > 2) {
        *gaps = {gapMin, int32_t((innerSum + (runCount - 1) / 2) / (runCount - 1)), gapMax};
    } else if (runCount == 2) {
        const int32_t trailing = n - 1 - lastEnd;
        *gaps = {std::min({gapMin, leading, trailing}),
                 int32_t((leading + innerSum + trailing) / (runCount - 1)),
                 std::max({gapMax, leading, trailing})};
    } else {
        *gaps = {0, 0, 0};
    }
    return GX_SUCCESS;
}

// Judges the runs across the shorter side of the object, so a tall object uses the projection
// indexed by x. It relies on the extents and run counts already stored there; with no strong run
// recorded, or more than four weak ones, the answer is 0.
int flr_IsDensePattern(const FLR_OBJECT* o, const FLR_PARAMS* p) {
    const bool vertical = o->extentX < o->extentY;
    const int kind = vertical ? 1 : 2;
    const FLR_CANDIDATE_MAP* map = MapOf(o, kind);
    const GX_BUF* proj = ProjectionOf(o, kind);
    const int32_t strongCount = vertical ? o->strongHor : o->strongVer;
    const int32_t runCount =
        vertical ? o->iNumOfCandidateLines_ProjectToHorAxis : o->iNumOfCandidateLines_ProjectToVerAxis;
    const int32_t reference = (vertical ? o->extentY : o->extentX) * 9 / 10;
    const int32_t across = vertical ? o->extentX : o->extentY;
    if (strongCount == 0 || runCount - strongCount > 4) return 0;
    FLR_STATS runs{};
    FLR_STATS gaps{};
    flr_RunGapStats(map, &runs, &gaps);
    // The widest run must cover at least a twelfth of the shorter side: 10 elements of 120.
    if (12 * runs.maximum < across) return 0;
    const uint8_t* bits = Bytes(map);
    const int32_t* values = Ints(proj);
    const int32_t n = std::min(map->gx_s_Buf.iDataNumber, proj->iDataNumber);
    if (bits == nullptr || values == nullptr) return 0;
    // Runs as (start, end, strong).
    struct Run {
        int32_t s, e;
        bool strong;
    };
    std::vector<Run> list;
    for (int32_t i = 0; i < n;) {
        if (bits[i] != 1) {
            ++i;
            continue;
        }
        Run r{i, i, false};
        while (i < n && bits[i] == 1) {
            // One value reaching the limit makes the whole run strong.
            r.strong |= values[i] >= reference;
            r.e = i++;
        }
        list.push_back(r);
    }
    const auto count = static_cast<int32_t>(list.size());
    int32_t strongSeen = 0;
    int32_t firstStrong = -1;
    for (int32_t k = 0; k < count; ++k) {
        if (list[k].strong) {
            ++strongSeen;
            if (firstStrong < 0) firstStrong = k;
        }
    }
    // The strong runs are counted afresh, because flr_CountCandidateRuns does not grade a run that
    // touches the end of the projection.
    if (strongSeen == 0) return 0;
    int32_t e = 0;
    // With a single strong run, the gaps between all neighbouring runs, weak ones included, have
    // to stay below 3 mm.
    if (strongSeen == 1) {
        for (int32_t k = firstStrong; k > 0; --k) e = std::max(e, list[k].s - list[k - 1].e - 1);
        for (int32_t k = firstStrong; k + 1 < count; ++k) e = std::max(e, list[k + 1].s - list[k].e - 1);
        return e < p->iLen3mm ? 1 : 0;
    }
    int32_t seen = 1;
    int32_t k = firstStrong;
    while (seen < strongSeen) {
        int32_t next = k + 1;
        while (next < count && !list[next].strong) ++next;
        if (next >= count) break;
        // The distance goes from one strong run to the next, so weak runs in between add their
        // width to it.
        e = std::max(e, list[next].s - (list[k].e + 1));
        ++seen;
        k = next;
    }
    // Besides staying below 3 mm, the largest distance must exceed a tenth of the shorter side: 12
    // is accepted only if that side is under 120.
    return e < p->iLen3mm && across < 10 * e ? 1 : 0;
}

// Tells whether some stretch of `window` elements holds about 95 % of the total. For 1 0 50 49 0
// and window 2 the sums are 1, 50 and 99, and 99 passes the needed 95.
int flr_IsConcentrated(const GX_BUF* projection, int32_t window) {
    const int32_t n = projection->cpBuf != nullptr ? projection->iDataNumber : 0;
    // A window as long as the projection contains everything, and an empty projection also ends up
    // here for a window of 0 or more.
    if (window >= n) return 1;
    const int32_t* v = Ints(projection);
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += v[i];
    const int64_t need = static_cast<int64_t>(0.95 * double(total) + 0.5);
    int64_t sum = 0;
    for (int32_t i = 0; i < window; ++i) sum += v[i];
    for (int32_t s = 0;; ++s) {
        if (sum >= need) return 1;
        if (s + window >= n) return 0;
        // Moving the window by one adds the entering value and drops the leaving one, so the cost
        // does not depend on its length.
        sum += v[s + window] - v[s];
    }
}

// Looks for a high value near both ends of a narrow object's signal. It applies only when twice
// the object's extent fits into 8 mm; otherwise the answer is 0.
int flr_HasEndPeaks(int32_t resolution, const GX_BUF* a, const GX_BUF* b, const FLR_OBJECT* o,
                    const FLR_PARAMS* p, int kind) {
    const GX_BUF* signal = nullptr;
    if (kind == 1 && p->iLen8mm >= 2 * o->extentX) signal = a;
    if (kind == 2 && p->iLen8mm >= 2 * o->extentY) signal = b;
    if (signal == nullptr || signal->cpBuf == nullptr) return 0;
    const int32_t* v = Ints(signal);
    const int32_t n = signal->iDataNumber;
    auto peak = [&](int32_t from, int32_t to, int32_t step) {
        int32_t best = -1;
        int32_t seen = 0;
        for (int32_t i = from; step > 0 ? i <= to : i >= to; i += step) {
            // Zeros are skipped without using up the limit of eight values, so an empty margin
            // does not hide the peak. On equal values the one nearer the end is kept.
            if (v[i] == 0) continue;
            if (best < 0 || v[i] > v[best]) best = i;
            if (++seen == 8) break;
        }
        return best;
    };
    const int32_t front = peak(0, n / 2, 1);
    if (front < 0) return 0;
    // The back half starts behind n / 2, where the front half stops, so one element cannot serve
    // as both peaks.
    const int32_t back = peak(n - 1, n / 2 + 1, -1);
    if (back < 0) return 0;
    // One millimetre in pixels, rounded: 300 dpi gives 3127 / 254 = 12. Each peak may fall short
    // of the other extent by less than this.
    const int32_t mm = (resolution * 10 + 127) / 254;
    const int32_t other = kind == 1 ? o->extentY : o->extentX;
    return v[front] + mm > other && v[back] + mm > other ? 1 : 0;
}

// Needs at least one removed-line pixel on both opposite sides of the box: left and right for
// orientation 1, top and bottom for 2. Pixels are read without a bounds check, so the box must lie
// inside the image.
int flr_EndsTouchRemoved(const GX_IMAGE* image, const FLR_OBJECT* o, int orientation) {
    auto at = [image](int32_t x, int32_t y) { return image->pixels[size_t(y) * image->bytesPerLine + x]; };
    auto column = [&](int32_t x) {
        for (int32_t y = o->top; y <= o->bottom; ++y)
            if (at(x, y) == kFlrLineRemoved) return true;
        return false;
    };
    auto row = [&](int32_t y) {
        for (int32_t x = o->left; x <= o->right; ++x)
            if (at(x, y) == kFlrLineRemoved) return true;
        return false;
    };
    if (orientation == 1) return column(o->left) && column(o->right) ? 1 : 0;
    if (orientation == 2) return row(o->top) && row(o->bottom) ? 1 : 0;
    return 0;
}

// The box is inclusive and is refused whole if any side leaves the image, so no pixel changes in
// that case. A pixel with any bit of the mask is replaced entirely, not just in those bits.
int flr_RecolourBox(GX_IMAGE* image, int32_t left, int32_t right, int32_t top, int32_t bottom, uint8_t mask,
                    uint8_t value) {
    if (left < 0 || left > right || right >= image->width || top < 0 || top > bottom ||
        bottom >= image->height)
        return GX_ERR_ARGUMENT;
    for (int32_t y = top; y <= bottom; ++y) {
        uint8_t* row = image->pixels + size_t(y) * image->bytesPerLine;
        for (int32_t x = left; x <= right; ++x)
            if ((row[x] & mask) != 0) row[x] = value;
    }
    return GX_SUCCESS;
}

// Searches square rings of growing distance around the point and stops at the first match. The
// point itself is not tested, since the rings start at 1.
int flr_HasMarkNearby(const GX_IMAGE* image, int32_t x, int32_t y, int32_t mm, int32_t step, uint8_t mask,
                      int mode) {
    // Converts millimetres to pixels: 2 mm at 300 dpi is 23.6, rounded to 24. A step of 5 then
    // gives four rings at 5, 10, 15 and 20, while step 0 visits every distance.
    const int32_t r = static_cast<int32_t>(mm * image->xRes / 25.4 + 0.5);
    const int32_t rings = step == 0 ? r : r / step;
    auto match = [&](int32_t px, int32_t py) {
        const uint8_t v = image->pixels[size_t(py) * image->bytesPerLine + px];
        // In mode 1 a pixel of value 0 counts as a match as well.
        return (v & mask) != 0 || (mode == 1 && v == 0);
    };
    bool doTop = true, doBottom = true, doLeft = true, doRight = true;
    for (int32_t k = 1; k <= rings; ++k) {
        const int32_t d = k * (step == 0 ? 1 : step);
        int32_t x0 = x - d, x1 = x + d, y0 = y - d, y1 = y + d;
        const bool topIn = y0 >= 0, bottomIn = y1 < image->height;
        const bool leftIn = x0 >= 0, rightIn = x1 < image->width;
        // Cutting the ring to the image keeps the reads in bounds. The tests above must come
        // first, because a cut side would otherwise look as if it lay inside.
        x0 = std::max(x0, 0);
        x1 = std::min(x1, image->width - 1);
        y0 = std::max(y0, 0);
        y1 = std::min(y1, image->height - 1);
        if (doTop && topIn)
            for (int32_t px = x0; px <= x1; ++px)
                if (match(px, y0)) return 1;
        if (doBottom && bottomIn)
            for (int32_t px = x0; px <= x1; ++px)
                if (match(px, y1)) return 1;
        if (doLeft && leftIn)
            for (int32_t py = y0; py <= y1; ++py)
                if (match(x0, py)) return 1;
        if (doRight && rightIn)
            for (int32_t py = y0; py <= y1; ++py)
                if (match(x1, py)) return 1;
        // Distances only grow, so a side that has left the image cannot come back.
        doTop &= topIn;
        doBottom &= bottomIn;
        doLeft &= leftIn;
        doRight &= rightIn;
    }
    return 0;
}

// Finds the mark that most often adjoins pixels of the given value, looking at the four direct
// neighbours. A neighbour shared by two such pixels is counted twice. The box must lie inside the
// image, since only the neighbours are checked against its borders.
int flr_DominantNeighbourMark(const GX_IMAGE* image, const FLR_OBJECT* o, uint8_t value, uint8_t mask) {
    uint8_t marks[8];
    int64_t tally[8] = {};
    int distinct = 0;
    auto count = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
        const uint8_t v = image->pixels[size_t(y) * image->bytesPerLine + x] & mask;
        // Background and the object's own value are not marks of a neighbour.
        if (v == 0 || v == value) return;
        for (int i = 0; i < distinct; ++i) {
            if (marks[i] == v) {
                ++tally[i];
                return;
            }
        }
        // Once eight different marks are known, further new ones are ignored while the known ones
        // go on counting.
        if (distinct < 8) {
            marks[distinct] = v;
            tally[distinct++] = 1;
        }
    };
    for (int32_t y = o->top; y <= o->bottom; ++y) {
        for (int32_t x = o->left; x <= o->right; ++x) {
            if (image->pixels[size_t(y) * image->bytesPerLine + x] != value) continue;
            count(x - 1, y);
            count(x + 1, y);
            count(x, y - 1);
            count(x, y + 1);
        }
    }
    int best = -1;
    for (int i = 0; i < distinct; ++i)
        if (best < 0 || tally[i] > tally[best]) best = i;
    // On a tie the mark met first wins, and without any mark the result is kFlrWhite.
    return best < 0 ? kFlrWhite : marks[best];
}
