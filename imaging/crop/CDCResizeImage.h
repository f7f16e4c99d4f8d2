// Crop-and-deskew engine: the 100-dpi working images (luminance, compensated luminance, chrominance).
#pragma once

#include <cstdint>

// Luminance and colour differences in 10-bit fixed point.
inline int cdcLuminance(int r, int g, int b) {
    return (306 * r + 601 * g + 116 * b) >> 10;
}
inline int cdcBlueDiff(int r, int g, int b) {
    return (-172 * r - 338 * g + 510 * b) >> 10;
}
inline int cdcRedDiff(int r, int g, int b) {
    return (512 * r - 429 * g - 82 * b) >> 10;
}
// min(floor(sqrt(cb^2 + cr^2)), 182).
int cdcChrominance(int cb, int cr);

// The sample grid of nWidth x nHeight source pixels at fScaleX, fScaleY source pixels per sample.
// 1; -2 for a factor below 0.01; -7 for an empty grid.
int cdcGetResizeInfo(int64_t nWidth, int64_t nHeight, int64_t nOffset, int64_t* pnSmpWidth,
                     int64_t* pnSmpHeight, int64_t* pnSmpOffset, float fScaleX, float fScaleY);

// Luminance means of four source pixels. pnMap (may be null) maps columns.
int cdcResize(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nBits, int nBytes, int nChannelSeq,
              float fx, float fy, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, int64_t nDstWidth,
              int64_t nDstHeight, int64_t nDstStep, int nDpi);
// Chrominance magnitude of one source pixel per sample, after the background's white-balance steps.
int cdcResizeChrominance(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nCbStep, int nCrStep,
                         int nBits, float fx, float fy, int nBytes, int nChannelSeq, int64_t nSrcWidth,
                         int64_t nSrcHeight, int64_t nSrcStep, int64_t nDstWidth, int64_t nDstHeight,
                         int64_t nDstStep, int nDpi);
// R, G, B means of four source pixels, 3 bytes per sample.
int cdcResizeRGB(const uint8_t* src, const uint16_t* pnMap, uint8_t* dst, int nBits, int nBytes,
                 int nChannelSeq, float fx, float fy, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep,
                 int64_t nDstWidth, int64_t nDstHeight, int64_t nDstStep, int nDpi);

// The working images of a strip below `nPrevRows` carried rows (null: the strip's first row repeats):
// Org (plain luminance), Lum (luminance with the compensation line), and with the chroma switch and
// colour pixels Chr (chrominance magnitude). For line-pair backgrounds the two background lines are
// sampled into pnSmpLine and pnSmpLineCom.
struct CDCResizeInputs {
    int DoChroma;
    const uint8_t* pPrev;
    const uint8_t* pStrip;
    const uint16_t* pnMap;
    uint8_t* pOrg;
    uint8_t* pLum;
    float fx, fy;
    uint8_t* pChr;
    const int32_t* pnPixelComp;
    int IsLinePair;
    const int32_t* pnBgLine;
    int32_t* pnSmpLine;
    const int32_t* pnBgLineCom;
    int32_t* pnSmpLineCom;
    int nWBCbStep, nWBCrStep;
    int nBits, nBytes, nChannelSeq;
    int64_t nSrcWidth, nPrevRows, nStripHeight, nSrcStep;
    int64_t nDstWidth, nDstHeight, nDstStep;
    int nDpi;
};
int cdcResizeFromTwoInputs(const CDCResizeInputs& a);

// The derived values of the bad-pixel detector for a strip of H rows at X x Y dpi.
struct CDCBadPixelValues {
    int M, Q, T, aw, aA, aR, cap, N, N2, K, V, K2, m;
};
CDCBadPixelValues cdcBadPixelValues(int nAdaptiveMode, int IsPageMode, int64_t H, int X, int Y, int nSearch);
// Flags (0 = unusable) and maps columns of sensor elements stuck along the feed into pbyPOI and
// pnPOIPos (both with margins, column 0 at the pointer); *pnCount gets the number of bad lines. 1, or -9
// when a working buffer cannot be had (the columns stay as they were).
int cdcGetBadPixels_8u(int nAdaptiveMode, uint8_t byRegionThr, int* pnCount, int IsPageMode, int nSideBg,
                       int64_t nSideRange, const uint8_t* pbySrc, uint8_t* pbyPOI, uint16_t* pnPOIPos,
                       int nDepth, int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                       int64_t nWidthStep, int X, int Y, int nWin, int64_t nSearch);
// Flags and maps the bright calibration stripe of a dark background near the middle of the strip in
// the analysis pair (flags, map: column 0 at the pointer); with nDoFill, marks in pbyCalLOIRow (one byte
// per analysis row, the nTopExLines carried rows at pbyTopEx first) and pbyCalLOICol (per column) how
// the output lowers it where it shows through uniform document rows.
void cdcDetectBGCalibrationLine(int nDoFill, const uint8_t* pbyTopEx, const uint8_t* pbySrc, uint8_t* flags,
                                uint16_t* map, uint8_t* pbyCalLOIRow, uint8_t* pbyCalLOICol, int nDepth,
                                int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                                int64_t nTopExLines, int64_t nWidthStep, int X, int Y, int nBgVal,
                                int nBgLumDiff);
