// The 16 built-in 8x8 threshold patterns of the halftone stage, row by row; a pixel brighter than its
// threshold is white. Plain data without driver dependencies, shared with the backend.
#pragma once

#include <cstdint>

extern const uint8_t CImageProcess_HalftoneTable[16][64];
