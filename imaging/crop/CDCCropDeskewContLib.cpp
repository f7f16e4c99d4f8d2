#include "crop/CDCCropDeskewContLib.h"

#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCInfoSettings.h"
#include "debug.h"

namespace {
// The black steps hold their start values until the first reset.
CDCBgSteps gSteps[2] = {{0, 0, 12, 16, 0}, {0, 0, 12, 16, 0}};

int ClampStep(int value, int limit, const char* name) {
    if (value > limit || value < -limit) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!!%s is too big. Set with the maximum vlaue=%d\n",
             LM_HERE, name, limit);
        return value < 0 ? -limit : limit;
    }
    return value;
}
}  // namespace

int LMResetCDC() {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    CDCBackgroundInfo* pBg = cdcGetBackgroundInfo();
    CDCInputInfo* pIn = cdcGetInputInfo();
    CDCInfo* pInfo = cdcGetCDCInfo();
    CDCDocInfo* pDoc = cdcGetDocInfo();
    CDCOutputInfo* pOut = cdcGetOutputInfo();
    cdcResetInfo(1, pBg, pIn, pInfo, pDoc, pOut);
    cdcResetInfo(0, pBg, pIn, pInfo, pDoc, pOut);
    pBg->DoUseBackgroundLum = 1;
    pBg->DoUseBackgroundChr = 1;
    pBg->doGetBackgroundRegionEdge = 0;
    pIn->IsPageMode = 0;
    pIn->SzEOPGap = 0.04;
    pOut->IsFrontSizeKept = 0;
    pOut->nFrontReadWidth = 0;
    pOut->nFrontReadHeight = 0;
    cdcSelectInstance(0);
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return 1;
}

void LMCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                           int nBlackLumVDiffStep, int nChrDiffStep) {
    const int side = nIsRearSide != 0;
    MDBG(0x80000003, "", "",
         "[%s:%d] %s In: IsRearSide=%d nLumDiffStep=%d nLumVDiffStep=%d nBlackLumDiffStep=%d "
         "nBlackLumVDiffStep=%d nChrDiffStep=%d\n",
         LM_HERE, side, nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep, nBlackLumVDiffStep, nChrDiffStep);
    CDCBgSteps& s = gSteps[side];
    s.nLumDiffStep = ClampStep(nLumDiffStep, 16, "nLumDiffStep");
    s.nLumVDiffStep = ClampStep(nLumVDiffStep, 16, "nLumVDiffStep");
    s.nBlackLumDiffStep = ClampStep(nBlackLumDiffStep, 48, "nBlackLumDiffStep");
    s.nBlackLumVDiffStep = ClampStep(nBlackLumVDiffStep, 48, "nBlackLumVDiffStep");
    s.nChrDiffStep = ClampStep(nChrDiffStep, 12, "nChrDiffStep");
}

const CDCBgSteps& cdcGetBgSteps(int side) {
    return gSteps[side != 0];
}

void LMCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In: nDepth=%d nEnableBGColor=%d nBGColor=%d\n", LM_HERE, nDepth,
         nEnableBGColor, nBGColor);
    cdcDefaultBackgroundColor(1, nDepth, nEnableBGColor, nBGColor, nullptr);
}

double LMGetSkewedAngle() {
    const CDCInfo* pInfo = cdcGetCDCInfo();
    const double angle = cdcGetInputInfo()->IsRearSide ? pInfo->dSkewAngleB : pInfo->dSkewAngleA;
    MDBG(0x80000003, "", "", "[%s:%d] %s pCDCInfo->dAngleLast: %f\n", LM_HERE,
         static_cast<double>(static_cast<float>(angle)));
    return angle;
}
