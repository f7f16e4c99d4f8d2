// Pixel work on raw buffers and plane geometry of the form-line module. Rows are addressed in the form
// frame (frame row y is buffer row h - 1 - y) unless a row-pointer array is given.
#pragma once

#include <vector>

#include "FormRecords.h"
#include "MDIB.h"

namespace dsline {

extern const BYTE mask1[8];
extern const BYTE lmask[8];
extern const BYTE rmask[8];
// Number of set bits of every byte value.
extern const BYTE kBitCount[256];

// Black pixel (column x, frame row y) of a 1-bit image; false outside the image.
inline bool BlackPixel(const MDIB& image, long x, long y) {
    if (x < 0 || y < 0 || x >= image.m_nWidth || y >= image.m_nHeight) return false;
    return (image.m_lpLine[FrameRow(image.m_nHeight, static_cast<int>(y))][x >> 3] & mask1[x & 7]) != 0;
}

// One run across a frame line (bIsHorLine: column x, frame rows y .. y + Len - 1; otherwise frame row x,
// columns y .. y + Len - 1). 0, -1 out of range (a run ending on the last row or column is refused),
// -100 for another pixel type. 1-bit and 24-bit runs become white, 8-bit runs Gray.
int SetLine(BYTE* p, int WidthInBytes, int Height, int x, int y, int Len, BOOL bIsHorLine, int ImageType,
            BYTE Gray);
int SetVerLineToWhite(BYTE* p, int wb, int h, int x, int y, int len);
int SetHorLineToWhite(BYTE* p, int wb, int h, int x, int y, int w);
int SetHorLineToWhite(BYTE* row, int x, int y, int w);
int SetVerLineToBlack(BYTE* p, int wb, int h, int x, int y, int len);
int SetHorLineToBlack(BYTE* p, int wb, int h, int x, int y, int w);
int SetVerLineToGrayscale(BYTE* p, int wb, int h, int x, int y, int len, BYTE Gray);
int SetHorLineToGrayscale(BYTE* p, int wb, int h, int x, int y, int len, BYTE Gray);
int SetVerLineToColor(BYTE* p, int wb, int h, int x, int y, int len, uint32_t colour);
int SetHorLineToColor(BYTE* p, int wb, int h, int x, int y, int len, uint32_t colour);

// Black columns along a shallow digital line of a 1-bit image (Width 1: the line's row only, else the
// rows beside it too); -1 for invalid input.
int ExHorLine(const MDIB& image, int xb, int yb, int xe, int ye, int Width);
// Black rows along a steep digital line.
int ExVerLine(const MDIB& image, int xb, int yb, int xe, int ye, int Width);

double GetAngle(POINT Start, POINT End);
double GetAngle(int xb, int yb, int xe, int ye);
double GetDistance(double x1, double y1, double x2, double y2);
int GetDistance(POINT pnt1, POINT pnt2);
// Distance from pnt to the straight line through StPnt and EdPnt.
int GetDistance(POINT pnt, POINT StPnt, POINT EdPnt);
// Foot of the perpendicular from pnt on the line through StPnt and EdPnt.
POINT GetCrossPoint(POINT pnt, POINT StPnt, POINT EdPnt);
// Crossing (X, Y) of the straight lines through (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4); false when
// parallel.
bool CrossOfLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                  double& X, double& Y);
// Crossing of two straight lines through point pairs; -1 (CrossPnt unchanged) when parallel.
int GetCrossPoint(double x1, double y1, double x2, double y2, double _x1, double _y1, double _x2, double _y2,
                  POINT& CrossPnt);
// The same as a point; (-1, -1) when parallel.
POINT GetCrossPoint(POINT StPnt1, POINT EdPnt1, POINT StPnt2, POINT EdPnt2);
// Upper median; n >= 1.
int GetMidValue(const int* values, int n);
double GetMidValue(const double* values, int n);

// Projections of a 1-bit image through its row pointers: a black pixel of row nRow in columns
// nStart .. nEnd - 1, or of column nCol in rows nStart .. nEnd - 1.
BOOL HasHProj(LPBYTE* rows, int nStart, int nEnd, int nRow);
BOOL HasVProj(LPBYTE* rows, int nStart, int nEnd, int nCol);
// A text line of the region cut into pieces by its column (H) or row (V) profile.
ERRCODE HCharCut(RECOGREGION& region, RECT area);
ERRCODE VCharCut(RECOGREGION& region, RECT area);
ERRCODE HRecogLine(RECOGREGION& region, void* lineInfo, int, int);
ERRCODE VRecogLine(RECOGREGION& region, void* lineInfo, int, int);

// Where CutOneLine takes its result buffer (n bytes, released with delete[]) from; null when there is none.
using CutBufferSource = BYTE* (*)(size_t n);
BYTE* NewCutBuffer(size_t n);
// Character boxes of a line image appended (cutter's order, wCode 0); ERR_NOMEMORY without the result
// buffer, or the cutter's own failure.
ERRCODE CutOneLine(const RECOGIMAGE* image, std::vector<OCR_CHAR>& boxes,
                   CutBufferSource buffer = NewCutBuffer);

POINT ShiftPoint(POINT p, int dx, int dy);
// Black pixels of a form-frame block of a 1-bit buffer.
int GetBlackPixelNum(const BYTE* p, int wb, int h, int left, int top, int w, int hh);

}  // namespace dsline
