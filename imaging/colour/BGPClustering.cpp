// Colour-of-interest clustering: colour by colour, the clearest histogram peak among the samples without a
// colour becomes an LCC box, refined with joint histograms, marked in the label plane, described in one
// table slot and grouped with the colours found before it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000004;
constexpr uint32_t kLevelStage = 0x80000005;
constexpr uint32_t kLevelHelper = 0x80000006;
// Margin around the 256 bins of a histogram, and around the scratch plane as well, whose
// allocation in bgpColorDetect and clearing in Run both rely on this value.
constexpr int kMargin = 8;
constexpr int kHistSpan = 256 + 2 * kMargin;
// Cells of one joint histogram, margins included: 272 * 272 = 73984. bgpColorDetect allocates
// three of these in one block, and table i starts at joint_ + kJointCells * i.
constexpr int64_t kJointCells = int64_t{kHistSpan} * kHistSpan;

// A histogram with 8 entries of margin on each side.
struct Histogram {
    int32_t data[kHistSpan];
    // Bin 0 sits behind the left margin, so indices from -8 to 263 stay inside data.
    int32_t* bins() { return data + kMargin; }
    void Clear() { std::memset(data, 0, sizeof(data)); }
};

// Both counts must be non-zero before a result's position and widths are used. Callers end the
// search on this condition, except for runner-ups and earlier colours, which are merely skipped.
bool NoCOI(const BGPCOIResult& r) {
    return r.found == 0 || r.peakCount == 0;
}

// Distance of a chroma value from the neutral 128, in percent of 128. Integer division makes it
// slightly lopsided: 160 gives 125 - 100 = 25 and 100 gives 100 - 78 = 22, but 129 gives 0 while
// 127 gives 1.
int32_t Deviation(int32_t c) {
    return c * 100 > 12799 ? c * 100 / 128 - 100 : 100 - c * 100 / 128;
}

// A runner-up peak of the LCC range step and its box values.
struct RunnerUp {
    // -1 marks an empty slot; RangeStep and Refine test it before using the other fields.
    int32_t channel = -1;
    int32_t position = 0;
    int32_t ratio = 0;
    int32_t low = 0;
    int32_t high = 0;
};

// State of one detection run. Each pass of Run goes through ChooseChannel, a trial marking in
// scratch_, RangeStep, Refine, the final marking in label_, FillSlot and Group. The steps hand
// their results on through lccBox_, runner_ and joinedChroma_, so their order matters. The planes,
// settings, table and buffers belong to the caller and must outlive the object.
class Clusterer {
  public:
    Clusterer(const BGPPlanes* rgb, const BGPPlanes* lcc, uint8_t* label, const BGPClusterSettings& s,
              BGP_COLORINFO* table, uint8_t* scratch, int32_t* joint)
        : rgb_(rgb), lcc_(lcc), label_(label), s_(s), table_(table), scratch_(scratch), joint_(joint) {
        const double r = s.resolution;
        // The area thresholds grow with the square of the resolution and are rounded to nearest.
        // At resolution 100 a peakFraction of 0.0025 gives 25 samples, and stop_ becomes 15000.
        peakMin_ = static_cast<int32_t>(s.peakFraction * r * r + 0.5);
        floor_ = static_cast<int32_t>(s.floorFraction * r * r + 0.5);
        a5_ = static_cast<int32_t>(5 * r * r + 0.5);
        a2_ = static_cast<int32_t>(2 * r * r + 0.5);
        stop_ = static_cast<int32_t>(1.5 * r * r + 0.5);
        mid_ = (s.chromaLevel + s.neutralTolerance) / 2;
        // A groupMinimum of 6 or more raises the share of samples that must remain for another
        // pass from 5 to 10 percent, and lets joined peaks add 10 more.
        shareMin_ = s.groupMinimum >= 6 ? 10 : 5;
        joinedBonus_ = s.groupMinimum >= 6 ? 10 : 0;
        // These start values lie outside 0..255, so Widen adds no edge extension until
        // ChooseChannel has stored the real first and last peaks.
        for (int i = 0; i < 3; ++i) firstPeak_[i] = -1, lastPeak_[i] = 256;
    }

    int32_t Run(int32_t counted);
    int32_t found() const { return found_; }
    int32_t remaining() const { return remaining_; }

  private:
    // The channel ChooseChannel currently prefers: its peak count, the peaks that are not joined
    // (free) and its valley sum.
    struct Candidate {
        bool rgb = true;
        int32_t channel = 0;
        int32_t peaks = 0;
        int32_t free = 0;
        int32_t valley = 0;
    };

    int32_t Histograms(const uint8_t* label, uint8_t value, bool withRgb);
    int32_t ChooseChannel(bool* none);
    int32_t RangeStep(bool* none);
    int32_t Refine();
    void FillSlot(int32_t label, int32_t marked);
    int32_t Group(int32_t n, int32_t marked, bool* merged);
    void Finish();
    int32_t Widen(int32_t c, const BGPCOIResult& r, int32_t* low, int32_t* high) const;

    const BGPPlanes* rgb_;
    const BGPPlanes* lcc_;
    uint8_t* label_;
    const BGPClusterSettings& s_;
    BGP_COLORINFO* table_;
    // Points at sample (0, 0), 8 rows and 8 columns into the allocated block.
    uint8_t* scratch_;
    int32_t* joint_;
    int32_t peakMin_, floor_, a5_, a2_, stop_, mid_, shareMin_, joinedBonus_;
    int32_t firstPeak_[3], lastPeak_[3];
    int32_t found_ = 0;
    int32_t counted_ = 0;
    int32_t remaining_ = 0;
    int32_t rgbLevels_[3] = {4, 4, 4};
    int32_t lccLevels_[3] = {4, 3, 3};
    Histogram rgbHist_[3];
    Histogram lccHist_[3];
    BGPBox rgbBox_{}, lccBox_{};
    Candidate best_;
    int32_t joinedMin_ = 0;
    // RGB channel to retry alone when the box on all three channels marks too few samples; -1 when
    // there is no retry.
    int32_t fallback_ = -1;
    int32_t valleys_[3] = {0, 0, 0};
    // Number of chroma channels whose refined peak had joins. Refine sets it and FillSlot reads
    // it, so Refine has to run first.
    int32_t joinedChroma_ = 0;
    RunnerUp runner_[2];
};

// Refills the histograms from the samples whose label equals value, using the levels Run has set
// for this pass. Without withRgb the RGB planes are passed as null, since RangeStep needs the LCC
// histograms alone.
int32_t Clusterer::Histograms(const uint8_t* label, uint8_t value, bool withRgb) {
    int32_t* rh[3] = {rgbHist_[0].bins(), rgbHist_[1].bins(), rgbHist_[2].bins()};
    int32_t* lh[3] = {lccHist_[0].bins(), lccHist_[1].bins(), lccHist_[2].bins()};
    return bgpGetImageHistogram(1, withRgb ? rgb_ : nullptr, lcc_, label, value, rh, lh, s_.planeCount,
                                s_.width, s_.height, s_.planeStride, s_.labelStride, rgbLevels_, lccLevels_,
                                1, 0);
}

// Examines the RGB and LCC histogram of each channel, fills both boxes and picks the best channel.
// Sets none when a single histogram has no usable peak, which ends the whole search. A return
// below 1 is an error passed on from a helper.
int32_t Clusterer::ChooseChannel(bool* none) {
    *none = false;
    best_ = Candidate{};
    int32_t joinedMin[2] = {s_.joinedCap, s_.joinedCap};
    const int32_t one = s_.planeCount == 3 ? 3 : 0;
    rgbBox_ = BGPBox{};
    lccBox_ = BGPBox{};
    rgbBox_.selector = lccBox_.selector = one;
    runner_[0] = runner_[1] = RunnerUp{};
    for (int32_t i = 0; i < s_.planeCount; ++i) {
        for (const bool rgb : {true, false}) {
            BGPCOIResult r;
            // Only the first colour's pass asks for the outermost LCC peaks. They describe the
            // full sample set and stay fixed for later colours, as Widen compares against them.
            const bool ends = !rgb && found_ == 0;
            int32_t result = bgpGetCOIInfo(rgb ? rgbHist_[i].bins() : lccHist_[i].bins(), 256, peakMin_,
                                           floor_, s_.minimumRegion, 15, 0, 0, ends ? 1 : 0, false, &r);
            if (result < 1) return result;
            if (ends) firstPeak_[i] = r.firstPeak, lastPeak_[i] = r.lastPeak;
            if (NoCOI(r)) {
                *none = true;
                return 1;
            }
            BGPBox& box = rgb ? rgbBox_ : lccBox_;
            const int32_t cap = rgb ? s_.rgbWidthCap : s_.lccWidthCap[i];
            box.value[i] = r.position;
            box.low[i] = std::min(r.leftWidth, cap);
            box.high[i] = std::min(r.rightWidth, cap);
            if (rgb) valleys_[i] = r.valleySum;
            const int32_t p = r.peakCount, j = r.joinedCount, v = r.valleySum;
            // A channel wins with at least as many peaks as the best so far and either more free
            // peaks or a valley sum no larger. Against 3 peaks, 2 free, valley 50, a channel with
            // 3 peaks, 2 free, valley 40 takes over. If no channel qualifies, best_.peaks stays 0
            // and Run stops after this colour.
            if (p >= best_.peaks && (p - j > best_.free || v <= best_.valley)) {
                best_ = Candidate{rgb, i, p, p - j, v};
                box.selector = i;
                // Kept apart for RGB and LCC, and lowered by each channel that wins in turn,
                // starting from joinedCap. With a cap of 8, winners with 3 and then 1 joined peaks
                // leave 1.
                joinedMin[rgb ? 0 : 1] = std::min(j, joinedMin[rgb ? 0 : 1]);
            }
        }
    }
    if (s_.planeCount == 1) {
        // The three RGB planes are copies of one: the same box on each.
        lccBox_.value[1] = lccBox_.value[2] = 128;
        for (int c = 1; c < 3; ++c)
            rgbBox_.value[c] = rgbBox_.value[0], rgbBox_.low[c] = rgbBox_.low[0],
            rgbBox_.high[c] = rgbBox_.high[0];
        // Zero valleys on the copied planes keep the three-channel test below from passing, unless
        // 60 percent of the best valley truncates to 0.
        valleys_[1] = valleys_[2] = 0;
    }
    joinedMin_ = std::max(joinedMin[best_.rgb ? 0 : 1], 0);
    fallback_ = -1;
    if (best_.rgb) {
        bool all = true;
        // All three RGB channels are used together when each valley sum reaches 60 percent of the
        // best one. With a best of 50 the bound is 30, so 50, 35 and 30 pass while 50, 35 and 29
        // keep the single channel.
        for (int c = 0; c < 3; ++c) all = all && valleys_[c] >= best_.valley * 60 / 100;
        if (all) {
            // Remember the single channel before the selector is overwritten; Run needs it for the
            // second marking attempt.
            fallback_ = rgbBox_.selector;
            rgbBox_.selector = 3;
        }
    }
    const BGPBox& b = best_.rgb ? rgbBox_ : lccBox_;
    // Used for the log lines alone; a box over all channels is logged by its channel 0.
    const int32_t sel = b.selector == 3 ? 0 : b.selector;
    MDBG(kLevelStage, "", "", "[%s:%d] %s C-2.Get COI Info: IsRGB=%d, MaxCount=%d\n", LM_HERE,
         best_.rgb ? 1 : 0, best_.peaks);
    MDBG(kLevelStage, "", "", "[%s:%d] %s C-2.Get COI Info: %s - SelectChannel=%d\n", LM_HERE,
         best_.rgb ? "RGB" : "LCC", b.selector);
    MDBG(kLevelStage, "", "", "[%s:%d] %s C-2.Get COI Info: %s - Val=%d, RangeL=%d, RangeH=%d\n", LM_HERE,
         best_.rgb ? "RGB" : "LCC", b.value[sel], b.low[sel], b.high[sel]);
    return 1;
}

// Turns the measured widths of a peak into box half-widths: capped at edgeExtension, scaled in
// percent, then extended on the outer side for a peak at or beyond the outermost first-pass peaks.
// With an extension of 20 and a scale of 100, a left width of 25 gives 20, or 40 at the lowest
// peak. The returned capped left width serves the log.
int32_t Clusterer::Widen(int32_t c, const BGPCOIResult& r, int32_t* low, int32_t* high) const {
    const int32_t lw = std::min(r.leftWidth, s_.edgeExtension), hw = std::min(r.rightWidth, s_.edgeExtension);
    *low = s_.widthScale * lw / 100;
    *high = s_.widthScale * hw / 100;
    if (r.position <= firstPeak_[c]) *low += s_.edgeExtension;
    if (r.position >= lastPeak_[c]) *high += s_.edgeExtension;
    return lw;
}

// Measures the LCC box on the samples of the trial marking, so Run must have refilled the LCC
// histograms from scratch_ beforehand. Secondary peaks are collected in runner_ as replacements
// for Refine.
int32_t Clusterer::RangeStep(bool* none) {
    *none = false;
    for (int32_t c = 0; c < s_.planeCount && !*none; ++c) {
        BGPCOIResult r;
        const int32_t result =
            bgpGetCOIInfo(lccHist_[c].bins(), 256, peakMin_, floor_, s_.minimumRegion, 15, 0, 0, 0, true, &r);
        if (result < 1) return result;
        if (NoCOI(r)) {
            *none = true;
            break;
        }
        lccBox_.value[c] = r.position;
        const int32_t lw = Widen(c, r, &lccBox_.low[c], &lccBox_.high[c]);
        MDBG(kLevelStage, "", "", "[%s:%d] %s C-5.Get COI Info: LCC - ChNo=%d, MaxCount=%d\n", LM_HERE, c,
             r.peakCount);
        MDBG(kLevelStage, "", "", "[%s:%d] %s C-5.Get COI Info: LCC - Value=%d, RangeL=%d, RangeH=%d\n",
             LM_HERE, r.position, lw, std::min(r.rightWidth, s_.edgeExtension));
        if (r.runnerUp == 0) continue;
        const RunnerUp cand{c, r.runnerUpPosition, r.runnerUpRatio, 0, 0};
        if (runner_[0].channel < 0) {
            runner_[0] = cand;
        } else if (std::abs(cand.ratio - 100) <= std::abs(runner_[0].ratio - 100)) {
            // A ratio at least as close to 100 as the front one takes the front slot and pushes
            // the former entry back. With 80 in front, 95 moves ahead because 5 <= 20. Refine
            // looks at the front slot first.
            runner_[1] = runner_[0];
            runner_[0] = cand;
        } else if (runner_[1].channel < 0) {
            runner_[1] = cand;
        } else {
            runner_[0] = cand;
        }
    }
    if (s_.planeCount != 3) return 1;
    for (RunnerUp& slot : runner_) {
        if (slot.channel < 0) continue;
        BGPCOIResult r;
        // Second search in the same histogram, this time given the runner-up's position, to get
        // widths of its own for that peak.
        const int32_t result = bgpGetCOIInfo(lccHist_[slot.channel].bins(), 256, peakMin_, floor_,
                                             s_.minimumRegion, 15, 1, slot.position, 0, false, &r);
        if (result < 1) return result;
        if (NoCOI(r)) {
            // A runner-up without a usable peak is dropped; unlike a missing main peak it does not
            // end the search.
            slot = RunnerUp{};
            continue;
        }
        slot.position = r.position;
        const int32_t lw = Widen(slot.channel, r, &slot.low, &slot.high);
        MDBG(kLevelStage, "", "", "[%s:%d] %s C-5.Get COI Second Info: LCC - ChNo=%d, MaxCount=%d\n", LM_HERE,
             slot.channel, r.peakCount);
        MDBG(kLevelStage, "", "",
             "[%s:%d] %s C-5.Get COI Second Info: LCC - Value=%d, RangeL=%d, RangeH=%d\n", LM_HERE,
             r.position, lw, std::min(r.rightWidth, s_.edgeExtension));
    }
    return 1;
}

// Replaces the half-widths from RangeStep by widths measured in the joint histograms, near the
// current value of a partner channel. Where neither band yields a result, a matching runner-up is
// swapped in and all channels are refined again; with no runner-up left, the channel keeps the
// widths it has.
int32_t Clusterer::Refine() {
    // Joint histogram, other channel, direction and level per channel.
    static const struct {
        int joint, other, direction, level;
    } kRows[3] = {{0, 1, 1, 5}, {1, 2, 1, 2}, {1, 1, 0, 2}};
    joinedChroma_ = 0;
    // With one plane this runs for channel 0 alone, whose partner value is the 128 that
    // ChooseChannel stored for channel 1.
    for (int32_t i = 0; i < s_.planeCount; ++i) {
        const auto& row = kRows[i];
        const int32_t* joint = joint_ + kJointCells * row.joint;
        int32_t got = 0, lw = 0, hw = 0, joins = 0;
        // Band 2 is tried only when band 1 gives no result.
        for (const int32_t band : {1, 2}) {
            const int32_t r = bgpGetCOIInfo2D(joint, row.direction, lccBox_.value[i],
                                              lccBox_.value[row.other], band, row.level, s_.lccWidthCap[i], 0,
                                              peakMin_, floor_, s_.minimumRegion, &got, &lw, &hw, &joins);
            if (r < 1) return r;
            if (got != 0) break;
        }
        if (got != 0) {
            lccBox_.low[i] = s_.widthScale * lw / 100;
            lccBox_.high[i] = s_.widthScale * hw / 100;
            if (i >= 1 && joins > 0) ++joinedChroma_;
            continue;
        }
        for (RunnerUp& slot : runner_) {
            // A runner-up helps if it belongs to the failing channel or to its partner, since the
            // lookup depends on the values of both.
            if (slot.channel != i && slot.channel != row.other) continue;
            if (slot.channel < 0) continue;
            lccBox_.value[slot.channel] = slot.position;
            lccBox_.low[slot.channel] = slot.low;
            lccBox_.high[slot.channel] = slot.high;
            // Emptying the slot bounds the restarts: there are two slots, so the loop starts over
            // at most twice.
            slot = RunnerUp{};
            joinedChroma_ = 0;
            // The loop increment turns this into 0. Channels already refined must be redone
            // because their partner's value may have changed, which is also why the joined count
            // is reset.
            i = -1;
            break;
        }
    }
    return 1;
}

// Describes the colour just marked, from lccBox_ and joinedChroma_. The whole slot is zeroed
// first, so a colour that matches neither feature test keeps type 0. The colour starts as its own
// group, with lColorIndex equal to its label.
void Clusterer::FillSlot(int32_t label, int32_t marked) {
    BGP_COLORINFO& slot = table_[label];
    std::memset(&slot, 0, sizeof(slot));
    slot.lValid = 1;
    slot.lIndex = slot.lColorIndex = label;
    // Whole percent of the samples counted at the start, truncated: 300 of 2000 gives 15. The
    // product is taken in 64 bits so that large images do not overflow. 9999 stands in when
    // nothing was counted.
    slot.lRegionSizeRatio = counted_ == 0 ? 9999 : static_cast<int32_t>(int64_t{marked} * 100 / counted_);
    for (int c = 0; c < 3; ++c) {
        const int32_t v = lccBox_.value[c];
        slot.lLCC[c] = v;
        slot.lLCCRangeL[c] = std::max(v - std::max(lccBox_.low[c], s_.minimumHalfWidth[c]), 0);
        // The lower limit is inclusive and the upper one exclusive, hence the + 1 and the cap of
        // 256. Value 250 with widths of 4 and a minimum of 8 gives 242 to 256. The minimum widens
        // the table entry alone; the samples were marked with the box as it was.
        slot.lLCCRangeH[c] = std::min(v + std::max(lccBox_.high[c], s_.minimumHalfWidth[c]) + 1, 256);
    }
    int32_t rgb[3];
    bgpLCCToRGB(slot.lLCC, rgb);
    for (int c = 0; c < 3; ++c) slot.lRGB[c] = std::clamp(rgb[c], 0, 255);
    slot.lC1C2Ratio = slot.lLCC[2] == 0 ? 9999 : slot.lLCC[1] * 100 / slot.lLCC[2];
    const int32_t g1 = Deviation(slot.lLCC[1]), g2 = Deviation(slot.lLCC[2]);
    const int32_t gr = std::abs(slot.lC1C2Ratio - 100);
    // Type 1 needs a clear chroma. With chromaLevel 6 and mid_ 4, chroma 150 and 120 deviate by 17
    // and 7 and have ratio 125, so they qualify. Chroma 129 and 127 deviate by 0 and 1 with ratio
    // 101, which is type 2 at a tolerance of 2. Joins in both chroma channels rule out type 1.
    if (joinedChroma_ <= 1 && (((g1 >= mid_ || g2 >= mid_) && gr >= s_.chromaLevel) ||
                               (g1 >= s_.chromaLevel && g2 >= s_.chromaLevel)))
        slot.lFeatureType = 1;
    else if (g1 < mid_ && g2 < mid_ && gr <= s_.neutralTolerance)
        slot.lFeatureType = 2;
}

// Decides whether colour n belongs to the group of an earlier colour. For each earlier label it
// studies the histograms of the two colours together: if they still look like one peak per
// channel, the pair is a candidate. Weak candidates must also share enough border. Needs the table
// slot and the labels of n in place; finding no partner is a success with merged false.
int32_t Clusterer::Group(int32_t n, int32_t marked, bool* merged) {
    *merged = false;
    const int32_t pc = s_.planeCount;
    Histogram own[3];
    for (int32_t c = 0; c < pc; ++c) {
        own[c].Clear();
        const int32_t r = bgpGetHistogram(lcc_->plane[c], label_, own[c].bins(), static_cast<uint8_t>(n),
                                          s_.width, s_.height, s_.planeStride, s_.labelStride);
        if (r < 1) return r;
    }
    // Thresholds relative to the size of the new colour, about 2 and 5 percent of its samples,
    // truncated to integers.
    const int32_t keep = static_cast<int32_t>(static_cast<float>(marked) * 0.02f);
    const int32_t peakMin = static_cast<int32_t>(static_cast<float>(marked) * 0.05f);
    static const int32_t kLevels[3] = {3, 2, 2};
    enum Relation { kUndecided, kNear, kFar };
    const BGP_COLORINFO& N = table_[n];
    // candidate 0 means none, which works because labels start at 1. Lower scores are better for
    // both best and mergeScore.
    int32_t best = 4, mergeScore = 6, candidate = 0;
    bool mergeFlag = false;
    for (int32_t a = 1; a < n; ++a) {
        const BGP_COLORINFO& A = table_[a];
        bool usable = true;
        int32_t sum = 0, total = 0, allJoins = 0, chromaJoins = 0;
        Relation v = kUndecided;
        for (int32_t c = 0; c < pc && usable; ++c) {
            // Work on a copy: own[c] is needed unchanged for the next earlier colour, and the blur
            // below overwrites its input.
            Histogram both = own[c];
            int32_t r = bgpGetHistogram(lcc_->plane[c], label_, both.bins(), static_cast<uint8_t>(a),
                                        s_.width, s_.height, s_.planeStride, s_.labelStride);
            if (r < 1) return r;
            r = bgpGaussianBlur(both.bins(), both.bins(), 256, kMargin, kLevels[c], 0, keep);
            if (r < 1) return r;
            BGPCOIResult info;
            r = bgpGetCOIInfo(both.bins(), 256, peakMin, keep, s_.minimumRegion, 15, 0, 0, 0, false, &info);
            if (r < 1) return r;
            if (NoCOI(info)) {
                usable = false;
                break;
            }
            const int32_t p = info.peakCount, j = info.joinedCount;
            if (c == 0) {
                if (info.joins > 0) {
                    const int32_t cap = s_.lccWidthCap[0];
                    // The lightness ranges are far apart when the gap between them exceeds the
                    // width cap. With a cap of 32, an upper limit of 90 against a lower limit of
                    // 130 is far (90 < 98), against 120 it is near.
                    const bool apart = A.lLCC[0] < N.lLCC[0] ? A.lLCCRangeH[0] < N.lLCCRangeL[0] - cap
                                                             : A.lLCCRangeL[0] > N.lLCCRangeH[0] + cap;
                    v = apart ? kFar : kNear;
                } else {
                    v = p > 1 ? kFar : kUndecided;
                }
            } else {
                // Free chroma peaks beyond the expected one: a single peak adds 0, two peaks with
                // one joined also add 0, two separate peaks add 1.
                sum += p - j - 1;
                chromaJoins += j;
            }
            allJoins += j;
            total += p;
        }
        if (!usable) continue;
        const bool ratioClose = std::abs(A.lC1C2Ratio - N.lC1C2Ratio) <= s_.ratioTolerance;
        // Allows at most one free peak more than there are planes, with extra chroma peaks counted
        // twice. For three planes, one peak per channel gives 0 + 3 - 0 = 3 and passes; a second
        // separate peak in one chroma channel gives 1 + 4 - 0 = 5 and fails.
        if (sum + total - allJoins <= pc + 1) {
            // 0 when each channel shows exactly one peak; a single joined extra peak makes it 1.
            const int32_t q = sum + total - pc;
            if (q <= best) {
                if (chromaJoins == 0) {
                    // A score of 0 or 1 stored in best here is enough to merge without the border
                    // test.
                    if (v != kFar) candidate = a, best = q;
                } else if ((ratioClose && A.lFeatureType == N.lFeatureType) ||
                           (sum == 0 && v != kUndecided && A.lLCC[0] > 227 && N.lLCC[0] > 227)) {
                    candidate = a, mergeScore = q;
                    if (v == kNear) mergeFlag = true;
                }
            } else if (q < mergeScore && sum == 0 && ratioClose) {
                candidate = a, mergeScore = q, mergeFlag = true;
            }
        } else if (v == kNear && total - pc - 1 <= 1 && A.lFeatureType == 2 && N.lFeatureType == 2 &&
                   A.lLCC[0] >= N.lLCCRangeL[0] - 20 && A.lLCC[0] <= N.lLCCRangeH[0] + 20 &&
                   std::abs(A.lLCC[0] - N.lLCC[0]) <= 48) {
            candidate = a;
        }
    }
    if (candidate == 0) return 1;
    bool merge = mergeFlag || best <= 1;
    if (!merge) {
        const uint8_t list[1] = {static_cast<uint8_t>(candidate)};
        int32_t touching = 0, border = 0;
        const int32_t r = bgpColorMergeAreaRatio(static_cast<uint8_t>(n), 1, list, label_, s_.width,
                                                 s_.height, s_.labelStride, &touching, &border);
        if (r < 1) return r;
        // At least 35 percent of the border samples must touch the candidate, and the border must
        // hold at least 8 percent of the colour's samples. With 1000 marked, 120 border and 45
        // touching samples the ratios are 0.375 and 0.12, so the colours merge. The zero tests
        // come first to protect the divisions.
        merge = border > 0 && marked > 0 &&
                static_cast<float>(touching) / static_cast<float>(border) >= 0.35f &&
                static_cast<float>(border) / static_cast<float>(marked) >= 0.08f;
    }
    if (merge) {
        BGP_COLORINFO& slot = table_[n];
        // Copies the candidate's group and not its label, so chains lead to one leader: if 2
        // joined 1 and 3 joins 2, colour 3 gets index 1. The label plane and the LCC ranges of n
        // stay as they are.
        slot.lColorIndex = table_[candidate].lColorIndex;
        std::memcpy(slot.lRGB, table_[candidate].lRGB, sizeof(slot.lRGB));
        *merged = true;
    }
    return 1;
}

// Drops groups that are too small and packs the table. A lone colour is kept whatever its size.
void Clusterer::Finish() {
    if (found_ <= 1) return;
    // Indexed by group, 1 to 16, which matches the limit of 16 colours in Run. The 64-bit sums
    // cover the 9999 placeholder ratios as well.
    int64_t groupSum[17] = {};
    for (int32_t k = 1; k <= found_; ++k)
        groupSum[std::clamp(table_[k].lColorIndex, 0, 16)] += table_[k].lRegionSizeRatio;
    int32_t kept = 0;
    // Packing in place works because kept never passes k, so no slot is overwritten before it is
    // read. lIndex keeps the label used in the label plane: if colour 2 of 3 is dropped, slot 2
    // holds lIndex 3. After this, slot number and label can differ.
    for (int32_t k = 1; k <= found_; ++k)
        if (groupSum[std::clamp(table_[k].lColorIndex, 0, 16)] >= s_.groupMinimum) table_[++kept] = table_[k];
    for (int32_t k = kept + 1; k <= found_; ++k) std::memset(&table_[k], 0, sizeof(BGP_COLORINFO));
    found_ = kept;
    int32_t neutralLeaders = 0;
    for (int32_t k = 1; k <= found_; ++k)
        if (table_[k].lFeatureType == 2 && table_[k].lIndex == table_[k].lColorIndex) ++neutralLeaders;
    // Type 2 survives only if a single group leader is neutral; with several, all neutral slots
    // fall back to type 0.
    if (neutralLeaders > 1)
        for (int32_t k = 1; k <= found_; ++k)
            if (table_[k].lFeatureType == 2) table_[k].lFeatureType = 0;
}

// Finds colours until the limit is reached, no clear peak is left, a marking stays too small or
// too few samples remain. Those ends return 1 after Finish. A helper error returns at once without
// Finish, leaving the labels and slots made so far.
int32_t Clusterer::Run(int32_t counted) {
    counted_ = remaining_ = counted;
    static const int32_t kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    // The joint histograms are built once, before any colour is marked, and are not refreshed
    // between passes. With one plane only the first pair is built, the one Refine reads for
    // channel 0.
    for (int32_t i = 0; i < s_.planeCount; ++i) {
        const int32_t r =
            bgpGetHistogram_2D(kPairs[i][0], kPairs[i][1], lcc_, label_, joint_ + kJointCells * i, s_.width,
                               s_.height, s_.planeStride, s_.labelStride);
        if (r < 1) return r;
    }
    const int32_t limit = std::min(s_.colourLimit, 16);
    int32_t merges = 0, stop = stop_;
    while (found_ < limit) {
        // The histogram levels rise by one when few samples remain and by one more from the fourth
        // colour on, so lccLevels_ goes from {4, 3, 3} up to {6, 5, 5}.
        int32_t y = remaining_ < a5_ ? 1 : 0;
        if (found_ == 2)
            stop += a2_;
        else if (found_ >= 3)
            ++y;
        for (int c = 0; c < 3; ++c) rgbLevels_[c] = 4 + y, lccLevels_[c] = (c == 0 ? 4 : 3) + y;
        // 255 is the label of samples without a colour, so each pass sees what the earlier colours
        // left over.
        int32_t r = Histograms(label_, 255, true);
        if (r < 1) return r;
        bool none = false;
        r = ChooseChannel(&none);
        if (r < 1) return r;
        if (none) break;
        int32_t marked = 0;
        // Runs at most twice: the second round uses the single RGB channel in place of all three,
        // and fallback_ is cleared so that it cannot repeat.
        for (;;) {
            // Steps back to the start of the allocated block and clears it with its margins,
            // height + 16 rows in all.
            std::memset(scratch_ - kMargin * int64_t{s_.labelStride} - kMargin, 0,
                        static_cast<size_t>(int64_t{s_.height + 16} * s_.labelStride));
            // Trial marking into a copy of the label plane. label_ itself stays untouched until
            // the refined LCC box is known.
            r = bgpMarkTargetColor(1, best_.rgb ? rgb_ : lcc_, label_, scratch_, 255,
                                   best_.rgb ? &rgbBox_ : &lccBox_, 254, s_.width, s_.height, s_.planeStride,
                                   s_.labelStride, s_.labelStride, s_.minimumRegion, &marked);
            if (r < 1) return r;
            if (marked >= s_.minimumRegion || fallback_ < 0) break;
            rgbBox_.selector = fallback_;
            fallback_ = -1;
        }
        if (marked < s_.minimumRegion) break;
        // Replaces the LCC histograms of all remaining samples by those of the trial samples,
        // which carry 254 in scratch_.
        r = Histograms(scratch_, 254, false);
        if (r < 1) return r;
        lccBox_.selector = s_.planeCount == 3 ? 3 : 0;
        r = RangeStep(&none);
        if (r < 1) return r;
        if (none) break;
        r = Refine();
        if (r < 1) return r;
        const int32_t label = found_ + 1;
        // Final marking, in place. It tests all samples still at 255 against the refined box, not
        // just the trial ones, so the count can differ from the trial's. Below minimumRegion the
        // labels are restored and the search ends without a new slot.
        r = bgpMarkTargetColor(0, lcc_, label_, label_, 255, &lccBox_, static_cast<uint8_t>(label), s_.width,
                               s_.height, s_.planeStride, s_.labelStride, s_.labelStride, s_.minimumRegion,
                               &marked);
        if (r < 1) return r;
        if (marked < s_.minimumRegion) break;
        FillSlot(label, marked);
        remaining_ -= marked;
        ++found_;
        if (label > 1) {
            bool merged = false;
            r = Group(label, marked, &merged);
            if (r < 1) return r;
            if (merged) ++merges;
        }
        // Share of samples, in percent, that must remain for another pass.
        const int32_t share = shareMin_ + (joinedMin_ >= s_.joinedLevel ? joinedBonus_ : 0);
        // Another pass needs free peaks on the chosen channel, room under the limit for unmerged
        // colours once a merge has happened, and enough samples left, either absolute or by share.
        // With 100000 counted, 4000 left, a stop bound of 15000 and a share of 5, 4 percent is too
        // little and the loop ends.
        const bool more =
            best_.peaks - joinedMin_ > 0 && (merges == 0 || found_ - merges < s_.limitNotMerged) &&
            (remaining_ >= stop || counted_ == 0 || int64_t{remaining_} * 100 / counted_ >= share);
        if (!more) break;
    }
    Finish();
    return 1;
}

}  // namespace

// Default settings for detection. The strides assume planes with 8 columns of margin on each side.
// Widths are in histogram bins and widthScale is a percentage.
BGPClusterSettings bgpDetectionSettings(int32_t planeCount, int32_t width, int32_t height, int32_t resolution,
                                        int32_t minimumRegion, int32_t limit) {
    BGPClusterSettings s{};
    s.planeCount = planeCount;
    s.width = width;
    s.height = height;
    s.peakFraction = 0.0025;
    s.floorFraction = 0.0005;
    s.planeStride = s.labelStride = width + 16;
    s.resolution = resolution;
    // In percent. Ratios are truncated, so a group made of one colour with 0.9 percent of the
    // samples counts as 0 and is dropped by Finish.
    s.groupMinimum = 1;
    s.minimumRegion = minimumRegion;
    s.widthScale = 100;
    // Both limits take the same value, so merged colours do not free room beyond colourLimit.
    s.limitNotMerged = s.colourLimit = limit;
    s.joinedCap = 8;
    s.joinedLevel = 4;
    s.rgbWidthCap = 16;
    const int32_t caps[3] = {32, 16, 16}, halves[3] = {8, 6, 6};
    for (int c = 0; c < 3; ++c) s.lccWidthCap[c] = caps[c], s.minimumHalfWidth[c] = halves[c];
    s.edgeExtension = 20;
    s.ratioTolerance = 4;
    s.chromaLevel = 6;
    s.neutralTolerance = 2;
    return s;
}

// Entry point. On input, label must hold 255 for each sample to be clustered and counted their
// number; on output, label holds the colour numbers and counted what is left. Slots are used from
// 1 upwards and slot 0 is not written, so the table needs min(colourLimit, 16) + 1 entries. A
// result below 1 is an error, though the count and labels may then already reflect colours found
// earlier.
int32_t bgpColorDetect(const BGPPlanes* rgb, const BGPPlanes* lcc, uint8_t* label,
                       const BGPClusterSettings& s, int32_t* colourCount, BGP_COLORINFO* table,
                       int32_t* counted) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    const int32_t taking = counted != nullptr ? *counted : 0;
    // Tested before the pointers: this case is a success with no colours, and counted stays
    // unchanged.
    if (s.minimumRegion < 1) {
        MDBG(kLevelError, "", "", "[%s:%d] %s No detected color!!\n", LM_HERE);
        if (colourCount != nullptr) *colourCount = 0;
        return bgpOut(kLevelTrace, LM_HERE, 1);
    }
    if (rgb == nullptr || lcc == nullptr || colourCount == nullptr || label == nullptr ||
        counted == nullptr || table == nullptr || (s.planeCount != 1 && s.planeCount != 3) || s.height < 1 ||
        s.width < 1 || s.planeStride < 1 || s.labelStride < 1 || s.widthScale < 1)
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    // All three planes are required even when planeCount is 1, because the first joint histogram
    // pairs channels 0 and 1 and bgpMarkTargetColor checks all three as well.
    for (int c = 0; c < 3; ++c)
        if (rgb->plane[c] == nullptr || lcc->plane[c] == nullptr)
            return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    BGPWorkBlock scratch(uint64_t(s.height + 16) * uint64_t(s.labelStride));
    if (scratch.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, scratch.bytes()));
    BGPWorkBlock joint(uint64_t(kJointCells) * 3 * sizeof(int32_t));
    if (joint.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, joint.bytes()));
    Clusterer c(rgb, lcc, label, s, table, scratch.get() + kMargin * int64_t{s.labelStride} + kMargin,
                joint.as<int32_t>());
    const int32_t result = c.Run(taking);
    *colourCount = c.found();
    *counted = c.remaining();
    return bgpOut(kLevelTrace, LM_HERE, result);
}

// Gives newLabel to the samples that have sourceValue in source and lie inside the box, and
// reports how many there are. It is all or nothing: below minimumCount the target is put back and
// the count is 0, still with result 1. Source and target may be the same plane, as in the final
// marking of Run.
int32_t bgpMarkTargetColor(int32_t copy, const BGPPlanes* planes, const uint8_t* source, uint8_t* target,
                           uint8_t sourceValue, const BGPBox* box, uint8_t newLabel, int32_t width,
                           int32_t height, int32_t planeStride, int32_t sourceStride, int32_t targetStride,
                           int32_t minimumCount, int32_t* count) {
    MDBG(kLevelStage, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (source == nullptr || target == nullptr || planes == nullptr || box == nullptr || height < 1 ||
        width < 1 || planeStride < 1 || sourceStride < 1 || targetStride < 1 || count == nullptr ||
        minimumCount < 1 || planes->plane[0] == nullptr || planes->plane[1] == nullptr ||
        planes->plane[2] == nullptr || box->selector < 0 || box->selector > 3)
        return bgpOut(kLevelStage, LM_HERE, bgpWrongParameters(LM_HERE));
    BGPWorkBlock backup(uint64_t(height) * uint64_t(targetStride));
    if (backup.get() == nullptr) return bgpOut(kLevelStage, LM_HERE, bgpNoMemory(LM_HERE, backup.bytes()));
    int32_t lo[3], hi[3];
    // Both bounds are inclusive: value 100 with low 5 and high 8 accepts 95 to 108.
    for (int c = 0; c < 3; ++c) lo[c] = box->value[c] - box->low[c], hi[c] = box->value[c] + box->high[c];
    const int cFrom = box->selector == 3 ? 0 : box->selector, cTo = box->selector == 3 ? 2 : box->selector;
    int64_t marked = 0;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = source + y * sourceStride;
        uint8_t* dst = target + y * targetStride;
        if (copy != 0) std::memmove(dst, src, static_cast<size_t>(width));
        // The backup is taken after the optional copy, so a rollback leaves the copied source in
        // the target, not what it held before the call.
        std::memcpy(backup.get() + y * targetStride, dst, static_cast<size_t>(width));
        const int64_t at = y * planeStride;
        for (int32_t x = 0; x < width; ++x) {
            if (src[x] != sourceValue) continue;
            // Samples that already carry the new label count as marked without a box test.
            if (dst[x] == newLabel) {
                ++marked;
                continue;
            }
            bool inside = true;
            for (int c = cFrom; c <= cTo && inside; ++c) {
                const int32_t v = planes->plane[c][at + x];
                inside = lo[c] <= v && v <= hi[c];
            }
            if (inside) {
                dst[x] = newLabel;
                ++marked;
            }
        }
    }
    if (marked < minimumCount) {
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(target + y * targetStride, backup.get() + y * targetStride,
                        static_cast<size_t>(width));
        marked = 0;
    }
    *count = static_cast<int32_t>(marked);
    return bgpOut(kLevelStage, LM_HERE, 1);
}

// Counts the samples of labelValue that lie on a border with other labels, and those that touch a
// listed label. Writes one sample of margin around the label plane, so that margin must be
// allocated. An empty list is a success with both counts 0.
int32_t bgpColorMergeAreaRatio(uint8_t labelValue, int32_t listCount, const uint8_t* list, uint8_t* label,
                               int32_t width, int32_t height, int32_t stride, int32_t* touching,
                               int32_t* border) {
    MDBG(kLevelStage, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (list == nullptr || listCount < 1) {
        if (touching != nullptr) *touching = 0;
        if (border != nullptr) *border = 0;
        return bgpOut(kLevelStage, LM_HERE, 1);
    }
    if (touching == nullptr || border == nullptr || label == nullptr || width < 1 || height < 1 || stride < 1)
        return bgpOut(kLevelStage, LM_HERE, bgpWrongParameters(LM_HERE));
    const int64_t st = stride;
    // Repeat the edge samples outwards so that the neighbour lookups need no bounds checks. An
    // edge sample then meets its own label outside, and the image edge does not count as a border.
    // Rows come first, because the column loop reads the new margin rows to fill the corners.
    std::memcpy(label - st, label, static_cast<size_t>(width));
    std::memcpy(label + height * st, label + (height - 1) * st, static_cast<size_t>(width));
    for (int64_t y = -1; y <= height; ++y) {
        uint8_t* row = label + y * st;
        row[-1] = row[0];
        row[width] = row[width - 1];
    }
    bool listed[256] = {};
    for (int32_t i = 0; i < listCount; ++i) listed[list[i]] = true;
    int32_t t = 0, b = 0;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = label + y * st;
        for (int32_t x = 0; x < width; ++x) {
            if (row[x] != labelValue) continue;
            const uint8_t nb[4] = {row[x - 1], row[x + 1], row[x - st], row[x + st]};
            bool isBorder = false, isTouching = false;
            for (const uint8_t v : nb) {
                // Label 0 makes no border, but uncoloured samples at 255 do.
                isBorder = isBorder || (v != 0 && v != labelValue);
                isTouching = isTouching || listed[v];
            }
            // Each sample counts at most once per total, however many neighbours match. For label
            // 3 and list {2}, neighbours 2, 2, 0 and 255 add 1 to both.
            b += isBorder ? 1 : 0;
            t += isTouching ? 1 : 0;
        }
    }
    *touching = t;
    *border = b;
    return bgpOut(kLevelStage, LM_HERE, 1);
}

// Writes newValue into target wherever source holds oldValue and leaves the other target samples
// alone. Source and target may be the same plane, since each sample is read before its own
// position is written.
int32_t bgpMaskFillValue(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                         int32_t sourceStride, int32_t targetStride, uint8_t oldValue, uint8_t newValue) {
    MDBG(kLevelHelper, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (source == nullptr || target == nullptr || width < 1 || height < 1 || sourceStride < width ||
        targetStride < width)
        return bgpOut(kLevelHelper, LM_HERE, bgpWrongParameters(LM_HERE));
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* s = source + y * sourceStride;
        uint8_t* t = target + y * targetStride;
        for (int32_t x = 0; x < width; ++x)
            if (s[x] == oldValue) t[x] = newValue;
    }
    return bgpOut(kLevelHelper, LM_HERE, 1);
}
