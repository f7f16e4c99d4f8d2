// Block maps of the region-classifying threshold on the half grid (one cell per 2 x 2 thumbnail cells):
// background separation into the level map (128 background, 255 bright, else a dark level of the page),
// the level-map filter (254 discarded cells) and the neighbour-direction codes of the mark map.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "threshold/ScanEye2.h"

namespace {

// Sorts the cells of the half grid into background, bright and a few dark levels, cleans that map,
// and separately codes where unmarked thumbnail cells touch marked ones. SeparateBackground first
// replaces doubtful background cells by block values, then works inwards from both ends of each
// row and quantises what lies between with the list from BuildLevelList. FilterLevelMap expects
// such a level map, as it tests for the value 255. The filter and the direction coder read the old
// map, write to a work buffer of the same size and copy it back at the end.
constexpr uint8_t kBack = 128;
constexpr uint8_t kBright = 255;
constexpr uint8_t kDiscarded = 254;

// Neighbourhood codes of a 255 cell that stays 255.
constexpr uint8_t kEnclosing[] = {31,  90,  91,  93,  94,  95,  107, 115, 119, 122, 123, 125,
                                  126, 127, 186, 187, 190, 191, 206, 207, 214, 218, 219, 221,
                                  222, 223, 238, 239, 243, 247, 248, 250, 251, 253, 254, 255};

bool Enclosing(int code) {
    return std::find(std::begin(kEnclosing), std::end(kEnclosing), code) != std::end(kEnclosing);
}

// Plane of `rows` x `w` cells; reads outside it give `outside`.
struct Plane {
    uint8_t* p;
    int64_t w;
    int64_t rows;
    int At(int64_t y, int64_t x, int outside = 0) const {
        if (y < 0 || y >= rows || x < 0 || x >= w) return outside;
        return p[y * w + x];
    }
};

// Block values of the background map, in place in raster order.
void BlockValues(uint8_t* bg, const uint8_t* thumb, const ScanEye2Geometry& g, int64_t rows) {
    const int64_t w = static_cast<int64_t>(g.halfWidth);
    const int64_t tw = static_cast<int64_t>(g.thumbWidth);
    const int64_t m = g.margin;
    const int64_t size = rows * w;
    // Cells already passed hold their block values, so a background cell given up earlier no
    // longer supports the ones after it.
    auto back = [&](int64_t i) { return i >= 0 && i < size && bg[i] == kBack; };
    for (int64_t i = 0; i < rows; ++i) {
        for (int64_t j = 0; j < w; ++j) {
            const int64_t c = i * w + j;
            if (bg[c] == kBack) {
                if (i == 0 || i == rows - 1) continue;
                const int64_t around[] = {c - 1, c - w - 1, c - w, c - w + 1, c + w - 1, c + w, c + w + 1};
                int count = 0;
                for (int64_t k : around) count += back(k) ? 1 : 0;
                // With a background cell to the right, one more among the other seven is enough to
                // stay; without it, two are needed. A lone neighbour gives 1 - 1 = 0, and the cell
                // gets a block value.
                if (count - (back(c + 1) ? 0 : 1) > 0) continue;
            }
            const uint8_t* t0 = thumb + (m + 2 * i) * tw + m + 2 * j;
            const uint8_t* t1 = t0 + tw;
            // Averages the darker cell of each thumbnail row, so thin dark strokes survive: 100,
            // 120 over 90, 140 gives (100 + 90) / 2 = 95.
            const int v = (std::min(t0[0], t0[1]) + std::min(t1[0], t1[1])) / 2;
            // 128 is reserved for background, so a block that really measures 128 is stored as
            // 129.
            bg[c] = static_cast<uint8_t>(v == kBack ? 129 : v);
        }
    }
}

// Level of a middle cell of block value u.
int QuantiseLevel(int u, const LevelList& l, bool strict) {
    if (u == kBack) return kBack;
    if (u >= 128 || u >= l.lev[l.nDark]) return kBright;
    // At most five levels are used, which also keeps the read of pk[k + 1] within the list.
    const int last = std::min(l.nDark, 4);
    if (strict) {
        for (int k = 0; k <= last; ++k) {
            // A level counts only if the peak after it is dark as well; otherwise the search moves
            // on to the next higher level.
            if (u <= l.lev[k] && l.pk[k + 1] <= 127) return l.lev[k];
        }
        return kBright;
    }
    if (u <= l.lev[0]) return l.lev[0];
    for (int k = 1; k <= last; ++k) {
        // Levels are inclusive upper bounds: with levels 40, 80 and 120, a value of 60 or 80
        // becomes 80 if the following peak is at most 254.
        if (u <= l.lev[k] && l.pk[k + 1] <= 254) return l.lev[k];
    }
    return kBright;
}

}  // namespace

// Copies valleys up to and including the first one above 127, may insert one extra level, and
// turns nDark from a count into the index of the last dark level. Entries that are not copied stay
// 0, apart from 8 and 9.
LevelList BuildLevelList(const int* peaks, const int* valleys, int absBlack, int t) {
    LevelList l{};
    l.nDark = 10;
    for (int k = 0; k < 10; ++k) {
        l.lev[k] = valleys[k];
        l.pk[k] = peaks[k];
        if (valleys[k] > 127) {
            l.nDark = k;
            break;
        }
    }
    // Set even when the copy stopped earlier, because SeparateBackground compares these two to
    // choose the strict rule.
    l.lev[8] = valleys[8];
    l.lev[9] = valleys[9];
    l.lev[0] = std::max(l.lev[0], 15);
    if (l.nDark > 0 && l.pk[0] <= 128) {
        int i = 0;
        while (i + 1 < l.nDark && l.pk[i + 1] <= 128) ++i;
        const int n = i + 1;
        // A wide gap between the last dark peak and the next one gets its own level. Valleys 60,
        // 180 with peaks 30, 200 and t = 20 become 60, 96, 180, and nDark ends as 1, so values
        // from 96 up are bright.
        if (n <= 9 && l.lev[n] <= 255 && l.lev[i] <= 95 && l.pk[n] > 163) {
            l.lev[n == 9 ? 9 : i + 2] = l.lev[n];
            l.lev[n] = 116 - t;
            ++l.nDark;
        }
    }
    l.nDark = std::min(l.nDark, 10) - 1;
    if (l.nDark < 0) l.nDark = 0;
    // No valley was dark, so a substitute level is needed: absBlack when even the first peak is
    // above 63, else 127.
    if (l.nDark == 0 && l.lev[0] > 127) l.lev[0] = l.pk[0] > 63 ? absBlack : 127;
    return l;
}

void SeparateBackground(uint8_t* levelMap, uint8_t* backgroundMap, const uint8_t* thumbnail,
                        const ScanEye2Geometry& g, const PageStats& stats, int background, int t, int th) {
    const int64_t w = static_cast<int64_t>(g.halfWidth);
    const int64_t rows = static_cast<int64_t>(g.halfHeight) - 1;
    // The last half-grid row lies outside the loops below and keeps this copy of the background
    // map.
    std::memcpy(levelMap, backgroundMap, g.halfCells);
    if (w == 0 || rows <= 0) return;
    // Has to run before the row loop, which reads block values from backgroundMap and takes a
    // remaining 128 as background.
    BlockValues(backgroundMap, thumbnail, g, rows);
    const LevelList l = BuildLevelList(stats.peaks, stats.valleys, stats.absBlack, t);
    const bool strict = (l.lev[9] == 128 || l.lev[9] <= l.lev[8]) && l.pk[0] >= 15 && l.pk[0] <= 128;
    const int b = background;
    for (int64_t i = 0; i < rows; ++i) {
        const uint8_t* bv = backgroundMap + i * w;
        uint8_t* lv = levelMap + i * w;
        const bool edgeRow = i == 0 || i == rows - 1;
        const int d = edgeRow ? th : 5;
        // One side's run of background blocks; gives the first cell after it and whether the edge rule took
        // that cell (and the next).
        auto side = [&](int64_t start, int64_t step, int64_t* taken) {
            int64_t j = start;
            *taken = 0;
            while (j >= 0 && j < w && bv[j] == kBack) {
                lv[j] = kBack;
                if (i > 0 && bv[j - w] == kBack) lv[j - w] = kBack;
                if (i < rows - 1 && bv[j + w] == kBack) lv[j + w] = kBack;
                j += step;
            }
            if (j < 0 || j >= w) return j;
            const int v = bv[j];
            // On a page with a dark background, the first cell after the run still counts as
            // background if it lies between the first peak and the page level. With b = 110, d = 5
            // and a first peak of 40, 100 is taken but 107 is not.
            if (l.pk[0] < b && b < 128 && l.pk[0] < v && v + d < b) {
                lv[j] = kBack;
                *taken = 1;
                const int64_t next = j + step;
                if (next >= 0 && next < w && bv[next] > l.pk[0] && bv[next] < 128) {
                    lv[next] = kBack;
                    *taken = 2;
                }
            }
            return j;
        };
        int64_t takenLeft = 0;
        int64_t takenRight = 0;
        const int64_t a = side(0, 1, &takenLeft);
        // The whole row is background. Otherwise a non-background cell exists, and the scan from
        // the right stops at it or before it.
        if (a >= w) continue;
        const int64_t z = side(w - 1, -1, &takenRight);
        // Skips the cells taken by the edge rule, since quantising them would overwrite their
        // background value.
        for (int64_t j = a + takenLeft; j <= z - takenRight; ++j)
            lv[j] = static_cast<uint8_t>(QuantiseLevel(bv[j], l, strict));
    }
}

void FilterLevelMap(uint8_t* levelMap, uint8_t* work, uint64_t halfWidth, uint64_t rows) {
    const int64_t w = static_cast<int64_t>(halfWidth);
    const int64_t h = static_cast<int64_t>(rows);
    std::memcpy(work, levelMap, halfWidth * rows);
    if (w == 0 || h == 0) return;
    // The outer frame becomes background, so the main loop can visit inner cells only and all
    // eight neighbours exist.
    for (int64_t x = 0; x < w; ++x) {
        work[x] = kBack;
        work[(h - 1) * w + x] = kBack;
    }
    for (int64_t y = 0; y < h; ++y) {
        work[y * w] = kBack;
        work[y * w + w - 1] = kBack;
    }
    const Plane in{levelMap, w, h};
    for (int64_t y = 1; y + 1 < h; ++y) {
        for (int64_t x = 1; x + 1 < w; ++x) {
            const int c = in.At(y, x);
            auto set = [&](int64_t dy, int64_t dx) { return in.At(y + dy, x + dx) != kBright; };
            const bool ul = set(-1, -1), u = set(-1, 0), ur = set(-1, 1), l = set(0, -1), r = set(0, 1);
            const bool dl = set(1, -1), d = set(1, 0), dr = set(1, 1);
            // One bit per neighbour that is not 255, from upper left (128) to lower right (1);
            // background counts as set. Neighbours left, right and in the whole lower row give 16
            // + 8 + 7 = 31.
            const int code = ul << 7 | u << 6 | ur << 5 | l << 4 | r << 3 | dl << 2 | d << 1 | int{dr};
            uint8_t& out = work[y * w + x];
            if (c == kBright && !Enclosing(code)) {
                out = kDiscarded;
                continue;
            }
            // A bright cell that stays bright has no level to pass on.
            if (out == kBright) continue;
            // Fills only cells still 255 in the work map. A cell to the right or below is visited
            // later and turns to 254 despite the fill if its own neighbourhood is not enclosing.
            auto spread = [&](int64_t dy, int64_t dx) {
                uint8_t& to = work[(y + dy) * w + x + dx];
                if (to == kBright) to = static_cast<uint8_t>(c);
            };
            if (dr || dl) spread(1, 0);
            if (dr || ur) spread(0, 1);
            if (dl) spread(0, -1);
            if (ur) spread(-1, 0);
            if (ul) {
                spread(-1, 0);
                spread(0, -1);
            }
            // Nothing is set above or beside the cell, only at most the lower row, so it is
            // dropped; this comes after the spreading, which has already used its level.
            if (code <= 7) out = kDiscarded;
        }
    }
    std::memcpy(levelMap, work, halfWidth * rows);
}

void MarkNeighbourDirections(uint8_t* marks, uint8_t* work, uint64_t thumbWidth, uint64_t thumbHeight) {
    const int64_t w = static_cast<int64_t>(thumbWidth);
    const int64_t h = static_cast<int64_t>(thumbHeight);
    std::memcpy(work, marks, thumbWidth * thumbHeight);
    struct Direction {
        int dy, dx;
        uint8_t code;
    };
    // The order is the priority: direct neighbours come before diagonals, and the first marked one
    // ends the search. Marks at the left and upper left give 128, not 136.
    constexpr Direction kOrder[] = {{0, -1, 128}, {0, 1, 64}, {-1, 0, 32}, {1, 0, 16},
                                    {-1, -1, 8},  {-1, 1, 4}, {1, -1, 2},  {1, 1, 1}};
    for (int64_t y = 1; y + 1 < h; ++y) {
        for (int64_t x = 1; x + 1 < w; ++x) {
            if (marks[y * w + x] != kMarkNone) continue;
            for (const Direction& d : kOrder) {
                // Reads the unchanged marks, so a code written for one cell cannot pass for a mark
                // at the next.
                const uint8_t n = marks[(y + d.dy) * w + x + d.dx];
                if (n == kMarkStrong || n == kMarkWeak) {
                    work[y * w + x] = d.code;
                    break;
                }
            }
        }
    }
    std::memcpy(marks, work, thumbWidth * thumbHeight);
}
