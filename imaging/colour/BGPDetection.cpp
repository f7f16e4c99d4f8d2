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
constexpr int kJointSide = 256 + 2 * kMargin;

constexpr int kRadius[9] = {0, 2, 3, 6, 7, 9, 9, 9, 9};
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
    Bins(const int32_t* h, int32_t count) : h_(h), count_(count) {}
    int64_t operator()(int64_t i) const { return i < 0 || i >= count_ ? 0 : h_[i]; }
    int64_t In(int64_t i) const { return (*this)(i) - (*this)(i - 1); }
    int64_t Out(int64_t i) const { return (*this)(i + 1) - (*this)(i); }

  private:
    const int32_t* h_;
    int32_t count_;
};

// A valley between two peak positions: a bin whose slope in is <= 0 and whose next slope in is > 0.
bool ValleyBetween(const Bins& c, int32_t from, int32_t to, int32_t* at) {
    for (int32_t i = from + 1; i < to; ++i) {
        if (c.In(i) <= 0 && c.In(i + 1) > 0) {
            *at = i;
            return true;
        }
    }
    return false;
}

int32_t FirstReaching(const Bins& c, int32_t from, int32_t n, int64_t floor) {
    for (int32_t i = from; i <= n; ++i)
        if (c(i) >= floor) return i;
    return -1;
}

// Appends an extremum keeping the list alternating: a peak after a peak needs a valley between them (else
// the two merge), of two valleys in a row the lower stays.
void AddExtremum(std::vector<Extremum>& list, const Bins& c, Extremum e, int64_t floor) {
    if (list.empty()) {
        if (e.peak) {
            const int32_t v = FirstReaching(c, 0, e.pos, floor);
            list.push_back({false, v < 0 ? 0 : v});
        }
        list.push_back(e);
        return;
    }
    Extremum& last = list.back();
    if (e.peak && last.peak) {
        int32_t valley = 0;
        if (ValleyBetween(c, last.pos, e.pos, &valley)) {
            list.push_back({false, valley});
            list.push_back(e);
        } else {
            last.pos = (last.pos + e.pos) / 2;
        }
    } else if (!e.peak && !last.peak) {
        if (c(e.pos) < c(last.pos)) last.pos = e.pos;
    } else {
        list.push_back(e);
    }
}

struct PeakInfo {
    int32_t x, xl, xr;
    int64_t area;
    int32_t left, right, valleySum, joins;
    bool joinedRight;
};

}  // namespace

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

int32_t bgpGaussianBlur(int32_t* src, int32_t* dst, int32_t binCount, int32_t margin, int32_t level,
                        int32_t smoothAll, int32_t keepThreshold) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (src == nullptr || dst == nullptr || level > 8 || binCount <= 0) return bgpWrongParameters(LM_HERE);
    if (level <= 0) {
        if (src != dst) std::memmove(dst, src, sizeof(int32_t) * static_cast<size_t>(binCount));
        return bgpOut(kLevelTrace, LM_HERE, 1);
    }
    const int radius = kRadius[level];
    if (margin < radius - 1) return bgpWrongParameters(LM_HERE);
    for (int32_t i = 1; i <= margin; ++i) src[-i] = src[binCount - 1 + i] = 0;
    const size_t span = static_cast<size_t>(binCount) + 2 * static_cast<size_t>(margin);
    int32_t* copy = nullptr;
    const int32_t* c = src;
    if (src == dst) {
        copy = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, span * sizeof(int32_t), 0));
        if (copy == nullptr) return bgpNoMemory(LM_HERE, span * sizeof(int32_t));
        std::memcpy(copy, src - margin, span * sizeof(int32_t));
        c = copy + margin;
    }
    const int32_t* w = kWeights[level];
    for (int32_t i = 0; i < binCount; ++i) {
        if (smoothAll == 0 && c[i] <= keepThreshold) {
            dst[i] = c[i];
            continue;
        }
        int64_t sum = int64_t{c[i]} * w[0];
        for (int j = 1; j < radius; ++j) sum += (int64_t{c[i + j]} + c[i - j]) * w[j];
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
        if (side.planes == nullptr || side.hist == nullptr || side.levels == nullptr) continue;
        for (int32_t i = 0; i < planeCount; ++i) {
            int32_t* h = side.hist[i];
            if (h == nullptr) return bgpWrongParameters(LM_HERE);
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
    std::memset(joint, 0, sizeof(int32_t) * kJointSide * kJointSide);
    int32_t* rows[256];
    for (int r = 0; r < 256; ++r) rows[r] = joint + (r + kMargin) * kJointSide + kMargin;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* a = lcc->plane[first] + y * planeStride;
        const uint8_t* b = lcc->plane[second] + y * planeStride;
        const uint8_t* l = label + y * labelStride;
        for (int32_t x = 0; x < width; ++x)
            if (l[x] == 255) ++rows[b[x]][a[x]];
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

int32_t bgpGetCOIInfo(const int32_t* histogram, int32_t binCount, int32_t peakMin, int32_t floor,
                      int32_t minArea, int32_t joinRatio, int32_t findFlag, int32_t findBin, int32_t endsFlag,
                      bool wantRunnerUp, BGPCOIResult* out) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (histogram == nullptr || out == nullptr || binCount <= 0) return bgpWrongParameters(LM_HERE);
    const Bins c(histogram, binCount);
    const int32_t n = binCount - 1;
    std::vector<Extremum> list;
    for (int32_t k = 1; k <= n - 1; ++k) {
        const int64_t in = c.In(k), outSlope = c.Out(k);
        if (c(k) < floor || (in == 0 && outSlope == 0)) continue;
        const int64_t nextOut = c.Out(k + 1);
        const bool peak = c(k) >= peakMin && ((in >= 0 && outSlope < 0) || (outSlope == 0 && nextOut < 0));
        if (peak) {
            const int32_t pos = k < n && std::llabs(in) >= std::llabs(outSlope) ? k + 1 : k;
            AddExtremum(list, c, {true, pos}, floor);
        } else if ((in <= 0 && outSlope > 0) || (in <= 0 && outSlope == 0 && nextOut > 0)) {
            AddExtremum(list, c, {false, k}, floor);
        }
    }
    if (n >= 1 && c(n) >= peakMin && c.In(n - 1) > 0 && c.In(n) > 0) {
        if (!list.empty() && list.back().peak) {
            AddExtremum(list, c, {true, n}, floor);
        } else {
            if (list.empty()) {
                const int32_t v = FirstReaching(c, 0, n, floor);
                list.push_back({false, v < 0 ? 0 : v});
            }
            list.push_back({true, n});
        }
    }
    if (!list.empty() && list.back().peak) {
        int32_t v = n;
        for (int32_t i = list.back().pos + 1; i <= n; ++i) {
            if (c(i) < floor) {
                v = i;
                break;
            }
        }
        list.push_back({false, v});
    }
    std::vector<PeakInfo> peaks;
    for (size_t i = 1; i + 1 < list.size(); ++i)
        if (list[i].peak)
            peaks.push_back({list[i].pos, list[i - 1].pos, list[i + 1].pos, 0, 0, 0, 0, 0, false});
    if (endsFlag != 0) {
        out->firstPeak = peaks.empty() ? -1 : std::clamp(peaks.front().x, 0, n);
        out->lastPeak = peaks.empty() ? binCount : std::clamp(peaks.back().x, 0, n);
    }
    int32_t joined = 0;
    for (size_t i = 0; i < peaks.size(); ++i) {
        PeakInfo& p = peaks[i];
        const int64_t h = c(p.x), cl = c(p.xl), cr = c(p.xr);
        int64_t tl = 0, al = 0, tr = 0, ar = 0;
        if (std::llabs(h - cl) >= floor && std::llabs(h - cl) >= 1) {
            tl = std::max<int64_t>(0, (p.x - p.xl) * cl / std::llabs(h - cl));
            if (i > 0) tl = std::min<int64_t>(tl, (p.xl - peaks[i - 1].x) / 2);
            al = (tl * cl) >> 2;
        }
        if (std::llabs(h - cr) >= floor && std::llabs(h - cr) >= 1) {
            tr = std::max<int64_t>(0, cr * (p.xr - p.x) / std::llabs(h - cr));
            if (i + 1 < peaks.size()) tr = std::min<int64_t>(tr, (peaks[i + 1].x - p.xr) / 2);
            ar = (tr * cr) >> 2;
        }
        int64_t body = 0;
        for (int32_t b = std::max(p.xl, 0); b <= std::min(p.xr, n); ++b) body += c(b);
        p.area = al + body + ar;
        p.left = static_cast<int32_t>(tl + (p.x - p.xl));
        p.right = static_cast<int32_t>(tr + (p.xr - p.x));
        p.valleySum = static_cast<int32_t>(cl + cr);
        const int64_t ratio = h == 0 ? 9999 : cr * 100 / h;
        p.joinedRight = (cr >= peakMin || ratio >= joinRatio) && i + 1 < peaks.size();
        if (p.joinedRight) ++joined;
        p.joins = (p.joinedRight ? 1 : 0) + (i > 0 && peaks[i - 1].joinedRight ? 1 : 0);
    }
    if (peaks.empty()) return bgpOut(kLevelTrace, LM_HERE, 1);
    int best = -1, runner = -1;
    int64_t bestArea = minArea, runnerArea = minArea;
    int large = 0;
    for (size_t i = 0; i < peaks.size(); ++i) {
        const int64_t a = peaks[i].area;
        if (a >= minArea) ++large;
        if (a >= bestArea) {
            if (best >= 0) runner = best, runnerArea = bestArea;
            best = static_cast<int>(i), bestArea = a;
        } else if (a >= runnerArea) {
            runner = static_cast<int>(i), runnerArea = a;
        }
    }
    out->peakCount = static_cast<int32_t>(peaks.size());
    out->joinedCount = joined;
    const PeakInfo* chosen = best >= 0 ? &peaks[static_cast<size_t>(best)] : nullptr;
    if (findFlag != 0) {
        chosen = nullptr;
        for (const PeakInfo& p : peaks)
            if (p.xl <= findBin && findBin <= p.xr) chosen = &p;
        out->found = chosen != nullptr ? 1 : 0;
    } else {
        out->found = large >= 1 ? 1 : 0;
    }
    out->position = chosen != nullptr ? std::clamp(chosen->x, 0, n) : 0;
    out->leftWidth = chosen != nullptr ? chosen->left : 0;
    out->rightWidth = chosen != nullptr ? chosen->right : 0;
    out->valleySum = chosen != nullptr ? chosen->valleySum : 0;
    out->joins = chosen != nullptr ? chosen->joins : 0;
    if (wantRunnerUp) {
        out->runnerUp = 0;
        if (findFlag == 0 && large >= 2 && runner >= 0) {
            out->runnerUp = 1;
            out->runnerUpPosition = std::clamp(peaks[static_cast<size_t>(runner)].x, 0, n);
            out->runnerUpRatio = bestArea == 0 ? 9999 : static_cast<int32_t>(runnerArea * 100 / bestArea);
        }
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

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
        if (direction != 0) {
            for (int r = centre - band; r <= centre + band; ++r)
                if (r >= 0 && r <= 255) sum += at(r, i);
        } else {
            for (int col = std::max(centre - band, 0); col <= std::min(centre + band, 255); ++col)
                sum += at(i, col);
        }
        profile[i] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    }
    int32_t result = bgpGaussianBlur(profile, profile, 256, kMargin, level, 1, 0);
    *found = 0;
    const int32_t floor6 = static_cast<int32_t>(static_cast<float>(floor) * 0.6f + 0.5f);
    if (result > 0 && bin >= 0 && bin <= 255 && profile[bin] >= floor6) {
        BGPCOIResult r;
        result = bgpGetCOIInfo(profile, 256, static_cast<int32_t>(static_cast<float>(peakMin) * 0.6f + 0.5f),
                               floor6, static_cast<int32_t>(static_cast<float>(minArea) * 0.6f + 0.5f), 15, 1,
                               bin, 0, false, &r);
        if (result > 0 && r.found != 0) {
            *found = 1;
            *lowWidth = std::min(bin + r.leftWidth - r.position, widthCap);
            *highWidth = std::min(r.position + r.rightWidth - bin, widthCap);
            if (joins != nullptr) *joins = r.joins;
        }
    }
    FreeMemoryInternal(profileBlock);
    return bgpOut(kLevelTrace, LM_HERE, result);
}
