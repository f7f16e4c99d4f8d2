// The measurements of a continuous form: paper-pixel counts per row and column, the span of a histogram
// above a threshold, dark hole runs next to the paper edge per row, the boundary between two feed holes,
// and content-edge counts per row. Rows and columns are pixels of the image given; counts accumulate.
#include <cstdlib>

#include "com/COMCommon.h"
#include "contform/CFPContFormPaperLib.h"
#include "core/debug.h"

namespace {

// Turns strips of 8-bit gray or colour pixels into numbers per row and column, then finds spans
// and hole boundaries in such numbers. The image measurements read pixels through one shared
// reader and add to arrays the caller owns and must have initialised, so several bands can be
// gathered in one array; the two searches only read arrays. Arguments are checked before anything
// is counted, and a refused call returns -2 or the failure of the channel lookup. A result of 1
// only says that the measurement ran; the searches report success in a separate found flag.
constexpr int kPaperLevel = 64;

int Wrong() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return -2;
}

// Reads the value and the channels of a pixel of a strip.
class Pixels {
  public:
    // Has to return 1 before a colour pixel is read, since it fills the channel offsets. Gray
    // skips the lookup, so its sequence number is not checked.
    int Init(int channels, int seq) {
        channels_ = channels;
        if (channels == 1) return 1;
        return comGetRGBChannelSequence(channels, seq, at_);
    }
    int Channels() const { return channels_; }
    // The weights add up to 4, so the value stays within 0..255: the pixel 235, 200, 180 gives
    // (235 + 400 + 180) >> 2 = 203.
    int Value(const uint8_t* p) const {
        return channels_ == 1 ? p[0] : (p[at_[0]] + 2 * p[at_[1]] + p[at_[2]]) >> 2;
    }
    // The three channel readers are for colour only; callers return early for gray, where these
    // offsets would reach into neighbouring pixels.
    int R(const uint8_t* p) const { return p[at_[0]]; }
    int G(const uint8_t* p) const { return p[at_[1]]; }
    int B(const uint8_t* p) const { return p[at_[2]]; }

  private:
    int channels_ = 1;
    int at_[4] = {0, 1, 2, 3};
};

// The stride is in bytes, and at depth 8 a row needs channels * width of them. The product is
// taken in 64 bits so that a large width cannot wrap and pass the check.
bool BadImage(const uint8_t* image, int depth, int channels, int width, int height, int stride) {
    return image == nullptr || depth != 8 || (channels != 1 && channels != 3 && channels != 4) ||
           width <= 0 || height <= 0 || int64_t(stride) < int64_t(channels) * width;
}

class Pixels;
int PrepareRows(Pixels& px, const uint8_t* image, int depth, int channels, int seq, int width, int height,
                int stride, const int32_t* rows);

// Logs the entry on construction but the result only through Out, so every return of a measurement
// has to go through Out to appear in the log.
struct Trace {
    Trace() { MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE); }
    int Out(int r) {
        MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
        return r;
    }
};

// The checks of a per-row measurement and the pixel reader of its strip: 1, or the failure.
int PrepareRows(Pixels& px, const uint8_t* image, int depth, int channels, int seq, int width, int height,
                int stride, const int32_t* rows) {
    if (BadImage(image, depth, channels, width, height, stride) || rows == nullptr) return Wrong();
    return px.Init(channels, seq);
}

}  // namespace

int cfpPositionHistogram(const uint8_t* pImage, int nDepth, int nChannels, int nColorSeq, int nWidth,
                         int nHeight, int nWidthStep, int32_t* pColumns, int32_t* pRows) {
    Trace t;
    if (BadImage(pImage, nDepth, nChannels, nWidth, nHeight, nWidthStep) ||
        (pColumns == nullptr && pRows == nullptr))
        return t.Out(Wrong());
    Pixels px;
    const int r = px.Init(nChannels, nColorSeq);
    if (r != 1) return t.Out(r);
    for (int y = 0; y < nHeight; ++y) {
        const uint8_t* p = pImage + int64_t(y) * nWidthStep;
        int32_t count = 0;
        for (int x = 0; x < nWidth; ++x, p += nChannels) {
            if (px.Value(p) < kPaperLevel) continue;
            ++count;
            if (pColumns != nullptr) ++pColumns[x];
        }
        if (pRows != nullptr) pRows[y] += count;
    }
    return t.Out(1);
}

int cfpGetPosition(const int32_t* pCounts, int nCount, int nHalf, int nThreshold, int nMinSpan, int* pnFound,
                   int* pnStart, int* pnEnd) {
    Trace t;
    auto put = [&](int found, int start, int end) {
        if (pnFound != nullptr) *pnFound = found;
        if (pnStart != nullptr) *pnStart = start;
        if (pnEnd != nullptr) *pnEnd = end;
    };
    // Preset before the checks, so a refused call and a search without a span both leave found 0
    // and the range 0..nCount.
    put(0, 0, nCount);
    if (nCount <= 0 || pCounts == nullptr || nThreshold < 0 || nHalf < 0 || pnFound == nullptr ||
        nMinSpan < 0 || (pnStart == nullptr && pnEnd == nullptr))
        return t.Out(Wrong());
    int start = -1, last = -1;
    for (int i = 0; i < nCount; ++i) {
        int64_t s = pCounts[i];
        // With nHalf 1 and threshold 5, the counts 0 0 9 9 0 between zeros give the sums 0 9 18 18
        // 9, hence the span [1, 5): the window widens a span by up to nHalf entries at each end.
        for (int k = 1; k <= nHalf; ++k) s += int64_t(pCounts[i + k]) + pCounts[i - k];
        if (s < nThreshold) continue;
        if (start < 0) start = i;
        // Sums below the threshold in between do not end the span; it reaches from the first
        // qualifying entry to the last.
        last = i;
    }
    if (start < 0) return t.Out(1);
    const int end = last + 1;
    if (nMinSpan > 0 && end - start < nMinSpan) return t.Out(1);
    put(1, start, end);
    return t.Out(1);
}

int cfpHolesHistogram(const uint8_t* pImage, int nDepth, int nChannels, int nColorSeq, int nWidth,
                      int nHeight, int nWidthStep, int nDirection, int nScanLength, int nPaperThreshold,
                      int nDarkThreshold, int nNeutralTolerance, int nMinRun, int nMaxRun, int32_t* pRows) {
    Trace t;
    Pixels px;
    if (const int r =
            PrepareRows(px, pImage, nDepth, nChannels, nColorSeq, nWidth, nHeight, nWidthStep, pRows);
        r != 1)
        return t.Out(r);
    // For direction -1 the image pointer must be at the rightmost pixel of the band, because
    // columns are then counted leftwards from it.
    const int64_t step = nDirection < 0 ? -int64_t(nChannels) : int64_t(nChannels);
    auto dark = [&](const uint8_t* p) {
        const int v = px.Value(p);
        if (v >= nDarkThreshold) return false;
        if (nChannels == 1) return true;
        return std::abs(px.R(p) - v) < nNeutralTolerance && std::abs(px.G(p) - v) < nNeutralTolerance &&
               std::abs(px.B(p) - v) < nNeutralTolerance;
    };
    auto fits = [&](int run) { return run >= nMinRun && run < nMaxRun; };
    for (int y = 0; y < nHeight; ++y) {
        const uint8_t* row = pImage + int64_t(y) * nWidthStep;
        int i = 0;
        while (i < nWidth && px.Value(row + i * step) < nPaperThreshold) ++i;
        // A row without paper is scanned from the start of the band instead of being skipped.
        if (i == nWidth) i = 0;
        // The scan stays inside the band.
        const int end = nScanLength < nWidth - i ? i + nScanLength : nWidth;
        int run = 0, best = 0;
        for (int q = i; q < end; ++q) {
            if (dark(row + q * step)) {
                ++run;
                continue;
            }
            if (fits(run) && run > best) best = run;
            run = 0;
        }
        // A run that touches the end of the scan has no lighter pixel to close it, so it is judged
        // here.
        if (fits(run) && run > best) best = run;
        if (fits(best)) pRows[y] += best;
    }
    return t.Out(1);
}

// Walks the runs in order and keeps only the previous accepted one and the mean spacing of the
// centres. The outputs are written only when the boundary is found, so the caller presets the
// found flag.
int cfpSeekHolePos(const int32_t* pValues, int nCount, int nHoles, int nThreshold, int nMinLength,
                   int nMaxLength, int* pnFound, int* pnPosition, int* pnSize) {
    Trace t;
    if (nCount <= 0 || nHoles <= 0 || pValues == nullptr || nMinLength >= nMaxLength || pnFound == nullptr ||
        pnPosition == nullptr || pnSize == nullptr)
        return t.Out(Wrong());
    int prevStart = -1, prevEnd = -1, accepted = 0;
    int64_t mean = 0;
    for (int i = 0; i < nCount;) {
        if (pValues[i] < nThreshold) {
            ++i;
            continue;
        }
        int k = i + 1;
        while (k < nCount && pValues[k] >= nThreshold) ++k;
        const int length = k - i;
        // A run of the wrong length is passed over without resetting the sequence, so the next
        // spacing spans the gap it leaves.
        if (length >= nMaxLength || length < nMinLength) {
            i = k + 1;
            continue;
        }
        const int c = (i + k + 1) / 2;
        const int p = (prevStart + prevEnd + 1) / 2;
        const int64_t d = c - p;
        const int j = accepted;
        if (j > 2) {
            // From the fourth hole on, the spacing must lie within 50 percent of the mean so far.
            // At mean 100 a missed hole gives d = 200, a deviation of 100 percent, and the search
            // ends without a find.
            if (mean < nMaxLength || mean <= 0 || std::llabs(d - mean) * 100 / mean > 50) return t.Out(1);
        }
        // Running mean over j spacings, with j / 2 added for rounding. The first hole has no
        // predecessor and adds none.
        if (j >= 1) mean = ((j / 2) + mean * (j - 1) + d) / j;
        // Here j holes are already accepted and the current run is hole j + 1, so the boundary
        // lies between the two.
        if (j == nHoles) {
            *pnFound = 1;
            *pnPosition = (p + c) / 2;
            *pnSize = ((prevEnd - prevStart) + length + 1) / 2;
            return t.Out(1);
        }
        prevStart = i;
        prevEnd = k;
        ++accepted;
        i = k + 1;
    }
    return t.Out(1);
}

int cfpEdgeHistogram(const uint8_t* pImage, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
                     int nWidthStep, int nPaperThreshold, int nMargin, int nStep, int nLumaThreshold,
                     int nChannelThreshold, int32_t* pRows) {
    Trace t;
    Pixels px;
    if (const int r =
            PrepareRows(px, pImage, nDepth, nChannels, nColorSeq, nWidth, nHeight, nWidthStep, pRows);
        r != 1)
        return t.Out(r);
    const int64_t ch = nChannels;
    auto steps = [&](const uint8_t* a, const uint8_t* b) {
        if (std::abs(px.Value(a) - px.Value(b)) >= nLumaThreshold) return true;
        if (ch == 1) return false;
        return std::abs(px.R(a) - px.R(b)) >= nChannelThreshold ||
               std::abs(px.G(a) - px.G(b)) >= nChannelThreshold ||
               std::abs(px.B(a) - px.B(b)) >= nChannelThreshold;
    };
    for (int y = 0; y < nHeight; ++y) {
        const uint8_t* row = pImage + int64_t(y) * nWidthStep;
        int first = -1, last = -1;
        for (int x = 0; x < nWidth; ++x) {
            if (px.Value(row + x * ch) < nPaperThreshold) continue;
            if (first < 0) first = x;
            last = x;
        }
        // Leaves out the margin and the step, so that the paper's own edge is not counted as
        // content: paper from 50 to 1849 with margin 10 and step 2 compares columns 62 to 1836.
        // Without paper the whole row is compared, which is when the columns beyond both sides are
        // read.
        const int start = first < 0 ? 0 : first + nMargin + nStep;
        const int end = last < 0 ? nWidth : last - nMargin - nStep;
        int32_t count = 0;
        for (int q = start; q < end; ++q) {
            const uint8_t* p = row + q * ch;
            if (steps(p, p - nStep * ch) || steps(p, p + nStep * ch)) ++count;
        }
        pRows[y] += count;
    }
    return t.Out(1);
}
