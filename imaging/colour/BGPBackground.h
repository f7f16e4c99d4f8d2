// Background processing: smoothing, replacement and removal of a page's background.
#pragma once

#include <cstdint>

#include "colour/BGPColorDetection.h"

// The core: 1 done (or the positive result of its last step), 2 page under one inch (copied unchanged),
// -2 wrong parameters, -4 not supported, -7 dynamic threshold failed, -9 no memory.
int32_t LMBGPBackgroundProcessing(const BGP_DETECTPARAM* pParam, const uint8_t* pSrc, uint8_t* pDst,
                                  int32_t lBitsPerChannel, int32_t lChannels, uint32_t lChannelSeq,
                                  int32_t lWidth, int32_t lHeight, int32_t lSrcBytesPerLine,
                                  int32_t lDstBytesPerLine, int32_t lXResolution, int32_t lYResolution);

// The background processing's request: the page, its switches and sensitivities, the fill colour.
struct BGPBackgroundArgs {
    const uint8_t* pSrc{};
    void** pDst{};
    long lBitsPerPixel{};
    long lChannelSeq{};
    long lWidth{};
    long lHeight{};
    long lBytesPerLine{};
    long lXResolution{};
    long lYResolution{};
    long lHasColorCorrection{};
    long lMode{};
    long lDoRemoveAll{};
    long lPadWithBG{};
    long lDisableHatchRemoval{};
    long lPerformanceMode{};
    uint8_t byThreshold{};
    long lRegionSize100In2{};
    uint8_t byForegroundSensitivity{};
    uint8_t byBackgroundSensitivity{};
    uint8_t byFillR{};
    uint8_t byFillG{};
    uint8_t byFillB{};
    long* pStatus{};
};
long bgpBackgroundProcess(const BGPBackgroundArgs& args);

// The entry of the interface layer's module table: 0 or a library return code, status in *pStatus.
long bgpBackgroundProcess(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                          long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                          long lHasColorCorrection, long lMode, long lDoRemoveAll, long lPadWithBG,
                          long lDisableHatchRemoval, long lPerformanceMode, uint8_t byThreshold,
                          long lRegionSize100In2, uint8_t byForegroundSensitivity,
                          uint8_t byBackgroundSensitivity, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                          long* pStatus);
