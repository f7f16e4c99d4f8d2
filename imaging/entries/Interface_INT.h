// The threshold, background and gray-quality layer between the entry points and their modules.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Entries of the modules the layer hands its work to; a null entry is a module this build does not have,
// and the layer answers -4002 with status -1014 for it.
struct IntModuleEntries {
    long (*GrayDocument)(const uint8_t* src, uint8_t* dst, NIDATA* pNi, int percent, int brightness,
                         int contrast, int gamma);
    int (*PhotoGray)(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t lines);
    long (*DoAdvColorDrop)(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus);
    long (*bgpBackgroundProcess)(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq,
                                 long lWidth, long lHeight, long lBytesPerLine, long lXResolution,
                                 long lYResolution, long lHasColorCorrection, long lMode, long lDoRemoveAll,
                                 long lPadWithBG, long lDisableHatchRemoval, long lPerformanceMode,
                                 uint8_t byThreshold, long lRegionSize100In2, uint8_t byForegroundSensitivity,
                                 uint8_t byBackgroundSensitivity, uint8_t byFillR, uint8_t byFillG,
                                 uint8_t byFillB, long* pStatus);
};

extern IntModuleEntries g_IntModuleEntries;

long INT_lThreshold(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
long INT_GrayQuality(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
long INT_BackgroundProcess(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
// The next stream of the multistream list that shares a bit with OutImage.OutMode (0: the first one, and
// OutMode becomes its type) into *pDes; the status is the number of streams left.
long INT_GetMultipleImage(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus);
