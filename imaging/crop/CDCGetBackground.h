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
