// Regions of interest from an edge image: thin bright structures (top-hat) grouped into connected
// regions, filtered, merged and returned as boxes (x, y, width, height in pixels).
#pragma once

#include <cstdint>

// Lengths in inches, the area in square inches. *regions is allocated (4 ints per box, released with
// LMCOMFreeMemory) when null. 1, -2 or -9.
int comGetROIFromEdge_C1M(int* count, int** regions, int maxCount, const uint8_t* edge, uint8_t* copy,
                          int width, float mergeDistance, float expansion, float minSide, float maxSide,
                          float maxArea, int height, int stride, int copyStride, int resolution,
                          int minDensity);
