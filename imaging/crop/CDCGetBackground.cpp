#include "crop/CDCGetBackground.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ImageSize.h"
#include "Memory.h"
#include "crop/CDCCommon.h"
#include "debug.h"

namespace {

int Fail(int code) {
    if (code == kCdcWrongParam) MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    if (code == kCdcUnsupported) MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Unsopported mode.\n", LM_HERE);
    if (code == kCdcNoBackground) MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No background.\n", LM_HERE);
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, code);
    return code;
}

bool FormatSupported(int nDepth, int nChannels, int nChannelSeq) {
    return nDepth == 8 && (nChannels == 1 || nChannels == 3 || nChannels == 4) && nChannelSeq >= 0 &&
           nChannelSeq <= 5;
}

// Working ints, released with a log line.
struct Ints {
    int32_t* p = nullptr;
    explicit Ints(uint64_t count) {
        uint64_t bytes = 0;
        if (MulSize(count, sizeof(int32_t), &bytes))
            p = static_cast<int32_t*>(cdcAllocateMemoryInternal(nullptr, bytes));
        if (p == nullptr)
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
        else
            std::memset(p, 0, static_cast<size_t>(bytes));
    }
    ~Ints() {
        if (p == nullptr) return;
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pnLineMem=%p\n", LM_HERE, static_cast<void*>(p));
        FreeMemoryInternal(p);
    }
    Ints(const Ints&) = delete;
    Ints& operator=(const Ints&) = delete;
};

// Luminance (77R + 150G + 29B + 128) >> 8 of a pixel, or the byte of a gray one.
struct Luma {
    int ch;
    int idx[4];
    int operator()(const uint8_t* p) const {
        if (ch == 1) return p[0];
        return (77 * p[idx[0]] + 150 * p[idx[1]] + 29 * p[idx[2]] + 128) >> 8;
    }
};

int Rounded(double v) {
    return static_cast<int>(v + 0.5);
}

}  // namespace

int cdcIsLinePairsBGImage(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                          int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, int* IsLinePair) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In:\n", LM_HERE);
    (void)nXRes;
    if (IsLinePair != nullptr) *IsLinePair = 0;
    if (!FormatSupported(nDepth, nChannels, nChannelSeq)) return Fail(kCdcUnsupported);
    if (nWidth < 2 || pbySrc == nullptr || IsLinePair == nullptr || nWidthStep < nChannels * nWidth)
        return Fail(kCdcWrongParam);
    if (nHeight < std::max(2, Rounded(0.04 * nYRes))) return Fail(kCdcNoBackground);
    int idx[4] = {0, 0, 0, 0};
    const int seq = cdcGetRGBChannelSequence(nChannels, nChannelSeq, idx);
    if (seq != kCdcOk) return Fail(seq);
    Ints acc(2 * static_cast<uint64_t>(nWidth));
    if (acc.p == nullptr) return Fail(kCdcNoMemory);
    int32_t* hx = acc.p;
    int32_t* vx = acc.p + nWidth;
    // Gray: the byte; colour: R + 2G + B, whose differences are shifted by 2 before their magnitude.
    auto sum = [&](const uint8_t* p) {
        return nChannels == 1 ? 4 * p[0] : p[idx[0]] + 2 * p[idx[1]] + p[idx[2]];
    };
    auto diff = [&](const uint8_t* a, const uint8_t* b) {
        const int d = sum(a) - sum(b);
        return nChannels == 1 ? std::abs(d) / 4 : std::abs(d >> 2);
    };
    for (int64_t r = 0; r < nHeight; ++r) {
        const uint8_t* row = pbySrc + r * nWidthStep;
        for (int64_t x = 1; x < nWidth; ++x) hx[x] += diff(row + x * nChannels, row + (x - 1) * nChannels);
        if (r == 0) continue;
        const uint8_t* above = row - nWidthStep;
        for (int64_t x = 0; x < nWidth; ++x) vx[x] += diff(row + x * nChannels, above + x * nChannels);
    }
    const int64_t n = nHeight;
    int64_t steady = 0, alternating = 0;
    for (int64_t x = 0; x < nWidth; ++x) {
        steady += (vx[x] + n / 2) / (n - 1) <= 10;
        alternating += (hx[x] + n / 2) / n >= 14;
    }
    *IsLinePair = steady >= Rounded(0.9 * static_cast<double>(nWidth)) &&
                  alternating >= Rounded(0.4 * static_cast<double>(nWidth));
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d IsLinePair=%d\n", LM_HERE, 1, *IsLinePair);
    return kCdcOk;
}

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
    const int64_t w = Rounded(a), back = static_cast<int64_t>(a);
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
            if (counters.p[x] < 3) {
                const int here = y(row + x * nChannels);
                const int d = std::abs(y(next + x * nChannels) - here);
                if (d < m && std::abs(pBgLine[x] - here) >= m) ++c;
                if (d >= m) ++counters.p[x];
            }
            busy += counters.p[x] > 0;
        }
        changed.p[r] = c;
        if (busy >= D) {
            measure = started && n >= F;
            started = false;
            break;
        }
        if (!started) {
            // The differing columns of the last (int)a lines; lines before 0 count 0.
            sum += c - (r - back >= 0 ? changed.p[r - back] : 0);
            if (sum >= E) {
                started = true;
                s = nChannels == 1 ? r : r + G;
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
    if (started) measure = true;
    int result = kCdcOk;
    if (measure && n > 0) {
        Ints fresh(static_cast<uint64_t>(nWidth));
        if (fresh.p == nullptr) return Fail(kCdcNoMemory);
        result = cdcGetLinePairsBackground(fresh.p, nWidth, pbySrc, nDepth, nChannels, nChannelSeq, nHeight,
                                           nWidthStep, nXRes, nYRes, s, std::min(nMeasureLines, n));
        if (result == kCdcOk) std::copy(fresh.p, fresh.p + nWidth, pBgLineCopy);
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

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
    if (centreEnd < rightStart)
        for (int64_t i = 1; i <= 63 && rightStart + i - 1 < nWidth; ++i)
            line[rightStart + i - 1] = (line[rightStart + i - 1] * static_cast<int32_t>(i)) >> 6;
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}
