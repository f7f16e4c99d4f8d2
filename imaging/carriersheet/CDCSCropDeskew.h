// Crop and deskew inside a recognised carrier sheet, on the analysis record of engine instance 1.
#pragma once

#include <cstdint>

struct CDCInfo;

// Clears *pDoLeft (*pDoRight) when the mean luminance of `count` pixels inside the left (right) corner,
// from `offset` pixels in, over its five rows, differs from `level` by `threshold` or more, and
// *pDoLeftOut (*pDoRightOut, when given) when the same pixels outside the corner do. Nothing when enable
// is 0. Sampled pixels of pInfo.
void cdcsCheckCSBackground(const CDCInfo* pInfo, int nEnable, int nLevel, int nThreshold, int* pDoLeft,
                           int* pDoRight, int* pDoLeftOut, int* pDoRightOut, int nOffset, int nCount);
// Clears the carrier sheet's own edges from the edge map (W x H sampled pixels): everything above the line
// along the skew 0.04 in below the top corner T, left of the sheet's left side (the left corner or mark 1,
// 0.08 in further in when the left is cropped, else 0.2 in short of it), right of the right side likewise,
// below the line 0.04 in above the bottom corner B when doBottom. With nCheck the weak-edge bits 0x30 of
// pixels in the rest of each half whose luminance lies within nThreshold of nLevel are cleared too.
// Corners in the order T, L, R, B; the skew angle in degrees.
void cdcsCSRemoveEdge(double dAngle, const uint8_t* pLum, uint8_t* pEdge, int W, int H, int nLumStride,
                      int nEdgeStride, int nDpi, int nDoLeft, int nDoRight, int nDoBottom,
                      const int* pCornerX, const int* pCornerY, int nMark1X, int nMark1Y, int nMark2X,
                      int nMark2Y, int nCheck, int nLevel, int nThreshold);
// Forgets the front's result kept for a rear that refers to it.
void cdcsResetCSCrop();
// Finds the document below the sheet's pattern; *pMargin the sheet left below it (inches). 1, 2 too
// small, -6 no edge buffer, -9 no memory, or a failing engine step.
int cdcsCSCropDeskew(double* pMargin, int nIsRearSide, int nIsDuplex, int nIsA5, double dSideRange,
                     double dPtnHeight, int nIsMergeMode, int nIsSheet, int nIsBlackSheet,
                     int nIsNotTopAligned, int nCSLeftX, int nCSLeftY, int nCSRightX, int nCSRightY,
                     int nCSRearShiftX);
// Dark-border cut, extra crop, size check, widening and the corners at full resolution; a rear that refers
// to the front takes the front's result (mirrored with a sheet). 1, 2 or the cut's failure.
int cdcsSetCSParameters(double dSideMargin, int nIsRearSide, int nIsSheet, int nIsCSInvert, int nIsMergeMode,
                        int nErodeMode, const int* pShadowOff, int nSrcWidth, int nSrcHeight,
                        int* pRequestHeight);
