// Gray output rendering: the document tone mapping and the photo tone optimisation with its steps.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// The steps of GrayQualityPage; a null step is one this build does not have (-4002, status -1014).
struct GrayQualitySteps {
    long (*GrayDocument)(const uint8_t* src, uint8_t* dst, NIDATA* pNi, int percent, int brightness,
                         int contrast, int gamma);
    int (*PhotoGray)(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t lines);
    long (*DoAdvColorDrop)(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus);
};
// The gray output of the page pSrc that pNi describes into *pDes (given by the caller) by
// OutImage.Gray.Mode: 0 document rendering, 1 photo rendering (colour drop-out for a colour page with
// colour filter 4), else the plain conversion. The library's result, the status in *plStatus.
long GrayQualityPage(void* pSrc, void** pDes, NIDATA* pNi, long* plStatus, const GrayQualitySteps& steps);

// Document rendering of an 8-bit gray or colour page into W x H gray bytes (dst may be src for gray).
// percent in hundredths of a percent (0 or above 9999: 100). 0, or -4001 when the work copy fails.
long GrayDocument(const uint8_t* src, uint8_t* dst, NIDATA* pNi, int percent, int brightness, int contrast,
                  int gamma);

// The analysis state of one PhotoGray call.
struct PhotoGrayState {
    uint64_t nr[256] = {};
    uint8_t table[256] = {};
    uint8_t top = 0;
    uint8_t top_highlight = 255;
    uint8_t LevelBeg = 255;
    uint8_t LevelEnd = 0;
    uint8_t OriTopHigh = 0;
    uint8_t OriTop = 0;
    uint64_t insert_h = 0;
    uint64_t Corner[8] = {};
};

// Photo rendering of width x lines gray bytes from src into dst (dst may be src). 0, or 1 when memory
// runs out (dst then holds the unchanged input, src is never changed when the buffers differ).
int PhotoGray(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t lines);

// Size of the working copy for a page: the factor (negative: enlargement) and the copy's sides.
struct PhotoGraySizing {
    int times = 0;
    uint64_t new_w = 0;
    uint64_t new_h = 0;
};
PhotoGraySizing PhotoGraySize(uint64_t width, uint64_t height);
int PhotoGrayDisplacement(uint64_t width);

// Steps of the photo analysis.
int ReduceEnlarge(const uint8_t* input, uint8_t* output, uint64_t width, uint64_t height, uint64_t new_w,
                  uint64_t new_h, int times);
void ShrinkingOri(const uint8_t* pIn, uint8_t* pOut, int width, int height, int* outHeight, int* outWidth,
                  uint32_t rowStep, uint32_t columnStep, int reserve);
int CutCorner(const uint8_t* image, uint64_t* Corner, uint64_t h, uint64_t w);
int CutCornerBlack(const uint8_t* image, uint64_t* Corner, uint64_t h, uint64_t w);
void CheckEdge(const uint8_t* image, uint64_t h, uint64_t w, uint64_t* ShiftPixelTop,
               uint64_t* ShiftPixelDown, uint64_t* ShiftPixelLeft, uint64_t* ShiftPixelRight,
               uint8_t* MainColor, uint8_t* MarkedColor);
int CheckWord(const uint8_t* image, uint64_t w, uint64_t h, uint64_t insert_h, uint8_t top_highlight,
              int option);
void Initial(uint8_t* table, uint64_t* nr, uint8_t* image, uint64_t w, uint64_t h, uint8_t* top,
             uint8_t* top_highlight, uint8_t* LevelBeg, uint8_t* LevelEnd, uint8_t* OriTopHigh,
             uint8_t* OriTop, uint64_t* insert_h, int option);
int MarkOnIt(const uint64_t* nr, int* MarkLow, int* MarkTop, int* WhiteMark, uint8_t top_highlight,
             uint8_t top);
void auto_level(uint64_t size, uint8_t* table, uint64_t* nr, uint8_t OriTop, uint8_t OriTopHigh, uint8_t top,
                uint8_t top_highlight, int option, int displacement);
void highlight_up(uint8_t* table, uint64_t* nr, uint8_t level, int8_t option);
void FindMax(const uint64_t* nr, uint8_t* top, uint8_t* top_highlight);
void ScaleSum(const uint64_t* nr, int64_t* sum, int64_t* total);
void FinalColor(uint8_t* target, const uint8_t* source, const uint8_t* work, const uint8_t* table,
                int64_t size, uint64_t new_size, int option);
