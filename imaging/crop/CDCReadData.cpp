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
    BandMap(int nLength, int nBand, int h)
        : w_(int64_t{nLength} + 2 * h), rows_(int64_t{nBand} + 2 * h), h_(h) {}
    bool allocate(const char* name) {
        block_.name = name;
        if (!block_.allocate(static_cast<uint64_t>(w_ * rows_))) return false;
        cells_ = block_.p;
        std::fill(cells_, cells_ + w_ * rows_, 0x80);
        return true;
    }
    // Outside the frame: unsampled.
    int at(int64_t j, int64_t k) const {
        if (j < -h_ || k < -h_ || j >= rows_ - h_ || k >= w_ - h_) return 0x80;
        return cells_[(j + h_) * w_ + k + h_];
    }
    int& cell(int64_t j, int64_t k) { return cells_[(j + h_) * w_ + k + h_]; }
    void copyFrom(const BandMap& o) {
        std::memcpy(cells_, o.cells_, static_cast<size_t>(w_ * rows_) * sizeof(int));
    }

  private:
    int64_t w_, rows_;
    int h_;
    CdcBlock<int> block_{0, ""};
    int* cells_ = nullptr;
};

inline bool Dark(int v) {
    return (v & 0x81) != 0;
}

}  // namespace

int cdcCutBorderIndep(int* pnCutLength, const uint8_t* image, int refAlong, int refDepth, int scanStart,
                      int scanEnd, double angle, int a, int dir, int alongStep, int depthStep, int nLength,
                      int nBand, int depthExtent, int shift, int h, int minRun, int maxCut) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    const double th = angle * -kDegToRad;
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
    const int64_t t = static_cast<int64_t>(std::ldexp(std::sin(th) / std::cos(th), shift) + 0.5);
    BandMap map(nLength, nBand, h);
    if (!map.allocate("pnPosMem")) return kCdcNoMemory;
    std::vector<int64_t> yk(static_cast<size_t>(nLength));
    for (int64_t k = 0; k < nLength; ++k)
        yk[static_cast<size_t>(k)] = refDepth + (((int64_t{1} << (shift - 1)) + (k - refAlong) * t) >> shift);
    for (int64_t j = 0; j < nBand; ++j)
        for (int64_t k = scanStart; k < scanEnd; ++k) {
            if (k < 0 || k >= nLength) continue;
            const int64_t d = yk[static_cast<size_t>(k)] + j * dir;
            if (d < 0 || d >= depthExtent) continue;
            map.cell(j, k) = image[d * depthStep + k * alongStep] <= 135 ? 1 : 0;
        }
    if (h > 0) {
        BandMap copy(nLength, nBand, h);
        if (!copy.allocate("pnMorphMem")) return kCdcNoMemory;
        for (int pass = 0; pass < 2 * h; ++pass) {
            copy.copyFrom(map);
            const bool dilate = pass < h;
            for (int64_t j = 0; j < nBand; ++j)
                for (int64_t k = 0; k < nLength; ++k) {
                    const int c = copy.at(j, k), l = copy.at(j, k - 1), r = copy.at(j, k + 1),
                              u = copy.at(j - 1, k), d = copy.at(j + 1, k);
                    if (dilate)
                        map.cell(j, k) = c | l | r | u | d;
                    else
                        map.cell(j, k) = (c && l && r && u && d) ? (c | l | r | u | d) : 0;
                }
        }
    }
    int n = 0, length = 0;
    bool stopped = false;
    for (int64_t r = a; r < nBand; ++r) {
        int best = 0, cur = 0;
        for (int64_t k = scanStart; k < scanEnd; ++k) {
            cur = Dark(map.at(r, k)) ? cur + 1 : 0;
            best = std::max(best, cur);
        }
        if (best < minRun) {
            length = n == 0 ? 0 : a + n + 1;
            stopped = true;
            break;
        }
        ++n;
    }
    if (!stopped) length = a >= nBand ? 0 : a + n + 1;
    length = std::min(length, maxCut);
    *pnCutLength = length;
    MDBG(0x80000007, "", "", "[%s:%d] %s pnCutLength[0]: %d\n", LM_HERE, length);
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

int cdcCutDarkBorder(int perSide, CDCInfo* pInfo, const int* flags, int* pnDoCutSize, int shift,
                     double angle) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (pnDoCutSize == nullptr || pInfo == nullptr || (perSide && flags == nullptr)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong arg.\n", LM_HERE);
        return kCdcWrongParam;
    }
    const int R = static_cast<int>(pInfo->SampleResolution);
    const int small = static_cast<int>(0.8f * static_cast<float>(R) + 0.5f);
    if (pInfo->pSmpImageOrg == nullptr || pInfo->SampleWidth < small || pInfo->SampleHeight < small) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! Too small document.\n", LM_HERE);
        return kCdcNothingDone;
    }
    const int a = RoundHalf(0.02 * R), nBand = RoundHalf(0.2 * R), maxCut = RoundHalf(0.12 * R);
    const CDCInfo& p = *pInfo;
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
    for (int i = 0; i < 4 && result >= 1; ++i) {
        if (perSide && flags[i] == 0) continue;
        const SideArgs& sa = sides[i];
        result = cdcCutBorderIndep(&cut[i], p.pSmpImageOrg, sa.along, sa.depth, sa.start, sa.end, sa.angle, a,
                                   sa.dir, sa.alongStep, sa.depthStep, sa.nLength, nBand, sa.depthExtent,
                                   shift, a, sa.minRun, maxCut);
    }
    if (result == kCdcOk) {
        for (int i = 0; i < 4; ++i) {
            pnDoCutSize[i] = cut[i];
            MDBG(0x80000007, "", "", "[%s:%d] %s pnDoCutSize[%d]: %d\n", LM_HERE, i, cut[i]);
        }
    }
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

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
    explicit Turn(double theta) : s(std::sin(-kDegToRad * theta)), c(std::cos(-kDegToRad * theta)) {}
    double xp(double X, double Y) const { return c * X + s * Y; }
    double yp(double X, double Y) const { return c * Y - s * X; }
    double x(double Xp, double Yp) const { return c * Xp - s * Yp; }
    double y(double Xp, double Yp) const { return s * Xp + c * Yp; }
};

bool SizeRejected(const CDCInputInfo* pIn, int64_t w, int64_t h) {
    const int minW = static_cast<int>(static_cast<float>(pIn->XResolution) * 0.8f);
    const int minH = static_cast<int>(static_cast<float>(pIn->YResolution) * 0.8f);
    return w < minW || h < minH || w > 65535 || h > 65535;
}

void SetSize(CDCOutputInfo* pOut, int64_t w, int64_t h, bool swap, int* plW, int* plH) {
    pOut->OutWidth = swap ? h : w;
    pOut->OutHeight = swap ? w : h;
    *plW = static_cast<int>(pOut->OutWidth);
    *plH = static_cast<int>(pOut->OutHeight);
}

}  // namespace

int cdcGetOutputImageSize(int nIsRearSide, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                          CDCOutputInfo* pOut, int lOrientationAngle, int lSrcWidth, int lSrcHeight,
                          int* plDstWidth, int* plDstHeight) {
    MDBG(0x80000007, "", "", "[%s:%d] %s In\n", LM_HERE);
    const bool rear = nIsRearSide != 0;
    pOut->nOutRotate = cdcOutRotation(lOrientationAngle);
    const bool swap = pOut->nOutRotate == 90 || pOut->nOutRotate == 270;
    const double margin = rear ? pInfo->dOutMarginB : pInfo->dOutMarginA;
    const int64_t mx = margin > 0 ? static_cast<int64_t>(pIn->XResolution * margin + 0.5) : 0;
    const int64_t my = margin > 0 ? static_cast<int64_t>(pIn->YResolution * margin + 0.5) : 0;
    double& theta = rear ? pInfo->dSkewAngleB : pInfo->dSkewAngleA;
    double& outAngle = rear ? pOut->dOutAngleB : pOut->dOutAngleA;
    int& failed = rear ? pInfo->IsFailedB : pInfo->IsFailedA;
    int64_t& lastLeft = rear ? pInfo->nLastImageBottomLeftPosB : pInfo->nLastImageBottomLeftPosA;
    int64_t& lastRow = rear ? pInfo->nLastImageBottomPosB : pInfo->nLastImageBottomPosA;
    const int64_t top = std::max<int64_t>(pIn->nTopImageHeight, 0);
    if (!pInfo->DoDeskew && theta > -0.04 && theta < 0.04) theta = 0;
    int result = kCdcOk;
    bool whole = false;

    if (!failed) {
        const Turn tr(theta);
        pDoc->dDocAngle = theta;
        const CDCInfo& b = *pInfo;
        const int64_t E = static_cast<int64_t>(tr.yp(b.nBorderPos_T_X, b.nBorderPos_T_Y));
        const int64_t F = static_cast<int64_t>(tr.yp(b.nBorderPos_B_X, b.nBorderPos_B_Y));
        const int64_t G = static_cast<int64_t>(tr.xp(b.nBorderPos_L_X, b.nBorderPos_L_Y));
        const int64_t Hh = static_cast<int64_t>(tr.xp(b.nBorderPos_R_X, b.nBorderPos_R_Y));
        pDoc->nDocWidth = Hh - G;
        pDoc->nDocHeight = F - E;
        const int64_t ow = swap ? pDoc->nDocHeight : pDoc->nDocWidth;
        const int64_t oh = swap ? pDoc->nDocWidth : pDoc->nDocHeight;
        if (SizeRejected(pIn, ow, oh)) {
            failed = 1;
        } else {
            const double s = tr.s, c = tr.c;
            pDoc->nDocOriginX = static_cast<int64_t>(b.nBorderPos_L_X * c * c + b.nBorderPos_T_X * s * s +
                                                     (b.nBorderPos_L_Y - b.nBorderPos_T_Y) * s * c);
            pDoc->nDocOriginY = static_cast<int64_t>(b.nBorderPos_L_Y * s * s + b.nBorderPos_T_Y * c * c +
                                                     (b.nBorderPos_L_X - b.nBorderPos_T_X) * s * c);
            outAngle = theta;
            pOut->CropPosY_Beg = E;
            pOut->CropPosY_End = F;
            pOut->CropPosX_Beg = G;
            pOut->CropPosX_End = Hh;
            SetSize(pOut, pDoc->nDocWidth, pDoc->nDocHeight, swap, plDstWidth, plDstHeight);
            const int64_t yR = static_cast<int64_t>(s * Hh + c * F);
            const int64_t xR = static_cast<int64_t>(c * Hh - s * F);
            lastLeft = static_cast<int64_t>(std::tan(kDegToRad * theta) * xR + yR + 0.5);
            lastRow = theta > 0 ? static_cast<int64_t>(yR - pDoc->nDocWidth * s + 0.5) : yR;
            const int64_t rel = static_cast<int64_t>(pIn->YResolution * pInfo->dTopOffset) - lSrcHeight;
            lastLeft += rel;
            lastRow += rel;
            const double W = lSrcWidth, Hs = lSrcHeight;
            bool recomputed = false;
            if (pInfo->DoDeskew && !pInfo->DoCrop) {
                outAngle = theta;
                if (theta < 0) {
                    pOut->CropPosY_Beg = static_cast<int64_t>(-s * W);
                    pOut->CropPosY_End = static_cast<int64_t>(c * Hs);
                    pOut->CropPosX_Beg = 0;
                    pOut->CropPosX_End = static_cast<int64_t>(s * Hs + c * W);
                } else {
                    pOut->CropPosY_Beg = 0;
                    pOut->CropPosY_End = static_cast<int64_t>(c * Hs - s * W);
                    pOut->CropPosX_Beg = static_cast<int64_t>(s * Hs);
                    pOut->CropPosX_End = static_cast<int64_t>(c * W);
                }
                recomputed = true;
            } else if (pInfo->DoCrop && !pInfo->DoDeskew) {
                outAngle = 0;
                const double e = static_cast<double>(E), f = static_cast<double>(F),
                             g = static_cast<double>(G), h = static_cast<double>(Hh);
                if (theta <= 0) {
                    pOut->CropPosY_Beg = static_cast<int64_t>(tr.y(g, e));
                    pOut->CropPosY_End = static_cast<int64_t>(tr.y(h, f));
                    pOut->CropPosX_Beg = static_cast<int64_t>(tr.x(g, f));
                    pOut->CropPosX_End = static_cast<int64_t>(tr.x(h, e));
                } else {
                    pOut->CropPosY_Beg = static_cast<int64_t>(tr.y(h, e));
                    pOut->CropPosY_End = static_cast<int64_t>(tr.y(g, f));
                    pOut->CropPosX_Beg = static_cast<int64_t>(tr.x(g, e));
                    pOut->CropPosX_End = static_cast<int64_t>(tr.x(h, f));
                }
                if (pInfo->nDoCropWithinImage) {
                    pOut->CropPosX_Beg = std::max<int64_t>(pOut->CropPosX_Beg, 0);
                    pOut->CropPosX_End = std::min<int64_t>(pOut->CropPosX_End, lSrcWidth);
                    pOut->CropPosY_Beg = std::max<int64_t>(pOut->CropPosY_Beg, -top);
                    pOut->CropPosY_End = std::min<int64_t>(pOut->CropPosY_End, lSrcHeight);
                }
                if (pIn->IsFirstStrip && pOut->CropPosY_Beg < 0) pOut->CropPosY_Beg = 0;
                recomputed = true;
            } else if (!pInfo->DoDeskew && !pInfo->DoCrop) {
                whole = true;
            }
            if (recomputed) {
                SetSize(pOut, pOut->CropPosX_End - pOut->CropPosX_Beg,
                        pOut->CropPosY_End - pOut->CropPosY_Beg, swap, plDstWidth, plDstHeight);
                const int64_t w = pOut->CropPosX_End - pOut->CropPosX_Beg;
                const int64_t h = pOut->CropPosY_End - pOut->CropPosY_Beg;
                if (SizeRejected(pIn, swap ? h : w, swap ? w : h)) failed = 1;
                whole = failed != 0;
            }
        }
    }
    if (failed && !whole) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warning!! No edge.\n", LM_HERE);
        theta = 0;
        pDoc->dDocAngle = 0;
        pDoc->nDocOriginX = 0;
        pDoc->nDocOriginY = 0;
        pDoc->nDocWidth = lSrcWidth;
        pDoc->nDocHeight = top + lSrcHeight;
        lastLeft = 0;
        lastRow = 0;
        pInfo->dTopOffset = 0;
        whole = true;
        result = kCdcNoEdge;
    }
    if (whole) {
        outAngle = 0;
        pOut->CropPosX_Beg = 0;
        pOut->CropPosX_End = lSrcWidth;
        pOut->CropPosY_Beg = -top;
        pOut->CropPosY_End = lSrcHeight;
        SetSize(pOut, lSrcWidth, top + lSrcHeight, swap, plDstWidth, plDstHeight);
    }
    pOut->CropPosY_Beg -= my;
    pOut->CropPosY_End += my;
    pOut->CropPosX_Beg -= mx;
    pOut->CropPosX_End += mx;
    pOut->OutWidth += 2 * mx;
    pOut->OutHeight += 2 * my;
    *plDstWidth += static_cast<int>(2 * mx);
    *plDstHeight += static_cast<int>(2 * my);
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosY_Beg=%d\n", LM_HERE,
         static_cast<int>(pOut->CropPosY_Beg));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosY_End=%d\n", LM_HERE,
         static_cast<int>(pOut->CropPosY_End));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosX_Beg=%d\n", LM_HERE,
         static_cast<int>(pOut->CropPosX_Beg));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: CropPosX_End=%d\n", LM_HERE,
         static_cast<int>(pOut->CropPosX_End));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: OutWidth=%d\n", LM_HERE, static_cast<int>(pOut->OutWidth));
    MDBG(0x80000007, "", "", "[%s:%d] %s Out: OutHeight=%d\n", LM_HERE, static_cast<int>(pOut->OutHeight));
    MDBG(0x80000007, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}
