// Image framework: line fits, line angles and intersections, points moved along an angle, value boxes,
// small matrix, histogram and threshold tools.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

struct GX_DPOINT {
    double x;
    double y;
};

// Least-squares line A x + B y + C = 0 through the points: direction 1 x on y, 2 y on x, 3 the better of
// both; quality 0..100 from the mean squared residual. 0, or -1 for fewer than 2 points, another
// direction, or no determined fit. Outputs may be null.
int gx_FitLine(const GX_POINT* points, int32_t count, double* a, double* b, double* c, int direction,
               int64_t* quality);
// Angle in degrees (-90..90) of the line A x + B y + C = 0; 90 for B = 0.
int gx_LineAngle(double* angle, double a, double b);
// Where the line through p along d meets the line through q1 and q2; -11 when parallel.
int gx_IntersectLines(GX_DPOINT p, GX_DPOINT d, GX_DPOINT q1, GX_DPOINT q2, GX_DPOINT* out);
// Moves `source` by `millimetres` at the resolution along the angle (1/1000 degree) in whole pixels.
int gx_ProjectPoint(const GX_POINT* source, GX_POINT* out, int32_t millimetres, int32_t angle,
                    int32_t resolution);
// Largest int32 of the buffer; -4 (null) or -11 (empty), also in *status.
int32_t gx_BufMax(const GX_BUF* buffer, int* status);
int32_t gx_MaxValue(const int32_t* values, int32_t count, int* status);
// Box (left, right, top, bottom) of the pixels inside `search` (left, right, top, bottom) that equal
// the value (kind 1) or differ from it (kind 2) in an 8-bit image. 0, -4, -5 when there is none.
int gx_ValueBox(const GX_IMAGE* image, const int32_t* search, int32_t* box, uint8_t value, int kind);

// Degrees to radians, radians to degrees and pi, set by gx_InitAngleConstants.
extern double gxDegToRad;
extern double gxRadToDeg;
extern double gxPi;
void gx_InitAngleConstants();

// Symmetric 2 x 2 matrix (a b; c d) with b = c, else -4.
int gx_Eigenvalues2x2(const double* matrix, double* first, double* second);
int gx_Eigenvectors2x2(const double* matrix, double* first, double* second, double l1, double l2);
// Linear resampling of `in` to `outCount` values times `factor`, scaled so that the largest is `peak`.
int gx_ResampleToInts(int32_t* out, int32_t outCount, int32_t peak, const double* in, int32_t inCount,
                      double factor);
// Counts of 8-bit values: all, those from low to high, those whose key byte equals the key.
int gx_HistogramAll(const uint8_t* pixels, int32_t width, int32_t rows, int32_t* histogram, int32_t* count);
int gx_HistogramInRange(const uint8_t* pixels, int32_t width, int32_t rows, int32_t* histogram, int low,
                        int high);
int gx_HistogramWhereKey(const uint8_t* pixels, const uint8_t* keys, uint8_t key, int32_t width,
                         int32_t height, int32_t* histogram, int32_t* count);
// Two-class threshold of a histogram of n bins, at most 15 rounds.
int32_t gx_IterativeThreshold(const int32_t* histogram, int32_t n);
int gx_GetPointsRange(const GX_DPOINT* points, int32_t count, double* minY, double* maxY, double* minX,
                      double* maxX);
