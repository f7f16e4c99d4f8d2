// Form-line removal: an object's skew from its outermost pixels, sampled in windows one inch wide along
// each side and fitted window by window.
#pragma once

#include <cstdint>

#include "flr/flrRecords.h"

// Sides.
constexpr int kFlrSideBottom = 1;
constexpr int kFlrSideTop = 2;
constexpr int kFlrSideRight = 4;
constexpr int kFlrSideLeft = 8;
constexpr int32_t kFlrMaxEdgePoints = 64;
constexpr int32_t kFlrAngleListMin = 96;

int flr_SampleEdgePoints(const uint8_t* pixels, int32_t bytesPerLine, int32_t x0, int32_t x1, int32_t y0,
                         int32_t y1, uint8_t value, int32_t n, GX_POINT* points, int32_t* count, int side);
// Fit leaving out the worst quarter; angle in degrees.
int flr_FitEdgeLine(const GX_POINT* points, int32_t count, double* angle, int direction, int64_t* quality);
// Up to three windows' points (`points[w]`, `counts[w]`) and angles between `first` and `last`.
int flr_CombineWindowAngles(const GX_POINT* const* points, const int32_t* counts, const double* angles,
                            int32_t first, int32_t last, double* list, int32_t* listCount, int direction,
                            int32_t* agreement);
int flr_EstimateSkewAngles(const uint8_t* pixels, int32_t width, int32_t height, int32_t resolution,
                           const FLR_OBJECT* object, uint8_t value, double* list, int32_t capacity,
                           int32_t* count);
// Samples in degrees to distinct angles in 1/1000 degree, most central first.
int flr_DominantAngles(const double* samples, int32_t count, int32_t* angles, int32_t* angleCount);
