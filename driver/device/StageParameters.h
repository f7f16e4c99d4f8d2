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
    kStageG8ToLineart = 13,
    kStageG8ToHalftone = 14,
    kStageG8ToErrorDiffusion = 15,
    kStageC24ToT5YCC = 17,
    kStageBiLinearScale = 19,
    kStageNearestScale = 20,
    kStageCutImage = 22,
    kStageBackgroundColorUnpack = 26,
    kStageTolvaYCC422ToC24 = 29,
    kStageModifyWidth = 35,
};

struct StagePixel {
    uint32_t Pixel;
};

// C24ToG16 and C24ToG8.
struct StageColourToGray {
    uint32_t Pixel;
    double CofficientR;
    double CofficientG;
    double CofficientB;
    uint8_t ColorFilter;
};

struct StageG8ToLineart {
    uint32_t Pixel;
    uint8_t bThreshold;
};

struct StageG8ToHalftone {
    uint32_t Pixel;
    uint8_t blCustomHalftoneTable;
    uint8_t bTableIndex;
};

struct StageC24ToT5YCC {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
};

// BiLinearScale and NearestScale.
struct StageScale {
    uint32_t dwSrcWidth;
    uint32_t dwSrcLength;
    uint32_t dwDestWidth;
    uint32_t dwDestLength;
    uint32_t dwYRateFraction[2];  // numerator, denominator
    uint32_t dwBitsPerPixel;
    uint8_t blLengthUnknown;  // 1: lines scaled by dwYRateFraction
};

struct StageCutImage {
    uint8_t blColor;
    uint8_t blDelayCutTop;
    uint32_t Pixel;
    uint32_t dwCutLeft;
    uint32_t dwCutRight;
    uint32_t dwCutTop;
};

struct StageTolvaYCC422ToC24 {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
    uint8_t blApplyGamma;
    uint8_t byRest[1024];
};

struct StageModifyWidth {
    uint32_t dwSrcBytesPerLine;
    uint32_t dwDstBytesPerLine;
    uint8_t bPaddingValue;
};
