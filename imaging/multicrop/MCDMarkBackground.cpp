// Background mark of the reduced test image (gray levels 0-255, W x H): the dark background level from
// edge samples (gray background) or the histogram's first dark peak, a threshold or a background gray
// range from it, 255 for document pixels in a one-pixel frame, and lone marks cleared.
#include "multicrop/MCDMarkBackground.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "multicrop/MCDStageLog.h"

namespace {

constexpr int kSamplesPerPass = 21;
constexpr int kEdgeStep = 30;
constexpr int kSampleLow = 80;
constexpr int kSampleHigh = 130;
constexpr int kBlackPeakCount = 2000;
constexpr int kGrayPeakCount = 10000;

// 256 counters; levels outside 0..255 read as empty.
class Histogram {
  public:
    void Add(unsigned char level) { ++count_[level]; }
    int64_t operator[](int level) const { return level < 0 || level > 255 ? 0 : count_[level]; }

  private:
    std::array<int64_t, 256> count_{};
};

// One edge pass: lines in order, each read along `step` from `base`; pairs (s, s + 1) for s from 5 to
// length - lastGap.
struct EdgePass {
    uint64_t lines;
    uint64_t length;
    uint64_t lastGap;
    // Offset of position 0 of line i and the step between positions.
    int64_t (*base)(uint64_t i, uint64_t W, uint64_t H);
    int64_t step;
};

class BackgroundMark {
  public:
    BackgroundMark(const unsigned char* reduce, uint64_t W, uint64_t H, int bg, bool detectOnly)
        : p_(reduce), W_(W), H_(H), bg_(bg), detectOnly_(detectOnly) {}

    // Steps 1 and 2: background_avg from the edge samples or the first dark histogram peak.
    bool BackgroundAverage() {
        Histogram hist;
        const uint64_t pixels = W_ * H_;
        for (uint64_t i = 0; i + 1 < pixels; ++i) hist.Add(p_[i]);
        avg_ = bg_ != 0 ? EdgeSamples() : -1.0;
        // Samples of edges inside the documents (text on paper) where no backing lies at their level: a
        // backing darker than the sample window is found by its peak.
        if (avg_ >= 0 &&
            !PeakNear(hist, static_cast<int>(avg_), std::min<int64_t>(kGrayPeakCount, pixels / 20)))
            avg_ = -1.0;
        MDBG(2, "", "", "\n[%s:%d] \nbackground_avg = %f\n", __FILE_NAME__, __LINE__, avg_);
        if (avg_ >= 0) return true;
        const int last = bg_ != 0 ? std::max(69, bg_ + 15) : 69;
        for (int g = 1; g <= last; ++g)
            if (hist[g] >= hist[g - 1] && hist[g] >= hist[g + 1] && hist[g] > kBlackPeakCount) {
                avg_ = g + 5;
                return true;
            }
        MDBG(2, "", "", "\n [%s:%d]  \n %s \n", __FILE_NAME__, __LINE__, "Didn't find black background!");
        return false;
    }

    // Steps 3 and 4: the threshold V and its level t.
    void Threshold() {
        v_ = bg_ == 0 ? (detectOnly_ ? (avg_ + 128) * 0.5 : avg_ + 5) : (detectOnly_ ? avg_ + 10 : avg_);
        MDBG(2, "", "", "\n[%s:%d] \nbackground_avg2 = %f\n", __FILE_NAME__, __LINE__, v_);
        for (uint64_t y = 0; y + 1 < H_; ++y)
            for (uint64_t x = 0; x + 1 < W_; ++x) hist_.Add(p_[y * W_ + x]);
        int u = 0;
        if (!detectOnly_) {
            const int t0 = static_cast<int>(v_);
            int64_t best = hist_[t0];
            for (int level = t0 - 1; level >= 0; --level)
                if (hist_[level] > best) {
                    best = hist_[level];
                    u = level;
                }
            if (u != 0) {
                if (bg_ == 0)
                    v_ = u + 15;
                else if (u >= 71 && u <= 127)
                    v_ = u;
            }
        }
        t_ = static_cast<int>(v_);
        MDBG(2, "", "", "\n[%s:%d] \nbackground_avg = %f\nbackground_max(gray_level) = %d\n", __FILE_NAME__,
             __LINE__, v_, u);
    }

    // Step 5: the background range [lower, upper] of a gray background.
    void GrayRange() {
        for (int level = t_ - 15; level < std::max(t_, bg_) + 15; ++level)
            if (hist_[level] > hist_[level - 1] && hist_[level] > hist_[level + 1] &&
                hist_[level] > kGrayPeakCount) {
                if (level != 0) {
                    t_ = level;
                    v_ = level;
                }
                break;
            }
        MDBG(2, "", "", "\n[%s:%d] \nbackground_avg(modify) = %f\n", __FILE_NAME__, __LINE__, v_);
        int o = 0;
        for (int level = t_; level <= 254; ++level)
            if (hist_[level] < hist_[level - 1] && hist_[level] <= hist_[level + 1]) {
                o = level;
                break;
            }
        if (!NearV(o)) o = static_cast<int>(v_ + 20);
        int m = 0;
        for (int level = t_; level >= 1; --level)
            if (hist_[level] < hist_[level + 1] && hist_[level] <= hist_[level - 1]) {
                m = level;
                break;
            }
        if (!NearV(m)) m = static_cast<int>(v_ - 20);
        upper_ = o;
        lower_ = m;
        MDBG(2, "", "", "\n[%s:%d] \nmean_background_upper = %d\nmean_background_lower = %d\n", __FILE_NAME__,
             __LINE__, upper_, lower_);
    }

    // Steps 6 and 7: the mark in its frame, then lone marks cleared.
    void Mark(unsigned char* mark) const {
        const int64_t fw = static_cast<int64_t>(W_) + 2;
        int64_t darkSum = 0, darkCount = 0;
        for (uint64_t y = 0; y < H_; ++y)
            for (uint64_t x = 0; x < W_; ++x) {
                const int p = p_[y * W_ + x];
                const bool document = bg_ != 0 ? (p > upper_ || p < lower_) : (p > v_ && p > 25);
                mark[(y + 1) * fw + x + 1] = document ? 255 : 0;
                if (bg_ == 0 && !document && p < 50) {
                    darkSum += p;
                    ++darkCount;
                }
            }
        MDBG(2, "", "", "\n[%s:%d] \navg_temp(average of out area) = %d\n", __FILE_NAME__, __LINE__,
             darkCount > 0 ? static_cast<int>(darkSum / darkCount) : 0);
        for (uint64_t y = 2; y + 1 <= H_; ++y)
            for (uint64_t x = 2; x + 1 <= W_; ++x) {
                unsigned char* at = mark + y * fw + x;
                if (*at != 255) continue;
                const int zeros = (at[-fw - 1] == 0) + (at[-fw] == 0) + (at[-fw + 1] == 0) + (at[-1] == 0) +
                                  (at[1] == 0) + (at[fw - 1] == 0) + (at[fw] == 0) + (at[fw + 1] == 0);
                if (zeros > 4) *at = 0;
            }
    }

    int Level() const { return t_; }
    int Upper() const { return upper_; }
    int Lower() const { return lower_; }

  private:
    bool NearV(int level) const {
        const int d = std::abs(static_cast<int>(v_ - level));
        return d >= 8 && d <= 24;
    }

    // A backing's peak within 15 levels of `level`: a level holding more than `least` pixels (a square
    // inch, or a twentieth of a smaller image).
    static bool PeakNear(const Histogram& hist, int level, int64_t least) {
        for (int g = level - 15; g <= level + 15; ++g)
            if (hist[g] >= hist[g - 1] && hist[g] >= hist[g + 1] && hist[g] > least) return true;
        return false;
    }

    static bool InWindow(int v) { return v > kSampleLow && v < kSampleHigh; }

    // Sum of the 21 samples of a pass, or -1 when it took fewer.
    int64_t Pass(const EdgePass& pass) const {
        int state = 0;
        int taken = 0;
        int64_t sum = 0;
        if (pass.length < 5 + pass.lastGap) return -1;
        for (uint64_t i = 0; i < pass.lines; ++i) {
            const unsigned char* line = p_ + pass.base(i, W_, H_);
            auto at = [&](uint64_t s) { return static_cast<int>(line[static_cast<int64_t>(s) * pass.step]); };
            for (uint64_t s = 5; s + pass.lastGap <= pass.length; ++s) {
                const int a = at(s), b = at(s + 1);
                int sample = 0;
                if (b - a > kEdgeStep && InWindow(a)) {
                    sample = (at(s - 5) + at(s - 4) + at(s - 3) + at(s - 2) + at(s - 1)) / 5;
                    if (state == 2 || !InWindow(sample)) continue;
                    state = 1;
                } else if (a - b > kEdgeStep && InWindow(b)) {
                    sample = (b + at(s + 2) + at(s + 3) + at(s + 4) + at(s + 5)) / 5;
                    if (state == 1 || !InWindow(sample)) continue;
                    state = 2;
                } else {
                    continue;
                }
                sum += sample;
                if (++taken == kSamplesPerPass) return sum;
            }
        }
        return -1;
    }

    // background_avg from the four passes that count, or -1.
    double EdgeSamples() const {
        const int64_t w = static_cast<int64_t>(W_);
        const EdgePass passes[4] = {
            {H_, W_, 7, [](uint64_t i, uint64_t W, uint64_t) { return static_cast<int64_t>(i * W); }, 1},
            {W_ - 1, H_, 7, [](uint64_t i, uint64_t W, uint64_t) { return static_cast<int64_t>(W - 1 - i); },
             w},
            {H_ - 1, W_, 8,
             [](uint64_t i, uint64_t W, uint64_t H) { return static_cast<int64_t>((H - 1 - i) * W + W - 1); },
             -1},
            {W_, H_, 8,
             [](uint64_t i, uint64_t W, uint64_t H) { return static_cast<int64_t>((H - 1) * W + i); }, -w},
        };
        int64_t total = 0;
        int counted = 0;
        for (const EdgePass& pass : passes) {
            const int64_t sum = Pass(pass);
            if (sum < 0) continue;
            total += sum;
            ++counted;
        }
        return counted == 0 ? -1.0 : static_cast<double>(total) / (20.0 * counted);
    }

    const unsigned char* p_;
    uint64_t W_, H_;
    int bg_;
    bool detectOnly_;
    double avg_ = -1.0;
    double v_ = 0;
    int t_ = 0;
    int upper_ = 0, lower_ = 0;
    Histogram hist_;
};

}  // namespace

long MCDMarkBackground(const unsigned char* pReduce, uint64_t W, uint64_t H, unsigned char* pMark,
                       int /*nDebugLevel*/, int IsDetectOnly, int* pBackgroundLevel, const NIDATA* pNi,
                       int* pUpper, int* pLower) {
    const MCDStageLog log(__func__, "MCDMark", __FILE_NAME__);
    BackgroundMark mark(pReduce, W, H, pNi->InImage.BackgroundColor, IsDetectOnly == 1);
    if (W == 0 || H == 0 || !mark.BackgroundAverage()) return 1;
    mark.Threshold();
    if (pNi->InImage.BackgroundColor != 0) {
        mark.GrayRange();
        *pUpper = mark.Upper();
        *pLower = mark.Lower();
    }
    mark.Mark(pMark);
    *pBackgroundLevel = mark.Level();
    log.Out();
    return 0;
}
