// Highlight marks of the photo histogram: a clear secondary peak or dip between the main tones and white.
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

constexpr const char* kPrefix = "      ";

// Moves level to the fullest bin of from..to. A tie keeps level, and an empty range returns it
// unchanged.
uint8_t Refine(const uint64_t* nr, int level, int from, int to) {
    int best = level;
    for (int j = from; j <= to; ++j)
        if (nr[j] > nr[best]) best = j;
    return static_cast<uint8_t>(best);
}

bool Is(const int* C, int k, int c) {
    return k >= 0 && k < 256 && C[k] == c;
}

void Set(int* C, int from, int to, int c) {
    for (int k = from; k <= to; ++k)
        if (k >= 0 && k < 256) C[k] = c;
}

// Rules shared by peaks and valleys; true when one matched.
bool Either(int* C, int l) {
    // The first match wins, so the narrow gap is tried before the wider ones. With levels 98 and
    // 102 both rising around l = 100, levels 99 to 101 become rising too.
    if (Is(C, l - 2, 1) && Is(C, l + 2, 1)) {
        Set(C, l - 1, l + 1, 1);
    } else if (Is(C, l - 2, 1) && Is(C, l + 3, 1)) {
        Set(C, l - 1, l + 2, 1);
    } else if (Is(C, l - 2, -1) && Is(C, l + 2, -1)) {
        Set(C, l - 1, l + 1, -1);
    } else if (Is(C, l - 2, -1) && Is(C, l + 3, -1)) {
        Set(C, l - 1, l + 2, -1);
    } else if (Is(C, l - 3, 1) && Is(C, l + 2, 1)) {
        Set(C, l - 2, l + 1, 1);
    } else if (Is(C, l - 3, -1) && Is(C, l + 2, -1)) {
        Set(C, l - 2, l + 1, -1);
    } else {
        return false;
    }
    return true;
}

void Smooth(int* C) {
    // The limits keep l - 3 and l + 3 within 0-255. Changes are made in place, so later levels see
    // the classes already corrected.
    for (int l = 3; l <= 252; ++l) {
        if (C[l] != 2 && C[l] != -2) continue;
        // A peak stays between rising and falling, a valley after falling that follows rising.
        const bool stays =
            C[l] == 2 ? Is(C, l - 1, 1) && Is(C, l + 1, -1) : Is(C, l - 1, -1) && Is(C, l - 2, 1);
        if (stays) continue;
        if (Is(C, l - 1, 1) && Is(C, l + 2, 1)) {
            Set(C, l, l + 1, 1);
        } else if (Is(C, l + 1, -1) && Is(C, l - 2, -1)) {
            Set(C, l - 1, l, -1);
        } else {
            Either(C, l);
        }
    }
}

}  // namespace

// Classifies each level by its slope, smooths the classes, measures the slopes around each
// extreme, then searches from white downwards for the first strong one. Returns its level, or 0
// when there is none. MarkLow and MarkTop are reset here, but WhiteMark is only ever set, so its
// starting value is the caller's.
int MarkOnIt(const uint64_t* nr, int* MarkLow, int* MarkTop, int* WhiteMark, uint8_t top_highlight,
             uint8_t top) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    top = Refine(nr, top, top <= 2 ? 0 : top - 2, top >= 254 ? 255 : top + 2);
    // The lower limit of 174 matches the range in which Initial looks for the highlight.
    top_highlight = Refine(nr, top_highlight, top_highlight - 2 > 174 ? top_highlight - 2 : 174,
                           top_highlight + 2 < 255 ? top_highlight + 2 : 255);
    MDBG(6, "", kPrefix, "[%s:%d] top_highlight =%d\n%24stop =%d\n", __FILE_NAME__, __LINE__, top_highlight,
         kPrefix, top);
    // Bins under a sixteenth of the highlight peak are treated as noise: a peak of 1600 ignores
    // counts below 100.
    const uint64_t F = nr[top_highlight] >> 4;
    *MarkLow = 0;
    *MarkTop = 0;
    int C[256];
    for (int v = 0; v < 256; ++v) {
        const uint64_t prev = v == 0 ? nr[0] : nr[v - 1];
        const uint64_t next = v == 255 ? nr[255] : nr[v + 1];
        const uint64_t c = nr[v];
        // 0 is noise, 1 rising, 2 a peak, -2 a valley, and -1 falling or level. Counts 40, 30, 50
        // make the middle one a valley. Levels 0 and 255 are compared with themselves on the outer
        // side, so neither can be an extreme.
        C[v] = c < F ? 0 : c < next && c < prev ? -2 : c < next ? 1 : c > prev && c > next ? 2 : -1;
    }
    Smooth(C);
    uint64_t up[256] = {};
    uint64_t down[256] = {};
    int tops = 0;
    for (int m = 0; m < 256; ++m) {
        if (C[m] == 2) {
            if (top <= m) {
                for (int k = m - 1; k >= 0; --k) {
                    if (!(C[k] == 1 || nr[k] < nr[m])) break;
                    ++up[m];
                    // The main tone is the last level counted, so the rise of a secondary peak
                    // does not run on beyond it.
                    if (m != top && k == top) break;
                }
            }
            for (int k = m + 1; k < 256; ++k) {
                if (!(C[k] == -1 || nr[k] > nr[m])) break;
                ++down[m];
            }
            ++tops;
        } else if (C[m] == -2) {
            for (int k = m - 1; k >= 0; --k) {
                if (!(C[k] == -1 || nr[k] > nr[m])) break;
                ++down[m];
            }
            for (int k = m + 1; k < 256; ++k) {
                if (!(C[k] == 1 || nr[k] < nr[m])) break;
                ++up[m];
            }
        }
    }
    int point = 0;
    bool search = true;
    int floor = 0;
    if (top == top_highlight) {
        floor = top;
        search = top != 255;
    } else {
        // A highlight at 215 gives (470 >> 1) - 1 = 234, so only levels from 235 up are searched.
        floor = ((top_highlight + 255) >> 1) - 1;
    }
    for (int k = 255; search && k > floor; --k) {
        const uint64_t reach = up[k] + down[k];
        // From 252 up the test of each side is waived: level 253 has just two levels above it, so
        // down could not exceed 2. The total reach of 20 still applies.
        if (C[k] == 2 && reach >= 20 && ((up[k] > 2 && down[k] > 2) || k >= 252)) {
            *MarkTop = 1;
            point = k;
            break;
        }
        // A valley needs less reach than a peak: 5 up and 3 down are enough.
        if (C[k] == -2 && reach >= 8 && up[k] > 2 && down[k] > 2) {
            *MarkLow = 1;
            point = k;
            break;
        }
    }
    if (*MarkTop == 0 && *MarkLow == 0 && tops == 2) *WhiteMark = 1;
    MDBG(9, "", kPrefix, "[%s:%d] CountUp=%d,CountDown=%d,CountTops=%d\n", __FILE_NAME__, __LINE__,
         static_cast<int>(up[255]), static_cast<int>(down[255]), tops);
    MDBG(9, "", kPrefix, "[%s:%d] nr[128]=%d\n%25sMarkLow=%d\n%25sMarkTop=%d\n%25sWhiteMark=%d\n",
         __FILE_NAME__, __LINE__, static_cast<int>(nr[128]), kPrefix, *MarkLow, kPrefix, *MarkTop, kPrefix,
         *WhiteMark);
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
    // 0 is unambiguous, since a found level is above floor and so at least 1.
    return point;
}
