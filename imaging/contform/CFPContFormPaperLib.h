// Continuous form paper core: the per-side row buffer of a form scanned strip by strip, the page cut
// (paper top, edges, feed holes, end of paper, a blank cut row) and the measurements it uses. Rows and
// pixels of the call's resolutions; results 1 success, -2 bad values, -4 unsupported, -9 memory.
#pragma once

#include <cstdint>

struct CFPInfo {
    uint32_t nSide;
    uint32_t nIsFinished;
    int32_t nPaperLength;  // rows
    int32_t nHolesNum;
    int32_t nOverlappedT;  // rows; clamped in place to 0..1 inch
    int32_t nOverlappedB;
    uint32_t nDoCrop;
    uint32_t nDisableCutting;
};

struct CFPSideState {
    uint32_t ImageStatus;  // 1 while a form is buffered
    int32_t PagesCut;
    int32_t TopFound;
    uint8_t* Buffer;
    uint8_t* Data;  // row 0 of the stored rows
    int32_t Channels;
    uint32_t ColorSeq;
    int32_t Width;
    int32_t BytesPerLine;
    int32_t KeptRows;     // rows above row 0 still held
    int32_t StoredRows;   // rows from row 0 on
    int32_t Capacity;     // rows from row 0 the buffer holds
    int32_t RunOverlapT;  // the top overlap the buffer was laid out with
};
extern CFPSideState cfpSideStates[2];

int LMCFPContFormPaper(CFPInfo* pInfo, const uint8_t* pSrc, int nDepth, int nChannels, unsigned nColorSeq,
                       int nWidth, int nHeight, int nWidthStep, int nResolutionX, int nResolutionY,
                       unsigned nColorSeqDes, int* pnDoGetDesImage, uint8_t** pDes, int* pnDesWidth,
                       int* pnDesHeight, int* pnDesWidthStep);
int LMCFPCheckImage(unsigned nSide);
int LMCFPReset(unsigned nSide);
int cfpImageShift(CFPSideState* pState, const CFPInfo* pInfo, int nShift);

// Measurements. Pixel value: the byte, or the luma (R + 2G + B) >> 2 of a colour pixel.
// Counts of pixels >= 64 per column and per row (either array may be null); they accumulate.
int cfpPositionHistogram(const uint8_t* pImage, int nDepth, int nChannels, int nColorSeq, int nWidth,
                         int nHeight, int nWidthStep, int32_t* pColumns, int32_t* pRows);
// The span [start, end) of window sums c[i-n..i+n] >= threshold; reads n entries beyond both ends.
int cfpGetPosition(const int32_t* pCounts, int nCount, int nHalf, int nThreshold, int nMinSpan, int* pnFound,
                   int* pnStart, int* pnEnd);
// Per row, the longest dark neutral run (minRun <= length < maxRun) within scanLength pixels of the paper
// edge, scanning from pImage in direction +1 or -1 across a band of nWidth pixels.
int cfpHolesHistogram(const uint8_t* pImage, int nDepth, int nChannels, int nColorSeq, int nWidth,
                      int nHeight, int nWidthStep, int nDirection, int nScanLength, int nPaperThreshold,
                      int nDarkThreshold, int nNeutralTolerance, int nMinRun, int nMaxRun, int32_t* pRows);
// The row midway between hole n and hole n + 1 of the runs of values >= threshold, and their mean length.
int cfpSeekHolePos(const int32_t* pValues, int nCount, int nHoles, int nThreshold, int nMinLength,
                   int nMaxLength, int* pnFound, int* pnPosition, int* pnSize);
// Per row, the count of columns inside the paper whose value steps by the thresholds to the pixel nStep
// columns left or right; the caller keeps nStep columns of image beyond both sides.
int cfpEdgeHistogram(const uint8_t* pImage, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
                     int nWidthStep, int nPaperThreshold, int nMargin, int nStep, int nLumaThreshold,
                     int nChannelThreshold, int32_t* pRows);
