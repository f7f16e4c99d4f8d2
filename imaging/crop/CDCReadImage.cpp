// The read of an analysed document: the renderer's window of OutWidth x OutHeight output pixels, the
// margin the geometry added (inches at the page's dpi) taken off, the cut-corner test on the output
// mask, the background re-estimated from the gap above the document (levels 0..255), the page's records
// freed. The wrapper maps the engine's results to the library's codes.
#include "crop/CDCReadImage.h"

#include <algorithm>
#include <cstring>

#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCErodeDarkBorder.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCRender.h"

namespace {

// Returns the code it was given, so a check can log and return in one statement; cdcReadImage
// passes 0 and uses it for the log line alone.
int WrongParameters(int code) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return code;
}

// Bytes of an output pixel for a channel-order code: 4, 3, or 0 when refused.
int OutputChannels(int nChannels, int seq) {
    // A gray source keeps one byte and takes order 0 only. For colour the destination order alone
    // decides the size, so a 3-byte source can give 4-byte output and the reverse; order 0 is
    // refused there.
    if (nChannels == 1) return seq == 0 ? 1 : 0;
    if (seq == 2 || seq == 4 || seq == 5) return 4;
    if (seq == 1 || seq == 3) return 3;
    return 0;
}

// Moves the window (x, y, w, h) of rows `bpl` apart to the top-left corner, first row first.
void MoveToTopLeft(uint8_t* img, int64_t bpl, int ch, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (x == 0 && y == 0) return;
    // Row r is written from row y + r, which is the same row or a later one, so going upwards in r
    // never overwrites a row still to be read. With y == 0 source and target overlap within the
    // row, which is why this is memmove.
    for (int64_t r = 0; r < h; ++r)
        std::memmove(img + r * bpl, img + (y + r) * bpl + x * ch, static_cast<size_t>(w * ch));
}

// One read of one side. It works on the engine's shared records, not on copies, and run() deletes
// the contents of four of them at its end, so an object serves a single run(). The caller takes
// the results from the public fields afterwards.
class DocumentRead {
  public:
    // rear_ is initialised from pIn_, and members are initialised in the order of their
    // declaration, so rear_ has to stay declared after pIn_.
    DocumentRead(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t* pDst, int lDepth, int nChannels,
                 int lSrcChannelSeq, int lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                 int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine)
        : src_(pSrc),
          req_(pSrcReq),
          dst_(pDst),
          depth_(lDepth),
          ch_(nChannels),
          srcSeq_(lSrcChannelSeq),
          dstSeq_(lDstChannelSeq),
          w_(lSrcWidth),
          h_(lSrcHeight),
          reqRows_(lSrcHeightReq),
          bpl_(lSrcBytesPerLine),
          dbpl_(lDstBytesPerLine),
          pBg_(cdcGetBackgroundInfo()),
          pIn_(cdcGetInputInfo()),
          pInfo_(cdcGetCDCInfo()),
          pDoc_(cdcGetDocInfo()),
          pOut_(cdcGetOutputInfo()),
          rear_(pIn_->IsRearSide != 0) {}

    int run();
    // width and height start as the drawn window and shrink with each cut. They describe the
    // pixels that begin at the top-left of dst_, still spaced dbpl_ apart.
    int64_t docType = 0, width = 0, height = 0;
    int corners = 0;

  private:
    int render(bool* compensate);
    void margin(bool frontRule);
    void frontSize(int64_t* x, int64_t* y, int64_t* w, int64_t* h) const;
    int fixedSize();
    // The mark is kept per side, so a failed rear leaves the front's flag as it was.
    void failFlag() { (rear_ ? pInfo_->IsFailedB : pInfo_->IsFailedA) = 1; }

    const uint8_t* src_;
    const uint8_t* req_;
    uint8_t* dst_;
    int depth_, ch_, srcSeq_, dstSeq_;
    // bpl_ is the row distance of the strip and also of the requested rows; dbpl_ belongs to the
    // output alone.
    int64_t w_, h_, reqRows_, bpl_, dbpl_;
    CDCBackgroundInfo* pBg_;
    CDCInputInfo* pIn_;
    CDCInfo* pInfo_;
    CDCDocInfo* pDoc_;
    CDCOutputInfo* pOut_;
    bool rear_;
    // Set by run() before render(), because the window moves and the pixel addresses in margin()
    // and fixedSize() multiply by it.
    int outCh_ = 0;
    // Each cut adds its offset here, since the pixels move to the top-left while the mask stays as
    // it was drawn.
    int64_t wx_ = 0, wy_ = 0;  // the window's origin in the drawn output (and its mask)
};

// The front's kept size centred on the rectangle (x, y, w, h), when it fits in the output.
void DocumentRead::frontSize(int64_t* x, int64_t* y, int64_t* w, int64_t* h) const {
    // The rectangle grows or shrinks evenly about its centre: x = 60 with w = 1000 and a kept
    // width of 1040 gives x = 60 - 20 = 40. A start below 0 is set to 0, which shifts the window
    // off centre.
    const int64_t fw = pOut_->nFrontReadWidth, fh = pOut_->nFrontReadHeight;
    const int64_t cx = std::max<int64_t>(0, *x - (fw - *w) / 2),
                  cy = std::max<int64_t>(0, *y - (fh - *h) / 2);
    // Both directions must fit, otherwise the rectangle stays entirely as it was; a kept size of 0
    // means that there is none.
    if (fw > 0 && fh > 0 && cx + fw <= width && cy + fh <= height) {
        *x = cx;
        *y = cy;
        *w = fw;
        *h = fh;
    }
}

// Takes the margin off all four sides and, with frontRule, maintains the front size kept for the
// rear. A margin of 0 skips the cut but still updates the kept size, which is the case after
// fixedSize() has found a document.
void DocumentRead::margin(bool frontRule) {
    double& m = rear_ ? pInfo_->dOutMarginB : pInfo_->dOutMarginA;
    const bool refer = pInfo_->DoCropReferFront != 0;
    if (m > 0) {
        // Inches become pixels separately for each axis: 0.1 in at 300 dpi is 30 pixels, so a
        // width of 2000 becomes 1940 starting at x = 30.
        const int64_t ox = static_cast<int64_t>(pIn_->XResolution * m + 0.5);
        const int64_t oy = static_cast<int64_t>(pIn_->YResolution * m + 0.5);
        // A margin larger than the output still leaves one pixel inside it: width 50 with ox = 30
        // gives x = 30 and, from max(1, -10), a width of 1.
        int64_t x = std::min(ox, width - 1), y = std::min(oy, height - 1);
        int64_t nw = std::max<int64_t>(1, width - 2 * ox), nh = std::max<int64_t>(1, height - 2 * oy);
        // Cleared so that the same margin is not taken off again.
        m = 0;
        // The rear follows the front's size only when IsFrontSizeKept is set, which fixedSize()
        // does after finding a document on a front side.
        if (frontRule && rear_ && refer && pOut_->IsFrontSizeKept) frontSize(&x, &y, &nw, &nh);
        MoveToTopLeft(dst_, dbpl_, outCh_, x, y, nw, nh);
        wx_ += x;
        wy_ += y;
        width = nw;
        height = nh;
    }
    if (!frontRule) return;
    // The front leaves its final size for the rear. Any other read sets it to 0, after frontSize()
    // has had its chance to use it, so a later page does not inherit it.
    if (!rear_ && refer) {
        pOut_->nFrontReadWidth = width;
        pOut_->nFrontReadHeight = height;
    } else {
        pOut_->nFrontReadWidth = 0;
        pOut_->nFrontReadHeight = 0;
    }
}

// The document of fixed size within the output, seen with at most 0.04 in of the margin round it; a found
// document is moved to the top-left and replaces the margin.
int DocumentRead::fixedSize() {
    // A reference, because a found document sets the side's margin to 0, and margin(true), which
    // runs next, then has nothing more to cut.
    double& m = rear_ ? pInfo_->dOutMarginB : pInfo_->dOutMarginA;
    int64_t ex = 0, ey = 0;
    // Only the part of the margin beyond 0.04 in is hidden from the search: 0.1 in at 300 dpi
    // hides 18 of the 30 pixels and leaves 12 visible.
    if (m > 0.04) {
        ex = static_cast<int64_t>(pIn_->XResolution * (m - 0.04) + 0.5);
        ey = static_cast<int64_t>(pIn_->YResolution * (m - 0.04) + 0.5);
    }
    // If hiding that part would leave no pixel in either direction, the search gets the whole
    // output instead.
    if (width - 2 * ex < 1 || height - 2 * ey < 1) ex = ey = 0;
    // The value is 1 only for a side with its DoGetBackground flag set, its IsLinePair flag clear
    // and a background level of 64 or less.
    const int dark = (rear_ ? pBg_->DoGetBackgroundB : pBg_->DoGetBackgroundA) &&
                     !(rear_ ? pBg_->IsLinePairB : pBg_->IsLinePairA) &&
                     (rear_ ? pBg_->BackgroundValB : pBg_->BackgroundValA) <= 64;
    int64_t found = 0, type = 0, X = 0, Y = 0, SX = width - 2 * ex, SY = height - 2 * ey;
    MDBG(0x80000003, "", "", "[%s:%d] %s LMLaminatorFixedSize\n", LM_HERE);
    CDCFixedSizeCoreArgs fixed{};
    // The search starts at the inner window but steps by the full output row, so the position it
    // reports is relative to (ex, ey).
    fixed.pSrc = dst_ + ey * dbpl_ + ex * outCh_;
    fixed.nBitsPerSample = 8;
    fixed.nBytes = outCh_;
    fixed.nChannelSeq = dstSeq_;
    fixed.nWidth = SX;
    fixed.nHeight = SY;
    fixed.dDocLong = pInfo_->DetectDocLong;
    fixed.dDocShort = pInfo_->DetectDocShort;
    fixed.dDetectBorderL = pInfo_->DetectDocBorderL;
    fixed.dDetectBorderS = pInfo_->DetectDocBorderS;
    fixed.nStride = dbpl_;
    fixed.lResolutionX = pIn_->XResolution;
    fixed.lResolutionY = pIn_->YResolution;
    fixed.nUnused = dark;
    fixed.DoGetDoc = &found;
    fixed.DocType = &type;
    fixed.X = &X;
    fixed.Y = &Y;
    fixed.SizeX = &SX;
    fixed.SizeY = &SY;
    fixed.lDoClip = 0;
    fixed.DetectDocType = pInfo_->DetectDocType;
    const int r = LMLaminatorFixedSize(fixed);
    // A failure or no document leaves the margin and the pixels as they are, and margin(true) then
    // cuts the page in the ordinary way unless the code is a failure.
    if (r < kCdcOk || !found) return r;
    docType = type;
    // Back from the searched window to coordinates of the whole output.
    X += ex;
    Y += ey;
    // A rectangle starting outside the output loses the outside part, not its far edge: X = -5
    // with SX = 1000 becomes X = 0 with SX = 995.
    if (X < 0) {
        SX += X;
        X = 0;
    }
    if (Y < 0) {
        SY += Y;
        Y = 0;
    }
    SX = std::min(SX, width - X);
    SY = std::min(SY, height - Y);
    // Nothing of the rectangle lies in the output. Returning before m is cleared leaves the margin
    // for margin(true).
    if (SX < 1 || SY < 1) return r;
    m = 0;
    const bool refer = pInfo_->DoCropReferFront != 0;
    // Has to come before margin(true), which sets the kept front size to 0 on the rear.
    if (rear_ && refer) frontSize(&X, &Y, &SX, &SY);
    MoveToTopLeft(dst_, dbpl_, outCh_, X, Y, SX, SY);
    wx_ += X;
    wy_ += Y;
    width = SX;
    height = SY;
    pOut_->IsFrontSizeKept = !rear_ && refer ? 1 : 0;
    return r;
}

// The document rendered into the output (with or without the background switch), then its margins,
// the fixed-size cut, the erosion and the cut corners; *compensate when the background is compensated.
int DocumentRead::render(bool* compensate) {
    int result = kCdcOk;
    const CDCRenderArgs args{pBg_, pIn_,    pInfo_, pDoc_,   pOut_, src_, dst_, 8,
                             ch_,  srcSeq_, outCh_, dstSeq_, w_,    h_,   bpl_, dbpl_};
    if (pInfo_->DoSwitchBackground) {
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcGetOutputImageWithBgSwitch\n", LM_HERE);
        result = cdcGetOutputImageWithBgSwitch(args);
    } else {
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcGetOutputImage\n", LM_HERE);
        result = cdcGetOutputImage(args);
    }
    // Taken from the record whatever the result, so width and height are set even when drawing
    // fails and the steps below are skipped.
    width = pOut_->OutWidth;
    height = pOut_->OutHeight;
    *compensate = false;
    // Results of 2 and above keep their picture and lose only the margin. With frontRule false the
    // front size kept for the rear is not touched, and the fixed-size search, the erosion, the
    // corner test and the compensation are left out.
    if (result >= 2) {
        margin(false);
    } else if (result == kCdcOk) {
        // 106 (the page does not fit the document) reads on as a page without one.
        if (pInfo_->DetectDocType != 0 || (pInfo_->DetectDocLong > 0 && pInfo_->DetectDocShort > 0))
            result = std::min(fixedSize(), kCdcOk);
        if (result >= kCdcOk) {
            margin(true);
            // Modes 1, 2 and 5 erode here; other values do nothing at this point. The mask is
            // entered at (wx_, wy_) so that it lines up with the pixels already moved to the
            // top-left.
            const int e = pInfo_->DoErodeDarkBorder;
            if (e == 1 || e == 2 || e == 5)
                result =
                    cdcErodeReadPage(pBg_, pIn_, pInfo_, rear_, dst_, outCh_, dstSeq_, width, height, dbpl_,
                                     pOut_->pbyOutMaskROI == nullptr
                                         ? nullptr
                                         : pOut_->pbyOutMaskROI + wy_ * pOut_->nOutMaskROIStep + wx_,
                                     pOut_->nOutMaskROIStep);
        }
        if (result == kCdcOk && pInfo_->doDetectDocCutCorners && width > 0 && height > 0 &&
            pOut_->pbyOutMaskROI != nullptr) {
            MDBG(0x80000003, "", "", "[%s:%d] %s cdcDetectOutOfDocumentCorners\n", LM_HERE);
            // The tested corner has legs of 0.57 in, 171 pixels at 300 dpi. The call's code
            // becomes the result of the read, so a failure here also prevents the compensation.
            result = cdcDetectOutOfDocumentCorners(
                &corners, pOut_->pbyOutMaskROI + wy_ * pOut_->nOutMaskROIStep + wx_, width, height,
                pOut_->nOutMaskROIStep, static_cast<int64_t>(pIn_->XResolution * 0.57 + 0.5), 0.8,
                static_cast<int64_t>(pIn_->YResolution * 0.57 + 0.5));
        }
        *compensate = result == kCdcOk;
    }
    return result;
}

// The checks come first and return before the page's records are deleted; a read that passes them
// deletes the records whether drawing succeeded or not.
int DocumentRead::run() {
    if (depth_ != 8 || (ch_ != 1 && ch_ != 3 && ch_ != 4) || srcSeq_ < 0 || srcSeq_ > 5 || dstSeq_ < 0 ||
        dstSeq_ > 5)
        return WrongParameters(kCdcUnsupported);
    // A read without output needs neither a buffer nor a row length.
    if (!pInfo_->IsNoOutput && (dbpl_ <= 0 || dst_ == nullptr)) return WrongParameters(kCdcWrongParam);
    // A missing strip is not an error: pointer and row count are cleared together, and the
    // compensation below is then skipped.
    if (w_ <= 0 || h_ <= 0 || bpl_ <= 0 || src_ == nullptr) {
        src_ = nullptr;
        h_ = 0;
    }
    if (reqRows_ <= 0 || req_ == nullptr) {
        req_ = nullptr;
        reqRows_ = 0;
    }
    outCh_ = OutputChannels(ch_, dstSeq_);
    if (outCh_ == 0) {
        failFlag();
        return WrongParameters(kCdcUnsupported);
    }
    // The mask of an earlier read is released before drawing. Clearing the pointer also keeps the
    // corner test from using old data when no new mask is made.
    if (pOut_->pbyOutMaskROI != nullptr) {
        FreeMemoryInternal(pOut_->pbyOutMaskROI);
        pOut_->pbyOutMaskROI = nullptr;
    }
    pOut_->nOutMaskROIStep = 0;
    // MapReadResult() turns -102 into -4005 with a reset of the engine.
    if (pOut_->OutWidth <= 0 || pOut_->OutHeight <= 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        failFlag();
        return -102;
    }
    MDBG(0x80000003, "", "", "[%s:%d] %s cdcSetTopImageNext\n", LM_HERE);
    cdcSetTopImageNext(pIn_, req_, reqRows_, bpl_);
    int result = kCdcOk;
    // Starts true so that a read without output still updates the background levels; otherwise
    // render() decides.
    bool compensate = true;
    if (pInfo_->IsNoOutput) {
        MDBG(0x80000003, "", "", "[%s:%d] %s Set with no output image buffer.\n", LM_HERE);
    } else {
        result = render(&compensate);
    }
    // Read before cdcDeleteCDCInfo() gets the record that holds this flag.
    if (pInfo_->IsNoOutput) width = height = 0;
    if (compensate && src_ != nullptr) {
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcBgCompensation\n", LM_HERE);
        // Replaces the earlier result without hiding a failure, because compensate is true only
        // when that result was kCdcOk.
        result = cdcBgCompensation(pBg_, pIn_, pInfo_, src_, 8, ch_, srcSeq_, w_, h_, bpl_);
    }
    cdcDeleteInputInfo(pIn_);
    cdcDeleteCDCInfo(pInfo_);
    cdcDeleteDocInfo(pDoc_);
    cdcDeleteOutputInfo(pOut_);
    // Positive codes such as 102 and 103 do not mark the side as failed.
    if (result < 1) failFlag();
    return result;
}

}  // namespace

// Runs one DocumentRead and copies its results out, also when it failed; each output pointer may
// be null. An early refusal reports sizes of 0.
int LMReadCDCImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t* pDst, int lDepth, int nChannels,
                   int lSrcChannelSeq, int lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                   int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine,
                   int64_t* plDetectedDocType, int64_t* plDstWidth, int64_t* plDstHeight,
                   int64_t* plHaveCorners) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    DocumentRead r(pSrc, pSrcReq, pDst, lDepth, nChannels, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                   lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lDstBytesPerLine);
    const int result = r.run();
    MDBG(0x80000003, "", "", "[%s:%d] %s DetectedDocType=%d\n", LM_HERE, static_cast<int>(r.docType));
    MDBG(0x80000003, "", "", "[%s:%d] %s DstWidth=%d\n", LM_HERE, static_cast<int>(r.width));
    MDBG(0x80000003, "", "", "[%s:%d] %s nDstHeight=%d\n", LM_HERE, static_cast<int>(r.height));
    MDBG(0x80000003, "", "", "[%s:%d] %s nHaveCutCorners=%d\n", LM_HERE, r.corners);
    if (plDetectedDocType != nullptr) *plDetectedDocType = r.docType;
    if (plDstWidth != nullptr) *plDstWidth = r.width;
    if (plDstHeight != nullptr) *plDstHeight = r.height;
    if (plHaveCorners != nullptr) *plHaveCorners = r.corners;
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Passes the page through without crop or rotation, changing only the channel order, and then
// clears the engine's records. An early return leaves the records as they were.
int cdcResetCDCPage(const uint8_t* src, uint8_t* dst, int depth, int nChannels, int srcSeq, int dstSeq,
                    int64_t width, int64_t height, int64_t srcBytesPerLine, int64_t dstBytesPerLine) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    // An empty source is accepted: no pixels are copied and the call just clears the records,
    // though dst must still be valid.
    if (width <= 0 || src == nullptr || srcBytesPerLine <= 0 || height <= 0) height = 0;
    if (dst == nullptr || dstBytesPerLine <= 0) return WrongParameters(kCdcWrongParam);
    if (depth != 8) return kCdcUnsupported;
    if (nChannels != 1 && nChannels != 3 && nChannels != 4) return kCdcWrongParam;
    cdcSetTopImageNext(cdcGetInputInfo(), nullptr, 0, 0);
    if (height > 0) {
        if (srcSeq == dstSeq || nChannels == 1) {
            // The shorter of the two rows is copied, so neither buffer's row length is exceeded;
            // memmove allows dst to be src.
            const size_t row = static_cast<size_t>(std::min(srcBytesPerLine, dstBytesPerLine));
            for (int64_t y = 0; y < height; ++y)
                std::memmove(dst + y * dstBytesPerLine, src + y * srcBytesPerLine, row);
        } else {
            const int outCh = OutputChannels(nChannels, dstSeq);
            int si[4], di[4];
            if (outCh == 0 || cdcGetRGBChannelSequence(nChannels, srcSeq, si) != kCdcOk ||
                cdcGetRGBChannelSequence(outCh, dstSeq, di) != kCdcOk)
                return WrongParameters(kCdcUnsupported);
            // Limited to whole pixels that fit both rows: 100 pixels of 3 bytes into rows of 360
            // bytes at 4 bytes each gives min(100, 100, 90) = 90.
            const int64_t w = std::min({width, srcBytesPerLine / nChannels, dstBytesPerLine / outCh});
            auto convert = [&](int64_t y, int64_t x) {
                const uint8_t* s = src + y * srcBytesPerLine + x * nChannels;
                // All samples are taken before the first write, so a pixel can be converted on top
                // of itself.
                const uint8_t p[4] = {s[si[0]], s[si[1]], s[si[2]], s[si[3]]};
                uint8_t* d = dst + y * dstBytesPerLine + x * outCh;
                d[di[0]] = p[0];
                d[di[1]] = p[1];
                d[di[2]] = p[2];
                if (outCh == 4) d[di[3]] = p[3];
            };
            // In place the conversion runs forwards unless the output pixel or row is the larger one.
            if (outCh <= nChannels && dstBytesPerLine <= srcBytesPerLine) {
                for (int64_t y = 0; y < height; ++y)
                    for (int64_t x = 0; x < w; ++x) convert(y, x);
            } else {
                // From 3 to 4 bytes, pixel 1 is written to bytes 4 to 7, which covers the start of
                // source pixel 2 at bytes 6 to 8; pixel 2 must therefore be converted first.
                for (int64_t y = height; y-- > 0;)
                    for (int64_t x = w; x-- > 0;) convert(y, x);
            }
        }
    }
    cdcDeleteInputInfo(cdcGetInputInfo());
    cdcDeleteCDCInfo(cdcGetCDCInfo());
    cdcDeleteDocInfo(cdcGetDocInfo());
    cdcDeleteOutputInfo(cdcGetOutputInfo());
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, kCdcOk);
    return kCdcOk;
}

namespace {

// The band above the document's top border where the background is sampled (rows of the carried rows
// and the strip, columns of the strip), the middle columns [c0, c0 + F) left out.
struct TopBand {
    // r0 counts through the carried rows first and continues into the strip, so row n is the
    // strip's row 0.
    int64_t r0 = 0, x0 = 0, h = 0, w = 0, c0 = 0, F = 0;
};

// Sizes in inches are scaled to source pixels. With a sample resolution of 100 and a scale of 3,
// the height G is 45, the half width l is 240 and the omitted middle F is 150 columns. Returns
// false, with b untouched, when no band remains.
bool TopBandOf(const CDCInfo* pInfo, int64_t n, int64_t lSrcWidth, int64_t lSrcHeight, TopBand* b) {
    const double D = static_cast<double>(pInfo->SampleResolution);
    int64_t G = static_cast<int64_t>(0.15 * pInfo->fSampleScaleY * D + 0.5);
    int64_t l = static_cast<int64_t>(0.8 * pInfo->fSampleScaleX * D + 0.5);
    const int64_t F = static_cast<int64_t>(0.5 * pInfo->fSampleScaleX * D + 0.5);
    const int64_t c0 = lSrcWidth / 2 - F / 2;
    if (G == 0 || l == 0) return false;
    // The band ends 0.25 in plus dTopOffset above the border, to stay clear of it: border row 400,
    // n = 100 and no offset give r0 = 500 - 75 - 45 = 380, so rows 380 to 424.
    int64_t r0 = pInfo->nBorderPos_T_Y + n -
                 static_cast<int64_t>((0.25 + pInfo->dTopOffset) * pInfo->fSampleScaleY * D + 0.5) - G;
    // Rows before the first carried one do not exist, so the band gets shorter: r0 = -10 with G =
    // 45 becomes r0 = 0 with G = 35.
    if (r0 < 0) {
        G += r0;
        r0 = 0;
    }
    const int64_t bandH = std::max<int64_t>(0, std::min(G, n + lSrcHeight - r0));
    // The band is centred on the border point's column. Near the left edge the half width becomes
    // that column, so it stays centred: column 100 gives x0 = 0 and a width of 200.
    int64_t x0 = pInfo->nBorderPos_T_X - l;
    if (x0 < 0) {
        x0 = 0;
        l = pInfo->nBorderPos_T_X;
    }
    // At the right edge x0 stays and the width shrinks: for 2550 columns, x0 = 2260 and l = 240, l
    // becomes 145 and the band 290 columns wide.
    if (x0 + 2 * l > lSrcWidth) l = (lSrcWidth - x0) / 2;
    const int64_t bandW = 2 * l;
    if (bandH <= 0 || bandW <= 0) return false;
    b->r0 = r0;
    b->x0 = x0;
    b->h = bandH;
    b->w = bandW;
    b->c0 = c0;
    b->F = F;
    return true;
}

}  // namespace

// Averages the accepted pixels of the band from TopBandOf() and mixes the mean into the side's
// three background levels. Returns kCdcOk also when the conditions rule the update out, and 103
// when there is no usable band.
int cdcBgCompensation(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, const uint8_t* pSrc, int,
                      int nChannels, int lSrcChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                      int64_t lSrcBytesPerLine) {
    MDBG(0x80000004, "", "", "[%s:%d] %s In\n", LM_HERE);
    const bool rear = pIn->IsRearSide != 0;
    const double yres = pIn->YResolution;
    // There must be enough gap above the document. At 300 dpi a border at row 45 is 0.15 in, and
    // with a gap of 0.5 in the sum of 0.65 is too little; row 90 gives 0.8 and goes on.
    if ((rear ? pBg->IsLinePairB : pBg->IsLinePairA) || pIn->IsFirstStrip || pIn->IsPageMode ||
        pIn->SzEOPGap <= 0.35 || yres <= 0 || pInfo->nBorderPos_T_Y / yres + pIn->SzEOPGap <= 0.7)
        return kCdcOk;
    auto none = []() {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! No background.\n", LM_HERE);
        return 103;
    };
    if ((nChannels != 1 && nChannels != 3 && nChannels != 4) || lSrcWidth < 1 ||
        lSrcBytesPerLine < lSrcWidth * nChannels)
        return none();
    int idx[4] = {0, 0, 0, 0};
    if (nChannels > 1) {
        const int r = cdcGetRGBChannelSequence(nChannels, lSrcChannelSeq, idx);
        if (r != kCdcOk) return r;
    }
    // The carried rows are stepped through with lSrcBytesPerLine, so they must have the strip's
    // layout. Without a pointer n is 0 and the band lies in the strip alone.
    const uint8_t* carried = rear ? pIn->pTopExImageB : pIn->pTopExImageA;
    const int64_t n =
        carried != nullptr ? std::max<int64_t>(0, rear ? pIn->nTopExImageBLines : pIn->nTopExImageALines) : 0;
    TopBand tb;
    if (!TopBandOf(pInfo, n, lSrcWidth, lSrcHeight, &tb)) return none();
    const int64_t r0 = tb.r0, x0 = tb.x0, bandH = tb.h, bandW = tb.w, c0 = tb.c0, F = tb.F;
    CdcBlock<uint8_t> band(static_cast<uint64_t>(bandH * bandW), "pBgRegion");
    if (band.p == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(bandH * bandW));
        return kCdcNoMemory;
    }
    // Without column flags a row of 255 stands in, so that no column is excluded; with flags the
    // block has size 0.
    CdcBlock<uint8_t> ones(pIn->pbyPOI == nullptr ? static_cast<uint64_t>(lSrcWidth) : 0, "pPOINow");
    if (pIn->pbyPOI == nullptr) {
        if (ones.p == nullptr) return kCdcNoMemory;
        std::memset(ones.p, 255, static_cast<size_t>(lSrcWidth));
    }
    const uint8_t* flags = pIn->pbyPOI != nullptr ? pIn->pbyPOI : ones.p;
    // A reference, so the blend below changes the record. During the loop it still holds the old
    // level, which the pixels are compared with.
    int& val = rear ? pBg->BackgroundValB : pBg->BackgroundValA;
    const int diff = rear ? pBg->BackgroundLumDiffB : pBg->BackgroundLumDiffA;
    int64_t count = 0, sum = 0;
    for (int64_t y = 0; y < bandH; ++y) {
        const int64_t row = r0 + y;
        const uint8_t* line =
            row < n ? carried + row * lSrcBytesPerLine : pSrc + (row - n) * lSrcBytesPerLine;
        for (int64_t x = 0; x < bandW; ++x) {
            const uint8_t* p = line + (x0 + x) * nChannels;
            // Integer luminance: the weights add up to 1023 and the shift divides by 1024, so pure
            // white gives 254.
            const int v = nChannels == 1
                              ? p[0]
                              : std::min(255, (306 * p[idx[0]] + 601 * p[idx[1]] + 116 * p[idx[2]]) >> 10);
            band.p[y * bandW + x] = static_cast<uint8_t>(v);
            const int64_t col = x0 + x;
            // Left out are the middle columns, columns with flag 0 and pixels too far from the
            // present level. With a level of 200 and diff = 10, values from 185 to 215 count, so
            // outliers do not pull the mean.
            if ((col >= c0 && col < c0 + F) || flags[col] == 0 || std::abs(val - v) >= diff + 6) continue;
            ++count;
            sum += v;
        }
    }
    // With no accepted pixel the levels stay as they are, and the division by zero is avoided.
    if (count > 0) {
        const int64_t mean = sum / count;
        auto blend = [&](int& old) {
            // The new mean weighs 60 percent: an old level of 200 and a mean of 210 give 80 + 126
            // = 206.
            old = static_cast<int>(old * 0.4 + static_cast<double>(mean) * 0.6 + 0.5);
        };
        blend(val);
        blend(rear ? pBg->BackgroundValLB : pBg->BackgroundValLA);
        blend(rear ? pBg->BackgroundValRB : pBg->BackgroundValRA);
        MDBG(0x80000004, "", "", "[%s:%d] %s BackgroundVal=%d, BackgroundValL=%d, BackgroundValR=%d\n",
             LM_HERE, val, rear ? pBg->BackgroundValLB : pBg->BackgroundValLA,
             rear ? pBg->BackgroundValRB : pBg->BackgroundValRA);
    }
    return kCdcOk;
}

// Counts mask pixels outside the document in a triangle at each corner and sets *pnDoCutCorner to
// 1 when one triangle has enough. Wrong arguments set it to 0 and return kCdcWrongParam.
int cdcDetectOutOfDocumentCorners(int* pnDoCutCorner, const uint8_t* pbyMask, int64_t nWidth, int64_t nHeight,
                                  int64_t nWidthStep, int64_t nCornerW, double dAreaRatio, int64_t nCornerH) {
    if (pnDoCutCorner == nullptr || pbyMask == nullptr || nWidth <= 0 || nHeight <= 0 || nWidthStep <= 0 ||
        nCornerW <= 0 || nCornerH <= 0) {
        if (pnDoCutCorner != nullptr) *pnDoCutCorner = 0;
        return WrongParameters(kCdcWrongParam);
    }
    // The triangle is 10 percent larger than the given legs, while the threshold is taken from the
    // given ones. For legs of 171 and a ratio of 0.8, n and c are 188 and T is 22691 / 2 = 11345,
    // out of roughly 17700 pixels.
    const int64_t n = static_cast<int64_t>(1.1 * static_cast<double>(nCornerH) + 0.5);
    const int64_t c = static_cast<int64_t>(1.1 * static_cast<double>(nCornerW) + 0.5);
    const int64_t T =
        static_cast<int64_t>(
            dAreaRatio * 0.97 * static_cast<double>(nCornerW) * static_cast<double>(nCornerH) + 0.5) /
        2;
    int answer = 0;
    if (n > 0 && c > 0 && T > 0) {
        // Columns lost per row, in 2048ths; equal legs give 2048, one column per row.
        const int64_t d =
            static_cast<int64_t>(static_cast<double>(c) / static_cast<double>(n) * 2048.0 + 0.5);
        const int64_t rows = std::min(n, nHeight);
        // Order is top-left, top-right, bottom-left, bottom-right, and the first corner that
        // reaches T ends the search.
        for (int corner = 0; corner < 4 && !answer; ++corner) {
            const bool right = corner == 1 || corner == 3, bottom = corner >= 2;
            int64_t count = 0;
            for (int64_t j = 0; j < rows; ++j) {
                // The row narrows away from the edge: 188 columns at j = 0, 187 at j = 1, 1 at j =
                // 187. The entry check makes nWidth at least 1, as clamp needs its upper limit not
                // below the lower.
                const int64_t w = std::clamp<int64_t>(c - ((1024 + j * d) >> 11), 1, nWidth);
                const int64_t x0 = right ? std::max<int64_t>(0, nWidth - w) : 0;
                const uint8_t* line = pbyMask + (bottom ? nHeight - 1 - j : j) * nWidthStep;
                // Mask values 0 and 128 both count as outside the document.
                for (int64_t x = x0; x < x0 + w && x < nWidth; ++x) count += line[x] == 0 || line[x] == 128;
            }
            answer = count >= T;
        }
    }
    *pnDoCutCorner = answer;
    MDBG(0x80000004, "", "", "[%s:%d] %s DoCutCorner=%d\n", LM_HERE, answer);
    return kCdcOk;
}

namespace {

// Bits per pixel of the read's output: gray stays 8, colour takes its channel order's size.
int ReadBits(int64_t lSrcBitsPerPixel, int64_t lDstChannelSeq) {
    // For the orders that OutputChannels() accepts, the two must agree, because cdcReadImage
    // builds the output row from this value and the read writes pixels of the other's size.
    if (lSrcBitsPerPixel == 8) return 8;
    if (lDstChannelSeq == 2 || lDstChannelSeq == 4 || lDstChannelSeq == 5) return 32;
    return lDstChannelSeq == 0 ? 8 : 24;
}

// The library's code and status of a read's result, the output size (fw x fh, or none) recorded;
// *reset when the engine is to be reset.
long MapReadResult(int result, int64_t fw, int64_t fh, int64_t* status, bool* reset) {
    long ret = 0;
    cdcSetDstSize(fw, fh);
    // 102 with a size is a success for the caller, who gets the whole strip.
    if (result == 102 && fw > 0 && fh > 0) {
        *status = 0;
        return 0;
    }
    // Without a picture both codes give the same error, but only -102 asks for a reset.
    if (result == 102 || result == -102) {
        // -102 comes before anything was drawn.
        *status = -1015;
        cdcSetDstSize(0, 0);
        *reset = result < 0;
        return -4005;
    }
    *reset = cdcMapResult(result, &ret, status);
    if (ret == -4000) cdcSetDstSize(0, 0);
    return ret;
}

}  // namespace

long cdcReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                  int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                  int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                  int64_t* plDetectedDocType, int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    // The one refusal that leaves before the mode switches at the end are cleared, as there is
    // nowhere to put a status.
    if (plStatus == nullptr) return -4003;
    long ret = 0;
    int64_t status = 0;
    bool reset = false;
    bool owned = false;
    int64_t docType = 0;
    // The size is taken before the read, since MapReadResult() overwrites it; it fixes the buffer
    // size and the row length used while drawing.
    const int64_t W = cdcDstWidth(), H = cdcDstHeight();
    const CDCOutputInfo* out = cdcGetOutputInfo();
    // Records a refusal without returning, so that every refusal still passes through the common
    // end of the function.
    auto failWith = [&](long r, int64_t s, bool log, bool withReset) {
        if (log) WrongParameters(0);
        ret = r;
        status = s;
        reset = withReset;
    };
    int bits = 0;
    if (W <= 0 || H <= 0) {
        failWith(-4003, -1007, true, true);
    } else if (pDst == nullptr || pSrc == nullptr) {
        failWith(-4003, -1013, true, true);
    } else if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
        failWith(-4002, -1006, true, true);
    } else if (lSrcWidth <= 0 || lSrcHeight <= 0 || lXResolution <= 0 || lYResolution <= 0 ||
               lSrcBytesPerLine < (lSrcBitsPerPixel * lSrcWidth + 7) / 8 || out->OutWidth > W ||
               out->OutHeight > H) {
        // The output block holds W x H pixels: a larger drawn window would write past it.
        failWith(-4003, -1007, true, true);
    } else if (lSrcBitsPerPixel == 8 ? lDstChannelSeq != 0 : lDstChannelSeq < 0 || lDstChannelSeq > 5) {
        // Refused without a reset, unlike the checks above, so the engine keeps its state.
        failWith(-4002, -1006, true, false);
    } else {
        bits = ReadBits(lSrcBitsPerPixel, lDstChannelSeq);
        if (lSrcHeightReq <= 0 || pSrcReq == nullptr) {
            lSrcHeightReq = 0;
            pSrcReq = nullptr;
        }
        // Output rows have no padding. A buffer supplied by the caller must hold H such rows.
        const int64_t row = W * bits / 8;
        if (*pDst == nullptr) {
            *pDst = static_cast<uint8_t*>(cdcAllocateMemory(nullptr, static_cast<uint64_t>(row * H)));
            if (*pDst == nullptr) {
                MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                     static_cast<unsigned>(row * H));
                ret = -4001;
                status = -1012;
            } else {
                // Only a block allocated here is freed on failure; a buffer that came from the
                // caller stays with the caller.
                owned = true;
            }
        }
        if (ret == 0) {
            int64_t fw = 0, fh = 0;
            const int result =
                LMReadCDCImage(pSrc, pSrcReq, *pDst, 8, static_cast<int>(lSrcBitsPerPixel / 8),
                               static_cast<int>(lSrcChannelSeq), static_cast<int>(lDstChannelSeq), lSrcWidth,
                               lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, row, &docType, &fw, &fh, nullptr);
            ret = MapReadResult(result, fw, fh, &status, &reset);
            const int64_t finalRow = cdcDstWidth() * bits / 8;
            // A smaller final width needs closer rows: from 1000 to 900 pixels at 24 bits, row i
            // moves from 3000 * i to 2700 * i. Row 0 is already in place, and going forwards reads
            // each row before it is overwritten.
            if (ret == 0 && finalRow != row)
                for (int64_t i = 1; i < cdcDstHeight(); ++i)
                    std::memmove(*pDst + i * finalRow, *pDst + i * row, static_cast<size_t>(finalRow));
        }
    }
    if (ret != 0) {
        if (owned) FreeMemory(*pDst);
        if (pDst != nullptr && owned) *pDst = nullptr;
        MDBG(0x80000002, "", "", "[%s:%d] %s Out: *pDst=%p\n", LM_HERE,
             pDst != nullptr ? static_cast<void*>(*pDst) : nullptr);
        if (reset) {
            MDBG(0x80000002, "", "", "[%s:%d] %s Reset CDC function.\n", LM_HERE);
            LMResetCDC();
        }
    }
    // The sizes are asked for again here, after the read and a possible reset, so they need not
    // equal W and H.
    if (plDetectedDocType != nullptr) *plDetectedDocType = docType;
    if (plDstWidth != nullptr) *plDstWidth = cdcDstWidth();
    if (plDstHeight != nullptr) *plDstHeight = cdcDstHeight();
    *plStatus = status;
    // Both switches hold for one read and are cleared after success and failure alike.
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret);
    return ret;
}
