// Crop-and-deskew engine: the detection-only analysis of one page (skew angle, output window, bad pixels,
// document type, cut corners) without an output image.
#pragma once

#include <cstdint>

struct CDCResultInfo;

// The crop-information request: background and carrier switches, the image, the outputs. The core
// (LMCropDeskewInfo) writes pResult and reads no plBadPixelsCount or plStatus; the wrapper the reverse.
struct CDCCropInfoArgs {
    int64_t lCarrierSheet{};
    int64_t lEnableBGColor{};
    int64_t lBGColor{};
    int64_t lBGThreshold{};
    int64_t lDoDetectCutCorners{};
    const uint8_t* pSrcImage{};
    int64_t lDepth{};
    int64_t nChannels{};
    int64_t lChannelSeq{};
    int64_t lSrcWidth{};
    int64_t lSrcHeight{};
    int64_t lSrcBytesPerLine{};
    int64_t lSrcResolutionX{};
    int64_t lSrcResolutionY{};
    CDCResultInfo* pResult{};
    int64_t* plBadPixelsCount{};
    int64_t* plDetectedDocType{};
    float* pfSkewedAngle{};
    int64_t* plOriginX{};
    int64_t* plOriginY{};
    int64_t* plDstWidth{};
    int64_t* plDstHeight{};
    int64_t* plHaveCorners{};
    int64_t* plStatus{};
};
int LMCropDeskewInfo(const CDCCropInfoArgs& args);

// The raw result: 1, or the result of the step that failed. Resets the engine and restores its defaults.
int LMCropDeskewInfo(int64_t lCarrierSheet, int64_t lEnableBGColor, int64_t lBGColor, int64_t lBGThreshold,
                     int64_t lDoDetectCutCorners, const uint8_t* pSrcImage, int64_t lDepth, int64_t nChannels,
                     int64_t lChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                     int64_t lSrcResolutionX, int64_t lSrcResolutionY, CDCResultInfo* pResult,
                     int64_t* plDetectedDocType, float* pfSkewedAngle, int64_t* plOriginX, int64_t* plOriginY,
                     int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plHaveCorners);

long cdcCropDeskewInfo(const CDCCropInfoArgs& args);

// The wrapper with the library's codes.
long cdcCropDeskewInfo(int64_t lCarrierSheet, int64_t lEnableBGColor, int64_t lBGColor, int64_t lBGThreshold,
                       int64_t lDoDetectCutCorners, const uint8_t* pSrcImage, int64_t lDepth,
                       int64_t nChannels, int64_t lChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                       int64_t lSrcBytesPerLine, int64_t lSrcResolutionX, int64_t lSrcResolutionY,
                       int64_t* plBadPixelsCount, int64_t* plDetectedDocType, float* pfSkewedAngle,
                       int64_t* plOriginX, int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight,
                       int64_t* plHaveCorners, int64_t* plStatus);
