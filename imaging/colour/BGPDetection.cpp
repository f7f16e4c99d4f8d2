// Histogram tools of the background modules: counting planes by label, smoothing with fixed integer
// kernels (1/16384 units), and the peak/valley analysis that gives a colour of interest and its widths.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour/BGP.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelTrace = 0x80000005;
constexpr int kMargin = 8;
// Side of the joint histogram, 272: 256 bins with 8 spare on both sides.
constexpr int kJointSide = 256 + 2 * kMargin;

// Number of weights used per level, the centre included, so level 3 reaches 5 bins to either side.
// The longest reach is 8, which kMargin just covers.
constexpr int kRadius[9] = {0, 2, 3, 6, 7, 9, 9, 9, 9};
// Row is the smoothing level, column the distance from the centre bin. The kernels are symmetric,
// so one side is stored. At level 3 a lone bin of 100 becomes 27, and its direct neighbours 21.
constexpr int32_t kWeights[9][9] = {{0},
                                    {13073, 1769, 4, 0, 0, 0, 0, 0, 0},
                                    {6536, 3964, 73, 2, 0, 0, 0, 0, 0},
                                    {4358, 3489, 1791, 590, 124, 17, 1, 0, 0},
                                    {3268, 2884, 1982, 1061, 442, 144, 36, 7, 1},
                                    {2615, 2413, 1899, 1273, 727, 354, 147, 52, 16},
                                    {2179, 2061, 1745, 1321, 896, 543, 295, 143, 62},
                                    {1868, 1793, 1586, 1293, 972, 673, 430, 253, 137},
                                    {1634, 1584, 1442, 1233, 991, 748, 531, 353, 221}};

// One extremum of the analysis.
struct Extremum {
    bool peak;
    int32_t pos;
};

// Counts of the histogram, 0 outside its bins.
class Bins {
  public:
    // Keeps the pointer without copying, so the histogram must outlive this object.
    Bins(const int32_t* h, int32_t count) : h_(h), count_(count) {}
    // Reading 0 outside the bins lets the slopes be taken at either end without a range check. The
    // 64-bit result keeps sums and differences of counts from overflowing.
    int64_t operator()(int64_t i) const { return i < 0 || i >= count_ ? 0 : h_[i]; }
    int64_t In(int64_t i) const { return (*this)(i) - (*this)(i - 1); }
    int64_t Out(int64_t i) const { return (*this)(i + 1) - (*this)(i); }

  private:
    const int32_t* h_;
    int32_t count_;
};

// A valley between two peak positions: a bin whose slope in is <= 0 and whose next slope in is > 0.
bool ValleyBetween(const Bins& c, int32_t from, int32_t to, int32_t* at) {
    // Stops at the first valley, which need not be the deepest. Neighbouring positions have no bin
    // between them and so no valley.
    for (int32_t i = from + 1; i < to; ++i) {
        if (c.In(i) <= 0 && c.In(i + 1) > 0) {
            *at = i;
            return true;
        }
    }
    return false;
}

// First bin from the given one up to and including n that holds at least floor counts, or -1 if
// none does.
int32_t FirstReaching(const Bins& c, int32_t from, int32_t n, int64_t floor) {
    for (int32_t i = from; i <= n; ++i)
        if (c(i) >= floor) return i;
    return -1;
}

// Appends an extremum keeping the list alternating: a peak after a peak needs a valley between them (else
// the two merge), of two valleys in a row the lower stays.
void AddExtremum(std::vector<Extremum>& list, const Bins& c, Extremum e, int64_t floor) {
    // A list that would start with a peak gets an opening valley first, placed where the counts
    // first reach the floor. FindExtrema relies on this to find a valley left of every peak.
    if (list.empty()) {
        if (e.peak) {
            const int32_t v = FirstReaching(c, 0, e.pos, floor);
            list.push_back({false, v < 0 ? 0 : v});
        }
        list.push_back(e);
        return;
    }
    Extremum& last = list.back();
    // Valleys below the floor are not reported by AddBin, so two peaks can arrive in a row with a
    // real valley between them. It is looked up in the counts here.
    if (e.peak && last.peak) {
        int32_t valley = 0;
        if (ValleyBetween(c, last.pos, e.pos, &valley)) {
            list.push_back({false, valley});
            list.push_back(e);
        } else {
            // Without a valley the two belong to one hump, and the peak moves to the middle: 40
            // and 44 become 42.
            last.pos = (last.pos + e.pos) / 2;
        }
    } else if (!e.peak && !last.peak) {
        // On equal counts the earlier valley stays.
        if (c(e.pos) < c(last.pos)) last.pos = e.pos;
    } else {
        list.push_back(e);
    }
}

// One measured peak: x is its bin, xl and xr the valleys beside it. left and right are widths from
// x that include the estimated tails, and joinedRight says that the valley to the next peak is too
// shallow to part them.
struct PeakInfo {
    int32_t x, xl, xr;
    int64_t area;
    int32_t left, right, valleySum, joins;
    bool joinedRight;
};

// The peak and valley analysis of one histogram: the alternating extrema, each peak's widths and area
// with its tails, and the largest peaks.
class CoiAnalysis {
  public:
    // n_ is the last bin's index, not the count. The histogram is read in place and must stay
    // unchanged while the analysis runs.
    CoiAnalysis(const int32_t* histogram, int32_t binCount, int32_t peakMin, int32_t floor, int32_t joinRatio)
        : c_(histogram, binCount),
          binCount_(binCount),
          n_(binCount - 1),
          peakMin_(peakMin),
          floor_(floor),
          joinRatio_(joinRatio) {}

    void FindExtrema() {
        // The end bins are left out here; a peak at the last bin is handled by CloseRisingEnd.
        for (int32_t k = 1; k <= n_ - 1; ++k) AddBin(k);
        CloseRisingEnd();
        // Must run last, because it adds the valley that closes a final peak, including one that
        // CloseRisingEnd has just appended.
        CloseLastPeak();
        // The list alternates and has a valley at both ends, so the entries beside a peak are its
        // valleys. Area and widths start at 0 and are filled in by MeasurePeaks.
        for (size_t i = 1; i + 1 < list_.size(); ++i)
            if (list_[i].peak)
                peaks_.push_back({list_[i].pos, list_[i - 1].pos, list_[i + 1].pos, 0, 0, 0, 0, 0, false});
    }

    bool NoPeaks() const { return peaks_.empty(); }

    // Without peaks the ends are written as -1 and the bin count, both outside the valid bins.
    void WriteEnds(BGPCOIResult* out) const {
        out->firstPeak = peaks_.empty() ? -1 : std::clamp(peaks_.front().x, 0, n_);
        out->lastPeak = peaks_.empty() ? binCount_ : std::clamp(peaks_.back().x, 0, n_);
    }

    void MeasurePeaks() {
        // Goes from left to right because a peak's joins reads the joinedRight of its left
        // neighbour.
        for (size_t i = 0; i < peaks_.size(); ++i) MeasurePeak(i);
    }

    // The largest and second largest peaks of at least minArea, and how many reach it.
    void Rank(int32_t minArea) {
        // Starting both at minArea shuts out smaller peaks, so best_ stays -1 when none is large
        // enough.
        bestArea_ = runnerArea_ = minArea;
        for (size_t i = 0; i < peaks_.size(); ++i) {
            const int64_t a = peaks_[i].area;
            if (a >= minArea) ++large_;
            // On equal areas the later peak becomes the best, and the former best moves to
            // runner-up.
            if (a >= bestArea_) {
                if (best_ >= 0) runner_ = best_, runnerArea_ = bestArea_;
                best_ = static_cast<int>(i), bestArea_ = a;
            } else if (a >= runnerArea_) {
                runner_ = static_cast<int>(i), runnerArea_ = a;
            }
        }
    }

    // The largest peak, or with findFlag the last peak whose valleys enclose findBin.
    void WriteChoice(BGPCOIResult* out, int32_t findFlag, int32_t findBin) const {
        out->peakCount = static_cast<int32_t>(peaks_.size());
        out->joinedCount = joined_;
        const PeakInfo* chosen = best_ >= 0 ? &peaks_[static_cast<size_t>(best_)] : nullptr;
        if (findFlag != 0) {
            chosen = nullptr;
            // The search ignores the minimum area. Neighbouring peaks share a valley bin, and
            // since the loop runs on, a findBin on that bin goes to the right-hand peak.
            for (const PeakInfo& p : peaks_)
                if (p.xl <= findBin && findBin <= p.xr) chosen = &p;
            out->found = chosen != nullptr ? 1 : 0;
        } else {
            out->found = large_ >= 1 ? 1 : 0;
        }
        // With no peak chosen, position, widths and joins are written as 0, so found must be read
        // before them.
        out->position = chosen != nullptr ? std::clamp(chosen->x, 0, n_) : 0;
        out->leftWidth = chosen != nullptr ? chosen->left : 0;
        out->rightWidth = chosen != nullptr ? chosen->right : 0;
        out->valleySum = chosen != nullptr ? chosen->valleySum : 0;
        out->joins = chosen != nullptr ? chosen->joins : 0;
    }

    void WriteRunnerUp(BGPCOIResult* out, int32_t findFlag) const {
        out->runnerUp = 0;
        // Needs two peaks that reach the minimum area and no bin search. Otherwise runnerUp is 0,
        // and the runner-up's position and ratio are not written.
        if (findFlag == 0 && large_ >= 2 && runner_ >= 0) {
            out->runnerUp = 1;
            out->runnerUpPosition = std::clamp(peaks_[static_cast<size_t>(runner_)].x, 0, n_);
            // Runner-up area in percent of the best: 300 against 1200 gives 25.
            out->runnerUpRatio = bestArea_ == 0 ? 9999 : static_cast<int32_t>(runnerArea_ * 100 / bestArea_);
        }
    }

  private:
    // Bin k as a peak or a valley by its slopes in and out.
    void AddBin(int32_t k) {
        const int64_t in = c_.In(k), outSlope = c_.Out(k);
        // Sparse bins are passed over as noise, and the inside of a flat stretch shows no
        // direction.
        if (c_(k) < floor_ || (in == 0 && outSlope == 0)) return;
        const int64_t nextOut = c_.Out(k + 1);
        // The second form catches a plateau one bin before it falls. For counts 20, 50, 50, 20
        // both middle bins pass, and AddExtremum merges them into one peak.
        const bool peak = c_(k) >= peakMin_ && ((in >= 0 && outSlope < 0) || (outSlope == 0 && nextOut < 0));
        if (peak) {
            const int32_t pos = k < n_ && std::llabs(in) >= std::llabs(outSlope) ? k + 1 : k;
            AddExtremum(list_, c_, {true, pos}, floor_);
        } else if ((in <= 0 && outSlope > 0) || (in <= 0 && outSlope == 0 && nextOut > 0)) {
            AddExtremum(list_, c_, {false, k}, floor_);
        }
    }

    // A histogram still rising at its last bin peaks there.
    void CloseRisingEnd() {
        // Asks for two rising steps in a row, so a single jump in the last bin doesn't count as a
        // peak.
        if (!(n_ >= 1 && c_(n_) >= peakMin_ && c_.In(n_ - 1) > 0 && c_.In(n_) > 0)) return;
        // Goes through AddExtremum so that two peaks in a row are parted by a valley or merged.
        if (!list_.empty() && list_.back().peak) {
            AddExtremum(list_, c_, {true, n_}, floor_);
            return;
        }
        if (list_.empty()) {
            const int32_t v = FirstReaching(c_, 0, n_, floor_);
            list_.push_back({false, v < 0 ? 0 : v});
        }
        list_.push_back({true, n_});
    }

    // A closing valley after a last peak: the first bin below the floor, else the last bin.
    void CloseLastPeak() {
        if (list_.empty() || !list_.back().peak) return;
        // If the peak sits on the last bin, the loop doesn't run and the valley falls on the peak
        // itself. Its right width is then 0.
        int32_t v = n_;
        for (int32_t i = list_.back().pos + 1; i <= n_; ++i) {
            if (c_(i) < floor_) {
                v = i;
                break;
            }
        }
        list_.push_back({false, v});
    }

    // Tails beyond the valleys (up to half-way to the neighbour peaks), widths, area and joins.
    void MeasurePeak(size_t i) {
        PeakInfo& p = peaks_[i];
        const int64_t h = c_(p.x), cl = c_(p.xl), cr = c_(p.xr);
        int64_t tl = 0, al = 0, tr = 0, ar = 0;
        // A valley almost as high as the peak gives no usable slope. The test also rules out a
        // division by zero when the floor is 0.
        if (std::llabs(h - cl) >= floor_ && std::llabs(h - cl) >= 1) {
            // With a peak of 100, a valley of 20 and 8 bins between them, the tail is 8 * 20 / 80
            // = 2 bins, so the left width becomes 10.
            tl = std::max<int64_t>(0, (p.x - p.xl) * cl / std::llabs(h - cl));
            // Stops the tail half-way from the valley to the previous peak. The first peak has no
            // neighbour there and no such limit.
            if (i > 0) tl = std::min<int64_t>(tl, (p.xl - peaks_[i - 1].x) / 2);
            al = (tl * cl) >> 2;
        }
        if (std::llabs(h - cr) >= floor_ && std::llabs(h - cr) >= 1) {
            tr = std::max<int64_t>(0, cr * (p.xr - p.x) / std::llabs(h - cr));
            if (i + 1 < peaks_.size()) tr = std::min<int64_t>(tr, (peaks_[i + 1].x - p.xr) / 2);
            ar = (tr * cr) >> 2;
        }
        int64_t body = 0;
        // Both valley bins are included, so a valley shared by two peaks counts in the area of
        // both.
        for (int32_t b = std::max(p.xl, 0); b <= std::min(p.xr, n_); ++b) body += c_(b);
        p.area = al + body + ar;
        p.left = static_cast<int32_t>(tl + (p.x - p.xl));
        p.right = static_cast<int32_t>(tr + (p.xr - p.x));
        p.valleySum = static_cast<int32_t>(cl + cr);
        const int64_t ratio = h == 0 ? 9999 : cr * 100 / h;
        // The peaks are joined when the valley is as high as a peak must be, or reaches joinRatio_
        // percent of this peak. The last peak has nothing to its right to join.
        p.joinedRight = (cr >= peakMin_ || ratio >= joinRatio_) && i + 1 < peaks_.size();
        if (p.joinedRight) ++joined_;
        // Ranges from 0 to 2: one for the right neighbour, one for the left.
        p.joins = (p.joinedRight ? 1 : 0) + (i > 0 && peaks_[i - 1].joinedRight ? 1 : 0);
    }

    const Bins c_;
    const int32_t binCount_, n_, peakMin_, floor_, joinRatio_;
    std::vector<Extremum> list_;
    std::vector<PeakInfo> peaks_;
    int32_t joined_ = 0;
    // Indices into peaks_, -1 while no peak has reached the minimum area.
    int best_ = -1, runner_ = -1;
    int64_t bestArea_ = 0, runnerArea_ = 0;
    int large_ = 0;
};

}  // namespace

// Adds to the counts already in histogram and doesn't clear it, so the caller zeroes its 256
// entries or lets several calls accumulate.
int32_t bgpGetHistogram(const uint8_t* plane, const uint8_t* label, int32_t* histogram, uint8_t labelValue,
                        int32_t width, int32_t height, int32_t planeStride, int32_t labelStride) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (plane == nullptr || label == nullptr || histogram == nullptr || width <= 0 || height <= 0 ||
        planeStride <= 0 || labelStride <= 0)
        return bgpWrongParameters(LM_HERE);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* p = plane + y * planeStride;
        const uint8_t* l = label + y * labelStride;
        for (int32_t x = 0; x < width; ++x)
            if (l[x] == labelValue) ++histogram[p[x]];
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Smooths binCount counts with the kernel of the given level, in place if src and dst are equal.
// The array behind src needs margin entries on both sides, and these are overwritten even when dst
// is another array.
int32_t bgpGaussianBlur(int32_t* src, int32_t* dst, int32_t binCount, int32_t margin, int32_t level,
                        int32_t smoothAll, int32_t keepThreshold) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (src == nullptr || dst == nullptr || level > 8 || binCount <= 0) return bgpWrongParameters(LM_HERE);
    // Level 0 or below means no smoothing: the counts are copied as they are, and the margins
    // aren't touched.
    if (level <= 0) {
        if (src != dst) std::memmove(dst, src, sizeof(int32_t) * static_cast<size_t>(binCount));
        return bgpOut(kLevelTrace, LM_HERE, 1);
    }
    const int radius = kRadius[level];
    // The kernel reaches radius - 1 bins beyond the ends, so a smaller margin would read outside
    // the array.
    if (margin < radius - 1) return bgpWrongParameters(LM_HERE);
    // Zero margins make the bins beyond the ends count as empty.
    for (int32_t i = 1; i <= margin; ++i) src[-i] = src[binCount - 1 + i] = 0;
    const size_t span = static_cast<size_t>(binCount) + 2 * static_cast<size_t>(margin);
    int32_t* copy = nullptr;
    const int32_t* c = src;
    // In place, bins already smoothed would feed into the following ones, so the sums read from a
    // copy.
    if (src == dst) {
        copy = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, span * sizeof(int32_t), 0));
        if (copy == nullptr) return bgpNoMemory(LM_HERE, span * sizeof(int32_t));
        std::memcpy(copy, src - margin, span * sizeof(int32_t));
        c = copy + margin;
    }
    const int32_t* w = kWeights[level];
    for (int32_t i = 0; i < binCount; ++i) {
        // With smoothAll 0, counts up to keepThreshold pass through unsmoothed, so sparse bins
        // gain nothing from a tall neighbour.
        if (smoothAll == 0 && c[i] <= keepThreshold) {
            dst[i] = c[i];
            continue;
        }
        int64_t sum = int64_t{c[i]} * w[0];
        for (int j = 1; j < radius; ++j) sum += (int64_t{c[i + j]} + c[i - j]) * w[j];
        // 8192 is half of the 16384 units, so the shift rounds to the nearest count.
        dst[i] = static_cast<int32_t>((sum + 8192) >> 14);
    }
    FreeMemoryInternal(copy);
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

int32_t bgpGetImageHistogram(int32_t clear, const BGPPlanes* rgb, const BGPPlanes* lcc, const uint8_t* label,
                             uint8_t labelValue, int32_t* const* rgbHist, int32_t* const* lccHist,
                             int32_t planeCount, int32_t width, int32_t height, int32_t planeStride,
                             int32_t labelStride, const int32_t* rgbLevels, const int32_t* lccLevels,
                             int32_t smoothAll, int32_t keepThreshold) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if ((planeCount != 1 && planeCount != 3) || width <= 0 || height <= 0 || planeStride <= 0 ||
        labelStride <= 0)
        return bgpWrongParameters(LM_HERE);
    const struct Side {
        const BGPPlanes* planes;
        int32_t* const* hist;
        const int32_t* levels;
    } sides[2] = {{rgb, rgbHist, rgbLevels}, {lcc, lccHist, lccLevels}};
    for (const Side& side : sides) {
        // A side with any of its three pointers null is skipped without an error, so a caller can
        // ask for RGB or LCC alone.
        if (side.planes == nullptr || side.hist == nullptr || side.levels == nullptr) continue;
        for (int32_t i = 0; i < planeCount; ++i) {
            int32_t* h = side.hist[i];
            if (h == nullptr) return bgpWrongParameters(LM_HERE);
            // The histogram pointers lie past a margin of 8, and the clearing covers both margins.
            // With clear 0 the new counts are added to what the array holds, and the total is then
            // smoothed.
            if (clear != 0) std::memset(h - kMargin, 0, sizeof(int32_t) * (256 + 2 * kMargin));
            int32_t r = bgpGetHistogram(side.planes->plane[i], label, h, labelValue, width, height,
                                        planeStride, labelStride);
            if (r <= 0) return bgpOut(kLevelTrace, LM_HERE, r);
            r = bgpGaussianBlur(h, h, 256, kMargin, std::min(side.levels[i], 8), smoothAll, keepThreshold);
            if (r <= 0) return bgpOut(kLevelTrace, LM_HERE, r);
        }
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

int32_t bgpGetHistogram_2D(int32_t first, int32_t second, const BGPPlanes* lcc, const uint8_t* label,
                           int32_t* joint, int32_t width, int32_t height, int32_t planeStride,
                           int32_t labelStride) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (first == second || first < 0 || first > 2 || second < 0 || second > 2 || lcc == nullptr ||
        lcc->plane[0] == nullptr || lcc->plane[1] == nullptr || lcc->plane[2] == nullptr ||
        label == nullptr || joint == nullptr || width <= 0 || height <= 0 || planeStride <= 0 ||
        labelStride <= 0)
        return bgpWrongParameters(LM_HERE);
    // Clears the full 272 by 272 block, margins included; joint points at the block's start, not
    // at bin 0.
    std::memset(joint, 0, sizeof(int32_t) * kJointSide * kJointSide);
    int32_t* rows[256];
    for (int r = 0; r < 256; ++r) rows[r] = joint + (r + kMargin) * kJointSide + kMargin;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* a = lcc->plane[first] + y * planeStride;
        const uint8_t* b = lcc->plane[second] + y * planeStride;
        const uint8_t* l = label + y * labelStride;
        // Rows follow the second plane and columns the first. Values 10 and 20 count at (20 + 8) *
        // 272 + 10 + 8 = 7634. The label is fixed at 255 here, unlike in bgpGetHistogram.
        for (int32_t x = 0; x < width; ++x)
            if (l[x] == 255) ++rows[b[x]][a[x]];
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Runs the analysis in its fixed order: extrema, measures, ranking, then the choice. A histogram
// without peaks is no failure: the result is 1, and apart from the ends the fields of out keep
// what they held, so the caller should set them beforehand.
int32_t bgpGetCOIInfo(const int32_t* histogram, int32_t binCount, int32_t peakMin, int32_t floor,
                      int32_t minArea, int32_t joinRatio, int32_t findFlag, int32_t findBin, int32_t endsFlag,
                      bool wantRunnerUp, BGPCOIResult* out) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (histogram == nullptr || out == nullptr || binCount <= 0) return bgpWrongParameters(LM_HERE);
    CoiAnalysis a(histogram, binCount, peakMin, floor, joinRatio);
    a.FindExtrema();
    if (endsFlag != 0) a.WriteEnds(out);
    a.MeasurePeaks();
    if (a.NoPeaks()) return bgpOut(kLevelTrace, LM_HERE, 1);
    a.Rank(minArea);
    a.WriteChoice(out, findFlag, findBin);
    if (wantRunnerUp) a.WriteRunnerUp(out, findFlag);
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Cuts a band out of the joint histogram, sums it into a one-dimensional profile and looks for the
// peak around bin. A bin without a peak returns success with *found 0, and then the widths and
// joins are not written.
int32_t bgpGetCOIInfo2D(const int32_t* joint, int32_t direction, int32_t bin, int32_t centre, int32_t band,
                        int32_t level, int32_t widthCap, int32_t /*unused*/, int32_t peakMin, int32_t floor,
                        int32_t minArea, int32_t* found, int32_t* lowWidth, int32_t* highWidth,
                        int32_t* joins) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (joint == nullptr || found == nullptr || lowWidth == nullptr || highWidth == nullptr)
        return bgpWrongParameters(LM_HERE);
    auto* profileBlock = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, 272 * sizeof(int32_t), 0x40));
    if (profileBlock == nullptr) return bgpNoMemory(LM_HERE, 272 * sizeof(int32_t));
    int32_t* profile = profileBlock + kMargin;
    auto at = [joint](int r, int col) { return joint[(r + kMargin) * kJointSide + col + kMargin]; };
    for (int i = 0; i < 256; ++i) {
        int64_t sum = 0;
        // A nonzero direction sums the rows around centre for every column, otherwise the columns
        // for every row. Band parts outside 0..255 are left out.
        if (direction != 0) {
            for (int r = centre - band; r <= centre + band; ++r)
                if (r >= 0 && r <= 255) sum += at(r, i);
        } else {
            for (int col = std::max(centre - band, 0); col <= std::min(centre + band, 255); ++col)
                sum += at(i, col);
        }
        // The sum may exceed 32 bits, so it is capped rather than wrapped.
        profile[i] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    }
    int32_t result = bgpGaussianBlur(profile, profile, 256, kMargin, level, 1, 0);
    *found = 0;
    // The limits are lowered to 0.6 of their values for the profile, rounded: 10 becomes 6 and 12
    // becomes 7.
    const int32_t floor6 = static_cast<int32_t>(static_cast<float>(floor) * 0.6f + 0.5f);
    // A bin outside the profile or below the lowered floor ends the search with *found still 0.
    if (result > 0 && bin >= 0 && bin <= 255 && profile[bin] >= floor6) {
        BGPCOIResult r;
        result = bgpGetCOIInfo(profile, 256, static_cast<int32_t>(static_cast<float>(peakMin) * 0.6f + 0.5f),
                               floor6, static_cast<int32_t>(static_cast<float>(minArea) * 0.6f + 0.5f), 15, 1,
                               bin, 0, false, &r);
        // The widths are re-based from the peak to bin. With the peak at 100, widths 12 and 9 and
        // bin 103, the low side is 103 + 12 - 100 = 15 and the high side 100 + 9 - 103 = 6, both
        // then capped at widthCap.
        if (result > 0 && r.found != 0) {
            *found = 1;
            *lowWidth = std::min(bin + r.leftWidth - r.position, widthCap);
            *highWidth = std::min(r.position + r.rightWidth - bin, widthCap);
            if (joins != nullptr) *joins = r.joins;
        }
    }
    // Reached on success and failure alike; the margin-shifted pointer can't be used for this, as
    // the block starts 8 entries earlier.
    FreeMemoryInternal(profileBlock);
    return bgpOut(kLevelTrace, LM_HERE, result);
}
