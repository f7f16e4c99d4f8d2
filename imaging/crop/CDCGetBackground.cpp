/*
 * Measures the background a scan shows around a document: its brightness, its colour shift, and
 * how large a difference must be to count as an edge. Some functions handle a background of
 * vertical stripes, detecting it, averaging it to one line and measuring that line again where it
 * drifts. Others copy the clear rows above the document into a sample and derive a level and edge
 * thresholds from its 100-dpi luminance copy. The functions share no state; results go out through
 * caller-owned pointers, and the return code tells success from a missing background or a failure.
 */
#include "crop/CDCGetBackground.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCResizeImage.h"

namespace {

// Hands the same code back, so a check can log and leave in one return statement. Codes other than
// the three tested get only the closing line.
int Fail(int code) {
    if (code == kCdcWrongParam) MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    if (code == kCdcUnsupported) MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Unsopported mode.\n", LM_HERE);
    if (code == kCdcNoBackground) MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No background.\n", LM_HERE);
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, code);
    return code;
}

// The channel sequence is bounded for gray images too, so a gray image with sequence 6 is refused.
bool FormatSupported(int nDepth, int nChannels, int nChannelSeq) {
    return nDepth == 8 && (nChannels == 1 || nChannels == 3 || nChannels == 4) && nChannelSeq >= 0 &&
           nChannelSeq <= 5;
}

template <typename T>
using Block = CdcBlock<T>;

struct Ints : Block<int32_t> {
    explicit Ints(uint64_t count) : Block<int32_t>(count, "pnLineMem") {}
};

// Luminance (77R + 150G + 29B + 128) >> 8 of a pixel, or the byte of a gray one.
struct Luma {
    // ch is the channel count; idx holds the byte offsets of red, green and blue, filled by
    // cdcGetRGBChannelSequence. A gray pixel never reads idx.
    int ch;
    int idx[4];
    int operator()(const uint8_t* p) const {
        if (ch == 1) return p[0];
        // The weights add up to 256, so the result needs no clamp: white gives (256 x 255 + 128)
        // >> 8 = 255.
        return (77 * p[idx[0]] + 150 * p[idx[1]] + 29 * p[idx[2]] + 128) >> 8;
    }
};

// Rounds half up for values from zero upwards only, because the cast cuts towards zero.
int Rounded(double v) {
    return static_cast<int>(v + 0.5);
}

}  // namespace

// Recognises vertical stripes: the mean change to the row above must be small in nearly all
// columns, while the mean change to the left neighbour is large in many. *IsLinePair is 0 after a
// failure, provided the pointer is given.
int cdcIsLinePairsBGImage(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                          int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, int* IsLinePair) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    (void)nXRes;
    if (IsLinePair != nullptr) *IsLinePair = 0;
    if (!FormatSupported(nDepth, nChannels, nChannelSeq)) return Fail(kCdcUnsupported);
    if (nWidth < 2 || pbySrc == nullptr || IsLinePair == nullptr || nWidthStep < nChannels * nWidth)
        return Fail(kCdcWrongParam);
    // Two rows are the least, because the vertical mean divides by n - 1. At 200 dpi the limit is
    // 8 rows.
    if (nHeight < std::max(2, Rounded(0.04 * nYRes))) return Fail(kCdcNoBackground);
    int idx[4] = {0, 0, 0, 0};
    const int seq = cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx);
    if (seq != kCdcOk) return Fail(seq);
    // One block holds both sums, the horizontal differences first and the vertical ones behind
    // them. The loops add without clearing, so the block has to come zeroed from its allocation.
    Ints acc(2 * static_cast<uint64_t>(nWidth));
    if (acc.p == nullptr) return Fail(kCdcNoMemory);
    int32_t* hx = acc.p;
    int32_t* vx = acc.p + nWidth;
    // Gray: the byte; colour: R + 2G + B, whose differences are shifted by 2 before their magnitude.
    auto sum = [&](const uint8_t* p) {
        return nChannels == 1 ? 4 * p[0] : p[idx[0]] + 2 * p[idx[1]] + p[idx[2]];
    };
    // Both forms land on the 0 to 255 scale. The shift rounds a negative colour difference down,
    // so -1 counts as 1 while +1 counts as 0.
    auto diff = [&](const uint8_t* a, const uint8_t* b) {
        const int d = sum(a) - sum(b);
        return nChannels == 1 ? std::abs(d) / 4 : std::abs(d >> 2);
    };
    for (int64_t r = 0; r < nHeight; ++r) {
        const uint8_t* row = pbySrc + r * nWidthStep;
        // Column 0 has no left neighbour, so hx[0] stays 0 and that column cannot count as
        // alternating.
        for (int64_t x = 1; x < nWidth; ++x) hx[x] += diff(row + x * nChannels, row + (x - 1) * nChannels);
        if (r == 0) continue;
        const uint8_t* above = row - nWidthStep;
        for (int64_t x = 0; x < nWidth; ++x) vx[x] += diff(row + x * nChannels, above + x * nChannels);
    }
    const int64_t n = nHeight;
    int64_t steady = 0, alternating = 0;
    for (int64_t x = 0; x < nWidth; ++x) {
        // n rows give n - 1 vertical steps but n horizontal differences, hence the two divisors.
        // With 101 rows a vertical sum of 1000 gives 1050 / 100 = 10, still steady; a horizontal
        // sum of 1364 gives 1414 / 101 = 14, just alternating.
        steady += (vx[x] + n / 2) / (n - 1) <= 10;
        alternating += (hx[x] + n / 2) / n >= 14;
    }
    *IsLinePair = steady >= Rounded(0.9 * static_cast<double>(nWidth)) &&
                  alternating >= Rounded(0.4 * static_cast<double>(nWidth));
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d IsLinePair=%d\n", LM_HERE, 1, *IsLinePair);
    return kCdcOk;
}

// Averages at most nCount rows from nFirst on into one luminance per column. The rows are added
// onto line, so the caller must pass it zeroed; every failing exit leaves it untouched.
int cdcGetLinePairsBackground(int32_t* line, int64_t nWidth, const uint8_t* pbyImg, int nDepth, int nChannels,
                              int nChannelSeq, int64_t nLines, int64_t nWidthStep, int nXRes, int nYRes,
                              int64_t nFirst, int64_t nCount) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    (void)nXRes;
    if (line == nullptr || pbyImg == nullptr || nWidth < 1 || nLines < 1 || nYRes < 50 ||
        nWidthStep < nChannels * nWidth || nFirst < 0)
        return Fail(kCdcWrongParam);
    if (!FormatSupported(nDepth, nChannels, nChannelSeq)) return Fail(kCdcUnsupported);
    Luma y{nChannels, {0, 0, 0, 0}};
    const int seq = cdcGetRGBChannelSequence(nChannels, nChannelSeq, y.idx);
    if (seq != kCdcOk) return Fail(seq);
    const int64_t end = std::min(nLines, nFirst + std::max<int64_t>(nCount, 0));
    const int64_t n = end - nFirst;
    // At 200 dpi at least 8 rows are needed. The test also catches an nFirst at or beyond nLines,
    // where n is zero or negative and could not serve as divisor.
    if (n < Rounded(0.04 * nYRes) || n < 1) return Fail(kCdcNoBackground);
    for (int64_t r = nFirst; r < end; ++r) {
        const uint8_t* row = pbyImg + r * nWidthStep;
        for (int64_t x = 0; x < nWidth; ++x) line[x] += y(row + x * nChannels);
    }
    for (int64_t x = 0; x < nWidth; ++x)
        line[x] = static_cast<int32_t>(std::clamp<int64_t>((line[x] + n / 2) / n, 0, 255));
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Walks down the image looking for rows that are steady but have drifted away from pBgLine, and
// measures a fresh line there. Once pBgLineCopy has taken pBgLine, it is overwritten only by a
// successful measurement, so a failed one leaves the old line in it.
int cdcCompensateLinePairsBg(const int32_t* pBgLine, int32_t* pBgLineCopy, const uint8_t* pbySrc, int nDepth,
                             int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                             int64_t nWidthStep, int nXRes, int nYRes, int64_t nMeasureLines,
                             int nThreshold) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    if (pBgLine == nullptr || pBgLineCopy == nullptr || nHeight < nMeasureLines)
        return Fail(kCdcNoBackground);
    if (pbySrc == nullptr || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nWidth <= 0 ||
        nDepth != 8 || nXRes < 50 || nYRes < 50 || nWidthStep < nChannels * nWidth)
        return Fail(kCdcWrongParam);
    Luma y{nChannels, {0, 0, 0, 0}};
    const int seq = cdcGetRGBChannelSequence(nChannels, nChannelSeq, y.idx);
    if (seq != kCdcOk) return Fail(seq);
    std::copy(pBgLine, pBgLine + nWidth, pBgLineCopy);
    const int m = nThreshold;
    const double a = 0.2 * nYRes;
    // w is the region length that ends the search, back the length of the sliding window. One is
    // rounded and the other cut, so they can differ: at 203 dpi a is 40.6, w 41 and back 40.
    const int64_t w = Rounded(a), back = static_cast<int64_t>(a);
    // D columns with a vertical jump end the walk and E differing columns open a region. F is the
    // least length of a region that such jumps cut short, G the rows skipped at its start on
    // colour images.
    const int64_t D = Rounded(0.4 * nXRes), E = Rounded(0.1 * static_cast<double>(nWidth));
    const int64_t F = Rounded(0.14 * nYRes), G = Rounded(0.06 * nYRes);
    Ints counters(static_cast<uint64_t>(nWidth));
    Ints changed(static_cast<uint64_t>(std::max<int64_t>(nHeight, 1)));
    if (counters.p == nullptr || changed.p == nullptr) return Fail(kCdcNoMemory);

    bool started = false, measure = false;
    int64_t sum = 0, s = 0, n = 0;
    for (int64_t r = 0; r + 1 < nHeight; ++r) {
        const uint8_t* row = pbySrc + r * nWidthStep;
        const uint8_t* next = row + nWidthStep;
        int32_t c = 0;
        int64_t busy = 0;
        for (int64_t x = 0; x < nWidth; ++x) {
            // A column with three jumps drops out of the comparison for the rest of the walk, but
            // still counts as busy.
            if (counters.p[x] < 3) {
                const int here = y(row + x * nChannels);
                const int d = std::abs(y(next + x * nChannels) - here);
                // The column is off the stored line by m or more yet steady towards the next row,
                // which separates a drifted background from an edge.
                if (d < m && std::abs(pBgLine[x] - here) >= m) ++c;
                if (d >= m) ++counters.p[x];
            }
            busy += counters.p[x] > 0;
        }
        changed.p[r] = c;
        // Counters are never lowered, so busy only grows, and past D no later row could be judged
        // as background. A region already open is kept only if it has reached F rows.
        if (busy >= D) {
            measure = started && n >= F;
            started = false;
            break;
        }
        if (!started) {
            // The differing columns of the last (int)a lines; lines before 0 count 0.
            sum += c - (r - back >= 0 ? changed.p[r - back] : 0);
            // Few columns over many rows count as much as many columns at once: with 1000 columns
            // E is 100, which 5 columns differing over 20 rows reach.
            if (sum >= E) {
                started = true;
                s = nChannels == 1 ? r : r + G;
                // s + n stays one past the last row compared, which is r + 2 here. On colour
                // images s moves G rows down and n starts lower to match: at 200 dpi G is 12 and n
                // starts at -10.
                n = nChannels == 1 ? 2 : 2 - G;
                if (n >= w) {
                    measure = true;
                    started = false;
                    break;
                }
            }
        } else if (++n >= w) {
            measure = true;
            started = false;
            break;
        }
    }
    // The image ended inside a region. n may still be small or negative; the n > 0 test and the
    // minimum row count in cdcGetLinePairsBackground deal with that.
    if (started) measure = true;
    int result = kCdcOk;
    if (measure && n > 0) {
        // A block of its own is needed, as the callee adds onto its output and pBgLineCopy already
        // holds values.
        Ints fresh(static_cast<uint64_t>(nWidth));
        if (fresh.p == nullptr) return Fail(kCdcNoMemory);
        result = cdcGetLinePairsBackground(fresh.p, nWidth, pbySrc, nDepth, nChannels, nChannelSeq, nHeight,
                                           nWidthStep, nXRes, nYRes, s, std::min(nMeasureLines, n));
        if (result == kCdcOk) std::copy(fresh.p, fresh.p + nWidth, pBgLineCopy);
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Gives the amount to add to each column to bring its mean luminance to nTarget, measured only in
// two side bands and a central one. Columns between the bands get 0.
int cdcGetBgCompensatedLine(int32_t* line, int64_t nWidth, const uint8_t* pbySrc, int nDepth, int nChannels,
                            int nChannelSeq, int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes,
                            int nTarget) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    (void)nYRes;
    if (line == nullptr || pbySrc == nullptr || nWidth < 1 || nHeight < 1 || nWidthStep < nChannels * nWidth)
        return Fail(kCdcWrongParam);
    if (!FormatSupported(nDepth, nChannels, nChannelSeq)) return Fail(kCdcUnsupported);
    Luma y{nChannels, {0, 0, 0, 0}};
    const int seq = cdcGetRGBChannelSequence(nChannels, nChannelSeq, y.idx);
    if (seq != kCdcOk) return Fail(seq);
    // At 200 dpi and 1700 columns the bands are 0-139, 800-899 and 1560-1699. On an image too
    // narrow for that, both side bands end at the middle, so every column is measured and nothing
    // fades.
    int64_t side = Rounded(0.7 * nXRes), rightStart = nWidth - side;
    if (side >= rightStart) side = rightStart = nWidth / 2;
    const int64_t b = Rounded(0.5 * nXRes);
    const int64_t centreStart = std::max(side, nWidth / 2 - b / 2);
    const int64_t centreEnd = std::min(nWidth / 2 - b / 2 + b, rightStart);
    auto inRange = [&](int64_t x) {
        return x < side || (x >= centreStart && x < centreEnd) || x >= rightStart;
    };
    for (int64_t x = 0; x < nWidth; ++x) {
        line[x] = 0;
        if (!inRange(x)) continue;
        int64_t total = 0;
        for (int64_t r = 0; r < nHeight; ++r) total += y(pbySrc + r * nWidthStep + x * nChannels);
        line[x] = static_cast<int32_t>(nTarget - (total + nHeight / 2) / nHeight);
    }
    // Side columns next to a gap before the central range fade in over 63 columns.
    if (side < centreStart)
        for (int64_t i = 1; i <= 63 && side - i >= 0; ++i)
            line[side - i] = (line[side - i] * static_cast<int32_t>(i)) >> 6;
    // Mirrors the left side: the band's first column keeps 1/64 of its correction, the 63rd keeps
    // 63/64, and columns further out keep all of it. Without a gap there is no drop to 0 to
    // soften.
    if (centreEnd < rightStart)
        for (int64_t i = 1; i <= 63 && rightStart + i - 1 < nWidth; ++i)
            line[rightStart + i - 1] = (line[rightStart + i - 1] * static_cast<int32_t>(i)) >> 6;
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

namespace {

// The plain exit log, for success and for codes that need no warning or whose warning has already
// been logged.
int Done(int code) {
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, code);
    return code;
}

int RoundedF(float v) {
    return static_cast<int>(v + 0.5f);
}

// Rounded float mean of the columns [x0, x1) of a W-wide image of H rows, and its mean deviation.
void ColumnBand(const uint8_t* img, int64_t W, int64_t H, int64_t x0, int64_t x1, int* mean, int* dev) {
    // The band needs at least one column and one row, since n is the divisor.
    double sum = 0;
    const double n = static_cast<double>((x1 - x0) * H);
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = x0; x < x1; ++x) sum += img[y * W + x];
    *mean = RoundedF(static_cast<float>(sum / n));
    if (dev == nullptr) return;
    // Taken from the rounded mean, so this is a mean absolute difference and not a standard
    // deviation.
    double d = 0;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = x0; x < x1; ++x) d += std::abs(img[y * W + x] - *mean);
    *dev = RoundedF(static_cast<float>(d / n));
}

// The 100-dpi luminance grid of an image: 1 with *W, *H (0 x 0 when empty) or a failing result.
int Working(int64_t nWidth, int64_t nLines, int nXRes, int nYRes, int64_t* W, int64_t* H, float* fx,
            float* fy) {
    *fx = static_cast<float>(nXRes) / 100.0f;
    *fy = static_cast<float>(nYRes) / 100.0f;
    *W = *H = 0;
    int64_t w = 0, h = 0;
    const int r = cdcGetResizeInfo(nWidth, nLines, 0, &w, &h, nullptr, *fx, *fy);
    // Emptiness is tested before the result, so an image too small for the grid ends in success
    // with 0 x 0. Callers must therefore test W as well as the code.
    if (w <= 0 || h <= 0) return kCdcOk;
    if (r != kCdcOk) return r;
    *W = w;
    *H = h;
    return kCdcOk;
}

// The 100-dpi luminance image of an image; W = 0 with result 1 when the grid is empty.
struct Scaled : Block<uint8_t> {
    int64_t W = 0, H = 0;
    int result = kCdcOk;
    // The base class needs its size before W and H exist, so the grid is worked out here for the
    // allocation and again in the constructor body. A failing grid asks for 0 bytes.
    static int64_t Area(int64_t nWidth, int64_t nLines, int nXRes, int nYRes) {
        int64_t w = 0, h = 0;
        float fx = 1, fy = 1;
        return Working(nWidth, nLines, nXRes, nYRes, &w, &h, &fx, &fy) == kCdcOk ? w * h : 0;
    }
    Scaled(const uint8_t* src, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nStep,
           int64_t nLines, int nXRes, int nYRes)
        : Block<uint8_t>(static_cast<uint64_t>(Area(nWidth, nLines, nXRes, nYRes)), "pBackgroundScaled") {
        float fx = 1, fy = 1;
        result = Working(nWidth, nLines, nXRes, nYRes, &W, &H, &fx, &fy);
        if (result != kCdcOk || W <= 0) return;
        // Empty grids have already left, so a null block at this point means that the allocation
        // failed.
        if (p == nullptr) {
            result = kCdcNoMemory;
            return;
        }
        result = cdcResize(src, nullptr, p, nDepth, nChannels, nChannelSeq, fx, fy, nWidth, nLines, nStep, W,
                           H, W, 100);
    }
};

}  // namespace

namespace {

// The sample: the rows above the document copied, repeated up to M rows, the excluded columns
// (roi set) taken from the column before.
struct SampleRows {
    const uint8_t* src;
    int64_t srcStep;
    uint8_t* sample;
    int64_t sampleStep;
    int64_t width;
    int channels;
    const uint8_t* roi;

    // Returns the number of sample rows, max(top, M), for which the buffer must have room. Added
    // rows mirror the copied ones: with top 6 and M 8, rows 6 and 7 repeat rows 5 and 4, so the
    // seam shows no step. Once row 0 is reached it is repeated.
    int64_t copy(int64_t top, int64_t M, int64_t excluded) const {
        // The shortest of the three lengths, so neither a source row nor a sample row is overrun.
        // The source step may be negative, hence its magnitude.
        const int64_t lineBytes = std::min({srcStep < 0 ? -srcStep : srcStep, channels * width, sampleStep});
        for (int64_t r = 0; r < top; ++r)
            std::memcpy(sample + r * sampleStep, src + r * srcStep, static_cast<size_t>(lineBytes));
        for (int64_t i = 0; top + i < M; ++i) {
            const int64_t from = top - 1 - i >= 0 ? top - 1 - i : 0;
            std::memcpy(sample + (top + i) * sampleStep, sample + from * sampleStep,
                        static_cast<size_t>(lineBytes));
        }
        const int64_t lines = std::max(top, M);
        if (excluded > 0) fillExcluded(lines);
        return lines;
    }

    // Runs left to right, so a run of excluded columns passes on the last good pixel before it. A
    // run starting at column 0 has none, so column 0 first borrows from the first column not
    // excluded. If all columns are excluded, column 0 keeps its own pixel and spreads.
    void fillExcluded(int64_t lines) const {
        int64_t first = 0;
        while (first < width && roi[first]) ++first;
        for (int64_t r = 0; r < lines; ++r) {
            uint8_t* line = sample + r * sampleStep;
            if (roi[0] && first < width)
                std::memcpy(line, line + first * channels, static_cast<size_t>(channels));
            for (int64_t x = 1; x < width; ++x)
                if (roi[x])
                    std::memcpy(line + x * channels, line + (x - 1) * channels,
                                static_cast<size_t>(channels));
        }
    }
};

}  // namespace

// Finds how many rows at the top are clear and copies them to pSample. Each column gets the row of
// its first vertical change, and the smallest of these, stray columns aside, bounds the sample.
// pSample must hold the larger of nWanted and 4% of nYRes in rows. *pnDark is written on one
// failing path only, so the caller has to preset it.
int cdcGetBackground(const uint8_t* pbySrc, uint8_t* pSample, int64_t nWidth, int64_t nHeight, int nDepth,
                     int nChannels, int nChannelSeq, int64_t nWidthStep, int nXRes, int nYRes,
                     int64_t nWanted, int64_t nSampleStep, int nLumDiff, int* pnSampleLines, int* pnDark) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    if (pnSampleLines != nullptr) *pnSampleLines = 0;
    if (!FormatSupported(nDepth, nChannels, nChannelSeq)) return Fail(kCdcUnsupported);
    if (pbySrc == nullptr || pSample == nullptr || nWidth <= 0 || nHeight <= 0) return Fail(kCdcNoBackground);
    int idx[4] = {0, 0, 0, 0};
    const int seq = cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx);
    if (seq != kCdcOk) return Fail(kCdcUnsupported);
    // r0 is the margin of rows kept above an edge, dy the distance between the rows compared, dx
    // the reach to neighbouring columns.
    const int64_t r0 = nYRes >= 300 ? 6 : 3, dy = nYRes >= 300 ? 4 : 2, dx = nXRes >= 300 ? 4 : 2;
    const int64_t M = Rounded(0.04 * nYRes);
    const int64_t N = std::min(std::max(nWanted, M), nHeight);
    if (N < M) return Fail(kCdcNoBackground);
    auto Y = [&](int64_t r, int64_t x) {
        const uint8_t* p = pbySrc + r * nWidthStep + x * nChannels;
        if (nChannels == 1) return static_cast<int>(p[0]);
        return (77 * p[idx[0]] + 150 * p[idx[1]] + 29 * p[idx[2]]) >> 8;
    };
    Block<int32_t> posY(static_cast<uint64_t>(nWidth), "pBgPosY");
    if (posY.p == nullptr) return Fail(kCdcNoMemory);
    Block<int32_t> avgY(static_cast<uint64_t>(nWidth), "pBgPosAvgY");
    if (avgY.p == nullptr) return Fail(kCdcNoMemory);
    Block<uint8_t> roi(static_cast<uint64_t>(nWidth), "pROI");
    if (roi.p == nullptr) return Fail(kCdcNoMemory);
    int32_t* pos = posY.p;
    // N stands for no edge found. An edge cannot produce it, because r stays below N + r0 and r0
    // is then subtracted; the pos[x] == N test in the scan therefore keeps the first edge only.
    for (int64_t x = 0; x < nWidth; ++x) pos[x] = static_cast<int32_t>(N);
    // The scan goes r0 rows beyond N, so an edge just below the wanted rows still pushes its
    // margin up: with N 40 and r0 3, an edge at row 41 gives 38. The second limit keeps r + dy
    // inside the image.
    const int64_t R = std::min(N + r0, nHeight - dy);
    for (int64_t r = 0; r < R; ++r)
        for (int64_t x = 0; x < nWidth; ++x)
            if (pos[x] == N && std::abs(Y(r, x) - Y(r + dy, x)) > nLumDiff + 12)
                pos[x] = static_cast<int32_t>(std::max<int64_t>(r - r0, 0));
    // The column itself is left out of its neighbours' mean, so that a lone early edge stands out
    // against it.
    for (int64_t x = 0; x < nWidth; ++x) {
        int64_t sum = 0, n = 0;
        for (int64_t k = std::max<int64_t>(0, x - dx); k <= std::min(nWidth - 1, x + dx); ++k)
            if (k != x) sum += pos[k], ++n;
        avgY.p[x] = n > 0 ? static_cast<int32_t>(sum / n) : pos[x];
    }
    const int64_t T = Rounded(0.1 * nYRes);
    int64_t top = -1, excluded = 0;
    for (int64_t x = 0; x < nWidth; ++x) {
        // Excludes a column whose edge comes early while its neighbours stay clear for over a
        // tenth of an inch more, as a speck would cause. At 200 dpi M is 8 and T is 20: position 2
        // with a neighbour mean of 30 is excluded, with a mean of 15 it is not.
        const bool ex = pos[x] < M && avgY.p[x] - pos[x] > T;
        if (ex) {
            roi.p[x] = 1;
            ++excluded;
        }
        // top starts at the first column clear for M rows, and columns left of that one do not
        // lower it. Later columns that are not excluded can, even below M; SampleRows::copy then
        // fills up the missing rows.
        if (top < 0) {
            if (pos[x] >= M) top = pos[x];
        } else if (!ex) {
            top = std::min<int64_t>(top, pos[x]);
        }
    }
    if (top < 0) top = 0;
    // The least is 6 rows at 200 dpi and 8 at 400. When some rows are clear but the sample is
    // refused, their mean luminance still tells whether the background is dark.
    if (top < std::max(6, Rounded(0.02 * nYRes)) || excluded > Rounded(0.3 * static_cast<double>(nWidth))) {
        if (top > 0 && pnDark != nullptr) {
            int64_t sum = 0;
            for (int64_t r = 0; r < top; ++r)
                for (int64_t x = 0; x < nWidth; ++x) sum += Y(r, x);
            const int64_t n = top * nWidth;
            *pnDark = (sum + n / 2) / n < 64 ? 1 : 0;
        }
        return Fail(kCdcNoBackground);
    }
    top = std::min(top, N);
    const SampleRows rows{pbySrc, nWidthStep, pSample, nSampleStep, nWidth, nChannels, roi.p};
    const int64_t lines = rows.copy(top, M, excluded);
    if (pnSampleLines != nullptr) *pnSampleLines = static_cast<int>(lines);
    return Done(kCdcOk);
}

// Takes the most frequent blue and red difference as the background's tint and returns the steps
// that move it to neutral: a peak in bin 131 gives 128 - 131 = -3. Gray images and unsupported
// formats succeed with both steps 0.
int cdcGetWBPoint(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                  int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, int* pnCbStep, int* pnCrStep) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    if (pnCbStep != nullptr) *pnCbStep = 0;
    if (pnCrStep != nullptr) *pnCrStep = 0;
    if (nHeight <= 0 || nWidth <= 0 || nXRes <= 0 || nWidthStep <= 0 || nYRes <= 0)
        return Fail(kCdcWrongParam);
    if (pbySrc == nullptr || pnCbStep == nullptr || pnCrStep == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        return Done(kCdcWrongParam);
    }
    int idx[4] = {0, 0, 0, 0};
    if (nDepth != 8 || (nChannels != 3 && nChannels != 4) ||
        cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx) != kCdcOk)
        return Done(kCdcOk);
    Block<int64_t> hist(512, "pHistMem");
    if (hist.p == nullptr) return Fail(kCdcNoMemory);
    int64_t* hcb = hist.p;
    int64_t* hcr = hist.p + 256;
    const int64_t g = Rounded(0.5 * nXRes);
    // The middle half inch of columns is not counted. On an image no wider than that the
    // histograms stay empty and both steps come out as 0.
    const int64_t skip0 = nWidth / 2 - g / 2, skip1 = skip0 + g;
    for (int64_t y = 0; y < nHeight; ++y)
        for (int64_t x = 0; x < nWidth; ++x) {
            if (x >= skip0 && x < skip1) continue;
            const uint8_t* p = pbySrc + y * nWidthStep + x * nChannels;
            const int r = p[idx[0]], gg = p[idx[1]], b = p[idx[2]];
            ++hcb[std::clamp(cdcBlueDiff(r, gg, b) + 128, 0, 255)];
            ++hcr[std::clamp(cdcRedDiff(r, gg, b) + 128, 0, 255)];
        }
    // Each bin is averaged with two neighbours on either side, or with those that exist at the
    // ends. The strict comparison keeps the lower bin of equal means, and 128 stays when every
    // mean is 0.
    auto peak = [](const int64_t* h) {
        int best = 128;
        int64_t bestMean = 0;
        for (int i = 0; i < 256; ++i) {
            int64_t sum = 0, n = 0;
            for (int k = std::max(0, i - 2); k <= std::min(255, i + 2); ++k) sum += h[k], ++n;
            if (sum / n > bestMean) {
                bestMean = sum / n;
                best = i;
            }
        }
        return best;
    };
    *pnCbStep = 128 - peak(hcb);
    *pnCrStep = 128 - peak(hcr);
    MDBG(0x80000005, "", "", "[%s:%d] %s backgroundWB: CbStep=%d, CrStep=%d\n", LM_HERE, *pnCbStep,
         *pnCrStep);
    return Done(kCdcOk);
}

// Decides whether the image's borders are black: dark pixels within dBand inches of the four edges
// must make up more than dRatio of the bands and have a mean of at most nBlack. The three values
// are written only when that holds. An unsupported format returns success with no output touched,
// so the caller has to preset them.
int cdcCheckBlackBackground(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                            int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, double dBand,
                            double dRatio, int nBlack, int nMargin, int* pnDoGetBackground,
                            int* pnBackgroundVal, int* pnBackgroundValL, int* pnBackgroundValR) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    if (nHeight <= 0 || nWidth <= 0 || nXRes < 50 || nWidthStep <= 0 || nYRes < 50)
        return Fail(kCdcWrongParam);
    if (pbySrc == nullptr || pnDoGetBackground == nullptr || pnBackgroundVal == nullptr ||
        pnBackgroundValL == nullptr || pnBackgroundValR == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        return Done(kCdcWrongParam);
    }
    int idx[4] = {0, 0, 0, 0};
    if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
        cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx) != kCdcOk)
        return Done(kCdcOk);
    const int64_t rb = std::min<int64_t>(nHeight, Rounded(dBand * nYRes));
    const int64_t cb = std::min<int64_t>(nWidth, Rounded(dBand * nXRes));
    // Pixels up to nMargin above nBlack are counted, yet their mean must not exceed nBlack, so an
    // evenly dark gray border just above nBlack does not pass.
    const int limit = nBlack + nMargin;
    int64_t count = 0, sum = 0;
    auto visit = [&](int64_t y, int64_t x) {
        const uint8_t* p = pbySrc + y * nWidthStep + x * nChannels;
        const int v = nChannels == 1 ? p[0] : cdcLuminance(p[idx[0]], p[idx[1]], p[idx[2]]);
        if (v <= limit) ++count, sum += v;
    };
    // These bands span the full width and the next ones the full height, so corner pixels are
    // visited twice.
    for (int64_t y = 0; y < rb; ++y)
        for (int64_t x = 0; x < nWidth; ++x) visit(y, x), visit(nHeight - 1 - y, x);
    for (int64_t y = 0; y < nHeight; ++y)
        for (int64_t x = 0; x < cb; ++x) visit(y, x), visit(y, nWidth - 1 - x);
    // Corners are counted twice here too, matching the visits. For 800 x 1000 pixels, bands of 10
    // and a ratio of 0.5: (10 x 1000 + 10 x 800) x 2 x 0.5 = 18000.
    const int64_t need =
        static_cast<int64_t>(static_cast<double>(cb * nHeight + rb * nWidth) * 2 * dRatio + 0.5);
    const int v = count > 0 ? static_cast<int>(std::clamp<int64_t>((sum + count / 2) / count, 0, 255)) : 255;
    *pnDoGetBackground = count > need && v <= nBlack ? 1 : 0;
    MDBG(0x80000005, "", "", "[%s:%d] %s pnDoGetBackground[0]=%d\n", LM_HERE, *pnDoGetBackground);
    if (*pnDoGetBackground) {
        *pnBackgroundVal = *pnBackgroundValL = *pnBackgroundValR = v;
        MDBG(0x80000005, "", "", "[%s:%d] %s pnBackgroundVal[0]=%d\n", LM_HERE, v);
        MDBG(0x80000005, "", "", "[%s:%d] %s pnBackgroundValL[0]=%d\n", LM_HERE, v);
        MDBG(0x80000005, "", "", "[%s:%d] %s pnBackgroundValR[0]=%d\n", LM_HERE, v);
    }
    return Done(kCdcOk);
}

// Measures the left and right edges separately. The outputs are preset to nBackgroundVal and
// deviation 0, and *pnFound stays 0 on a failure or an empty grid, even where the code is success.
// The output pointers are not tested and must be valid.
int cdcGetBackgroundValueSide(const uint8_t* pWindow, int nDepth, int nChannels, int nChannelSeq,
                              int64_t nWidth, int64_t nWidthStep, int64_t nLines, int nXRes, int nYRes,
                              int nBackgroundVal, int* pnFound, int* pnValL, int* pnValR, int* pnDevL,
                              int* pnDevR) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    *pnFound = 0;
    *pnValL = *pnValR = nBackgroundVal;
    *pnDevL = *pnDevR = 0;
    Scaled img(pWindow, nDepth, nChannels, nChannelSeq, nWidth, nWidthStep, nLines, nXRes, nYRes);
    if (img.result != kCdcOk || img.W <= 0) return Done(img.result);
    const int64_t W = img.W, H = img.H;
    // 20 columns are 0.2 inch at 100 dpi; a narrower copy uses its whole width for both sides.
    const int64_t k = std::min<int64_t>(W, 20);
    ColumnBand(img.p, W, H, 0, k, pnValL, pnDevL);
    ColumnBand(img.p, W, H, W - k, W, pnValR, pnDevR);
    *pnFound = 1;
    return Done(kCdcOk);
}

namespace {

// The background's level (K), its side levels, and the luminance and chrominance differences that tell
// an edge from the background's own texture, measured on the sample's 100-dpi copy.
class BackgroundValue {
  public:
    // Keeps pointers without owning them, so img, pWindow and o must outlive the object. The width
    // and step describe the window, while W_, H_ and S_ belong to the sample's copy.
    BackgroundValue(const Scaled& img, const uint8_t* pWindow, int nDepth, int nChannels, int nChannelSeq,
                    int64_t nWidth, int64_t nWidthStep, int64_t nLines, int nXRes, int nYRes,
                    int DoUseBackgroundLum, int DoUseBackgroundChr, int DoDetectSide, int nCbStep,
                    int nCrStep, CDCBgLevel* o)
        : W_(img.W),
          H_(img.H),
          S_(img.p),
          window_(pWindow),
          depth_(nDepth),
          channels_(nChannels),
          seq_(nChannelSeq),
          width_(nWidth),
          widthStep_(nWidthStep),
          lines_(nLines),
          xres_(nXRes),
          yres_(nYRes),
          useLum_(DoUseBackgroundLum),
          useChr_(DoUseBackgroundChr),
          detectSide_(DoDetectSide),
          cbStep_(nCbStep),
          crStep_(nCrStep),
          o_(o) {}

    int run();

  private:
    void limits();
    bool level();
    int edgeCount(int horizontal, int t);
    int lumDifference();
    int chrDifference(int result);

    const int64_t W_, H_;
    const uint8_t* S_;
    const uint8_t* window_;
    const int depth_, channels_, seq_;
    const int64_t width_, widthStep_, lines_;
    const int xres_, yres_, useLum_, useChr_, detectSide_, cbStep_, crStep_;
    CDCBgLevel* o_;
    // Edge counts that stop the threshold search (A), and the drop between the two directions (B).
    int A1_ = 0, A2_ = 0, A3_ = 0, B1_ = 0, B2_ = 0;
    Block<uint8_t> map_{0, "pBGEdge"};
    // The columns [skip0_, skip1_) that edgeCount leaves out; lumDifference sets them before its
    // first count.
    int64_t skip0_ = 0, skip1_ = 0;
    // Holds a failing code of cdcGetEdges, since edgeCount can return only a count. lumDifference
    // tests it before using the counts.
    int failed_ = 0;
};

// The limits grow with the sample but keep a floor, so a tiny one is not judged by a few pixels.
// For 850 x 30: A1_ 41, A2_ 71, A3_ 13, B1_ 0.08 x 842 x 26 = 1751 and B2_ 876.
void BackgroundValue::limits() {
    const int64_t W = W_, H = H_;
    const double area = static_cast<double>(W * H);
    const int64_t Hm = H >= 5 ? H - 4 : 1;
    A1_ = std::max(20, Rounded(0.0016 * area));
    A2_ = std::max(40, Rounded(0.0028 * area));
    A3_ = std::max(4, Rounded(0.0005 * area));
    B1_ = std::max(20, Rounded(0.08 * static_cast<double>((W - 8) * Hm)));
    B2_ = std::max(20, Rounded(0.04 * static_cast<double>((W - 8) * Hm)));
}

// The background's level: the mean, on a dark one the mean of the values near it; false when none are.
bool BackgroundValue::level() {
    const int64_t n0 = W_ * H_;
    const double area = static_cast<double>(n0);
    double sum = 0;
    for (int64_t i = 0; i < n0; ++i) sum += S_[i];
    int K = RoundedF(static_cast<float>(sum / area));
    // The second mean leaves out values more than 29 away, so specks do not pull a dark level. A
    // sample half 0 and half 200 has mean 100 but nothing from 71 to 129, hence no level.
    if (K <= 160) {
        double kept = 0, n = 0;
        for (int64_t i = 0; i < n0; ++i)
            if (std::abs(S_[i] - K) <= 29) kept += S_[i], ++n;
        if (n == 0) {
            MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No background!\n", LM_HERE);
            return false;
        }
        K = RoundedF(static_cast<float>(kept / n));
    }
    o_->BackgroundVal = K;
    // Set before the threshold searches, so it stays 1 when one of them fails; only the return
    // code tells that.
    o_->DoGetBackground = 1;
    // edgeCount passes the side levels to cdcGetEdges, so they must be set before lumDifference
    // runs.
    if (detectSide_) {
        const int64_t k = std::min<int64_t>(W_, 20);
        ColumnBand(S_, W_, H_, 0, k, &o_->BackgroundValL, nullptr);
        ColumnBand(S_, W_, H_, W_ - k, W_, &o_->BackgroundValR, nullptr);
    } else {
        o_->BackgroundValL = o_->BackgroundValR = K;
    }
    return true;
}

// Edges above 15 at threshold t (both ways or vertical only), the middle band left out.
int BackgroundValue::edgeCount(int horizontal, int t) {
    // The map is reused for every threshold, so edges of the previous count must not remain in it.
    std::memset(map_.p, 0, static_cast<size_t>(W_ * H_));
    const int e = cdcGetEdges(useLum_, horizontal, S_, map_.p, W_, H_, W_, W_, t, o_->BackgroundValL,
                              o_->BackgroundValR);
    if (e != kCdcOk) failed_ = e;
    int n = 0;
    for (int64_t y = 0; y < H_; ++y)
        for (int64_t x = 0; x < W_; ++x)
            if ((x < skip0_ || x >= skip1_) && map_.p[y * W_ + x] > 15) ++n;
    return n;
}

// The luminance difference: the threshold raised until the background's own edges die out; whether the
// horizontal edges can be used.
int BackgroundValue::lumDifference() {
    skip0_ = std::max<int64_t>(0, W_ / 2 - 22);
    skip1_ = std::min<int64_t>(W_, W_ / 2 + 22);
    int t = 8, h = 1, j = 0, retry = 0, p3 = 0, p4 = 0, P = 0, c3 = 0;
    for (;;) {
        if (h) c3 = edgeCount(1, t);
        int c4 = edgeCount(0, t);
        if (failed_) return failed_;
        int X = c4, V = p4;
        if (h) {
            // Horizontal edges are used on levels above 96, or where they add few enough to the
            // vertical ones. Otherwise h drops to 0 for the rest of the search, and this round
            // goes on with the vertical count.
            if (o_->BackgroundVal > 96 || (c3 - c4 <= B1_ && (c4 > A3_ || c3 - c4 <= B2_))) {
                X = c3;
                // With no vertical edges and few others at the first threshold, the search starts
                // once more at t 7; retry keeps this from repeating. t then takes odd values up to
                // 17.
                if (!retry && j == 0 && c4 == 0 && c3 <= B2_) {
                    retry = 1;
                    --t;
                    continue;
                }
                V = p3;
            } else {
                h = 0;
            }
        }
        // p3 and p4 are still 0 in the first round, so without j > 0 the comparison would end the
        // search at once.
        if (X <= A1_ || (j > 0 && V - X <= 4)) {
            P = !h ? t + 3 : o_->BackgroundVal <= 96 ? t + 9 : o_->BackgroundVal <= 160 ? t + 7 : t + 4;
            // While horizontal edges are in use, a P above 20 is refused and the search goes on,
            // since a later round may drop them and need a gap of only 3.
            if (P <= 20 || !h) break;
            p3 = c3;
        } else if (h) {
            p3 = c3;
        }
        ++j;
        p4 = c4;
        P = t + 2;
        if (P > 17) break;
        t = P;
    }
    o_->DoDetectHorizontal = h;
    // When t runs out at 16, or at 17 after the retry, P is 18 or 19. 18 is accepted either way,
    // 19 only with horizontal edges in use. A failure leaves both luminance differences as they
    // were preset.
    if (P > 20 || (P >= 19 && !h)) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Detect Lum background difference failed!\n", LM_HERE);
        return kCdcNoBackground;
    }
    o_->BackgroundLumDiff = detectSide_ ? P : std::min(P + 2, 20);
    o_->BackgroundLumVDiff = P + 3;
    return kCdcOk;
}

// The chrominance difference: the first threshold whose edges fall under A2 and stop dropping. The
// call's code (result when the copy is empty).
int BackgroundValue::chrDifference(int result) {
    int64_t Wc = 0, Hc = 0;
    float fx = 1, fy = 1;
    int r = Working(width_, lines_, xres_, yres_, &Wc, &Hc, &fx, &fy);
    if (r != kCdcOk) return Done(r);
    if (Wc <= 0) return Done(result);
    Block<uint8_t> chr(static_cast<uint64_t>(Wc * Hc), "pBackgroundScaled");
    if (chr.p == nullptr) return Fail(kCdcNoMemory);
    Block<uint8_t> cmap(static_cast<uint64_t>(Wc * Hc), "pBGEdge");
    if (cmap.p == nullptr) return Fail(kCdcNoMemory);
    r = cdcResizeChrominance(window_, nullptr, chr.p, cbStep_, crStep_, depth_, fx, fy, channels_, seq_,
                             width_, lines_, widthStep_, Wc, Hc, Wc, 100);
    if (r != kCdcOk) return Done(r);
    int prev = 0;
    // The first threshold only supplies prev, so results run from 7 + 3 = 10 to 21 + 3 = 24. If
    // none qualifies, BackgroundChrDiff keeps its preset.
    for (int tc = 6; tc <= 21; ++tc) {
        std::memset(cmap.p, 0, static_cast<size_t>(Wc * Hc));
        r = cdcGetEdgesChrominance(chr.p, cmap.p, Wc, Hc, Wc, Wc, tc);
        if (r != kCdcOk) return Done(r);
        int n = 0;
        for (int64_t i = 0; i < Wc * Hc; ++i) n += cmap.p[i] > 15;
        if (tc > 6 && n <= A2_ && prev - n <= 4) {
            o_->BackgroundChrDiff = tc + 3;
            return Done(kCdcOk);
        }
        prev = n;
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Detect Chr background difference failed!\n", LM_HERE);
    return Done(kCdcNoBackground);
}

// The order matters: the searches need the limits, the levels and the map. With chrominance in use
// its code is the answer, so a luminance search that found nothing can still end in success, with
// the preset differences in place.
int BackgroundValue::run() {
    limits();
    if (!level()) return Done(kCdcNoBackground);
    if (!map_.allocate(static_cast<uint64_t>(W_ * H_))) return Fail(kCdcNoMemory);
    const int result = lumDifference();
    if (failed_) return Done(failed_);
    if (!useChr_ || channels_ == 1) return Done(result);
    return chrDifference(result);
}

}  // namespace

// Presets every field of o, which must not be null, then lets BackgroundValue replace what it can
// measure. nLineSize and nSampleStep describe the sample, nWidth and nWidthStep the window; both
// share nLines and the resolutions.
int cdcGetBackgroundValue(const uint8_t* pSample, const uint8_t* pWindow, int nDepth, int nChannels,
                          int nChannelSeq, int64_t nLineSize, int64_t nSampleStep, int64_t nWidth,
                          int64_t nWidthStep, int64_t nLines, int nXRes, int nYRes, int DoUseBackgroundLum,
                          int DoUseBackgroundChr, int DoDetectSide, int nCbStep, int nCrStep, CDCBgLevel* o) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    o->DoDetectHorizontal = 1;
    o->DoGetBackground = 0;
    o->BackgroundVal = o->BackgroundValL = o->BackgroundValR = cdcDefaultBackgroundColor(0, 0, 0, 0, nullptr);
    o->BackgroundLumDiff = o->BackgroundLumVDiff = cdcDefaultBackgroundLumDiff(0, 0, 0);
    o->BackgroundChrDiff = 128;
    const Scaled img(pSample, nDepth, nChannels, nChannelSeq, nLineSize, nSampleStep, nLines, nXRes, nYRes);
    // An empty grid returns success here with DoGetBackground 0, so the caller must look at that
    // field and not only at the code.
    if (img.result != kCdcOk || img.W <= 0) return Done(img.result);
    BackgroundValue value(img, pWindow, nDepth, nChannels, nChannelSeq, nWidth, nWidthStep, nLines, nXRes,
                          nYRes, DoUseBackgroundLum, DoUseBackgroundChr, DoDetectSide, nCbStep, nCrStep, o);
    return value.run();
}
