/*
 * Runs crop-and-deskew and read requests through the plain engine calls, with the carrier-sheet
 * type held at 0. There are two roads. The m2s functions pack their arguments into a step record
 * and forward it, or the read, to the cdc functions. The LM functions do the same with engine
 * instance 1 selected for the length of the call. Both step drivers first store the answer of
 * cdcsIsCarrierSheet in the engine, so the step that follows runs under that setting. In the wide
 * overloads the arguments are only moved into a record, and the record overloads do the work.
 */
#include "carrier/CarrierSheet.h"

#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCReadImage.h"

// Only a.Step reaches the engine; the sheet switches beside it in the record (duplex, merge, side
// and rotation fields) are not read here. The carrier-sheet type has to be stored before the step
// runs, because it is engine state and not part of the step's arguments.
long m2sCarrierSheet(const M2SCarrierStepArgs& a) {
    MDBG(0x80000002, "", "", "[%s:%d] %s No carrier sheet: the plain step.\n", LM_HERE);
    cdcSetCarrierSheet(cdcsIsCarrierSheet());
    // The caller's record is const, so the gap is cleared in a copy and the caller's own value
    // stays as it was.
    CDCContStepArgs step = a.Step;
    step.lEOPGap = 0;
    return cdcCropDeskewCont(step);
}

// Packs the arguments by name into a record and calls the overload above. Long runs of
// neighbouring parameters share one type, so the compiler does not notice two swapped arguments; a
// change in the order here must be made in the header and in the callers together.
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
                     int64_t* plDstHeight, int64_t* plStatus) {
    // Value-initialised, so a field without a parameter, such as lEOPGap, is zero and not
    // indeterminate.
    M2SCarrierStepArgs a{};
    CDCContStepArgs& s = a.Step;
    s.wVID = wVID;
    s.wPID = wPID;
    s.pSrc = pSrc;
    a.nIsDuplex = nIsDuplex;
    s.nIsRearSide = nIsRearSide;
    s.nDoInternalSettings = nDoInternalSettings;
    s.nAdaptiveMode = nAdaptiveMode;
    s.nIsFirstDoc = nIsFirstDoc;
    s.nDoCropping = nDoCropping;
    s.nDoCropReferFront = nDoCropReferFront;
    s.nDoCropWithinImage = nDoCropWithinImage;
    s.nDisableCropWithCornersT = nDisableCropWithCornersT;
    s.nDisableCropWithCornersB = nDisableCropWithCornersB;
    s.nDoDeskewing = nDoDeskewing;
    s.nDoDeskewReferFront = nDoDeskewReferFront;
    s.nDoKeepShadow = nDoKeepShadow;
    s.nDoSwitchBackground = nDoSwitchBackground;
    s.nDoSetPaddedColor = nDoSetPaddedColor;
    s.nDoFillBadPixels = nDoFillBadPixels;
    s.nDoErodeDarkBorder = nDoErodeDarkBorder;
    // The one int switch whose field name differs from its parameter: nDoDetectDocType goes into
    // nDetectDocType.
    s.nDetectDocType = nDoDetectDocType;
    s.nIsPageMode = nIsPageMode;
    s.nEnableBGColor = nEnableBGColor;
    s.nBGColor = nBGColor;
    s.nDoUseBackgroundLum = nDoUseBackgroundLum;
    s.nDoUseBackgroundChr = nDoUseBackgroundChr;
    a.nIsA5Sheet = nIsA5Sheet;
    a.nIsMergeMode = nIsMergeMode;
    a.nIsVerticalMerge = nIsVerticalMerge;
    a.nDisableSideRecognize = nDisableSideRecognize;
    a.nDoSideInvert = nDoSideInvert;
    a.nIsNotTopAlignedDoc = nIsNotTopAlignedDoc;
    a.nFrontRotateAngle = nFrontRotateAngle;
    a.nRearRotateAngle = nRearRotateAngle;
    a.nFrontVerticalNoFlip = nFrontVerticalNoFlip;
    s.lSrcBitsPerPixel = lSrcBitsPerPixel;
    s.lSrcChannelSeq = lSrcChannelSeq;
    s.lSrcWidth = lSrcWidth;
    s.lSrcHeight = lSrcHeight;
    s.lSrcBytesPerLine = lSrcBytesPerLine;
    s.lXResolution = lXResolution;
    s.lYResolution = lYResolution;
    s.lResolutionUnit = lResolutionUnit;
    s.lExtraCrop_Top = lExtraCrop_Top;
    s.lExtraCrop_Bottom = lExtraCrop_Bottom;
    s.lExtraCrop_Left = lExtraCrop_Left;
    s.lExtraCrop_Right = lExtraCrop_Right;
    s.lShadow_Top = lShadow_Top;
    s.lShadow_Bottom = lShadow_Bottom;
    s.lShadow_Left = lShadow_Left;
    s.lShadow_Right = lShadow_Right;
    s.lEdgeFill_Top = lEdgeFill_Top;
    s.lEdgeFill_Bottom = lEdgeFill_Bottom;
    s.lEdgeFill_Left = lEdgeFill_Left;
    s.lEdgeFill_Right = lEdgeFill_Right;
    s.lDetectSideRange = lDetectSideRange;
    s.lOrientationAngle = lOrientationAngle;
    s.byFillR = byFillR;
    s.byFillG = byFillG;
    s.byFillB = byFillB;
    s.plBadPixelsCount = plBadPixelsCount;
    s.pfSkewedAngle = pfSkewedAngle;
    s.plSrcRequestLines = plSrcRequestLines;
    s.plDstWidth = plDstWidth;
    s.plDstHeight = plDstHeight;
    s.plStatus = plStatus;
    return m2sCarrierSheet(a);
}

// Forwards to cdcReadImage with the arguments in the same order and returns its code unchanged. No
// engine instance is selected on this road, unlike in LMReadCDCSImage below.
long m2sCSReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                    int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                    int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution,
                    int64_t lYResolution, int64_t* plDetectedDocType, int64_t* plDstWidth,
                    int64_t* plDstHeight, int64_t* plStatus) {
    return cdcReadImage(pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                        lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution,
                        plDetectedDocType, plDstWidth, plDstHeight, plStatus);
}

// The first three arguments are ignored, so a buffer passed in pDst is left as it is. The outputs
// may each be null; those given get a size of 0 by 0 and the status, whose number differs from the
// returned code.
long m2sCSReadMergedImage(uint8_t**, int64_t, int64_t, int64_t* plDstWidth, int64_t* plDstHeight,
                          int64_t* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No merged carrier-sheet image.\n", LM_HERE);
    if (plDstWidth != nullptr) *plDstWidth = 0;
    if (plDstHeight != nullptr) *plDstHeight = 0;
    if (plStatus != nullptr) *plStatus = -1014;
    return -4002;
}

// A constant 0, which both step drivers hand to cdcSetCarrierSheet before they run the engine.
int cdcsIsCarrierSheet() {
    return 0;
}

namespace {
// Holds engine instance 1 for the length of a call.
struct Instance1 {
    // The destructor selects instance 0 and not the one that was selected before, so two of these
    // must not be nested: the end of the inner one would leave the rest of the outer call on
    // instance 0.
    Instance1() { cdcSelectInstance(1); }
    ~Instance1() { cdcSelectInstance(0); }
};
}  // namespace

// The sheet record and the pFirst and pLast pointers of the request are not used by this step.
int LMCarrierSheet(const CSStripArgs& a) {
    // Declared first, so that the setting and the step below both act on instance 1. The return
    // value is computed before the destructor goes back to instance 0.
    Instance1 hold;
    cdcSetCarrierSheet(cdcsIsCarrierSheet());
    // The engine reports requested rows through this pointer; the request record has no field for
    // them, so the number ends here.
    long request = 0;
    return LMCropDeskewCont(a.pParam, a.pShadow, a.pSrc, a.nDepth, a.nChannels, a.nChannelSeq, a.lWidth,
                            a.lHeight, a.lBytesPerLine, a.lXRes, a.lYRes, a.pResult, a.pfAngle, &request,
                            a.plOriginX, a.plOriginY, a.plDstWidth, a.plDstHeight);
}

int LMCarrierSheet(const CSParam* pCS, const CDCScanParam* pParam, const CDCShadowParam* pShadow,
                   const uint8_t* pSrc, long lWidth, long lHeight, long lBytesPerLine, int nDepth,
                   int nChannels, int nChannelSeq, long lXRes, long lYRes, void* pFirst,
                   CDCResultInfo* pResult, float* pfAngle, void* pLast, long* plOriginX, long* plOriginY,
                   long* plDstWidth, long* plDstHeight) {
    // Value-initialised and then filled by name; pCS, pFirst and pLast are carried along although
    // the record overload does not read them.
    CSStripArgs a{};
    a.pCS = pCS;
    a.pParam = pParam;
    a.pShadow = pShadow;
    a.pSrc = pSrc;
    a.lWidth = lWidth;
    a.lHeight = lHeight;
    a.lBytesPerLine = lBytesPerLine;
    a.nDepth = nDepth;
    a.nChannels = nChannels;
    a.nChannelSeq = nChannelSeq;
    a.lXRes = lXRes;
    a.lYRes = lYRes;
    a.pFirst = pFirst;
    a.pResult = pResult;
    a.pfAngle = pfAngle;
    a.pLast = pLast;
    a.plOriginX = plOriginX;
    a.plOriginY = plOriginY;
    a.plDstWidth = plDstWidth;
    a.plDstHeight = plDstHeight;
    return LMCarrierSheet(a);
}

int LMReadCDCSImage(const uint8_t* pSrc, const uint8_t*, uint8_t* pDst, int nDepth, int nChannels,
                    int nSrcSeq, int nDstSeq, int64_t lWidth, int64_t lHeight, int64_t,
                    int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine, int64_t* plDocType, int64_t* plWidth,
                    int64_t* plHeight, int64_t* plCutCorner) {
    // Needed for the size query too: cdcGetOutputInfo is read while instance 1 is selected, which
    // is the instance LMCarrierSheet ran its step on.
    Instance1 hold;
    // Size query: no pixels are read, and the size is what the engine's output info holds at this
    // moment. A caller can therefore run the step, ask for the size, allocate, and call again with
    // a buffer. Type and cut-corner flag are reported as 0, and null outputs are skipped.
    if (pDst == nullptr) {
        if (plDocType != nullptr) *plDocType = 0;
        if (plWidth != nullptr) *plWidth = cdcGetOutputInfo()->OutWidth;
        if (plHeight != nullptr) *plHeight = cdcGetOutputInfo()->OutHeight;
        if (plCutCorner != nullptr) *plCutCorner = 0;
        return 1;
    }
    // The second source pointer and the requested height are replaced by null and 0, so the read
    // works from pSrc alone.
    return LMReadCDCImage(pSrc, nullptr, pDst, nDepth, nChannels, nSrcSeq, nDstSeq, lWidth, lHeight, 0,
                          lSrcBytesPerLine, lDstBytesPerLine, plDocType, plWidth, plHeight, plCutCorner);
}
