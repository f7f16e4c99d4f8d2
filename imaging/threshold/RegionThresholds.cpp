// Connected-region thresholds on the half grid: 8-connected regions of level cells and 4-connected
// background runs are labelled in one raster pass, holes are background components other than the main
// one, and every large region's gray histogram (from the block values) gives its threshold by the rules.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "threshold/ScanEye2.h"

namespace {

// Gives each connected region of level cells one threshold and writes it to the region map at
// thumbnail size. RegionThresholds sets up a RegionLabeller over work buffers of the caller. Run
// labels all rows, folds joined labels into their roots, finds the holes, fills a histogram for
// each region that gets one and replaces that region's level. RegionHistogram turns such a
// histogram into a level; a region that is too small or too thinly filled keeps its lowest cell
// level. The steps of Run use each other's results and must stay in order.
constexpr uint8_t kBack = 128;
constexpr uint8_t kFlat = 254;
constexpr int kHistogramCells = 37;
constexpr int kGateCells = 144;
constexpr int kScanEnd = 163;

// Labels count from 1 and label k owns record k - 1, so 0 can mean no label. A parent of 0 marks a
// root; totals are complete only at roots, after the later steps of Run. hist stays null for a
// region without a histogram.
struct RegionRecord {
    int32_t parent;
    int32_t count;
    int32_t holeRef;
    int32_t holeCount;  // in the padding of the 32-byte record
    uint32_t* hist;
    uint8_t level;
    uint8_t pad[7];
};
static_assert(sizeof(RegionRecord) == 32, "region record");

// above is the region label over the first cell, or 0. A component can start as several labels,
// and each keeps its own above for CountHoles.
struct BlankRecord {
    int32_t parent;
    int32_t count;
    int32_t above;
};
static_assert(sizeof(BlankRecord) == 12, "background record");

// label must not be 0, as it indexes record label - 1. The walk ends because Join hangs the larger
// root under the smaller, so parents lead only to lower labels.
template <typename R>
int32_t Root(R* records, int32_t label) {
    while (records[label - 1].parent != 0) label = records[label - 1].parent;
    return label;
}

template <typename R>
int32_t Join(R* records, int32_t a, int32_t b) {
    a = Root(records, a);
    b = Root(records, b);
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    records[b - 1].parent = a;
    return a;
}

// The root of the labelled neighbours joined into one, or 0 when none is labelled.
template <typename R>
int32_t JoinNeighbours(R* records, std::initializer_list<int32_t> neighbours) {
    int32_t label = 0;
    for (int32_t n : neighbours) {
        if (n != 0) label = label == 0 ? Root(records, n) : Join(records, label, n);
    }
    return label;
}

bool RegionCell(int v) {
    return v != kBack && v != kFlat;
}

// The threshold rules of one region histogram: smoothing, the dark end, the modes up to bin 163 and
// the rule that picks the level from them.
class RegionHistogram {
  public:
    RegionHistogram(const uint32_t* raw, int c, int cells, int holes, int t, int th, int t2)
        : c_(c), cells_(cells), holes_(holes), t_(t), th_(th), t2_(t2), tq_(t - t / 4) {
        Smooth(raw);
    }

    // Gives -1 for a histogram too thin to judge. Otherwise the modes pick the rule: a second peak
    // leads to TwoModeLevel, a single closed mode to OneModeLevel. Without a mode, two or more
    // hole cells give 16, and fewer leave the level to c_ and the distances. The other levels are
    // held to 16..116.
    int Level() {
        if (!Measure()) return -1;
        FindModes();
        DropUnclosedMode();
        FindHighestMode();
        p0_ = P_[0];
        p1_ = P_[1];
        v0_ = V_[0];
        v1_ = V_[1];
        int level;
        if (p1_ != 0) {
            level = TwoModeLevel();
        } else if (v0_ != 0) {
            level = OneModeLevel();
        } else if (holes_ >= 2) {
            return 16;
        } else {
            level = p0_ <= c_ + t2_ ? std::min(t_, std::max(p0_ + th_, c_)) : c_;
        }
        return std::clamp(level, 16, 116);
    }

  private:
    void Smooth(const uint32_t* raw) {
        h_[0] = 2 * int64_t{raw[0]} + raw[1];
        for (int b = 1; b <= 254; ++b) h_[b] = int64_t{raw[b - 1]} + raw[b] + raw[b + 1];
        h_[255] = h_[254] + 2 * int64_t{raw[255]};
    }

    // Mass, mean bin height and the peak floor; false when the histogram is too thin for a level.
    bool Measure() {
        int topBin = 0;
        for (int b = 1; b <= 254; ++b) {
            if (h_[b] > h_[topBin]) topBin = b;
        }
        int64_t mass = 0;
        int64_t nonZero = 0;
        for (int b = 1; b <= kScanEnd; ++b) {
            if (h_[b] != 0) {
                mass += h_[b];
                ++nonZero;
            }
        }
        const int64_t meanH = nonZero == 0 ? 0 : mass / nonZero;
        w100_ = mass / 100;
        if (!(meanH >= 3 || cells_ <= kGateCells)) return false;
        // The least of four limits is the floor for a peak. A mass of 6000 in 100 filled bins with
        // a highest bin of 280 gives 30, 36, 20 and 61, so a peak needs 20.
        minPeak_ =
            std::max<int64_t>(1, std::min({std::min<int64_t>(w100_ / 2, 36), h_[topBin] / 14, meanH + 1}));
        const int64_t meanH1 = nonZero == 0 ? 2 : meanH + 1;
        budget_ = w100_ > meanH1 ? w100_ : meanH1 + 1;
        return true;
    }

    void FindModes() {
        for (int b = 1; b <= kScanEnd && z_ < 10; ++b) {
            SpendDarkBudget(b);
            if (seekingValley_) {
                SeekValley(b);
            } else {
                SeekPeak(b);
            }
        }
    }

    // The dark end: the last bin before the budget runs out.
    void SpendDarkBudget(int b) {
        if (dark_ != 0) return;
        budget_ -= h_[b];
        // With a budget of 62 and 10, 20 and 40 in bins 1 to 3, the budget turns negative at bin 3
        // and dark_ becomes 2.
        if (budget_ < 0) dark_ = b - 1;
    }

    // Until the next peak is found, the last valley slides on to any lower bin. A new peak must
    // exceed the two bins to its right and stand at least minPeak_ above that valley. It is
    // provisional: z_ grows only when a valley closes the mode.
    void SeekPeak(int b) {
        if (z_ > 0 && h_[b] < h_[V_[z_ - 1]]) V_[z_ - 1] = b;
        if (h_[b] >= minPeak_ && h_[b] > h_[b + 1] && h_[b] > h_[b + 2] &&
            (z_ == 0 || h_[b] >= minPeak_ + h_[V_[z_ - 1]])) {
            P_[z_] = b;
            dropLimit_ = std::min(minPeak_, h_[b] / 4);
            seekingValley_ = true;
        }
    }

    void SeekValley(int b) {
        const int p = P_[z_];
        // A higher bin shows that the peak was not the top of its mode. z_ has not moved, so the
        // next peak overwrites it.
        if (h_[b] > h_[p]) {
            seekingValley_ = false;
            return;
        }
        const bool candidate =
            (h_[b] < h_[b + 1] && h_[b + 1] <= h_[b + 2]) || (h_[b] == 0 && h_[b + 1] == 0);
        if (!candidate) return;
        if (dark_ > 0 && h_[p] <= h_[b] + dropLimit_ && h_[b + 1] > h_[p]) {
            seekingValley_ = false;
            return;
        }
        // The valley must lie at least four bins past the peak and minPeak_ - 1 below it, so a
        // narrow notch does not split a mode.
        if (p + 3 < b && h_[p] >= h_[b] + minPeak_ - 1) {
            CloseMode(p, b);
            seekingValley_ = false;
        }
    }

    // A valley at b ends the mode at p, or moves the previous valley when that mode is a shoulder.
    void CloseMode(int p, int b) {
        // The old valley is at most two bins before the peak and the histogram still falls across
        // it, so the peak is a bump on a slope. A valley at 40 and a peak at 42 qualify if bin 41
        // is lower than bin 39; the earlier mode then ends at b.
        if (z_ > 0 && V_[z_ - 1] + 2 >= p && V_[z_ - 1] >= 1 && h_[V_[z_ - 1] + 1] < h_[V_[z_ - 1] - 1]) {
            V_[z_ - 1] = b;
            P_[z_] = 0;
        } else {
            V_[z_] = b;
            ++z_;
        }
    }

    void DropUnclosedMode() {
        if (z_ < 10 && P_[z_] != 0 && V_[z_] == 0) {
            P_[z_] = 0;
            z_ = std::max(0, z_ - 1);
        }
    }

    void FindHighestMode() {
        if (z_ < 2) return;
        for (int i = 1; i < z_; ++i) {
            if (h_[P_[i]] > h_[P_[hi_]]) hi_ = i;
        }
    }

    // Histogram sum of bins 0 .. end - 1 taken from `start`; true when it falls to 0 or below.
    bool Exhausts(int end, int64_t start) const {
        int64_t left = start;
        for (int b = 0; b < end && b < 256; ++b) left -= h_[b];
        return left <= 0;
    }

    int RuleQ() const { return dark_ <= 16 && c_ < p0_ && hi_ == 0 ? std::min(c_, dark_ + t_) : v0_; }
    // With the first peak within t_ of the dark end and its valley close behind, the level may
    // move past that valley. For t = 20, a dark end of 30, p0_ = 45, v0_ = 55, v1_ = 90 and c_ =
    // 70 it is min(75, 90, 70) = 70.
    int RuleR() const {
        if (dark_ + t_ >= p0_ && v0_ - p0_ < tq_) return std::min({v0_ + t_, v1_, std::max(v0_, c_)});
        return RuleQ();
    }
    // Two close modes, the first more than twice as high, count as one, so the level goes to the
    // second valley or beyond. Otherwise it stays at or before the first.
    int RuleD() const {
        if (h_[p0_] > 2 * h_[p1_] && z_ == 2 && p1_ < p0_ + t_ && v1_ < p1_ + t_ && v0_ < p0_ + th_)
            return std::max(v1_, dark_ + t_);
        return std::min(v0_, dark_ + t_);
    }
    int RuleE() const {
        if (hi_ == 0 && dark_ >= 17) return RuleR();
        if (hi_ == 0 && p0_ >= 17 && c_ >= 17) return RuleR();
        return RuleD();
    }

    // After the plain case of at most two modes with the first the highest, the distance of the
    // first peak from the dark end decides: within th_, or with a dark end of 16 or less, rules R,
    // Q and E apply; further out, FarModesLevel does.
    int TwoModeLevel() const {
        if (hi_ == 0 && z_ <= 2) return dark_ >= 17 && p0_ >= 17 ? RuleR() : RuleE();
        if (p0_ < dark_ + th_) {
            if (dark_ >= 17 && p0_ >= 17) return hi_ == 0 ? RuleR() : (p1_ - p0_ < tq_ ? RuleR() : RuleQ());
            return RuleE();
        }
        if (dark_ <= 16) return RuleE();
        return FarModesLevel();
    }

    // Two modes, the first well above a dark end past 16.
    int FarModesLevel() const {
        // Peaks at 40 and 90 send a region whose c_ is below 65 to LowCellLevel.
        const int mid = (p0_ + p1_) / 2;
        if (c_ < mid) return LowCellLevel();
        if (holes_ >= minPeak_ && c_ < v0_ + t_ && c_ != 127) {
            if (c_ > p1_ + t2_) return p1_ + t_;
            // Exhausts asks whether the bins below the first peak hold about 8 % of the mass or
            // more; if so, c_ may pull the level down too.
            return Exhausts(p0_, 8 * w100_) ? std::min({v0_, c_, p0_ + t2_}) : std::min(v0_, p0_ + t2_);
        }
        if (c_ == 127) return hi_ == 0 && z_ >= 3 ? (p0_ + p1_) / 2 : (v0_ >= 128 ? 127 : v0_);
        return HighCellLevel();
    }

    int LowCellLevel() const {
        if (minPeak_ < holes_ || c_ < p0_) {
            return Exhausts(c_, 4 * w100_) || (p0_ >= dark_ + t_ && p0_ >= c_ + t_)
                       ? std::min({v0_, p0_ + t2_, c_})
                       : std::min(v0_, p0_ + t2_);
        }
        return h_[v0_] == 0 && c_ < 20 ? v1_ : (dark_ + t_ >= p0_ ? v0_ : dark_);
    }

    int HighCellLevel() const {
        if (z_ >= 3) return v0_;
        if (v0_ <= dark_) return t_ + dark_;
        if (v0_ >= dark_ + t2_ && dark_ + t_ < p0_) return t_ + dark_;
        if (c_ <= t_ + 45 && c_ > p1_ && p1_ < p0_ + th_ + th_ / 2) return std::min(c_, t_ + p1_);
        return v0_;
    }

    // With t = 20, th = 10, no holes, a dark end of 30, p0_ = 45, v0_ = 60 and c_ = 80, the peak
    // is neither at 16 or below nor more than t_ past the dark end, and the level is min(80, 60) =
    // 60.
    int OneModeLevel() const {
        if (c_ == 127) {
            if (dark_ + t_ < p0_) return dark_;
            if (holes_ < 2) return std::min(126, v0_ + th_);
            return dark_ + 30 < v0_ ? v0_ : std::min(126, v0_ + t_);
        }
        if (p0_ <= 16) return p0_ + th_;
        if (dark_ + t_ < p0_ || dark_ <= 16) return SeparatedModeLevel();
        if (holes_ < 2) return dark_ + th_ < p0_ ? std::min(c_, v0_) : v0_;
        if (p0_ >= dark_ + th_) return Exhausts(p0_, 8 * minPeak_) ? std::min(c_, v0_) : v0_;
        return z_ == 1 ? p0_ + t_ : std::max(v0_, std::min(c_, v0_ + t2_));
    }

    // One mode apart from the dark end, or a dark end at 16 or below.
    int SeparatedModeLevel() const {
        // A peak this far out stands clear of the dark end, and the level stays at the dark end
        // itself.
        if (p0_ >= dark_ + t2_) return dark_;
        if (dark_ <= 16 && c_ < p0_ && dark_ + t_ < c_)
            return p0_ >= dark_ + th_ ? dark_ + t_ : std::min(v0_, p0_ + t_);
        return c_ >= dark_ + t2_ && c_ > p0_ && c_ < v0_ ? dark_ + t_ : std::min({v0_, c_, p0_ + t_});
    }

    int64_t h_[258] = {};
    const int c_, cells_, holes_, t_, th_, t2_, tq_;
    int64_t w100_ = 0;
    int64_t minPeak_ = 0;
    int64_t budget_ = 0;
    int64_t dropLimit_ = 0;
    bool seekingValley_ = false;
    int P_[11] = {};
    int V_[11] = {};
    int z_ = 0;
    int dark_ = 0;
    int hi_ = 0;
    int p0_ = 0, p1_ = 0, v0_ = 0, v1_ = 0;
};

// Labelling, resolution, holes, histograms and levels of the regions, then the region map.
class RegionLabeller {
  public:
    // Keeps references to g and a and works in a's buffers without owning them, so all must
    // outlive the object. They need a 32-byte record per region, 12 bytes per background label,
    // two 32-bit labels per cell and halfWidth + 2 entries per row buffer.
    RegionLabeller(const uint8_t* levelMap, const uint8_t* backgroundMap, const ScanEye2Geometry& g,
                   const RegionAreas& a, int t, int th, int t2)
        : levelMap_(levelMap),
          backgroundMap_(backgroundMap),
          g_(g),
          a_(a),
          t_(t),
          th_(th),
          t2_(t2),
          w_(static_cast<int64_t>(g.halfWidth)),
          rows_(static_cast<int64_t>(g.halfHeight)),
          regions_(reinterpret_cast<RegionRecord*>(a.text)),
          blanks_(reinterpret_cast<BlankRecord*>(a.blank)),
          cellLabels_(reinterpret_cast<int32_t*>(a.blood)),
          line_(reinterpret_cast<int32_t*>(a.line)),
          blankLine_(reinterpret_cast<int32_t*>(a.blankLine)),
          regionMax_(static_cast<int64_t>(std::min(a.regionLimit, a.labelLimit))),
          blankMax_(static_cast<int64_t>(a.labelLimit)) {}

    bool Run(uint8_t* region) {
        // Cleared row buffers give row 0 no neighbours above. The entry past the last column stays
        // 0, so the upper-right lookup there finds nothing.
        std::memset(line_, 0, 4 * (g_.halfWidth + 2));
        std::memset(blankLine_, 0, 4 * (g_.halfWidth + 2));
        for (int64_t y = 0; y < rows_; ++y) {
            if (!LabelRow(y)) return false;
        }
        ResolveRegions();
        ResolveBackground();
        AttachHistograms();
        CountHoles();
        FillHistograms();
        ApplyLevels();
        WriteRegionMap(region);
        return true;
    }

  private:
    // Entry j + 1 of the row buffers holds column j of the previous row; false when labels run out.
    bool LabelRow(int64_t y) {
        int32_t left = 0;
        int32_t leftBlank = 0;
        int32_t upLeft = 0;
        for (int64_t x = 0; x < w_; ++x) {
            const int v = levelMap_[y * w_ + x];
            // Read before line_[x + 1] is overwritten, as it becomes the upper-left label of the
            // next cell. Entry x + 2 still belongs to the previous row and gives the upper-right
            // neighbour.
            const int32_t up = line_[x + 1];
            int32_t label = 0;
            int32_t blank = 0;
            if (RegionCell(v)) {
                label = RegionLabel(v, {left, upLeft, up, line_[x + 2]});
                if (label == 0) return false;
            } else {
                // A background cell joins its left, upper and upper-right neighbours. up is
                // nonzero only below a region cell, so it can serve as the above of a new
                // component.
                blank = BlankLabel(y > 0 ? up : 0, {leftBlank, blankLine_[x + 1], blankLine_[x + 2]});
                if (blank == 0) return false;
            }
            cellLabels_[2 * (y * w_ + x)] = label;
            cellLabels_[2 * (y * w_ + x) + 1] = blank;
            upLeft = up;
            line_[x + 1] = label;
            blankLine_[x + 1] = blank;
            left = label;
            leftBlank = blank;
        }
        return true;
    }

    // The neighbours' joined label, or a new one; 0 when none is left.
    int32_t RegionLabel(int v, std::initializer_list<int32_t> neighbours) {
        int32_t label = JoinNeighbours(regions_, neighbours);
        if (label == 0) {
            if (regionCount_ >= regionMax_) return 0;
            label = ++regionCount_;
            regions_[label - 1] = RegionRecord{};
            regions_[label - 1].level = static_cast<uint8_t>(v);
        }
        RegionRecord& r = regions_[label - 1];
        ++r.count;
        r.level = std::min<uint8_t>(r.level, static_cast<uint8_t>(v));
        return label;
    }

    int32_t BlankLabel(int32_t above, std::initializer_list<int32_t> neighbours) {
        int32_t blank = JoinNeighbours(blanks_, neighbours);
        if (blank == 0) {
            if (blankCount_ >= blankMax_) return 0;
            blank = ++blankCount_;
            blanks_[blank - 1] = BlankRecord{0, 0, above};
        }
        ++blanks_[blank - 1].count;
        return blank;
    }

    // Totals and minimum levels at the roots.
    void ResolveRegions() {
        // A root joined to another still holds the cells counted before the join. They move to the
        // final root here, and clearing the old count keeps any cell from counting twice.
        for (int32_t k = regionCount_; k >= 1; --k) {
            RegionRecord& r = regions_[k - 1];
            if (r.parent == 0) continue;
            RegionRecord& root = regions_[Root(regions_, k) - 1];
            root.count += r.count;
            root.level = std::min(root.level, r.level);
            r.count = 0;
        }
    }

    // Totals at the roots and the largest background component.
    void ResolveBackground() {
        for (int32_t k = blankCount_; k >= 1; --k) {
            BlankRecord& b = blanks_[k - 1];
            if (b.parent == 0) continue;
            blanks_[Root(blanks_, k) - 1].count += b.count;
            b.count = 0;
        }
        // The largest component becomes the main one, the lowest label winning a tie, and
        // CountHoles skips it.
        for (int32_t k = 1; k <= blankCount_; ++k) {
            if (blanks_[k - 1].parent == 0 && (main_ == 0 || blanks_[k - 1].count > blanks_[main_ - 1].count))
                main_ = k;
        }
    }

    void AttachHistograms() {
        auto* histograms = reinterpret_cast<uint32_t*>(a_.histogram);
        uint64_t histogramCount = 0;
        for (int32_t k = 1; k <= regionCount_; ++k) {
            RegionRecord& r = regions_[k - 1];
            // Needs the totals from ResolveRegions. Once regionLimit histograms are given out,
            // further regions keep their lowest cell level.
            if (r.parent == 0 && r.count >= kHistogramCells && histogramCount < a_.regionLimit) {
                r.hist = histograms + 256 * histogramCount++;
                std::memset(r.hist, 0, 1024);
            }
        }
    }

    // Holes: background components other than the main one below a region.
    void CountHoles() {
        for (int32_t k = 1; k <= blankCount_; ++k) {
            const int32_t comp = Root(blanks_, k);
            const int32_t above = blanks_[k - 1].above;
            if (comp == main_ || above == 0) continue;
            RegionRecord& r = regions_[Root(regions_, above) - 1];
            // A hole that began as several labels under one region is not added again while it is
            // the last one seen. holeCount sums cells, so a single hole of 5 cells gives 5.
            if (r.holeRef == comp) continue;
            r.holeRef = comp;
            r.holeCount += blanks_[comp - 1].count;
        }
    }

    void FillHistograms() {
        for (int64_t c = 0; c < rows_ * w_; ++c) {
            const int32_t label = cellLabels_[2 * c];
            if (label == 0) continue;
            RegionRecord& r = regions_[Root(regions_, label) - 1];
            if (r.hist != nullptr) ++r.hist[backgroundMap_[c]];
        }
    }

    void ApplyLevels() {
        for (int32_t k = 1; k <= regionCount_; ++k) {
            RegionRecord& r = regions_[k - 1];
            if (r.parent != 0 || r.hist == nullptr) continue;
            const int level = RegionLevel(r.hist, r.level, r.count, r.holeCount, t_, th_, t2_);
            // A level of -1 leaves the lowest cell level of the region in place.
            if (level >= 0) r.level = static_cast<uint8_t>(level);
        }
    }

    // Each half-grid cell into its 2 x 2 thumbnail block.
    void WriteRegionMap(uint8_t* region) const {
        const int64_t tw = static_cast<int64_t>(g_.thumbWidth);
        const int64_t m = g_.margin;
        for (int64_t y = 0; y < rows_; ++y) {
            for (int64_t x = 0; x < w_; ++x) {
                const int32_t label = cellLabels_[2 * (y * w_ + x)];
                const int v = levelMap_[y * w_ + x];
                const uint8_t out =
                    label != 0 ? regions_[Root(regions_, label) - 1].level : (v == kBack ? kBack : 255);
                // With a margin of 2, the cell at x = 5, y = 3 fills columns 12 and 13 of rows 8
                // and 9. The margin itself is not written.
                uint8_t* p = region + (m + 2 * y) * tw + m + 2 * x;
                p[0] = p[1] = p[tw] = p[tw + 1] = out;
            }
        }
    }

    const uint8_t* levelMap_;
    const uint8_t* backgroundMap_;
    const ScanEye2Geometry& g_;
    const RegionAreas& a_;
    const int t_, th_, t2_;
    const int64_t w_, rows_;
    RegionRecord* regions_;
    BlankRecord* blanks_;
    int32_t* cellLabels_;
    int32_t* line_;
    int32_t* blankLine_;
    const int64_t regionMax_, blankMax_;
    int32_t regionCount_ = 0;
    int32_t blankCount_ = 0;
    int32_t main_ = 0;
};

}  // namespace

// raw must hold 256 bins. c is the lowest cell level of the region, and holes is a number of
// cells, not of separate holes.
int RegionLevel(const uint32_t* raw, int c, int cells, int holes, int t, int th, int t2) {
    return RegionHistogram(raw, c, cells, holes, t, th, t2).Level();
}

// False means that the labels ran out, and region is then left unwritten.
bool RegionThresholds(const uint8_t* levelMap, const uint8_t* backgroundMap, uint8_t* region,
                      const ScanEye2Geometry& g, const RegionAreas& a, int t, int th, int t2) {
    return RegionLabeller(levelMap, backgroundMap, g, a, t, th, t2).Run(region);
}
