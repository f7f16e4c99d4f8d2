// Crop-and-deskew engine: the entry layer (busy flag, one-shot modes, per-side settings, reset) and
// the instance selector with its record accessors.
#pragma once

#include "crop/CDCInfoSettings.h"

// Waits until no run holds the engine, then holds it (one atomic test-and-set).
void cdcRun();
// Releases the engine, whoever holds it.
void cdcEndRun();
bool cdcIsRunning();

void cdcSetPageMode(int mode);
int cdcGetPageMode();
void cdcSetSwitchBgMode(int mode);
int cdcGetSwitchBgMode();

// Bad-pixel settings of a side (0 front, any other rear).
void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptiveMode, int nRegionThr);
void cdcStoreBadPixelsSettings(int side, int adaptive, int thr);
int cdcGetBadPixelsAdaptiveMode(int side);
uint8_t cdcGetBadPixelsRegionThr(int side);

void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep);

// Resets the selected instance, selects instance 0 and clears the engine-wide settings.
void cdcResetCDC();

// Whether the current document is a carrier sheet (1) or not (0): set by the carrier road before its
// crop step, read by the renderer; the reset clears it.
void cdcSetCarrierSheet(int isCarrierSheet);
int cdcIsCarrierSheet();

// Whether instance 1's crop step may release the sampled original image before it copies the edge map: set
// by the carrier road's merge when no dark-border cut will read that image; the reset clears it.
void cdcSetSampleOriginalUnused(int unused);
int cdcIsSampleOriginalUnused();

// Instance 0 serves the page path, 1 the carrier-sheet path.
void cdcSelectInstance(int instance);
int cdcSelectedInstance();
CDCBackgroundInfo* cdcGetBackgroundInfo();
CDCInputInfo* cdcGetInputInfo();
CDCInfo* cdcGetCDCInfo();
CDCDocInfo* cdcGetDocInfo();
CDCOutputInfo* cdcGetOutputInfo();

int cdcGetIDCardBackground(int* out);
void cdcSetIDCardBackground(int flag, int value);
void cdcResetIDCardBackground();
void cdcGetWBSteps(int* cb, int* cr);
void cdcSetWBSteps(int cb, int cr);
void cdcResetWBSteps();

// Output size reported by the last continuous step (read by the read path).
int64_t cdcDstWidth();
int64_t cdcDstHeight();
// The read writes the final size back.
void cdcSetDstSize(int64_t width, int64_t height);

// One continuous step: the source strip, its switches, margins in pixels at lResolutionUnit, where the
// results go.
struct CDCContStepArgs {
    uint16_t wVID{};
    uint16_t wPID{};
    const uint8_t* pSrc{};
    int nIsRearSide{};
    int nDoInternalSettings{};
    int nAdaptiveMode{};
    int nIsFirstDoc{};
    int nDoCropping{};
    int nDoCropReferFront{};
    int nDoCropWithinImage{};
    int nDisableCropWithCornersT{};
    int nDisableCropWithCornersB{};
    int nDoDeskewing{};
    int nDoDeskewReferFront{};
    int nDoKeepShadow{};
    int nDoSwitchBackground{};
    int nDoSetPaddedColor{};
    int nDoFillBadPixels{};
    int nDoErodeDarkBorder{};
    int nDetectDocType{};
    int nIsPageMode{};
    int nEnableBGColor{};
    int nBGColor{};
    int nDoUseBackgroundLum{};
    int nDoUseBackgroundChr{};
    int64_t lSrcBitsPerPixel{};
    int64_t lSrcChannelSeq{};
    int64_t lSrcWidth{};
    int64_t lSrcHeight{};
    int64_t lSrcBytesPerLine{};
    int64_t lXResolution{};
    int64_t lYResolution{};
    int64_t lEOPGap{};
    int64_t lResolutionUnit{};
    int64_t lExtraCrop_Top{};
    int64_t lExtraCrop_Bottom{};
    int64_t lExtraCrop_Left{};
    int64_t lExtraCrop_Right{};
    int64_t lShadow_Top{};
    int64_t lShadow_Bottom{};
    int64_t lShadow_Left{};
    int64_t lShadow_Right{};
    int64_t lEdgeFill_Top{};
    int64_t lEdgeFill_Bottom{};
    int64_t lEdgeFill_Left{};
    int64_t lEdgeFill_Right{};
    int64_t lDetectSideRange{};
    int64_t lOrientationAngle{};
    uint8_t byFillR{};
    uint8_t byFillG{};
    uint8_t byFillB{};
    int64_t* plBadPixelsCount{};
    float* pfSkewedAngle{};
    int64_t* plSrcRequestLines{};
    int64_t* plDstWidth{};
    int64_t* plDstHeight{};
    int64_t* plStatus{};
};
long cdcCropDeskewCont(const CDCContStepArgs& args);

// One continuous crop-and-deskew step on a strip, or a whole page in page mode. Returns the library's
// error code (0 on success) and writes the status to *plStatus.
long cdcCropDeskewCont(uint16_t wVID, uint16_t wPID, const uint8_t* pSrc, int nIsRearSide,
                       int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                       int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                       int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                       int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor,
                       int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
                       int nEnableBGColor, int nBGColor, int nDoUseBackgroundLum, int nDoUseBackgroundChr,
                       int64_t lSrcBitsPerPixel, int64_t lSrcChannelSeq, int64_t lSrcWidth,
                       int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                       int64_t lYResolution, int64_t lEOPGap, int64_t lResolutionUnit, int64_t lExtraCrop_Top,
                       int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left, int64_t lExtraCrop_Right,
                       int64_t lShadow_Top, int64_t lShadow_Bottom, int64_t lShadow_Left,
                       int64_t lShadow_Right, int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom,
                       int64_t lEdgeFill_Left, int64_t lEdgeFill_Right, int64_t lDetectSideRange,
                       int64_t lOrientationAngle, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                       int64_t* plBadPixelsCount, float* pfSkewedAngle, int64_t* plSrcRequestLines,
                       int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus);

struct CDCScanParam;
// The flag word of the step's switches (before the one-shot modes).
int64_t cdcContFlags(int nDoCropping, int nDoCropWithinImage, int nDoDeskewing, int nDoKeepShadow,
                     int nDoSwitchBackground, int nIsPageMode, int nDoUseBackgroundLum,
                     int nDoUseBackgroundChr, int nDoFillBadPixels, int nDoErodeDarkBorder,
                     int nDoCropReferFront, int nDisableCropWithCornersT, int nDisableCropWithCornersB,
                     int nDoDeskewReferFront);
// The edge fill of one side after the crop and shadow reaching into the document (k 0.06 or 0.04 in).
int64_t cdcAdjustEdgeFill(int64_t fill, int64_t extra, int64_t shadow, double k, int64_t unit);
// DetectDocType of the step's document kind: 1 ID card, 3 ID card with border, else 0.
int cdcDocTypeOf(int nDetectDocType);
// Library codes of a driver result; true when the engine is to be reset.
bool cdcMapResult(int result, long* ret, int64_t* status);

// The fixed-size cut: the image, the document size and border in inches, the output's layout.
struct CDCFixedSizeArgs {
    const uint8_t* pSrc{};
    void** pDst{};
    long lSrcBitsPerPixel{};
    long lSrcChannelSeq{};
    long lSrcWidth{};
    long lSrcHeight{};
    double dDocLong{};
    double dDocShort{};
    double dDetectBorderL{};
    double dDetectBorderS{};
    long lSrcBytesPerLine{};
    long lDstChannelSeq{};
    long lDoSetDstBytesPerLine{};
    long lSetDstBytesPerLine{};
    long* plDstWidth{};
    long* plDstHeight{};
    long lResolutionX{};
    long lResolutionY{};
    long lType{};
    long lDoSetSize{};
    long lSetWidth{};
    long lSetHeight{};
    long* plStatus{};
};
long cdcLaminatorFixedSize(const CDCFixedSizeArgs& args);

// Cuts a document of fixed size out of a finished image (lType 0 the given dDocLong x dDocShort inches,
// 1 an ID card, 3 an ID card with its border) into *pDst, converted to lDstChannelSeq (0: 8 bits, 1 or 3:
// 24, 2, 4 or 5: 32). A null *pDst asks for a new block (FreeMemory); *pDst may be pSrc when the output
// pixel and row are not larger. With lDoSetSize the output is lSetWidth x lSetHeight centred on the
// document when that fits. Nothing found, or an image that does not fit the document: the whole image.
// Returns a library code, the status in *plStatus; on failure only a block made here is freed.
long cdcLaminatorFixedSize(const uint8_t* pSrc, void** pDst, long lSrcBitsPerPixel, long lSrcChannelSeq,
                           long lSrcWidth, long lSrcHeight, double dDocLong, double dDocShort,
                           double dDetectBorderL, double dDetectBorderS, long lSrcBytesPerLine,
                           long lDstChannelSeq, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                           long* plDstWidth, long* plDstHeight, long lResolutionX, long lResolutionY,
                           long lType, long lDoSetSize, long lSetWidth, long lSetHeight, long* plStatus);

// The fixed-size rectangle's request: the image, the document size and border in inches, the outputs.
struct CDCFixedSizeRectArgs {
    const uint8_t* pSrc{};
    long lSrcBitsPerPixel{};
    long lSrcChannelSeq{};
    long lSrcWidth{};
    long lSrcHeight{};
    long lSrcBytesPerLine{};
    int64_t* plDoGetDoc{};
    int64_t* plDstX{};
    int64_t* plDstY{};
    int64_t* plDstSizeX{};
    int64_t* plDstSizeY{};
    long lResolutionX{};
    long lResolutionY{};
    double dDocLong{};
    double dDocShort{};
    double dDetectBorderL{};
    double dDetectBorderS{};
    long lDoClip{};
    long lType{};
    long* plStatus{};
};
long cdcGetLaminatorFixedSize(const CDCFixedSizeRectArgs& args);

// The document's rectangle only (plDoGetDoc and plDstY may be null). With lDoClip the rectangle is cut
// to the image.
long cdcGetLaminatorFixedSize(const uint8_t* pSrc, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                              long lSrcHeight, long lSrcBytesPerLine, int64_t* plDoGetDoc, int64_t* plDstX,
                              int64_t* plDstY, int64_t* plDstSizeX, int64_t* plDstSizeY, long lResolutionX,
                              long lResolutionY, double dDocLong, double dDocShort, double dDetectBorderL,
                              double dDetectBorderS, long lDoClip, long lType, long* plStatus);
