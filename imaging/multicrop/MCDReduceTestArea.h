// The reduced test image of the multi-document crop: the analysis image without four outer margins.
#pragma once

#include <cstdint>

// Margins up, down, left, right in mm already divided by the ratio of their axis; resX, resY the
// resolutions they are multiplied by. *ppReduce (allocated when null) gets (Reduce_width + 2) x
// (Reduce_height + 2) bytes, the reduced image in its first Reduce_width x Reduce_height. Returns 0, -1
// when a pair of margins does not fit (nothing written), or kMCDNoMemory (MCDScaleImage.h).
long MCDReduceTestArea(const unsigned char* pScale, uint64_t scale_Width, uint64_t scale_Height,
                       unsigned char** ppReduce, uint64_t* pReduceWidth, uint64_t* pReduceHeight, double up,
                       double down, double left, double right, double ratio_x, double ratio_y, int resX,
                       int resY, double* pLeftPx, double* pUpPx, double* pRightPx, double* pDownPx,
                       int64_t* pMemorySize);
