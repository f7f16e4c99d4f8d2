#include "crop/CDCResizeImage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ImageSize.h"
#include "crop/CDCCommon.h"
#include "debug.h"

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
