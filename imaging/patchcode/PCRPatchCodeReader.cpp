// One vertical strip of a page read as runs, and the four-bar pattern decoded from them. Rows are sampled
// at `rate` per inch down the page (sample i at row (i s + 512) / 1024, s = Y 1024 / rate); runs are
// lengths in samples, positive dark and negative light. Pixel levels 0..255, dark below the threshold.
#include <algorithm>
#include <cstdlib>

#include "core/debug.h"
#include "patchcode/PCRPatchCodeLib.h"

namespace {

constexpr uint32_t kLevelStrip = 0x80000005;
constexpr uint32_t kLevelError = 0x80000001;

// The level of pixel (x, row) of a gray or colour strip.
class StripPixels {
  public:
    StripPixels(const uint8_t* image, int32_t x, int32_t channels, int32_t sequence, int32_t bytesPerLine)
        : column_(image + int64_t{x} * channels), channels_(channels), stride_(bytesPerLine) {
        if (channels == 1) return;
        if (sequence == 3 || sequence == 4) {
            r_ = 2;
            b_ = 0;
        } else if (sequence == 5) {
            r_ = 1;
            g_ = 2;
            b_ = 3;
        }
    }
    int32_t Level(int32_t row) const {
        const uint8_t* p = column_ + int64_t{row} * stride_;
        if (channels_ == 1) return p[0];
        return (9 * p[r_] + 19 * p[g_] + 4 * p[b_]) >> 5;
    }

  private:
    const uint8_t* column_;
    int32_t channels_;
    int64_t stride_;
    int32_t r_ = 0, g_ = 1, b_ = 2;
};

// Sample positions of a strip.
class Sampling {
  public:
    Sampling(int32_t yRes, int32_t rate, int32_t height)
        : step_(int64_t{yRes} * 1024 / rate), height_(height), samples_(int64_t{height} * 1024 / step_) {}
    int64_t Row(int64_t i) const { return (i * step_ + 512) / 1024; }
    bool Inside(int64_t i) const { return Row(i) < height_; }
    // Samples of the page, N.
    int64_t Samples() const { return samples_; }
    // The end of `count` samples from `start`: start + count, or N when that sample would leave the page.
    int64_t End(int64_t start, int32_t count) const {
        return Inside(start + count) ? start + count : samples_;
    }

  private:
    int64_t step_;
    int32_t height_;
    int64_t samples_;
};

// The entries of `runs` (+1, -1, 0 untaken) as runs in place; zeros after the last run.
void RunLengthCode(int32_t* runs, int32_t count) {
    int32_t out = 0;
    for (int32_t i = 0; i < count && runs[i] != 0;) {
        const int32_t value = runs[i];
        int32_t length = 0;
        while (i < count && runs[i] == value) {
            ++length;
            ++i;
        }
        runs[out++] = value * length;
    }
    for (int32_t i = out; i < count; ++i) runs[i] = 0;
}

}  // namespace

int32_t pcrGetLineProjectData(int32_t x, int32_t* runs, int32_t count, int32_t lead, const uint8_t* image,
                              int32_t depth, int32_t channels, int32_t sequence, int32_t width,
                              int32_t height, int32_t bytesPerLine, int32_t yRes, int32_t rate,
                              int32_t edgeThreshold, int32_t darkThreshold) {
    if (x < 0 || x >= width || image == nullptr || runs == nullptr || height < 1 || yRes < 1 ||
        bytesPerLine < 1 || rate < 1 || count < 1) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", LM_HERE);
        return -2;
    }
    std::fill(runs, runs + count, 0);
    const Sampling sampling(yRes, rate, height);
    if (depth == 1 && channels == 1) {
        const int64_t n = sampling.End(0, count);
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        for (int64_t i = 0; i < n && i < count; ++i) {
            if (!sampling.Inside(i)) break;
            const uint8_t byte = image[sampling.Row(i) * bytesPerLine + x / 8];
            runs[i] = (byte & mask) == 0 ? 1 : -1;
        }
        RunLengthCode(runs, count);
        return 1;
    }
    const bool colour = (channels == 3 || channels == 4) && sequence >= 0 && sequence <= 5;
    if (depth != 8 || (channels != 1 && !colour)) {
        MDBG(kLevelError, "", "",
             "[%s:%d] %s Error!! Unsupported color model. Depth=%d, ChannelNum=%d, ColorSeq=%d\n", LM_HERE,
             depth, channels, sequence);
        return -4;
    }
    const StripPixels pixels(image, x, channels, sequence, bytesPerLine);
    const int64_t distance = yRes / rate > 1 ? yRes / rate : 1;
    int64_t edge = -1;
    for (int64_t i = 0; i + 1 < sampling.Samples(); ++i) {
        const int64_t row = sampling.Row(i);
        if (row + distance >= height) break;
        const int32_t a = pixels.Level(static_cast<int32_t>(row));
        const int32_t b = pixels.Level(static_cast<int32_t>(row + distance));
        if (std::abs(a - b) >= edgeThreshold) {
            edge = i;
            break;
        }
    }
    if (edge < 0) {
        MDBG(kLevelStrip, "", "", "[%s:%d] %s No edge at column %d.\n", LM_HERE, x);
        return 601;
    }
    const int64_t start = edge > lead ? edge - lead : 0;
    const int64_t end = sampling.End(start, count);
    for (int64_t k = 0; start + k < end && k < count; ++k) {
        if (!sampling.Inside(start + k)) break;
        const int32_t level = pixels.Level(static_cast<int32_t>(sampling.Row(start + k)));
        runs[k] = level < darkThreshold ? 1 : -1;
    }
    RunLengthCode(runs, count);
    return 1;
}

namespace {

// One bar and the gap after it: lo the shorter, hi the longer, wide when the gap is the shorter.
struct BarPair {
    int32_t lo, hi;
    bool wide;
    int32_t Pitch() const { return lo + hi; }
    static BarPair Of(int32_t bar, int32_t gap) {
        return {bar < gap ? bar : gap, bar < gap ? gap : bar, gap < bar};
    }
};

// The decode of one start position of the runs against the bar limits.
class BarDecoder {
  public:
    BarDecoder(int32_t minNarrow, int32_t maxNarrow, int32_t pitchTolerance, int32_t widthTolerance)
        : minNarrow_(minNarrow), maxNarrow_(maxNarrow), pitch_(pitchTolerance), width_(widthTolerance) {}

    // The pattern of the four bars from r[i + 1], or -1 when they are no patch code.
    int32_t At(const int32_t* r, int32_t i) const {
        if (r[i] > -minNarrow_) return -1;
        const BarPair first = BarPair::Of(r[i + 1], -r[i + 2]);
        if (first.lo < minNarrow_ || first.lo > maxNarrow_ || first.hi < 2 * minNarrow_ ||
            std::abs(first.hi - 2 * first.lo) > width_)
            return -1;
        const int32_t unit = (first.Pitch() + 2) / 3;
        const BarPair second = BarPair::Of(r[i + 3], -r[i + 4]);
        const BarPair third = BarPair::Of(r[i + 5], -r[i + 6]);
        if (!FitsUnit(second, unit) || !FitsUnit(third, unit)) return -1;
        const int32_t mean = (second.Pitch() + 1 + first.Pitch() + third.Pitch()) / 3;
        for (const BarPair* p : {&first, &second, &third})
            if (std::abs(p->Pitch() - mean) > pitch_) return -1;
        if (r[i + 8] > -minNarrow_) return -1;
        const int32_t last = r[i + 7];
        const int32_t narrowOff = std::abs(last - unit), wideOff = std::abs(last - 2 * unit);
        int32_t bit0 = 0;
        if (narrowOff < wideOff) {
            if (narrowOff > width_) return -1;
        } else {
            if (wideOff > width_) return -1;
            bit0 = 1;
        }
        return (first.wide ? 8 : 0) | (second.wide ? 4 : 0) | (third.wide ? 2 : 0) | bit0;
    }

  private:
    bool FitsUnit(const BarPair& p, int32_t unit) const {
        return std::abs(p.lo - unit) <= width_ && std::abs(p.hi - 2 * unit) <= width_;
    }
    int32_t minNarrow_, maxNarrow_, pitch_, width_;
};

}  // namespace

int32_t pcrCheckPatchCode(int32_t* pattern, const int32_t* runs, int32_t count, int32_t rate,
                          int32_t minNarrow, int32_t maxNarrow, int32_t pitchTolerance,
                          int32_t widthTolerance) {
    if (count <= 0 || runs == nullptr || rate < 1) {
        MDBG(kLevelStrip, "", "", "[%s:%d] %s Too few data.\n", LM_HERE);
        if (pattern != nullptr) *pattern = 0;
        return 2;
    }
    if (pattern == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", LM_HERE);
        return -10;
    }
    const BarDecoder decoder(minNarrow, maxNarrow, pitchTolerance, widthTolerance);
    int32_t found = 0;
    for (int32_t i = 0; i < count - 9; ++i) {
        if (runs[i + 1] == 0) break;
        const int32_t v = decoder.At(runs, i);
        if (v >= 0) {
            found = v;
            break;
        }
    }
    *pattern = found;
    MDBG(kLevelStrip, "", "", "[%s:%d] %s Patch Code Type: %d\n", LM_HERE, found);
    return 1;
}
