// Crop-and-deskew engine: the core of the entry layer (reset, background diff steps, defaults).
#pragma once

// Background diff steps of one side, added to the measured background differences.
struct CDCBgSteps {
    int nLumDiffStep;
    int nLumVDiffStep;
    int nBlackLumDiffStep;
    int nBlackLumVDiffStep;
    int nChrDiffStep;
};

// Resets the selected instance and selects instance 0; returns 1.
int LMResetCDC();
// Stores the side's steps (0 front, other rear), each clamped to its range.
void LMCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                           int nBlackLumVDiffStep, int nChrDiffStep);
const CDCBgSteps& cdcGetBgSteps(int side);
void LMCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor);
// The last measured skew angle of the selected instance's current side.
double LMGetSkewedAngle();

#include <cstdint>

// Options of one call of the strip driver.
struct CDCScanParam {
    uint16_t wVID, wPID;
    int64_t DoInternalSettings, AdaptiveMode, IsFirstDoc, Reserved, Flags, ResolutionUnit, EOPGap, DoPadColor;
    int64_t PaddedColorR, PaddedColorG, PaddedColorB, nCSOption, OrientationAngle;
    int64_t ExtraCropT, ExtraCropL, ExtraCropR, ExtraCropB, DoRoughCrop, DoRoughCropForCS;
    int64_t EdgeFillT, EdgeFillL, EdgeFillR, EdgeFillB, DetectDocType;
    double DetectDocLong, DetectDocShort, DetectDocBorderL, DetectDocBorderS;
};

struct CDCShadowParam {
    int64_t IsRearSide, ShadowT, ShadowL, ShadowR, ShadowB, DetectSideRange;
    int64_t Reserved[5];
};

// Caller-owned result words: word 0 is 1 once initialised, word 1 the bad-pixel count.
struct CDCResultInfo {
    int64_t Words[33];
};

// Analyses one strip (or a whole page in page mode) of the selected instance. 1, 102 (no edge: the whole
// strip), -2, -4, -9, -102 (no output) or a stage's failure.
int LMCropDeskewCont(const CDCScanParam* pParam, const CDCShadowParam* pShadow, const uint8_t* pSrc,
                     int nDepth, int nChannels, int nChannelSeq, long lWidth, long lHeight,
                     long lBytesPerLine, long lXRes, long lYRes, CDCResultInfo* pResult, float* pfAngle,
                     long* plRequestLines, long* plOriginX, long* plOriginY, long* plDstWidth,
                     long* plDstHeight);

// Dark-border mode of a flag word: 0 unless 0x1000, crop (0x1) and deskew (0x2) are set; then 3 with
// 0x8000, 4 with 0x400000, 5 with 0x20000000, else 1.
int cdcErodeMode(int64_t flags);

// The output size of the carrier-sheet path on the selected instance: cdcGetOutputImageSize for the
// current side with crop-within-image set to cropWithin for the call (rotation 0 with noRotate); with
// crop-refer-front the front keeps its size and the rear takes it until the terminate state is set.
int cdcGetCSOutputImageSize(bool noRotate, int width, int height, int cropWithin, int rotation, int* outWidth,
                            int* outHeight);

// The fixed-size core's request: the image, the document size and border in inches, the rectangle.
struct CDCFixedSizeCoreArgs {
    const uint8_t* pSrc{};
    int nBitsPerSample{};
    int nBytes{};
    int nChannelSeq{};
    int64_t nWidth{};
    int64_t nHeight{};
    double dDocLong{};
    double dDocShort{};
    double dDetectBorderL{};
    double dDetectBorderS{};
    int64_t nStride{};
    int64_t lResolutionX{};
    int64_t lResolutionY{};
    int nUnused{};
    int64_t* DoGetDoc{};
    int64_t* DocType{};
    int64_t* X{};
    int64_t* Y{};
    int64_t* SizeX{};
    int64_t* SizeY{};
    int lDoClip{};
    int DetectDocType{};
};
int LMLaminatorFixedSize(const CDCFixedSizeCoreArgs& args);

// Finds a document of fixed size on a finished image: kind 0 the caller's size (dDocLong x dDocShort in,
// detection borders in inches), 1 an ID card, 2 nothing (result 1, whole image), 3 an ID card keeping
// 0.1 in around it. nBitsPerSample must be 8, nBytes 1, 3 or 4; the integer after the resolutions is not
// read. The rectangle in source pixels, clipped to the image for kind 0 or with lDoClip, the whole image
// unless the result is 1. DocType may be null. 1 processed (see DoGetDoc), 106 the image does not fit the
// document, -2 bad argument, -4 not supported, -9 no memory, or a failing step's result.
int LMLaminatorFixedSize(const uint8_t* pSrc, int nBitsPerSample, int nBytes, int nChannelSeq, int64_t nWidth,
                         int64_t nHeight, double dDocLong, double dDocShort, double dDetectBorderL,
                         double dDetectBorderS, int64_t nStride, int64_t lResolutionX, int64_t lResolutionY,
                         int nUnused, int64_t* DoGetDoc, int64_t* DocType, int64_t* X, int64_t* Y,
                         int64_t* SizeX, int64_t* SizeY, int lDoClip, int DetectDocType);
