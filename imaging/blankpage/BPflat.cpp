// Flat-paper test of the blank-page decision: from the scaled page after the background fill (about 50 dpi,
// one gray byte a cell, 0..255) and its darkest map (not filled), whether the sheet's paper keeps one level
// across the sheet. Set aside: cells darker than 80 (a dark backing) and whitened cells (255 after the fill)
// whose darkest pixel is darker than 80 or lighter than the paper by more than the spread (the filled
// backing, light or dark). A whitened cell of another level is content the fill took for backing and counts
// at its darkest level. On a light-backing scanner (BackgroundColor 128 or more) the cells joined to the
// page's frame through cells within 6 levels of the frame's median are a backing the fill left, set aside
// too. The sheet is read in blocks of 4 mm; a block counts when no set-aside cell lies within 4 mm of it (the
// sheet's border, its rim and holes), and its level is the median of its cells. Paper noise, texture,
// bleed-through and specks leave a block's median at the paper's; a picture without any sharp edge (a soft
// photo filling the sheet) moves it. On a colour page each byte of the source's pixels, sampled at the cells,
// is read in the same blocks too: a picture can keep one gray level and change its colour.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "blankpage/BPstages.h"

namespace {

// Levels a block's median may lie from the paper's, and the share of blocks that may lie further.
constexpr int kLevelSpread = 8;
constexpr int kOffShare = 4;  // percent
// Levels a light backing's cells lie from the frame's.
constexpr int kFrameSpread = 6;
// Fewer counted blocks than this say nothing about the paper.
constexpr int kMinBlocks = 16;

class FlatPaper {
  public:
    FlatPaper(const BlankPage& bp, const BPSource& src, int scale)
        : bp_(bp),
          src_(src),
          scale_(std::max(1, scale)),
          x0_(bp.margin),
          y0_(bp.margin),
          x1_(bp.W - bp.margin),
          y1_(bp.H - bp.margin),
          block_(std::max(3, bp.fiveMm * 4 / 5)),
          ring_(std::max(3, bp.fiveMm * 4 / 5)) {}

    bool Flat() {
        if (x1_ - x0_ < block_ || y1_ - y0_ < block_) return true;
        paper_ = CellPaper();
        if (bp_.bgc >= 128) MarkLightBacking();
        SetAsideSums();
        const int planes = src_.pixelSize == 1 ? 1 : 1 + src_.pixelSize;
        std::vector<int> levels[kPlanes];
        for (int by = y0_; by + block_ <= y1_; by += block_) {
            for (int bx = x0_; bx + block_ <= x1_; bx += block_) {
                if (!Clear(bx, by)) continue;
                for (int k = 0; k < planes; ++k) levels[k].push_back(Median(bx, by, k));
            }
        }
        if (static_cast<int>(levels[0].size()) < kMinBlocks) return true;
        std::vector<uint8_t> off(levels[0].size(), 0);
        for (int k = 0; k < planes; ++k) {
            std::vector<int> sorted = levels[k];
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            const int paper = sorted[sorted.size() / 2];
            for (size_t i = 0; i < off.size(); ++i)
                off[i] |= std::abs(levels[k][i] - paper) > kLevelSpread ? 1 : 0;
        }
        const int64_t offCount = std::count(off.begin(), off.end(), 1);
        return offCount * 100 <= int64_t{kOffShare} * static_cast<int64_t>(off.size());
    }

  private:
    static constexpr int kBacking = 80;
    int Page(int x, int y) const { return bp_.page[int64_t{y} * bp_.W + x]; }
    int Darkest(int x, int y) const {
        return bp_.darkest != nullptr ? bp_.darkest[int64_t{y} * bp_.W + x] : 255;
    }
    // The median level of the sheet's cells the fill left.
    int CellPaper() {
        int hist[256] = {};
        int64_t n = 0;
        for (int y = y0_; y < y1_; ++y) {
            for (int x = x0_; x < x1_; ++x) {
                const int v = Page(x, y);
                if (v >= kBacking && v < 255) ++hist[v], ++n;
            }
        }
        int64_t seen = 0;
        for (int v = kBacking; v < 255; ++v) {
            seen += hist[v];
            if (2 * seen >= n) return v;
        }
        return 255;
    }
    // A light backing the fill left: the cells joined to the page's frame (outside the inner margin)
    // through cells within a few levels of the frame's median level.
    void MarkLightBacking() {
        const int W = bp_.W, H = bp_.H;
        auto inFrame = [&](int x, int y) { return x < x0_ || y < y0_ || x >= x1_ || y >= y1_; };
        std::vector<int> frame;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (inFrame(x, y)) frame.push_back(Level(x, y));
            }
        }
        if (frame.empty()) return;
        std::nth_element(frame.begin(), frame.begin() + frame.size() / 2, frame.end());
        const int level = frame[frame.size() / 2];
        auto near = [&](int x, int y) { return std::abs(Level(x, y) - level) <= kFrameSpread; };
        backing_.assign(size_t(W) * H, 0);
        std::vector<int> stack;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (!inFrame(x, y) || !near(x, y) || backing_[size_t(y) * W + x] != 0) continue;
                backing_[size_t(y) * W + x] = 1;
                stack.assign(1, y * W + x);
                while (!stack.empty()) {
                    const int at = stack.back();
                    stack.pop_back();
                    const int cx = at % W, cy = at / W;
                    const int nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
                    for (int k = 0; k < 4; ++k) {
                        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H) continue;
                        const size_t i = size_t(ny[k]) * W + nx[k];
                        if (backing_[i] != 0 || !near(nx[k], ny[k])) continue;
                        backing_[i] = 1;
                        stack.push_back(int(i));
                    }
                }
            }
        }
    }
    bool Aside(int x, int y) const {
        if (!backing_.empty() && backing_[size_t(y) * bp_.W + x] != 0) return true;
        const int v = Page(x, y);
        if (v < kBacking) return true;
        if (v != 255) return false;
        const int d = Darkest(x, y);
        return d < kBacking || d > paper_ + kLevelSpread;
    }
    // A cell's level: whitened content counts at its darkest pixel.
    int Level(int x, int y) const {
        const int v = Page(x, y);
        return v == 255 ? std::min(v, Darkest(x, y)) : v;
    }
    // Summed counts of set-aside cells over the inner area, one row and column of zeros in front.
    void SetAsideSums() {
        const int w = x1_ - x0_, h = y1_ - y0_;
        sums_.assign(size_t(w + 1) * (h + 1), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                sums_[size_t(y + 1) * (w + 1) + x + 1] =
                    (Aside(x0_ + x, y0_ + y) ? 1 : 0) + sums_[size_t(y) * (w + 1) + x + 1] +
                    sums_[size_t(y + 1) * (w + 1) + x] - sums_[size_t(y) * (w + 1) + x];
            }
        }
    }
    // No set-aside cell in the block grown by the ring (clipped to the inner area).
    bool Clear(int bx, int by) const {
        const int w = x1_ - x0_;
        const int l = std::max(x0_, bx - ring_) - x0_, t = std::max(y0_, by - ring_) - y0_;
        const int r = std::min(x1_, bx + block_ + ring_) - x0_, b = std::min(y1_, by + block_ + ring_) - y0_;
        const int32_t n = sums_[size_t(b) * (w + 1) + r] - sums_[size_t(t) * (w + 1) + r] -
                          sums_[size_t(b) * (w + 1) + l] + sums_[size_t(t) * (w + 1) + l];
        return n == 0;
    }
    // The median of a block in plane k: 0 the scaled page, 1 + c byte c of the source's pixels.
    int Median(int bx, int by, int k) {
        cells_.clear();
        for (int y = by; y < by + block_; ++y) {
            for (int x = bx; x < bx + block_; ++x)
                cells_.push_back(k == 0 ? Level(x, y) : src_.C(x * scale_, y * scale_, k - 1));
        }
        std::nth_element(cells_.begin(), cells_.begin() + cells_.size() / 2, cells_.end());
        return cells_[cells_.size() / 2];
    }

    static constexpr int kPlanes = 5;
    const BlankPage& bp_;
    const BPSource& src_;
    const int scale_;
    const int x0_, y0_, x1_, y1_, block_, ring_;
    int paper_ = 255;
    std::vector<uint8_t> backing_;
    std::vector<int32_t> sums_;
    std::vector<int> cells_;
};

}  // namespace

bool BPFlatPaper(const BlankPage& bp, const BPSource& src, int scale) {
    FlatPaper flat(bp, src, scale);
    return flat.Flat();
}
