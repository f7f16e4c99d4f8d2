// Background colour detection: the dominant colours of a page, their share, kind and LCC ranges.
#pragma once

#include <cstdint>

// Parameter record: 34 words, cleared by whoever fills it.
struct BGP_DETECTPARAM {
    int32_t lMode;
    int32_t lDoRemoveAll;
    int32_t lDisableHatchRemoval;
    int32_t lPerformanceMode;
    int32_t byThreshold;  // the first byte
    int32_t lHasColorCorrection;
    int32_t lPadWithBG;
    int32_t lFillR, lFillG, lFillB;
    int32_t lRegionSize100In2;
    int32_t bySensitivities;  // foreground in the first byte, background in the second
    int32_t lColorDetectRange;
    int32_t lErosionIterations;
    int32_t Reserved[20];
};
static_assert(sizeof(BGP_DETECTPARAM) == 34 * 4, "BGP_DETECTPARAM size");

// One colour: 64 words.
struct BGP_COLORINFO {
    int32_t lValid;
    int32_t lIndex;
    int32_t lColorIndex;
    int32_t lFeatureType;
    int32_t lRegionSizeRatio;
    int32_t lC1C2Ratio;
    int32_t lRGB[4];
    int32_t lLCC[4];
    int32_t lLCCRangeL[4];
    int32_t lLCCRangeH[4];
    int32_t Reserved[42];
};
static_assert(sizeof(BGP_COLORINFO) == 256, "BGP_COLORINFO size");

// A colour as the validating entry hands it out.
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

// 1 success, 2 page too small, negative on failure.
int32_t LMBGPColorDetection(BGP_DETECTPARAM* pParam, int32_t* plColorCount, int32_t MaxColorCount,
                            BGP_COLORINFO* pColors, const uint8_t* pSrc, int32_t lBitsPerChannel,
                            int32_t lChannels, uint32_t lChannelSeq, int32_t lWidth, int32_t lHeight,
                            int32_t lBytesPerLine, int32_t lXResolution, int32_t lYResolution,
                            int32_t DetectResolution, int32_t lHasForegroundMask, uint8_t* pForegroundMask,
                            int32_t lForegroundBytesPerLine, int32_t lDetectForegroundOnly, uint8_t* pMaskROI,
                            int32_t lROIBytesPerLine);
