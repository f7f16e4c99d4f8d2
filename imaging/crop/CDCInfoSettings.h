// Crop-and-deskew engine: the state records of one instance, their lifecycle, the process-wide
// defaults and the model tables.
#pragma once

#include <cstdint>

// Background of each side; A is the front, B the rear.
struct CDCBackgroundInfo {
    int DoGetBackgroundA, DoGetBackgroundB;
    int DoDetectSideA, DoDetectSideB;
    int DoDetectHorizontalA, DoDetectHorizontalB;
    int32_t* pBgPixelCompA;  // one int per input column
    int32_t* pBgPixelCompB;
    int IsLinePairA, IsLinePairB;
    int32_t* pBgLineA;  // two copies of the background line in one block
    int32_t* pBgLineB;
    int32_t* pBgLineCopyA;  // inside pBgLineA
    int32_t* pBgLineCopyB;
    int BackgroundValA, BackgroundValB;
    int BackgroundLumDiffA, BackgroundLumDiffB;
    int BackgroundLumVDiffA, BackgroundLumVDiffB;
    int backgroundWBCbStepA, backgroundWBCbStepB;
    int backgroundWBCrStepA, backgroundWBCrStepB;
    int BackgroundChrDiffA, BackgroundChrDiffB;
    int DoDetectSideDiffA, DoDetectSideDiffB;
    int BackgroundValLA, BackgroundValLB;
    int BackgroundValRA, BackgroundValRB;
    int DoPadColor;
    int DoUseBackgroundLum;
    int DoUseBackgroundChr;
    int doGetBackgroundRegionEdge;
    uint8_t PaddedColorR, PaddedColorG, PaddedColorB;
    int IsDocBgColorFound;
    uint8_t DocBgColorR, DocBgColorG, DocBgColorB;
    int64_t nBgPixelCompWidthA, nBgPixelCompWidthB;  // entries of pBgPixelCompA / pBgPixelCompB
};

// The strip and the lines carried between strips.
struct CDCInputInfo {
    double SzEOPGap;
    int IsPageMode;
    int IsRearSide;
    int IsFirstStrip;
    int IsNewPageA, IsNewPageB;
    uint8_t* pTopImageANext;
    uint8_t* pTopImageBNext;
    uint8_t* pTopExImageA;
    uint8_t* pTopExImageB;
    uint8_t* pTopExImageANext;
    uint8_t* pTopExImageBNext;
    int64_t nScannedHeight;
    int64_t nTopImageHeight;
    int64_t nTopImageANextLines, nTopImageBNextLines;
    int64_t nTopExImageALines, nTopExImageBLines;
    int64_t nTopExImageANextLines, nTopExImageBNextLines;
    int64_t nTopExLines;
    int XResolution, YResolution;
    uint8_t* pCalLLOI;
    uint8_t* pbyCalLOIRow;  // inside pCalLLOI
    uint8_t* pbyCalLOICol;
    uint8_t* pPOI;
    uint8_t* pbyPOI;  // inside pPOI
    uint16_t* pnPOIPos;
    int64_t nPOIWidth;
};

struct CDCSourceView;

// Analysis state of the current page.
struct CDCInfo {
    int AdaptiveMode, DoCrop, nDoCropWithinImage, DoDeskew, DoSwitchBackground, DoKeepShadow, IsNoOutput;
    int DoCropReferFront, DoDeskewReferFront, DisableDetectBadPixels, DoFillBadPixels, DoFillCalibrationLine;
    int DoErodeDarkBorder;
    int IsNoShadowT, IsNoShadowL, IsNoShadowR, IsNoShadowB;
    int IsSwitchBackgroundOn;
    float fSampleScaleX, fSampleScaleY;
    int32_t* pnSmpLineBg;
    int32_t* pnSmpLineComBg;
    uint8_t* pSmpImageOrg;
    uint8_t* pSmpImageLum;
    uint8_t* pEdge;
    uint8_t* pEdgeOrigin;  // inside pEdge
    int64_t SampleWidth, SampleHeight, SmpHeightExtra, nScaleOriginPos, SampleResolution, SampleWidthStep;
    int64_t EdgeWidthStep, EdgeOriginOffset, EdgeBufferSize;
    uint8_t* pROI;
    uint8_t* pROIOrigin;  // inside pROI
    int64_t ROIWidthStep;
    int IsNotFirstStrip;
    int64_t nSmpTopExLines;
    int64_t RequestHeightLast;
    int IsFrontRefInvalid;
    int nCSTerminateState;
    int IsFrontAngleKept;
    double dSkewAngleA, dSkewAngleB;
    int nSideIntA[2], nSideIntB[2];
    int nBorderPos_T_X, nBorderPos_L_X, nBorderPos_R_X, nBorderPos_B_X;
    int nBorderPos_T_Y, nBorderPos_L_Y, nBorderPos_R_Y, nBorderPos_B_Y;
    int nFrontBorderPos_T_X, nFrontBorderPos_L_X, nFrontBorderPos_R_X, nFrontBorderPos_B_X;
    int nFrontBorderPos_T_Y, nFrontBorderPos_L_Y, nFrontBorderPos_R_Y, nFrontBorderPos_B_Y;
    int nSideStageBorderPos_L_X, nSideStageBorderPos_R_X, nTopStageBorderPos_L_X, nTopStageBorderPos_R_X;
    int nTopStageBorderPos_L_Y, nTopStageBorderPos_R_Y, nBottomStageBorderPos_L_X, nBottomStageBorderPos_R_X;
    int nBottomStageBorderPos_L_Y, nBottomStageBorderPos_R_Y;
    int nDocPos_Top, nDocPos_Left, nDocPos_Right, nDocPos_Bottom;
    double dTopOffset, dTopOffsetFront;
    double ExtraCropT, ExtraCropL, ExtraCropR, ExtraCropB;
    double ShadowT, ShadowL, ShadowR, ShadowB;
    double EdgeFillT, EdgeFillL, EdgeFillR, EdgeFillB;
    int DetectDocType;
    double dOutMarginA, dOutMarginB;
    double DetectDocLong, DetectDocShort, DetectDocBorderL, DetectDocBorderS;
    int doDetectDocCutCorners;
    int IsFailedA, IsFailedB;
    // Where the side's previous document's lower edge meets column 0, and its lowest row (rows from the
    // end of the previous strip).
    int64_t nLastImageBottomLeftPosA, nLastImageBottomLeftPosB;
    int64_t nLastImageBottomPosA, nLastImageBottomPosB;
    // The strip itself while the page core runs on instance 0 (null otherwise), for the edges at its
    // resolution.
    const CDCSourceView* pSourceView;
};

struct CDCDocInfo {
    int64_t nDocWidth, nDocHeight;
    double dDocAngle;
    int64_t nDocOriginX, nDocOriginY;
};

struct CDCOutputInfo {
    int nOutRotate;
    int IsFrontUpright, IsCSFrontUpright;
    int64_t OutWidth, nFrontOutWidth, nCSFrontOutWidth;
    int64_t OutHeight, nFrontOutHeight, nCSFrontOutHeight;
    double dOutAngleA, dOutAngleB;
    int64_t CropPosY_Beg, CropPosY_End, CropPosX_Beg, CropPosX_End;
    uint8_t* pbyOutMaskROI;
    int64_t nOutMaskROIStep;
    int IsFrontSizeKept;
    int64_t nFrontReadWidth, nFrontReadHeight;
};

// Process-wide defaults: the stored value after the call. nSet 0 only reads.
int cdcDefaultBackgroundLumDiff(int nSet, int nDepth, int nLumDiff);
int cdcDefaultBackgroundColor(int nSet, int nDepth, int nEnableBGColor, int nBGColor, int* pnEnable);

// Record lifecycle.
void cdcResetInfo(int side, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                  CDCOutputInfo* pOut);
void cdcDeleteInputInfo(CDCInputInfo* pIn);
void cdcDeleteCDCInfo(CDCInfo* pInfo);
// The sampled original image released (the dark-border cut and the next strip's rows read it), and the
// luminance image with it (the crop steps and the next strip's rows read that; a page read without next
// rows reads neither).
void cdcReleaseSampleOriginal(CDCInfo* pInfo);
void cdcReleaseSampleImages(CDCInfo* pInfo);
void cdcDeleteDocInfo(CDCDocInfo* pDoc);
void cdcDeleteOutputInfo(CDCOutputInfo* pOut);
void cdcSetPaddingInfo(CDCBackgroundInfo* pBg, int mode, uint8_t r, uint8_t g, uint8_t b);
void cdcSetCSTerminateState(int state);

// One side's measured background: the lines, the levels and steps, the padding.
struct CDCBackgroundSideArgs {
    int IsRearSide{};
    int DoDetectSide{};
    int DoDetectHorizontal{};
    int DoGetBackground{};
    const int32_t* pBgCompLine{};
    int64_t nWidth{};
    int IsLinePair{};
    const int32_t* pBgLine{};
    int64_t LineSize{};
    CDCBackgroundInfo* pBg{};
    CDCInputInfo* pIn{};
    int BackgroundVal{};
    int BackgroundLumDiff{};
    int BackgroundLumVDiff{};
    int backgroundWBCbStep{};
    int backgroundWBCrStep{};
    int BackgroundChrDiff{};
    int BackgroundValL{};
    int BackgroundValR{};
    int DoPadColor{};
    int PaddedColorR{};
    int PaddedColorG{};
    int PaddedColorB{};
};
int cdcSetBackgroundInfo(const CDCBackgroundSideArgs& args);

// Stores one side's measured background (and the padding); 1 or -9.
int cdcSetBackgroundInfo(int IsRearSide, int DoDetectSide, int DoDetectHorizontal, int DoGetBackground,
                         const int32_t* pBgCompLine, int64_t nWidth, int IsLinePair, const int32_t* pBgLine,
                         int64_t LineSize, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int BackgroundVal,
                         int BackgroundLumDiff, int BackgroundLumVDiff, int backgroundWBCbStep,
                         int backgroundWBCrStep, int BackgroundChrDiff, int BackgroundValL,
                         int BackgroundValR, int DoPadColor, int PaddedColorR, int PaddedColorG,
                         int PaddedColorB);

// The background measurement's request: the side's switches, the window and sample, the padding.
struct CDCBackgroundSampleArgs {
    CDCBackgroundInfo* pBg{};
    CDCInputInfo* pIn{};
    int IsFullWidth{};
    int IsRearSide{};
    int DoUseBackgroundLum{};
    int DoUseBackgroundChr{};
    int DoDetectSide{};
    int IsLinePair{};
    const uint8_t* pWindow{};
    const uint8_t* pSample{};
    int nDepth{};
    int nChannels{};
    int nChannelSeq{};
    int64_t nWidth{};
    int64_t nWidthStep{};
    int64_t LineSize{};
    int64_t nSampleStep{};
    int64_t nLines{};
    int nXRes{};
    int nYRes{};
    int DoPadColor{};
    const int* pnPadColor{};
};
int cdcFindBackgroundColor(const CDCBackgroundSampleArgs& args);

// Measures a background sample taken from the window (nWidth x nLines) and stores the side on 1.
// 1, 103, -2, -4, -9 or the failing result of a step.
int cdcFindBackgroundColor(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int IsFullWidth, int IsRearSide,
                           int DoUseBackgroundLum, int DoUseBackgroundChr, int DoDetectSide, int IsLinePair,
                           const uint8_t* pWindow, const uint8_t* pSample, int nDepth, int nChannels,
                           int nChannelSeq, int64_t nWidth, int64_t nWidthStep, int64_t LineSize,
                           int64_t nSampleStep, int64_t nLines, int nXRes, int nYRes, int DoPadColor,
                           const int* pnPadColor);

// Options of one strip for cdcSetScanInfo.
struct CDCScanOptions {
    int IsRearSide, AdaptiveMode, DoCrop, nDoCropWithinImage, DoDeskew, DoSwitchBackground;
    double SzEOPGap;
    double ExtraCropT, ExtraCropL, ExtraCropR, ExtraCropB;
    double ShadowT, ShadowL, ShadowR, ShadowB;
    double EdgeFillT, EdgeFillL, EdgeFillR, EdgeFillB;
    int DoKeepShadow, IsPageMode, DoUseBackgroundLum, DoUseBackgroundChr, doGetBackgroundRegionEdge;
    int doDetectDocCutCorners, IsNoOutput, DoCropReferFront, DoDeskewReferFront, DisableDetectBadPixels;
    int DoFillBadPixels, DoFillCalibrationLine, DoErodeDarkBorder;
    int IsNoShadowT, IsNoShadowL, IsNoShadowR, IsNoShadowB;
    int64_t Width, WidthStep;
    int XResolution, YResolution;
    int DetectDocType;
    double DetectDocLong, DetectDocShort, DetectDocBorderL, DetectDocBorderS;
};

// Per-strip set-up of the records; 1, or -9 when an allocation fails (the side is then marked failed).
int cdcSetScanInfo(const CDCScanOptions& o, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo);

// Model tuning. The series and model groups come from product/models.tsv.
struct CDCModelRow;
void cdcCheckSeries(int VID, int PID, int* CheckSeries);

// The switches and lengths (inches) that cdcCheckModel reads and may change.
struct CDCModelSwitches {
    int DoCrop, DoDeskew, DoKeepShadow, DoSwitchBackground, DisableDetectBadPixels, DoFillBadPixels,
        IsPageMode;
    int DoUseBackgroundLum, DoUseBackgroundChr, DoDetectCornerTop, DoDetectCornerBottom, DoDetectScanArea;
    double DetectSideRange, ExtraCropT, ExtraCropB, ExtraCropL, ExtraCropR, ShadowT, ShadowB, ShadowL,
        ShadowR;
};
void cdcCheckModel(int nDoInternalSettings, int VID, int PID, int ModelSeries, int IsFirstDoc, int IsRearSide,
                   CDCBackgroundInfo* pBg, int Depth, int nChannels, int ResolutionX, int ResolutionY,
                   int DoRoughCrop, int DoRoughCropForCS, CDCModelSwitches* sw);
void cdcCheckModelBg(int nDoInternalSettings, int VID, int PID, int ModelSeries, int* DoUseBackgroundLum,
                     int* DoUseBackgroundChr);
void cdcCheckModelBgAdjust(int IsRearSide, int nDoInternalSettings, int VID, int PID, int ModelSeries,
                           int nDoRoughCrop, int DoRoughCropForCS, CDCBackgroundInfo* pBg);
void cdcCheckModelCS(int nDoInternalSettings, int VID, int PID, int ModelSeries, unsigned* CSType,
                     double* CSBlackBgGapMin, double* CSBlackBgGapMax, int* DoBlackBGPassCrop);
// Lines of the strip that hold scan data when it ends in a run of uniform lines.
int cdcDetectScanArea(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                      int64_t nHeight, int64_t nWidthStep, int64_t nMinHeight, int64_t* ScanHeight);

#ifdef LUMETRA_TEST_HOOKS
// Replaces the model table (null: the generated one).
void cdcSetModelTable(const CDCModelRow* rows, int64_t count);
#endif
