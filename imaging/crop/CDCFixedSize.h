// Crop-and-deskew engine: the search for a document of a caller-given size on a finished image, and the
// edge-profile helpers of that search.
#pragma once

#include <cstdint>

// Finds the four borders of a dLong x dShort inch document (borders dBorderL, dBorderS inches from the
// image edges at most) on a 100-dpi copy of the image. The long side lies along the image's longer axis.
// The rectangle in source pixels, the whole image when nothing was found (DoGetDoc 0). 1 processed, 106
// the image's size does not fit the document, -2 bad argument, -4 not supported, -9 no memory, or a
// failing step's result.
int cdcBoundaryRemoveFixedSize(int nKind, const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth,
                               int64_t nHeight, double dDocLong, double dDocShort, double dDetectBorderL,
                               double dDetectBorderS, int64_t nStride, int lResolutionX, int lResolutionY,
                               int32_t* DoGetDoc, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY);

// The expected edge profiles of a document: both zeroed, then the two end entries of each set to
// max(round(length of the other x dRatio), nMinimum). 1, or -2 for a bad argument.
int cdcSetLFSDocPattern(int nKind, int nIndex, int32_t* pnPatternA, int nLengthA, int32_t* pnPatternB,
                        int nLengthB, double dRatio, int nMinimum);

// The shift (tried 0, +1, -1, +2 ...) at which profile A (plus B when given; both of length n) shows both
// end borders of the pattern (length m): each end counts where the profile reaches the pattern's value
// there, scored by the profile's sum over +-round(0.01 x resolution). Direction -1 reads the profiles
// reversed; 0 tries forwards, then reversed when nothing was found. Outputs found (0/1), direction (-1/1,
// 0 when not found), the shift and the size m. 1, -2 for a bad argument, -9 no memory.
int cdcDetectHistPosition(const int32_t* pnProfileA, const int32_t* pnProfileB, int n, int nDirection,
                          const int32_t* pnPattern, int m, int nShiftLimit, int nMargin, int nResolution,
                          int* pnFound, int* pnDirection, int* pnPosition, int* pnSize);
