// Flat-colour marking on the half grid: the paper border is confirmed (shadow cells join the backing),
// the level map is filtered, and every region of non-background cells is filled, measured and given one
// threshold. Fills recurse up to a depth budget and continue from a first-in first-out work list.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "threshold/ScanEye2.h"

namespace {

constexpr uint8_t kBack = 128;
// In the work map 255 marks a cell that a fill has taken or must not take; in the level map the
// border tests look for it. A fill that starts on 254 uses level 127 instead.
constexpr uint8_t kFilled = 255;
constexpr uint8_t kDiscarded = 254;
constexpr int kDefaultDepthBudget = 2000;

int gDepthBudget = kDefaultDepthBudget;

void Log(const char* text, int line) {
    MDBG(1, "", "", "%d:[%s:%d] %s %s\n", 0, "FlatColor", line, "FlatColor", text);
}

// Pending cells of a fill, first in first out; a cell equal to the last one appended is not appended again.
class WorkList {
  public:
    WorkList() = default;
    WorkList(const WorkList&) = delete;
    WorkList& operator=(const WorkList&) = delete;
    // A fill that runs out of memory leaves entries pending, and they are released here. Copying
    // is deleted because two lists would free the same nodes.
    ~WorkList() {
        int64_t x;
        int64_t y;
        while (Pop(&x, &y)) {
        }
    }
    // False when no entry can be had.
    bool Push(int64_t x, int64_t y) {
        if (tail_ != nullptr && tail_->x == x && tail_->y == y) return true;
        auto* node = static_cast<Node*>(AllocateMemory(nullptr, sizeof(Node), 0));
        if (node == nullptr) return false;
        node->x = x;
        node->y = y;
        node->next = nullptr;
        if (tail_ == nullptr) {
            head_ = node;
        } else {
            tail_->next = node;
        }
        tail_ = node;
        return true;
    }
    bool Pop(int64_t* x, int64_t* y) {
        if (head_ == nullptr) return false;
        Node* node = head_;
        *x = node->x;
        *y = node->y;
        head_ = node->next;
        // Without this reset the next Push would link its node to the freed one.
        if (head_ == nullptr) tail_ = nullptr;
        FreeMemory(node);
        return true;
    }

  private:
    struct Node {
        int64_t x;
        int64_t y;
        Node* next;
    };
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

struct Grid {
    int64_t w;
    int64_t h;
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && x < w && y >= 0 && y < h; }
};

struct RegionStats {
    uint32_t edgeHist[256];
    uint64_t edgeCount, edgeSum, otherCount, otherSum;
    void Reset() {
        std::memset(edgeHist, 0, sizeof edgeHist);
        // Bin 255 is not a count: it keeps the lowest level met in the region, so edge values of
        // 255 are left uncounted and the histogram scans stop before it.
        edgeHist[255] = 255;
        edgeCount = edgeSum = otherCount = otherSum = 0;
    }
};

// One call's fills over the rectangle; `visit` decides and does the work at each cell.
class Filler {
  public:
    Filler(const FlatColorInput& in, const Grid& grid, const CellRect& rect, int budget)
        : in_(in), grid_(grid), rect_(rect), budget_(budget) {}

    // Measuring fill from (x, y): every cell of work value other than 128 and 255 gets level e.
    bool Measure(int64_t x, int64_t y, uint8_t e, const ScanEye2Geometry& g, RegionStats* stats) {
        g_ = &g;
        stats_ = stats;
        e_ = e;
        relabel_ = false;
        return Run(x, y);
    }
    // Relabelling fill from (x, y): every cell of level e gets level n.
    bool Relabel(int64_t x, int64_t y, uint8_t e, uint8_t n) {
        // n must differ from e, otherwise a relabelled cell would stay wanted and the fill would
        // never end. FlatColor's test for a difference above 5 ensures it.
        e_ = e;
        n_ = n;
        relabel_ = true;
        return Run(x, y);
    }

  private:
    bool Run(int64_t x, int64_t y) {
        // The seed and each pending cell start at depth 0 with the full budget.
        depth_ = 0;
        if (!Visit(x, y)) return false;
        int64_t px;
        int64_t py;
        while (list_.Pop(&px, &py)) {
            depth_ = 0;
            if (!Visit(px, py)) return false;
        }
        return true;
    }
    bool InRect(int64_t x, int64_t y) const {
        // x1 and y1 are inclusive here, unlike in the scans of DarkBorder that stop before xEnd_
        // and yEnd_.
        return x >= rect_.x0 && x <= rect_.x1 && y >= rect_.y0 && y <= rect_.y1 && grid_.Inside(x, y);
    }
    bool Wanted(int64_t x, int64_t y) const {
        const int64_t c = y * grid_.w + x;
        if (relabel_) return in_.levelMap[c] == e_;
        return in_.work[c] != kBack && in_.work[c] != kFilled;
    }
    bool Visit(int64_t x, int64_t y) {
        if (!InRect(x, y) || !Wanted(x, y)) return true;
        // At the budget the cell is queued untaken, so it is still wanted when popped, unless
        // another path took it meanwhile. With a budget of 2000, a column one cell wide and 5000
        // tall is taken in runs from rows 0, 2000 and 4000. The budget must be at least 1, or a
        // popped cell would be queued again for ever.
        if (depth_ >= budget_) return list_.Push(x, y);
        Take(x, y);
        ++depth_;
        const bool ok = Visit(x, y + 1) && Visit(x + 1, y) && Visit(x, y - 1) && Visit(x - 1, y);
        --depth_;
        return ok;
    }
    void Take(int64_t x, int64_t y) {
        const int64_t c = y * grid_.w + x;
        if (relabel_) {
            in_.levelMap[c] = n_;
            return;
        }
        bool border = false;
        // A cell that touches level 255 on any of its eight sides counts with the others even
        // under a strong mark, and does not feed the lowest level.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && grid_.Inside(x + dx, y + dy) &&
                    in_.levelMap[(y + dy) * grid_.w + x + dx] == kFilled)
                    border = true;
            }
        }
        const int bg = in_.backgroundMap[c];
        const int m = g_->margin;
        // A half-grid cell stands for a 2 x 2 block of the thumbnail inside the margin, and the
        // block's top-left mark is read: margin 4 and x = 3 give column 10.
        const uint8_t mark = in_.marks[(m + 2 * y) * static_cast<int64_t>(g_->thumbWidth) + m + 2 * x];
        if (border || mark != kMarkStrong) {
            ++stats_->otherCount;
            stats_->otherSum += static_cast<uint64_t>(bg);
        } else {
            ++stats_->edgeCount;
            stats_->edgeSum += static_cast<uint64_t>(bg);
            if (bg < 255) ++stats_->edgeHist[bg];
        }
        // The old level has to be read before e replaces it below.
        if (!border) stats_->edgeHist[255] = std::min<uint32_t>(stats_->edgeHist[255], in_.levelMap[c]);
        in_.work[c] = kFilled;
        in_.levelMap[c] = e_;
    }

    const FlatColorInput& in_;
    Grid grid_;
    CellRect rect_;
    int budget_;
    const ScanEye2Geometry* g_ = nullptr;
    RegionStats* stats_ = nullptr;
    uint8_t e_ = 0;
    uint8_t n_ = 0;
    bool relabel_ = false;
    int depth_ = 0;
    WorkList list_;
};

// Threshold H of a measured region (only with both counts above 0).
int RegionThreshold(const RegionStats& s, int t, int th, int v0) {
    // m and i are the mean background values of the strong edge cells and of the rest; the sizes
    // of the two groups pick the rule that follows.
    const int m = static_cast<int>(s.edgeSum / s.edgeCount);
    const int i = static_cast<int>(s.otherSum / s.otherCount);
    const int minLevel = static_cast<int>(s.edgeHist[255]);
    const uint64_t ec = s.edgeCount;
    const uint64_t oc = s.otherCount;
    if (ec <= 150 && oc <= 150) {
        // With few edge cells, or a rest at most t brighter than them, the result lies halfway
        // between the lowest level and the capped edge mean: minLevel 60, m 90, i 85, t 20 and v0
        // 100 give 75.
        if (i + t >= m || ec <= 9) return (minLevel + std::min(m, std::min(v0, 128))) / 2;
        return m;
    }
    if (ec <= 150) {
        const uint64_t q = oc / 8;
        // Too few edge cells beside a larger rest: the rest's mean decides, lifted to m + t when
        // it lies from m to m + t. With m = 80 and t = 20, i = 90 gives 100 and i = 130 gives 130.
        if (ec < 9 || (ec < q && oc < 400)) return m <= i && i <= m + t ? m + t : i;
        if (m < 3) return m;
        uint64_t sum = 0;
        for (int b = 0; b < m - 3; ++b) sum += s.edgeHist[b];
        if (sum > q) return m;
        // With th = 40 and m = 80, i = 140 gives the midpoint 110, while i = 100 is too close and
        // gives 140.
        return std::abs(i - m) > th ? (m + i) / 2 : th + std::max(m, i);
    }
    if (ec <= 500) return m < minLevel && minLevel < i ? (minLevel + m) / 2 : m;
    int k = 0;
    // k becomes the bin where the running count first passes an eighth of the edge cells, more
    // than 100 of 800; it stays 0 when the bins below m - 3 hold too few.
    if (m >= 4) {
        uint64_t sum = 0;
        for (int b = 0; b < m - 3; ++b) {
            sum += s.edgeHist[b];
            if (sum > ec / 8) {
                k = b;
                break;
            }
        }
    }
    if (k < minLevel) return minLevel == 127 ? (k + m) / 2 : (k + minLevel) / 2;
    if (k + 1 < 255 && s.edgeHist[k] < s.edgeHist[k + 1]) {
        // Climbs to the next peak and down to the valley behind it, no further than m - 3. Bin 255
        // is kept out because it holds the lowest level.
        int b = k + 1;
        const int stop = std::max(m - 3, 0);
        while (b < stop && b + 1 < 255 && s.edgeHist[b + 1] >= s.edgeHist[b]) ++b;
        while (b < stop && b + 1 < 255 && s.edgeHist[b + 1] <= s.edgeHist[b]) ++b;
        return b;
    }
    return k;
}

// Dark backing: the shadow cells at the top and bottom of each column and the ends of each row.
class DarkBorder {
  public:
    DarkBorder(uint8_t* lv, const uint8_t* bgm, int64_t w, int64_t h, const CellRect& r, int t, int th)
        : lv_(lv),
          bgm_(bgm),
          w_(w),
          h_(h),
          r_(r),
          t_(t),
          th_(th),
          xEnd_(std::min(r.x1, w)),
          yEnd_(std::min(r.y1, h)) {}

    // Columns go first and write into the level map, so the row steps already see the cells that
    // the columns turned into backing.
    void Run() {
        for (int64_t x = r_.x0; x < xEnd_; ++x) {
            ColumnTop(x);
            ColumnBottom(x);
        }
        for (int64_t y = r_.y0; y < yEnd_; ++y) {
            RowStart(y);
            RowEnd(y);
        }
    }

  private:
    int L(int64_t x, int64_t y) const { return lv_[y * w_ + x]; }
    int B(int64_t x, int64_t y) const { return bgm_[y * w_ + x]; }
    void Set(int64_t x, int64_t y) { lv_[y * w_ + x] = kBack; }

    // The first cell that is not backing counts as shadow if it is darker by more than t than a
    // 255 cell two rows on, or if it continues the backing above and the value four rows on is
    // more than th brighter. With t = 20, 60 against 120 passes. Up to two cells below it may then
    // follow.
    void ColumnTop(int64_t x) {
        int64_t y = r_.y0;
        while (y < yEnd_ && L(x, y) == kBack) ++y;
        if (y >= yEnd_) return;
        const bool first = y + 2 < h_ && B(x, y) + t_ < B(x, y + 2) && L(x, y + 2) == kFilled;
        const bool second = y >= 1 && y + 4 < h_ && B(x, y) < B(x, y - 1) + th_ && L(x, y - 1) == kBack &&
                            B(x, y) + th_ < B(x, y + 4);
        if (!(first || second)) return;
        Set(x, y);
        if (y + 3 < h_ && L(x, y + 1) != kFilled &&
            ((L(x, y + 2) == kFilled && B(x, y + 1) + t_ < B(x, y + 2)) ||
             (L(x, y + 3) == kFilled && B(x, y + 1) + t_ < B(x, y + 3))))
            Set(x, y + 1);
        if (y + 3 < h_ && L(x, y + 2) != kFilled && L(x, y + 3) == kFilled && B(x, y + 2) + t_ < B(x, y + 3))
            Set(x, y + 2);
    }

    // Mirrors ColumnTop from the last row upwards. y > 2 keeps y - 3 inside the grid, and y < h_ -
    // 1 makes y + 1 readable.
    void ColumnBottom(int64_t x) {
        int64_t y = std::min(r_.y1, h_ - 1);
        while (y > r_.y0 && L(x, y) == kBack) --y;
        if (!(y > r_.y0 && y > 2 && y < h_ - 1)) return;
        const bool first = B(x, y) + t_ < B(x, y - 2) && L(x, y - 2) == kFilled;
        const bool second =
            y > 4 && B(x, y) < B(x, y + 1) + th_ && L(x, y + 1) == kBack && B(x, y) + th_ < B(x, y - 4);
        if (!(first || second)) return;
        Set(x, y);
        if (L(x, y - 1) != kFilled && ((L(x, y - 2) == kFilled && B(x, y - 1) + t_ < B(x, y - 2)) ||
                                       (L(x, y - 3) == kFilled && B(x, y - 1) + t_ < B(x, y - 3))))
            Set(x, y - 1);
        if (L(x, y - 2) != kFilled && L(x, y - 3) == kFilled && B(x, y - 2) + t_ < B(x, y - 3)) Set(x, y - 2);
    }

    // A row gives up at most one cell at each end. The second test is stricter than in the
    // columns: the cell must be darker than the backing beside it, with no allowance of th.
    void RowStart(int64_t y) {
        int64_t x = r_.x0;
        while (x < xEnd_ && L(x, y) == kBack) ++x;
        if (x >= xEnd_) return;
        const bool first = x + 2 < w_ && B(x, y) + t_ < B(x + 2, y) && L(x + 2, y) == kFilled;
        const bool second = 1 < x && x + 4 < w_ && B(x, y) < B(x - 1, y) && L(x - 1, y) == kBack &&
                            B(x, y) + th_ < B(x + 4, y);
        if (first || second) Set(x, y);
    }

    void RowEnd(int64_t y) {
        int64_t x = std::min(r_.x1, w_ - 1);
        while (x > r_.x0 && L(x, y) == kBack) --x;
        if (!(x > r_.x0 && x > 2)) return;
        const bool first = B(x, y) + t_ < B(x - 2, y) && L(x - 2, y) == kFilled;
        const bool second = x > 4 && x + 1 < w_ && B(x, y) < B(x + 1, y) && L(x + 1, y) == kBack &&
                            B(x, y) + th_ < B(x - 4, y);
        if (first || second) Set(x, y);
    }

    uint8_t* lv_;
    const uint8_t* bgm_;
    const int64_t w_, h_;
    const CellRect& r_;
    const int t_, th_;
    const int64_t xEnd_, yEnd_;
};

void ConfirmDarkBorder(uint8_t* lv, const uint8_t* bgm, int64_t w, int64_t h, const CellRect& r, int t,
                       int th) {
    DarkBorder(lv, bgm, w, h, r, t, th).Run();
}

// Bright backing: cells of level 0 along the rectangle's edges whose block value lies in (a, b).
void ConfirmBrightBorder(uint8_t* lv, const uint8_t* bgm, int64_t w, int64_t h, const CellRect& r,
                         int background, int paper) {
    // With background 200 and paper 100, a is 150 and b is 215, so block values 151 to 214
    // qualify.
    const int b = static_cast<uint8_t>(background + 15);
    const int a = static_cast<uint8_t>((background + paper) / 2);
    const auto level = static_cast<uint8_t>(std::min(paper, 128));
    auto walk = [&](int64_t x, int64_t y, int64_t dx, int64_t dy) {
        // A walk ends at the first cell that fails, so only an unbroken run from its start
        // changes; the grid bounds it, not the rectangle.
        for (; x >= 0 && x < w && y >= 0 && y < h; x += dx, y += dy) {
            const int64_t c = y * w + x;
            if (lv[c] != 0 || !(bgm[c] > a && bgm[c] < b)) return;
            lv[c] = level;
        }
    };
    walk(r.x0, r.y0, 1, 0);
    walk(r.x0, r.y1 - 1, 1, 0);
    walk(r.x0, r.y0, 0, 1);
    walk(r.x1, r.y0, 0, 1);
}

// Level filter of the inner cells into the work copy, then back into the level map.
void FilterLevels(uint8_t* lv, uint8_t* work, int64_t w, int64_t h) {
    std::memcpy(work, lv, static_cast<size_t>(w * h));
    for (int64_t y = 1; y + 1 < h; ++y) {
        for (int64_t x = 1; x + 1 < w; ++x) {
            const int64_t c = y * w + x;
            if (work[c] == kFilled) {
                // A 255 cell with another 255 beside or above it becomes 254; otherwise it takes
                // its left neighbour's level, so a single one between 90 and 70 becomes 90.
                // Neighbours are read from work, with the changes made so far.
                const bool bright = work[c - 1] == kFilled || work[c + 1] == kFilled ||
                                    work[c - w] == kFilled || work[c - w - 1] == kFilled ||
                                    work[c - w + 1] == kFilled;
                work[c] = bright ? kDiscarded : work[c - 1];
                continue;
            }
            bool spread = false;
            // A levelled cell spreads into a 255 cell directly below or above it, provided that
            // cell had a horizontal neighbour other than 255 in the unfiltered levels.
            if (work[c + w] == kFilled && (lv[c + w + 1] != kFilled || lv[c + w - 1] != kFilled)) {
                work[c + w] = lv[c];
                spread = true;
            }
            if (work[c - w] == kFilled && (lv[c - w + 1] != kFilled || lv[c - w - 1] != kFilled)) {
                work[c - w] = lv[c];
                spread = true;
            }
            if (!spread && lv[c - 1] == kFilled && lv[c + 1] == kFilled && work[c - w] == kFilled &&
                work[c + w] == kFilled)
                work[c] = kDiscarded;
        }
    }
    // Both maps are equal from here on and no inner cell is left at 255, so only the outermost
    // rows and columns can look already filled to the first fill.
    std::memcpy(lv, work, static_cast<size_t>(w * h));
}

void WriteBlock(uint8_t* region, const ScanEye2Geometry& g, int64_t x, int64_t y, uint8_t v) {
    const int64_t tw = static_cast<int64_t>(g.thumbWidth);
    uint8_t* p = region + (g.margin + 2 * y) * tw + g.margin + 2 * x;
    p[0] = p[1] = p[tw] = p[tw + 1] = v;
}

}  // namespace

void FlatColorSetDepthBudget(int depth) {
    // Falling back to the default for zero and negative values also keeps the budget at 1 or more,
    // which the fills need in order to end.
    gDepthBudget = depth <= 0 ? kDefaultDepthBudget : depth;
}

// The border is confirmed on the unfiltered levels, then the filter sets up the work map that the
// fills consume. ERR_LOWMEMORY leaves the region plane partly written; budget is set even for an
// empty grid.
long FlatColor(const FlatColorInput& in, const ScanEye2Geometry& g, int t, int th, int* budget) {
    const int64_t w = static_cast<int64_t>(g.halfWidth);
    const int64_t h = static_cast<int64_t>(g.halfHeight);
    const CellRect& r = in.half;
    *budget = gDepthBudget;
    MDBG(1, "", "", "%d:[%s:%d] %s in - backgroundcolor:%d\n", 0, "FlatColor", __LINE__, "FlatColor",
         in.background);
    if (w == 0 || h == 0) return 0;
    if (in.background < 128) {
        ConfirmDarkBorder(in.levelMap, in.backgroundMap, w, h, r, t, th);
    } else if (!(r.y0 <= 0 && r.y1 >= h - 1)) {
        // Bright backing is looked for only when the rectangle leaves rows of the grid free above
        // or below it.
        ConfirmBrightBorder(in.levelMap, in.backgroundMap, w, h, r, in.background, in.valleys[9]);
    }
    Log("- confirmed area", __LINE__);
    FilterLevels(in.levelMap, in.work, w, h);

    for (int64_t y = 0; y < std::min(r.y0, h); ++y) {
        for (int64_t x = 0; x < w; ++x) WriteBlock(in.region, g, x, y, in.levelMap[y * w + x]);
    }
    const int64_t lastCol = std::min(r.x1, w - 1);
    const int64_t lastRow = std::min(r.y1, h - 1);
    Filler filler(in, Grid{w, h}, r, gDepthBudget);
    RegionStats stats;
    const int64_t cells = static_cast<int64_t>(g.thumbWidth * g.thumbHeight / 4);
    for (int64_t y = std::max<int64_t>(r.y0, 0); y <= lastRow; ++y) {
        for (int64_t x = 0; x < std::min(r.x0, w); ++x)
            WriteBlock(in.region, g, x, y, in.levelMap[y * w + x]);
        for (int64_t x = std::max<int64_t>(r.x0, 0); x <= lastCol; ++x) {
            const int64_t c = y * w + x;
            const int level = in.levelMap[c];
            if (in.work[c] != kFilled && level != kBack) {
                // The first cell sets the level of the whole region for the measuring fill:
                // anything below 16 becomes 15, and 254 becomes 127.
                const auto e = static_cast<uint8_t>(level < 16 ? 15 : level == kDiscarded ? 127 : level);
                stats.Reset();
                if (!filler.Measure(x, y, e, g, &stats)) return ERR_LOWMEMORY;
                int n = e;
                if (stats.edgeCount > 0 && stats.otherCount > 0) {
                    const int hv = RegionThreshold(stats, t, th, in.valleys[0]);
                    const int xv = std::max(hv, 15);
                    // A threshold of 128 or more turns into 127 when it exceeds 198 or the cells
                    // outside the strong edges make up at least 60 percent of the grid, 6000 of
                    // 10000.
                    auto bright = [&](int v) {
                        return hv >= 128 &&
                                       (xv > 198 || 5 * static_cast<int64_t>(stats.otherCount) >= 3 * cells)
                                   ? 127
                                   : v;
                    };
                    if (e != xv) {
                        n = bright(xv);
                    } else {
                        // A step of one is below the relabelling limit, so in this case the level
                        // can change only when bright returns 127.
                        n = xv + 1 >= 128 ? bright(xv + 1) : xv + 1;
                    }
                    n = std::clamp(n, 0, 255);
                }
                // Differences up to 5 are ignored: a region filled with 90 keeps it when the
                // threshold comes out as 93.
                if (std::abs(n - e) > 5 && !filler.Relabel(x, y, e, static_cast<uint8_t>(n)))
                    return ERR_LOWMEMORY;
            }
            // The first cell of a region in raster order starts its fill, so the level is final
            // here and no block written earlier needs another visit.
            WriteBlock(in.region, g, x, y, in.levelMap[c]);
        }
        if (lastCol + 1 < w) {
            // The first column beyond the rectangle supplies the level for the whole rest of the
            // row.
            const uint8_t v = in.levelMap[y * w + lastCol + 1];
            for (int64_t x = lastCol + 1; x < w; ++x) WriteBlock(in.region, g, x, y, v);
        }
    }
    for (int64_t y = lastRow + 1; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) WriteBlock(in.region, g, x, y, in.levelMap[y * w + x]);
    }
    Log("out", __LINE__);
    return 0;
}
