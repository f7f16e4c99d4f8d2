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
    if (std::abs(d) < std::abs(c) && ((c > 0 && d >= 0) || (c < 0 && d <= 0))) return c;
    return d;
}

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
    void constants();
    void logBorders(const char* stage) const;
    bool sideOps() const { return horiz_ || !(a_.cornerTop && a_.cornerBottom); }
    int referFront(int result, int* req);
    void remnants();
    int finish(int result, int* req, bool* lrFail, bool* tbFail);
    void fallbacks(bool lr, bool tb);
    bool refine();
    void placeRefined();
    void toInputX(int* x) const { *x = static_cast<int>(static_cast<double>(*x * p_->fSampleScaleX) + 0.5); }
    void toInputY(int* y) const {
        *y = static_cast<int>(
            static_cast<double>(static_cast<float>(*y - p_->nSmpTopExLines) * p_->fSampleScaleY) + 0.5);
    }

    const CDCCropDeskewArgs& a_;
    CDCInfo* p_;
    int W_, H_, R_;
    bool horiz_ = false, dark_ = false, bright_ = false, shortDoc_ = false;
    double alpha_ = 0, sin_ = 0, cos_ = 1, tan_ = 0;
    int X_ = 0, Vt_ = 0, Vb_ = 0, Hs_ = 0, Ir_ = 0, Cw_ = 0, Cm_ = 0, bw_ = 0, bandMin_ = 0, colThr_ = 0;
    int listLR_ = 0, listTB_ = 0, D0_ = 0, m2_ = 0, sT_ = 0, sL_ = 0, sR_ = 0, sB_ = 0;
    float fSize_ = 0.8f, fMin_ = 0.8f, kAngle_ = 1.2f, topBand_ = 0.16f;
    int found_[4] = {}, shadow_[4] = {};
    int* comp_ = nullptr;
    // The edges measured at the input resolution, and each border's outward adjustment (working pixels)
    // that step 15 applies on top of them: allowance, extra crop, less the dark border cut.
    bool refined_ = false;
    CDCEdgeLines edges_;
    double outward_[4] = {0, 0, 0, 0};
    int cut_[4] = {0, 0, 0, 0};
};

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
    dark_ = a_.bgFound && a_.bgLevel < 97;
    bright_ = a_.bgFound && a_.bgLevel > 96;
    shortDoc_ = static_cast<double>(p.nDocPos_Bottom - p.nDocPos_Top) / R < 6.0;
    const bool shortStrip = static_cast<double>(H_) / R < 7.0;
    X_ = RoundHalf(0.08 * R);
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
    colThr_ = RoundHalf(RoundHalf(h * X_ * fMin_ * R) * s);
    const int room = 2 * static_cast<int>((0.3 + a_.eopGap) * R);
    listLR_ = room + H_;
    listTB_ = room + W_;
    D0_ = a_.firstStrip ? RoundHalf(1.0 * R) : RoundHalf(0.3 * R);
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
int CropDeskew::referFront(int result, int* req) {
    CDCInfo& p = *p_;
    int aT, aL;
    if (p.DoKeepShadow) {
        aT = sT_;
        aL = sL_;
    } else {
        aT = Pick(shadow_[0], sT_);
        aL = p.nBorderPos_L_X < 4 ? sL_ : Pick(shadow_[1], sL_);
    }
    const int m2 = a_.instance == 0 ? 0 : m2_;
    p.nBorderPos_T_Y -= m2 + aT;
    p.nBorderPos_L_X -= m2 + aL;
    int Wd = W_;
    double ys = 1.0;
    if (a_.instance == 0) {
        toInputX(&p.nBorderPos_T_X);
        toInputY(&p.nBorderPos_T_Y);
        toInputX(&p.nBorderPos_L_X);
        toInputY(&p.nBorderPos_L_Y);
        Wd = a_.width;
        ys = p.fSampleScaleY;
    }
    int dx = 0, dy = 0;
    if (result >= 1) {
        const double s = sin_, c = cos_;
        const double fTX = Wd - p.nFrontBorderPos_T_X, fRX = Wd - p.nFrontBorderPos_R_X;
        dx = static_cast<int>(p.nBorderPos_L_X * c * c + p.nBorderPos_T_X * s * s +
                              (p.nBorderPos_L_Y - p.nBorderPos_T_Y) * s * c) -
             static_cast<int>(fRX * c * c + fTX * s * s +
                              (p.nFrontBorderPos_R_Y - p.nFrontBorderPos_T_Y) * s * c);
        dy = static_cast<int>(p.nBorderPos_L_Y * s * s + p.nBorderPos_T_Y * c * c +
                              (p.nBorderPos_L_X - p.nBorderPos_T_X) * s * c) -
             static_cast<int>(p.nFrontBorderPos_R_Y * s * s + p.nFrontBorderPos_T_Y * c * c +
                              (fRX - fTX) * s * c);
        if (std::abs(dx) > RoundHalf(static_cast<double>(0.4f * p.fSampleScaleX * static_cast<float>(R_))))
            dx = 0;
        if (std::abs(dy) > RoundHalf(static_cast<double>(0.4f * p.fSampleScaleY * static_cast<float>(R_))))
            dy = 0;
    }
    p.nBorderPos_T_X = Wd - p.nFrontBorderPos_T_X + dx;
    p.nBorderPos_T_Y = p.nFrontBorderPos_T_Y + dy;
    p.nBorderPos_R_X = Wd - p.nFrontBorderPos_L_X + dx;
    p.nBorderPos_R_Y = p.nFrontBorderPos_L_Y + dy;
    p.nBorderPos_L_X = Wd - p.nFrontBorderPos_R_X + dx;
    p.nBorderPos_L_Y = p.nFrontBorderPos_R_Y + dy;
    p.nBorderPos_B_X = Wd - p.nFrontBorderPos_B_X + dx;
    p.nBorderPos_B_Y = p.nFrontBorderPos_B_Y + dy;
    p.dTopOffset = -dy / (R_ * ys) + p.dTopOffsetFront;
    if (a_.instance == 0) cdcFindBottomCorner(p_, req, a_.width, a_.height, alpha_);
    (a_.rear ? p.IsFailedB : p.IsFailedA) = p.IsFailedA;
    if (a_.instance == 1) {
        p.nBottomStageBorderPos_L_X = p.nBorderPos_L_X;
        p.nBottomStageBorderPos_R_X = p.nBorderPos_R_X;
        p.nBottomStageBorderPos_L_Y = p.nBorderPos_L_Y;
        p.nBottomStageBorderPos_R_Y = p.nBorderPos_R_Y;
    }
    return result;
}

// Step 12: remnants of the documents before and after this one.
void CropDeskew::remnants() {
    CDCInfo& p = *p_;
    const double P = std::max(a_.eopGap, 0.0);
    const double R = R_;
    uint8_t* map = p.pEdgeOrigin;
    const int64_t step = p.EdgeWidthStep;
    if (!a_.pageMode && P > 0.2) {
        const double a = (P - 0.35) * R;
        const double lim = static_cast<int>(a) < 1 ? 1.0 : std::atan(a / W_) * 57.2957805;
        if (lim < alpha_)
            cdcRemoveEdgeSide(map, W_, H_, step, p.nBorderPos_L_X,
                              static_cast<int>(0.35 * R) + p.nBorderPos_L_Y, alpha_);
        if (alpha_ < -lim)
            cdcRemoveEdgeSide(map, W_, H_, step, p.nBorderPos_R_X,
                              static_cast<int>(0.35 * R) + p.nBorderPos_R_Y, alpha_);
    }
    const int cb = static_cast<int>(P * R);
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
    if (W_ / 2 <= static_cast<int>(3 * R)) o = 0;
    const int v = std::min(static_cast<int>(0.30000000000000004 * R), cb - 1);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcSeekAndRemoveEdgeBottom\n", LM_HERE);
    cdcSeekAndRemoveEdgeBottom(map, W_, H_, step, W_ / 2 + o, H_ - depth, alpha_, cb, 12, v, std::min(v, 4),
                               4);
}

// Step 15: shadows, extra crops and the size checks of the own crop.
int CropDeskew::finish(int result, int* req, bool* lrFail, bool* tbFail) {
    CDCInfo& p = *p_;
    int aT, aL, aR, aB;
    // Edges measured at the input resolution already lie on the paper: a shadow measured on the working
    // image no longer moves them, the configured allowance still does.
    if (p.DoKeepShadow || refined_) {
        aT = sT_;
        aL = sL_;
        aR = sR_;
        aB = sB_;
    } else {
        aT = Pick(shadow_[0], sT_);
        aB = Pick(shadow_[3], sB_);
        aL = p.nBorderPos_L_X < 4 ? sL_ : Pick(shadow_[1], sL_);
        aR = W_ - p.nBorderPos_R_X < 4 ? sR_ : Pick(shadow_[2], sR_);
    }
    if (!(result >= 1 || result == kCdcWrongParam)) {
        *lrFail = *tbFail = true;
        return result;
    }
    const int bgLevel = a_.bgLevel;
    if (p.IsSwitchBackgroundOn && p.pEdgeOrigin != nullptr && p.pROIOrigin != nullptr &&
        p.EdgeWidthStep > 0 && p.ROIWidthStep > 0) {
        const int X[4] = {p.nBorderPos_T_X, p.nBorderPos_L_X, p.nBorderPos_R_X, p.nBorderPos_B_X};
        const int Y[4] = {p.nBorderPos_T_Y, p.nBorderPos_L_Y, p.nBorderPos_R_Y, p.nBorderPos_B_Y};
        int r = cdcSetROIBorders(0xF0, 0, p.pEdgeOrigin, p.EdgeWidthStep, p.pROIOrigin, p.ROIWidthStep, tan_,
                                 0.02, W_, H_, R_, found_, X, Y);
        if (r < 1) {
            *lrFail = *tbFail = true;
            return r;
        }
        if (r == 1)
            r = cdcFillROIBorders(0xF0, 0, p.pSmpImageLum, p.SampleWidthStep, p.pEdgeOrigin, p.EdgeWidthStep,
                                  0.02, p.pROIOrigin, p.ROIWidthStep, W_, H_, R_, 1, bgLevel + 9, aT, 0, 0,
                                  aB);
        if (r < 1) {
            *lrFail = *tbFail = true;
            return r;
        }
        if (r == kCdcNothingDone)
            MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! - Reset warning. Continue...\n", LM_HERE);
        result = kCdcOk;
        MDBG_IMG(0x80000005, p.pROIOrigin, W_, H_, static_cast<long>(p.ROIWidthStep), 2, R_, R_,
                 "LMCDC_BorderROI.tif");
    }
    if (p.DoErodeDarkBorder == 3 || p.DoErodeDarkBorder == 4) {
        int cut[4] = {0, 0, 0, 0};
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcCutDarkBorder\n", LM_HERE);
        const int r = cdcCutDarkBorder(p.DoErodeDarkBorder == 4, p_, a_.noShadowFlags, cut, 12, alpha_);
        if (r < 1) {
            *lrFail = *tbFail = true;
            return r;
        }
        result = r;
        if (r == kCdcOk) {
            std::copy(cut, cut + 4, cut_);
            p.nBorderPos_T_Y += cut[0];
            p.nBorderPos_L_X += cut[1];
            p.nBorderPos_R_X -= cut[2];
            p.nBorderPos_B_Y -= cut[3];
            if (a_.instance == 1) {
                for (int* x :
                     {&p.nSideStageBorderPos_L_X, &p.nTopStageBorderPos_L_X, &p.nBottomStageBorderPos_L_X})
                    *x += cut[1];
                for (int* x :
                     {&p.nSideStageBorderPos_R_X, &p.nTopStageBorderPos_R_X, &p.nBottomStageBorderPos_R_X})
                    *x -= cut[2];
            }
        }
    }
    const double R = R_;
    const double tan = tan_;
    // The page path keeps the document's outer pixels: its borders do not move the 0.02 in into the
    // document that the carrier-sheet path's do.
    const int m2 = a_.instance == 0 ? 0 : m2_;
    // Vertical extent.
    {
        const float sq = static_cast<float>(std::pow(p.nBorderPos_T_X - p.nBorderPos_B_X, 2) +
                                            std::pow(p.nBorderPos_T_Y - p.nBorderPos_B_Y, 2));
        const int d = static_cast<int>(std::sqrt(sq));
        const int fmin = static_cast<int>(static_cast<double>(fMin_) * R);
        if (d < fmin) {
            *tbFail = true;
        } else {
            p.nBorderPos_T_Y -= m2 + aT;
            p.nBorderPos_B_Y += aB + m2;
            p.dTopOffset = -(m2 + aB) / R;
            outward_[0] = aT - cut_[0];
            outward_[3] = aB - cut_[3];
            if (a_.instance == 0) {
                const int eT = static_cast<int>(R * p.ExtraCropT), eB = static_cast<int>(R * p.ExtraCropB);
                if (!(eB + eT + p.nBorderPos_B_Y - p.nBorderPos_T_Y < fmin)) {
                    outward_[0] += eT;
                    outward_[3] += eB;
                    p.nBorderPos_T_X += RoundMove(sin_ * eT);
                    p.nBorderPos_T_Y -= RoundMove(eT * cos_);
                    p.nBorderPos_B_X -= RoundMove(sin_ * eB);
                    p.nBorderPos_B_Y += RoundMove(eB * cos_);
                    p.dTopOffset -= RoundMove(eB * cos_) / R;
                }
                if (alpha_ < 0) {
                    p.nBorderPos_T_Y =
                        std::max(p.nBorderPos_T_Y, RoundHalf((p.nBorderPos_T_X - W_ + 1) * tan));
                    p.nBorderPos_B_Y = std::min(p.nBorderPos_B_Y, RoundHalf(p.nBorderPos_B_X * tan + H_ - 1));
                } else {
                    p.nBorderPos_T_Y = std::max(p.nBorderPos_T_Y, RoundHalf(p.nBorderPos_T_X * tan));
                    p.nBorderPos_B_Y =
                        std::min(p.nBorderPos_B_Y, RoundHalf((p.nBorderPos_B_X + 1 - W_) * tan + H_ - 1));
                }
                toInputX(&p.nBorderPos_T_X);
                toInputY(&p.nBorderPos_T_Y);
                toInputX(&p.nBorderPos_B_X);
                toInputY(&p.nBorderPos_B_Y);
            }
        }
    }
    // Horizontal extent.
    {
        const float sq = static_cast<float>(std::pow(p.nBorderPos_L_X - p.nBorderPos_R_X, 2) +
                                            std::pow(p.nBorderPos_L_Y - p.nBorderPos_R_Y, 2));
        const int d = static_cast<int>(std::sqrt(sq));
        const int fsize = static_cast<int>(static_cast<double>(fSize_) * R);
        if (d < fsize) {
            *lrFail = true;
        } else {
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
                for (int* x :
                     {&p.nSideStageBorderPos_L_X, &p.nTopStageBorderPos_L_X, &p.nBottomStageBorderPos_L_X}) {
                    inwardL(x);
                    *x -= *x < 4 ? sL_ : aL;
                }
                for (int* x :
                     {&p.nSideStageBorderPos_R_X, &p.nTopStageBorderPos_R_X, &p.nBottomStageBorderPos_R_X}) {
                    inwardR(x);
                    *x += W_ - *x < 4 ? sR_ : aR;
                }
                p.nBorderPos_L_X -= aL;
                p.nBorderPos_R_X += aR;
            } else {
                p.nBorderPos_R_X += aR;
                p.nBorderPos_L_X -= aL;
                outward_[1] = aL - cut_[1];
                outward_[2] = aR - cut_[2];
                const int eL = static_cast<int>(R * p.ExtraCropL), eR = static_cast<int>(R * p.ExtraCropR);
                if (!(eR + eL + p.nBorderPos_R_X - p.nBorderPos_L_X < fsize)) {
                    outward_[1] += eL;
                    outward_[2] += eR;
                    p.nBorderPos_L_X -= RoundMove(cos_ * eL);
                    p.nBorderPos_L_Y -= RoundMove(eL * sin_);
                    p.nBorderPos_R_X += RoundMove(cos_ * eR);
                    p.nBorderPos_R_Y += RoundMove(eR * sin_);
                }
                if (alpha_ < 0) {
                    p.nBorderPos_L_X = std::max(p.nBorderPos_L_X, RoundHalf(p.nBorderPos_L_Y * -tan));
                    p.nBorderPos_R_X =
                        std::min(p.nBorderPos_R_X, RoundHalf((p.nBorderPos_R_Y + 1 - H_) * -tan + W_ - 1));
                } else {
                    p.nBorderPos_L_X =
                        std::max(p.nBorderPos_L_X, RoundHalf((p.nBorderPos_L_Y - H_ + 1) * -tan));
                    p.nBorderPos_R_X =
                        std::min(p.nBorderPos_R_X, RoundHalf(p.nBorderPos_R_Y * -tan + W_ - 1));
                }
                toInputX(&p.nBorderPos_L_X);
                toInputY(&p.nBorderPos_L_Y);
                toInputX(&p.nBorderPos_R_X);
                toInputY(&p.nBorderPos_R_Y);
            }
        }
    }
    int& failed = a_.rear ? p.IsFailedB : p.IsFailedA;
    if (!*lrFail && !*tbFail) {
        if (refined_) placeRefined();
        if (a_.instance == 0) {
            *req = 0;
            cdcFindBottomCorner(p_, req, a_.width, a_.height, alpha_);
        }
        failed = 0;
        return result;
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
    failed = 1;
    return kCdcNothingDone;
}

// Between steps 14 and 15 on instance 0: the edges at the strip's own resolution around the borders
// found, and the angle they give. False when the borders cut through the document.
bool CropDeskew::refine() {
    CDCInfo& p = *p_;
    if (a_.instance != 0 || p.pSourceView == nullptr) return true;
    const double sx = p.fSampleScaleX, sy = p.fSampleScaleY;
    auto X = [&](int x) { return (x + 0.5) * sx; };
    auto Y = [&](int y) { return (static_cast<double>(y - p.nSmpTopExLines) + 0.5) * sy; };
    CDCEdgeLines coarse;
    coarse.tan = tan_;
    coarse.offset[0] = Y(p.nBorderPos_T_Y) - tan_ * X(p.nBorderPos_T_X);
    coarse.offset[1] = X(p.nBorderPos_L_X) + tan_ * Y(p.nBorderPos_L_Y);
    coarse.offset[2] = X(p.nBorderPos_R_X) + tan_ * Y(p.nBorderPos_R_Y);
    coarse.offset[3] = Y(p.nBorderPos_B_Y) - tan_ * X(p.nBorderPos_B_X);
    const CDCRefineResult r = cdcRefineBorders(*p.pSourceView, coarse, a_.bgFound ? a_.bgLevel : -1, &edges_);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcRefineBorders: %d, tan %f -> %f\n", LM_HERE, static_cast<int>(r),
         tan_, edges_.tan);
    if (r == kRefineCutsDoc) return false;
    refined_ = r == kRefineDone;
    if (refined_) {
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
    const double t = edges_.tan, c = cos_, s = sin_, grow = std::sqrt(1 + t * t);
    const double scale[4] = {p.fSampleScaleY, p.fSampleScaleX, p.fSampleScaleX, p.fSampleScaleY};
    const int out[4] = {-1, -1, 1, 1};
    int* px[4] = {&p.nBorderPos_T_X, &p.nBorderPos_L_X, &p.nBorderPos_R_X, &p.nBorderPos_B_X};
    int* py[4] = {&p.nBorderPos_T_Y, &p.nBorderPos_L_Y, &p.nBorderPos_R_Y, &p.nBorderPos_B_Y};
    for (int k = 0; k < 4; ++k) {
        if (!edges_.measured[k]) continue;  // step 15's point, its line turned about it
        const double a = edges_.offset[k] + out[k] * outward_[k] * scale[k] * grow;
        const bool across = k == 0 || k == 3;  // the top and bottom lines run across the page
        // The window edge (deskewed row or column) and the point's coordinate that reaches it.
        const int target = static_cast<int>(std::lround(c * a));
        auto turned = [&](int x, int y) { return across ? c * y - s * x : c * x + s * y; };
        const int along0 = across ? *px[k] : *py[k];
        int bestX = *px[k], bestY = *py[k];
        double best = 2;
        for (int d = -48; d <= 48; ++d) {
            const int u = along0 + d;
            const double w = across ? a + t * u : a - t * u;
            for (int v = static_cast<int>(std::floor(w)) - 1; v <= static_cast<int>(std::floor(w)) + 2; ++v) {
                const int x = across ? u : v, y = across ? v : u;
                const double q = turned(x, y);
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
        if (a_.instance == 0) {
            p.nBorderPos_L_X = static_cast<int>(static_cast<float>(p.nDocPos_Left) * p.fSampleScaleX);
            p.nBorderPos_R_X = static_cast<int>(static_cast<float>(p.nDocPos_Right) * p.fSampleScaleX);
            p.nBorderPos_L_Y = p.nBorderPos_R_Y = a_.height / 2;
        } else {
            const int y = static_cast<int>(a_.height / p.fSampleScaleY * 0.5);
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

int CropDeskew::run(int* requested) {
    CDCInfo& p = *p_;
    int req = 0;
    int& failed = a_.rear ? p.IsFailedB : p.IsFailedA;
    double& angleOut = a_.rear ? p.dSkewAngleB : p.dSkewAngleA;
    horiz_ = a_.horizontal != 0;
    constants();
    MDBG(0x80000004, "", "", "[%s:%d] %s In.\n", LM_HERE);
    bool keep = false;
    if (p.DoDeskewReferFront) {
        if (a_.firstStrip) {
            keep = !a_.rear;
            p.IsFrontRefInvalid = 0;
            if (!a_.rear) p.IsFrontAngleKept = 0;
        } else {
            keep = !a_.rear && p.IsFrontRefInvalid != 0;
            if (a_.rear == p.IsFrontRefInvalid) p.IsFrontAngleKept = 0;
        }
    } else if (a_.firstStrip) {
        p.IsFrontRefInvalid = 0;
        p.IsFrontAngleKept = 0;
    }
    p.dTopOffset = 0;
    CdcBlock<uint8_t> backup(0, "pEdgeBackup");
    CdcBlock<int> compBlock(0, "pCompBorder");
    int result = kCdcOk;
    bool lrFail = false, tbFail = false;
    bool fail = false;
    auto end = [&](int r) {
        result = r;
        fail = true;
    };
    if (a_.instance == 1) {
        if (cdcIsSampleOriginalUnused() && p.DoErodeDarkBorder != 3 && p.DoErodeDarkBorder != 4)
            cdcReleaseSampleOriginal(&p);
        if (!backup.allocate(static_cast<uint64_t>(p.EdgeBufferSize))) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - MemoryAllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(p.EdgeBufferSize));
            end(kCdcNoMemory);
        } else {
            std::memcpy(backup.p, p.pEdge, static_cast<size_t>(p.EdgeBufferSize));
        }
    }
    bool haveAngle = false;
    if (!fail) {
        if (p.DoDeskewReferFront && p.IsFrontAngleKept) {
            p.IsFrontAngleKept = 0;
            alpha_ = -p.dSkewAngleA;
            haveAngle = true;
        } else {
            MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetSkewedAngle\n", LM_HERE);
            double a = 0;
            const int minSupport =
                static_cast<int>(static_cast<double>(kAngle_) * (shortDoc_ ? 0.6 : 0.9) * R_);
            const int got = cdcGetSkewedAngle(horiz_ ? 0xF0 : 0xC0, p_, static_cast<int>(0.05 * R_), &a, 2, 3,
                                              0.1f, minSupport);
            if (p.DoDeskewReferFront && keep) p.IsFrontAngleKept = got == 1;
            haveAngle = got == 1;
            alpha_ = haveAngle ? a : 0;
            if (got == kCdcNoMemory) end(kCdcNoMemory);
        }
        MDBG(0x80000004, "", "", "[%s:%d] %s Ing: Deskewing-Angle=%f\n", LM_HERE, alpha_);
        if (haveAngle) {
            sin_ = std::sin(-kDegToRad * alpha_);
            cos_ = std::cos(-kDegToRad * alpha_);
            tan_ = sin_ / cos_;
        } else {
            alpha_ = sin_ = tan_ = 0;
            cos_ = 1;
        }
        if (!fail && !compBlock.allocate(2 * (static_cast<uint64_t>(W_) + static_cast<uint64_t>(H_)))) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - MemoryAllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(2 * (W_ + H_) * sizeof(int)));
            end(kCdcNoMemory);
        }
    }
    if (!fail) {
        comp_ = compBlock.p;
        int* cTop = comp_;
        int* cLeft = comp_ + W_;
        int* cRight = cLeft + H_;
        int* cBottom = cRight + H_;
        if (haveAngle) {
            MDBG(0x80000004, "", "", "[%s:%d] %s cdcCompensateRotatedBorder\n", LM_HERE);
            const int r = cdcCompensateRotatedBorder(p.pEdgeOrigin, W_, H_, p.EdgeWidthStep, cTop, cLeft,
                                                     alpha_, cRight, cBottom, 3, static_cast<int>(0.1 * R_),
                                                     static_cast<int>(0.6 * R_));
            if (r <= 0 && r != kCdcWrongParam) end(r);
            if (r == kCdcWrongParam) result = r;
        }
        const int erode = p.DoErodeDarkBorder;
        const bool erodeForced = erode == 1 || erode == 2 || erode == 5;
        const int noShadowLR = p.DoKeepShadow || erodeForced || a_.bgFound;
        const int noCornerShadow = p.DoKeepShadow || erodeForced || bright_;
        const int centreExcl = !a_.bgFound || a_.bgLevel < 97;
        const int R = R_;
        const int r24 = RoundHalf(0.24 * R), r04 = RoundHalf(0.04 * R), r05 = RoundHalf(0.05 * R),
                  r15 = RoundHalf(0.15 * R), r06 = RoundHalf(0.06 * R);
        auto side = [&](bool right, int* comp) {
            MDBG(0x80000004, "", "", "[%s:%d] %s %s\n", LM_HERE,
                 right ? "cdcCroppingRight" : "cdcCroppingLeft");
            const int i = right ? 2 : 1;
            CDCSideCropArgs sweep{};
            sweep.mask = 0xF0;
            sweep.mask2 = 0;
            sweep.pInfo = p_;
            sweep.found = &found_[i];
            sweep.shadow = &shadow_[i];
            sweep.noShadow = noShadowLR;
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
            sweep.shadowRows = r24;
            sweep.colCorr = 0;
            sweep.colThr = colThr_;
            sweep.ahead = X_;
            sweep.lead = 2;
            sweep.run = r04;
            sweep.darkRun = r04;
            sweep.weakSum = 18;
            sweep.step = 16;
            sweep.bigStep = 40;
            const int r = cdcCroppingSide(sweep, right);
            if (r <= 0) result = r;
        };
        // The top (bottom false) or bottom sweep with the values it reads at the time of the call.
        auto topBottom = [&](bool bottom) {
            CDCTopBottomCropArgs s{};
            s.mask = 0xF0;
            s.pInfo = p_;
            s.found = found_;
            s.shadow = shadow_;
            s.preScan = bottom ? 0 : a_.pageMode && !a_.firstStrip;
            s.noBorderShadow = p.DoKeepShadow;
            s.cos = cos_;
            s.tan = tan_;
            s.endGap = bottom ? a_.eopGap : 0.0;
            s.guard = bottom ? 0.3 : 0.0;
            s.noCornerShadow = noCornerShadow;
            s.corner = bottom ? a_.cornerBottom : a_.cornerTop;
            s.horizontal = a_.horizontal;
            s.sideDetect = a_.sideDetect;
            s.sidesAgree = a_.sidesAgree;
            s.centreExcl = centreExcl;
            s.e = r04;
            s.comp = bottom ? cBottom : cTop;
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
            s.h2 = r24;
            s.Ir = Ir_;
            s.Jd = X_;
            s.profDepth = X_;
            s.sideLead = 2;
            s.borderLead = 5;
            s.Tt = r04;
            s.Cm = Cm_;
            s.Nlo = r05;
            s.Nhi = r15;
            s.q1 = r04;
            s.q2 = r06;
            s.q3 = r04;
            s.strongSum = 10;
            s.weakSum = 18;
            s.step = 16;
            s.bigStep = 40;
            s.smallStep = 3;
            return cdcCroppingTopBottom(s, bottom);
        };
        if (!fail) {
            if (sideOps()) {
                side(false, cLeft);
            } else {
                p.nBorderPos_L_X = p.nDocPos_Left;
                p.nBorderPos_L_Y = (p.nDocPos_Bottom + p.nDocPos_Top) / 2;
            }
            const bool referCrop = a_.rear && !p.IsFrontRefInvalid && p.DoCropReferFront;
            if (!referCrop) {
                if (sideOps()) {
                    side(true, cRight);
                } else {
                    p.nBorderPos_R_X = p.nDocPos_Right;
                    p.nBorderPos_R_Y = (p.nDocPos_Bottom + p.nDocPos_Top) / 2;
                }
            }
            if (a_.instance == 1) {
                p.nSideStageBorderPos_L_X = p.nBorderPos_L_X;
                p.nSideStageBorderPos_R_X = p.nBorderPos_R_X;
            }
            const int foundSide[2] = {found_[1], found_[2]};
            MDBG(0x80000004, "", "", "[%s:%d] %s cdcCroppingTop\n", LM_HERE);
            int r = topBottom(false);
            if (r <= 0) result = r;
            if (a_.instance == 1 && !horiz_ && a_.cornerTop && a_.cornerBottom) {
                p.nSideStageBorderPos_L_X = p.nBorderPos_L_X;
                p.nSideStageBorderPos_R_X = p.nBorderPos_R_X;
            }
            logBorders("Ing");
            if (referCrop) {
                result = referFront(result, &req);
            } else {
                remnants();
                int topFound[2] = {found_[1], found_[2]}, topShadow[2] = {shadow_[1], shadow_[2]};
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
                r = topBottom(true);
                if (r <= 0) result = r;
                if (a_.instance == 1) {
                    p.nBottomStageBorderPos_L_X = p.nBorderPos_L_X;
                    p.nBottomStageBorderPos_R_X = p.nBorderPos_R_X;
                    p.nBottomStageBorderPos_L_Y = p.nBorderPos_L_Y;
                    p.nBottomStageBorderPos_R_Y = p.nBorderPos_R_Y;
                    // Left, then right: the top and bottom stages combined.
                    for (int i = 1; i <= 2; ++i) {
                        const bool left = i == 1;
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
                            const int c = tX - RoundHalf((*Y - tY) * tan_);
                            if (!horiz_ || (left ? c < *X : c > *X)) *X = c;
                        }
                    }
                }
                logBorders("Ing");
                if (!refine()) {
                    MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! The borders cut through the document.\n",
                         LM_HERE);
                    result = kCdcNothingDone;
                    lrFail = tbFail = true;
                } else {
                    result = finish(result, &req, &lrFail, &tbFail);
                }
                if (lrFail || tbFail) failed = 1;
            }
        }
    }
    if (fail) {
        lrFail = tbFail = true;
        failed = 1;
    }
    if (backup.p != nullptr) std::memcpy(p.pEdge, backup.p, static_cast<size_t>(p.EdgeBufferSize));
    angleOut = alpha_;
    if (failed) {
        fallbacks(lrFail || !tbFail, tbFail || !lrFail);
        angleOut = 0;
        req = 0;
        if (p.pROI != nullptr) {
            MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-pInfo->pROI=%p\n", LM_HERE,
                 static_cast<void*>(p.pROI));
            FreeMemoryInternal(p.pROI);
        }
        p.pROI = nullptr;
        p.pROIOrigin = nullptr;
        p.ROIWidthStep = 0;
    }
    if (requested != nullptr) *requested = req;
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
        p.RequestHeightLast = req;
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: Deskewing-Angle=%f\n", LM_HERE, angleOut);
    logBorders("Out");
    MDBG(0x80000004, "", "", "[%s:%d] %s Out: RequestHeightLast=%d\n", LM_HERE, req);
    MDBG(0x80000004, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

}  // namespace

int cdcCropDeskew(int bgFound, int bgLevel, int instance, int cornerTop, int cornerBottom, int firstStrip,
                  double eopGap, int rear, int pageMode, int horizontal, int sideDetect, int sidesAgree,
                  const int noShadowFlags[4], CDCInfo* pInfo, int* requestedLines, int width, int height) {
    const CDCCropDeskewArgs a{bgFound,    bgLevel,    instance,      cornerTop, cornerBottom,
                              firstStrip, eopGap,     rear,          pageMode,  horizontal,
                              sideDetect, sidesAgree, noShadowFlags, width,     height};
    if (pInfo == nullptr || pInfo->pEdgeOrigin == nullptr || pInfo->SampleWidth < 1 ||
        pInfo->SampleHeight < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Wrong parameters.\n", LM_HERE);
        if (requestedLines != nullptr) *requestedLines = 0;
        return kCdcWrongParam;
    }
    CropDeskew run(a, pInfo);
    return run.run(requestedLines);
}

void cdcFindBottomCorner(CDCInfo* pInfo, int* requestedLines, int width, int height, double angle) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (angle > -1.5 && angle < 1.5) {
        *requestedLines = 0;
    } else {
        const double d = std::tan(-kDegToRad * angle), m = -1 / d;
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
        const int y = static_cast<int>(((g - h * m) * d - (e - l * d) * m) / (d - m));
        *requestedLines = y > height ? y - height + 2 : 0;
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s Out\n", LM_HERE);
}
