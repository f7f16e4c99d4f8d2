/*
 * Finds a document's skew angle and four borders on the sampled image and leaves them in CDCInfo.
 * cdcCropDeskew runs one CropDeskew object: angle, compensation, side sweeps, top sweep, then
 * either the bottom sweep with the final adjustments or, for a rear page that refers to its front,
 * the front's points mirrored. The stages hand on found_, shadow_, the angle and the border
 * points, so their order matters. Instance 0 ends in input pixels; instance 1 stays in working
 * pixels and keeps side, top and bottom stage borders apart. closeOut replaces failed pairs by
 * fallback positions.
 */
#include "crop/CDCCropDeskew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropping.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCGetSkewedAngle.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadData.h"
#include "crop/CDCRefineBorders.h"

namespace {

constexpr double kDegToRad = 0.01745329;

inline int RoundHalf(double v) {
    return static_cast<int>(v + 0.5);
}

// Nearest whole pixel, halves away from zero: a move inward by the extra crop is as long as one outward.
inline int RoundMove(double v) {
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// The configured allowance c unless the measured shadow d reaches further the same way.
int Pick(int d, int c) {
    // With c = 5, a shadow of 2 or 0 gives 5 and one of 8 gives 8. A shadow of the opposite sign
    // wins whatever its size: -2 gives -2.
    if (std::abs(d) < std::abs(c) && ((c > 0 && d >= 0) || (c < 0 && d <= 0))) return c;
    return d;
}

// One object serves one call. It refers to the caller's argument struct and CDCInfo without owning
// either, so both must outlive it; its two working blocks are released with it.
class CropDeskew {
  public:
    CropDeskew(const CDCCropDeskewArgs& a, CDCInfo* p)
        : a_(a),
          p_(p),
          W_(static_cast<int>(p->SampleWidth)),
          H_(static_cast<int>(p->SampleHeight)),
          R_(static_cast<int>(p->SampleResolution)) {}

    int run(int* requested);

  private:
    // Outward allowances (working pixels) of the four borders: top, left, right, bottom.
    struct Allowance {
        int t, l, r, b;
    };

    void constants();
    void logBorders(const char* stage) const;
    // The side sweeps are left out when both corner flags are set and the horizontal mode is off;
    // sweepBorders then starts from the document position.
    bool sideOps() const { return horiz_ || !(a_.cornerTop && a_.cornerBottom); }
    // Refers to the failure flag of the side being processed inside CDCInfo, so assigning to
    // failed() changes what the caller sees.
    int& failed() const { return a_.rear ? p_->IsFailedB : p_->IsFailedA; }
    // Ends the run with a result: run() and measureAngle test fail_ before going on, and closeOut
    // turns it into a failed crop with fallbacks.
    void end(int r) {
        result_ = r;
        fail_ = true;
    }
    bool referFrontFlags();
    void backupEdges();
    bool measureAngle(bool keep);
    void compensate(bool haveAngle);
    void sweepConstants();
    void sideSweep(bool right, int* comp);
    int topBottom(bool bottom);
    void sweepBorders();
    void bottomAndFinish(const int foundSide[2]);
    void combineStages(const int topFound[2], const int topShadow[2]);
    void referFront();
    void remnants();
    Allowance allowances() const;
    int fillSwitchedBorders(const Allowance& al);
    int cutDarkBorder();
    void verticalExtent(const Allowance& al, int m2);
    void horizontalExtent(const Allowance& al, int m2);
    void finish();
    void fallbacks(bool lr, bool tb);
    bool refine();
    void placeRefined();
    void closeOut(int* requested);
    // Working column to input column, rounded: 100 at a scale of 4 becomes 400.
    void toInputX(int* x) const { *x = static_cast<int>(static_cast<double>(*x * p_->fSampleScaleX) + 0.5); }
    // The sampled image carries nSmpTopExLines extra rows on top, which are taken off before
    // scaling: row 110 with 10 extra rows at a scale of 4 becomes 400.
    void toInputY(int* y) const {
        *y = static_cast<int>(
            static_cast<double>(static_cast<float>(*y - p_->nSmpTopExLines) * p_->fSampleScaleY) + 0.5);
    }

    const CDCCropDeskewArgs& a_;
    CDCInfo* p_;
    int W_, H_, R_;
    bool horiz_ = false, dark_ = false, bright_ = false, shortDoc_ = false;
    // The angle is in degrees. The defaults describe an unturned page, and measureAngle sets them
    // again when it finds no angle.
    double alpha_ = 0, sin_ = 0, cos_ = 1, tan_ = 0;
    int X_ = 0, Vt_ = 0, Vb_ = 0, Hs_ = 0, Ir_ = 0, Cw_ = 0, Cm_ = 0, bw_ = 0, bandMin_ = 0, colThr_ = 0;
    int listLR_ = 0, listTB_ = 0, D0_ = 0, m2_ = 0, sT_ = 0, sL_ = 0, sR_ = 0, sB_ = 0;
    float fSize_ = 0.8f, fMin_ = 0.8f, kAngle_ = 1.2f, topBand_ = 0.16f;
    // Both arrays are indexed top, left, right, bottom, the same order as in cut_, outward_ and
    // the refined edges.
    int found_[4] = {}, shadow_[4] = {};
    // The run's result, lines wanted below the strip, the pairs that failed, and a stage that ended it.
    int result_ = kCdcOk, req_ = 0;
    // The left/right and top/bottom pairs fail separately, so that fallbacks can replace one and
    // keep the other.
    bool lrFail_ = false, tbFail_ = false, fail_ = false;
    // The sweeps' switches and lengths of the call (working pixels).
    int noShadowLR_ = 0, noCornerShadow_ = 0, centreExcl_ = 0;
    int r24_ = 0, r04_ = 0, r05_ = 0, r15_ = 0, r06_ = 0;
    // The edge map as it came (carrier-sheet path), and the compensation of the four borders.
    CdcBlock<uint8_t> backup_{0, "pEdgeBackup"};
    CdcBlock<int> compBlock_{0, "pCompBorder"};
    // These five pointers lead into compBlock_ and are set by compensate, which has to run before
    // the sweeps that receive them.
    int* comp_ = nullptr;
    int *cTop_ = nullptr, *cLeft_ = nullptr, *cRight_ = nullptr, *cBottom_ = nullptr;
    // The edges measured at the input resolution, and each border's outward adjustment (working pixels)
    // that step 15 applies on top of them: allowance, extra crop, less the dark border cut.
    bool refined_ = false;
    CDCEdgeLines edges_;
    double outward_[4] = {0, 0, 0, 0};
    int cut_[4] = {0, 0, 0, 0};
};

// Turns lengths in inches into working pixels, and counts into shares of a band's area. At R_ =
// 100, X_ is 8 rows; with f = 0.4, Vb_ is 0.4 * 8 * 0.4 * 100 = 128 pixels and Hs_ is 12 percent
// of that, 15. horiz_ must be set before the call, because Cm_ and colThr_ depend on it.
void CropDeskew::constants() {
    const CDCInfo& p = *p_;
    const double R = R_;
    if (a_.instance == 0) {
        topBand_ = 0.16f;
        fSize_ = 0.8f;
        fMin_ = 0.8f;
        kAngle_ = 1.2f;
    } else {
        topBand_ = 0.2f;
        fSize_ = 1.0f;
        fMin_ = 0.9f;
        kAngle_ = 1.45f;
    }
    // An unknown background is neither dark nor bright. A known one is dark up to level 96 and
    // bright from 97, so the two flags exclude each other.
    dark_ = a_.bgFound && a_.bgLevel < 97;
    bright_ = a_.bgFound && a_.bgLevel > 96;
    shortDoc_ = static_cast<double>(p.nDocPos_Bottom - p.nDocPos_Top) / R < 6.0;
    const bool shortStrip = static_cast<double>(H_) / R < 7.0;
    X_ = RoundHalf(0.08 * R);
    // A short document or strip gets a fixed factor, larger on a dark background; otherwise the
    // factor is the instance's size limit.
    double f = dark_ ? static_cast<double>(0.8f) : static_cast<double>(0.4f);
    if (!shortDoc_ && !shortStrip) f = fSize_;
    const double k = a_.pageMode && a_.firstStrip ? 0.32 : 0.4;
    Vt_ = RoundHalf(k * X_ * f * R);
    Vb_ = RoundHalf(0.4 * X_ * f * R);
    Hs_ = RoundHalf(0.12 * Vb_);
    const double g = dark_ ? 1.0 : 0.6;
    Ir_ = RoundHalf(RoundHalf(0.24 * R) * g / X_ * Vb_);
    Cw_ = RoundHalf(topBand_ * R);
    Cm_ = horiz_ && bright_ ? RoundHalf(0.12 * R) : RoundHalf(0.04 * R);
    bw_ = std::max(2, RoundHalf(0.5 * X_));
    bandMin_ = static_cast<int>(bw_ * 0.9 * fMin_ * R);
    const double h = horiz_ ? 0.4 : 0.25, s = shortStrip ? 0.4 : 1.0;
    // At R_ = 100 on instance 0 without the horizontal mode this is 0.25 * 8 * 0.8 * 100 = 160,
    // and a strip under 7 inches lowers it to 64.
    colThr_ = RoundHalf(RoundHalf(h * X_ * fMin_ * R) * s);
    // Room beyond the image on both sides for the guard and the page gap: a gap of 0.2 in at R_ =
    // 100 adds 2 * 50 entries.
    const int room = 2 * static_cast<int>((0.3 + a_.eopGap) * R);
    listLR_ = room + H_;
    listTB_ = room + W_;
    D0_ = a_.firstStrip ? RoundHalf(1.0 * R) : RoundHalf(0.3 * R);
    // Negative on purpose: subtracted from the top and left and added to the bottom and right, it
    // moves the borders 0.02 in inward, 2 pixels at R_ = 100.
    m2_ = static_cast<int>(-0.02 * R);
    sT_ = static_cast<int>(R * p.ShadowT);
    sL_ = static_cast<int>(R * p.ShadowL);
    sR_ = static_cast<int>(R * p.ShadowR);
    sB_ = static_cast<int>(R * p.ShadowB);
}

void CropDeskew::logBorders(const char* stage) const {
    const CDCInfo& p = *p_;
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_T_X=%d\n", LM_HERE, stage,
         p.nBorderPos_T_X);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_T_Y=%d\n", LM_HERE, stage,
         p.nBorderPos_T_Y);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_L_X=%d\n", LM_HERE, stage,
         p.nBorderPos_L_X);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_L_Y=%d\n", LM_HERE, stage,
         p.nBorderPos_L_Y);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_R_X=%d\n", LM_HERE, stage,
         p.nBorderPos_R_X);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_R_Y=%d\n", LM_HERE, stage,
         p.nBorderPos_R_Y);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_B_X=%d\n", LM_HERE, stage,
         p.nBorderPos_B_X);
    MDBG(0x80000004, "", "", "[%s:%d] %s %s: Cropping-Info->nBorderPos_B_Y=%d\n", LM_HERE, stage,
         p.nBorderPos_B_Y);
}

// Step 11: the rear takes the front's points, mirrored and shifted by the measured offset.
void CropDeskew::referFront() {
    CDCInfo& p = *p_;
    int aT, aL;
    // When the shadow is to be kept, the measured one is ignored and the configured allowances
    // alone apply.
    if (p.DoKeepShadow) {
        aT = sT_;
        aL = sL_;
    } else {
        aT = Pick(shadow_[0], sT_);
        // A left border less than 4 pixels from the image edge uses the configured allowance
        // instead of the measured shadow.
        aL = p.nBorderPos_L_X < 4 ? sL_ : Pick(shadow_[1], sL_);
    }
    const int m2 = a_.instance == 0 ? 0 : m2_;
    p.nBorderPos_T_Y -= m2 + aT;
    p.nBorderPos_L_X -= m2 + aL;
    int Wd = W_;
    double ys = 1.0;
    // On instance 0 the front's points were recorded in input pixels, so the rear's own points are
    // scaled before the two are compared, and Wd becomes the input width used for mirroring.
    if (a_.instance == 0) {
        toInputX(&p.nBorderPos_T_X);
        toInputY(&p.nBorderPos_T_Y);
        toInputX(&p.nBorderPos_L_X);
        toInputY(&p.nBorderPos_L_Y);
        Wd = a_.width;
        ys = p.fSampleScaleY;
    }
    int dx = 0, dy = 0;
    // Only a usable result yields an offset; after a failed sweep the mirrored front points are
    // taken unshifted.
    if (result_ >= 1) {
        const double s = sin_, c = cos_;
        const double fTX = Wd - p.nFrontBorderPos_T_X, fRX = Wd - p.nFrontBorderPos_R_X;
        // Each term is the corner where the side line and the top line of the turned page cross:
        // the rear's top left, less the front's top right after mirroring. Unturned, with Wd =
        // 1000, a front right border at 900 mirrors to 100; a rear left border measured at 104
        // gives dx = 4.
        dx = static_cast<int>(p.nBorderPos_L_X * c * c + p.nBorderPos_T_X * s * s +
                              (p.nBorderPos_L_Y - p.nBorderPos_T_Y) * s * c) -
             static_cast<int>(fRX * c * c + fTX * s * s +
                              (p.nFrontBorderPos_R_Y - p.nFrontBorderPos_T_Y) * s * c);
        dy = static_cast<int>(p.nBorderPos_L_Y * s * s + p.nBorderPos_T_Y * c * c +
                              (p.nBorderPos_L_X - p.nBorderPos_T_X) * s * c) -
             static_cast<int>(p.nFrontBorderPos_R_Y * s * s + p.nFrontBorderPos_T_Y * c * c +
                              (fRX - fTX) * s * c);
        // A difference beyond the limit is not taken as an offset between the sides and is
        // dropped, for x and y separately.
        if (std::abs(dx) > RoundHalf(static_cast<double>(0.4f * p.fSampleScaleX * static_cast<float>(R_))))
            dx = 0;
        if (std::abs(dy) > RoundHalf(static_cast<double>(0.4f * p.fSampleScaleY * static_cast<float>(R_))))
            dy = 0;
    }
    // Mirroring swaps the sides: the front's left point becomes the rear's right one and the other
    // way round, while rows keep their meaning. The rear's sweep results are overwritten here,
    // which is why sweepBorders can skip the right sweep.
    p.nBorderPos_T_X = Wd - p.nFrontBorderPos_T_X + dx;
    p.nBorderPos_T_Y = p.nFrontBorderPos_T_Y + dy;
    p.nBorderPos_R_X = Wd - p.nFrontBorderPos_L_X + dx;
    p.nBorderPos_R_Y = p.nFrontBorderPos_L_Y + dy;
    p.nBorderPos_L_X = Wd - p.nFrontBorderPos_R_X + dx;
    p.nBorderPos_L_Y = p.nFrontBorderPos_R_Y + dy;
    p.nBorderPos_B_X = Wd - p.nFrontBorderPos_B_X + dx;
    p.nBorderPos_B_Y = p.nFrontBorderPos_B_Y + dy;
    p.dTopOffset = -dy / (R_ * ys) + p.dTopOffsetFront;
    if (a_.instance == 0) cdcFindBottomCorner(p_, &req_, a_.width, a_.height, alpha_);
    // The rear takes over the front's failure flag. If the front failed, closeOut replaces the
    // mirrored points by fallbacks as well.
    failed() = p.IsFailedA;
    if (a_.instance == 1) {
        p.nBottomStageBorderPos_L_X = p.nBorderPos_L_X;
        p.nBottomStageBorderPos_R_X = p.nBorderPos_R_X;
        p.nBottomStageBorderPos_L_Y = p.nBorderPos_L_Y;
        p.nBottomStageBorderPos_R_Y = p.nBorderPos_R_Y;
    }
}

// Step 12: remnants of the documents before and after this one.
void CropDeskew::remnants() {
    CDCInfo& p = *p_;
    // A negative gap counts as none, which leaves no depth and ends the method before the bottom
    // search.
    const double P = std::max(a_.eopGap, 0.0);
    const double R = R_;
    uint8_t* map = p.pEdgeOrigin;
    const int64_t step = p.EdgeWidthStep;
    if (!a_.pageMode && P > 0.2) {
        const double a = (P - 0.35) * R;
        // The turn, in degrees, beyond which a side is treated. With a gap of 0.85 in at R_ = 100
        // and W_ = 500, a is 50 and the limit is atan(0.1), about 5.7 degrees; below one pixel of
        // a, it is 1 degree.
        const double lim = static_cast<int>(a) < 1 ? 1.0 : std::atan(a / W_) * 57.2957805;
        // A positive angle beyond the limit treats the left side and a negative one the right,
        // starting 0.35 in below the border point found there.
        if (lim < alpha_)
            cdcRemoveEdgeSide(map, W_, H_, step, p.nBorderPos_L_X,
                              static_cast<int>(0.35 * R) + p.nBorderPos_L_Y, alpha_);
        if (alpha_ < -lim)
            cdcRemoveEdgeSide(map, W_, H_, step, p.nBorderPos_R_X,
                              static_cast<int>(0.35 * R) + p.nBorderPos_R_Y, alpha_);
    }
    const int cb = static_cast<int>(P * R);
    // The height above the image bottom at which the search starts. At R_ = 100 a gap of 0.6 in
    // gives 60 rows in page mode and (0.6 - 0.35) * 100 = 25 otherwise, where gaps up to 0.4 in
    // are left alone.
    int depth = 0;
    if (!a_.pageMode)
        depth = P > 0.4 ? static_cast<int>((P - 0.35) * R) : 0;
    else
        depth = cb;
    if (depth <= 0) return;
    int o = 0;
    if (alpha_ <= 0) {
        const int q = (W_ - 1) -
                      RoundHalf(RoundHalf((W_ - 1 - p.nBorderPos_R_X) + p.nBorderPos_R_Y * tan_) - H_ * tan_);
        o = q < W_ / 2 ? q - W_ / 2 : 0;
        o = std::max(o, -static_cast<int>(R));
    } else {
        const int q = RoundHalf(RoundHalf(p.nBorderPos_L_X + p.nBorderPos_L_Y * tan_) - H_ * tan_);
        o = q > W_ / 2 ? q - W_ / 2 : 0;
        o = std::min(o, static_cast<int>(R));
    }
    // Up to 6 inches of width the search starts at the centre column.
    if (W_ / 2 <= static_cast<int>(3 * R)) o = 0;
    // The length is held below the gap itself; since depth is positive here, cb is at least 1 and
    // v does not go negative.
    const int v = std::min(static_cast<int>(0.30000000000000004 * R), cb - 1);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcSeekAndRemoveEdgeBottom\n", LM_HERE);
    cdcSeekAndRemoveEdgeBottom(map, W_, H_, step, W_ / 2 + o, H_ - depth, alpha_, cb, 12, v, std::min(v, 4),
                               4);
}

// Step 15: the outward allowances: the configured ones, or the measured shadows where they reach further.
CropDeskew::Allowance CropDeskew::allowances() const {
    const CDCInfo& p = *p_;
    // Edges measured at the input resolution already lie on the paper: a shadow measured on the working
    // image no longer moves them, the configured allowance still does.
    if (p.DoKeepShadow || refined_) return {sT_, sL_, sR_, sB_};
    Allowance al{};
    al.t = Pick(shadow_[0], sT_);
    al.b = Pick(shadow_[3], sB_);
    al.l = p.nBorderPos_L_X < 4 ? sL_ : Pick(shadow_[1], sL_);
    // With W_ = 800 a right border at 797 is 3 pixels from the edge and takes the configured
    // value, as the left one does below column 4.
    al.r = W_ - p.nBorderPos_R_X < 4 ? sR_ : Pick(shadow_[2], sR_);
    return al;
}

// Step 15, switched background: the region inside the borders marked and its border rows filled.
int CropDeskew::fillSwitchedBorders(const Allowance& al) {
    CDCInfo& p = *p_;
    // The points are copied in the order top, left, right, bottom, which found_ also has.
    const int X[4] = {p.nBorderPos_T_X, p.nBorderPos_L_X, p.nBorderPos_R_X, p.nBorderPos_B_X};
    const int Y[4] = {p.nBorderPos_T_Y, p.nBorderPos_L_Y, p.nBorderPos_R_Y, p.nBorderPos_B_Y};
    int r = cdcSetROIBorders(0xF0, 0, p.pEdgeOrigin, p.EdgeWidthStep, p.pROIOrigin, p.ROIWidthStep, tan_,
                             0.02, W_, H_, R_, found_, X, Y);
    // The fill reads the region marked by the first call, so a failed marking ends the step. If
    // the marking reports nothing done, the fill is skipped, a warning is logged and the crop goes
    // on with kCdcOk.
    if (r < 1) return r;
    if (r == 1)
        r = cdcFillROIBorders(0xF0, 0, p.pSmpImageLum, p.SampleWidthStep, p.pEdgeOrigin, p.EdgeWidthStep,
                              0.02, p.pROIOrigin, p.ROIWidthStep, W_, H_, R_, 1, a_.bgLevel + 9, al.t, 0, 0,
                              al.b);
    if (r < 1) return r;
    if (r == kCdcNothingDone)
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! - Reset warning. Continue...\n", LM_HERE);
    MDBG_IMG(0x80000005, p.pROIOrigin, W_, H_, static_cast<long>(p.ROIWidthStep), 2, R_, R_,
             "LMCDC_BorderROI.tif");
    return kCdcOk;
}

// Step 15, dark border: the borders moved in by the dark band cut off each side.
int CropDeskew::cutDarkBorder() {
    CDCInfo& p = *p_;
    int cut[4] = {0, 0, 0, 0};
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCutDarkBorder\n", LM_HERE);
    const int r = cdcCutDarkBorder(p.DoErodeDarkBorder == 4, p_, a_.noShadowFlags, cut, 12, alpha_);
    if (r != kCdcOk) return r;
    // Kept for the refined edges: they are measured on the paper and do not see the shift below,
    // so outward_ has to subtract the cut itself.
    std::copy(cut, cut + 4, cut_);
    p.nBorderPos_T_Y += cut[0];
    p.nBorderPos_L_X += cut[1];
    p.nBorderPos_R_X -= cut[2];
    p.nBorderPos_B_Y -= cut[3];
    // The carrier-sheet path reports its stage borders separately, so they take the same cut as
    // the final ones.
    if (a_.instance == 1) {
        for (int* x : {&p.nSideStageBorderPos_L_X, &p.nTopStageBorderPos_L_X, &p.nBottomStageBorderPos_L_X})
            *x += cut[1];
        for (int* x : {&p.nSideStageBorderPos_R_X, &p.nTopStageBorderPos_R_X, &p.nBottomStageBorderPos_R_X})
            *x -= cut[2];
    }
    return r;
}

// Step 15, vertical extent: the top and bottom borders moved out, checked against the least height.
void CropDeskew::verticalExtent(const Allowance& al, int m2) {
    CDCInfo& p = *p_;
    const double R = R_;
    const double tan = tan_;
    // The straight distance between the top and bottom points is tested before anything moves. At
    // R_ = 100 and fMin_ 0.8 less than 80 pixels marks the pair as failed, and its points are left
    // for fallbacks to replace.
    const float sq = static_cast<float>(std::pow(p.nBorderPos_T_X - p.nBorderPos_B_X, 2) +
                                        std::pow(p.nBorderPos_T_Y - p.nBorderPos_B_Y, 2));
    const int d = static_cast<int>(std::sqrt(sq));
    const int fmin = static_cast<int>(static_cast<double>(fMin_) * R);
    if (d < fmin) {
        tbFail_ = true;
        return;
    }
    p.nBorderPos_T_Y -= m2 + al.t;
    p.nBorderPos_B_Y += al.b + m2;
    p.dTopOffset = -(m2 + al.b) / R;
    // Records the same move for placeRefined, which starts from the measured line and not from the
    // point moved here.
    outward_[0] = al.t - cut_[0];
    outward_[3] = al.b - cut_[3];
    // Extra crops, the clamping and the change to input pixels belong to instance 0; the
    // carrier-sheet path keeps working pixels.
    if (a_.instance != 0) return;
    const int eT = static_cast<int>(R * p.ExtraCropT), eB = static_cast<int>(R * p.ExtraCropB);
    // Extra crops may be negative. If they would take the height below the least one, both are
    // dropped: a height of 100 with -15 on either side would leave 70, under the limit of 80.
    if (!(eB + eT + p.nBorderPos_B_Y - p.nBorderPos_T_Y < fmin)) {
        outward_[0] += eT;
        outward_[3] += eB;
        // The move is at right angles to the border, so on a turned page part of it goes into x.
        // The bottom moves the opposite way.
        p.nBorderPos_T_X += RoundMove(sin_ * eT);
        p.nBorderPos_T_Y -= RoundMove(eT * cos_);
        p.nBorderPos_B_X -= RoundMove(sin_ * eB);
        p.nBorderPos_B_Y += RoundMove(eB * cos_);
        p.dTopOffset -= RoundMove(eB * cos_) / R;
    }
    // The borders are slanted lines, so a point may lie outside the image while its line still
    // crosses it. The limit is the line through the last image corner it can touch: at tan 0.1, H_
    // = 200 and a bottom point at column 50, the line through the bottom left corner allows row 5
    // + 199 = 204.
    if (alpha_ < 0) {
        p.nBorderPos_T_Y = std::max(p.nBorderPos_T_Y, RoundHalf((p.nBorderPos_T_X - W_ + 1) * tan));
        p.nBorderPos_B_Y = std::min(p.nBorderPos_B_Y, RoundHalf(p.nBorderPos_B_X * tan + H_ - 1));
    } else {
        p.nBorderPos_T_Y = std::max(p.nBorderPos_T_Y, RoundHalf(p.nBorderPos_T_X * tan));
        p.nBorderPos_B_Y = std::min(p.nBorderPos_B_Y, RoundHalf((p.nBorderPos_B_X + 1 - W_) * tan + H_ - 1));
    }
    // Scaling comes last, because the limits above are in working pixels.
    toInputX(&p.nBorderPos_T_X);
    toInputY(&p.nBorderPos_T_Y);
    toInputX(&p.nBorderPos_B_X);
    toInputY(&p.nBorderPos_B_Y);
}

// Step 15, horizontal extent: the left and right borders (and the carrier-sheet stages) moved out,
// checked against the least width.
void CropDeskew::horizontalExtent(const Allowance& al, int m2) {
    CDCInfo& p = *p_;
    const double R = R_;
    const double tan = tan_;
    const float sq = static_cast<float>(std::pow(p.nBorderPos_L_X - p.nBorderPos_R_X, 2) +
                                        std::pow(p.nBorderPos_L_Y - p.nBorderPos_R_Y, 2));
    const int d = static_cast<int>(std::sqrt(sq));
    const int fsize = static_cast<int>(static_cast<double>(fSize_) * R);
    if (d < fsize) {
        lrFail_ = true;
        return;
    }
    // A border within 0.15 in of the image edge stays where it is; the inward move applies to
    // those further in. At R_ = 100 a left border at 14 stays and one at 15 goes to 17 when m2 is
    // -2.
    const int e15 = static_cast<int>(0.15 * R);
    auto inwardL = [&](int* x) {
        if (*x >= e15) *x -= m2;
    };
    auto inwardR = [&](int* x) {
        if (*x < W_ - e15) *x += m2;
    };
    inwardL(&p.nBorderPos_L_X);
    inwardR(&p.nBorderPos_R_X);
    if (a_.instance == 1) {
        // Each stage's border is tested against the edge on its own, since the stages may have
        // found different columns; one closer than 4 pixels takes the configured allowance.
        for (int* x : {&p.nSideStageBorderPos_L_X, &p.nTopStageBorderPos_L_X, &p.nBottomStageBorderPos_L_X}) {
            inwardL(x);
            *x -= *x < 4 ? sL_ : al.l;
        }
        for (int* x : {&p.nSideStageBorderPos_R_X, &p.nTopStageBorderPos_R_X, &p.nBottomStageBorderPos_R_X}) {
            inwardR(x);
            *x += W_ - *x < 4 ? sR_ : al.r;
        }
        p.nBorderPos_L_X -= al.l;
        p.nBorderPos_R_X += al.r;
        return;
    }
    p.nBorderPos_R_X += al.r;
    p.nBorderPos_L_X -= al.l;
    outward_[1] = al.l - cut_[1];
    outward_[2] = al.r - cut_[2];
    const int eL = static_cast<int>(R * p.ExtraCropL), eR = static_cast<int>(R * p.ExtraCropR);
    // As for the height: the two extra crops are applied together, or not at all when the width
    // would fall below the least one.
    if (!(eR + eL + p.nBorderPos_R_X - p.nBorderPos_L_X < fsize)) {
        outward_[1] += eL;
        outward_[2] += eR;
        // Across a turned page the side borders move along the page's own x axis, which has a y
        // part of sin_. Left goes against that axis, right along it.
        p.nBorderPos_L_X -= RoundMove(cos_ * eL);
        p.nBorderPos_L_Y -= RoundMove(eL * sin_);
        p.nBorderPos_R_X += RoundMove(cos_ * eR);
        p.nBorderPos_R_Y += RoundMove(eR * sin_);
    }
    // The same corner limit as for top and bottom, with the lines now running down the page: x
    // changes by -tan_ for each row.
    if (alpha_ < 0) {
        p.nBorderPos_L_X = std::max(p.nBorderPos_L_X, RoundHalf(p.nBorderPos_L_Y * -tan));
        p.nBorderPos_R_X = std::min(p.nBorderPos_R_X, RoundHalf((p.nBorderPos_R_Y + 1 - H_) * -tan + W_ - 1));
    } else {
        p.nBorderPos_L_X = std::max(p.nBorderPos_L_X, RoundHalf((p.nBorderPos_L_Y - H_ + 1) * -tan));
        p.nBorderPos_R_X = std::min(p.nBorderPos_R_X, RoundHalf(p.nBorderPos_R_Y * -tan + W_ - 1));
    }
    toInputX(&p.nBorderPos_L_X);
    toInputY(&p.nBorderPos_L_Y);
    toInputX(&p.nBorderPos_R_X);
    toInputY(&p.nBorderPos_R_Y);
}

// Step 15: shadows, extra crops and the size checks of the own crop.
void CropDeskew::finish() {
    CDCInfo& p = *p_;
    // Taken before the dark border cut moves the points, so the test for a border at the image
    // edge sees the positions the sweeps found.
    const Allowance al = allowances();
    // kCdcWrongParam passes as well: compensate treats it as a missing compensation and lets the
    // crop go on.
    if (!(result_ >= 1 || result_ == kCdcWrongParam)) {
        lrFail_ = tbFail_ = true;
        return;
    }
    // Marking and filling use the borders as found, so they come before the steps that move them.
    if (p.IsSwitchBackgroundOn && p.pEdgeOrigin != nullptr && p.pROIOrigin != nullptr &&
        p.EdgeWidthStep > 0 && p.ROIWidthStep > 0) {
        result_ = fillSwitchedBorders(al);
        if (result_ < 1) {
            lrFail_ = tbFail_ = true;
            return;
        }
    }
    // The cut has to precede the extents, which check the size after it and subtract cut_ from
    // outward_.
    if (p.DoErodeDarkBorder == 3 || p.DoErodeDarkBorder == 4) {
        result_ = cutDarkBorder();
        if (result_ < 1) {
            lrFail_ = tbFail_ = true;
            return;
        }
    }
    // The page path keeps the document's outer pixels: its borders do not move the 0.02 in into the
    // document that the carrier-sheet path's do.
    const int m2 = a_.instance == 0 ? 0 : m2_;
    verticalExtent(al, m2);
    horizontalExtent(al, m2);
    if (!lrFail_ && !tbFail_) {
        // The measured edges replace the rounded points before cdcFindBottomCorner reads them.
        if (refined_) placeRefined();
        if (a_.instance == 0) {
            req_ = 0;
            cdcFindBottomCorner(p_, &req_, a_.width, a_.height, alpha_);
        }
        failed() = 0;
        return;
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
    failed() = 1;
    result_ = kCdcNothingDone;
}

// Between steps 14 and 15 on instance 0: the edges at the strip's own resolution around the borders
// found, and the angle they give. False when the borders cut through the document.
bool CropDeskew::refine() {
    CDCInfo& p = *p_;
    // Without a view of the source, or on the other instance, the step is left out and counts as
    // passed; refined_ stays false.
    if (a_.instance != 0 || p.pSourceView == nullptr) return true;
    const double sx = p.fSampleScaleX, sy = p.fSampleScaleY;
    // Pixel centres are mapped, not pixel corners: column 10 at a scale of 4 becomes 10.5 * 4 =
    // 42.
    auto X = [&](int x) { return (x + 0.5) * sx; };
    auto Y = [&](int y) { return (static_cast<double>(y - p.nSmpTopExLines) + 0.5) * sy; };
    CDCEdgeLines coarse;
    coarse.tan = tan_;
    // A line is stored as its tangent and one offset: y - tan * x for top and bottom, x + tan * y
    // for left and right. The offset is the same wherever the point lies on the line.
    coarse.offset[0] = Y(p.nBorderPos_T_Y) - tan_ * X(p.nBorderPos_T_X);
    coarse.offset[1] = X(p.nBorderPos_L_X) + tan_ * Y(p.nBorderPos_L_Y);
    coarse.offset[2] = X(p.nBorderPos_R_X) + tan_ * Y(p.nBorderPos_R_Y);
    coarse.offset[3] = Y(p.nBorderPos_B_Y) - tan_ * X(p.nBorderPos_B_X);
    // A level of -1 tells the refinement that no background was found.
    const CDCRefineResult r = cdcRefineBorders(*p.pSourceView, coarse, a_.bgFound ? a_.bgLevel : -1, &edges_);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcRefineBorders: %d, tan %f -> %f\n", LM_HERE, static_cast<int>(r),
         tan_, edges_.tan);
    if (r == kRefineCutsDoc) return false;
    refined_ = r == kRefineDone;
    if (refined_) {
        // The angle and its sine and cosine follow the new tangent, since finish and closeOut use
        // them later and they must describe one and the same turn.
        tan_ = edges_.tan;
        alpha_ = -std::atan(tan_) / kDegToRad;
        sin_ = std::sin(-kDegToRad * alpha_);
        cos_ = std::cos(-kDegToRad * alpha_);
    }
    return true;
}

// After step 15: the border points of the measured edges, moved out by the allowances and extra crops,
// each an input pixel whose turned coordinate truncates to the window edge nearest the line.
void CropDeskew::placeRefined() {
    CDCInfo& p = *p_;
    // grow turns a distance at right angles to the line into a change of its offset along the
    // axis. With t = 0.75 it is 1.25, so moving 10 pixels outward changes the offset by 12.5.
    const double t = edges_.tan, c = cos_, s = sin_, grow = std::sqrt(1 + t * t);
    const double scale[4] = {p.fSampleScaleY, p.fSampleScaleX, p.fSampleScaleX, p.fSampleScaleY};
    const int out[4] = {-1, -1, 1, 1};
    int* px[4] = {&p.nBorderPos_T_X, &p.nBorderPos_L_X, &p.nBorderPos_R_X, &p.nBorderPos_B_X};
    int* py[4] = {&p.nBorderPos_T_Y, &p.nBorderPos_L_Y, &p.nBorderPos_R_Y, &p.nBorderPos_B_Y};
    for (int k = 0; k < 4; ++k) {
        // An edge that was not measured keeps the point from the extents.
        if (!edges_.measured[k]) continue;  // step 15's point, its line turned about it
        const double a = edges_.offset[k] + out[k] * outward_[k] * scale[k] * grow;
        const bool across = k == 0 || k == 3;  // the top and bottom lines run across the page
        // The window edge (deskewed row or column) and the point's coordinate that reaches it.
        const int target = static_cast<int>(std::lround(c * a));
        // The coordinate of a pixel after deskewing: its row for the top and bottom lines, its
        // column for the side lines.
        auto turned = [&](int x, int y) { return across ? c * y - s * x : c * x + s * y; };
        const int along0 = across ? *px[k] : *py[k];
        int bestX = *px[k], bestY = *py[k];
        // Accepted pixels miss by at most 1.5, so the first one beats this start value. If none
        // fits, the point from the extents remains.
        double best = 2;
        // Whole pixels hit the line unevenly, so 97 positions along it are tried with four pixels
        // across at each, and the best one is kept.
        for (int d = -48; d <= 48; ++d) {
            const int u = along0 + d;
            const double w = across ? a + t * u : a - t * u;
            for (int v = static_cast<int>(std::floor(w)) - 1; v <= static_cast<int>(std::floor(w)) + 2; ++v) {
                const int x = across ? u : v, y = across ? v : u;
                const double q = turned(x, y);
                // The pixel must truncate to the target, and the closer to the middle of that unit
                // the better: for target 120 the ideal is 120.5, which leaves room for rounding on
                // both sides.
                if (static_cast<int>(q) != target) continue;
                const double miss = std::fabs(q - (target + (target < 0 ? -0.5 : 0.5)));
                if (miss < best) {
                    best = miss;
                    bestX = x;
                    bestY = y;
                }
            }
        }
        *px[k] = bestX;
        *py[k] = bestY;
    }
}

// Step 16: fallback positions of the pairs that failed.
void CropDeskew::fallbacks(bool lr, bool tb) {
    CDCInfo& p = *p_;
    if (lr) {
        // Instance 0 scales the document position to input pixels. The other instance keeps it in
        // working pixels and has to divide the input height instead.
        if (a_.instance == 0) {
            p.nBorderPos_L_X = static_cast<int>(static_cast<float>(p.nDocPos_Left) * p.fSampleScaleX);
            p.nBorderPos_R_X = static_cast<int>(static_cast<float>(p.nDocPos_Right) * p.fSampleScaleX);
            p.nBorderPos_L_Y = p.nBorderPos_R_Y = a_.height / 2;
        } else {
            const int y = static_cast<int>(a_.height / p.fSampleScaleY * 0.5);
            // The stage borders get the same fallback, so the carrier-sheet path does not go on
            // with columns from a failed sweep.
            for (int* x : {&p.nBorderPos_L_X, &p.nSideStageBorderPos_L_X, &p.nTopStageBorderPos_L_X,
                           &p.nBottomStageBorderPos_L_X})
                *x = p.nDocPos_Left;
            for (int* x : {&p.nBorderPos_R_X, &p.nSideStageBorderPos_R_X, &p.nTopStageBorderPos_R_X,
                           &p.nBottomStageBorderPos_R_X})
                *x = p.nDocPos_Right;
            for (int* v :
                 {&p.nBorderPos_L_Y, &p.nBorderPos_R_Y, &p.nTopStageBorderPos_L_Y, &p.nTopStageBorderPos_R_Y,
                  &p.nBottomStageBorderPos_L_Y, &p.nBottomStageBorderPos_R_Y})
                *v = y;
        }
    }
    if (tb) {
        p.dTopOffset = 0;
        if (a_.instance == 0) {
            p.nBorderPos_T_X = p.nBorderPos_B_X = a_.width / 2;
            p.nBorderPos_T_Y = static_cast<int>(static_cast<float>(p.nDocPos_Top) * p.fSampleScaleY);
            p.nBorderPos_B_Y = static_cast<int>(static_cast<float>(p.nDocPos_Bottom) * p.fSampleScaleY);
        } else {
            p.nBorderPos_T_Y = p.nDocPos_Top;
            p.nBorderPos_B_Y = p.nDocPos_Bottom;
            p.nBorderPos_T_X = p.nBorderPos_B_X = static_cast<int>(a_.width / p.fSampleScaleX * 0.5);
        }
    }
}

// Step 1: the deskew-refer-front flags of this strip; true when the front keeps the angle it measures.
bool CropDeskew::referFrontFlags() {
    CDCInfo& p = *p_;
    bool keep = false;
    if (p.DoDeskewReferFront) {
        // The first strip starts a new page: the front's reference counts as valid again, and the
        // front is allowed to keep its angle.
        if (a_.firstStrip) {
            keep = !a_.rear;
            p.IsFrontRefInvalid = 0;
            if (!a_.rear) p.IsFrontAngleKept = 0;
        } else {
            keep = !a_.rear && p.IsFrontRefInvalid != 0;
            // Clears the kept angle in two cases: on the front while its reference is valid (0 ==
            // 0) and on the rear while it is invalid (1 == 1), so an angle of no further use is
            // not picked up by measureAngle.
            if (a_.rear == p.IsFrontRefInvalid) p.IsFrontAngleKept = 0;
        }
    } else if (a_.firstStrip) {
        p.IsFrontRefInvalid = 0;
        p.IsFrontAngleKept = 0;
    }
    return keep;
}

// The carrier-sheet path's sweeps mark the edge map: a copy puts it back at the end. The sampled
// original goes first when nothing reads it any more.
void CropDeskew::backupEdges() {
    CDCInfo& p = *p_;
    // The erode modes 3 and 4 lead to cutDarkBorder later, so with them the sampled original is
    // kept.
    if (cdcIsSampleOriginalUnused() && p.DoErodeDarkBorder != 3 && p.DoErodeDarkBorder != 4)
        cdcReleaseSampleOriginal(&p);
    // Made before the sweeps mark the map. Without the copy the map could not be put back, so a
    // failed allocation ends the run.
    if (!backup_.allocate(static_cast<uint64_t>(p.EdgeBufferSize))) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - MemoryAllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(p.EdgeBufferSize));
        end(kCdcNoMemory);
    } else {
        std::memcpy(backup_.p, p.pEdge, static_cast<size_t>(p.EdgeBufferSize));
    }
}

// Step 2: the skew angle (degrees), the front's kept one or the edge map's, and its sine, cosine and
// tangent; true when there is one.
bool CropDeskew::measureAngle(bool keep) {
    CDCInfo& p = *p_;
    bool haveAngle = false;
    if (p.DoDeskewReferFront && p.IsFrontAngleKept) {
        // The kept angle serves one call and is then cleared. Its sign changes because the two
        // sides of a sheet see the same turn mirrored.
        p.IsFrontAngleKept = 0;
        alpha_ = -p.dSkewAngleA;
        haveAngle = true;
    } else {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetSkewedAngle\n", LM_HERE);
        double a = 0;
        // The support asked for grows with the document: at R_ = 100 on instance 0 it is 1.2 * 0.9
        // * 100 = 108 pixels, and 72 for a short one.
        const int minSupport = static_cast<int>(static_cast<double>(kAngle_) * (shortDoc_ ? 0.6 : 0.9) * R_);
        const int got = cdcGetSkewedAngle(horiz_ ? 0xF0 : 0xC0, p_, static_cast<int>(0.05 * R_), &a, 2, 3,
                                          0.1f, minSupport);
        // The front keeps its angle only if one was really measured; otherwise the rear measures
        // its own.
        if (p.DoDeskewReferFront && keep) p.IsFrontAngleKept = got == 1;
        haveAngle = got == 1;
        alpha_ = haveAngle ? a : 0;
        // No angle is an ordinary outcome and the crop goes on unturned; running out of memory
        // ends it.
        if (got == kCdcNoMemory) end(kCdcNoMemory);
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s Ing: Deskewing-Angle=%f\n", LM_HERE, alpha_);
    if (haveAngle) {
        // The sign is reversed here: 2 degrees give a tangent of about -0.035. The line formulas
        // in this class expect this sign.
        sin_ = std::sin(-kDegToRad * alpha_);
        cos_ = std::cos(-kDegToRad * alpha_);
        tan_ = sin_ / cos_;
    } else {
        alpha_ = sin_ = tan_ = 0;
        cos_ = 1;
    }
    // One entry for each column of the top and bottom and each row of the two sides: 800 x 1000
    // pixels need 3600.
    if (!fail_ && !compBlock_.allocate(2 * (static_cast<uint64_t>(W_) + static_cast<uint64_t>(H_)))) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - MemoryAllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(2 * (W_ + H_) * sizeof(int)));
        end(kCdcNoMemory);
    }
    return haveAngle;
}

// Step 3: each border's compensation for the turn (top, left, right, bottom runs of one block).
void CropDeskew::compensate(bool haveAngle) {
    comp_ = compBlock_.p;
    // The runs lie in the order top, left, right, bottom: with W_ = 800 and H_ = 1000 they start
    // at 0, 800, 1800 and 2800.
    cTop_ = comp_;
    cLeft_ = comp_ + W_;
    cRight_ = cLeft_ + H_;
    cBottom_ = cRight_ + H_;
    // The block comes zero-filled, so returning here means no compensation on an unturned page.
    if (!haveAngle) return;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCompensateRotatedBorder\n", LM_HERE);
    const int r =
        cdcCompensateRotatedBorder(p_->pEdgeOrigin, W_, H_, p_->EdgeWidthStep, cTop_, cLeft_, alpha_, cRight_,
                                   cBottom_, 3, static_cast<int>(0.1 * R_), static_cast<int>(0.6 * R_));
    // Wrong parameters are recorded but do not end the run; finish accepts that result. Other
    // failures stop before the sweeps.
    if (r <= 0 && r != kCdcWrongParam) end(r);
    if (r == kCdcWrongParam) result_ = r;
}

// Sets the switches that turn shadow measuring off: on request to keep the shadow, for the erode
// modes 1, 2 and 5, and by background. A known background of any level is enough for the sides,
// while the corners need a bright one. Must run before the sweeps, which copy these values.
void CropDeskew::sweepConstants() {
    const CDCInfo& p = *p_;
    const int erode = p.DoErodeDarkBorder;
    const bool erodeForced = erode == 1 || erode == 2 || erode == 5;
    noShadowLR_ = p.DoKeepShadow || erodeForced || a_.bgFound;
    noCornerShadow_ = p.DoKeepShadow || erodeForced || bright_;
    centreExcl_ = !a_.bgFound || a_.bgLevel < 97;
    const int R = R_;
    r24_ = RoundHalf(0.24 * R);
    r04_ = RoundHalf(0.04 * R);
    r05_ = RoundHalf(0.05 * R);
    r15_ = RoundHalf(0.15 * R);
    r06_ = RoundHalf(0.06 * R);
}

// Steps 4 and 5: the left (right false) or right border's sweep.
void CropDeskew::sideSweep(bool right, int* comp) {
    MDBG(0x80000004, "", "", "[%s:%d] %s %s\n", LM_HERE, right ? "cdcCroppingRight" : "cdcCroppingLeft");
    // The position in found_ and shadow_, where index 0 is the top.
    const int i = right ? 2 : 1;
    CDCSideCropArgs sweep{};
    sweep.mask = 0xF0;
    sweep.mask2 = 0;
    sweep.pInfo = p_;
    sweep.found = &found_[i];
    sweep.shadow = &shadow_[i];
    sweep.noShadow = noShadowLR_;
    sweep.angle = alpha_;
    sweep.tan = tan_;
    sweep.angleThr = 0.1f;
    sweep.endGap = a_.eopGap;
    sweep.guard = 0.3;
    sweep.fill = 0.6;
    sweep.comp = comp;
    sweep.bits = 12;
    sweep.listRoom = listLR_;
    sweep.bandWidth = bw_;
    sweep.bandMin = bandMin_;
    sweep.frameCols = 3;
    sweep.n = X_;
    sweep.shadowRows = r24_;
    sweep.colCorr = 0;
    sweep.colThr = colThr_;
    sweep.ahead = X_;
    sweep.lead = 2;
    sweep.run = r04_;
    sweep.darkRun = r04_;
    sweep.weakSum = 18;
    sweep.step = 16;
    sweep.bigStep = 40;
    const int r = cdcCroppingSide(sweep, right);
    // Only a failure is stored. A later sweep that succeeds therefore does not hide it, and finish
    // still refuses the crop.
    if (r <= 0) result_ = r;
}

// Steps 6 and 8: the top (bottom false) or bottom sweep with the values it reads at the time of the call.
int CropDeskew::topBottom(bool bottom) {
    CDCTopBottomCropArgs s{};
    s.mask = 0xF0;
    s.pInfo = p_;
    // The whole arrays are handed over, because the sweep may also change the side entries; the
    // carrier-sheet path saves and restores those around the calls.
    s.found = found_;
    s.shadow = shadow_;
    // The pre-scan is for the top of a later strip in page mode, when the strip does not begin
    // with the page's first rows.
    s.preScan = bottom ? 0 : a_.pageMode && !a_.firstStrip;
    s.noBorderShadow = p_->DoKeepShadow;
    s.cos = cos_;
    s.tan = tan_;
    // The gap to the next page and its guard matter at the bottom; the top sweep runs with both at
    // zero.
    s.endGap = bottom ? a_.eopGap : 0.0;
    s.guard = bottom ? 0.3 : 0.0;
    s.noCornerShadow = noCornerShadow_;
    s.corner = bottom ? a_.cornerBottom : a_.cornerTop;
    s.horizontal = a_.horizontal;
    s.sideDetect = a_.sideDetect;
    s.sidesAgree = a_.sidesAgree;
    s.centreExcl = centreExcl_;
    s.e = r04_;
    s.comp = bottom ? cBottom_ : cTop_;
    s.bits = 12;
    s.listRoom = listTB_;
    s.frameRows = 3;
    s.D0 = bottom ? 0 : D0_;
    s.shadowCols = X_;
    s.n = X_;
    s.rowCorr = 0;
    s.Vt = bottom ? Vb_ : Vt_;
    s.Cw = Cw_;
    s.Hs = Hs_;
    s.h2 = r24_;
    s.Ir = Ir_;
    s.Jd = X_;
    s.profDepth = X_;
    s.sideLead = 2;
    s.borderLead = 5;
    s.Tt = r04_;
    s.Cm = Cm_;
    s.Nlo = r05_;
    s.Nhi = r15_;
    s.q1 = r04_;
    s.q2 = r06_;
    s.q3 = r04_;
    s.strongSum = 10;
    s.weakSum = 18;
    s.step = 16;
    s.bigStep = 40;
    s.smallStep = 3;
    return cdcCroppingTopBottom(s, bottom);
}

// Steps 4 to 6: the side borders, then the top; the rear that refers to the front takes its points.
void CropDeskew::sweepBorders() {
    CDCInfo& p = *p_;
    // Without a sweep the left border is the document's, with its point halfway down, and found_
    // stays 0 for that side.
    if (sideOps()) {
        sideSweep(false, cLeft_);
    } else {
        p.nBorderPos_L_X = p.nDocPos_Left;
        p.nBorderPos_L_Y = (p.nDocPos_Bottom + p.nDocPos_Top) / 2;
    }
    // A rear that takes the front's crop needs its own left and top only, to measure the offset in
    // referFront, so the right side is skipped.
    const bool referCrop = a_.rear && !p.IsFrontRefInvalid && p.DoCropReferFront;
    if (!referCrop) {
        if (sideOps()) {
            sideSweep(true, cRight_);
        } else {
            p.nBorderPos_R_X = p.nDocPos_Right;
            p.nBorderPos_R_Y = (p.nDocPos_Bottom + p.nDocPos_Top) / 2;
        }
    }
    if (a_.instance == 1) {
        p.nSideStageBorderPos_L_X = p.nBorderPos_L_X;
        p.nSideStageBorderPos_R_X = p.nBorderPos_R_X;
    }
    // The side results are noted before the top sweep can change them; bottomAndFinish gives them
    // back to the bottom sweep.
    const int foundSide[2] = {found_[1], found_[2]};
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCroppingTop\n", LM_HERE);
    const int r = topBottom(false);
    if (r <= 0) result_ = r;
    // When no side sweep ran, the side stage holds just the document position, so the borders left
    // by the top sweep take its place.
    if (a_.instance == 1 && !horiz_ && a_.cornerTop && a_.cornerBottom) {
        p.nSideStageBorderPos_L_X = p.nBorderPos_L_X;
        p.nSideStageBorderPos_R_X = p.nBorderPos_R_X;
    }
    logBorders("Ing");
    if (referCrop)
        referFront();
    else
        bottomAndFinish(foundSide);
}

// Steps 12 to 15: remnants, the bottom sweep (from the side stage's borders on the carrier-sheet path),
// the refined edges and the own crop's adjustments.
void CropDeskew::bottomAndFinish(const int foundSide[2]) {
    CDCInfo& p = *p_;
    // Remnants go first, so that edges of a neighbouring document are not taken for the bottom
    // border.
    remnants();
    const int topFound[2] = {found_[1], found_[2]}, topShadow[2] = {shadow_[1], shadow_[2]};
    // The top stage's side borders are put aside and the columns and found marks of the side stage
    // restored. The bottom sweep thus starts from the same state as the top one, and combineStages
    // can compare two independent results.
    if (a_.instance == 1) {
        p.nTopStageBorderPos_L_X = p.nBorderPos_L_X;
        p.nTopStageBorderPos_R_X = p.nBorderPos_R_X;
        p.nTopStageBorderPos_L_Y = p.nBorderPos_L_Y;
        p.nTopStageBorderPos_R_Y = p.nBorderPos_R_Y;
        p.nBorderPos_L_X = p.nSideStageBorderPos_L_X;
        p.nBorderPos_R_X = p.nSideStageBorderPos_R_X;
        found_[1] = foundSide[0];
        found_[2] = foundSide[1];
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCroppingBottom\n", LM_HERE);
    const int r = topBottom(true);
    if (r <= 0) result_ = r;
    if (a_.instance == 1) {
        p.nBottomStageBorderPos_L_X = p.nBorderPos_L_X;
        p.nBottomStageBorderPos_R_X = p.nBorderPos_R_X;
        p.nBottomStageBorderPos_L_Y = p.nBorderPos_L_Y;
        p.nBottomStageBorderPos_R_Y = p.nBorderPos_R_Y;
        combineStages(topFound, topShadow);
    }
    logBorders("Ing");
    // Refining comes before finish, which uses the corrected angle and drops the measured shadows
    // once refined_ is set.
    if (!refine()) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! The borders cut through the document.\n", LM_HERE);
        result_ = kCdcNothingDone;
        lrFail_ = tbFail_ = true;
    } else {
        finish();
    }
    // finish may return early without touching the flag, so it is set here for each of its
    // failures.
    if (lrFail_ || tbFail_) failed() = 1;
}

// Carrier-sheet path: the left, then the right border, of the top and bottom stages combined.
void CropDeskew::combineStages(const int topFound[2], const int topShadow[2]) {
    CDCInfo& p = *p_;
    for (int i = 1; i <= 2; ++i) {
        const bool left = i == 1;
        // topFound holds two entries, left and right, while found_ starts with the top, hence the
        // shift by one. If only the bottom stage found the border, its column stays as it is.
        const bool byTop = topFound[i - 1] != 0, byBottom = found_[i] != 0;
        int* X = left ? &p.nBorderPos_L_X : &p.nBorderPos_R_X;
        const int* Y = left ? &p.nBorderPos_L_Y : &p.nBorderPos_R_Y;
        const int tX = left ? p.nTopStageBorderPos_L_X : p.nTopStageBorderPos_R_X;
        const int tY = left ? p.nTopStageBorderPos_L_Y : p.nTopStageBorderPos_R_Y;
        if (!byTop && !byBottom) {
            found_[i] = 0;
            *X = tX;
        } else if (byTop && !byBottom) {
            found_[i] = topFound[i - 1];
            shadow_[i] = topShadow[i - 1];
            *X = tX;
        } else if (byTop && byBottom) {
            // The top stage's column is followed along the slanted border down to the bottom
            // point's row: from column 100 at row 200 to row 700 at tan 0.02 it becomes 100 - 10 =
            // 90.
            const int c = tX - RoundHalf((*Y - tY) * tan_);
            // In horizontal mode the outer of the two columns wins, so the wider reading is kept;
            // otherwise the top stage's column replaces the other.
            if (!horiz_ || (left ? c < *X : c > *X)) *X = c;
        }
    }
}

// Steps 16 and 17: the edge map put back, the angle given, fallbacks of a failed crop, the front's record.
void CropDeskew::closeOut(int* requested) {
    CDCInfo& p = *p_;
    double& angleOut = a_.rear ? p.dSkewAngleB : p.dSkewAngleA;
    // A run that stopped early has no usable border, so both pairs are marked for the fallback.
    if (fail_) {
        lrFail_ = tbFail_ = true;
        failed() = 1;
    }
    // Done on failure too, so the caller gets the edge map back without the sweeps' marks.
    if (backup_.p != nullptr) std::memcpy(p.pEdge, backup_.p, static_cast<size_t>(p.EdgeBufferSize));
    angleOut = alpha_;
    if (failed()) {
        // One failed pair is replaced alone. If neither is marked although the crop failed, as
        // when the rear takes over the front's failure, both conditions hold and all four borders
        // are replaced.
        fallbacks(lrFail_ || !tbFail_, tbFail_ || !lrFail_);
        // Fallback borders are upright, so the angle is given as 0 and no further lines are asked
        // for.
        angleOut = 0;
        req_ = 0;
        if (p.pROI != nullptr) {
            MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pInfo->pROI=%p\n", LM_HERE,
                 static_cast<void*>(p.pROI));
            FreeMemoryInternal(p.pROI);
        }
        // Both pointers and the step are cleared together: finish tests pROIOrigin and the step
        // before marking, and must not find a released block.
        p.pROI = nullptr;
        p.pROIOrigin = nullptr;
        p.ROIWidthStep = 0;
    }
    if (requested != nullptr) *requested = req_;
    // Recorded last, so the rear mirrors the final points, fallbacks included, in the units its
    // instance works in.
    if (!a_.rear && p.DoCropReferFront) {
        p.nFrontBorderPos_T_X = p.nBorderPos_T_X;
        p.nFrontBorderPos_T_Y = p.nBorderPos_T_Y;
        p.nFrontBorderPos_L_X = p.nBorderPos_L_X;
        p.nFrontBorderPos_L_Y = p.nBorderPos_L_Y;
        p.nFrontBorderPos_R_X = p.nBorderPos_R_X;
        p.nFrontBorderPos_R_Y = p.nBorderPos_R_Y;
        p.nFrontBorderPos_B_X = p.nBorderPos_B_X;
        p.nFrontBorderPos_B_Y = p.nBorderPos_B_Y;
        p.dTopOffsetFront = p.dTopOffset;
        p.RequestHeightLast = req_;
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Deskewing-Angle=%f\n", LM_HERE, angleOut);
    logBorders("Out");
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: RequestHeightLast=%d\n", LM_HERE, req_);
}

int CropDeskew::run(int* requested) {
    // Set first, because constants and sideOps read it.
    horiz_ = a_.horizontal != 0;
    constants();
    MDBG(0x80000004, "", "", "[%s:%d] %s In.\n", LM_HERE);
    const bool keep = referFrontFlags();
    p_->dTopOffset = 0;
    // The backup has to exist before a sweep marks the edge map; closeOut restores it.
    if (a_.instance == 1) backupEdges();
    bool haveAngle = false;
    if (!fail_) haveAngle = measureAngle(keep);
    if (!fail_) {
        compensate(haveAngle);
        sweepConstants();
        if (!fail_) sweepBorders();
    }
    // Runs on each path, since it restores the map, writes the angle and fills in the fallbacks
    // even after an early end.
    closeOut(requested);
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result_);
    return result_;
}

}  // namespace

int cdcCropDeskew(int bgFound, int bgLevel, int instance, int cornerTop, int cornerBottom, int firstStrip,
                  double eopGap, int rear, int pageMode, int horizontal, int sideDetect, int sidesAgree,
                  const int noShadowFlags[4], CDCInfo* pInfo, int* requestedLines, int width, int height) {
    const CDCCropDeskewArgs a{bgFound,    bgLevel,    instance,      cornerTop, cornerBottom,
                              firstStrip, eopGap,     rear,          pageMode,  horizontal,
                              sideDetect, sidesAgree, noShadowFlags, width,     height};
    // These are the values the object reads without a further check. A refusal still sets the
    // requested lines to 0, so the caller does not act on an old number.
    if (pInfo == nullptr || pInfo->pEdgeOrigin == nullptr || pInfo->SampleWidth < 1 ||
        pInfo->SampleHeight < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters.\n", LM_HERE);
        if (requestedLines != nullptr) *requestedLines = 0;
        return kCdcWrongParam;
    }
    CropDeskew run(a, pInfo);
    return run.run(requestedLines);
}

// Finds how many lines below the strip the page's lowest corner needs. It crosses the bottom line
// with the left border for a positive angle and with the right border for a negative one.
// requestedLines must not be null; the border points have to be in the same pixels as width and
// height.
void cdcFindBottomCorner(CDCInfo* pInfo, int* requestedLines, int width, int height, double angle) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Below 1.5 degrees no lines are asked for. The test also keeps the tangent away from zero, by
    // which the next step divides.
    if (angle > -1.5 && angle < 1.5) {
        *requestedLines = 0;
    } else {
        const double d = std::tan(-kDegToRad * angle), m = -1 / d;
        // The bottom line is taken 25 pixels lower, and the side line below 10 pixels further out,
        // both held inside the image, as a margin around the corner.
        const double e = std::min(pInfo->nBorderPos_B_Y + 25, height - 1);
        double l, h, g;
        if (angle > 0) {
            l = std::min(pInfo->nBorderPos_B_X + 25, width - 1);
            h = pInfo->nBorderPos_L_X <= 10 ? 0 : pInfo->nBorderPos_L_X - 10;
            g = pInfo->nBorderPos_L_Y;
        } else {
            l = pInfo->nBorderPos_B_X <= 25 ? 0 : pInfo->nBorderPos_B_X - 25;
            h = std::min(pInfo->nBorderPos_R_X + 10, width - 1);
            g = pInfo->nBorderPos_R_Y;
        }
        // The row where two lines cross, one of slope d through (l, e) and one at right angles to
        // it through (h, g). A corner at row 1030 of a 1000-line strip asks for 32 lines; one at
        // row 1000 asks for none.
        const int y = static_cast<int>(((g - h * m) * d - (e - l * d) * m) / (d - m));
        *requestedLines = y > height ? y - height + 2 : 0;
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s Out\n", LM_HERE);
}
