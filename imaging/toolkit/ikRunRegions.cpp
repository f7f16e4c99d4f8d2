// Run-based region labelling of a byte mask: runs of set and of clear pixels joined to the 8-connected
// runs of their kind in the row above; a record's label is its parent link (set: index + 1, clear: index +
// 0x50000000), the root with the smallest index winning; non-roots are merged into their roots at the end.
#include <cstring>

#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

constexpr int32_t kClearBase = 0x50000000;
constexpr int32_t kGrowth = 2048;

// One list of run records (the map's first or second) and its labels.
class RunList {
  public:
    RunList(IKRegion*& records, int32_t& count, int32_t& capacity, int32_t base)
        : records_(records), count_(count), capacity_(capacity), base_(base) {}

    bool Owns(int32_t label) const {
        return base_ == 1 ? label >= 1 && label < kClearBase : label >= kClearBase;
    }
    int32_t IndexOf(int32_t label) const { return label - base_; }

    int32_t Root(int32_t index) const {
        while (IndexOf(records_[index].label) != index) index = IndexOf(records_[index].label);
        return index;
    }

    // A new root record for a run; -1 when the list cannot grow.
    int32_t Add(int32_t start, int32_t length, int32_t row) {
        if (count_ == capacity_ && !Grow()) return -1;
        const int32_t index = count_++;
        records_[index] = IKRegion{index + base_, start, row, 0, 0, length, 1, length, 0, 0};
        return index;
    }

    IKRegion& At(int32_t index) { return records_[index]; }
    int32_t Count() const { return count_; }
    int32_t LabelOf(int32_t index) const { return index + base_; }

    // Merges every non-root into its root, last record first, and removes it.
    void Compact(int32_t* labels, int32_t width) {
        for (int32_t i = count_ - 1; i >= 0; --i) {
            if (IndexOf(records_[i].label) == i) continue;
            const IKRegion merged = records_[i];
            IKRegion& root = records_[Root(i)];
            const int32_t right = Max(root.left + root.width, merged.left + merged.width) - 1;
            const int32_t bottom = Max(root.top + root.height, merged.top + merged.height) - 1;
            root.left = Min(root.left, merged.left);
            root.top = Min(root.top, merged.top);
            root.width = right - root.left + 1;
            root.height = bottom - root.top + 1;
            root.pixelCount += merged.pixelCount;
            const int32_t own = LabelOf(i);
            for (int32_t y = merged.top; y < merged.top + merged.height; ++y)
                for (int32_t x = merged.left; x < merged.left + merged.width; ++x) {
                    int32_t& cell = labels[int64_t{y} * width + x];
                    if (cell == own) cell = root.label;
                }
            std::memmove(records_ + i, records_ + i + 1, sizeof(IKRegion) * size_t(count_ - i - 1));
            --count_;
        }
    }

  private:
    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    static int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

    bool Grow() {
        auto* grown = static_cast<IKRegion*>(
            AllocateMemory(nullptr, uint64_t(capacity_ + kGrowth) * sizeof(IKRegion), kAllocZeroFill));
        if (grown == nullptr) return false;
        if (count_ > 0) std::memcpy(grown, records_, sizeof(IKRegion) * size_t(count_));
        FreeMemory(records_);
        records_ = grown;
        capacity_ += kGrowth;
        return true;
    }

    IKRegion*& records_;
    int32_t& count_;
    int32_t& capacity_;
    int32_t base_;
};

class RunLabeller {
  public:
    RunLabeller(const uint8_t* mask, int32_t width, int32_t height, uint8_t bits, IKRegionMap* map)
        : mask_(mask),
          width_(width),
          height_(height),
          bits_(bits),
          map_(map),
          set_(map->firstList, map->firstCount, map->firstCapacity, 1),
          clear_(map->secondList, map->secondCount, map->secondCapacity, kClearBase) {}

    int32_t Run(bool setRuns, bool clearRuns) {
        for (int32_t y = 0; y < height_; ++y) {
            const uint8_t* row = mask_ + int64_t{y} * width_;
            for (int32_t x = 0; x < width_;) {
                const bool set = (row[x] & bits_) != 0;
                int32_t end = x;
                while (end + 1 < width_ && ((row[end + 1] & bits_) != 0) == set) ++end;
                if (set ? setRuns : clearRuns) {
                    if (!Join(set ? set_ : clear_, x, end, y)) return kIKNoMemory;
                }
                x = end + 1;
            }
        }
        set_.Compact(map_->labels, width_);
        clear_.Compact(map_->labels, width_);
        return kIKOk;
    }

  private:
    int32_t& Cell(int32_t x, int32_t y) { return map_->labels[int64_t{y} * width_ + x]; }

    // Joins the run [start, end] of row y to the runs of its kind above it, or starts a record.
    bool Join(RunList& list, int32_t start, int32_t end, int32_t y) {
        int32_t winner = -1;
        if (y > 0) {
            for (int32_t x = start > 0 ? start - 1 : 0; x <= end + 1 && x < width_; ++x) {
                const int32_t label = Cell(x, y - 1);
                if (!list.Owns(label)) continue;
                const int32_t root = list.Root(list.IndexOf(label));
                if (winner < 0 || root < winner) winner = root;
            }
        }
        const int32_t length = end - start + 1;
        if (winner < 0) {
            const int32_t index = list.Add(start, length, y);
            if (index < 0) return false;
            Paint(start, end, y, list.LabelOf(index));
            return true;
        }
        // Every record on the chains from the labels above now points at the winner.
        for (int32_t x = start > 0 ? start - 1 : 0; x <= end + 1 && x < width_; ++x) {
            const int32_t label = Cell(x, y - 1);
            if (!list.Owns(label)) continue;
            for (int32_t i = list.IndexOf(label);;) {
                const int32_t next = list.IndexOf(list.At(i).label);
                list.At(i).label = list.LabelOf(winner);
                if (next == i) break;
                i = next;
            }
        }
        IKRegion& w = list.At(winner);
        const int32_t right = w.left + w.width - 1 > end ? w.left + w.width - 1 : end;
        if (start < w.left) w.left = start;
        w.width = right - w.left + 1;
        w.height = y - w.top + 1;
        w.pixelCount += length;
        Paint(start, end, y, list.LabelOf(winner));
        return true;
    }

    void Paint(int32_t start, int32_t end, int32_t y, int32_t label) {
        for (int32_t x = start; x <= end; ++x) Cell(x, y) = label;
    }

    const uint8_t* mask_;
    int32_t width_, height_;
    uint8_t bits_;
    IKRegionMap* map_;
    RunList set_, clear_;
};

}  // namespace

int32_t ikLabelRunRegions(const uint8_t* mask, int32_t width, int32_t height, uint32_t flags, uint8_t bits,
                          IKRegionMap* map) {
    if (width <= 0 || height <= 0) return kIKBadArgument;
    const uint64_t n = ikPixelCount(width, height);
    if (map->labels == nullptr || ikPixelCount(map->width, map->height) < n) {
        FreeMemory(map->labels);
        map->labels = static_cast<int32_t*>(AllocateMemory(nullptr, n * 4, kAllocZeroFill));
        if (map->labels == nullptr) return kIKNoMemory;
    } else {
        // A reused label image holds no label of a kind that is not asked for.
        std::memset(map->labels, 0, n * 4);
    }
    map->width = width;
    map->height = height;
    map->firstCount = 0;
    map->secondCount = 0;
    return RunLabeller(mask, width, height, bits, map).Run((flags & 1) != 0, (flags & 0x50000000) != 0);
}
