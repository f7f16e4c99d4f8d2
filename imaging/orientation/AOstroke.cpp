// Stroke records: clearing, measurement (box, farthest point from the chord, fitted slope in columns per
// row, bend class of long diagonals) and filing into the character record; the quarter turn of the
// records, (row, column) -> (m - column, row) in 8 bits; and StrokeProc, which traces one character,
// judges it upright and in three quarter turns and gives 3 votes per decided copy.
#include "orientation/AOstroke.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Memory.h"
#include "core/debug.h"

namespace {

constexpr const char* kFile = "AOstroke";

void LogIn(const char* name, int line) {
    MDBG(10, "", "", "[%s:%d] %s in \n", kFile, line, name);
}
void LogOut(const char* name, int line) {
    MDBG(10, "", "", "[%s:%d] %s out\n", kFile, line, name);
}

// Once the list holds kAOWordListCapacity entries, further indices are dropped and the count stays
// put, so a full list never overruns but no longer names each stroke of its class.
void Append(int32_t* list, int32_t* count, int32_t index) {
    if (*count < kAOWordListCapacity) list[(*count)++] = index;
}

// The longest-of-a-type rule: stroke 0 counts as found only when it is of the type.
void UpdateTypeLongest(int32_t* best, const AOStroke* s, int type) {
    // Stepping back by its own index finds the start of the table, so the stroke must sit at
    // table[index]; a record copied elsewhere would make this pointer wrong.
    const AOStroke* base = s - s->index;
    // Index 0 means both "none yet" and "stroke 0". Against another holder, an equal length is
    // settled by the point count and a full tie goes to the newer stroke; against stroke 0 of the
    // same type, the newcomer must be strictly longer.
    if (*best != 0) {
        const AOStroke& b = base[*best];
        if (b.length < s->length || (b.length == s->length && s->count >= b.count)) *best = s->index;
    } else if (s->index != 0) {
        if (base[0].ori != type || base[0].length < s->length) *best = s->index;
    }
}

void UpdateLongest(int32_t* best, const AOStroke* s) {
    const AOStroke& b = (s - s->index)[*best];
    if (b.length < s->length || (b.length == s->length && s->count >= b.count)) *best = s->index;
}

}  // namespace

// Only the counts and the longest indices are reset. The list contents, cell counts, side counts
// and density keep their old values, so entries past a count must not be read.
void InitialAOWord(AOWord* word) {
    LogIn("InitialAOWord", __LINE__);
    word->risingType1Count = word->fallingType1Count = word->risingOtherCount = word->fallingOtherCount = 0;
    word->longestH = word->longestV = word->longestRising = word->longestFalling = word->longest = 0;
    LogOut("InitialAOWord", __LINE__);
}

// The zeroed peak matters later: MeasureBulge takes (0, 0) to mean that no peak was found. The
// point lists, index, length and end flags are left alone.
void InitialStroke(AOStroke* s, int minDefault) {
    MDBG(10, "", "", "[%s:%d] %s in \n", "AOstroke.c", __LINE__, "InitialStroke");
    s->minX = s->minY = static_cast<uint8_t>(minDefault);
    s->maxX = s->maxY = 0;
    s->ori = 0;
    s->slant = s->bulge = s->bulgeOffset = 0.0;
    s->count = 0;
    s->peakX = s->peakY = 0;
    s->curveType = 0;
    s->crossCount = s->spare = 0;
    MDBG(10, "", "", "[%s:%d] %s out\n", "AOstroke.c", __LINE__, "InitialStroke");
}

// The row is the independent variable. Points (0,5), (1,7), (2,9) give sx 3, sxx 5, sy 21, sxy 25,
// so d = 6, slope = (75 - 63) / 6 = 2 and intercept = (21 - 6) / 3 = 5.
int FitStrokeLine(const uint8_t* xs, const uint8_t* ys, int step, int n, double* slope, double* intercept) {
    int32_t sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t x = xs[k * step], y = ys[k * step];
        sx += x;
        sxx += x * x;
        sy += y;
        sxy += x * y;
    }
    const int32_t d = n * sxx - sx * sx;
    // d is zero when all points share one row, which includes a single point. The fixed slope of
    // 1000 stands for "flat" and avoids dividing by zero.
    if (n <= 0 || d == 0) {
        *slope = 1000.0;
        *intercept = 0.0;
        return 90;
    }
    *slope = static_cast<double>(n * sxy - sx * sy) / d;
    *intercept = (sy - sx * *slope) / n;
    return 0;
}

namespace {

// Steps 2 to 4: the interior point farthest from the chord, the bulge and its signed column offset.
void MeasureBulge(AOStroke* s) {
    const int last = s->count - 1;
    const int x0 = s->list_x[0], y0 = s->list_y[0], xL = s->list_x[last], yL = s->list_y[last];
    int best = 0;
    for (int i = 1; i <= last - 1; ++i) {
        const int xi = s->list_x[i], yi = s->list_y[i];
        // The cross product is the distance from the chord times the chord length. The length is
        // the same for every point, so comparing the products finds the farthest point without a
        // square root.
        const int c = std::abs((x0 - xi) * (yL - yi) - (y0 - yi) * (xL - xi));
        if (c > best) {
            best = c;
            s->peakX = xi;
            s->peakY = yi;
            s->peakIndex = i;
        }
    }
    // No interior point left the chord, or there is none, so point 1 stands in as the peak. With
    // two points that is the end point itself.
    if (s->peakX == 0 && s->peakY == 0 && s->count > 1) {
        s->peakX = s->list_x[1];
        s->peakY = s->list_y[1];
        s->peakIndex = 1;
    }
    // The divisor is the point count, not the chord length. For (0,0), (1,2), (2,0) the product is
    // 4, so bulge is 4 / 3 and bulgeOffset is +2, positive because the peak lies at a larger
    // column than the chord.
    s->bulge = static_cast<double>(best) / s->count;
    s->bulgeOffset =
        xL == x0
            ? 0.0
            : s->peakY - (y0 + static_cast<double>(yL - y0) * (s->peakX - x0) / static_cast<double>(xL - x0));
}

// Step 6: the bend sense of a long diagonal from its contour area sums.
void ClassifyBend(AOStroke* s, int frameW, int penWidth) {
    // Short strokes and other directions keep the curveType they came with. The later bulge test
    // relies on MeasureBulge having run first.
    if ((s->ori != 4 && s->ori != 8) || s->count <= 3 * penWidth) return;
    if (!(s->bulge > 1.5)) {
        s->curveType = 3;
        return;
    }
    const int last = s->count - 1;
    const int x0 = s->list_x[0], y0 = s->list_y[0], xL = s->list_x[last], yL = s->list_y[last];
    const int rows = xL - x0 + 1;
    if (s->ori == 4) {
        // Subtracting the margin outside the stroke over all its rows leaves the part that depends
        // on the bend. In the falling case below, frameW 64 and yL 40 leave a margin of 23
        // columns, so ten rows take off 230.
        const int64_t a = s->leftArea[last] - static_cast<int64_t>(rows) * yL;
        const int64_t b = s->rightArea[last] - static_cast<int64_t>(rows) * s->rightArea[0];
        s->curveType = a > b ? 1 : 2;
    } else {
        const int64_t a = s->leftArea[last] - static_cast<int64_t>(rows) * y0;
        const int64_t b = s->rightArea[last] - static_cast<int64_t>(rows) * (frameW - 1 - yL);
        s->curveType = a < b ? 1 : 2;
    }
}

// Step 7: the direction list (type 1 or other by curveType) and the longest indices.
void FileStroke(AOStroke* s, AOWord* w) {
    const int32_t i = s->index;
    // Every curveType except 1, including 0 for unclassified and 3 for nearly straight, goes to
    // the "other" list. Strokes of ori 1 and 2 have no list and only compete for the longest
    // index.
    if (s->ori == 4 || s->ori == 8) {
        const bool rising = s->ori == 4, type1 = s->curveType == 1;
        int32_t* list =
            rising ? (type1 ? w->risingType1 : w->risingOther) : (type1 ? w->fallingType1 : w->fallingOther);
        int32_t* count = rising ? (type1 ? &w->risingType1Count : &w->risingOtherCount)
                                : (type1 ? &w->fallingType1Count : &w->fallingOtherCount);
        Append(list, count, i);
        UpdateTypeLongest(rising ? &w->longestRising : &w->longestFalling, s, s->ori);
    } else if (s->ori == 1 || s->ori == 2) {
        UpdateTypeLongest(s->ori == 1 ? &w->longestH : &w->longestV, s, s->ori);
    }
    UpdateLongest(&w->longest, s);
}

}  // namespace

void MeasureStroke(AOStroke* s, int maxX, int maxY, int minX, int minY, int count, int, AOWord* word,
                   int frameW, int penWidth) {
    LogIn("MeasureStroke", __LINE__);
    s->maxX = static_cast<uint8_t>(maxX);
    s->maxY = static_cast<uint8_t>(maxY);
    s->minX = static_cast<uint8_t>(minX);
    s->minY = static_cast<uint8_t>(minY);
    s->count = count;
    // The order is fixed: the bulge feeds ClassifyBend, whose curveType picks the list in
    // FileStroke. A stroke without points skips the geometry but is still filed, so index, ori and
    // length must be set before the call.
    if (count > 0) {
        MeasureBulge(s);
        double intercept = 0.0;
        FitStrokeLine(s->list_x, s->list_y, 1, count, &s->slant, &intercept);
        ClassifyBend(s, frameW, penWidth);
    }
    FileStroke(s, word);
    LogOut("MeasureStroke", __LINE__);
}

namespace {

// Under (row, column) -> (m - column, row) a larger row becomes a larger column, so below turns
// into right, and right into above. Bits 0x41 (below and right) become 0x05 (right and above).
uint8_t TurnFlags(uint8_t f) {
    uint8_t t = 0;
    if (f & kAOVBelow) t |= kAOHRight;
    if (f & kAOHRight) t |= kAOVAbove;
    if (f & kAOVAbove) t |= kAOHLeft;
    if (f & kAOHLeft) t |= kAOVBelow;
    return t;
}

void TurnStroke(const AOStroke& s, AOStroke& d, int m) {
    const int n = s.count < 0 ? 0 : s.count > kAOStrokePoints ? kAOStrokePoints : s.count;
    // A falling diagonal gains columns as it goes down, so after the turn its rows would run
    // upwards. Reading it backwards keeps the list going from top to bottom, as the row count in
    // ClassifyBend expects.
    const bool reverse = s.ori == 8;
    for (int j = 0; j < n; ++j) {
        const int from = reverse ? n - 1 - j : j;
        d.list_x[j] = static_cast<uint8_t>(m - s.list_y[from]);
        d.list_y[j] = s.list_x[from];
    }
    d.bulgeOffset = reverse ? -s.bulgeOffset : s.bulgeOffset;
    d.index = s.index;
    // Subtracting from m reverses the order, so the old minimum column gives the new maximum row:
    // with m = 64, columns 10 to 20 become rows 44 to 54.
    d.maxX = static_cast<uint8_t>(m - s.minY);
    d.maxY = s.maxX;
    d.minX = static_cast<uint8_t>(m - s.maxY);
    d.minY = s.minX;
    // The turned line is perpendicular, so slope 2 becomes -0.5. A vertical stroke with slope 0
    // gets the same 1000 that FitStrokeLine gives a flat one.
    d.slant = s.slant == 0 ? 1000.0 : -1 / s.slant;
    d.startFlags = d.endFlags = 0;
    switch (s.ori) {
        case 1:
            d.ori = 2;
            break;
        case 2:
            d.ori = 1;
            break;
        case 4:
            d.ori = 8;
            d.startFlags = TurnFlags(s.startFlags);
            d.endFlags = TurnFlags(s.endFlags);
            break;
        case 8:
            d.ori = 4;
            // The point list was reversed, so the two ends trade their flags as well.
            d.startFlags = TurnFlags(s.endFlags);
            d.endFlags = TurnFlags(s.startFlags);
            break;
        default:
            break;
    }
    const int cross = s.crossCount < 0 ? 0 : s.crossCount > 10 ? 10 : s.crossCount;
    for (int j = 0; j < cross; ++j) {
        d.crossX[j] = m - s.crossY[j];
        d.crossY[j] = s.crossX[j];
    }
    // One pair of sums is filled per turn, the one the next turn reads. Slope 0.5 fills the plain
    // pair and becomes -2, whose own turn then takes the other branch and reads that pair.
    if (std::fabs(s.slant) < 1) {
        std::memcpy(d.leftArea, s.turnedLeftArea, sizeof(int32_t) * n);
        std::memcpy(d.rightArea, s.turnedRightArea, sizeof(int32_t) * n);
    } else {
        std::memcpy(d.turnedLeftArea, s.rightArea, sizeof(int32_t) * n);
        std::memcpy(d.turnedRightArea, s.leftArea, sizeof(int32_t) * n);
    }
    d.peakX = m - s.peakY;
    d.peakY = s.peakX;
    d.bulge = s.bulge;
    d.count = s.count;
    d.spare = s.spare;
    d.length = s.length;
    // Of the two bend classes, 1 and 2 swap when a rising stroke turns into a falling one and stay
    // when a falling one turns into a rising one. TurnWord sorts its lists by the same rule, so
    // both must change together.
    if (s.curveType == 0 || s.curveType == 3)
        d.curveType = s.curveType;
    else if (s.ori == 4)
        d.curveType = s.curveType == 1 ? 2 : 1;
    else if (s.ori == 8)
        d.curveType = s.curveType;
}

constexpr int kTurnedSlot[4] = {1, 0, 3, 2};

void TurnWord(const AOStroke* src, const AOWord& s, AOWord& d) {
    // The counts must be zero before the Append calls below, because the caller passes words with
    // no initial values.
    InitialAOWord(&d);
    d.longestH = s.longestV;
    d.longestV = s.longestH;
    d.longestRising = s.longestFalling;
    d.longestFalling = s.longestRising;
    d.longest = s.longest;
    d.reserved = s.reserved;
    d.density = s.density;
    // Cell (0, 0) of the turned grid comes from (0, 2) of the source: the top right corner moves
    // to the top left.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k) d.cellCounts[i][j][k] = s.cellCounts[j][2 - i][kTurnedSlot[k]];
    constexpr int kFrom[4] = {3, 2, 0, 1};  // top <- right, bottom <- left, left <- top, right <- bottom
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 4; ++k) d.sideCounts[side][k] = s.sideCounts[kFrom[side]][kTurnedSlot[k]];
    for (int k = 0; k < s.fallingType1Count; ++k)
        Append(d.risingType1, &d.risingType1Count, s.fallingType1[k]);
    for (int k = 0; k < s.fallingOtherCount; ++k)
        Append(d.risingOther, &d.risingOtherCount, s.fallingOther[k]);
    for (int k = 0; k < s.risingType1Count; ++k)
        Append(d.fallingOther, &d.fallingOtherCount, s.risingType1[k]);
    for (int k = 0; k < s.risingOtherCount; ++k) {
        const int32_t i = s.risingOther[k];
        // This reads the source record, before its class is swapped: an old 2 is a 1 after the
        // turn and so belongs in the type 1 list.
        if (src[i].curveType == 2)
            Append(d.fallingType1, &d.fallingType1Count, i);
        else
            Append(d.fallingOther, &d.fallingOtherCount, i);
    }
}

}  // namespace

void RotateAOWord(const AOStroke* src, AOStroke* dst, const AOWord* srcWord, AOWord* dstWord, int count, int,
                  int m) {
    // Source and destination must be different tables, since the turn reads fields after writing
    // their counterparts. Stroke indices are kept, so the word's lists fit both.
    for (int i = 0; i < count; ++i) TurnStroke(src[i], dst[i], m);
    TurnWord(src, *srcWord, *dstWord);
}

int AOStrokeVotesIndex(int copy, int angle) {
    constexpr int kBase[4] = {360, 270, 180, 90};
    // Adding 360 keeps the remainder from going negative: copy 3 at angle 180 gives 90 - 180 =
    // -90, then 270, so entry 3.
    return (((kBase[copy & 3] - angle) % 360 + 360) % 360) / 90;
}

AOStrokeCopies::AOStrokeCopies() {
    for (AOStroke*& c : copy)
        c = static_cast<AOStroke*>(
            AllocateMemory(nullptr, sizeof(AOStroke) * kAOStrokeCapacity, kAllocZeroFill));
}

AOStrokeCopies::~AOStrokeCopies() {
    for (AOStroke* c : copy)
        if (c) FreeMemory(c);
}

bool AOStrokeCopies::ok() const {
    return copy[0] && copy[1] && copy[2] && copy[3];
}

int StrokeProcWith(const AOStrokeCopies& copies, uint8_t* image, uint8_t* scratch, int penWidth, int frameW,
                   int frameH, int stride, AOWord* word, int32_t* votes, int num) {
    MDBG(10, "", "", "[%s:%d] %s in \n", kFile, __LINE__, "StrokeProc");
    int result = 0;
    if (copies.ok()) {
        AOStroke* const* c = copies.copy;
        // The count goes in as the table capacity and comes back as the number of strokes traced.
        uint32_t count = kAOStrokeCapacity;
        TraceStrokes(image, scratch, c[0], &count, word, frameW, frameH, stride, penWidth, num);
        // The turns fill only some fields: records 0..count start cleared, as the tracer's do.
        const size_t defined = std::min<size_t>(count + 1, kAOStrokeCapacity);
        for (int k = 1; k < 4; ++k) std::memset(static_cast<void*>(c[k]), 0, sizeof(AOStroke) * defined);
        AOWord turned[3];
        AOWord* words[4] = {word, &turned[0], &turned[1], &turned[2]};
        // Each copy is turned from the one before it, and each turn exchanges the frame's sides,
        // so m alternates between width and height.
        const int widths[3] = {frameW, frameH, frameW};
        for (int k = 1; k < 4; ++k)
            RotateAOWord(c[k - 1], c[k], words[k - 1], words[k], static_cast<int>(count), 0, widths[k - 1]);
        constexpr int kResult[4] = {1, 4, 3, 2};
        for (int k = 0; k < 4; ++k) {
            const bool even = k % 2 == 0;
            int d = 0;
            if (DecideWordOrientation(c[k], words[k], static_cast<int>(count), even ? frameW : frameH,
                                      even ? frameH : frameW, 0, &d) != 1)
                continue;
            // Votes add up over the copies while the result keeps only the last. If copy 0 is
            // decided at 0 and copy 2 at 180, both vote for entry 0, which gains 6, and the result
            // is 3.
            votes[AOStrokeVotesIndex(k, d)] += 3;
            result = kResult[k];
        }
    }
    MDBG(10, "", "", "[%s:%d] %s out\n", kFile, __LINE__, "StrokeProc");
    return result;
}

// Each call allocates and frees all four tables. Callers with many characters can keep one
// AOStrokeCopies and use StrokeProcWith instead.
int StrokeProc(uint8_t* image, uint8_t*, uint8_t* scratch, int, int, int, int penWidth, int frameW,
               int frameH, int stride, AOWord* word, int32_t* votes, int num) {
    const AOStrokeCopies copies;
    return StrokeProcWith(copies, image, scratch, penWidth, frameW, frameH, stride, word, votes, num);
}
