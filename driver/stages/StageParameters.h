// The parameter records of the image-process stages that the model object's chains name.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry of a stage chain: the stage and its parameter block (copied by the engine).
struct CImageProcess_InitializeParameter {
    uint32_t dwStageId;
    void* pParameter;
};

enum StageId : uint32_t {
    kStageC24ToC48 = 4,
    kStageC24ToG16 = 5,
    kStageC24ToG8 = 6,
    kStageG8ToG16 = 12,
    kStageG8ToLineart = 13,
    kStageG8ToHalftone = 14,
    kStageG8ToErrorDiffusion = 15,
    kStageT5YCCToC24 = 16,
    kStageC24ToT5YCC = 17,
    kStageQX417ColorPack = 18,
    kStageBiLinearScale = 19,
    kStageNearestScale = 20,
    kStageHighQualityScaleUp = 21,
    kStageCutImage = 22,
    kStageLineDifference = 23,
    kStageBackgroundColorUnpack = 26,
    kStageSWGamma = 28,
    kStageTolvaYCC422ToC24 = 29,
    kStageTolvaYCC422ToTrueGray = 30,
    kStageTolvaCisPack = 31,
    kStageModelCIRgbCisPack = 32,
    kStageHorizontalMirror = 33,
    kStageLeftRightPadding = 34,
    kStageModifyWidth = 35,
};

// C24ToC48, G8ToG16, G8ToErrorDiffusion, QX417ColorPack, BackgroundColorUnpack, NoProcessing.
struct CImageProcess_Parameter_Pixel {
    uint32_t Pixel;
};

// C24ToG16 and C24ToG8.
struct CImageProcess_Parameter_ColorToGray {
    uint32_t Pixel;
    double CofficientR;
    double CofficientG;
    double CofficientB;
    uint8_t ColorFilter;  // 0: weighted sum; 1, 2, 3: R, G or B alone
};

struct CImageProcess_Parameter_G8ToLineart {
    uint32_t Pixel;
    uint8_t bThreshold;
};

struct CImageProcess_Parameter_G8ToHalftone {
    uint32_t Pixel;
    uint8_t blCustomHalftoneTable;
    uint8_t bTableIndex;
    uint8_t CustomHalftoneTable[64];  // 8x8 thresholds, row by row
};

struct CImageProcess_Parameter_SWGamma {
    uint32_t dwBytePerPixel;  // 1 to 3
    uint32_t dwPixelPerLine;
    uint8_t GammaTable[3][256];
};

// T5YCCToC24 and TolvaYCC422ToC24.
struct CImageProcess_Parameter_T5YCCToC24 {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
    uint8_t blApplyGamma;
    uint8_t GammaTable[4][256];  // tables 1, 2, 3 map R, G, B
};

struct CImageProcess_Parameter_C24ToT5YCC {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
};

struct CImageProcess_Parameter_TolvaYCC422ToTrueGray {
    uint32_t Pixel;
    uint8_t blApplyGamma;
    uint8_t GammaTable[256];
};

// BiLinearScale, NearestScale and HighQualityScaleUp.
struct CImageProcess_Parameter_Scale {
    uint32_t dwSrcWidth;
    uint32_t dwSrcLength;
    uint32_t dwDestWidth;
    uint32_t dwDestLength;
    uint32_t dwYRateFraction[2];  // numerator, denominator
    uint32_t dwBitsPerPixel;
    uint8_t blYRateFraction;  // 1: lines scaled by dwYRateFraction, the length being unknown
};

struct CImageProcess_Parameter_CutImage {
    uint8_t blColor;
    uint8_t blDelayCutTop;
    uint32_t Pixel;
    uint32_t dwCutLeft;
    uint32_t dwCutRight;
    uint32_t dwCutTop;
};

struct CImageProcess_Parameter_LineDifference {
    uint32_t Pixel;
    uint32_t dwSkipLines[3];  // lines by which R, G and B lag
};

struct CImageProcess_Parameter_HorizontalMirror {
    uint32_t dwPixelPerLine;
    uint32_t dwBytePerPixel;
};

struct CImageProcess_Parameter_LeftRightPadding {
    uint32_t dwSourceBytesPerLine;
    uint32_t dwLeftPaddingBytes;
    uint32_t dwRightPaddingBytes;
    uint8_t bPaddingValue;
};

struct CImageProcess_Parameter_ModifyWidth {
    uint32_t dwSrcBytesPerLine;
    uint32_t dwDstBytesPerLine;
    uint8_t bPaddingValue;
};

struct CImageProcess_Parameter_TolvaCisPack {
    uint32_t dwResolution;  // 600: the 600-dpi layout, else the 300-dpi one
    uint32_t dwPixelSize;   // bytes per pixel
    uint32_t dwLeft;
    uint32_t dwPixels;
    uint8_t blReverse;
};

struct CImageProcess_Parameter_ModelCIRgbCisPack {
    uint32_t dwPixelsPerSection;
    uint32_t dwBytesPerPixel;
    uint32_t dwLeft;
    uint32_t dwPixels;
    uint8_t blReverse;
    uint8_t blNotReorderSection;
    uint8_t blNotCutUnUsedPixels;
    uint8_t bCutSection0Left;
    uint8_t bCutSection0Right;
    uint8_t bCutSection1Left;
    uint8_t bCutSection1Right;
    uint8_t bCutSection2Left;
    uint8_t bCutSection2Right;
    uint8_t bCutSection3Left;
    uint8_t bCutSection3Right;
    uint8_t bSectionOrder[4];
};
