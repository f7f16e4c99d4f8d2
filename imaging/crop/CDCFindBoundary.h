// Crop-and-deskew engine: strip preprocessing and the rough document box.
#pragma once

#include <cstdint>

struct CDCInfo;

// Result of the rough box when the edge map holds no border.
constexpr int kCdcNoEdge = 102;

// The rough document box (nDocPos_*) of the edge map at pEdgeOrigin; dumps the map. 1, 102 when no
// border is found (the box is then the whole frame), -9 when memory is short.
int cdcFindInitPositions(CDCInfo* pInfo);
// The working images (W x H, stride W) and the edge map of pInfo, as TIFF dumps at level 5.
void cdcDumpSampleImages(const CDCInfo* pInfo, const uint8_t* pChr);

struct CDCInputInfo;

// Rows of an n-row carried image analysed again above the next strip of a document at `angle`
// degrees: min(n, round(n (0.6 + 0.4 |tan angle|))).
int64_t cdcCarriedRows(int64_t n, double angle);
// Keeps the last min(nLines, nWidth / 4) rows of the strip for the side's next strip (none in page mode).
void cdcSetTopExImageNext(CDCInputInfo* pIn, const uint8_t* pbySrc, int64_t nWidth, int64_t nLines,
                          int64_t nWidthStep);
// Keeps nLines rows from pbySrc as the top of the side's next strip (none: drops what is kept).
void cdcSetTopImageNext(CDCInputInfo* pIn, const uint8_t* pbySrc, int64_t nLines, int64_t nWidthStep);

struct CDCBackgroundInfo;

// Result of a strip too small to analyse (under 0.8 in either way).
constexpr int kCdcTooSmall = 2;

// Turns one strip, below the rows carried from the strip before, into the working images, the column
// maps of bad sensor columns and of the calibration line, the edge map and the rough document box.
// pResult (may be null) gets the bad-pixel count in word 1. 1, 2 (too small), 102 (no border), -4, -9, or
// the failing result of the resampler, the grid or an edge operation.
int cdcPreprocessing(int* pResult, CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                     int nAdaptiveMode, uint8_t byRegionThr, double dDetectSideRange, const uint8_t* pbySrc,
                     int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                     int64_t nWidthStep);
// Rows (sample pixels) of the previous document's lower edge at column 0 and at its lowest point, and
// the margin beyond it to clear; 0 when nothing is to be cleared at the top of this strip.
int cdcLastEdgeRows(const CDCInputInfo* pIn, const CDCInfo* pInfo, double angle, int64_t* pnLeftRow,
                    int64_t* pnRow, double* pdMargin);
