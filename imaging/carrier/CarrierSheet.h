// Carrier-sheet road of the crop pass: this build recognises no carrier sheet, so every call runs the
// plain crop-and-deskew step and read with the same outputs and codes.
#pragma once

#include <cstdint>

#include "crop/CDCCropDeskewCont.h"

struct CDCScanParam;
struct CDCShadowParam;
struct CDCResultInfo;

// The carrier-sheet road's request: the plain step's record (its lEOPGap unused: the road runs the step
// with 0) and the sheet's own switches.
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
long m2sCSReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                    int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                    int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution,
                    int64_t lYResolution, int64_t* plDetectedDocType, int64_t* plDstWidth,
                    int64_t* plDstHeight, int64_t* plStatus);
// No merged image exists: -4002 with status -1014.
long m2sCSReadMergedImage(uint8_t** pDst, int64_t lDstBitsPerPixel, int64_t lDstChannelSeq,
                          int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus);
int cdcsIsCarrierSheet();

// The carrier-sheet parameter record: seven 64-bit fields, the third the sheet type.
struct CSParam {
    int64_t Fields[7];
};

// The carrier-sheet strip driver's request: the sheet, the step's records, the strip, the outputs.
struct CSStripArgs {
    const CSParam* pCS{};
    const CDCScanParam* pParam{};
    const CDCShadowParam* pShadow{};
    const uint8_t* pSrc{};
    long lWidth{};
    long lHeight{};
    long lBytesPerLine{};
    int nDepth{};
    int nChannels{};
    int nChannelSeq{};
    long lXRes{};
    long lYRes{};
    void* pFirst{};
    CDCResultInfo* pResult{};
    float* pfAngle{};
    void* pLast{};
    long* plOriginX{};
    long* plOriginY{};
    long* plDstWidth{};
    long* plDstHeight{};
};
int LMCarrierSheet(const CSStripArgs& args);

// The strip driver on engine instance 1; instance 0 is selected again before returning. 1 on success.
int LMCarrierSheet(const CSParam* pCS, const CDCScanParam* pParam, const CDCShadowParam* pShadow,
                   const uint8_t* pSrc, long lWidth, long lHeight, long lBytesPerLine, int nDepth,
                   int nChannels, int nChannelSeq, long lXRes, long lYRes, void* pFirst,
                   CDCResultInfo* pResult, float* pfAngle, void* pLast, long* plOriginX, long* plOriginY,
                   long* plDstWidth, long* plDstHeight);
// The read of one side on instance 1; without a destination only the type, size and cut-corner flag.
int LMReadCDCSImage(const uint8_t* pSrc, const uint8_t* pNull, uint8_t* pDst, int nDepth, int nChannels,
                    int nSrcSeq, int nDstSeq, int64_t lWidth, int64_t lHeight, int64_t lZero,
                    int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine, int64_t* plDocType, int64_t* plWidth,
                    int64_t* plHeight, int64_t* plCutCorner);
