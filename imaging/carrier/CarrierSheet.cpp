#include "carrier/CarrierSheet.h"

#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCReadImage.h"

long m2sCarrierSheet(uint16_t wVID, uint16_t wPID, const uint8_t* pSrc, int, int nIsRearSide,
                     int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                     int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                     int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                     int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
                     int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode, int nEnableBGColor,
                     int nBGColor, int nDoUseBackgroundLum, int nDoUseBackgroundChr, int, int, int, int, int,
                     int, int, int, int, int64_t lSrcBitsPerPixel, int64_t lSrcChannelSeq, int64_t lSrcWidth,
                     int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                     int64_t lResolutionUnit, int64_t lExtraCrop_Top, int64_t lExtraCrop_Bottom,
                     int64_t lExtraCrop_Left, int64_t lExtraCrop_Right, int64_t lShadow_Top,
                     int64_t lShadow_Bottom, int64_t lShadow_Left, int64_t lShadow_Right,
                     int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom, int64_t lEdgeFill_Left,
                     int64_t lEdgeFill_Right, int64_t lDetectSideRange, int64_t lOrientationAngle,
                     uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int64_t* plBadPixelsCount,
                     float* pfSkewedAngle, int64_t* plSrcRequestLines, int64_t* plDstWidth,
                     int64_t* plDstHeight, int64_t* plStatus) {
    MDBG(0x80000002, "", "", "[%s:%d] %s No carrier sheet: the plain step.\n", LM_HERE);
    cdcSetCarrierSheet(cdcsIsCarrierSheet());
    return cdcCropDeskewCont(
        wVID, wPID, pSrc, nIsRearSide, nDoInternalSettings, nAdaptiveMode, nIsFirstDoc, nDoCropping,
        nDoCropReferFront, nDoCropWithinImage, nDisableCropWithCornersT, nDisableCropWithCornersB,
        nDoDeskewing, nDoDeskewReferFront, nDoKeepShadow, nDoSwitchBackground, nDoSetPaddedColor,
        nDoFillBadPixels, nDoErodeDarkBorder, nDoDetectDocType, nIsPageMode, nEnableBGColor, nBGColor,
        nDoUseBackgroundLum, nDoUseBackgroundChr, lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight,
        lSrcBytesPerLine, lXResolution, lYResolution, 0, lResolutionUnit, lExtraCrop_Top, lExtraCrop_Bottom,
        lExtraCrop_Left, lExtraCrop_Right, lShadow_Top, lShadow_Bottom, lShadow_Left, lShadow_Right,
        lEdgeFill_Top, lEdgeFill_Bottom, lEdgeFill_Left, lEdgeFill_Right, lDetectSideRange, lOrientationAngle,
        byFillR, byFillG, byFillB, plBadPixelsCount, pfSkewedAngle, plSrcRequestLines, plDstWidth,
        plDstHeight, plStatus);
}

long m2sCSReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                    int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                    int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution,
                    int64_t lYResolution, int64_t* plDetectedDocType, int64_t* plDstWidth,
                    int64_t* plDstHeight, int64_t* plStatus) {
    return cdcReadImage(pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                        lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution,
                        plDetectedDocType, plDstWidth, plDstHeight, plStatus);
}

long m2sCSReadMergedImage(uint8_t**, int64_t, int64_t, int64_t* plDstWidth, int64_t* plDstHeight,
                          int64_t* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No merged carrier-sheet image.\n", LM_HERE);
    if (plDstWidth != nullptr) *plDstWidth = 0;
    if (plDstHeight != nullptr) *plDstHeight = 0;
    if (plStatus != nullptr) *plStatus = -1014;
    return -4002;
}

int cdcsIsCarrierSheet() {
    return 0;
}

namespace {
// Holds engine instance 1 for the length of a call.
struct Instance1 {
    Instance1() { cdcSelectInstance(1); }
    ~Instance1() { cdcSelectInstance(0); }
};
}  // namespace

int LMCarrierSheet(const CSParam*, const CDCScanParam* pParam, const CDCShadowParam* pShadow,
                   const uint8_t* pSrc, long lWidth, long lHeight, long lBytesPerLine, int nDepth,
                   int nChannels, int nChannelSeq, long lXRes, long lYRes, void*, CDCResultInfo* pResult,
                   float* pfAngle, void*, long* plOriginX, long* plOriginY, long* plDstWidth,
                   long* plDstHeight) {
    Instance1 hold;
    cdcSetCarrierSheet(cdcsIsCarrierSheet());
    long request = 0;
    return LMCropDeskewCont(pParam, pShadow, pSrc, nDepth, nChannels, nChannelSeq, lWidth, lHeight,
                            lBytesPerLine, lXRes, lYRes, pResult, pfAngle, &request, plOriginX, plOriginY,
                            plDstWidth, plDstHeight);
}

int LMReadCDCSImage(const uint8_t* pSrc, const uint8_t*, uint8_t* pDst, int nDepth, int nChannels,
                    int nSrcSeq, int nDstSeq, int64_t lWidth, int64_t lHeight, int64_t,
                    int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine, int64_t* plDocType, int64_t* plWidth,
                    int64_t* plHeight, int64_t* plCutCorner) {
    Instance1 hold;
    if (pDst == nullptr) {
        if (plDocType != nullptr) *plDocType = 0;
        if (plWidth != nullptr) *plWidth = cdcGetOutputInfo()->OutWidth;
        if (plHeight != nullptr) *plHeight = cdcGetOutputInfo()->OutHeight;
        if (plCutCorner != nullptr) *plCutCorner = 0;
        return 1;
    }
    return LMReadCDCImage(pSrc, nullptr, pDst, nDepth, nChannels, nSrcSeq, nDstSeq, lWidth, lHeight, 0,
                          lSrcBytesPerLine, lDstBytesPerLine, plDocType, plWidth, plHeight, plCutCorner);
}
