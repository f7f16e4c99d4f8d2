// Crop-and-deskew engine: border cropping on the working image; the shadow bands along a border.
#pragma once

#include <cstdint>

// Result when a border casts no shadow to measure.
constexpr int kCdcNoShadow = 105;

// Width (<= 0, in working pixels) of the shadow inward from the top (direction +1) or bottom (-1)
// border line through (x, j + skew[x]) of the m listed columns.
int cdcDetectShadowTB(int direction, int* width, const uint8_t* lum, int64_t W, int64_t H, int64_t stride,
                      int m, int j, const int* columns, const int* skew, int use, int back, int ahead,
                      int lead, int stopFlat, int minRun, int maxRun, int strongSum, int weakSum, int step,
                      int bigStep, int smallStep);
// The same for the left (+1) or right (-1) border through (c - skew[y], y) of the m listed rows; mode 0
// for a side border, 1 for a corner probe.
int cdcDetectShadowLR(int direction, int mode, int* width, const uint8_t* lum, int64_t W, int64_t H,
                      int64_t stride, int m, int c, const int* rows, const int* skew, int back, int use,
                      int ahead, int lead, int run, int darkRun, int weakSum, int step, int bigStep);
