// Fixed-size document search: the image resampled to 100 dpi (1 px = 0.01 in), its strong-gradient marks
// counted per column and row, and the document's borders taken as the first column (row) from each edge
// within the detection border whose count reaches 0.7 of the border's expected length. Results in source
// pixels, top-left origin.
#include "crop/CDCFixedSize.h"

#include <algorithm>
#include <cmath>

#include "core/debug.h"
#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCIDCard.h"
#include "crop/CDCResizeImage.h"

namespace {

constexpr uint32_t kLevelDump = 5;
// Returned when the scaled page cannot hold the kind's document size with its border band. A page
// that does fit but shows no matching borders gives kCdcOk with DoGetDoc left at 0, so callers
// must tell the two apart.
constexpr int kNotFitting = 106;

// Inches to whole pixels at 100 dpi, rounded to nearest for non-negative input: 3.37 in gives 337.
int Px(double inches) {
    return static_cast<int>(100.0 * inches + 0.5);
}

int Round(double v) {
    return static_cast<int>(v + 0.5);
}

// One axis of the search: the first position from each end, within `border` positions, whose count
// reaches `threshold`; found when the span lies in [0.9, 1.1) x size.
struct AxisBorders {
    bool found = false;
    // Inclusive positions. They are also filled in when both borders were seen but their span
    // misses the size test, so `found` must be checked before they are used.
    int first = 0, last = 0;
};

// Each end is scanned from the outside inward, so the outermost position that reaches the
// threshold wins over stronger ones further in. A border band of zero or less finds nothing.
AxisBorders FindAxis(const int32_t* count, int64_t n, int size, int border, int threshold) {
    AxisBorders a;
    if (border <= 0) return a;
    // A band wider than the axis is cut to n, which keeps both scans inside the count array.
    const int64_t reach = std::min<int64_t>(border, n);
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < reach && first < 0; ++i)
        if (count[i] >= threshold) first = i;
    for (int64_t i = n - 1; i >= n - reach && last < 0; --i)
        if (count[i] >= threshold) last = i;
    if (first < 0 || last < 0) return a;
    const int64_t span = last - first + 1;
    // With size 337 the limits round to 303 and 371, so spans of 303 to 370 pixels pass.
    a.found = span >= Round(0.9 * size) && span < Round(1.1 * size);
    a.first = static_cast<int>(first);
    a.last = static_cast<int>(last);
    return a;
}

}  // namespace

namespace {

// The fixed-size document on its page: the page at 100 dpi, its strong edges counted per column and
// row, and the columns and rows of the borders a document of the kind's size leaves (pixels of the page).
class BoundaryFixedSize {
  public:
    BoundaryFixedSize(int nKind, const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth,
                      int64_t nHeight, int64_t nStride, int lResolutionX, int lResolutionY)
        : kind_(nKind),
          src_(pSrc),
          bytes_(nBytes),
          seq_(nChannelSeq),
          width_(nWidth),
          height_(nHeight),
          stride_(nStride),
          fx_(static_cast<float>(lResolutionX) / 100.0f),
          fy_(static_cast<float>(lResolutionY) / 100.0f) {}

    // Returns kCdcOk whether or not a document is found. The five outputs are written only on
    // success, so the caller must have set their defaults.
    int run(double dDocLong, double dDocShort, double dDetectBorderL, double dDetectBorderS,
            int32_t* DoGetDoc, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY);

  private:
    int docSize(double dDocLong, double dDocShort, double dDetectBorderL, double dDetectBorderS);
    int scaledLum();
    int edgeCounts();

    const int kind_;
    // Borrowed from the caller and read while the page is resampled, so it has to stay valid until
    // run() returns.
    const uint8_t* src_;
    const int bytes_, seq_;
    const int64_t width_, height_, stride_;
    // Source pixels per 100 dpi pixel, 3.0 for a 300 dpi scan. run() multiplies by them to bring
    // the borders back to source pixels.
    const float fx_, fy_;
    // The document's size and border band at 100 dpi across (X) and down (Y) the page.
    double hBorder_ = 0, vBorder_ = 0;
    int sizeX_ = 0, sizeY_ = 0, borderX_ = 0, borderY_ = 0;
    // The working copies (luminance, edges) with pad_ around, step_ bytes a row.
    int64_t w_ = 0, h_ = 0, pad_ = 0, step_ = 0, rows_ = 0;
    CdcBlock<uint8_t> lum_{0, "pbyLum"};
    CdcBlock<uint8_t> edge_{0, "pbyEdge"};
    CdcBlock<int32_t> colCount_{0, "pnColCount"};
    CdcBlock<int32_t> rowCount_{0, "pnRowCount"};
    // Pixel (0, 0) of the page inside lum_, past the pad. It is null until scaledLum() has
    // allocated the block, and edgeCounts() reads through it.
    uint8_t* lumOrigin_ = nullptr;
};

// The kind's document size and border band, turned with the page.
int BoundaryFixedSize::docSize(double dDocLong, double dDocShort, double dDetectBorderL,
                               double dDetectBorderS) {
    double dl = 0, ds = 0, bl = 0, bs = 0;
    const int r = cdcGetLFSDocSize(kind_, nullptr, &dl, &ds, &bl, &bs, dDocLong, dDocShort, dDetectBorderL,
                                   dDetectBorderS);
    if (r != kCdcOk) return r;
    // The long side is laid along the longer page side, and a square page counts as landscape. An
    // 11 x 8.5 in document on a 3300 x 2550 page gets sizeX_ 1100 and sizeY_ 850.
    const bool landscape = width_ >= height_;
    const double hSize = landscape ? dl : ds, vSize = landscape ? ds : dl;
    hBorder_ = landscape ? bl : bs;
    vBorder_ = landscape ? bs : bl;
    sizeX_ = Px(hSize);
    sizeY_ = Px(vSize);
    borderX_ = Px(hBorder_);
    borderY_ = Px(vBorder_);
    return kCdcOk;
}

// The page's luminance at 100 dpi inside a pad as wide as the border bands.
int BoundaryFixedSize::scaledLum() {
    int r = cdcGetResizeInfo(width_, height_, 0, &w_, &h_, nullptr, fx_, fy_);
    if (r != kCdcOk) return r;
    // The pad comes out 12 to 19 pixels wider than the two bands together: bands of 0.5 in each
    // make 100, then 115 / 8 * 8 = 112, plus 4 = 116.
    pad_ = ((Px(hBorder_ + vBorder_) + 15) / 8 * 8) + 4;
    step_ = w_ + 2 * pad_;
    rows_ = h_ + 2 * pad_;
    if (!lum_.allocate(static_cast<uint64_t>(step_ * rows_))) return kCdcNoMemory;
    // Skips pad_ full rows and then pad_ columns, so neighbours up to pad_ pixels outside the page
    // still fall within the block.
    lumOrigin_ = lum_.p + pad_ * step_ + pad_;
    int cb = 0, cr = 0;
    cdcGetWBSteps(&cb, &cr);
    CDCResizeInputs in{};
    in.pStrip = src_;
    // Both pointers name the same padded plane, so no second buffer is needed.
    in.pOrg = lumOrigin_;
    in.pLum = lumOrigin_;
    in.fx = fx_;
    in.fy = fy_;
    in.nWBCbStep = cb;
    in.nWBCrStep = cr;
    in.nBits = 8;
    in.nBytes = bytes_;
    in.nChannelSeq = seq_;
    in.nSrcWidth = width_;
    // The whole page is handed over as a single strip.
    in.nStripHeight = height_;
    in.nSrcStep = stride_;
    in.nDstWidth = w_;
    in.nDstHeight = h_;
    in.nDstStep = step_;
    in.nDpi = 100;
    r = cdcResizeFromTwoInputs(in);
    if (r != kCdcOk) return r;
    MDBG_IMG(kLevelDump, lumOrigin_, static_cast<long>(w_), static_cast<long>(h_), static_cast<long>(step_),
             2, 100, 100, "LMCDC_LFS_ScaledImageLum.tif");
    return kCdcOk;
}

// The strong edges of the luminance, counted per column and per row.
int BoundaryFixedSize::edgeCounts() {
    const bool got = edge_.allocate(static_cast<uint64_t>(step_ * rows_));
    // The loop at the end of this method only increments the counters and nothing here clears
    // them, so it relies on allocate() handing over zeroed memory.
    const bool gotCols = colCount_.allocate(static_cast<uint64_t>(w_));
    const bool gotRows = rowCount_.allocate(static_cast<uint64_t>(h_));
    if (!got || !gotCols || !gotRows) return kCdcNoMemory;
    // The edge plane shares the pad and row step of the luminance plane, so one offset addresses
    // the same pixel in both.
    uint8_t* edgeOrigin = edge_.p + pad_ * step_ + pad_;
    CDCDocEdgesArgs edges{};
    edges.DoUseBackgroundLum = 0;
    edges.DoDetectHorizontal = 1;
    edges.nSideConsistent = 0;
    edges.nSideBand = 0;
    edges.src = lumOrigin_;
    edges.nSrcWidth = w_;
    edges.nSrcHeight = h_;
    edges.nSrcStep = step_;
    edges.dst = edgeOrigin;
    edges.W = w_;
    edges.H = h_;
    edges.nDstStep = step_;
    // The search runs without a known background: the found flag and the background values are
    // zero and the per-line pointers null, which leaves the two differences of 56 as the only
    // non-zero background inputs.
    edges.IsBgFound = 0;
    edges.BackgroundVal = 0;
    edges.BackgroundLumDiff = 56;
    edges.BackgroundLumVDiff = 56;
    edges.BackgroundValL = 0;
    edges.BackgroundValR = 0;
    edges.IsLinePair = 0;
    edges.pnSmpLineBg = nullptr;
    edges.pnSmpLineComBg = nullptr;
    const int r = cdcGetDocEdges(edges);
    if (r != kCdcOk) return r;
    MDBG_IMG(kLevelDump, edgeOrigin, static_cast<long>(w_), static_cast<long>(h_), static_cast<long>(step_),
             2, 100, 100, "LMCDC_LFS_edge.tif");
    // A strong pixel adds one to its column and one to its row, so a column count cannot exceed h_
    // nor a row count w_. Other bits in the edge byte are ignored.
    for (int64_t y = 0; y < h_; ++y)
        for (int64_t x = 0; x < w_; ++x)
            if (edgeOrigin[y * step_ + x] & kEdgeStrong) {
                ++colCount_.p[x];
                ++rowCount_.p[y];
            }
    return kCdcOk;
}

int BoundaryFixedSize::run(double dDocLong, double dDocShort, double dDetectBorderL, double dDetectBorderS,
                           int32_t* DoGetDoc, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    // The order matters: docSize() supplies the bands that set the pad in scaledLum(), which in
    // turn supplies the dimensions and the luminance that edgeCounts() works on.
    int r = docSize(dDocLong, dDocShort, dDetectBorderL, dDetectBorderS);
    if (r != kCdcOk) return r;
    r = scaledLum();
    if (r != kCdcOk) return r;
    // Tested only now because w_ and h_ come from the resampling step, yet before the edge pass so
    // that an unsuitable page skips that work.
    if (!cdcFitsDocSize(w_, sizeX_, borderX_) || !cdcFitsDocSize(h_, sizeY_, borderY_)) return kNotFitting;
    r = edgeCounts();
    if (r != kCdcOk) return r;
    // A column holds a vertical border, as long as the document is high: its count is measured against
    // the vertical size (and a row's against the horizontal one).
    const AxisBorders hx = FindAxis(colCount_.p, w_, sizeX_, borderX_, Round(0.7 * sizeY_));
    const AxisBorders vy = FindAxis(rowCount_.p, h_, sizeY_, borderY_, Round(0.7 * sizeX_));
    // Both axes must match, otherwise the outputs keep the full-page defaults. At 300 dpi, first
    // 20 and last 356 give X = 60 and SizeX = 337 * 3 = 1011; the min keeps the rounded box from
    // running past the page.
    if (hx.found && vy.found) {
        *DoGetDoc = 1;
        *X = static_cast<int32_t>(hx.first * fx_ + 0.5f);
        *SizeX = std::min(static_cast<int32_t>((hx.last - hx.first + 1) * fx_ + 0.5f),
                          static_cast<int32_t>(width_ - *X));
        *Y = static_cast<int32_t>(vy.first * fy_ + 0.5f);
        *SizeY = std::min(static_cast<int32_t>((vy.last - vy.first + 1) * fy_ + 0.5f),
                          static_cast<int32_t>(height_ - *Y));
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Out: DoGetDoc=%d, X=%d, Y=%d, SizeX=%d, SizeY=%d\n", LM_HERE,
         *DoGetDoc, *X, *Y, *SizeX, *SizeY);
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, kCdcOk);
    return kCdcOk;
}

}  // namespace

// A rejected parameter returns with the outputs untouched. Once the checks pass, the outputs are
// set to the full page with DoGetDoc 0, so a later failure or an unsuccessful search still leaves
// a usable box.
int cdcBoundaryRemoveFixedSize(int nKind, const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth,
                               int64_t nHeight, double dDocLong, double dDocShort, double dDetectBorderL,
                               double dDetectBorderS, int64_t nStride, int lResolutionX, int lResolutionY,
                               int32_t* DoGetDoc, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (nChannelSeq < 0 || nChannelSeq > 5 || nKind < 0 || nKind > 3)
        return cdcFail("Wrong parameters.", kCdcUnsupported);
    if (nBytes != 1 && nBytes != 3 && nBytes != 4) return cdcFail("Not support.", kCdcUnsupported);
    // The upper limit on width and height is there because the results are 32-bit.
    if (nWidth <= 0 || nHeight <= 0 || nStride <= 0 || pSrc == nullptr || DoGetDoc == nullptr ||
        X == nullptr || Y == nullptr || SizeX == nullptr || SizeY == nullptr || nWidth > INT32_MAX ||
        nHeight > INT32_MAX)
        return cdcFail("Wrong parameters.", kCdcWrongParam);
    if (lResolutionX < 50 || lResolutionY < 50) return cdcFail("Not support.", kCdcUnsupported);
    *DoGetDoc = 0;
    *X = *Y = 0;
    *SizeX = static_cast<int32_t>(nWidth);
    *SizeY = static_cast<int32_t>(nHeight);
    BoundaryFixedSize find(nKind, pSrc, nBytes, nChannelSeq, nWidth, nHeight, nStride, lResolutionX,
                           lResolutionY);
    return find.run(dDocLong, dDocShort, dDetectBorderL, dDetectBorderS, DoGetDoc, X, Y, SizeX, SizeY);
}

// Builds a pair of border patterns that are zero except at both ends. Each end value is the count
// a border must reach, taken from the length of the other axis because a border runs along it.
// Lengths 337 and 212 with ratio 0.7 and minimum 50 give 148 in A and 236 in B.
int cdcSetLFSDocPattern(int nKind, int, int32_t* pnPatternA, int nLengthA, int32_t* pnPatternB, int nLengthB,
                        double dRatio, int nMinimum) {
    // NaN needs its own test, since it compares false with `dRatio < 0`.
    if (nLengthA <= 0 || nLengthB <= 0 || pnPatternA == nullptr || pnPatternB == nullptr || nMinimum < 50 ||
        dRatio < 0 || std::isnan(dRatio))
        return cdcFail("Wrong arg.", kCdcWrongParam);
    if (nKind < 0 || nKind > 3) return cdcFail("Wrong parameters.", kCdcWrongParam);
    std::fill(pnPatternA, pnPatternA + nLengthA, 0);
    std::fill(pnPatternB, pnPatternB + nLengthB, 0);
    const int32_t a = std::max(Round(nLengthB * dRatio), nMinimum);
    const int32_t b = std::max(Round(nLengthA * dRatio), nMinimum);
    pnPatternA[0] = pnPatternA[nLengthA - 1] = a;
    pnPatternB[0] = pnPatternB[nLengthB - 1] = b;
    return kCdcOk;
}

namespace {

// The best shift of one reading direction over the summed profile v (already in reading order).
struct ShiftScore {
    // Zero means that no shift qualified.
    int64_t score = 0;
    int shift = 0;
};

// Places the pattern at each shift and scores the two positions where its ends land. Only
// pattern[0] and pattern[m - 1] are read, as the minimum counts for the two borders.
ShiftScore BestShift(const int32_t* v, int n, const int32_t* pattern, int m, int limit, int half) {
    // Only position q itself has to reach `need`; the neighbours within `half`, clipped to the
    // profile, just add weight. The -1 marks a rejected position, as distinct from a valid sum of
    // 0.
    auto border = [&](int64_t q, int32_t need) -> int64_t {
        if (q < 0 || q >= n || v[q] < need) return -1;
        int64_t sum = 0;
        for (int64_t j = std::max<int64_t>(q - half, 0); j <= std::min<int64_t>(q + half, n - 1); ++j)
            sum += v[j];
        return sum;
    };
    ShiftScore best;
    for (int k = 0; k <= 2 * limit; ++k) {
        // Tries shifts in the order 0, 1, -1, 2, -2 and so on up to the limit. Together with the
        // strict comparison below, this makes equal scores keep the shift closest to 0.
        const int s = (k % 2 == 1) ? (k + 1) / 2 : -(k / 2);
        const int64_t a = border(s, pattern[0]);
        const int64_t b = border(static_cast<int64_t>(s) + m - 1, pattern[m - 1]);
        if (a < 0 || b < 0) continue;
        if (a + b > best.score) {
            best.score = a + b;
            best.shift = s;
        }
    }
    return best;
}

}  // namespace

// Looks for the pattern in the sum of the two profiles, reading forward, reversed or both. The
// position is in reading order: with n = 400, m = 337 and direction -1, position 20 means the
// document runs from index 379 down to 43. A miss still returns kCdcOk, with *pnFound at 0.
int cdcDetectHistPosition(const int32_t* pnProfileA, const int32_t* pnProfileB, int n, int nDirection,
                          const int32_t* pnPattern, int m, int nShiftLimit, int nMargin, int nResolution,
                          int* pnFound, int* pnDirection, int* pnPosition, int* pnSize) {
    if (pnProfileA == nullptr || pnPattern == nullptr || m <= 0 || n < m - nMargin || nDirection < -1 ||
        nDirection > 1 || nShiftLimit < 0 || nMargin < 0 || nResolution < 50 || pnFound == nullptr ||
        pnDirection == nullptr || pnPosition == nullptr || pnSize == nullptr || n <= 0)
        return cdcFail("Wrong arg.", kCdcWrongParam);
    CdcBlock<int32_t> forward(static_cast<uint64_t>(n), "pnProfile");
    CdcBlock<int32_t> reversed(static_cast<uint64_t>(n), "pnProfileReversed");
    if (forward.p == nullptr || reversed.p == nullptr) return kCdcNoMemory;
    for (int i = 0; i < n; ++i) {
        // The second profile is optional; without it the first is used alone.
        forward.p[i] = pnProfileA[i] + (pnProfileB != nullptr ? pnProfileB[i] : 0);
        reversed.p[n - 1 - i] = forward.p[i];
    }
    // Half the scoring window, 0.01 in: at 200 dpi it is 2, so five positions are summed around
    // each border.
    const int half = Round(0.01 * nResolution);
    // With n = 400, margin 10, m = 337 and 100 dpi the limit is 400 + 20 - 337 + 100 = 183. An
    // nShiftLimit of 0 leaves it there, and a positive one can only lower it.
    int limit = n + 2 * nMargin - m + nResolution;
    if (nShiftLimit > 0) limit = std::min(limit, nShiftLimit);
    limit = std::max(limit, 0);
    *pnFound = 0;
    *pnDirection = 0;
    *pnPosition = 0;
    *pnSize = m;
    const int first = nDirection == -1 ? -1 : 1;
    // Direction 0 tries forward first and turns to reversed only if forward finds nothing, so the
    // two scores are never compared. With 1 or -1 the loop ends after that one direction.
    for (int dir : {first, -first}) {
        const ShiftScore s = BestShift(dir == 1 ? forward.p : reversed.p, n, pnPattern, m, limit, half);
        if (s.score > 0) {
            *pnFound = 1;
            *pnDirection = dir;
            *pnPosition = s.shift;
            break;
        }
        if (nDirection != 0) break;
    }
    return kCdcOk;
}
