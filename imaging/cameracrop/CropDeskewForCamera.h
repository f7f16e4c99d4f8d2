// Camera pictures of a page on a desk: turned upright by the orientation driver, straightened and cropped
// at full resolution (CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2), with the module's
// rotation, gray conversion, edge trim, line fits, quadrilateral warp and boundary tracers. Internal: no
// export reaches them. Pictures are packed rows (1 byte a gray pixel, 3 a colour pixel); angles in radians
// unless named degrees; results 0, -4001 memory, -4002 depth, -4003 size or argument (a null picture,
// output pointer or block included).
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Upright, straightened and cropped page of the iW x iH picture src (InImage.BitsPerPixel 8 or 24) into
// *ppDes (a block already there is released first; release with FreeMemory), its size into *dwpDesW and
// *dwpDesH. Writes OutImage.OutMode, ImageWidth and ImageHeight.
long CropDeskewForCameraFindArea(const uint8_t* src, int iW, int iH, uint16_t usR, uint8_t** ppDes,
                                 uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNIDATA);
// The same with the area search, the 0.2-degree skew search and the trim of the background border; leaves
// InImage.Pixel, Line and BytesPerLine at the turned picture's size.
long CropDeskewForCameraFindArea2(const uint8_t* src, int iW, int iH, uint16_t usR, uint8_t** ppDes,
                                  uint32_t* dwpDesW, uint32_t* dwpDesH, NIDATA* pNIDATA);

// Moves the smallest of v[0..3] to v[0], the other three keeping their order. Returns 0.
int CDFCMinFirst(int32_t* v);
// Output columns x0..x1-1 and rows y0..y1-1 of src turned by -angle, the frame shifted by (shiftX,
// shiftY); 11-bit fixed point, bilinear. type 1: 8-bit picture; type 3: 3-byte source pixels written in the
// layout of OutImage.OutMode (4: 3 bytes; 8, 16: 4 bytes; else nothing). Pixels that map outside the
// source keep what dst held. Returns 0.
int CDFCDeskewOnly(const uint8_t* src, int srcW, int srcH, int x0, int y0, int x1, double angle, int y1,
                   uint8_t* dst, int type, int shiftX, int shiftY, NIDATA* pNIDATA);
// The 24-bit InImage.Pixel x Line picture src to gray by Gray.ColorFilter, else by the weights of channels
// 0, 1, 2. Writes OutImage.ImageWidth and ImageHeight. Returns 0.
long CDFCColor2Gray(uint8_t* dst, const uint8_t* src, int w0, int w1, int w2, NIDATA* pNIDATA);
// The W x H picture src cut to the paper round its centre: *ppDst (null: allocated) receives the
// *pW x *pH crop.
long CDFCFillEdge(const uint8_t* src, int W, int H, uint16_t usR, uint8_t** ppDst, uint32_t* pW, uint32_t* pH,
                  NIDATA* pNIDATA);

// Line A x + B y + C = 0 through n points: type 1 x on y, 2 y on x, 3 the better of the two; quality 0 to
// 100 from the mean squared residual. 0, or -1 (n <= 1, a bad type, all points equal under type 3).
int CDFCFitLine(const int32_t* x, const int32_t* y, int n, double* pA, double* pB, double* pC, int type,
                int64_t* pQuality);
// Least-squares slope and intercept of the samples 0, stride, 2 stride, ...: 0, or 90 for a vertical set.
int CDFCRegressLine(const int8_t* x, const int8_t* y, int stride, int n, double* pSlope, double* pIntercept);
// Degrees of the line a x + b y = c against the x axis: 0, or -4003 for a null pointer.
int CDFCLineAngle(double* pAngle, double a, double b);
// The quadrilateral of corners TL, TR, BL, BR (xs, ys) of the 24-bit source, srcW wide and InImage.Line
// high, warped onto 1172 x 1046 pixels in *ppOut (null: allocated). -4003 when a sample would leave the
// source (nothing written), -4002 for a depth other than 8 or 24, -4001 memory.
int CDFCWarpQuad(const uint8_t* src, int srcW, uint16_t usR, const int32_t* xs, const int32_t* ys,
                 uint8_t** ppOut, int32_t* pOutW, int32_t* pOutH, NIDATA* pNIDATA);
// The boundary of the white area at (sx, sy) of a 0/255 picture, labelled 1 in labels (255: none); a
// closed trace adds 1 to *pContours, its steps into *pSteps; a failed one leaves no label. Returns 0.
int CDFCTraceContour(const uint8_t* img, int w, int h, int sx, int sy, uint8_t* labels, int* pContours,
                     int* pSteps);
// Every boundary found left of a white area, each closed one under its own label 1, 2, ...
int CDFCTraceContours(const uint8_t* img, int w, int h, int sx, int sy, uint8_t* labels, int* pContours,
                      int* pSteps);
