// Sheet step of the blank-page decision: from the scaled page before the background fill (about 50 dpi, one
// gray byte a cell, 0..255) and its darkest map, where the sheet lies on the scanner's backing. Backing is a
// cell joined (8-connected) to the page's frame through cells darker than 80 (a dark backing, as the
// background fill takes it) or, on a light-backing scanner (BackgroundColor 128 or more), through cells
// within 6 levels of the frame's median level; a light backing stands only when the cells 5 to 7 mm inside it
// (the sheet's paper past a rim) keep one level, 80 % of them within 8 levels of their median, at least 12
// levels under the backing's, and the sheet covers a tenth of the page (a picture, a stamp or a gray block on
// paper of the backing's level is not a sheet on a backing). For each cell, the chamfer distance (3 a step, 4
// a diagonal step) to the nearest backing cell or past the page's edge: a sheet smaller than the window has
// its border, its rim and its punch holes there, not at the page's edge. The darkest map's paper level is
// read from the cells off the backing.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "blankpage/BPstages.h"

namespace {

constexpr int kDarkBacking = 80;
constexpr int kFrameSpread = 6;
constexpr int kLightGap = 12;
constexpr int kBorderSpread = 8;
constexpr int kBorderShare = 80;     // percent
constexpr int64_t kSheetShare = 10;  // the sheet covers at least 1 / kSheetShare of the page

class SheetOnBacking {
  public:
    explicit SheetOnBacking(BlankPage& bp) : bp_(bp), W_(bp.W), H_(bp.H) {}

    void Find() {
        backing_.assign(size_t(W_) * H_, 0);
        FloodFromFrame([](int v) { return v < kDarkBacking; }, 1);
        if (bp_.bgc >= 128) {
            const int frame = FrameLevel();
            FloodFromFrame([&](int v) { return v >= kDarkBacking && std::abs(v - frame) <= kFrameSpread; },
                           2);
            Distances();
            if (SheetBorderUnder(frame)) {
                DarkMode();
                return;
            }
            for (uint8_t& b : backing_) b = b == 2 ? 0 : b;
        }
        Distances();
        DarkMode();
    }

  private:
    size_t At(int x, int y) const { return size_t(y) * size_t(W_) + size_t(x); }
    int Page(int x, int y) const { return bp_.page[At(x, y)]; }
    bool Frame(int x, int y) const { return x == 0 || y == 0 || x == W_ - 1 || y == H_ - 1; }
    // The median level of the page's frame.
    int FrameLevel() const {
        int hist[256] = {};
        int n = 0;
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                if (Frame(x, y)) ++hist[Page(x, y)], ++n;
            }
        }
        return Median(hist, n);
    }
    static int Median(const int* hist, int n) {
        int seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += hist[v];
            if (2 * seen >= n) return v;
        }
        return 255;
    }
    // The cells 5 to 7 mm inside the backing keep one level, well under the backing's.
    bool SheetBorderUnder(int frame) const {
        const int ring = std::max(1, bp_.fiveMm);
        int hist[256] = {};
        int n = 0;
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                const int d = bp_.sheetBorder[At(x, y)];
                if (d < 3 * ring || d >= 3 * (ring + 2)) continue;
                ++hist[Page(x, y)];
                ++n;
            }
        }
        // A sheet covers a tenth of the window at least (a stamp or a block on paper of the backing's
        // level is no sheet).
        const int64_t off = std::count(backing_.begin(), backing_.end(), uint8_t{0});
        if (n == 0 || off * kSheetShare < int64_t(backing_.size())) return false;
        const int level = Median(hist, n);
        int near = 0;
        for (int v = std::max(0, level - kBorderSpread); v <= std::min(255, level + kBorderSpread); ++v)
            near += hist[v];
        return frame - level >= kLightGap && near * 100 >= kBorderShare * n;
    }
    // Marks with `mark` the cells joined to the frame through cells `take` accepts.
    template <class Take>
    void FloodFromFrame(Take take, uint8_t mark) {
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                if (Frame(x, y) && backing_[At(x, y)] == 0 && take(Page(x, y))) Flood(x, y, take, mark);
            }
        }
    }
    template <class Take>
    void Flood(int x, int y, Take take, uint8_t mark) {
        backing_[At(x, y)] = mark;
        stack_.assign(1, y * W_ + x);
        while (!stack_.empty()) {
            const int at = stack_.back();
            stack_.pop_back();
            const int cx = at % W_, cy = at / W_;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= W_ || ny >= H_ || backing_[At(nx, ny)] != 0 ||
                        !take(Page(nx, ny)))
                        continue;
                    backing_[At(nx, ny)] = mark;
                    stack_.push_back(ny * W_ + nx);
                }
            }
        }
    }
    // Two chamfer passes; a neighbour past the page's edge is at 0.
    void Distances() {
        std::vector<uint16_t>& d = bp_.sheetBorder;
        d.assign(size_t(W_) * H_, 0);
        auto get = [&](int x, int y) -> int {
            return x < 0 || y < 0 || x >= W_ || y >= H_ ? 0 : d[At(x, y)];
        };
        for (int y = 0; y < H_; ++y) {
            for (int x = 0; x < W_; ++x) {
                if (backing_[At(x, y)] != 0) continue;
                const int v = std::min({get(x - 1, y) + 3, get(x, y - 1) + 3, get(x - 1, y - 1) + 4,
                                        get(x + 1, y - 1) + 4, 65535});
                d[At(x, y)] = static_cast<uint16_t>(v);
            }
        }
        for (int y = H_ - 1; y >= 0; --y) {
            for (int x = W_ - 1; x >= 0; --x) {
                if (backing_[At(x, y)] != 0) continue;
                const int v = std::min({int(d[At(x, y)]), get(x + 1, y) + 3, get(x, y + 1) + 3,
                                        get(x + 1, y + 1) + 4, get(x - 1, y + 1) + 4});
                d[At(x, y)] = static_cast<uint16_t>(v);
            }
        }
    }
    void DarkMode() {
        if (bp_.darkest == nullptr) return;
        int hist[256] = {};
        for (size_t i = 0; i < backing_.size(); ++i) {
            if (backing_[i] == 0) ++hist[bp_.darkest[i]];
        }
        bp_.darkMode = 1;
        for (int v = 2; v < 255; ++v) {
            if (hist[v] > hist[bp_.darkMode]) bp_.darkMode = v;
        }
    }

    BlankPage& bp_;
    const int W_, H_;
    std::vector<uint8_t> backing_;
    std::vector<int> stack_;
};

}  // namespace

void BPFindSheet(BlankPage& bp) {
    if (bp.W <= 0 || bp.H <= 0) return;
    SheetOnBacking sheet(bp);
    sheet.Find();
}
