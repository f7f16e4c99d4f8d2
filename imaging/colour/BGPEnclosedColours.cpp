// Background colours inside a picture become content: from the 50-dpi label plane (colour labels, 0 content,
// 255 dropped), the working image (lightness levels) and the colour table, each 4-connected region of samples
// of colours other than the paper's (the largest), of 25 samples or more, that touches the paper along less
// than a quarter of its bounding box's outline, or that lies off the page's edges with a lightness spread
// (10th to 90th percentile) above 12 levels, is set to 0 in the label plane and in the full-resolution mask
// (0 content), with the content samples connected to it, so that no step repaints it; a colour found only in
// such regions leaves the table.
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

// Lightness of a label sample: the mean of the 3 x 3 working pixels around its centre, (R + G + B) / 3.
class SampleLightness {
  public:
    SampleLightness(const BGPGrid& work, int32_t labelRes) : work_(work), labelRes_(labelRes) {}
    int32_t At(int32_t x, int32_t y) const {
        const int64_t cx = (int64_t{2 * x + 1} * work_.resolution) / (2 * labelRes_);
        const int64_t cy = (int64_t{2 * y + 1} * work_.resolution) / (2 * labelRes_);
        int64_t sum = 0, n = 0;
        for (int64_t j = std::max<int64_t>(0, cy - 1); j <= std::min<int64_t>(work_.height - 1, cy + 1); ++j)
            for (int64_t i = std::max<int64_t>(0, cx - 1); i <= std::min<int64_t>(work_.width - 1, cx + 1);
                 ++i) {
                const uint8_t* px = work_.data + j * work_.stride + i * work_.channels;
                sum += work_.channels == 1 ? px[0] * 3 : px[0] + px[1] + px[2];
                n += 3;
            }
        return n == 0 ? 0 : static_cast<int32_t>(sum / n);
    }

  private:
    const BGPGrid& work_;
    int32_t labelRes_;
};

// Flood of the label plane over the other colours: each region is judged by how much of its bounding box's
// outline (the sides off the page's edge) it shares with the paper, and, off the page's edges, by how flat
// its lightness is.
class EnclosedRegions {
  public:
    EnclosedRegions(uint8_t* label, int32_t w, int32_t h, int32_t stride, LabelKinds& kinds,
                    const SampleLightness& light, int32_t* queue, uint8_t* seen)
        : label_(label),
          w_(w),
          h_(h),
          stride_(stride),
          kinds_(kinds),
          light_(light),
          queue_(queue),
          seen_(seen) {}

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
                const bool enclosed = n >= kSmallest && (Enclosed() || Shaded(n));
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

    // A tint is flat but for noise; a picture's smooth part, off the page's edges, runs through levels (a
    // shade across the page reaches its edges). The spread is that of the 10th to the 90th percentile.
    bool Shaded(int32_t n) const {
        if (x0_ == 0 || y0_ == 0 || x1_ == w_ - 1 || y1_ == h_ - 1) return false;
        int32_t histogram[256] = {};
        for (int32_t i = 0; i < n; ++i)
            ++histogram[std::clamp(light_.At(queue_[i] % w_, queue_[i] / w_), 0, 255)];
        int32_t low = -1, high = -1, seen = 0;
        for (int32_t v = 0; v < 256; ++v) {
            seen += histogram[v];
            if (low < 0 && 10 * seen >= n) low = v;
            if (high < 0 && 10 * seen >= 9 * n) high = v;
        }
        return high - low > kFlat;
    }

    static constexpr int32_t kFlat = 12;

    uint8_t* label_;
    int32_t w_, h_, stride_;
    LabelKinds& kinds_;
    const SampleLightness& light_;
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
                               int32_t labelStride, const BGPGrid& work, uint8_t* mask, int32_t width,
                               int32_t height, int32_t maskStride, int32_t xRes, int32_t yRes) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (count == nullptr || table == nullptr || label == nullptr || mask == nullptr || w50 < 1 || h50 < 1 ||
        labelStride < w50 || work.data == nullptr || (work.channels != 1 && work.channels != 3) ||
        work.width < 1 || work.height < 1 || work.resolution < 1 || width < 1 || height < 1 ||
        maskStride < width || xRes < 1 || yRes < 1)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    if (*count < 2) return bgpOut(kLevelTrace, LM_HERE, 1);
    const uint64_t samples = uint64_t(w50) * uint64_t(h50);
    BGPWorkBlock block(samples * (sizeof(int32_t) + 1));
    if (block.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, block.bytes()));
    LabelKinds kinds(std::min(*count, 16), table);
    uint8_t* seen = block.get() + samples * sizeof(int32_t);
    const SampleLightness light(work, 50);
    EnclosedRegions regions(label, w50, h50, labelStride, kinds, light, block.as<int32_t>(), seen);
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
