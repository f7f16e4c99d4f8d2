// Stroke-based orientation of Chinese text. From the page (1-bit, 24-bit or 8-bit), the character
// contours (points and boxes relative to rowOffset, colOffset) and the skew in degrees, each character is
// cut out with 10-bit fixed-point sine and cosine, resampled bilinearly with 7-bit ramps and a product
// table, binarised (0 ink, 255 paper, 128 outside the page), measured (pen width, ink thirds) and handed
// to StrokeProc; its votes go to WideAngleArr at 0, 270, 180 and 90 until one bin passes 95.
#include "orientation/AOChineseProc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Array2D.h"
#include "core/debug.h"

namespace {

// Judges which way up Chinese characters stand and adds the votes to the caller's bins. Run sets
// the order: AOChinesePrepare sizes and fills one AOChineseBuffers, then for each contour
// AOChineseCutChar writes the turned character into work, AOChineseStrokeWidth measures it there,
// and StrokeProcWith turns pixels, pen width and ink cuts into votes. Each step needs what the one
// before left in work or word_. Frame limits come from F and S, derived from all contour boxes, so
// buffers and contour list must belong together.
constexpr const char* kFile = "AOChineseProc";
constexpr int kProductRows = 129, kProductCols = 256;
constexpr int kRunBins = 100, kLineBins = 256;
constexpr int kMaxFrame = 255;
constexpr int kStopVotes = 95;

const AOContour* Contours(const AOPList* list) {
    return static_cast<const AOContour*>(list->pItems);
}

// 270 becomes 0 and 300 becomes 30, while 180 stays 180. One subtraction is made, and NaN takes
// that branch too.
double ReduceAngle(double angle) {
    return !(angle < 270) ? angle - 270 : angle;
}

// The character of one call: its frame in the turned page, cut, measured and judged.
class ChineseOrientation {
  public:
    ChineseOrientation(uint8_t* image, int rowOffset, int colOffset, AOPList* contours, int width,
                       double angle, int height, int bytesPerLine, int colourCode, int32_t* bins)
        : image_(image),
          rowOffset_(rowOffset),
          colOffset_(colOffset),
          contours_(contours),
          width_(width),
          angle_(angle),
          height_(height),
          bytesPerLine_(bytesPerLine),
          colourCode_(colourCode),
          bins_(bins) {}

    // The result is that of the last character not skipped, so 3, 0, skipped gives 0. If the
    // preparation fails it has already released its buffers, and its code is returned with the
    // bins untouched.
    int Run() {
        MDBG(2, "", "", "[%s:%d] %s in \n", kFile, __LINE__, "AOChineseProc");
        int result =
            AOChinesePrepare(width_, height_, bytesPerLine_, colourCode_, angle_, contours_, image_, &b_);
        if (result == 0) {
            const int count = contours_ ? contours_->iCount : 0;
            bool stop = false;
            for (int num = 0; num < count && !stop; ++num) {
                int r = JudgeCharacter(num);
                if (r < 0) continue;
                result = r;
                stop = r > 0 && AddVotes();
            }
            for (int a : {0, 90, 180, 270})
                MDBG(2, "", "", "[%s:%d] WideAngleArr[%d]=%d \n", kFile, __LINE__, a, bins_[a]);
            AOChineseRelease(&b_);
        }
        MDBG(2, "", "", "[%s:%d] %s Out \n", kFile, __LINE__, "AOChineseProc");
        return result;
    }

  private:
    uint8_t* image_;
    int rowOffset_, colOffset_;
    AOPList* contours_;
    int width_;
    double angle_;
    int height_, bytesPerLine_, colourCode_;
    int32_t* bins_;
    AOChineseBuffers b_;
    AOWord word_{};
    int32_t votes_[4] = {};
    std::unique_ptr<AOStrokeCopies> copies_;  // allocated at the first character

    // Cut, measure and trace contour num: -1 when skipped, else StrokeProc's result.
    int JudgeCharacter(int num) {
        int cw = 0, ch = 0;
        // Must match the row length Prepare uses for rowStart: 1-bit pages drop the columns past
        // the last full byte, so 1003 becomes 1000.
        const int gw = colourCode_ == 1 ? (width_ & ~7) : width_;
        if (AOChineseCutChar(b_, angle_, rowOffset_, colOffset_, contours_, gw, height_, &cw, &ch, num) < 0)
            return -1;
        MDBG(2, "", "", "[%s:%d] #num %d \n", kFile, __LINE__, num);
        InitialAOWord(&word_);
        uint8_t* charImage = b_.work;
        const int S = static_cast<int>(b_.S);
        const int pen = AOChineseStrokeWidth(charImage, cw, ch, S, &word_);
        if (pen < 0) return -1;
        std::fill(votes_, votes_ + 4, 0);
        // Contour points per thousand frame pixels: 120 points in 30 by 40 give 100. The cutter
        // guarantees sides of at least 1, so the divisor is not 0.
        word_.density = static_cast<int32_t>(static_cast<int64_t>(Contours(contours_)[num].iPointCount) *
                                             1000 / (static_cast<int64_t>(cw) * ch));
        const size_t area = static_cast<size_t>(S) * S;
        if (!copies_) copies_ = std::make_unique<AOStrokeCopies>();
        // The sizes include the two paper columns and rows that the cutter paints beyond cw and
        // ch; the scratch starts at the third S by S block of work.
        return StrokeProcWith(*copies_, charImage, charImage + 2 * area, pen, cw + 2, ch + 2, S, &word_,
                              votes_, num);
    }

    // True when a bin passed 95: the remaining votes and contours are left.
    bool AddVotes() {
        // votes_ is not in rising order of angle: votes_[1] goes to bin 270 and votes_[3] to bin
        // 90.
        constexpr int kBin[4] = {0, 270, 180, 90};
        for (int k = 0; k < 4; ++k) {
            bins_[kBin[k]] += votes_[k];
            if (bins_[kBin[k]] > kStopVotes) return true;
        }
        return false;
    }
};

// Box extents of the list: spans over all boxes and the largest side of any box.
void ListExtents(const AOPList* list, int64_t* spanW, int64_t* spanH, int64_t* side) {
    *spanW = *spanH = *side = 0;
    const int n = list ? list->iCount : 0;
    if (n <= 0) return;
    const AOContour* c = Contours(list);
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (int i = 0; i < n; ++i) {
        minX = std::min<int64_t>(minX, c[i].iMinX);
        maxX = std::max<int64_t>(maxX, c[i].iMaxX);
        minY = std::min<int64_t>(minY, c[i].iMinY);
        maxY = std::max<int64_t>(maxY, c[i].iMaxY);
        *side = std::max({*side, static_cast<int64_t>(c[i].iMaxX) - c[i].iMinX,
                          static_cast<int64_t>(c[i].iMaxY) - c[i].iMinY});
    }
    *spanW = maxX - minX;
    *spanH = maxY - minY;
}

}  // namespace

void AOFillRamp(int64_t* values, long count, unsigned long step) {
    for (long i = 0; i < count; ++i) values[i] = static_cast<int64_t>(step) * i;
}

void AOFillProducts(int64_t** rows, long rowCount, long columnCount) {
    for (long i = 0; i < rowCount; ++i)
        for (long j = 0; j < columnCount; ++j) rows[i][j] = static_cast<int64_t>(i) * j;
}

// A converted page is freed, the caller's own image is not. Clearing the struct afterwards leaves
// a second call nothing to free.
int AOChineseRelease(AOChineseBuffers* b) {
    if (b->ownGray && b->gray) Free1D_UChar(&b->gray);
    if (b->work) Free1D_UChar(&b->work);
    if (b->ramps) Free1D_ULong(&b->ramps);
    if (b->products) Free2D_Long(&b->products);
    *b = AOChineseBuffers{};
    return 0;
}

// Clears out without freeing, so earlier buffers must be released first. The extents come before
// the allocations they size, and each failure releases what was obtained before returning its own
// code.
int AOChinesePrepare(int width, int height, int bytesPerLine, int colourCode, double angle,
                     const AOPList* contours, const uint8_t* image, AOChineseBuffers* out) {
    AOChineseBuffers& b = *out;
    b = AOChineseBuffers{};
    b.theta = ReduceAngle(angle);
    const double rad = b.theta * 0.017453292519943295;
    int64_t spanW, spanH, side;
    ListExtents(contours, &spanW, &spanH, &side);
    // The frame of a turned box is at most about 1.42 times its longer side, so half as much again
    // leaves room. Spans 400 and 100 give F 600.
    b.F = std::max(spanW + spanW / 2, spanH + spanH / 2);
    b.S = 2 * side;
    const uint64_t rampCount =
        static_cast<uint64_t>(std::max(height, 0)) + 3 + 2 * static_cast<uint64_t>(b.F);
    if (!Alloc1D_ULong(rampCount, &b.ramps)) return AOChineseRelease(&b), -1000;
    if (!Alloc2D_Long(kProductRows, kProductCols, &b.products)) return AOChineseRelease(&b), -2000;
    uint32_t cols = 0, rows = 0;
    if (colourCode == 1) {
        if (!BWToByteArray(image, &b.gray, width, height, bytesPerLine, &cols, &rows, 1))
            return AOChineseRelease(&b), -3000;
        b.ownGray = true;
    } else if (colourCode == 4) {
        if (!RGBToGraySubsample(image, &b.gray, width, height, &cols, &rows, 1))
            return AOChineseRelease(&b), -4000;
        b.ownGray = true;
    } else {
        b.gray = const_cast<uint8_t*>(image);
    }
    const uint64_t workBytes = std::max<uint64_t>(12 * static_cast<uint64_t>(b.S) * b.S, 1);
    if (!Alloc1D_UChar(workBytes, &b.work)) return AOChineseRelease(&b), -5000;
    std::memset(b.work, 255, workBytes);
    // Truncated 7-bit fixed point: 10 degrees give 126 and 22. The absolute values taken below
    // lose the sign of a cosine past 90 degrees.
    const int64_t c128 = static_cast<int64_t>(128 * std::cos(rad)),
                  s128 = static_cast<int64_t>(128 * std::sin(rad));
    int64_t* ramps = reinterpret_cast<int64_t*>(b.ramps);
    AOFillRamp(ramps + b.F + 1, b.F + 1, static_cast<unsigned long>(std::llabs(c128)));
    AOFillRamp(ramps, b.F + 1, static_cast<unsigned long>(std::llabs(s128)));
    const int gw = colourCode == 1 ? (width & ~7) : width;
    AOFillRamp(ramps + 2 * (b.F + 1), height + 1, static_cast<unsigned long>(gw));
    AOFillProducts(b.products, kProductRows, kProductCols);
    return 0;
}

int AORotateChar(const uint64_t* rampSin, const uint64_t* rampCos, const uint64_t* rowStart,
                 int64_t* const* products, const uint8_t* gray, uint8_t* charImage, int width, int height,
                 int stride, int row0, int col0, int firstRow, int lastRow, int firstCol, int lastCol,
                 int threshold) {
    const int64_t* sinR = reinterpret_cast<const int64_t*>(rampSin);
    const int64_t* cosR = reinterpret_cast<const int64_t*>(rampCos);
    for (int i = firstRow; i <= lastRow; ++i)
        for (int j = firstCol; j <= lastCol; ++j) {
            // u and v are the row and column distance from row0, col0 in 1/128 pixel. With steps
            // 126 and 22, pixel i 10, j 20 gives u = 1260 - 440 = 820 and v = 220 + 2520 = 2740:
            // row 6, column 21, both with fraction 52.
            const int64_t u = cosR[i] - sinR[j], v = sinR[i] + cosR[j];
            const int64_t sr = row0 + (u >> 7), sc = col0 + (v >> 7);
            uint8_t& out = charImage[static_cast<size_t>(i) * stride + j];
            // The last row and column are held back because the blend also reads sr + 1 and sc +
            // 1.
            if (sr < 0 || sr > height - 2 || sc < 0 || sc > width - 2) {
                out = 128;
                continue;
            }
            // The shift rounds down, so a negative u still leaves 0 to 127: -1 lies in cell -1
            // with fraction 127.
            const int64_t fy = u - 128 * (u >> 7), fx = v - 128 * (v >> 7);
            const uint8_t* p0 = gray + rowStart[sr] + sc;
            const uint8_t* p1 = gray + rowStart[sr + 1] + sc;
            // Both weight pairs sum to 128, so the total carries 128 * 128 = 2^14, which the shift
            // removes; four pixels of 200 give 200.
            const int64_t value = (fy * (products[fx][p1[1]] + products[128 - fx][p1[0]]) +
                                   (128 - fy) * (products[fx][p0[1]] + products[128 - fx][p0[0]])) >>
                                  14;
            out = value < threshold ? 0 : 255;
        }
    return 0;
}

int AOChineseCutChar(const AOChineseBuffers& b, double, int rowOffset, int colOffset, const AOPList* contours,
                     int width, int height, int* charWidth, int* charHeight, int num) {
    const AOContour& k = Contours(contours)[num];
    const int64_t L = static_cast<int64_t>(k.iMinX) + colOffset,
                  R = static_cast<int64_t>(k.iMaxX) + colOffset;
    const int64_t T = static_cast<int64_t>(k.iMinY) + rowOffset,
                  B = static_cast<int64_t>(k.iMaxY) + rowOffset;
    const int32_t w = k.iMaxX - k.iMinX, h = k.iMaxY - k.iMinY;
    const double prod =
        static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(w) * static_cast<uint32_t>(h)));
    // Skips boxes longer than 4 to 1: 40 by 10 gives 100 against 100 and stays, 41 by 10 gives 102
    // against about 101.2 and goes.
    if (2.0 * (w + h) > 5.0 * std::sqrt(prod)) return -1;
    if (L < 0 || T < 0 || R >= width || B >= height) return -1;
    const double rad = b.theta * 0.017453292519943295;
    const int64_t c = static_cast<int64_t>(1024 * std::cos(rad)),
                  s = static_cast<int64_t>(1024 * std::sin(rad));
    int64_t g, e, l, r;
    int t = 128;
    if (b.theta == 0) {
        g = T, e = B, l = L, r = R;
    } else {
        int maxInk = 0;
        // The limits equal 10000 pixels in 1/1024 units. A contour without points beats none of
        // them and is skipped by the null test below.
        int64_t minO = 10240000, maxO = -10240000, minP = 10240000, maxP = -10240000;
        const AOPoint *pMinO = nullptr, *pMaxO = nullptr, *pMinP = nullptr, *pMaxP = nullptr;
        for (int i = 0; i < k.iPointCount; ++i) {
            const AOPoint& p = k.pPoints[i];
            const int64_t pr = static_cast<int64_t>(rowOffset) + p.y,
                          pc = static_cast<int64_t>(colOffset) + p.x;
            if (pr >= 0 && pr < height && pc >= 0 && pc < width)
                maxInk = std::max<int>(maxInk, b.gray[b.rowStart()[pr] + pc]);
            // Offsets are left out here: they shift all points alike and so do not change which
            // one is outermost.
            const int64_t O = s * p.x + c * p.y, P = c * p.x - s * p.y;
            if (O < minO) minO = O, pMinO = &p;
            if (O > maxO) maxO = O, pMaxO = &p;
            if (P < minP) minP = P, pMinP = &p;
            if (P > maxP) maxP = P, pMaxP = &p;
        }
        if (!pMinO || !pMaxO || !pMinP || !pMaxP) return -1;
        auto row = [&](const AOPoint* p) { return (s * (p->x + colOffset) + c * (p->y + rowOffset)) >> 10; };
        auto col = [&](const AOPoint* p) { return (c * (p->x + colOffset) - s * (p->y + rowOffset)) >> 10; };
        g = row(pMinO), e = row(pMaxO), l = col(pMinP), r = col(pMaxP);
        // maxInk is the brightest grey met on the contour. The threshold is a quarter of it plus
        // 96, so 100 gives 121 and 255 gives 159.
        t = maxInk == 0 ? 128 : (maxInk + 384) >> 2;
    }
    // Both ends count and one pixel is added on each side: 10 to 39 gives 32.
    const int64_t cw = r - l + 3, chh = e - g + 3;
    // A frame that does not fit the character image, the ramps or 8-bit coordinates is skipped.
    const int64_t fit = std::min<int64_t>(std::min<int64_t>(b.S - 2, kMaxFrame - 2), b.F + 1);
    // A list with one 60 by 60 box gives S 120 and F 90, so fit is the least of 118, 253 and 91.
    // Two columns and rows of S are kept for the border below.
    if (cw < 1 || chh < 1 || cw > fit || chh > fit) return -1;
    *charWidth = static_cast<int>(cw);
    *charHeight = static_cast<int>(chh);
    // Turns the corner one pixel outside the frame back onto the page, the inverse of row and col
    // above; at angle 0 it is T - 1, L - 1.
    const int64_t row0 = ((g - 1) * c - (l - 1) * s) >> 10, col0 = ((g - 1) * s + (l - 1) * c) >> 10;
    const int S = static_cast<int>(b.S);
    AORotateChar(b.rampSin(), b.rampCos(), b.rowStart(), b.products, b.gray, b.work, width, height, S,
                 static_cast<int>(row0), static_cast<int>(col0), 0, *charHeight - 1, 0, *charWidth - 1, t);
    // work may still hold an earlier, larger character, so the border handed on to the stroke
    // tracer is repainted as paper.
    for (int i = 0; i < *charHeight + 2; ++i) {
        uint8_t* line = b.work + static_cast<size_t>(i) * S;
        if (i >= *charHeight)
            std::memset(line, 255, *charWidth + 2);
        else
            line[*charWidth] = line[*charWidth + 1] = 255;
    }
    return num + 1 < contours->iCount ? 1 : 0;
}

int AOChineseStrokeWidth(const uint8_t* img, int cw, int ch, int stride, AOWord* word) {
    int rowInk[kLineBins] = {}, colInk[kLineBins] = {}, hRun[kRunBins] = {}, vRun[kRunBins] = {};
    int total = 0, nH = 0, nV = 0;
    bool fits = cw <= kLineBins && ch <= kLineBins;
    // One pass of lines along (dr, dc): ink per line and run-length histogram.
    auto pass = [&](int lines, int len, bool rowsPass, int* ink, int* hist, int* n) {
        for (int a = 0; a < lines && fits; ++a) {
            int runLen = 0;
            // The extra turn at k == len closes a run that touches the edge.
            for (int k = 0; k <= len; ++k) {
                const bool black = k < len && img[rowsPass ? static_cast<size_t>(a) * stride + k
                                                           : static_cast<size_t>(k) * stride + a] == 0;
                if (black) {
                    ++ink[a];
                    if (rowsPass) ++total;
                    ++runLen;
                    continue;
                }
                if (runLen == 0) continue;
                if (runLen >= kRunBins)
                    fits = false;
                else
                    ++hist[runLen], ++*n;
                runLen = 0;
            }
        }
    };
    pass(ch, cw, true, rowInk, hRun, &nH);
    pass(cw, ch, false, colInk, vRun, &nV);
    if (!fits) return -1;
    const int third = total / 3;
    int colSum = 0, rowSum = 0, nCol = 0, nRow = 0;
    int32_t* colCuts[2] = {&word->colCut1, &word->colCut2};
    int32_t* rowCuts[2] = {&word->rowCut1, &word->rowCut2};
    for (int m = 0; m < kLineBins && (nCol < 2 || nRow < 2); ++m) {
        colSum += colInk[m];
        if (colSum >= third && nCol < 2) *colCuts[nCol++] = m, colSum -= third;
        rowSum += rowInk[m];
        if (rowSum >= third && nRow < 2) *rowCuts[nRow++] = m, rowSum -= third;
    }
    const int halfH = nH >> 1, halfV = nV >> 1;
    int hMed = 30, vMed = 30, sumH = 0, sumV = 0;
    // Each median is the first length at which the running count reaches half the runs: lengths 3,
    // 3, 4, 9 give 3. A direction with fewer than two runs has a half of 0 and keeps 30.
    for (int bin = 0; bin < kRunBins && !(sumH > halfH && sumV > halfV); ++bin) {
        if (sumH < halfH) {
            sumH += hRun[bin];
            if (sumH >= halfH) hMed = bin;
        }
        if (sumV < halfV) {
            sumV += vRun[bin];
            if (sumV >= halfV) vMed = bin;
        }
    }
    // Medians 6 and 9 give 9, but 5 and 20 give 5, so long strokes in one direction do not pass
    // for the pen width.
    return std::abs(hMed - vMed) <= 4 ? std::max(hMed, vMed) : std::min(hMed, vMed);
}

// The bins are added to, not cleared, and the array must reach index 270. The object and its
// buffers last for this one call.
int AOChineseProc(uint8_t* image, int rowOffset, int colOffset, void*, AOPList* contours, int width,
                  double angle, int height, int bytesPerLine, int colourCode, unsigned,
                  int32_t* WideAngleArr) {
    return ChineseOrientation(image, rowOffset, colOffset, contours, width, angle, height, bytesPerLine,
                              colourCode, WideAngleArr)
        .Run();
}
