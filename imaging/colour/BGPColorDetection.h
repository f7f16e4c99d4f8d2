// Background colour detection: the parameter record of the detection and background cores, the colour
// records they hand out, and the detection core the crop engine calls.
#pragma once

#include <cstddef>
#include <cstdint>

// 34 words, cleared by whoever fills it; the cores only read it.
struct BGP_DETECTPARAM {
    int32_t lMode;                 // detection 3..8, background processing 0 or 1
    int32_t lDoRemoveAll;          // background processing
    int32_t lDisableHatchRemoval;  // background processing, 0 or 1
    int32_t lPerformanceMode;      // 0 dynamic-threshold foreground, 1 fixed threshold, 2 document threshold
    uint8_t byThreshold;
    uint8_t byReserved4[3];
    int32_t lHasColorCorrection;
    int32_t lPadWithBG;
    int32_t lFillColor[3];  // R, G, B
    int32_t lRegionSize100In2;
    uint8_t byForegroundSensitivity;
    uint8_t byBackgroundSensitivity;
    uint8_t byReserved11[2];
    int32_t lColorDetectRange;
    int32_t lErosionIterations;
    int32_t lReserved[20];
};

// One colour: 64 words; every fourth word of the four triples is reserved.
struct BGP_COLORINFO {
    int32_t lValid;
    int32_t lIndex;
    int32_t lColorIndex;
    int32_t lFeatureType;  // 0 undecided, 1 chromatic, 2 neutral
    int32_t lRegionSizeRatio;
    int32_t lC1C2Ratio;
    int32_t lRGB[4];
    int32_t lLCC[4];
    int32_t lLCCRangeL[4];  // inclusive
    int32_t lLCCRangeH[4];  // exclusive
    int32_t lReserved[42];
};

// The colour as bgpColorDetection hands it out.
struct BGP_COLOR {
    int64_t lIndex;
    int64_t lColorIndex;
    int64_t lFeatureType;
    int64_t lRegionSizeRatio;
    int64_t lC1C2Ratio;
    uint8_t byRGB[3];
    int64_t lLCC[3];
    int64_t lLCCRangeL[3];
    int64_t lLCCRangeH[3];
};

#define BGP_WORD(type, field) (offsetof(type, field) / 4)
static_assert(sizeof(BGP_DETECTPARAM) == 34 * 4);
static_assert(BGP_WORD(BGP_DETECTPARAM, lPerformanceMode) == 3 &&
              BGP_WORD(BGP_DETECTPARAM, byThreshold) == 4);
static_assert(BGP_WORD(BGP_DETECTPARAM, lPadWithBG) == 6 && BGP_WORD(BGP_DETECTPARAM, lFillColor) == 7);
static_assert(BGP_WORD(BGP_DETECTPARAM, lRegionSize100In2) == 10);
static_assert(offsetof(BGP_DETECTPARAM, byForegroundSensitivity) == 44 &&
              offsetof(BGP_DETECTPARAM, byBackgroundSensitivity) == 45);
static_assert(BGP_WORD(BGP_DETECTPARAM, lColorDetectRange) == 12 &&
              BGP_WORD(BGP_DETECTPARAM, lErosionIterations) == 13);
static_assert(sizeof(BGP_COLORINFO) == 64 * 4);
static_assert(BGP_WORD(BGP_COLORINFO, lC1C2Ratio) == 5 && BGP_WORD(BGP_COLORINFO, lRGB) == 6);
static_assert(BGP_WORD(BGP_COLORINFO, lLCC) == 10 && BGP_WORD(BGP_COLORINFO, lLCCRangeL) == 14);
static_assert(BGP_WORD(BGP_COLORINFO, lLCCRangeH) == 18 && BGP_WORD(BGP_COLORINFO, lReserved) == 22);
static_assert(offsetof(BGP_COLOR, byRGB) == 40 && offsetof(BGP_COLOR, lLCC) == 48);
static_assert(offsetof(BGP_COLOR, lLCCRangeH) == 96 && sizeof(BGP_COLOR) == 120);
#undef BGP_WORD

// The detection core's request: parameters, the page, masks and the colour records to fill.
struct BGPDetectionCoreArgs {
    const BGP_DETECTPARAM* pParam{};
    int32_t* plColorCount{};
    int32_t MaxColorCount{};
    BGP_COLORINFO* pColorInfo{};
    const uint8_t* pSrc{};
    int32_t lBitsPerChannel{};
    int32_t lChannels{};
    uint32_t lChannelSeq{};
    int32_t lWidth{};
    int32_t lHeight{};
    int32_t lBytesPerLine{};
    int32_t lXResolution{};
    int32_t lYResolution{};
    int32_t DetectResolution{};
    int32_t lHasForegroundMask{};
    const uint8_t* pForegroundMask{};
    int32_t lForegroundBytesPerLine{};
    int32_t lDetectForegroundOnly{};
    uint8_t* pMaskROI{};
    int32_t lROIBytesPerLine{};
};
int32_t LMBGPColorDetection(const BGPDetectionCoreArgs& args);

// The detection core: 1 done, 2 page under one inch (no colours), -2 wrong parameters, -4 not supported,
// -9 no memory, or the failing step's result. Clears MaxColorCount records, fills at most 16.
int32_t LMBGPColorDetection(const BGP_DETECTPARAM* pParam, int32_t* plColorCount, int32_t MaxColorCount,
                            BGP_COLORINFO* pColorInfo, const uint8_t* pSrc, int32_t lBitsPerChannel,
                            int32_t lChannels, uint32_t lChannelSeq, int32_t lWidth, int32_t lHeight,
                            int32_t lBytesPerLine, int32_t lXResolution, int32_t lYResolution,
                            int32_t DetectResolution, int32_t lHasForegroundMask,
                            const uint8_t* pForegroundMask, int32_t lForegroundBytesPerLine,
                            int32_t lDetectForegroundOnly, uint8_t* pMaskROI, int32_t lROIBytesPerLine);

// The colour detection's request: the page, the detection settings, the region of interest and the outputs.
struct BGPColorDetectionArgs {
    int64_t* plColorCount{};
    int64_t MaxColorCount{};
    BGP_COLOR* pColor{};
    const uint8_t* pSrc{};
    int64_t lBitsPerPixel{};
    int64_t lChannelSeq{};
    int64_t lWidth{};
    int64_t lHeight{};
    int64_t lBytesPerLine{};
    int64_t lXResolution{};
    int64_t lYResolution{};
    int64_t lHasColorCorrection{};
    int32_t DetectResolution{};
    int64_t lMode{};
    int64_t lDetectForegroundOnly{};
    int64_t lPerformanceMode{};
    uint8_t byThreshold{};
    uint8_t byForegroundSensitivity{};
    int32_t lColorDetectRange{};
    int64_t lErosionIterations{};
    uint8_t* pMaskROI{};
    int64_t lROIBytesPerLine{};
    int64_t* pStatus{};
};
int64_t bgpColorDetection(const BGPColorDetectionArgs& args);

// The validating entry of the automatic colour drop-out: 0 or a library return code, status in *pStatus.
int64_t bgpColorDetection(int64_t* plColorCount, int64_t MaxColorCount, BGP_COLOR* pColor,
                          const uint8_t* pSrc, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                          int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                          int64_t lHasColorCorrection, int32_t DetectResolution, int64_t lMode,
                          int64_t lDetectForegroundOnly, int64_t lPerformanceMode, uint8_t byThreshold,
                          uint8_t byForegroundSensitivity, int32_t lColorDetectRange,
                          int64_t lErosionIterations, uint8_t* pMaskROI, int64_t lROIBytesPerLine,
                          int64_t* pStatus);
