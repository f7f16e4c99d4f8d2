#include "crop/CDCGetSkewedAngle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCInfoSettings.h"

namespace {

int RoundUp(double v) {
    return static_cast<int>(v + 0.5);
}

// Counters of the usual step stay on the stack.
constexpr int kStackCounters = 903;

// Collects up to nPerLine edge points per sampled line into (P, Q); returns the number of points.
struct PointLists {
    int32_t* p;
    int32_t* q;
    int64_t capacity;
    int64_t n = 0;
    void add(int32_t pv, int32_t qv) {
        if (n >= capacity) return;
        p[n] = pv;
        q[n] = qv;
        ++n;
    }
};

// Position k of a pass: every fourth from the second gets a random offset within the spacing.
int64_t Sampled(int64_t start, int64_t k, int spacing) {
    int64_t at = start + k * spacing;
    if (k % 4 == 1) at += -(spacing >> 1) + cdcRand() % spacing;
    return at;
}

}  // namespace

int cdcSkewBins(float* pfStep) {
    if (*pfStep >= 45.0f) return 0;
    if (*pfStep < 0.05f) {
        *pfStep = 0.05f;
        return 900;
    }
    return RoundUp(static_cast<double>(45.0f / *pfStep));
}

int cdcSkewFromCounts(const int32_t* c0, int nBins, int nWindow, float fStep, int64_t minimum,
                      double* pdAngle) {
    const int n = nBins - nWindow;
    if (n < 0 || nWindow < 0) return 0;
    auto windowSum = [&](int centre) {
        int64_t sum = 0;
        for (int k = -nWindow; k <= nWindow; ++k) sum += c0[centre + k];
        return sum;
    };
    // Ties keep the earlier window: the smaller offset, and at one offset the negative side.
    int64_t best = std::max(windowSum(0), minimum);
    int g = 0;
    for (int o = 1; o <= n; ++o) {
        const int64_t below = windowSum(-o);
        if (below > best) {
            best = below;
            g = -o;
        }
        const int64_t above = windowSum(o);
        if (above > best) {
            best = above;
            g = o;
        }
    }
    if (best <= minimum) return 0;
    int64_t m = 0;
    for (int k = -nWindow; k <= nWindow; ++k) m += static_cast<int64_t>(g + k) * c0[g + k];
    const float a = static_cast<float>(m) / static_cast<float>(best) / static_cast<float>(nBins) * 45.0f;
    const float qf = a / fStep;
    const auto q = static_cast<int64_t>(a >= 0 ? qf + 0.5f : qf - 0.5f);
    *pdAngle = std::clamp(static_cast<double>(static_cast<float>(q) * fStep), -45.0, 45.0);
    return 1;
}

void cdcFillTanTable(int32_t* t, int nBins, float fStep) {
    const float w = (1.0f / static_cast<float>(nBins)) * 45.0f * 0.01745329f;
    t[0] = 0;
    for (int k = 1; k <= nBins; ++k) {
        const float a = static_cast<float>(k) * w;
        t[k] = RoundUp(16384.0 * std::tan(static_cast<double>(a)));
        t[-k] = -t[k];
    }
    const float guard = (45.0f + fStep) * 0.01745329f;
    t[nBins + 1] = RoundUp(16384.0 * std::tan(static_cast<double>(guard)));
    t[-(nBins + 1)] = -t[nBins + 1];
}

void cdcGetTanMtx(const int32_t* pP, const int32_t* pQ, int64_t n, int32_t* pCounts, const int32_t* pTanTable,
                  int nBins, int nMinDist, int nLow, int nHigh) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const int32_t guard = pTanTable[nBins + 1];
    // Bins 1 .. nBins start at T[1] .. T[nBins]; the table rises, so a binary search finds the bin.
    const int32_t* first = pTanTable + 1;
    const int32_t* last = pTanTable + nBins + 1;
    int64_t flat = 0;
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = i + 1; j < n; ++j) {
            const int64_t dp = static_cast<int64_t>(pP[j]) - pP[i];
            if (std::llabs(dp) < nMinDist || dp == 0) continue;
            const auto t = static_cast<int32_t>((static_cast<int64_t>(pQ[j]) - pQ[i]) * 16384 / dp);
            if (t >= guard || t <= -guard) continue;
            const int32_t a = t < 0 ? -t : t;
            if (a < pTanTable[1]) {
                ++pCounts[0];
                if (pQ[i] >= nLow && pQ[i] <= nHigh && pQ[j] >= nLow && pQ[j] <= nHigh) ++flat;
                continue;
            }
            const auto k = static_cast<int>(std::upper_bound(first, last, a) - first);
            ++pCounts[t < 0 ? -k : k];
        }
    pCounts[0] = static_cast<int32_t>(pCounts[0] - flat + RoundUp(0.15 * static_cast<double>(flat)));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out:\n", LM_HERE);
}

namespace {

// The skew angle of the document on the edge map: edge points sampled down the top border's columns and
// along the side borders' rows, the slopes of their pairs counted in bins of fStep degrees, the
// strongest window of bins.
class SkewAngle {
  public:
    SkewAngle(uint8_t bits, const CDCInfo* pInfo, int nSeamGap, int nPerLine, int nWindow, float fStep,
              int nMinSupport)
        : bits_(bits),
          p_(pInfo),
          seamGap_(nSeamGap),
          perLine_(nPerLine),
          window_(nWindow),
          fStep_(fStep),
          minSupport_(nMinSupport) {}

    int run(double* pdAngle);

  private:
    void geometry();
    bool tables();
    bool pointBuffer();
    bool marked(int64_t x, int64_t y) const {
        return x >= 0 && x < W_ && y >= 0 && y < H_ && (map_[y * step_ + x] & bits_) != 0;
    }
    void topPoints(PointLists& pts) const;
    void sidePoints(PointLists& pts, int side) const;
    void release();

    const uint8_t bits_;
    const CDCInfo* p_;
    const int seamGap_, perLine_, window_;
    float fStep_;
    const int minSupport_;
    int found_ = 0;
    // The document's rough box, the working image and the sampling spacings (columns pc_, rows pr_).
    int64_t R_ = 0, top_ = 0, left_ = 0, right_ = 0, bottom_ = 0, W_ = 0, H_ = 0, step_ = 0, yEnd_ = 0;
    int pc_ = 0, pr_ = 0, nBins_ = 0;
    const uint8_t* map_ = nullptr;
    // The bins' counts (on the stack for the usual step), the tangent table and the points.
    int32_t stackCounts_[kStackCounters];
    int32_t* counts_ = nullptr;
    int32_t* table_ = nullptr;
    int32_t* pixels_ = nullptr;
    bool heapCounts_ = false;
    int32_t* c0_ = nullptr;
    int32_t* t0_ = nullptr;
    int64_t minimum_ = 0, J_ = 0;
};

void SkewAngle::geometry() {
    const CDCInfo* pInfo = p_;
    R_ = pInfo->SampleResolution;
    top_ = pInfo->nDocPos_Top;
    left_ = pInfo->nDocPos_Left;
    right_ = pInfo->nDocPos_Right;
    bottom_ = pInfo->nDocPos_Bottom;
    W_ = pInfo->SampleWidth;
    H_ = pInfo->SampleHeight;
    step_ = pInfo->EdgeWidthStep;
    map_ = pInfo->pEdgeOrigin;
    const float w = static_cast<float>(right_ - left_) / static_cast<float>(R_);
    const float h = static_cast<float>(bottom_ - top_) / static_cast<float>(R_);
    pc_ = RoundUp((w > 6 ? 0.12 : 0.08) * static_cast<double>(R_));
    pr_ = RoundUp((h > 7 ? 0.16 : h > 6 ? 0.12 : 0.04) * static_cast<double>(R_));
    yEnd_ = std::max<int64_t>(bottom_ - (h > 6 ? (bottom_ - top_) / 3 : (bottom_ - top_) >> 3), 0);
}

// The bins' counts (zeroed) and the tangent table, each centred on bin 0; false when none can be had.
bool SkewAngle::tables() {
    nBins_ = cdcSkewBins(&fStep_);
    if (nBins_ == 0 || nBins_ < window_ || window_ < 0) return false;
    const int64_t entries = 2 * static_cast<int64_t>(nBins_) + 3;
    if (entries <= kStackCounters) {
        counts_ = stackCounts_;
    } else {
        counts_ = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, entries * sizeof(int32_t)));
        if (counts_ == nullptr) {
            found_ = kCdcNoMemory;
            return false;
        }
        heapCounts_ = true;
        MDBG(0x80000009, "", "", "[%s:%d] %s pnTanMtxMemory=%p\n", LM_HERE, static_cast<void*>(counts_));
    }
    std::fill(counts_, counts_ + entries, 0);
    table_ = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, entries * sizeof(int32_t)));
    if (table_ == nullptr) {
        found_ = kCdcNoMemory;
        return false;
    }
    MDBG(0x80000009, "", "", "[%s:%d] %s pnTanMtxValue=%p\n", LM_HERE, static_cast<void*>(table_));
    c0_ = counts_ + nBins_ + 1;
    t0_ = table_ + nBins_ + 1;
    cdcFillTanTable(t0_, nBins_, fStep_);
    return true;
}

// The least support of an angle and the room for the points of one pass; false when none is needed or
// can be had.
bool SkewAngle::pointBuffer() {
    const int spacing = std::min(pc_, pr_);
    if (spacing <= 0 || perLine_ <= 0) return false;
    minimum_ = minSupport_ / spacing;
    J_ = perLine_ * std::max(bottom_ - top_, right_ - left_) / spacing + 4 * static_cast<int64_t>(perLine_);
    if (J_ < minimum_ || J_ <= 0) return false;
    pixels_ = static_cast<int32_t*>(
        cdcAllocateMemoryInternal(nullptr, 2 * static_cast<uint64_t>(J_) * sizeof(int32_t)));
    if (pixels_ == nullptr) {
        found_ = kCdcNoMemory;
        return false;
    }
    MDBG(0x80000009, "", "", "[%s:%d] %s pnPixel=%p\n", LM_HERE, static_cast<void*>(pixels_));
    return true;
}

// The top border: the first nPerLine edge points down each sampled column, off the seam with the rows
// carried from the strip before. Points as (x, -y).
void SkewAngle::topPoints(PointLists& pts) const {
    const int64_t nCols = (right_ - left_ - pc_ + (pc_ >> 1)) / pc_;
    const int64_t seamFrom = std::max<int64_t>(p_->nSmpTopExLines - seamGap_, 1);
    const int64_t seamTo = std::min<int64_t>(p_->nSmpTopExLines + seamGap_, H_ - 2);
    for (int64_t k = 0; k < nCols; ++k) {
        const int64_t x = Sampled(left_, k, pc_);
        int got = 0;
        for (int64_t y = top_; y < yEnd_ && got < perLine_; ++y) {
            if (p_->IsNotFirstStrip && y >= seamFrom && y < seamTo) continue;
            if (marked(x, y) && (marked(x - 1, y) || marked(x + 1, y))) {
                pts.add(static_cast<int32_t>(x), static_cast<int32_t>(-y));
                ++got;
            }
        }
    }
}

// The left (side 0) or right border: the first nPerLine edge points along each sampled row from the
// document's side toward the middle. Points as (y, x).
void SkewAngle::sidePoints(PointLists& pts, int side) const {
    const int64_t y0 = top_ + ((bottom_ - top_) >> 4);
    const int64_t nRows = (yEnd_ - y0 - pr_ + (pr_ >> 1)) / pr_;
    pts.n = 0;
    for (int64_t k = 0; k < nRows; ++k) {
        const int64_t y = Sampled(y0, k, pr_);
        int got = 0;
        if (side == 0) {
            for (int64_t x = left_; x < W_ / 2 && got < perLine_; ++x)
                if (marked(x, y) && (marked(x, y - 1) || marked(x, y + 1))) {
                    pts.add(static_cast<int32_t>(y), static_cast<int32_t>(x));
                    ++got;
                }
        } else {
            for (int64_t x = right_ - 1; x >= W_ / 2 && got < perLine_; --x)
                if (marked(x, y) && (marked(x, y - 1) || marked(x, y + 1))) {
                    pts.add(static_cast<int32_t>(y), static_cast<int32_t>(x));
                    ++got;
                }
        }
    }
}

void SkewAngle::release() {
    if (pixels_ != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnPixel=%p\n", LM_HERE,
             static_cast<void*>(pixels_));
        FreeMemoryInternal(pixels_);
    }
    if (table_ != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnTanMtxValue=%p\n", LM_HERE,
             static_cast<void*>(table_));
        FreeMemoryInternal(table_);
    }
    if (heapCounts_) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnTanMtxMemory=%p\n", LM_HERE,
             static_cast<void*>(counts_));
        FreeMemoryInternal(counts_);
    }
}

int SkewAngle::run(double* pdAngle) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    [&] {
        if (p_ == nullptr || pdAngle == nullptr || p_->pEdgeOrigin == nullptr || p_->SampleResolution <= 0)
            return;
        cdcSrand(static_cast<uint32_t>(p_->nDocPos_Top));
        geometry();
        if (!tables() || !pointBuffer()) return;
        const int64_t nCols = (right_ - left_ - pc_ + (pc_ >> 1)) / pc_;
        const int64_t y0 = top_ + ((bottom_ - top_) >> 4);
        const int64_t nRows = (yEnd_ - y0 - pr_ + (pr_ >> 1)) / pr_;
        if (nCols < 0 || nRows < 0) return;
        const int S = RoundUp(0.06 * static_cast<double>(R_));
        PointLists pts{pixels_, pixels_ + J_, J_};
        topPoints(pts);
        cdcGetTanMtx(pts.p, pts.q, pts.n, c0_, t0_, nBins_, pc_, -S, S);
        sidePoints(pts, 0);
        cdcGetTanMtx(pts.p, pts.q, pts.n, c0_, t0_, nBins_, pr_, -S, S);
        sidePoints(pts, 1);
        cdcGetTanMtx(pts.p, pts.q, pts.n, c0_, t0_, nBins_, pr_, static_cast<int>(W_ - S),
                     static_cast<int>(W_ + S));
        found_ = cdcSkewFromCounts(c0_, nBins_, window_, fStep_, minimum_, pdAngle);
    }();
    release();
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: nDoGetAngle=%d\n", LM_HERE, found_);
    return found_;
}

}  // namespace

int cdcGetSkewedAngle(uint8_t bits, const CDCInfo* pInfo, int nSeamGap, double* pdAngle, int nPerLine,
                      int nWindow, float fStep, int nMinSupport) {
    SkewAngle angle(bits, pInfo, nSeamGap, nPerLine, nWindow, fStep, nMinSupport);
    return angle.run(pdAngle);
}
