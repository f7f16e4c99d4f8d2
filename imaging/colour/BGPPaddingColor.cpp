// What each detected background colour is painted with: dark colours dropped, the dominant group chosen,
// painting colours set and the background step adjusted.
#include <algorithm>
#include <cstring>

#include "colour/BGPSteps.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000004;

// Colour table slots 1..count and the label plane they name.
class ColourTable {
  public:
    // Works directly on the caller's table and label plane but counts in its own copy, so the
    // caller must store count() back after slots are removed.
    ColourTable(BGP_COLORINFO* table, int32_t count, uint8_t* label, int32_t width, int32_t height,
                int32_t stride)
        : t_(table), count_(count), label_(label), w_(width), h_(height), stride_(stride) {}
    int32_t count() const { return count_; }
    BGP_COLORINFO& operator[](int32_t k) { return t_[k]; }

    // Source and target are the same plane, so the change is made in place. A result below 1 means
    // failure and is passed up by the callers.
    int32_t Relabel(int32_t from, int32_t to) {
        const int32_t r = bgpMaskFillValue(label_, label_, w_, h_, stride_, stride_,
                                           static_cast<uint8_t>(from), static_cast<uint8_t>(to));
        if (r < 1) MDBG(kLevelError, "", "", "[%s:%d] %s Error!! bgpMaskFillValue() failed!!\n", LM_HERE);
        return r;
    }

    // Removes slot j; its label becomes 255, the slots behind it move down and keep their labels (lIndex).
    int32_t Drop(int32_t j) {
        // The label is changed first, while slot j still holds its lIndex; if that fails, the
        // table is untouched. Dropping slot 1 of 3 leaves slots 1 and 2 with labels 2 and 3, so a
        // slot number no longer equals its label.
        const int32_t r = Relabel(t_[j].lIndex, 255);
        if (r < 1) return r;
        for (int32_t k = j + 1; k <= count_; ++k) t_[k - 1] = t_[k];
        std::memset(&t_[count_], 0, sizeof(BGP_COLORINFO));
        --count_;
        return 1;
    }

    // A colour with lightness below 64 goes unless its group also has one of 64 or more. With
    // lightness 50 and 200 in group 1 and 30 in group 2, only the last is dropped. Light colours
    // are never removed, so the slot order does not affect the outcome.
    int32_t DropDark() {
        for (int32_t j = 1; j <= count_;) {
            bool keep = t_[j].lLCC[0] >= 64;
            for (int32_t k = 1; k <= count_ && !keep; ++k)
                keep = k != j && t_[k].lColorIndex == t_[j].lColorIndex && t_[k].lLCC[0] >= 64;
            if (keep) {
                ++j;
                continue;
            }
            // j stays where it is after a drop, because the next colour has moved into this slot.
            const int32_t r = Drop(j);
            if (r < 1) return r;
        }
        return 1;
    }

    void GroupSums(int64_t* sum) const {
        for (int32_t g = 0; g <= 16; ++g) sum[g] = 0;
        for (int32_t k = 1; k <= count_; ++k) {
            const int32_t g = t_[k].lColorIndex;
            if (g >= 0 && g <= 16) sum[g] += t_[k].lRegionSizeRatio;
        }
    }

    // Returns the group with the largest sum, the lower number on a tie, or 0 if none qualifies. A
    // group refused for lack of a light colour does not raise best, so with sums of 60 (all dark)
    // and 30 (with a light colour) needLight selects the second.
    int32_t Dominant(const int64_t* sum, bool needLight) const {
        int32_t d = 0;
        int64_t best = 0;
        for (int32_t g = 1; g <= 16; ++g) {
            if (sum[g] <= best) continue;
            bool light = !needLight;
            for (int32_t k = 1; k <= count_ && !light; ++k)
                light = t_[k].lColorIndex == g && t_[k].lLCC[0] >= 64;
            if (light) d = g, best = sum[g];
        }
        return d;
    }

    // Keeps only the slots of group d, renumbered from 1 with the fill colour.
    int32_t KeepGroup(int32_t d, const int32_t* fill) {
        int32_t c = 1;
        for (int32_t k = 1; k <= count_; ++k) {
            // Saved before the copy below, which overwrites lIndex in this very slot when c equals
            // k.
            const int32_t old = t_[k].lIndex;
            int32_t now = 255;
            if (t_[k].lColorIndex == d) {
                // c never passes k, so no unread slot is overwritten. Renumbering relies on lIndex
                // rising with the slot: labels 1, 2, 3 in groups 1, 2, 2 with d = 2 become 255, 1,
                // 2, and each new label has been vacated before it is reused. Another order could
                // merge two colours.
                t_[c] = t_[k];
                t_[c].lColorIndex = 1;
                t_[c].lIndex = c;
                for (int i = 0; i < 3; ++i) t_[c].lRGB[i] = fill[i];
                now = c++;
            }
            if (old != now) {
                const int32_t r = Relabel(old, now);
                if (r < 1) return r;
            }
        }
        for (int32_t k = c; k <= count_; ++k) std::memset(&t_[k], 0, sizeof(BGP_COLORINFO));
        count_ = c - 1;
        return 1;
    }

  private:
    BGP_COLORINFO* t_;
    int32_t count_;
    uint8_t* label_;
    int32_t w_, h_, stride_;
};

}  // namespace

int32_t bgpSetPaddingColor(int32_t mode, int32_t doRemoveAll, int32_t dropDark, int32_t lightenDarken,
                           int32_t pad, const int32_t* fill, int32_t* count, BGP_COLORINFO* table,
                           int32_t* step, uint8_t* label, int32_t width, int32_t height, int32_t stride,
                           int32_t largestGroups, const int32_t* limits, const int32_t* changes) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (count == nullptr || fill == nullptr || table == nullptr || label == nullptr || width < 1 ||
        height < 1 || stride < 1 || limits == nullptr || changes == nullptr)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    if (*count < 1) return bgpOut(kLevelTrace, LM_HERE, 1);
    ColourTable t(table, std::min(*count, 16), label, width, height, stride);
    int32_t r = 1;
    if (mode == 1 && dropDark != 0) r = t.DropDark();
    if (r < 1) {
        *count = t.count();
        return bgpOut(kLevelTrace, LM_HERE, r);
    }
    // Summed after the dark colours are gone, so they cannot influence the dominant group.
    int64_t sum[17];
    t.GroupSums(sum);
    const int32_t d = t.Dominant(sum, mode == 2);
    if (mode == 1 && doRemoveAll != 0) {
        int32_t colour[3] = {fill[0], fill[1], fill[2]};
        // With pad set, all slots take the colour of the first slot in the dominant group; fill
        // remains if no slot matches.
        if (pad != 0) {
            for (int32_t k = 1; k <= t.count(); ++k) {
                if (t[k].lColorIndex != d) continue;
                for (int i = 0; i < 3; ++i) colour[i] = t[k].lRGB[i];
                break;
            }
        }
        for (int32_t k = 1; k <= t.count(); ++k)
            for (int i = 0; i < 3; ++i) t[k].lRGB[i] = colour[i];
    } else {
        // Lightness above 168 scales the colour up by 5 percent and 79 or less scales it down, so
        // 250 is capped at 255 and 50 becomes 47. This comes before the fill colour is set below,
        // which therefore stays exact.
        if (lightenDarken != 0) {
            for (int32_t k = 1; k <= t.count(); ++k) {
                if (t[k].lRegionSizeRatio < 0) continue;
                for (int i = 0; i < 3; ++i) {
                    if (t[k].lLCC[0] > 168)
                        t[k].lRGB[i] = std::min(255, static_cast<int32_t>(t[k].lRGB[i] * 1.05));
                    else if (t[k].lLCC[0] <= 79)
                        t[k].lRGB[i] = std::max(0, static_cast<int32_t>(t[k].lRGB[i] * 0.95));
                }
            }
        }
        // Must run before KeepGroup, which lowers the count that bounds this loop.
        if (step != nullptr) {
            int32_t groups = 0;
            int64_t total = 0;
            for (int32_t g = 1; g <= std::min(t.count(), 16); ++g)
                if (sum[g] > 0) ++groups, total += sum[g];
            // The first limit exceeded decides, so limits must descend: with 90, 70, 50 a total of
            // 75 adds changes[1].
            if (groups <= largestGroups) {
                if (total > limits[0])
                    *step += changes[0];
                else if (total > limits[1])
                    *step += changes[1];
                else if (total > limits[2])
                    *step += changes[2];
            }
        }
        if (mode == 1) {
            r = t.KeepGroup(d, fill);
        } else if (mode == 2) {
            // Mode 2 keeps all slots and labels and repaints only the dominant group, whereas mode
            // 1 turns the labels of the other groups into 255.
            for (int32_t k = 1; k <= t.count(); ++k)
                if (t[k].lColorIndex == d)
                    for (int i = 0; i < 3; ++i) t[k].lRGB[i] = fill[i];
        }
    }
    *count = t.count();
    return bgpOut(kLevelTrace, LM_HERE, r);
}
