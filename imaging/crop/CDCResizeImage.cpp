#include "crop/CDCResizeImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"

namespace {

// Sample positions: whole pixels for factors that are whole hundredths of 100, else 12-bit fixed point.
struct Steps {
    int64_t sx, sy;
    int shift;
};

Steps GridSteps(float fx, float fy) {
    const bool fixed =
        static_cast<int64_t>(100.0f * fx) % 100 != 0 || static_cast<int64_t>(100.0f * fy) % 100 != 0;
    const float g = fixed ? 4096.0f : 1.0f;
    return {static_cast<int64_t>(fx * g), static_cast<int64_t>(fy * g), fixed ? 12 : 0};
}

// Source index of sample k and its neighbour, both the last index at the end.
void Pair(int64_t k, int64_t step, int shift, int64_t size, int64_t* p0, int64_t* p1) {
    int64_t a = (k * step) >> shift;
    int64_t b = a + 1;
    if (b >= size) a = b = size - 1;
    *p0 = a;
    *p1 = b;
}

int64_t MapColumn(const uint16_t* map, int64_t c, int64_t width) {
    return map != nullptr ? std::min<int64_t>(map[c], width - 1) : c;
}

int WrongParameters() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kCdcWrongParam;
}

// The checks the resampling operations share; also the channel offsets of the source pixels.
int CheckResize(const uint8_t* src, const uint16_t* map, const uint8_t* dst, int nBits, int nBytes,
                int nChannelSeq, float fx, float fy, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep,
                int64_t nDstWidth, int64_t nDstHeight, int64_t nDstStep, int64_t dstBytes, int nDpi,
                int* index) {
    if (nDstWidth <= 0 || nDstHeight <= 0 || nDstStep <= 0 || nDpi <= 0 || nSrcWidth <= 0 ||
        nSrcHeight <= 0 || fx < 0.01f || fy < 0.01f)
        return WrongParameters();
    if (src == nullptr || dst == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        return kCdcWrongParam;
    }
    if (nBits != 8 || (map != nullptr && nSrcWidth > 65536)) return kCdcUnsupported;
    const int r = cdcGetRGBChannelSequence(nBytes, nChannelSeq, index);
    if (r != kCdcOk) return r;
    uint64_t srcRow = 0, dstRow = 0;
    if (!MulSize(static_cast<uint64_t>(nSrcWidth), static_cast<uint64_t>(nBytes), &srcRow) ||
        srcRow > static_cast<uint64_t>(std::max<int64_t>(nSrcStep, 0)) ||
        !MulSize(static_cast<uint64_t>(nDstWidth), static_cast<uint64_t>(dstBytes), &dstRow) ||
        dstRow > static_cast<uint64_t>(nDstStep))
        return WrongParameters();
    return kCdcOk;
}

int Luma(const uint8_t* p, int nBytes, const int* index) {
    return nBytes == 1 ? p[0] : cdcLuminance(p[index[0]], p[index[1]], p[index[2]]);
}

// Calls f(dstRowPtr, i, r0, r1, c0, c1) for every sample.
template <typename F>
void ForEachSample(float fx, float fy, const uint16_t* map, int64_t w, int64_t h, int64_t dw, int64_t dhgt,
                   F&& f) {
    const Steps st = GridSteps(fx, fy);
    for (int64_t j = 0; j < dhgt; ++j) {
        int64_t r0 = 0, r1 = 0;
        Pair(j, st.sy, st.shift, h, &r0, &r1);
        for (int64_t i = 0; i < dw; ++i) {
            int64_t c0 = 0, c1 = 0;
            Pair(i, st.sx, st.shift, w, &c0, &c1);
            f(j, i, r0, r1, MapColumn(map, c0, w), MapColumn(map, c1, w));
        }
    }
}

}  // namespace

int cdcChrominance(int cb, int cr) {
    static const std::array<uint8_t, 33490> table = [] {
        std::array<uint8_t, 33490> t{};
        int root = 0;
        for (int k = 0; k < 33490; ++k) {
            while ((root + 1) * (root + 1) <= k) ++root;
            t[static_cast<size_t>(k)] = static_cast<uint8_t>(std::min(root, 182));
        }
        return t;
    }();
    const int64_t k = int64_t{cb} * cb + int64_t{cr} * cr;
    return k < 33490 ? table[static_cast<size_t>(k)] : 182;
}

int cdcGetResizeInfo(int64_t nWidth, int64_t nHeight, int64_t nOffset, int64_t* pnSmpWidth,
                     int64_t* pnSmpHeight, int64_t* pnSmpOffset, float fScaleX, float fScaleY) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: nWidth=%lld nHeight=%lld fScaleX=%f fScaleY=%f\n", LM_HERE,
         static_cast<long long>(nWidth), static_cast<long long>(nHeight), fScaleX, fScaleY);
    if (fScaleX < 0.01f || fScaleY < 0.01f || pnSmpWidth == nullptr || pnSmpHeight == nullptr)
        return WrongParameters();
    const Steps st = GridSteps(fScaleX, fScaleY);
    int64_t w = static_cast<int64_t>(static_cast<float>(nWidth) / fScaleX);
    if (((st.sx * (w - 1)) >> st.shift) >= nWidth - 1) --w;
    int64_t h = static_cast<int64_t>(static_cast<float>(nHeight) / fScaleY);
    if (((st.sy * (h - 1)) >> st.shift) >= nHeight - 1) --h;
    int64_t o = static_cast<int64_t>(static_cast<float>(nOffset) / fScaleY);
    if (o > 0) ++o;
    *pnSmpWidth = w;
    *pnSmpHeight = h;
    if (pnSmpOffset != nullptr) *pnSmpOffset = o;
    int result = kCdcOk;
    if (w <= 0 || h <= 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong output parameters.\n", LM_HERE);
        result = -7;
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

int cdcResize(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nBits, int nBytes, int nChannelSeq,
              float fx, float fy, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, int64_t nDstWidth,
              int64_t nDstHeight, int64_t nDstStep, int nDpi) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    int index[4] = {};
    int r = CheckResize(src, pnMap, dst, nBits, nBytes, nChannelSeq, fx, fy, nSrcWidth, nSrcHeight, nSrcStep,
                        nDstWidth, nDstHeight, nDstStep, 1, nDpi, index);
    if (r == kCdcOk) {
        auto px = [&](int64_t y, int64_t x) { return Luma(src + y * nSrcStep + x * nBytes, nBytes, index); };
        ForEachSample(fx, fy, pnMap, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight,
                      [&](int64_t j, int64_t i, int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
                          dst[j * nDstStep + i] =
                              static_cast<uint8_t>((px(r0, c0) + px(r0, c1) + px(r1, c0) + px(r1, c1)) >> 2);
                      });
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

int cdcResizeChrominance(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nCbStep, int nCrStep,
                         int nBits, float fx, float fy, int nBytes, int nChannelSeq, int64_t nSrcWidth,
                         int64_t nSrcHeight, int64_t nSrcStep, int64_t nDstWidth, int64_t nDstHeight,
                         int64_t nDstStep, int nDpi) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (nBits != 8 || (nBytes != 3 && nBytes != 4)) return kCdcOk;  // nothing to do for gray
    int index[4] = {};
    int r = CheckResize(src, pnMap, dst, nBits, nBytes, nChannelSeq, fx, fy, nSrcWidth, nSrcHeight, nSrcStep,
                        nDstWidth, nDstHeight, nDstStep, 1, nDpi, index);
    if (r == kCdcOk) {
        ForEachSample(fx, fy, pnMap, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight,
                      [&](int64_t j, int64_t i, int64_t r0, int64_t, int64_t c0, int64_t) {
                          const uint8_t* p = src + r0 * nSrcStep + c0 * nBytes;
                          const int R = p[index[0]], G = p[index[1]], B = p[index[2]];
                          dst[j * nDstStep + i] = static_cast<uint8_t>(
                              cdcChrominance(cdcBlueDiff(R, G, B) + nCbStep, cdcRedDiff(R, G, B) + nCrStep));
                      });
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

int cdcResizeRGB(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nBits, int nBytes,
                 int nChannelSeq, float fx, float fy, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep,
                 int64_t nDstWidth, int64_t nDstHeight, int64_t nDstStep, int nDpi) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    int index[4] = {};
    int r = CheckResize(src, pnMap, dst, nBits, nBytes, nChannelSeq, fx, fy, nSrcWidth, nSrcHeight, nSrcStep,
                        nDstWidth, nDstHeight, nDstStep, 3, nDpi, index);
    if (r == kCdcOk) {
        ForEachSample(fx, fy, pnMap, nSrcWidth, nSrcHeight, nDstWidth, nDstHeight,
                      [&](int64_t j, int64_t i, int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
                          const uint8_t* q[4] = {
                              src + r0 * nSrcStep + c0 * nBytes, src + r0 * nSrcStep + c1 * nBytes,
                              src + r1 * nSrcStep + c0 * nBytes, src + r1 * nSrcStep + c1 * nBytes};
                          uint8_t* out = dst + j * nDstStep + i * 3;
                          for (int ch = 0; ch < 3; ++ch) {
                              const int k = nBytes == 1 ? 0 : index[ch];
                              out[ch] = static_cast<uint8_t>((q[0][k] + q[1][k] + q[2][k] + q[3][k]) >> 2);
                          }
                      });
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

int cdcResizeFromTwoInputs(const CDCResizeInputs& a) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    const bool colour = a.nBytes == 3 || a.nBytes == 4;
    const bool chroma = a.DoChroma && colour;
    if (a.pOrg == nullptr || a.pLum == nullptr || a.pStrip == nullptr || (chroma && a.pChr == nullptr)) {
        if (a.nDstWidth > 0 && a.nDstHeight > 0 && a.nDstStep > 0 && a.nDpi > 0) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
            return kCdcWrongParam;
        }
    }
    const int64_t prev = a.pPrev != nullptr ? std::max<int64_t>(a.nPrevRows, 0) : 0;
    int64_t total = 0;
    if (__builtin_add_overflow(prev, a.nStripHeight, &total)) return WrongParameters();
    int index[4] = {};
    int r = CheckResize(a.pStrip, a.pnMap, a.pOrg, a.nBits, a.nBytes, a.nChannelSeq, a.fx, a.fy, a.nSrcWidth,
                        a.nStripHeight, a.nSrcStep, a.nDstWidth, a.nDstHeight, a.nDstStep, 1, a.nDpi, index);
    if (r != kCdcOk) return r;
    const bool pairs = a.IsLinePair && a.pnBgLine && a.pnSmpLine && a.pnBgLineCom && a.pnSmpLineCom;
    auto row = [&](int64_t y) {
        return y < prev ? a.pPrev + y * a.nSrcStep : a.pStrip + (y - prev) * a.nSrcStep;
    };
    auto s = [&](int64_t y, int64_t x) { return Luma(row(y) + x * a.nBytes, a.nBytes, index); };
    auto comp = [&](int64_t c) { return a.pnPixelComp != nullptr ? a.pnPixelComp[c] : 0; };
    const Steps st = GridSteps(a.fx, a.fy);
    if (pairs) {
        for (int64_t i = 0; i < a.nDstWidth; ++i) {
            const int64_t c0 =
                MapColumn(a.pnMap, std::min((i * st.sx) >> st.shift, a.nSrcWidth - 1), a.nSrcWidth);
            a.pnSmpLine[i] = a.pnBgLine[c0];
            a.pnSmpLineCom[i] = a.pnBgLineCom[c0];
        }
    }
    ForEachSample(
        a.fx, a.fy, a.pnMap, a.nSrcWidth, total, a.nDstWidth, a.nDstHeight,
        [&](int64_t j, int64_t i, int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
            uint8_t* org = a.pOrg + j * a.nDstStep + i;
            uint8_t* lum = a.pLum + j * a.nDstStep + i;
            if (pairs) {
                const int sum = s(r0, c0) + s(r1, c0);
                *org = static_cast<uint8_t>(sum >> 1);
                *lum = static_cast<uint8_t>(std::clamp((sum + 2 * comp(c0)) >> 1, 0, 255));
            } else {
                const int sum = s(r0, c0) + s(r0, c1) + s(r1, c0) + s(r1, c1);
                *org = static_cast<uint8_t>(sum >> 2);
                *lum = static_cast<uint8_t>(std::clamp((sum + 2 * comp(c0) + 2 * comp(c1)) >> 2, 0, 255));
            }
            if (chroma) {
                const uint8_t* p0 = row(r0) + c0 * a.nBytes;
                const uint8_t* p1 = row(r1) + c0 * a.nBytes;
                auto cb = [&](const uint8_t* p) {
                    return cdcBlueDiff(p[index[0]], p[index[1]], p[index[2]]);
                };
                auto cr = [&](const uint8_t* p) { return cdcRedDiff(p[index[0]], p[index[1]], p[index[2]]); };
                const int cbs = (cb(p0) + cb(p1) + 2 * a.nWBCbStep) >> 1;
                const int crs = (cr(p0) + cr(p1) + 2 * a.nWBCrStep) >> 1;
                a.pChr[j * a.nDstStep + i] = static_cast<uint8_t>(cdcChrominance(cbs, crs));
            }
        });
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

namespace {

int RoundHalf(double v) {
    return static_cast<int>(v + 0.5);
}

// The nearest usable column at distance 1 .. reach - 1 inside the strip, the right one first; -1 if none.
int64_t NearestUsable(const uint8_t* flags, int64_t W, int64_t x, int64_t reach) {
    for (int64_t d = 1; d < reach; ++d) {
        if (x + d < W && flags[x + d] == 0xFF) return x + d;
        if (x - d >= 0 && flags[x - d] == 0xFF) return x - d;
    }
    return -1;
}

}  // namespace

CDCBadPixelValues cdcBadPixelValues(int nAdaptiveMode, int IsPageMode, int64_t H, int X, int Y, int nSearch) {
    CDCBadPixelValues v{};
    v.M = std::max(1, Y < 300 ? RoundHalf(0.04 * Y) : RoundHalf(0.06 * Y));
    v.Q = RoundHalf(0.04 * Y);
    v.T = IsPageMode ? RoundHalf(0.15 * Y) : RoundHalf(0.2 * Y);
    v.aw = RoundHalf(static_cast<double>(v.T) / v.M);
    const int64_t h15 = RoundHalf(0.15 * static_cast<double>(H)),
                  h10 = RoundHalf(0.1 * static_cast<double>(H));
    v.aA = RoundHalf(static_cast<double>(std::min<int64_t>(h15, RoundHalf(Y))) / v.M);
    v.aR = RoundHalf(static_cast<double>(std::min<int64_t>(h10, RoundHalf(Y))) / v.M);
    v.cap = nAdaptiveMode ? v.aA : v.aw;
    v.N = std::min(nSearch, RoundHalf(0.1 * X));
    v.N2 = std::max(1, v.N >> 1);
    v.K = static_cast<int>(0.8f * static_cast<float>(Y) / static_cast<float>(v.M) + 0.5f);
    v.V = RoundHalf(0.08 * Y);
    v.K2 = std::max(1, RoundHalf(0.008 * Y));
    v.m = RoundHalf(0.2 * X);
    return v;
}

int cdcGetBadPixels_8u(int nAdaptiveMode, uint8_t byRegionThr, int* pnCount, int IsPageMode, int nSideBg,
                       int64_t nSideRange, const uint8_t* pbySrc, uint8_t* pbyPOI, uint16_t* pnPOIPos,
                       int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                       int64_t nWidthStep, int X, int Y, int nWin, int64_t nSearch) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    if (pnCount != nullptr) *pnCount = 0;
    const int64_t W = nWidth, H = nHeight;
    const CDCBadPixelValues v = cdcBadPixelValues(nAdaptiveMode, IsPageMode, H, X, Y,
                                                  static_cast<int>(std::min<int64_t>(nSearch, 1 << 20)));
    int idx[4] = {0, 0, 0, 0};
    if (pbySrc == nullptr || pbyPOI == nullptr || pnPOIPos == nullptr || W < 1 || H < 1 || nWidthStep < 1 ||
        nWin < 1 || (nChannels == 1 && nDepth == 1) || W <= 2 * static_cast<int64_t>(v.N) || H < 32 ||
        W < RoundHalf(0.8 * X) || H < RoundHalf(0.8 * Y) || nWidthStep < W * nChannels ||
        cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx) != kCdcOk) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Out: nothing to detect\n", LM_HERE);
        return kCdcOk;
    }
    const int ch = nChannels == 1 ? 1 : 3;
    const int64_t N = v.N, N2 = v.N2;
    uint64_t ints = 0;
    int32_t* countLine = nullptr;
    if (MulSize(2 * static_cast<uint64_t>(nChannels) + 1, static_cast<uint64_t>(W) + 2, &ints) &&
        MulSize(ints, sizeof(int32_t), &ints))
        countLine = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, ints));
    if (countLine == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(std::min<uint64_t>(ints, 0xFFFFFFFFu)));
        return kCdcNoMemory;
    }
    auto* flagMem =
        static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, 2 * (static_cast<uint64_t>(W) + 2 * N + 2)));
    if (flagMem == nullptr) {
        // Without the verdict array there is nothing to decide: every column stays usable.
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Memory allocation failed! Use pbyPOI information.\n",
             LM_HERE);
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnCountLine=%p\n", LM_HERE,
             static_cast<void*>(countLine));
        FreeMemoryInternal(countLine);
        return kCdcNoMemory;
    }
    std::memset(flagMem, 0xFF, static_cast<size_t>(2 * (W + 2 * N + 2)));
    uint8_t* A = flagMem + N;
    uint8_t* B = flagMem + (W + 2 * N + 2) + N;
    int32_t* thr = countLine + 1;
    int32_t* cnt = countLine + (W + 2) + nChannels;
    int32_t* bg = countLine + (W + 2) * (1 + static_cast<int64_t>(nChannels));
    std::fill(countLine, countLine + (W + 2) * (2 * static_cast<int64_t>(nChannels) + 1), 0);
    auto P = [&](int64_t y, int64_t x, int c) {
        return static_cast<int>(pbySrc[y * nWidthStep + x * nChannels + (nChannels == 1 ? 0 : idx[c])]);
    };

    if (byRegionThr != 0) {
        const int64_t region = (W + 7) / 8;
        auto selected = [&](int64_t x) { return (byRegionThr >> std::min<int64_t>(7, x / region)) & 1; };
        for (int64_t x = 0; x < W; ++x)
            thr[x] =
                (selected(x) || (x - N >= 0 && selected(x - N)) || (x + N < W && selected(x + N))) ? v.aR : 0;
    }
    thr[-1] = thr[0];
    thr[W] = thr[W - 1];
    MDBG(0x80000006, "", "", "[%s:%d] %s Get background value.\n", LM_HERE);
    for (int64_t x = 0; x < W; ++x)
        for (int c = 0; c < ch; ++c) {
            int32_t s = 0;
            for (int64_t y = 0; y < 32; ++y) s += P(y, x, c);
            bg[x * nChannels + c] = (s + 16) >> 5;
        }
    MDBG(0x80000006, "", "", "[%s:%d] %s Count uniform pixels.\n", LM_HERE);
    auto near = [&](int a, int b) { return std::abs(a - b) < nWin; };
    for (int64_t y = 0; y < H; y += v.M) {
        const int w = y < v.T ? 3 : 1;
        for (int64_t x = 0; x < W; ++x)
            for (int c = 0; c < ch; ++c) {
                int32_t& n = cnt[x * nChannels + c];
                if (n >= v.cap + thr[x]) continue;
                const int p = P(y, x, c), b = bg[x * nChannels + c];
                bool counts;
                if (x < N) {
                    counts = std::abs(b - p) >= 48 || (near(p, P(y, x + N, c)) && near(p, P(y, x + N2, c)));
                } else if (x >= W - N) {
                    counts = std::abs(b - p) >= 48 || (near(p, P(y, x - N, c)) && near(p, P(y, x - N2, c)));
                } else {
                    bool dark = p < 64;
                    if (nChannels != 1) dark = P(y, x, 0) < 64 && P(y, x, 1) < 64 && P(y, x, 2) < 64;
                    const bool bgLike = std::abs(b - p) < 48 || (p <= b && dark);
                    if (!bgLike) {
                        counts = true;
                    } else if (near(p, P(y, x - N, c))) {
                        counts = near(p, P(y, x - N2, c));
                    } else {
                        counts = near(p, P(y, x + N, c)) && near(p, P(y, x + N2, c));
                    }
                }
                if (counts) n += w;
            }
    }
    MDBG(0x80000006, "", "", "[%s:%d] %s Detect top/bottom border.\n", LM_HERE);
    for (int64_t x = 0; x < W; ++x) {
        bool bad = false;
        for (int c = 0; c < ch; ++c) bad = bad || cnt[x * nChannels + c] < v.aw + thr[x];
        if (!bad && nAdaptiveMode && x >= N && x < W - N)
            for (int c = 0; c < ch && !bad; ++c) {
                if (cnt[x * nChannels + c] >= v.aA + thr[x]) continue;
                auto agrees = [&](int64_t y) {
                    return near(P(y, x, c), P(y, x + N, c)) || near(P(y, x, c), P(y, x - N, c));
                };
                int64_t run = 0, agree = 0;
                for (int64_t y = 0; y < std::min<int64_t>(v.V, H - 1) && near(P(y, x, c), P(y + 1, x, c));
                     ++y) {
                    ++run;
                    agree += agrees(y);
                }
                for (int64_t y = H - 1;
                     y >= std::max<int64_t>(1, H - v.V) && near(P(y, x, c), P(y - 1, x, c)); --y) {
                    ++run;
                    agree += agrees(y);
                }
                bad = run >= v.Q && agree < v.K2;
            }
        if (bad) B[x] = 0;
    }
    MDBG(0x80000006, "", "", "[%s:%d] %s Get bad pixels.\n", LM_HERE);
    // Sampled rows in which column a differs from column b in some channel, K times.
    auto differs = [&](int64_t a, int64_t b) {
        for (int c = 0; c < ch; ++c) {
            int n = 0;
            for (int64_t y = 0; y < H; y += v.M) n += !near(P(y, a, c), P(y, b, c));
            if (n >= v.K) return true;
        }
        return false;
    };
    int64_t pending = -1;
    for (int64_t x = 0; x < W; ++x) {
        const uint8_t L = x > 0 ? pbyPOI[x - 1] : 0;
        if (B[x] == 0) {
            A[x] = 0;
            pbyPOI[x] = 0;
            if (x >= N && L == 0xFF && x - 1 - N >= 0 && differs(x - 1, x - 1 - N)) {
                A[x - 1] = 0;
                pbyPOI[x - 1] = 0;
            }
        } else if (x >= N && x < W - 2 * N && L == 0 && differs(x, x + N)) {
            pbyPOI[x] = 128;
        }
        if (pending >= 0) pbyPOI[pending] = 0;
        pending = pbyPOI[x] == 128 ? x : -1;
    }
    if (pending >= 0) pbyPOI[pending] = 0;
    MDBG(0x80000006, "", "", "[%s:%d] %s Check POIPos.\n", LM_HERE);
    const int64_t S = nSearch;
    auto mapColumn = [&](int64_t x, int64_t before) {
        if (pbyPOI[x] != 0) return;
        const int64_t u = NearestUsable(pbyPOI, W, x, S);
        if (u >= 0) {
            pnPOIPos[x] = static_cast<uint16_t>(u);
        } else if (before >= 0 && before < W) {
            pnPOIPos[x] = pnPOIPos[before];
        }
    };
    for (int64_t x = std::min(S, W) - 1; x >= 0; --x) mapColumn(x, x + 1);
    for (int64_t x = S; x < W - S; ++x) mapColumn(x, x - 1);
    if (S >= 1 && S < W && pbyPOI[S - 1] == 0 && pbyPOI[S] == 0) pnPOIPos[S - 1] = pnPOIPos[S];
    for (int64_t x = std::max<int64_t>(W - S, 0); x < W; ++x) mapColumn(x, x - 1);
    if (pnCount != nullptr) {
        int runs = 0;
        for (int64_t x = v.m; x < W - v.m; ++x) runs += A[x] == 0 && (x == v.m || A[x - 1] != 0);
        *pnCount = runs;
    }
    MDBG(0x80000006, "", "", "[%s:%d] %s Pad the side of document.\n", LM_HERE);
    if (nSideBg == 0)
        for (int64_t i = 0; i < std::min(nSideRange, W); ++i) {
            pbyPOI[i] = 0xFF;
            pnPOIPos[i] = static_cast<uint16_t>(i);
            pbyPOI[W - 1 - i] = 0xFF;
            pnPOIPos[W - 1 - i] = static_cast<uint16_t>(W - 1 - i);
        }
    MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnCountLine=%p\n", LM_HERE,
         static_cast<void*>(countLine));
    FreeMemoryInternal(countLine);
    MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pbyBPPOIMem=%p\n", LM_HERE,
         static_cast<void*>(flagMem));
    FreeMemoryInternal(flagMem);
    MDBG(0x80000005, "", "", "[%s:%d] %s Out:\n", LM_HERE);
    return kCdcOk;
}

void cdcDetectBGCalibrationLine(int nDoFill, const uint8_t* pbyTopEx, const uint8_t* pbySrc, uint8_t* flags,
                                uint16_t* map, uint8_t* pbyCalLOIRow, uint8_t* pbyCalLOICol, int nDepth,
                                int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                                int64_t nTopExLines, int64_t nWidthStep, int X, int Y, int nBgVal,
                                int nBgLumDiff) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    const int64_t W = nWidth, H = nHeight;
    const int64_t Tx = (pbyTopEx == nullptr || nTopExLines < 0) ? 0 : nTopExLines;
    const int nThr = nBgLumDiff + 16, lowThr = RoundHalf(0.8 * nBgLumDiff);
    const int64_t c0 = W >> 1, D = RoundHalf(0.04 * X), A = RoundHalf(0.12 * X), Sr = RoundHalf(0.4 * X),
                  E = RoundHalf(0.2 * X), s = RoundHalf(0.01 * X), Rb = RoundHalf(0.12 * Y),
                  grow = RoundHalf(0.01 * Y), fade = std::max(1, RoundHalf(0.004 * Y));
    const int unit = std::max(1, nDepth >> 3);
    int idx[4] = {0, 0, 0, 0};
    if (flags == nullptr || map == nullptr || pbySrc == nullptr || W < 1 || H < 1 || nWidthStep < 1 ||
        (nChannels == 1 && nDepth == 1) || nThr < 8 || c0 <= A || c0 <= Sr + D + E || H <= Rb ||
        W < RoundHalf(0.8 * X) || H < RoundHalf(0.8 * Y) || nWidthStep < W * nChannels ||
        cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx) != kCdcOk)
        return;
    const int64_t rows = Tx + H;
    // The analysis rows: the carried rows, then the strip.
    auto row = [&](int64_t r) { return r < Tx ? pbyTopEx + r * nWidthStep : pbySrc + (r - Tx) * nWidthStep; };
    auto at = [&](const uint8_t* line, int64_t x, int* y, int* cb, int* cr) {
        const uint8_t* p = line + x * nChannels;
        if (nChannels == 1) {
            *y = p[0];
            *cb = *cr = 0;
            return;
        }
        *y = cdcLuminance(p[idx[0]], p[idx[1]], p[idx[2]]);
        *cb = cdcBlueDiff(p[idx[0]], p[idx[1]], p[idx[2]]);
        *cr = cdcRedDiff(p[idx[0]], p[idx[1]], p[idx[2]]);
    };
    std::vector<int32_t> bgY(static_cast<size_t>(W));
    MDBG(0x80000006, "", "", "[%s:%d] %s Get background value.\n", LM_HERE);
    for (int64_t x = 0; x < W; ++x) {
        int64_t sum = 0;
        for (int64_t r = 0; r < Rb; ++r) {
            int y = 0, cb = 0, cr = 0;
            at(pbySrc + r * nWidthStep, x, &y, &cb, &cr);
            sum += y;
        }
        bgY[static_cast<size_t>(x)] = static_cast<int32_t>((sum + Rb / 2) / Rb);
    }
    // The margins repeat the end columns.
    auto bg = [&](int64_t x) { return bgY[static_cast<size_t>(std::clamp<int64_t>(x, 0, W - 1))]; };
    MDBG(0x80000006, "", "", "[%s:%d] %s Detect calibration line.\n", LM_HERE);
    auto isLine = [&](int64_t c) {
        return bg(c) >= nBgVal + nThr &&
               (std::abs(bg(c) - bg(c + D)) >= nThr || std::abs(bg(c) - bg(c - D)) >= nThr);
    };
    int64_t c = -1;
    for (int64_t i = 0; i < Sr && c < 0; ++i) {
        if (isLine(c0 - i))
            c = c0 - i;
        else if (isLine(c0 + i))
            c = c0 + i;
    }
    const int64_t edge = D + A + s;
    if (c < 0 || c < edge || c >= W - edge) return;
    int64_t left = -1, right = -1;
    for (int64_t k = 1; k <= E && left < 0; ++k)
        if (bg(c - k) < nBgVal + lowThr) left = std::max<int64_t>(c - k + 1, 0);
    if (left < 0 || left < c0 - E) return;
    for (int64_t k = 1; k <= E && right < 0; ++k)
        if (bg(c + k) < nBgVal + lowThr) right = std::min(c + k - 1, W - 1);
    if (right < 0 || right >= c0 + E) return;
    const int64_t w = right - left + 1;
    if (w >= 2 * A) return;
    MDBG(0x80000006, "", "", "[%s:%d] %s Check POIPos.\n", LM_HERE);
    const int64_t from = std::max<int64_t>(left - s, 0), to = std::min(right + s, W - 1);
    for (int64_t x = from; x <= to; ++x) flags[x] = 0;
    for (int64_t x = from; x <= to; ++x) {
        const int64_t u = NearestUsable(flags, W, x, D + A);
        if (u >= 0)
            map[x] = static_cast<uint16_t>(u);
        else if (x > 0)
            map[x] = map[x - 1];
    }
    if (!nDoFill || pbyCalLOIRow == nullptr || pbyCalLOICol == nullptr || w < RoundHalf(0.02 * X) ||
        left - A < 0 || right + A + 1 >= W || rows < RoundHalf(1.6 * Y))
        return;

    // Uniform rows across the window round the stripe, and their per-column sums.
    const int64_t x0 = left - A, x1 = right + A, span = w + 2 * A;
    std::vector<int32_t> uniform(static_cast<size_t>(rows), 0);
    std::vector<int64_t> sums(static_cast<size_t>(span), 0);
    std::vector<int> ys(static_cast<size_t>(span)), cbs(ys.size()), crs(ys.size());
    int64_t n = 0;
    for (int64_t r = 0; r < rows; ++r) {
        int64_t sy = 0, scb = 0, scr = 0;
        for (int64_t x = x0; x <= x1; ++x) {
            const auto i = static_cast<size_t>(x - x0);
            at(row(r), x, &ys[i], &cbs[i], &crs[i]);
            sy += ys[i];
            scb += cbs[i];
            scr += crs[i];
        }
        const int64_t mY = (sy + span / 2) / span, mCb = (scb + span / 2) / span,
                      mCr = (scr + span / 2) / span;
        if (mY < 80 || mY >= 224 || std::llabs(mCb) >= 48 || std::llabs(mCr) >= 48) continue;
        int64_t close = 0;
        for (size_t i = 0; i < ys.size(); ++i)
            close += std::llabs(mY - ys[i]) <= 31 && std::llabs(mCb - cbs[i]) <= 15 &&
                     std::llabs(mCr - crs[i]) <= 15;
        if (close < RoundHalf(0.85 * static_cast<double>(span))) continue;
        uniform[static_cast<size_t>(r)] = 1;
        for (size_t i = 0; i < ys.size(); ++i) sums[i] += ys[i];
        ++n;
    }
    const int64_t pct = n * 100 / rows;
    if (pct < 30 || n <= RoundHalf(1.6 * Y)) return;
    auto p = [&](int64_t x) { return (sums[static_cast<size_t>(x - x0)] + n / 2) / n; };
    auto mean = [&](int64_t a, int64_t b) -> int64_t {
        if (b < a) return -1;
        int64_t t = 0;
        for (int64_t x = a; x <= b; ++x) t += p(x);
        return (t + (b - a + 1) / 2) / (b - a + 1);
    };
    const int64_t mIn = mean(left + s, right - s), mL = mean(left - A, left - 1),
                  mR = mean(right + 1, right + A);
    if (mIn < 0 || mL < 0 || mR < 0 || std::llabs(mL - mR) > 19) return;
    const int64_t d = std::min(mIn - mL, mIn - mR);
    if (d < 8) return;
    int level = d < 12 ? 4 + unit : d < 20 ? 4 : 4 - unit;
    if (pct < 80) level = std::min(nDepth, level + unit);

    uint8_t* marks = pbyCalLOIRow;
    if (pct >= 80) {
        std::fill(marks, marks + rows, static_cast<uint8_t>(0x80));
    } else {
        for (int64_t r = 0; r < rows; ++r) marks[r] = uniform[static_cast<size_t>(r)] ? 0x80 : 0;
        std::vector<uint8_t> before(static_cast<size_t>(rows));
        for (int64_t g = 0; g < grow; ++g) {
            std::copy(marks, marks + rows, before.begin());
            for (int64_t r = 0; r < rows; ++r)
                if (before[static_cast<size_t>(r)] == 0 &&
                    ((r > 0 && before[static_cast<size_t>(r - 1)] == 0x80) ||
                     (r + 1 < rows && before[static_cast<size_t>(r + 1)] == 0x80)))
                    marks[r] = 0x80;
        }
        for (int64_t f = 0; f < fade; ++f) {
            std::copy(marks, marks + rows, before.begin());
            for (int64_t r = 0; r < rows; ++r) {
                if (before[static_cast<size_t>(r)] != 0) continue;
                const bool up = r > 0 && before[static_cast<size_t>(r - 1)] != 0;
                const bool down = r + 1 < rows && before[static_cast<size_t>(r + 1)] != 0;
                if (!up && !down) continue;
                const int u = (up ? before[static_cast<size_t>(r - 1)] - 0x80 : 0) +
                              (down ? before[static_cast<size_t>(r + 1)] - 0x80 : 0);
                // The first and the last row have one neighbour: its level and one step.
                const int l = (r == 0 || r == rows - 1) ? u + unit : ((u + 1) >> 1) + unit;
                if (l < nDepth) marks[r] = static_cast<uint8_t>(0x80 + l);
            }
        }
    }
    for (int64_t x = left + s; x <= right - s; ++x) pbyCalLOICol[x] = static_cast<uint8_t>(level);
    for (int64_t k = 1;; ++k) {
        const int l = level + static_cast<int>(k);
        if (l >= nDepth) break;
        for (int64_t i = 0; i < s; ++i) {
            const int64_t a = left + s - (k - 1) * s - 1 - i, b = right - s + (k - 1) * s + 1 + i;
            if (a >= 0) pbyCalLOICol[a] = static_cast<uint8_t>(l);
            if (b < W) pbyCalLOICol[b] = static_cast<uint8_t>(l);
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out:\n", LM_HERE);
}
