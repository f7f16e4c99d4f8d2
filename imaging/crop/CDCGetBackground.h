// Crop-and-deskew engine: the scanner background of each side; line-pair backgrounds.
#pragma once

#include <cstdint>

// Result when no background can be measured.
constexpr int kCdcNoBackground = 103;

// Whether the top lines of a strip show a line-pair background (columns that alternate in level, each
// steady down the page). 1 with *IsLinePair set, 103, -2, -4 or -9 (then *IsLinePair is 0).
int cdcIsLinePairsBGImage(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                          int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, int* IsLinePair);
// Adds the rounded mean luminance of lines first .. first + count - 1 of each column into `line`.
int cdcGetLinePairsBackground(int32_t* line, int64_t nWidth, const uint8_t* pbyImg, int nDepth, int nChannels,
                              int nChannelSeq, int64_t nLines, int64_t nWidthStep, int nXRes, int nYRes,
                              int64_t nFirst, int64_t nCount);
// Sets pBgLineCopy to pBgLine, measured anew from a run of background lines of the strip when one shows.
int cdcCompensateLinePairsBg(const int32_t* pBgLine, int32_t* pBgLineCopy, const uint8_t* pbySrc, int nDepth,
                             int nChannels, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                             int64_t nWidthStep, int nXRes, int nYRes, int64_t nMeasureLines, int nThreshold);
// target - the column's mean level in the two side ranges and the central range, 0 elsewhere.
int cdcGetBgCompensatedLine(int32_t* line, int64_t nWidth, const uint8_t* pbySrc, int nDepth, int nChannels,
                            int nChannelSeq, int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes,
                            int nTarget);

// Background sample search: copies the lines above the document (at least 0.04 in, mirrored when
// fewer) into pSample, with columns where the document seems to start early alone repaired from a
// neighbour. 1 with *pnSampleLines set; 103 (may set *pnDark, the failed top being dark), -4 or -9.
int cdcGetBackground(const uint8_t* pbySrc, uint8_t* pSample, int64_t nWidth, int64_t nHeight, int nDepth,
                     int nChannels, int nChannelSeq, int64_t nWidthStep, int nXRes, int nYRes,
                     int64_t nWanted, int64_t nSampleStep, int nLumDiff, int* pnSampleLines, int* pnDark);
// White-balance steps that bring the background's Cb and Cr peaks to 128 (0 for gray). 1, -2 or -9.
int cdcGetWBPoint(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                  int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, int* pnCbStep, int* pnCrStep);
// Whether the border bands of the window show a black background; then sets the three levels.
int cdcCheckBlackBackground(const uint8_t* pbySrc, int nDepth, int nChannels, int nChannelSeq, int64_t nWidth,
                            int64_t nHeight, int64_t nWidthStep, int nXRes, int nYRes, double dBand,
                            double dRatio, int nBlack, int nMargin, int* pnDoGetBackground,
                            int* pnBackgroundVal, int* pnBackgroundValL, int* pnBackgroundValR);

// What cdcGetBackgroundValue measures.
struct CDCBgLevel {
    int DoDetectHorizontal, DoGetBackground;
    int BackgroundVal, BackgroundValL, BackgroundValR;
    int BackgroundLumDiff, BackgroundLumVDiff, BackgroundChrDiff;
};
// Level, side levels and the luminance and chrominance differences of a sample (nLineSize x nLines)
// taken from a window (nWidth x nLines). 1, 103, or the failing result of a step.
int cdcGetBackgroundValue(const uint8_t* pSample, const uint8_t* pWindow, int nDepth, int nChannels,
                          int nChannelSeq, int64_t nLineSize, int64_t nSampleStep, int64_t nWidth,
                          int64_t nWidthStep, int64_t nLines, int nXRes, int nYRes, int DoUseBackgroundLum,
                          int DoUseBackgroundChr, int DoDetectSide, int nCbStep, int nCrStep,
                          CDCBgLevel* pOut);
// Levels and mean deviations of the first and last 20 working columns of a window.
int cdcGetBackgroundValueSide(const uint8_t* pWindow, int nDepth, int nChannels, int nChannelSeq,
                              int64_t nWidth, int64_t nWidthStep, int64_t nLines, int nXRes, int nYRes,
                              int nBackgroundVal, int* pnFound, int* pnValL, int* pnValR, int* pnDevL,
                              int* pnDevR);
