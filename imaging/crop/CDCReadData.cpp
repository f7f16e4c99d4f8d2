/*
 * Decides how much dark border to cut from each side of a sampled document, and which window and
 * output size a scanned strip gets. The border half samples a thin band along each edge, closes
 * small light gaps in it and counts the rows that still hold a long dark run. The window half
 * projects the four border points into a frame turned by the side's skew angle and derives the
 * crop window, output size and last document rows from them. It writes these straight into the
 * shared records, so the border positions, the angle and the failed flag must be set before the
 * call. The two halves do not call each other.
 */
#include "crop/CDCReadData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCInfoSettings.h"

namespace {

constexpr double kDegToRad = 0.01745329;

inline int RoundHalf(double v) {
    return static_cast<int>(v + 0.5);
}

// Framed map of one band: cells (j, k) for j in [-h, nBand + h), k in [-h, nLength + h).
class BandMap {
  public:
    // The frame of h cells on each side lets the smoothing passes read neighbours past the band's
    // edge, and its cells keep the fill value throughout.
    BandMap(int nLength, int nBand, int h)
        : w_(int64_t{nLength} + 2 * h), rows_(int64_t{nBand} + 2 * h), h_(h) {}
    bool allocate(const char* name) {
        block_.name = name;
        if (!block_.allocate(static_cast<uint64_t>(w_ * rows_))) return false;
        cells_ = block_.p;
        // 0x80 marks a cell without a sample. Dark() counts it as dark, so parts of the band that
        // lie outside the image do not break a dark run.
        std::fill(cells_, cells_ + w_ * rows_, 0x80);
        return true;
    }
    // Outside the frame: unsampled.
    int at(int64_t j, int64_t k) const {
        if (j < -h_ || k < -h_ || j >= rows_ - h_ || k >= w_ - h_) return 0x80;
        return cells_[(j + h_) * w_ + k + h_];
    }
    // Unchecked, unlike at(): j and k must lie inside the band or its frame.
    int& cell(int64_t j, int64_t k) { return cells_[(j + h_) * w_ + k + h_]; }
    // Both maps must have been built with the same nLength, nBand and h, since the size copied is
    // that of the target.
    void copyFrom(const BandMap& o) {
        std::memcpy(cells_, o.cells_, static_cast<size_t>(w_ * rows_) * sizeof(int));
    }

  private:
    int64_t w_, rows_;
    int h_;
    CdcBlock<int> block_{0, ""};
    int* cells_ = nullptr;
};

// Bit 0 is a dark sample and bit 7 an unsampled cell. Smooth() ORs neighbours together, so a cell
// can carry both bits.
inline bool Dark(int v) {
    return (v & 0x81) != 0;
}

// The band's dark marks closed: h dilations, then h erosions; false when the copy cannot be had.
bool Smooth(BandMap& map, int nLength, int nBand, int h) {
    BandMap copy(nLength, nBand, h);
    if (!copy.allocate("pnMorphMem")) return false;
    // Each pass reads the copy and writes the map, so a mark moves by exactly one cell per pass.
    // With h = 1, a light slit two cells wide between large dark areas is filled by the dilation
    // and stays filled, while a wider one gets its light cells back in the erosion.
    for (int pass = 0; pass < 2 * h; ++pass) {
        copy.copyFrom(map);
        const bool dilate = pass < h;
        for (int64_t j = 0; j < nBand; ++j)
            for (int64_t k = 0; k < nLength; ++k) {
                const int c = copy.at(j, k), l = copy.at(j, k - 1), r = copy.at(j, k + 1),
                          u = copy.at(j - 1, k), d = copy.at(j + 1, k);
                // Frame cells are nonzero in every pass, so the dilation also grows inward from
                // the band's edge; the same number of erosions takes that growth back where the
                // inside is light.
                if (dilate)
                    map.cell(j, k) = c | l | r | u | d;
                else
                    map.cell(j, k) = (c && l && r && u && d) ? (c | l | r | u | d) : 0;
            }
    }
    return true;
}

// The cut: the band rows from a inward whose longest dark run reaches minRun.
int DarkDepth(const BandMap& map, int scanStart, int scanEnd, int a, int nBand, int minRun) {
    // Rows before a are not examined. Columns of the scan range that fall outside the map read as
    // unsampled and so count as dark.
    int n = 0;
    for (int64_t r = a; r < nBand; ++r) {
        int best = 0, cur = 0;
        for (int64_t k = scanStart; k < scanEnd; ++k) {
            cur = Dark(map.at(r, k)) ? cur + 1 : 0;
            best = std::max(best, cur);
        }
        // The first row without a long enough run ends the count, even if darker rows follow. The
        // cut goes one row past the last dark one: with a = 4 and rows 4 to 6 dark, row 7 fails
        // with n = 3 and the result is 8. If row a itself fails, nothing is cut.
        if (best < minRun) return n == 0 ? 0 : a + n + 1;
        ++n;
    }
    // Reached when no examined row failed, so a full band gives nBand + 1; the caller's maxCut
    // then limits it. A start at or past the band's end gives 0.
    return a >= nBand ? 0 : a + n + 1;
}

}  // namespace

// Works for any side, because the edge is described as an along axis and a depth axis, each with
// its own step through the image. The edge line runs through (refAlong, refDepth) with the slope
// of the negated angle, and dir is the sign in which depth grows toward the document's inside.
int cdcCutBorderIndep(int* pnCutLength, const uint8_t* image, int refAlong, int refDepth, int scanStart,
                      int scanEnd, double angle, int a, int dir, int alongStep, int depthStep, int nLength,
                      int nBand, int depthExtent, int shift, int h, int minRun, int maxCut) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    const double th = angle * -kDegToRad;
    // An empty scan range is a valid result with a cut of 0. It is tested before the arguments, so
    // the image pointer does not matter in this case.
    if (scanStart >= scanEnd) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Small image. Skip the procedure.\n", LM_HERE);
        if (pnCutLength != nullptr) *pnCutLength = 0;
        return kCdcOk;
    }
    if (image == nullptr || pnCutLength == nullptr || alongStep == 0 || depthStep == 0 || nBand < 1 ||
        nLength < 1 || depthExtent < 1 || shift < 1 || shift > 24 || h < 0 || a < 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong arg.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // Slope of the edge as a fixed-point number with shift fractional bits. An angle of -1 degree
    // with shift 10 gives 0.01746 * 1024 + 0.5, stored as 18.
    const int64_t t = static_cast<int64_t>(std::ldexp(std::sin(th) / std::cos(th), shift) + 0.5);
    BandMap map(nLength, nBand, h);
    if (!map.allocate("pnPosMem")) return kCdcNoMemory;
    // Depth of the edge at each along position. The added half unit rounds the shifted product:
    // with t = 18 and shift 10, 100 cells from the reference give (512 + 1800) >> 10 = 2. It needs
    // shift to be at least 1.
    std::vector<int64_t> yk(static_cast<size_t>(nLength));
    for (int64_t k = 0; k < nLength; ++k)
        yk[static_cast<size_t>(k)] = refDepth + (((int64_t{1} << (shift - 1)) + (k - refAlong) * t) >> shift);
    for (int64_t j = 0; j < nBand; ++j)
        for (int64_t k = scanStart; k < scanEnd; ++k) {
            // Positions outside the image are skipped, not stored as light, so their cells keep
            // the unsampled mark.
            if (k < 0 || k >= nLength) continue;
            const int64_t d = yk[static_cast<size_t>(k)] + j * dir;
            if (d < 0 || d >= depthExtent) continue;
            // The bounds on k and d keep this index inside the image only if nLength and
            // depthExtent match the two steps: width and height for a horizontal edge, swapped for
            // a vertical one.
            map.cell(j, k) = image[d * depthStep + k * alongStep] <= 135 ? 1 : 0;
        }
    if (h > 0 && !Smooth(map, nLength, nBand, h)) return kCdcNoMemory;
    int length = DarkDepth(map, scanStart, scanEnd, a, nBand, minRun);
    length = std::min(length, maxCut);
    *pnCutLength = length;
    MDBG(0x80000007, "", "", "[%s:%d] %s pnCutLength[0]: %d\n", LM_HERE, length);
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Cuts are reported in the order top, left, right, bottom, in sample pixels, and flags uses the
// same order. flags may be null when perSide is 0, as all four sides are then measured.
int cdcCutDarkBorder(int perSide, CDCInfo* pInfo, const int* flags, int* pnDoCutSize, int shift,
                     double angle) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (pnDoCutSize == nullptr || pInfo == nullptr || (perSide && flags == nullptr)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong arg.\n", LM_HERE);
        return kCdcWrongParam;
    }
    const int R = static_cast<int>(pInfo->SampleResolution);
    const int small = static_cast<int>(0.8f * static_cast<float>(R) + 0.5f);
    // Without a sample image, or with one under 0.8 of the sample resolution in either direction,
    // the function returns before touching pnDoCutSize.
    if (pInfo->pSmpImageOrg == nullptr || pInfo->SampleWidth < small || pInfo->SampleHeight < small) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        return kCdcNothingDone;
    }
    // At a resolution of 100 the band has 20 rows, the count starts at row 2 and the cut is capped
    // at 12, so a completely dark band is not removed whole.
    const int a = RoundHalf(0.02 * R), nBand = RoundHalf(0.2 * R), maxCut = RoundHalf(0.12 * R);
    const CDCInfo& p = *pInfo;
    // Short edges get a smaller corner margin and a shorter required run, as the long-edge values
    // could leave no room to scan. At resolution 100 and a limit of 5 inches, an extent of 450
    // gives margin 30 and run 70, while 500 gives 80 and 150.
    auto setting = [&](int extent, float inches, int* margin, int* minRun) {
        if (extent < static_cast<int>(inches * static_cast<float>(R) + 0.5f)) {
            *margin = RoundHalf(0.3 * R);
            *minRun = RoundHalf(0.7 * R);
        } else {
            *margin = RoundHalf(0.8 * R);
            *minRun = RoundHalf(1.5 * R);
        }
    };
    int mTB = 0, runTB = 0, mLR = 0, runLR = 0;
    setting(p.nBorderPos_R_X - p.nBorderPos_L_X, 5.0f, &mTB, &runTB);
    setting(p.nBorderPos_B_Y - p.nBorderPos_T_Y, 6.0f, &mLR, &runLR);
    const double th = angle * -kDegToRad, s = std::sin(th), c = std::cos(th);
    // Along coordinate of the point where the perpendicular from a neighbouring border point meets
    // this edge, which is the document's corner on the edge. At angle 0 it is simply nAlong.
    auto foot = [&](double along, double nAlong, double nDepth, double depth) {
        return static_cast<int>(along * s * s + nAlong * c * c + (nDepth - depth) * s * c + 0.5);
    };
    const int W = static_cast<int>(p.SampleWidth), H = static_cast<int>(p.SampleHeight);
    const int step = static_cast<int>(p.SampleWidthStep);
    struct SideArgs {
        int along, depth, start, end;
        double angle;
        int dir, alongStep, depthStep, nLength, depthExtent, minRun;
    };
    // Left and right swap the image axes, so their slope has the opposite sign. That is why they
    // pass -angle and hand foot() the two depth values in reverse order; changing one without the
    // other would move the scan range on a skewed page. The margin is added at the start and
    // subtracted at the end to keep the corners out of the scan.
    const SideArgs sides[4] = {
        {p.nBorderPos_T_X, p.nBorderPos_T_Y,
         foot(p.nBorderPos_T_X, p.nBorderPos_L_X, p.nBorderPos_L_Y, p.nBorderPos_T_Y) + mTB,
         foot(p.nBorderPos_T_X, p.nBorderPos_R_X, p.nBorderPos_R_Y, p.nBorderPos_T_Y) - mTB, angle, 1, 1,
         step, W, H, runTB},
        {p.nBorderPos_L_Y, p.nBorderPos_L_X,
         foot(p.nBorderPos_L_Y, p.nBorderPos_T_Y, p.nBorderPos_L_X, p.nBorderPos_T_X) + mLR,
         foot(p.nBorderPos_L_Y, p.nBorderPos_B_Y, p.nBorderPos_L_X, p.nBorderPos_B_X) - mLR, -angle, 1, step,
         1, H, W, runLR},
        {p.nBorderPos_R_Y, p.nBorderPos_R_X,
         foot(p.nBorderPos_R_Y, p.nBorderPos_T_Y, p.nBorderPos_R_X, p.nBorderPos_T_X) + mLR,
         foot(p.nBorderPos_R_Y, p.nBorderPos_B_Y, p.nBorderPos_R_X, p.nBorderPos_B_X) - mLR, -angle, -1, step,
         1, H, W, runLR},
        {p.nBorderPos_B_X, p.nBorderPos_B_Y,
         foot(p.nBorderPos_B_X, p.nBorderPos_L_X, p.nBorderPos_L_Y, p.nBorderPos_B_Y) + mTB,
         foot(p.nBorderPos_B_X, p.nBorderPos_R_X, p.nBorderPos_R_Y, p.nBorderPos_B_Y) - mTB, angle, -1, 1,
         step, W, H, runTB},
    };
    int cut[4] = {0, 0, 0, 0};
    int result = kCdcOk;
    // The first failing side ends the loop. Sides switched off by their flag keep a cut of 0.
    for (int i = 0; i < 4 && result >= 1; ++i) {
        if (perSide && flags[i] == 0) continue;
        const SideArgs& sa = sides[i];
        // The start row a also serves as the closing radius h.
        result = cdcCutBorderIndep(&cut[i], p.pSmpImageOrg, sa.along, sa.depth, sa.start, sa.end, sa.angle, a,
                                   sa.dir, sa.alongStep, sa.depthStep, sa.nLength, nBand, sa.depthExtent,
                                   shift, a, sa.minRun, maxCut);
    }
    // Results are copied out only when all measured sides succeeded, so a failure leaves the
    // caller's array as it was.
    if (result == kCdcOk) {
        for (int i = 0; i < 4; ++i) {
            pnDoCutSize[i] = cut[i];
            MDBG(0x80000007, "", "", "[%s:%d] %s pnDoCutSize[%d]: %d\n", LM_HERE, i, cut[i]);
        }
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Rounds any orientation to a quarter turn through eight sectors of 45 degrees: 44 gives 0, 45 to
// 134 give 90, and -50 becomes 310, sector 6, which gives 270. The correction for negative values
// is needed because % keeps the sign of the dividend.
int cdcOutRotation(int64_t orientation) {
    static const int kTable[8] = {0, 90, 90, 180, 180, 270, 270, 0};
    int64_t a = orientation % 360;
    if (a < 0) a += 360;
    return kTable[a / 45];
}

namespace {

// The turned frame of one side's angle.
struct Turn {
    double s, c;
    // The sine is taken of the negated angle, so a positive theta gives a negative s. The branches
    // on the sign of theta below depend on this.
    explicit Turn(double theta) : s(std::sin(-kDegToRad * theta)), c(std::cos(-kDegToRad * theta)) {}
    // xp and yp map image coordinates into the turned frame, x and y map them back. In the turned
    // frame the document's edges are parallel to the axes.
    double xp(double X, double Y) const { return c * X + s * Y; }
    double yp(double X, double Y) const { return c * Y - s * X; }
    double x(double Xp, double Yp) const { return c * Xp - s * Yp; }
    double y(double Xp, double Yp) const { return s * Xp + c * Yp; }
};

// Takes sizes in output orientation, after any width and height swap. At 300 dpi a side of 239 is
// rejected and 240 passes; above 65535 it is rejected as well.
bool SizeRejected(const CDCInputInfo* pIn, int64_t w, int64_t h) {
    const int minW = static_cast<int>(static_cast<float>(pIn->XResolution) * 0.8f);
    const int minH = static_cast<int>(static_cast<float>(pIn->YResolution) * 0.8f);
    return w < minW || h < minH || w > 65535 || h > 65535;
}

// Quarter turns swap width and height here, while the crop positions stay in unswapped
// coordinates. Both output pointers must be valid.
void SetSize(CDCOutputInfo* pOut, int64_t w, int64_t h, bool swap, int* plW, int* plH) {
    pOut->OutWidth = swap ? h : w;
    pOut->OutHeight = swap ? w : h;
    *plW = static_cast<int>(pOut->OutWidth);
    *plH = static_cast<int>(pOut->OutHeight);
}

}  // namespace

namespace {

// The output window of one side: the document's box turned upright (or the page's whole strip when
// no edge was found), its size after the turn, the margins around it, and the last rows it reaches.
class OutputSize {
  public:
    OutputSize(int nIsRearSide, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc, CDCOutputInfo* pOut,
               int lSrcWidth, int lSrcHeight, int* plDstWidth, int* plDstHeight)
        : rear_(nIsRearSide != 0),
          pIn_(pIn),
          pInfo_(pInfo),
          pDoc_(pDoc),
          pOut_(pOut),
          srcW_(lSrcWidth),
          srcH_(lSrcHeight),
          plW_(plDstWidth),
          plH_(plDstHeight),
          theta_(rear_ ? pInfo->dSkewAngleB : pInfo->dSkewAngleA),
          outAngle_(rear_ ? pOut->dOutAngleB : pOut->dOutAngleA),
          failed_(rear_ ? pInfo->IsFailedB : pInfo->IsFailedA),
          lastLeft_(rear_ ? pInfo->nLastImageBottomLeftPosB : pInfo->nLastImageBottomLeftPosA),
          lastRow_(rear_ ? pInfo->nLastImageBottomPosB : pInfo->nLastImageBottomPosA),
          top_(std::max<int64_t>(pIn->nTopImageHeight, 0)) {}

    int run(int lOrientationAngle);

  private:
    void setSize(int64_t w, int64_t h) { SetSize(pOut_, w, h, swap_, plW_, plH_); }
    void documentWindow();
    void lastRows(const Turn& tr, int64_t Hh, int64_t F);
    void deskewOnly(const Turn& tr);
    void cropOnly(const Turn& tr, int64_t E, int64_t F, int64_t G, int64_t Hh);
    void noEdge();
    void wholeStrip();
    void margins();
    void logOut() const;

    // rear_ has to stay declared before the references below, because members are initialised in
    // declaration order and it selects the side they bind to.
    const bool rear_;
    CDCInputInfo* pIn_;
    CDCInfo* pInfo_;
    CDCDocInfo* pDoc_;
    CDCOutputInfo* pOut_;
    const int srcW_, srcH_;
    int* plW_;
    int* plH_;
    // The references alias the chosen side's fields in the records, so assigning to them changes
    // what the caller and later strips see.
    double& theta_;
    double& outAngle_;
    int& failed_;
    int64_t& lastLeft_;
    int64_t& lastRow_;
    // Rows carried above the strip, clamped to zero or more; they occupy the negative rows from
    // -top_ to -1.
    const int64_t top_;
    // whole_ requests the full strip as output. It can be set without a failure, namely when both
    // crop and deskew are off.
    bool swap_ = false, whole_ = false;
    int64_t mx_ = 0, my_ = 0;
    int result_ = kCdcOk;
};

// The rows the document's lower corners reach, relative to the strip's end (the next strip's carry).
void OutputSize::lastRows(const Turn& tr, int64_t Hh, int64_t F) {
    const double s = tr.s, c = tr.c;
    // Lower right corner of the document, turned back into image coordinates.
    const int64_t yR = static_cast<int64_t>(s * Hh + c * F);
    const int64_t xR = static_cast<int64_t>(c * Hh - s * F);
    // Follows the lower edge from that corner to column 0. Its slope in the image is s / c, which
    // equals -tan(theta), hence the plus sign.
    lastLeft_ = static_cast<int64_t>(std::tan(kDegToRad * theta_) * xR + yR + 0.5);
    // With a positive angle s is negative and the lower left corner is the lowest point; otherwise
    // the lower right one is.
    lastRow_ = theta_ > 0 ? static_cast<int64_t>(yR - pDoc_->nDocWidth * s + 0.5) : yR;
    // Makes both rows relative to the strip's end. With no skew, no top offset, a lower edge at
    // row 2000 and a strip of 2400 rows, both become -400.
    const int64_t rel = static_cast<int64_t>(pIn_->YResolution * pInfo_->dTopOffset) - srcH_;
    lastLeft_ += rel;
    lastRow_ += rel;
}

// Deskew without crop: the whole strip turned.
void OutputSize::deskewOnly(const Turn& tr) {
    const double s = tr.s, c = tr.c;
    const double W = srcW_, Hs = srcH_;
    outAngle_ = theta_;
    if (theta_ < 0) {
        pOut_->CropPosY_Beg = static_cast<int64_t>(-s * W);
        pOut_->CropPosY_End = static_cast<int64_t>(c * Hs);
        pOut_->CropPosX_Beg = 0;
        pOut_->CropPosX_End = static_cast<int64_t>(s * Hs + c * W);
    } else {
        pOut_->CropPosY_Beg = 0;
        pOut_->CropPosY_End = static_cast<int64_t>(c * Hs - s * W);
        pOut_->CropPosX_Beg = static_cast<int64_t>(s * Hs);
        pOut_->CropPosX_End = static_cast<int64_t>(c * W);
    }
}

// Crop without deskew: the upright box around the turned document, within the image when asked.
void OutputSize::cropOnly(const Turn& tr, int64_t E, int64_t F, int64_t G, int64_t Hh) {
    outAngle_ = 0;
    const double e = static_cast<double>(E), f = static_cast<double>(F), g = static_cast<double>(G),
                 h = static_cast<double>(Hh);
    if (theta_ <= 0) {
        pOut_->CropPosY_Beg = static_cast<int64_t>(tr.y(g, e));
        pOut_->CropPosY_End = static_cast<int64_t>(tr.y(h, f));
        pOut_->CropPosX_Beg = static_cast<int64_t>(tr.x(g, f));
        pOut_->CropPosX_End = static_cast<int64_t>(tr.x(h, e));
    } else {
        pOut_->CropPosY_Beg = static_cast<int64_t>(tr.y(h, e));
        pOut_->CropPosY_End = static_cast<int64_t>(tr.y(g, f));
        pOut_->CropPosX_Beg = static_cast<int64_t>(tr.x(g, e));
        pOut_->CropPosX_End = static_cast<int64_t>(tr.x(h, f));
    }
    // The lower limit for rows is -top_ rather than 0, since carried rows count as part of the
    // image. margins() runs later and can extend the window past these limits again.
    if (pInfo_->nDoCropWithinImage) {
        pOut_->CropPosX_Beg = std::max<int64_t>(pOut_->CropPosX_Beg, 0);
        pOut_->CropPosX_End = std::min<int64_t>(pOut_->CropPosX_End, srcW_);
        pOut_->CropPosY_Beg = std::max<int64_t>(pOut_->CropPosY_Beg, -top_);
        pOut_->CropPosY_End = std::min<int64_t>(pOut_->CropPosY_End, srcH_);
    }
    // Applies even when cropping within the image is off: on the first strip the window does not
    // begin above row 0 before the margins are added.
    if (pIn_->IsFirstStrip && pOut_->CropPosY_Beg < 0) pOut_->CropPosY_Beg = 0;
}

// The document's box from its four border points turned upright, checked for size; then the window of
// the crop and deskew switches.
void OutputSize::documentWindow() {
    const Turn tr(theta_);
    pDoc_->dDocAngle = theta_;
    const CDCInfo& b = *pInfo_;
    // One border point per edge is enough, because each edge has a constant coordinate in the
    // turned frame.
    const int64_t E = static_cast<int64_t>(tr.yp(b.nBorderPos_T_X, b.nBorderPos_T_Y));
    const int64_t F = static_cast<int64_t>(tr.yp(b.nBorderPos_B_X, b.nBorderPos_B_Y));
    const int64_t G = static_cast<int64_t>(tr.xp(b.nBorderPos_L_X, b.nBorderPos_L_Y));
    const int64_t Hh = static_cast<int64_t>(tr.xp(b.nBorderPos_R_X, b.nBorderPos_R_Y));
    pDoc_->nDocWidth = Hh - G;
    pDoc_->nDocHeight = F - E;
    const int64_t ow = swap_ ? pDoc_->nDocHeight : pDoc_->nDocWidth;
    const int64_t oh = swap_ ? pDoc_->nDocWidth : pDoc_->nDocHeight;
    // Leaves whole_ false, so run() continues with noEdge() and the result becomes kCdcNoEdge.
    if (SizeRejected(pIn_, ow, oh)) {
        failed_ = 1;
        return;
    }
    const double s = tr.s, c = tr.c;
    // Upper left corner of the document in image coordinates: the crossing of the left and top
    // edges, computed from the border points rather than from the truncated G and E.
    pDoc_->nDocOriginX = static_cast<int64_t>(b.nBorderPos_L_X * c * c + b.nBorderPos_T_X * s * s +
                                              (b.nBorderPos_L_Y - b.nBorderPos_T_Y) * s * c);
    pDoc_->nDocOriginY = static_cast<int64_t>(b.nBorderPos_L_Y * s * s + b.nBorderPos_T_Y * c * c +
                                              (b.nBorderPos_L_X - b.nBorderPos_T_X) * s * c);
    // This is the final window when crop and deskew are both on. The other combinations replace it
    // below, or in wholeStrip().
    outAngle_ = theta_;
    pOut_->CropPosY_Beg = E;
    pOut_->CropPosY_End = F;
    pOut_->CropPosX_Beg = G;
    pOut_->CropPosX_End = Hh;
    setSize(pDoc_->nDocWidth, pDoc_->nDocHeight);
    lastRows(tr, Hh, F);
    bool recomputed = false;
    if (pInfo_->DoDeskew && !pInfo_->DoCrop) {
        deskewOnly(tr);
        recomputed = true;
    } else if (pInfo_->DoCrop && !pInfo_->DoDeskew) {
        cropOnly(tr, E, F, G, Hh);
        recomputed = true;
    } else if (!pInfo_->DoDeskew && !pInfo_->DoCrop) {
        whole_ = true;
    }
    if (!recomputed) return;
    const int64_t w = pOut_->CropPosX_End - pOut_->CropPosX_Beg;
    const int64_t h = pOut_->CropPosY_End - pOut_->CropPosY_Beg;
    setSize(w, h);
    // A rejection at this stage marks the side failed but also sets whole_, so run() skips
    // noEdge(): the strip is output whole, while the document's box, its last rows and the kCdcOk
    // result are kept.
    if (SizeRejected(pIn_, swap_ ? h : w, swap_ ? w : h)) failed_ = 1;
    whole_ = failed_ != 0;
}

// No edge: the document is the whole strip with the rows carried above it, unturned.
void OutputSize::noEdge() {
    MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No edge.\n", LM_HERE);
    theta_ = 0;
    pDoc_->dDocAngle = 0;
    pDoc_->nDocOriginX = 0;
    pDoc_->nDocOriginY = 0;
    pDoc_->nDocWidth = srcW_;
    pDoc_->nDocHeight = top_ + srcH_;
    lastLeft_ = 0;
    lastRow_ = 0;
    pInfo_->dTopOffset = 0;
    whole_ = true;
    result_ = kCdcNoEdge;
}

// Overrides any window set before. The height includes the carried rows, matching a start at
// -top_.
void OutputSize::wholeStrip() {
    outAngle_ = 0;
    pOut_->CropPosX_Beg = 0;
    pOut_->CropPosX_End = srcW_;
    pOut_->CropPosY_Beg = -top_;
    pOut_->CropPosY_End = srcH_;
    setSize(srcW_, top_ + srcH_);
}

// The side's output margin (inches) around the window.
void OutputSize::margins() {
    pOut_->CropPosY_Beg -= my_;
    pOut_->CropPosY_End += my_;
    pOut_->CropPosX_Beg -= mx_;
    pOut_->CropPosX_End += mx_;
    pOut_->OutWidth += 2 * mx_;
    pOut_->OutHeight += 2 * my_;
    *plW_ += static_cast<int>(2 * mx_);
    *plH_ += static_cast<int>(2 * my_);
}

void OutputSize::logOut() const {
    const CDCOutputInfo* o = pOut_;
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosY_Beg=%d\n", LM_HERE, static_cast<int>(o->CropPosY_Beg));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosY_End=%d\n", LM_HERE, static_cast<int>(o->CropPosY_End));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosX_Beg=%d\n", LM_HERE, static_cast<int>(o->CropPosX_Beg));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosX_End=%d\n", LM_HERE, static_cast<int>(o->CropPosX_End));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: OutWidth=%d\n", LM_HERE, static_cast<int>(o->OutWidth));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: OutHeight=%d\n", LM_HERE, static_cast<int>(o->OutHeight));
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result_);
}

int OutputSize::run(int lOrientationAngle) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    pOut_->nOutRotate = cdcOutRotation(lOrientationAngle);
    // Must be set before documentWindow(), which uses it for the size check and for the stored
    // output size.
    swap_ = pOut_->nOutRotate == 90 || pOut_->nOutRotate == 270;
    const double margin = rear_ ? pInfo_->dOutMarginB : pInfo_->dOutMarginA;
    // Inches to pixels, rounded: 0.1 inch at 300 dpi gives 30. A negative margin counts as none.
    mx_ = margin > 0 ? static_cast<int64_t>(pIn_->XResolution * margin + 0.5) : 0;
    my_ = margin > 0 ? static_cast<int64_t>(pIn_->YResolution * margin + 0.5) : 0;
    // Without deskew, an angle within 0.04 degrees is treated as straight, and the zero is written
    // back to the side's record.
    if (!pInfo_->DoDeskew && theta_ > -0.04 && theta_ < 0.04) theta_ = 0;
    // The order matters: documentWindow() can set failed_ and whole_, which decide the next two
    // steps. A side already marked failed on entry goes directly to noEdge().
    if (!failed_) documentWindow();
    if (failed_ && !whole_) noEdge();
    if (whole_) wholeStrip();
    margins();
    logOut();
    return result_;
}

}  // namespace

// Returns kCdcOk or kCdcNoEdge. The side's failed flag can be set in both cases, so the result
// alone does not tell whether the document's window was used.
int cdcGetOutputImageSize(int nIsRearSide, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                          CDCOutputInfo* pOut, int lOrientationAngle, int lSrcWidth, int lSrcHeight,
                          int* plDstWidth, int* plDstHeight) {
    OutputSize size(nIsRearSide, pIn, pInfo, pDoc, pOut, lSrcWidth, lSrcHeight, plDstWidth, plDstHeight);
    return size.run(lOrientationAngle);
}
