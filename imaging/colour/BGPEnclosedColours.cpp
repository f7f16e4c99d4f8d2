// Background colours enclosed by content become content: from the 50-dpi label plane (colour labels, 0
// content, 255 dropped) and the colour table, each 4-connected region of samples of colours other than the
// paper's (the largest), of 25 samples or more, that touches the paper along less than a quarter of its
// bounding box's outline is set to 0 in the label plane and in the full-resolution mask (0 content), with the
// content samples connected to it, so that no step repaints it; a colour found only in such regions leaves
// the table.
#include <algorithm>
#include <cstring>

#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelTrace = 0x80000005;
constexpr int kMargin = 8;

// The paper's label (the colour that covers the largest area) and the labels of the other colours, with
// what the flood found of each.
class LabelKinds {
  public:
    LabelKinds(int32_t count, const BGP_COLORINFO* table) {
        int32_t largest = 1;
        for (int32_t k = 2; k <= count; ++k)
            if (table[k].lRegionSizeRatio > table[largest].lRegionSizeRatio) largest = k;
        for (int32_t k = 1; k <= count; ++k) {
            const int32_t l = table[k].lIndex;
            if (l >= 1 && l <= 127) kind_[l] = k == largest ? kPaper : kOther;
        }
    }
    bool Paper(uint8_t l) const { return kind_[l] == kPaper; }
    bool Other(uint8_t l) const { return kind_[l] == kOther; }
    void Found(uint8_t l, bool enclosed) { (enclosed ? enclosed_ : open_)[l] = true; }
    // Every region of the colour lies inside a picture: it is no background colour.
    bool OnlyEnclosed(int32_t l) const { return l >= 1 && l <= 127 && enclosed_[l] && !open_[l]; }

  private:
    static constexpr uint8_t kNone = 0, kPaper = 1, kOther = 2;
    uint8_t kind_[256] = {};
    bool open_[256] = {}, enclosed_[256] = {};
};

// Flood of the label plane over the other colours: each region is judged by how much of its bounding box's
// outline (the sides off the page's edge) it shares with the paper.
class EnclosedRegions {
  public:
    EnclosedRegions(uint8_t* label, int32_t w, int32_t h, int32_t stride, LabelKinds& kinds, int32_t* queue,
                    uint8_t* seen)
        : label_(label), w_(w), h_(h), stride_(stride), kinds_(kinds), queue_(queue), seen_(seen) {}

    static constexpr uint8_t kCleared = 2;
    // A picture's flat part covers at least 0.1 x 0.1 in; a letter's counter is smaller.
    static constexpr int32_t kSmallest = 25;

    // Sets the samples of every enclosed region to 0 (kCleared in the seen plane); the number set.
    int64_t Clear() {
        int64_t cleared = 0;
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                if (seen_[int64_t{y} * w_ + x] != 0 || !kinds_.Other(Label(x, y))) continue;
                const int32_t n = Flood(x, y);
                const bool enclosed = n >= kSmallest && Enclosed();
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t px = queue_[i] % w_, py = queue_[i] / w_;
                    kinds_.Found(Label(px, py), enclosed);
                    if (!enclosed) continue;
                    label_[py * int64_t{stride_} + px] = 0;
                    seen_[queue_[i]] = kCleared;
                }
                if (enclosed) cleared += n;
            }
        return cleared == 0 ? 0 : cleared + Spread();
    }

  private:
    uint8_t Label(int32_t x, int32_t y) const { return label_[y * int64_t{stride_} + x]; }

    // The picture around an enclosed region: the content and dropped samples connected to it (its darker
    // parts, and lighter ones that are content at this resolution but not in the full-resolution mask) are
    // cleared too; the regions found open stay as they are.
    int64_t Spread() {
        int32_t tail = 0;
        for (int32_t at = 0; at < w_ * h_; ++at)
            if (seen_[at] == kCleared) queue_[tail++] = at;
        const int32_t first = tail;
        static const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
        for (int32_t head = 0; head < tail; ++head) {
            const int32_t x = queue_[head] % w_, y = queue_[head] / w_;
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + kDx[d], ny = y + kDy[d];
                if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) continue;
                const int32_t at = ny * w_ + nx;
                const uint8_t l = Label(nx, ny);
                if (seen_[at] == kCleared || kinds_.Paper(l) || kinds_.Other(l)) continue;
                seen_[at] = kCleared;
                label_[ny * int64_t{stride_} + nx] = 0;
                queue_[tail++] = at;
            }
        }
        return tail - first;
    }

    int32_t Flood(int32_t x0, int32_t y0) {
        paper_ = 0;
        x0_ = x1_ = x0, y0_ = y1_ = y0;
        int32_t head = 0, tail = 0;
        queue_[tail++] = y0 * w_ + x0;
        seen_[int64_t{y0} * w_ + x0] = 1;
        static const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
        while (head < tail) {
            const int32_t p = queue_[head++];
            const int32_t x = p % w_, y = p / w_;
            x0_ = std::min(x0_, x), x1_ = std::max(x1_, x), y0_ = std::min(y0_, y), y1_ = std::max(y1_, y);
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + kDx[d], ny = y + kDy[d];
                if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) continue;
                const uint8_t l = Label(nx, ny);
                const int32_t at = ny * w_ + nx;
                if (kinds_.Other(l)) {
                    if (seen_[at] == 0) seen_[at] = 1, queue_[tail++] = at;
                } else if (kinds_.Paper(l)) {
                    ++paper_;
                }
            }
        }
        return tail;
    }

    // A patch of the paper's texture or a tint touches the paper along most of its outline; a picture's
    // flat part borders the picture, with at most a gap where its edge was too faint to be content.
    bool Enclosed() const {
        const int64_t bw = x1_ - x0_ + 1, bh = y1_ - y0_ + 1;
        const int64_t outline =
            (y0_ > 0 ? bw : 0) + (y1_ < h_ - 1 ? bw : 0) + (x0_ > 0 ? bh : 0) + (x1_ < w_ - 1 ? bh : 0);
        return 4 * paper_ < outline;
    }

    uint8_t* label_;
    int32_t w_, h_, stride_;
    LabelKinds& kinds_;
    int32_t* queue_;
    uint8_t* seen_;
    int64_t paper_ = 0;
    int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
};

// Drops from the table the colours whose every region was enclosed; the slots behind move down.
int32_t DropEnclosedColours(int32_t count, BGP_COLORINFO* table, const LabelKinds& kinds) {
    int32_t kept = 1;
    for (int32_t k = 1; k <= count; ++k) {
        if (kinds.OnlyEnclosed(table[k].lIndex)) continue;
        if (kept != k) table[kept] = table[k];
        ++kept;
    }
    for (int32_t k = kept; k <= count; ++k) std::memset(&table[k], 0, sizeof(BGP_COLORINFO));
    return kept - 1;
}

// Full-resolution mask pixels whose sample was cleared become content.
void MarkContent(const BGPGrid& seen, uint8_t* mask, int32_t width, int32_t height, int32_t stride,
                 int32_t xRes, int32_t yRes, int32_t* cols, int32_t* rows) {
    bgpGetPosition(cols, xRes, seen.resolution, width, seen.width, kMargin, 12);
    bgpGetPosition(rows, yRes, seen.resolution, height, seen.height, kMargin, 12);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* l = seen.data + int64_t{rows[y]} * seen.stride;
        uint8_t* m = mask + y * stride;
        for (int64_t x = 0; x < width; ++x)
            if (l[cols[x]] == EnclosedRegions::kCleared) m[x] = 0;
    }
}

}  // namespace

int32_t bgpKeepEnclosedColours(int32_t* count, BGP_COLORINFO* table, uint8_t* label, int32_t w50, int32_t h50,
                               int32_t labelStride, uint8_t* mask, int32_t width, int32_t height,
                               int32_t maskStride, int32_t xRes, int32_t yRes) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (count == nullptr || table == nullptr || label == nullptr || mask == nullptr || w50 < 1 || h50 < 1 ||
        labelStride < w50 || width < 1 || height < 1 || maskStride < width || xRes < 1 || yRes < 1)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    if (*count < 2) return bgpOut(kLevelTrace, LM_HERE, 1);
    const uint64_t samples = uint64_t(w50) * uint64_t(h50);
    BGPWorkBlock block(samples * (sizeof(int32_t) + 1));
    if (block.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, block.bytes()));
    LabelKinds kinds(std::min(*count, 16), table);
    uint8_t* seen = block.get() + samples * sizeof(int32_t);
    EnclosedRegions regions(label, w50, h50, labelStride, kinds, block.as<int32_t>(), seen);
    if (regions.Clear() == 0) return bgpOut(kLevelTrace, LM_HERE, 1);
    *count = DropEnclosedColours(std::min(*count, 16), table, kinds);
    BGPWorkBlock positions(uint64_t(width + height + 4 * kMargin) * sizeof(int32_t));
    if (positions.get() == nullptr)
        return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, positions.bytes()));
    int32_t* cols = positions.as<int32_t>() + kMargin;
    int32_t* rows = cols + width + 2 * kMargin;
    const BGPGrid grid{seen, 1, w50, h50, w50, 50};
    MarkContent(grid, mask, width, height, maskStride, xRes, yRes, cols, rows);
    return bgpOut(kLevelTrace, LM_HERE, 1);
}
