// Carrier-sheet interface: the configured sheet types, the continuous carrier-sheet step, the one-call
// merge of a front and rear image, the read-outs, their codes (library return and status) and the reset.
#pragma once

#include <cstdint>

#include "crop/CDCCropDeskewCont.h"

int m2sSetCarrierSheetType(int nSet, unsigned int nType);
int m2sIsCarrierSheet();
void m2sResetM2S();
// The edge fill of one side after a negative extra crop (k 0.06 top and bottom, 0.04 left and right).
int64_t m2sAdjustEdgeFill(int64_t fill, int64_t extra, double k, int64_t unit);
// The codes of a core result on the processing calls (merge: true for m2sMergeTwoSides).
void m2sMapResult(int result, bool merge, long* ret, int64_t* status);

// The continuous step's request: the plain step's record (its lEOPGap unused) and the sheet's switches.
struct M2SCarrierStepArgs {
    CDCContStepArgs Step{};
    int nIsDuplex{};
    int nIsA5Sheet{};
    int nIsMergeMode{};
    int nIsVerticalMerge{};
    int nDisableSideRecognize{};
    int nDoSideInvert{};
    int nIsNotTopAlignedDoc{};
    int nFrontRotateAngle{};
    int nRearRotateAngle{};
    int nFrontVerticalNoFlip{};
};
long m2sCarrierSheet(const M2SCarrierStepArgs& args);
// The core's flag word of a continuous step (with the engine's one-shot modes as they stand).
int64_t m2sCarrierFlags(const M2SCarrierStepArgs& args);

long m2sCarrierSheet(uint16_t wVID, uint16_t wPID, const uint8_t* pSrc, int nIsDuplex, int nIsRearSide,
                     int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                     int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                     int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                     int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
                     int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode, int nEnableBGColor,
                     int nBGColor, int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nIsA5Sheet,
                     int nIsMergeMode, int nIsVerticalMerge, int nDisableSideRecognize, int nDoSideInvert,
                     int nIsNotTopAlignedDoc, int nFrontRotateAngle, int nRearRotateAngle,
                     int nFrontVerticalNoFlip, int64_t lSrcBitsPerPixel, int64_t lSrcChannelSeq,
                     int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                     int64_t lYResolution, int64_t lResolutionUnit, int64_t lExtraCrop_Top,
                     int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left, int64_t lExtraCrop_Right,
                     int64_t lShadow_Top, int64_t lShadow_Bottom, int64_t lShadow_Left, int64_t lShadow_Right,
                     int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom, int64_t lEdgeFill_Left,
                     int64_t lEdgeFill_Right, int64_t lDetectSideRange, int64_t lOrientationAngle,
                     uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int64_t* plBadPixelsCount,
                     float* pfSkewedAngle, int64_t* plSrcRequestLines, int64_t* plDstWidth,
                     int64_t* plDstHeight, int64_t* plStatus);

// The merge of two whole sides: the front and rear image (same geometry) and every switch by name.
struct M2SMergeArgs {
    uint16_t wVID{}, wPID{};
    const uint8_t* pSrcA{};
    const uint8_t* pSrcB{};
    uint8_t** pDst{};
    int nAdaptiveMode{}, nIsFirstScan{};
    int nDoCrop{}, nDoCropReferFront{}, nDoCropWithinImage{};
    int nDisableCropWithCornersT_F{}, nDisableCropWithCornersB_F{}, nDisableCropWithCornersT_R{},
        nDisableCropWithCornersB_R{};
    int nDoDeskew{}, nDoDeskewReferFront{};
    int nCheckCarrierSheet{};
    int nIsA5Sheet{}, nDoVerticalMerge{}, nDisableSideRecognize{}, nDoSideInvert{}, nIsNotTopAlignedDoc{};
    int nDoSwitchBackground{}, nDoSetPaddedColor{}, nDoFillBadPixels{}, nDoErodeDarkBorder{};
    int nDoDetectDocType{}, nIsPageMode{};
    int nEnableBGColor{}, nBGColorA{}, nBGColorB{};
    int nDoUseBgLum{}, nKeepShadow{};
    int nFrontRotateAngle{}, nRearRotateAngle{}, nFrontVerticalNoFlip{};
    int nGetRotateAngle{}, nRotateAngle{};
    int64_t lShadow_F[4]{};  // top, bottom, left, right
    int64_t lShadow_R[4]{};
    int64_t lDetectSideRange_F{}, lDetectSideRange_R{};
    int64_t lBitsPerPixel{}, lSrcChannelSeq{}, lDstChannelSeq{};
    int64_t lWidth{}, lHeight{}, lBytesPerLine{}, lXResolution{}, lYResolution{}, lResolutionUnit{};
    int64_t lExtraCrop[4]{};  // top, bottom, left, right
    int64_t lEdgeFill[4]{};   // top, bottom, left, right
    uint8_t byFillR{}, byFillG{}, byFillB{};
    int64_t* plBadPixelsCountA{};
    int64_t* plBadPixelsCountB{};
    int64_t* plDstWidth{};
    int64_t* plDstHeight{};
    int64_t* plDstBytesPerLine{};
    int64_t* plStatus{};
};
long m2sMergeTwoSides(const M2SMergeArgs& args);

// The 74-argument form (Merge2Side's body): returns the library code, the status in *plStatus.
long m2sMergeTwoSides(
    uint16_t wVID, uint16_t wPID, const uint8_t* pSrcA, const uint8_t* pSrcB, uint8_t** pDst,
    int nAdaptiveMode, int nIsFirstScan, int nDoCrop, int nDoCropReferFront, int nDoCropWithinImage,
    int nDisableCropWithCornersT_F, int nDisableCropWithCornersB_F, int nDisableCropWithCornersT_R,
    int nDisableCropWithCornersB_R, int nDoDeskew, int nDoDeskewReferFront, int nCheckCarrierSheet,
    int nIsA5Sheet, int nDoVerticalMerge, int nDisableSideRecognize, int nDoSideInvert,
    int nIsNotTopAlignedDoc, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
    int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode, int nEnableBGColor, int nBGColorA,
    int nBGColorB, int nDoUseBgLum, int nKeepShadow, int nFrontRotateAngle, int nRearRotateAngle,
    int nFrontVerticalNoFlip, int nGetRotateAngle, int nRotateAngle, int64_t lShadow_F_Top,
    int64_t lShadow_F_Bottom, int64_t lShadow_F_Left, int64_t lShadow_F_Right, int64_t lShadow_R_Top,
    int64_t lShadow_R_Bottom, int64_t lShadow_R_Left, int64_t lShadow_R_Right, int64_t lDetectSideRange_F,
    int64_t lDetectSideRange_R, int64_t lBitsPerPixel, int64_t lSrcChannelSeq, int64_t lDstChannelSeq,
    int64_t lWidth, int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
    int64_t lResolutionUnit, int64_t lExtraCrop_Top, int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left,
    int64_t lExtraCrop_Right, int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom, int64_t lEdgeFill_Left,
    int64_t lEdgeFill_Right, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int64_t* plBadPixelsCountA,
    int64_t* plBadPixelsCountB, int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plDstBytesPerLine,
    int64_t* plStatus);

long m2sCSReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                    int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                    int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution,
                    int64_t lYResolution, int64_t* plDetectedDocType, int64_t* plDstWidth,
                    int64_t* plDstHeight, int64_t* plStatus);
long m2sCSReadMergedImage(uint8_t** pDst, int64_t lDstBitsPerPixel, int64_t lDstChannelSeq,
                          int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus);
