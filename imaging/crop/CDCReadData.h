// Crop-and-deskew engine: the dark-border cut and the output geometry of an analysed side.
#pragma once

#include <cstdint>

struct CDCInfo;
struct CDCInputInfo;
struct CDCDocInfo;
struct CDCOutputInfo;

// Rows of a dark band inside each border (top, left, right, bottom; sample pixels). 1, 2 (too small), -2
// or -9.
int cdcCutDarkBorder(int perSide, CDCInfo* pInfo, const int* flags, int* pnDoCutSize, int shift,
                     double angle);
// One side's band (arguments in the order of the caller's table). 1, -2 or -9.
int cdcCutBorderIndep(int* pnCutLength, const uint8_t* image, int refAlong, int refDepth, int scanStart,
                      int scanEnd, double angle, int a, int dir, int alongStep, int depthStep, int nLength,
                      int nBand, int depthExtent, int shift, int h, int minRun, int maxCut);

// Output rotation of a requested orientation: 0, 90, 180 or 270.
int cdcOutRotation(int64_t orientation);
// Size, window and angle of the output image. 1, or 102 when the side failed (the whole strip).
int cdcGetOutputImageSize(int nIsRearSide, CDCInputInfo* pIn, CDCInfo* pInfo, CDCDocInfo* pDoc,
                          CDCOutputInfo* pOut, int lOrientationAngle, int lSrcWidth, int lSrcHeight,
                          int* plDstWidth, int* plDstHeight);
