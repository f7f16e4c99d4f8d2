/*
 * Resamples 8-bit scan rows into luminance, chrominance or RGB samples, and finds strip columns
 * that should not be read as image data. The resize functions check their arguments with
 * CheckResize, then let ForEachSample turn output positions into source rows and columns,
 * optionally through a uint16 column map. The two detectors write maps of that form, next to flags
 * in which 0xFF is a usable column and 0 an unusable one. Each detector object serves one call:
 * Usable must succeed before Run, because it also fills the channel offsets that the pixel reads
 * depend on.
 */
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
    // Source advance per output sample, in units of 1 / 2^shift pixel. Both axes share the one
    // shift, so a fractional factor on either axis puts both in fixed point.
    int64_t sx, sy;
    int shift;
};

// Only the first two decimals decide the mode. Factors 2.0 and 3.0 give steps 2 and 3 with shift
// 0, while 1.5 and 2.0 give 6144 and 8192 with shift 12. A fraction below a hundredth does not
// count: 2.005 beside another whole factor is cut to a step of 2.
Steps GridSteps(float fx, float fy) {
    const bool fixed =
        static_cast<int64_t>(100.0f * fx) % 100 != 0 || static_cast<int64_t>(100.0f * fy) % 100 != 0;
    const float g = fixed ? 4096.0f : 1.0f;
    return {static_cast<int64_t>(fx * g), static_cast<int64_t>(fy * g), fixed ? 12 : 0};
}

// Source index of sample k and its neighbour, both the last index at the end.
void Pair(int64_t k, int64_t step, int shift, int64_t size, int64_t* p0, int64_t* p1) {
    // With step 6144 and shift 12, sample 3 is 18432 >> 12 = 4, so it reads pixels 4 and 5. If the
    // source has 5 pixels, both become 4, and samples beyond the end also repeat the last pixel
    // instead of reading outside the source.
    int64_t a = (k * step) >> shift;
    int64_t b = a + 1;
    if (b >= size) a = b = size - 1;
    *p0 = a;
    *p1 = b;
}

// Without a map a column stands for itself. A map entry beyond the row is cut to the last column,
// so the map's contents cannot lead a read past the row's end.
int64_t MapColumn(const uint16_t* map, int64_t c, int64_t width) {
    return map != nullptr ? std::min<int64_t>(map[c], width - 1) : c;
}

// Logs and returns the code in one step, so that a check can end with a plain return of this call.
int WrongParameters() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kCdcWrongParam;
}

// The checks the resampling operations share; also the channel offsets of the source pixels.
int CheckResize(const uint8_t* src, const uint16_t* map, const uint8_t* dst, int nBits, int nBytes,
                int nChannelSeq, float fx, float fy, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep,
                int64_t nDstWidth, int64_t nDstHeight, int64_t nDstStep, int64_t dstBytes, int nDpi,
                int* index) {
    // The size and factor tests come first, so a call with a bad size reports that even when a
    // pointer is null as well. nDpi only has to be positive; no position is computed from it here.
    if (nDstWidth <= 0 || nDstHeight <= 0 || nDstStep <= 0 || nDpi <= 0 || nSrcWidth <= 0 ||
        nSrcHeight <= 0 || fx < 0.01f || fy < 0.01f)
        return WrongParameters();
    if (src == nullptr || dst == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // Map entries are 16 bits wide and can name columns 0 to 65535 only, hence the width limit,
    // which applies only when a map is given.
    if (nBits != 8 || (map != nullptr && nSrcWidth > 65536)) return kCdcUnsupported;
    const int r = cdcGetRGBChannelSequence(nBytes, nChannelSeq, index);
    if (r != kCdcOk) return r;
    // A row of pixels must fit its line step on both sides. MulSize failing on overflow counts as
    // not fitting, and a negative source step is taken as 0, so it is refused too. dstBytes is 1
    // for the single-plane outputs and 3 for RGB.
    uint64_t srcRow = 0, dstRow = 0;
    if (!MulSize(static_cast<uint64_t>(nSrcWidth), static_cast<uint64_t>(nBytes), &srcRow) ||
        srcRow > static_cast<uint64_t>(std::max<int64_t>(nSrcStep, 0)) ||
        !MulSize(static_cast<uint64_t>(nDstWidth), static_cast<uint64_t>(dstBytes), &dstRow) ||
        dstRow > static_cast<uint64_t>(nDstStep))
        return WrongParameters();
    return kCdcOk;
}

// Single-channel pixels are read directly and ignore index; others need the offsets that
// CheckResize has filled, with red, green and blue in that order.
int Luma(const uint8_t* p, int nBytes, const int* index) {
    return nBytes == 1 ? p[0] : cdcLuminance(p[index[0]], p[index[1]], p[index[2]]);
}

// Calls f(dstRowPtr, i, r0, r1, c0, c1) for every sample.
template <typename F>
void ForEachSample(float fx, float fy, const uint16_t* map, int64_t w, int64_t h, int64_t dw, int64_t dhgt,
                   F&& f) {
    // The row pair is computed once per output row and the column pair once per sample. The map is
    // applied after Pair, so c0 and c1 need not be adjacent and may even be the same column, while
    // the rows are never mapped.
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

// Length of the (cb, cr) vector, rounded down and capped at 182: (30, 40) gives k = 2500 and so
// 50. The table is built on the first call and only read afterwards.
int cdcChrominance(int cb, int cr) {
    static const std::array<uint8_t, 33490> table = [] {
        std::array<uint8_t, 33490> t{};
        int root = 0;
        // root only grows as k does, so the whole table is filled in one pass without a square
        // root call. The last entry, k = 33489, is 183 squared and is held to 182, which matches
        // the value returned beyond the table.
        for (int k = 0; k < 33490; ++k) {
            while ((root + 1) * (root + 1) <= k) ++root;
            t[static_cast<size_t>(k)] = static_cast<uint8_t>(std::min(root, 182));
        }
        return t;
    }();
    // The squares are summed in 64 bits, so large differences reach the cap instead of overflowing
    // int.
    const int64_t k = int64_t{cb} * cb + int64_t{cr} * cr;
    return k < 33490 ? table[static_cast<size_t>(k)] : 182;
}

// Gives the sample counts for a source size, using the same GridSteps as the resampling so that
// both agree on where a sample lands. The outputs are written even when the result is -7, so a
// caller must look at the return value before using them.
int cdcGetResizeInfo(int64_t nWidth, int64_t nHeight, int64_t nOffset, int64_t* pnSmpWidth,
                     int64_t* pnSmpHeight, int64_t* pnSmpOffset, float fScaleX, float fScaleY) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: nWidth=%lld nHeight=%lld fScaleX=%f fScaleY=%f\n", LM_HERE,
         static_cast<long long>(nWidth), static_cast<long long>(nHeight), fScaleX, fScaleY);
    if (fScaleX < 0.01f || fScaleY < 0.01f || pnSmpWidth == nullptr || pnSmpHeight == nullptr)
        return WrongParameters();
    const Steps st = GridSteps(fScaleX, fScaleY);
    int64_t w = static_cast<int64_t>(static_cast<float>(nWidth) / fScaleX);
    // Drops the last sample when it falls on or after the last source column, where it would have
    // no right neighbour. Width 100 at factor 1 gives 100, then 99 because sample 99 is column 99;
    // at factor 2 it stays 50, as sample 49 is column 98. The height is treated alike.
    if (((st.sx * (w - 1)) >> st.shift) >= nWidth - 1) --w;
    int64_t h = static_cast<int64_t>(static_cast<float>(nHeight) / fScaleY);
    if (((st.sy * (h - 1)) >> st.shift) >= nHeight - 1) --h;
    int64_t o = static_cast<int64_t>(static_cast<float>(nOffset) / fScaleY);
    // A positive offset is moved one row further, even when the division is exact: 10 rows at
    // factor 2 become 6. Zero stays zero.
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

// Writes one luminance byte per sample, the mean of the 2 x 2 source pixels that Pair picks,
// rounded down. At the right and bottom ends the pair collapses to one index, so the last column
// or row is weighted twice rather than left out.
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

// Writes one chrominance byte per sample from the single pixel at r0, c0, without averaging.
// nCbStep and nCrStep shift the colour differences before the magnitude is taken, so they move the
// point that counts as neutral.
int cdcResizeChrominance(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nCbStep, int nCrStep,
                         int nBits, float fx, float fy, int nBytes, int nChannelSeq, int64_t nSrcWidth,
                         int64_t nSrcHeight, int64_t nSrcStep, int64_t nDstWidth, int64_t nDstHeight,
                         int64_t nDstStep, int nDpi) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    // This comes before the argument checks: a gray or non-8-bit source succeeds and leaves dst
    // untouched, even with null pointers, so callers must not expect the plane to be filled.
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

// Averages the same four pixels as cdcResize, but per channel. The output has 3 bytes per sample
// in the order red, green, blue whatever the source order, and a fourth source channel is dropped.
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
                              // A gray source has only byte 0, which is repeated into the three
                              // output channels.
                              const int k = nBytes == 1 ? 0 : index[ch];
                              out[ch] = static_cast<uint8_t>((q[0][k] + q[1][k] + q[2][k] + q[3][k]) >> 2);
                          }
                      });
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

// Samples the carried rows and the strip as one image of prev + nStripHeight rows. pOrg receives
// the plain luminance, pLum the same with the per-column compensation added, and pChr the
// chrominance when it is asked for and the source has colour. The three planes share nDstStep.
int cdcResizeFromTwoInputs(const CDCResizeInputs& a) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    const bool colour = a.nBytes == 3 || a.nBytes == 4;
    const bool chroma = a.DoChroma && colour;
    if (a.pOrg == nullptr || a.pLum == nullptr || a.pStrip == nullptr || (chroma && a.pChr == nullptr)) {
        // A null pointer is reported here only when the output size is valid. Otherwise
        // CheckResize below refuses the size, so the call fails in either case before anything is
        // read.
        if (a.nDstWidth > 0 && a.nDstHeight > 0 && a.nDstStep > 0 && a.nDpi > 0) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
            return kCdcWrongParam;
        }
    }
    // Without a carried buffer its row count is ignored, and a negative count is taken as none.
    // The sum is checked for overflow because total bounds the rows that Pair may choose.
    const int64_t prev = a.pPrev != nullptr ? std::max<int64_t>(a.nPrevRows, 0) : 0;
    int64_t total = 0;
    if (__builtin_add_overflow(prev, a.nStripHeight, &total)) return WrongParameters();
    int index[4] = {};
    int r = CheckResize(a.pStrip, a.pnMap, a.pOrg, a.nBits, a.nBytes, a.nChannelSeq, a.fx, a.fy, a.nSrcWidth,
                        a.nStripHeight, a.nSrcStep, a.nDstWidth, a.nDstHeight, a.nDstStep, 1, a.nDpi, index);
    if (r != kCdcOk) return r;
    // Line-pair mode needs the four line buffers; if one is null, the call falls back to the 2 x 2
    // mean and leaves the sampled background lines unwritten.
    const bool pairs = a.IsLinePair && a.pnBgLine && a.pnSmpLine && a.pnBgLineCom && a.pnSmpLineCom;
    auto row = [&](int64_t y) {
        // Carried rows and strip rows must have the same step. With prev = 10, row 9 is the last
        // carried row and row 10 the first of the strip, so a sample at the seam averages one row
        // of each.
        return y < prev ? a.pPrev + y * a.nSrcStep : a.pStrip + (y - prev) * a.nSrcStep;
    };
    auto s = [&](int64_t y, int64_t x) { return Luma(row(y) + x * a.nBytes, a.nBytes, index); };
    auto comp = [&](int64_t c) { return a.pnPixelComp != nullptr ? a.pnPixelComp[c] : 0; };
    const Steps st = GridSteps(a.fx, a.fy);
    if (pairs) {
        for (int64_t i = 0; i < a.nDstWidth; ++i) {
            // Computes the same column as Pair's first index, cut to the last one and then mapped.
            // The sampled background values therefore belong to the very column c0 that the loop
            // below reads.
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
                // Only column c0 is used, in two rows, so the pixel stays comparable with the
                // background taken from that column. The compensation is doubled because it
                // applies to both rows: pixels 100 and 102 with compensation 5 give 101 in pOrg
                // and (202 + 10) >> 1 = 106 in pLum.
                const int sum = s(r0, c0) + s(r1, c0);
                *org = static_cast<uint8_t>(sum >> 1);
                *lum = static_cast<uint8_t>(std::clamp((sum + 2 * comp(c0)) >> 1, 0, 255));
            } else {
                // Each column contributes two pixels, so its compensation enters twice before the
                // division by 4. The clamp comes before the narrowing to a byte, which would
                // otherwise wrap values outside 0 to 255.
                const int sum = s(r0, c0) + s(r0, c1) + s(r1, c0) + s(r1, c1);
                *org = static_cast<uint8_t>(sum >> 2);
                *lum = static_cast<uint8_t>(std::clamp((sum + 2 * comp(c0) + 2 * comp(c1)) >> 2, 0, 255));
            }
            if (chroma) {
                // Chrominance averages two rows of column c0 in both modes. The differences are
                // averaged before the magnitude is taken, so opposite colour noise in the two rows
                // cancels out. The balance steps are doubled to survive the halving.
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

// Rounds halves up for values from zero on. The cast cuts towards zero, so a negative value such
// as -2.7 would become -2.
int RoundHalf(double v) {
    return static_cast<int>(v + 0.5);
}

// The nearest usable column at distance 1 .. reach - 1 inside the strip, the right one first; -1 if none.
int64_t NearestUsable(const uint8_t* flags, int64_t W, int64_t x, int64_t reach) {
    // reach itself is excluded, and column x is not looked at. At equal distance the right column
    // wins: with 9 and 11 both usable, column 10 gets 11.
    for (int64_t d = 1; d < reach; ++d) {
        if (x + d < W && flags[x + d] == 0xFF) return x + d;
        if (x - d >= 0 && flags[x - d] == 0xFF) return x - d;
    }
    return -1;
}

}  // namespace

CDCBadPixelValues cdcBadPixelValues(int nAdaptiveMode, int IsPageMode, int64_t H, int X, int Y, int nSearch) {
    CDCBadPixelValues v{};
    // M is the distance between sampled rows, at least 1 because it is both a divisor and a loop
    // step. For Y = 300 it is 18, Q is 12, and T is 45 in page mode or 60 otherwise, so aw is 3
    // either way (2.5 and 3.33 rounded).
    v.M = std::max(1, Y < 300 ? RoundHalf(0.04 * Y) : RoundHalf(0.06 * Y));
    v.Q = RoundHalf(0.04 * Y);
    v.T = IsPageMode ? RoundHalf(0.15 * Y) : RoundHalf(0.2 * Y);
    v.aw = RoundHalf(static_cast<double>(v.T) / v.M);
    // The adaptive limits grow with the strip height but stop at Y rows. With H = 2000 and Y =
    // 300, aA is 300 / 18, so 17, and aR is 200 / 18, so 11.
    const int64_t h15 = RoundHalf(0.15 * static_cast<double>(H)),
                  h10 = RoundHalf(0.1 * static_cast<double>(H));
    v.aA = RoundHalf(static_cast<double>(std::min<int64_t>(h15, RoundHalf(Y))) / v.M);
    v.aR = RoundHalf(static_cast<double>(std::min<int64_t>(h10, RoundHalf(Y))) / v.M);
    v.cap = nAdaptiveMode ? v.aA : v.aw;
    v.N = std::min(nSearch, RoundHalf(0.1 * X));
    v.N2 = std::max(1, v.N >> 1);
    // K asks for a difference in about 0.8 Y rows' worth of samples: for Y = 300 and M = 18 that
    // is 13 sampled rows.
    v.K = static_cast<int>(0.8f * static_cast<float>(Y) / static_cast<float>(v.M) + 0.5f);
    v.V = RoundHalf(0.08 * Y);
    v.K2 = std::max(1, RoundHalf(0.008 * Y));
    v.m = RoundHalf(0.2 * X);
    return v;
}

namespace {

// Columns of sensor elements stuck along the feed: each column's background from the first 32 rows,
// the sampled rows in which it looks uniform (counted three times within the top T rows), the columns
// too uniform to be paper, and those next to which a column differs in K sampled rows; then each
// unusable column mapped to its nearest usable one.
class BadPixelDetector {
  public:
    // The search range is limited to 2^20 before it is narrowed to int for the derived values,
    // while S keeps it in full. ch_ is the number of channels analysed, so a four-channel pixel is
    // judged by three, though addresses and counts still advance by channels_.
    BadPixelDetector(int nAdaptiveMode, uint8_t byRegionThr, int IsPageMode, int nSideBg, int64_t nSideRange,
                     const uint8_t* pbySrc, uint8_t* pbyPOI, uint16_t* pnPOIPos, int nChannels,
                     int64_t nWidth, int64_t nHeight, int64_t nWidthStep, int X, int Y, int nWin,
                     int64_t nSearch)
        : adaptive_(nAdaptiveMode),
          regionThr_(byRegionThr),
          sideBg_(nSideBg),
          sideRange_(nSideRange),
          src_(pbySrc),
          poi_(pbyPOI),
          pos_(pnPOIPos),
          channels_(nChannels),
          ch_(nChannels == 1 ? 1 : 3),
          W(nWidth),
          H(nHeight),
          step_(nWidthStep),
          win_(nWin),
          S(nSearch),
          v(cdcBadPixelValues(nAdaptiveMode, IsPageMode, nHeight, X, Y,
                              static_cast<int>(std::min<int64_t>(nSearch, 1 << 20)))),
          N(v.N),
          N2(v.N2) {}

    // The strip is large enough and its channels known.
    bool Usable(int nDepth, int nChannelSeq, int X, int Y) {
        // The limits protect later reads: more than 2 N columns leave an inner column neighbours
        // on both sides, and 32 rows are what BackgroundValues sums. The channel lookup stands
        // last and fills idx_, so P must not be used on a colour strip before this has returned
        // true.
        return !(src_ == nullptr || poi_ == nullptr || pos_ == nullptr || W < 1 || H < 1 || step_ < 1 ||
                 win_ < 1 || (channels_ == 1 && nDepth == 1) || W <= 2 * static_cast<int64_t>(v.N) ||
                 H < 32 || W < RoundHalf(0.8 * X) || H < RoundHalf(0.8 * Y) || step_ < W * channels_ ||
                 cdcGetRGBChannelSequence(channels_, nChannelSeq, idx_) != kCdcOk);
    }

    int Run(int* pnCount) {
        // Thresholds and backgrounds must exist before the counting, and the counts must be
        // complete before BorderColumn judges them into B_. BadPixels then sets the flags that
        // MapColumns searches. PadSides comes after the mapping because it overrides flags and map
        // entries at the two ends.
        const int r = Allocate();
        if (r != kCdcOk) return r;
        RegionThresholds();
        MDBG(0x80000006, "", "", "[%s:%d] %s Get background value.\n", LM_HERE);
        BackgroundValues();
        MDBG(0x80000006, "", "", "[%s:%d] %s Count uniform pixels.\n", LM_HERE);
        for (int64_t y = 0; y < H; y += v.M) CountUniformRow(y);
        MDBG(0x80000006, "", "", "[%s:%d] %s Detect top/bottom border.\n", LM_HERE);
        for (int64_t x = 0; x < W; ++x)
            if (BorderColumn(x)) B_[x] = 0;
        MDBG(0x80000006, "", "", "[%s:%d] %s Get bad pixels.\n", LM_HERE);
        BadPixels();
        MDBG(0x80000006, "", "", "[%s:%d] %s Check POIPos.\n", LM_HERE);
        MapColumns();
        if (pnCount != nullptr) *pnCount = BadLines();
        MDBG(0x80000006, "", "", "[%s:%d] %s Pad the side of document.\n", LM_HERE);
        PadSides();
        Release();
        return kCdcOk;
    }

  private:
    // Gray pixels have a single byte, so c and idx_ play no part for them.
    int P(int64_t y, int64_t x, int c) const {
        return static_cast<int>(src_[y * step_ + x * channels_ + (channels_ == 1 ? 0 : idx_[c])]);
    }
    bool Near(int a, int b) const { return std::abs(a - b) < win_; }
    int32_t& Count(int64_t x, int c) { return cnt_[x * channels_ + c]; }
    int32_t Background(int64_t x, int c) const { return bg_[x * channels_ + c]; }

    // One line of counts, thresholds and backgrounds (each with a margin) and two flag lines (A: the
    // verdict, B: the border columns), all usable.
    int Allocate() {
        // One block holds 2 * channels + 1 lines of W + 2 integers. For W = 1000 and 3 channels
        // that is 7014 integers, with thr_ at 1, cnt_ at 1005 and bg_ at 4008. An overflowing size
        // leaves the pointer null and so ends like a failed allocation.
        uint64_t ints = 0;
        if (MulSize(2 * static_cast<uint64_t>(channels_) + 1, static_cast<uint64_t>(W) + 2, &ints) &&
            MulSize(ints, sizeof(int32_t), &ints))
            countLine_ = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, ints));
        if (countLine_ == nullptr) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(std::min<uint64_t>(ints, 0xFFFFFFFFu)));
            return kCdcNoMemory;
        }
        flagMem_ = static_cast<uint8_t*>(
            cdcAllocateMemoryInternal(nullptr, 2 * (static_cast<uint64_t>(W) + 2 * N + 2)));
        if (flagMem_ == nullptr) {
            // Without the verdict array there is nothing to decide: every column stays usable.
            MDBG(0x80000001, "", "",
                 "[%s:%d] %s Warning!! Memory allocation failed! Use pbyPOI information.\n", LM_HERE);
            MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnCountLine=%p\n", LM_HERE,
                 static_cast<void*>(countLine_));
            // Run returns at once on a failure here and does not reach Release, so the first block
            // has to be freed on this path.
            FreeMemoryInternal(countLine_);
            return kCdcNoMemory;
        }
        // 0xFF marks a column as usable in A_ and as no border column in B_. Each line has N spare
        // flags in front of column 0, and more behind the last column.
        std::memset(flagMem_, 0xFF, static_cast<size_t>(2 * (W + 2 * N + 2)));
        A_ = flagMem_ + N;
        B_ = flagMem_ + (W + 2 * N + 2) + N;
        thr_ = countLine_ + 1;
        cnt_ = countLine_ + (W + 2) + channels_;
        bg_ = countLine_ + (W + 2) * (1 + static_cast<int64_t>(channels_));
        std::fill(countLine_, countLine_ + (W + 2) * (2 * static_cast<int64_t>(channels_) + 1), 0);
        return kCdcOk;
    }

    void Release() {
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnCountLine=%p\n", LM_HERE,
             static_cast<void*>(countLine_));
        // A_, B_, thr_, cnt_ and bg_ point into these two blocks, so nothing may read them after
        // this; Run calls it last.
        FreeMemoryInternal(countLine_);
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pbyBPPOIMem=%p\n", LM_HERE,
             static_cast<void*>(flagMem_));
        FreeMemoryInternal(flagMem_);
    }

    // The columns of the eighths byRegionThr selects (bit 7 the first), and those N from them, need aR
    // more uniform rows.
    void RegionThresholds() {
        if (regionThr_ != 0) {
            // The region width is rounded up. For W = 1000 it is 125, so columns 0 to 124 test bit
            // 0 and columns 125 to 249 bit 1. With N = 30, column 100 also takes the raised
            // threshold when bit 1 is set, since column 130 lies in that region.
            const int64_t region = (W + 7) / 8;
            auto selected = [&](int64_t x) { return (regionThr_ >> std::min<int64_t>(7, x / region)) & 1; };
            for (int64_t x = 0; x < W; ++x)
                thr_[x] = (selected(x) || (x - N >= 0 && selected(x - N)) || (x + N < W && selected(x + N)))
                              ? v.aR
                              : 0;
        }
        thr_[-1] = thr_[0];
        thr_[W] = thr_[W - 1];
    }

    void BackgroundValues() {
        for (int64_t x = 0; x < W; ++x)
            for (int c = 0; c < ch_; ++c) {
                // Adding 16 before the shift by 5 rounds the mean of the 32 rows to nearest.
                int32_t s = 0;
                for (int64_t y = 0; y < 32; ++y) s += P(y, x, c);
                bg_[x * channels_ + c] = (s + 16) >> 5;
            }
    }

    void CountUniformRow(int64_t y) {
        // A row among the first T weighs 3, so with aw = 3 and no regional threshold a single
        // agreeing row there is enough for a channel to pass. Counting stops once the cap is
        // reached, since a higher count would not change a verdict.
        const int w = y < v.T ? 3 : 1;
        for (int64_t x = 0; x < W; ++x)
            for (int c = 0; c < ch_; ++c) {
                int32_t& n = Count(x, c);
                if (n >= v.cap + thr_[x]) continue;
                if (Uniform(y, x, c)) n += w;
            }
    }

    // The pixel is far from the background or agrees with its neighbours N and N/2 away (inside the
    // strip: a background-like pixel with those on one side, the left ones first).
    bool Uniform(int64_t y, int64_t x, int c) const {
        // Within N columns of an end only the inner side has neighbours, so both must be on that
        // side. Elsewhere a pixel far from the background passes at once, unless it is dark and
        // not brighter than the background: 120 against 200 passes, while 50 against 100 is
        // treated as background and still needs agreeing neighbours.
        const int p = P(y, x, c), b = Background(x, c);
        if (x < N) return std::abs(b - p) >= 48 || (Near(p, P(y, x + N, c)) && Near(p, P(y, x + N2, c)));
        if (x >= W - N) return std::abs(b - p) >= 48 || (Near(p, P(y, x - N, c)) && Near(p, P(y, x - N2, c)));
        bool dark = p < 64;
        if (channels_ != 1) dark = P(y, x, 0) < 64 && P(y, x, 1) < 64 && P(y, x, 2) < 64;
        const bool bgLike = std::abs(b - p) < 48 || (p <= b && dark);
        if (!bgLike) return true;
        // The left neighbour at distance N decides the side. If it agrees, the one at N2 on the
        // left settles the result, and the right side is not tried.
        if (Near(p, P(y, x - N, c))) return Near(p, P(y, x - N2, c));
        return Near(p, P(y, x + N, c)) && Near(p, P(y, x + N2, c));
    }

    // Too few uniform rows in a channel; in the adaptive mode also a channel below aA whose runs of
    // equal rows at the top and bottom are long and seldom agree with the neighbours.
    bool BorderColumn(int64_t x) {
        // One channel below the limit is enough to condemn the column. The adaptive check looks
        // only at channels between aw and aA, and only at inner columns, because EndRunsStuck
        // reads N columns to either side.
        bool bad = false;
        for (int c = 0; c < ch_; ++c) bad = bad || Count(x, c) < v.aw + thr_[x];
        if (!bad && adaptive_ && x >= N && x < W - N)
            for (int c = 0; c < ch_ && !bad; ++c) {
                if (Count(x, c) >= v.aA + thr_[x]) continue;
                bad = EndRunsStuck(x, c);
            }
        return bad;
    }

    bool EndRunsStuck(int64_t x, int c) const {
        auto agrees = [&](int64_t y) {
            return Near(P(y, x, c), P(y, x + N, c)) || Near(P(y, x, c), P(y, x - N, c));
        };
        // Counts rows from the top and then from the bottom, at most V at each end, stopping at
        // the first change between successive rows. For Y = 300, 8 rows at the top and 5 at the
        // bottom make 13, which reaches Q = 12, and the column is stuck if fewer than K2 = 2 of
        // them agree with a neighbour. The loop limits keep y + 1 and y - 1 inside the strip.
        int64_t run = 0, agree = 0;
        for (int64_t y = 0; y < std::min<int64_t>(v.V, H - 1) && Near(P(y, x, c), P(y + 1, x, c)); ++y) {
            ++run;
            agree += agrees(y);
        }
        for (int64_t y = H - 1; y >= std::max<int64_t>(1, H - v.V) && Near(P(y, x, c), P(y - 1, x, c)); --y) {
            ++run;
            agree += agrees(y);
        }
        return run >= v.Q && agree < v.K2;
    }

    // Sampled rows in which column a differs from column b in some channel, K times.
    bool Differs(int64_t a, int64_t b) const {
        // The K rows must come from one and the same channel; differences spread over several
        // channels are not added up.
        for (int c = 0; c < ch_; ++c) {
            int n = 0;
            for (int64_t y = 0; y < H; y += v.M) n += !Near(P(y, a, c), P(y, b, c));
            if (n >= v.K) return true;
        }
        return false;
    }

    // Border columns are unusable, with the usable column before one when it differs from its own
    // left neighbour; a column after an unusable one that differs from its right neighbour is marked
    // for one step only.
    void BadPixels() {
        int64_t pending = -1;
        for (int64_t x = 0; x < W; ++x) {
            // poi_ is read as well as written, so columns the caller has already set to 0 count as
            // unusable neighbours. Column 0 is treated as if an unusable column stood before it.
            const uint8_t L = x > 0 ? poi_[x - 1] : 0;
            if (B_[x] == 0) {
                A_[x] = 0;
                poi_[x] = 0;
                if (x >= N && L == 0xFF && x - 1 - N >= 0 && Differs(x - 1, x - 1 - N)) {
                    A_[x - 1] = 0;
                    poi_[x - 1] = 0;
                }
            } else if (x >= N && x < W - 2 * N && L == 0 && Differs(x, x + N)) {
                // 128 is neither 0 nor 0xFF, so the next column sees no unusable neighbour and the
                // marking cannot run on across the strip. A_ is left alone, which keeps such
                // columns out of the count in BadLines.
                poi_[x] = 128;
            }
            // The mark becomes 0 only after the next column has read it as L. Resetting it earlier
            // would let that column be marked in turn.
            if (pending >= 0) poi_[pending] = 0;
            pending = poi_[x] == 128 ? x : -1;
        }
        if (pending >= 0) poi_[pending] = 0;
    }

    // An unusable column to the nearest usable one within S, else the map of the column `before` it.
    void MapColumn(int64_t x, int64_t before) {
        if (poi_[x] != 0) return;
        // If nothing usable is near, the entry of the adjacent column is copied, so that column
        // must have been mapped before. When there is no such column either, the entry keeps the
        // caller's value, as do the entries of usable columns.
        const int64_t u = NearestUsable(poi_, W, x, S);
        if (u >= 0) {
            pos_[x] = static_cast<uint16_t>(u);
        } else if (before >= 0 && before < W) {
            pos_[x] = pos_[before];
        }
    }

    void MapColumns() {
        // The first S columns run from right to left and the rest from left to right, so that a
        // fallback copies an entry its own pass has already handled. With S = 100 and W = 1000 the
        // passes cover 99 to 0, 100 to 899 and 900 to 999.
        for (int64_t x = std::min(S, W) - 1; x >= 0; --x) MapColumn(x, x + 1);
        for (int64_t x = S; x < W - S; ++x) MapColumn(x, x - 1);
        // Column S - 1 was mapped before column S had its entry. When both are unusable they are
        // made to share one replacement across the seam.
        if (S >= 1 && S < W && poi_[S - 1] == 0 && poi_[S] == 0) pos_[S - 1] = pos_[S];
        for (int64_t x = std::max<int64_t>(W - S, 0); x < W; ++x) MapColumn(x, x - 1);
    }

    // The runs of unusable verdicts at least m from either end.
    int BadLines() const {
        int runs = 0;
        // A run is counted where it starts, and one already under way at column m counts once. The
        // verdicts in A_ are used instead of poi_, so flags set by the caller do not count.
        for (int64_t x = v.m; x < W - v.m; ++x) runs += A_[x] == 0 && (x == v.m || A_[x - 1] != 0);
        return runs;
    }

    // Without a side background the nSideRange columns at each end are usable as they are.
    void PadSides() {
        // With a side background the detected flags stay as they are. Otherwise the ends are reset
        // to map to themselves, whatever was found there; the count has been taken from A_ and
        // does not change.
        if (sideBg_ != 0) return;
        for (int64_t i = 0; i < std::min(sideRange_, W); ++i) {
            poi_[i] = 0xFF;
            pos_[i] = static_cast<uint16_t>(i);
            poi_[W - 1 - i] = 0xFF;
            pos_[W - 1 - i] = static_cast<uint16_t>(W - 1 - i);
        }
    }

    const int adaptive_;
    const uint8_t regionThr_;
    const int sideBg_;
    const int64_t sideRange_;
    const uint8_t* const src_;
    uint8_t* const poi_;
    uint16_t* const pos_;
    const int channels_, ch_;
    const int64_t W, H, step_;
    const int win_;
    const int64_t S;
    // Members are initialised in declaration order, and N and N2 are taken from v, so v has to
    // stay declared before them.
    const CDCBadPixelValues v;
    const int64_t N, N2;
    int idx_[4] = {0, 0, 0, 0};
    int32_t* countLine_ = nullptr;
    uint8_t* flagMem_ = nullptr;
    uint8_t *A_ = nullptr, *B_ = nullptr;
    int32_t *thr_ = nullptr, *cnt_ = nullptr, *bg_ = nullptr;
};

}  // namespace

int cdcGetBadPixels_8u(int nAdaptiveMode, uint8_t byRegionThr, int* pnCount, int IsPageMode, int nSideBg,
                       int64_t nSideRange, const uint8_t* pbySrc, uint8_t* pbyPOI, uint16_t* pnPOIPos,
                       int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                       int64_t nWidthStep, int X, int Y, int nWin, int64_t nSearch) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    // The count is cleared first, so a strip that is too small or unsuitable returns success with
    // a count of 0 and with flags and map unchanged.
    if (pnCount != nullptr) *pnCount = 0;
    BadPixelDetector detector(nAdaptiveMode, byRegionThr, IsPageMode, nSideBg, nSideRange, pbySrc, pbyPOI,
                              pnPOIPos, nChannels, nWidth, nHeight, nWidthStep, X, Y, nWin, nSearch);
    if (!detector.Usable(nDepth, nChannelSeq, X, Y)) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Out: nothing to detect\n", LM_HERE);
        return kCdcOk;
    }
    const int r = detector.Run(pnCount);
    if (r == kCdcOk) MDBG(0x80000005, "", "", "[%s:%d] %s Out:\n", LM_HERE);
    return r;
}

namespace {

// The bright calibration stripe of a dark background within 0.4 in of the strip's middle, from each
// column's mean luminance over the first 0.12 in: its edges where the background falls back, flagged
// and mapped with a margin of 0.01 in; with filling, the level (bits) by which the output lowers it in
// the document rows through which it shows (rows uniform across it and 0.12 in beside it).
class CalibrationLine {
  public:
    // Finding the stripe takes a higher threshold than following it. With nBgLumDiff = 20 and
    // nBgVal = 30, its column must reach 66 (nThr = 36), but its edges lie where the value falls
    // below 46 (lowThr = 16). Without a carried buffer Tx is 0, so rows_ covers the strip alone.
    CalibrationLine(int nDoFill, const uint8_t* pbyTopEx, const uint8_t* pbySrc, uint8_t* flags,
                    uint16_t* map, uint8_t* pbyCalLOIRow, uint8_t* pbyCalLOICol, int nDepth, int nChannels,
                    int64_t nWidth, int64_t nHeight, int64_t nTopExLines, int64_t nWidthStep, int X, int Y,
                    int nBgVal, int nBgLumDiff)
        : fill_(nDoFill),
          top_(pbyTopEx),
          src_(pbySrc),
          flags_(flags),
          map_(map),
          rowMarks_(pbyCalLOIRow),
          colLevels_(pbyCalLOICol),
          depth_(nDepth),
          channels_(nChannels),
          W(nWidth),
          H(nHeight),
          Tx((pbyTopEx == nullptr || nTopExLines < 0) ? 0 : nTopExLines),
          step_(nWidthStep),
          X_(X),
          Y_(Y),
          bgVal_(nBgVal),
          nThr(nBgLumDiff + 16),
          lowThr(RoundHalf(0.8 * nBgLumDiff)),
          c0(W >> 1),
          D(RoundHalf(0.04 * X)),
          A(RoundHalf(0.12 * X)),
          Sr(RoundHalf(0.4 * X)),
          E(RoundHalf(0.2 * X)),
          s(RoundHalf(0.01 * X)),
          Rb(RoundHalf(0.12 * Y)),
          grow_(RoundHalf(0.01 * Y)),
          fade_(std::max(1, RoundHalf(0.004 * Y))),
          unit_(std::max(1, nDepth >> 3)),
          rows_(Tx + H) {}

    bool Usable(int nChannelSeq) {
        // c0 > Sr + D + E keeps the search around the middle, including its comparisons D columns
        // away, inside the strip. H > Rb gives BackgroundValues its full set of rows. As in the
        // other detector, the channel lookup comes last and fills idx_ for At.
        return !(flags_ == nullptr || map_ == nullptr || src_ == nullptr || W < 1 || H < 1 || step_ < 1 ||
                 (channels_ == 1 && depth_ == 1) || nThr < 8 || c0 <= A || c0 <= Sr + D + E || H <= Rb ||
                 W < RoundHalf(0.8 * X_) || H < RoundHalf(0.8 * Y_) || step_ < W * channels_ ||
                 cdcGetRGBChannelSequence(channels_, nChannelSeq, idx_) != kCdcOk);
    }

    void Run() {
        MDBG(0x80000006, "", "", "[%s:%d] %s Get background value.\n", LM_HERE);
        BackgroundValues();
        MDBG(0x80000006, "", "", "[%s:%d] %s Detect calibration line.\n", LM_HERE);
        // If no stripe or no edges are found, nothing has been written yet. Once FlagStripe has
        // run, flags and map keep its changes even if filling is then declined.
        if (!FindStripe() || !FindEdges()) return;
        MDBG(0x80000006, "", "", "[%s:%d] %s Check POIPos.\n", LM_HERE);
        FlagStripe();
        if (!Fills()) return;
        UniformRows();
        if (!ChooseLevel()) return;
        MarkRows();
        MarkColumns();
        MDBG(0x80000005, "", "", "[%s:%d] %s Out:\n", LM_HERE);
    }

  private:
    // Analysis row r: the carried rows, then the strip.
    const uint8_t* Row(int64_t r) const { return r < Tx ? top_ + r * step_ : src_ + (r - Tx) * step_; }

    void At(const uint8_t* line, int64_t x, int* y, int* cb, int* cr) const {
        const uint8_t* p = line + x * channels_;
        // Gray pixels report no colour difference, so the colour limits in UniformRows hold for
        // them and luminance alone decides.
        if (channels_ == 1) {
            *y = p[0];
            *cb = *cr = 0;
            return;
        }
        *y = cdcLuminance(p[idx_[0]], p[idx_[1]], p[idx_[2]]);
        *cb = cdcBlueDiff(p[idx_[0]], p[idx_[1]], p[idx_[2]]);
        *cr = cdcRedDiff(p[idx_[0]], p[idx_[1]], p[idx_[2]]);
    }

    void BackgroundValues() {
        bgY_.assign(static_cast<size_t>(W), 0);
        for (int64_t x = 0; x < W; ++x) {
            int64_t sum = 0;
            // Only rows of the strip are averaged, not the carried ones, and Rb / 2 rounds the
            // mean to nearest.
            for (int64_t r = 0; r < Rb; ++r) {
                int y = 0, cb = 0, cr = 0;
                At(src_ + r * step_, x, &y, &cb, &cr);
                sum += y;
            }
            bgY_[static_cast<size_t>(x)] = static_cast<int32_t>((sum + Rb / 2) / Rb);
        }
    }

    // The margins repeat the end columns.
    int32_t Bg(int64_t x) const { return bgY_[static_cast<size_t>(std::clamp<int64_t>(x, 0, W - 1))]; }

    bool IsLine(int64_t c) const {
        // Brightness alone is not enough: the value must also differ by nThr from the column D
        // away on at least one side. An evenly bright background therefore does not pass for a
        // stripe.
        return Bg(c) >= bgVal_ + nThr &&
               (std::abs(Bg(c) - Bg(c + D)) >= nThr || std::abs(Bg(c) - Bg(c - D)) >= nThr);
    }

    // The stripe's column nearest the middle, the left one first, not within D + A + s of an end.
    bool FindStripe() {
        for (int64_t i = 0; i < Sr && centre_ < 0; ++i) {
            if (IsLine(c0 - i))
                centre_ = c0 - i;
            else if (IsLine(c0 + i))
                centre_ = c0 + i;
        }
        const int64_t edge = D + A + s;
        return !(centre_ < 0 || centre_ < edge || centre_ >= W - edge);
    }

    // The stripe's first and last columns within E of its column and of the middle, narrower than 2 A.
    bool FindEdges() {
        const int64_t c = centre_;
        // The edge is the last column before the drop: with the centre at 500 and column 496 the
        // first below the limit, left_ is 497. If no drop comes within E columns, left_ stays -1
        // and the stripe is rejected.
        for (int64_t k = 1; k <= E && left_ < 0; ++k)
            if (Bg(c - k) < bgVal_ + lowThr) left_ = std::max<int64_t>(c - k + 1, 0);
        if (left_ < 0 || left_ < c0 - E) return false;
        for (int64_t k = 1; k <= E && right_ < 0; ++k)
            if (Bg(c + k) < bgVal_ + lowThr) right_ = std::min(c + k - 1, W - 1);
        if (right_ < 0 || right_ >= c0 + E) return false;
        w_ = right_ - left_ + 1;
        return w_ < 2 * A;
    }

    void FlagStripe() {
        const int64_t from = std::max<int64_t>(left_ - s, 0), to = std::min(right_ + s, W - 1);
        // The whole range is flagged before any column is mapped; otherwise a stripe column could
        // get another stripe column as its replacement.
        for (int64_t x = from; x <= to; ++x) flags_[x] = 0;
        for (int64_t x = from; x <= to; ++x) {
            const int64_t u = NearestUsable(flags_, W, x, D + A);
            if (u >= 0)
                map_[x] = static_cast<uint16_t>(u);
            else if (x > 0)
                map_[x] = map_[x - 1];
        }
    }

    // Filling asked, a stripe at least 0.02 in wide with the window beside it inside the strip, and
    // at least 1.6 in of rows.
    bool Fills() const {
        // The last conditions also guard the reads in UniformRows, which takes A columns on each
        // side of the stripe without limiting x.
        return !(!fill_ || rowMarks_ == nullptr || colLevels_ == nullptr || w_ < RoundHalf(0.02 * X_) ||
                 left_ - A < 0 || right_ + A + 1 >= W || rows_ < RoundHalf(1.6 * Y_));
    }

    // Rows of mid luminance and little colour, 85 % of whose window pixels are close to its mean;
    // their per-column luminance sums.
    void UniformRows() {
        x0_ = left_ - A;
        const int64_t x1 = right_ + A;
        span_ = w_ + 2 * A;
        // Rows are numbered with the carried ones first, so entry r of uniform_ belongs to the
        // same row as entry r of the row marks.
        uniform_.assign(static_cast<size_t>(rows_), 0);
        sums_.assign(static_cast<size_t>(span_), 0);
        std::vector<int> ys(static_cast<size_t>(span_)), cbs(ys.size()), crs(ys.size());
        for (int64_t r = 0; r < rows_; ++r) {
            int64_t sy = 0, scb = 0, scr = 0;
            for (int64_t x = x0_; x <= x1; ++x) {
                const auto i = static_cast<size_t>(x - x0_);
                At(Row(r), x, &ys[i], &cbs[i], &crs[i]);
                sy += ys[i];
                scb += cbs[i];
                scr += crs[i];
            }
            const int64_t mY = (sy + span_ / 2) / span_, mCb = (scb + span_ / 2) / span_,
                          mCr = (scr + span_ / 2) / span_;
            if (mY < 80 || mY >= 224 || std::llabs(mCb) >= 48 || std::llabs(mCr) >= 48) continue;
            int64_t close = 0;
            for (size_t i = 0; i < ys.size(); ++i)
                close += std::llabs(mY - ys[i]) <= 31 && std::llabs(mCb - cbs[i]) <= 15 &&
                         std::llabs(mCr - crs[i]) <= 15;
            // A row fails only after its mean has passed, and adds nothing to sums_ then. For a
            // stripe of 10 columns and A = 36 the window is 82 wide and 70 of its pixels must be
            // close to the mean.
            if (close < RoundHalf(0.85 * static_cast<double>(span_))) continue;
            uniform_[static_cast<size_t>(r)] = 1;
            for (size_t i = 0; i < ys.size(); ++i) sums_[i] += ys[i];
            ++n_;
        }
    }

    // The rounded mean of the uniform rows' luminance over columns a to b, -1 for none.
    int64_t Mean(int64_t a, int64_t b) const {
        if (b < a) return -1;
        int64_t t = 0;
        // Each column is averaged over the n_ uniform rows first, then the columns are averaged.
        // n_ must not be 0, which ChooseLevel ensures by leaving early when few rows are uniform.
        for (int64_t x = a; x <= b; ++x) t += (sums_[static_cast<size_t>(x - x0_)] + n_ / 2) / n_;
        return (t + (b - a + 1) / 2) / (b - a + 1);
    }

    // Enough uniform rows, equal sides and a stripe at least 8 brighter: the lower the brighter it is,
    // one unit more when under 80 % of the rows are uniform.
    bool ChooseLevel() {
        pct_ = n_ * 100 / rows_;
        if (pct_ < 30 || n_ <= RoundHalf(1.6 * Y_)) return false;
        const int64_t mIn = Mean(left_ + s, right_ - s), mL = Mean(left_ - A, left_ - 1),
                      mR = Mean(right_ + 1, right_ + A);
        // A stripe no wider than 2 s has no inner columns, so mIn is -1 and filling ends here. The
        // same test rejects sides whose means are more than 19 apart.
        if (mIn < 0 || mL < 0 || mR < 0 || std::llabs(mL - mR) > 19) return false;
        const int64_t d = std::min(mIn - mL, mIn - mR);
        if (d < 8) return false;
        // With depth 8 the unit is 1. Sides of 120 and 124 and an inside of 140 give d = 16 and
        // level 4; below 12 it would be 5, and from 20 on it would be 3. The smaller of the two
        // differences is used.
        level_ = d < 12 ? 4 + unit_ : d < 20 ? 4 : 4 - unit_;
        if (pct_ < 80) level_ = std::min(depth_, level_ + unit_);
        return true;
    }

    // Every row when 80 % are uniform, else the uniform rows grown by 0.01 in and faded out below the
    // depth over 0.004 in (0x80 plus the level).
    void MarkRows() {
        uint8_t* marks = rowMarks_;
        if (pct_ >= 80) {
            std::fill(marks, marks + rows_, static_cast<uint8_t>(0x80));
            return;
        }
        for (int64_t r = 0; r < rows_; ++r) marks[r] = uniform_[static_cast<size_t>(r)] ? 0x80 : 0;
        std::vector<uint8_t> before(static_cast<size_t>(rows_));
        for (int64_t g = 0; g < grow_; ++g) {
            // Each pass reads a copy of the marks. Working in place, a row marked in this pass
            // would mark the next one, and the growth would run down the whole image instead of
            // one row per pass.
            std::copy(marks, marks + rows_, before.begin());
            for (int64_t r = 0; r < rows_; ++r)
                if (before[static_cast<size_t>(r)] == 0 &&
                    ((r > 0 && before[static_cast<size_t>(r - 1)] == 0x80) ||
                     (r + 1 < rows_ && before[static_cast<size_t>(r + 1)] == 0x80)))
                    marks[r] = 0x80;
        }
        for (int64_t f = 0; f < fade_; ++f) {
            std::copy(marks, marks + rows_, before.begin());
            for (int64_t r = 0; r < rows_; ++r) FadeRow(before, r);
        }
    }

    void FadeRow(const std::vector<uint8_t>& before, int64_t r) {
        if (before[static_cast<size_t>(r)] != 0) return;
        const bool up = r > 0 && before[static_cast<size_t>(r - 1)] != 0;
        const bool down = r + 1 < rows_ && before[static_cast<size_t>(r + 1)] != 0;
        if (!up && !down) return;
        // Away from the ends, half the sum of the neighbours' levels, rounded up, plus one unit is
        // taken. With unit 1, a row beside a 0x80 row gets 0x81, and in a further pass the row
        // beyond it gets 0x82. Rows whose level would reach the depth stay 0.
        const int u = (up ? before[static_cast<size_t>(r - 1)] - 0x80 : 0) +
                      (down ? before[static_cast<size_t>(r + 1)] - 0x80 : 0);
        // The first and the last row have one neighbour: its level and one step.
        const int l = (r == 0 || r == rows_ - 1) ? u + unit_ : ((u + 1) >> 1) + unit_;
        if (l < depth_) rowMarks_[r] = static_cast<uint8_t>(0x80 + l);
    }

    // The level inside the stripe, one more every s columns outwards until the depth.
    void MarkColumns() {
        for (int64_t x = left_ + s; x <= right_ - s; ++x) colLevels_[x] = static_cast<uint8_t>(level_);
        for (int64_t k = 1;; ++k) {
            const int l = level_ + static_cast<int>(k);
            if (l >= depth_) break;
            for (int64_t i = 0; i < s; ++i) {
                // With edges 497 and 506, s = 3, level 4 and depth 8, columns 500 to 503 get 4,
                // then 497 to 499 and 504 to 506 get 5, and the next groups outwards get 6 and 7.
                // Columns beyond them are not written and keep the caller's values.
                const int64_t a = left_ + s - (k - 1) * s - 1 - i, b = right_ - s + (k - 1) * s + 1 + i;
                if (a >= 0) colLevels_[a] = static_cast<uint8_t>(l);
                if (b < W) colLevels_[b] = static_cast<uint8_t>(l);
            }
        }
    }

    const int fill_;
    const uint8_t* const top_;
    const uint8_t* const src_;
    uint8_t* const flags_;
    uint16_t* const map_;
    // Indexed by analysis row, so the buffer needs room for the carried rows as well as the strip,
    // rows_ bytes in total. colLevels_ is indexed by strip column.
    uint8_t* const rowMarks_;
    uint8_t* const colLevels_;
    const int depth_, channels_;
    const int64_t W, H, Tx, step_;
    const int X_, Y_, bgVal_;
    const int nThr, lowThr;
    const int64_t c0, D, A, Sr, E, s, Rb, grow_, fade_;
    const int unit_;
    const int64_t rows_;
    int idx_[4] = {0, 0, 0, 0};
    std::vector<int32_t> bgY_;
    // -1 means not found yet; the search loops in FindStripe and FindEdges also use it as their
    // condition to go on.
    int64_t centre_ = -1, left_ = -1, right_ = -1, w_ = 0;
    int64_t x0_ = 0, span_ = 0, n_ = 0, pct_ = 0;
    std::vector<int32_t> uniform_;
    std::vector<int64_t> sums_;
    int level_ = 0;
};

}  // namespace

void cdcDetectBGCalibrationLine(int nDoFill, const uint8_t* pbyTopEx, const uint8_t* pbySrc, uint8_t* flags,
                                uint16_t* map, uint8_t* pbyCalLOIRow, uint8_t* pbyCalLOICol, int nDepth,
                                int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                                int64_t nTopExLines, int64_t nWidthStep, int X, int Y, int nBgVal,
                                int nBgLumDiff) {
    // There is no return value: the outcome shows only in flags and map and, when filling applies,
    // in the row and column marks. An unsuitable strip leaves the arrays as they were.
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    CalibrationLine line(nDoFill, pbyTopEx, pbySrc, flags, map, pbyCalLOIRow, pbyCalLOICol, nDepth, nChannels,
                         nWidth, nHeight, nTopExLines, nWidthStep, X, Y, nBgVal, nBgLumDiff);
    if (line.Usable(nChannelSeq)) line.Run();
}
