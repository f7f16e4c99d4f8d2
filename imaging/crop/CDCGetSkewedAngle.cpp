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

int cdcGetSkewedAngle(uint8_t bits, const CDCInfo* pInfo, int nSeamGap, double* pdAngle, int nPerLine,
                      int nWindow, float fStep, int nMinSupport) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    int found = 0;
    int32_t stackCounts[kStackCounters];
    int32_t* counts = nullptr;
    int32_t* table = nullptr;
    int32_t* pixels = nullptr;
    bool heapCounts = false;
    [&] {
        if (pInfo == nullptr || pdAngle == nullptr || pInfo->pEdgeOrigin == nullptr ||
            pInfo->SampleResolution <= 0)
            return;
        cdcSrand(static_cast<uint32_t>(pInfo->nDocPos_Top));
        const int64_t R = pInfo->SampleResolution;
        const int64_t top = pInfo->nDocPos_Top, left = pInfo->nDocPos_Left, right = pInfo->nDocPos_Right,
                      bottom = pInfo->nDocPos_Bottom;
        const int64_t W = pInfo->SampleWidth, H = pInfo->SampleHeight, step = pInfo->EdgeWidthStep;
        const float w = static_cast<float>(right - left) / static_cast<float>(R);
        const float h = static_cast<float>(bottom - top) / static_cast<float>(R);
        const int pc = RoundUp((w > 6 ? 0.12 : 0.08) * static_cast<double>(R));
        const int pr = RoundUp((h > 7 ? 0.16 : h > 6 ? 0.12 : 0.04) * static_cast<double>(R));
        const int64_t yEnd =
            std::max<int64_t>(bottom - (h > 6 ? (bottom - top) / 3 : (bottom - top) >> 3), 0);
        const int nBins = cdcSkewBins(&fStep);
        if (nBins == 0 || nBins < nWindow || nWindow < 0) return;
        const int64_t entries = 2 * static_cast<int64_t>(nBins) + 3;
        if (entries <= kStackCounters) {
            counts = stackCounts;
        } else {
            counts = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, entries * sizeof(int32_t)));
            if (counts == nullptr) {
                found = kCdcNoMemory;
                return;
            }
            heapCounts = true;
            MDBG(0x80000009, "", "", "[%s:%d] %s pnTanMtxMemory=%p\n", LM_HERE, static_cast<void*>(counts));
        }
        std::fill(counts, counts + entries, 0);
        table = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, entries * sizeof(int32_t)));
        if (table == nullptr) {
            found = kCdcNoMemory;
            return;
        }
        MDBG(0x80000009, "", "", "[%s:%d] %s pnTanMtxValue=%p\n", LM_HERE, static_cast<void*>(table));
        int32_t* const c0 = counts + nBins + 1;
        int32_t* const t0 = table + nBins + 1;
        cdcFillTanTable(t0, nBins, fStep);

        const int spacing = std::min(pc, pr);
        if (spacing <= 0 || nPerLine <= 0) return;
        const int64_t minimum = nMinSupport / spacing;
        const int64_t J =
            nPerLine * std::max(bottom - top, right - left) / spacing + 4 * static_cast<int64_t>(nPerLine);
        if (J < minimum || J <= 0) return;
        pixels = static_cast<int32_t*>(
            cdcAllocateMemoryInternal(nullptr, 2 * static_cast<uint64_t>(J) * sizeof(int32_t)));
        if (pixels == nullptr) {
            found = kCdcNoMemory;
            return;
        }
        MDBG(0x80000009, "", "", "[%s:%d] %s pnPixel=%p\n", LM_HERE, static_cast<void*>(pixels));

        const int S = RoundUp(0.06 * static_cast<double>(R));
        const uint8_t* map = pInfo->pEdgeOrigin;
        auto marked = [&](int64_t x, int64_t y) {
            return x >= 0 && x < W && y >= 0 && y < H && (map[y * step + x] & bits) != 0;
        };
        const int64_t nCols = (right - left - pc + (pc >> 1)) / pc;
        const int64_t y0 = top + ((bottom - top) >> 4);
        const int64_t nRows = (yEnd - y0 - pr + (pr >> 1)) / pr;
        if (nCols < 0 || nRows < 0) return;
        const int64_t seamFrom = std::max<int64_t>(pInfo->nSmpTopExLines - nSeamGap, 1);
        const int64_t seamTo = std::min<int64_t>(pInfo->nSmpTopExLines + nSeamGap, H - 2);

        PointLists pts{pixels, pixels + J, J};
        for (int64_t k = 0; k < nCols; ++k) {
            const int64_t x = Sampled(left, k, pc);
            int got = 0;
            for (int64_t y = top; y < yEnd && got < nPerLine; ++y) {
                if (pInfo->IsNotFirstStrip && y >= seamFrom && y < seamTo) continue;
                if (marked(x, y) && (marked(x - 1, y) || marked(x + 1, y))) {
                    pts.add(static_cast<int32_t>(x), static_cast<int32_t>(-y));
                    ++got;
                }
            }
        }
        cdcGetTanMtx(pts.p, pts.q, pts.n, c0, t0, nBins, pc, -S, S);

        for (int side = 0; side < 2; ++side) {
            pts.n = 0;
            for (int64_t k = 0; k < nRows; ++k) {
                const int64_t y = Sampled(y0, k, pr);
                int got = 0;
                if (side == 0) {
                    for (int64_t x = left; x < W / 2 && got < nPerLine; ++x)
                        if (marked(x, y) && (marked(x, y - 1) || marked(x, y + 1))) {
                            pts.add(static_cast<int32_t>(y), static_cast<int32_t>(x));
                            ++got;
                        }
                } else {
                    for (int64_t x = right - 1; x >= W / 2 && got < nPerLine; --x)
                        if (marked(x, y) && (marked(x, y - 1) || marked(x, y + 1))) {
                            pts.add(static_cast<int32_t>(y), static_cast<int32_t>(x));
                            ++got;
                        }
                }
            }
            if (side == 0)
                cdcGetTanMtx(pts.p, pts.q, pts.n, c0, t0, nBins, pr, -S, S);
            else
                cdcGetTanMtx(pts.p, pts.q, pts.n, c0, t0, nBins, pr, static_cast<int>(W - S),
                             static_cast<int>(W + S));
        }

        found = cdcSkewFromCounts(c0, nBins, nWindow, fStep, minimum, pdAngle);
    }();
    if (pixels != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnPixel=%p\n", LM_HERE,
             static_cast<void*>(pixels));
        FreeMemoryInternal(pixels);
    }
    if (table != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnTanMtxValue=%p\n", LM_HERE,
             static_cast<void*>(table));
        FreeMemoryInternal(table);
    }
    if (heapCounts) {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnTanMtxMemory=%p\n", LM_HERE,
             static_cast<void*>(counts));
        FreeMemoryInternal(counts);
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: nDoGetAngle=%d\n", LM_HERE, found);
    return found;
}
