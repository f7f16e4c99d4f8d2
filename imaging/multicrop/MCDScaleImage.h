// Reduced gray copies of a page for the multi-document crop: the 300-dpi image of a page scanned above
// 600 dpi and the 100-dpi analysis image.
#pragma once

#include <cstdint>

// Result of the scale and reduce routines when a destination cannot be allocated.
constexpr long kMCDNoMemory = 2;

// Samples the width x height gray image into *ppDst (allocated, zero-filled, when null) of dstWidth x
// dstHeight at the given source-pixels-per-destination-pixel ratios. Returns 0, or kMCDNoMemory.
long MCDScaleImage_300dpi(const unsigned char* pSrc, uint64_t width, uint64_t height, uint16_t resolution_X,
                          uint16_t resolution_Y, unsigned char** ppDst, double ratio_x, double ratio_y,
                          uint64_t dstWidth, uint64_t dstHeight, int64_t* pMemorySize);

// The 100-dpi analysis image of a gray image at the given resolutions (an image at 100 dpi or less is
// copied): its size and ratios go to the out-pointers. Returns 0, or kMCDNoMemory.
long MCDScaleImage(const unsigned char* pGray, uint64_t width, uint64_t height, uint16_t resolution_X,
                   uint16_t resolution_Y, unsigned char** ppScale, int64_t* pScaleWidth,
                   int64_t* pScaleHeight, double* pRatioX, double* pRatioY, int64_t* pMemorySize);

// The sampling both use: 16.16 fixed-point steps, each destination pixel the truncated mean of a
// two-by-two source block (shifted inwards at the last column and row).
void MCDSample(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst,
               uint64_t dstWidth, uint64_t dstHeight, double ratio_x, double ratio_y);
