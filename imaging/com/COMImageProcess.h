// One-channel image operations with an optional mask (non-zero bytes mark the pixels to process; null or
// a stride below 1 means every pixel): 3 x 3 gray morphology, edge detection, masked difference.
#pragma once

#include <cstdint>

int comDilate3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                     int srcStride, int dstStride, int maskStride, int iterations);
int comErode3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                    int srcStride, int dstStride, int maskStride, int iterations);
int comClose3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                    int srcStride, int dstStride, int maskStride, int iterations);
int comOpen3x3_C1M(const uint8_t* src, uint8_t* dst, const uint8_t* mask, int width, int height,
                   int srcStride, int dstStride, int maskStride, int iterations);
// ORs `bit` into the edge byte of masked inner pixels whose 3 x 3 column or row gradient exceeds 3 x
// threshold.
int cdcEdgeDetection_C1M(const uint8_t* src, uint8_t* edge, const uint8_t* mask, int width, int height,
                         int srcStride, int edgeStride, int maskStride, int threshold, int bit);
// dst = a - b where a > b, else 0, at masked pixels (every byte of a pixel).
int comSub_M(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* dst, int bpp, int width,
             int height, int aStride, int bStride, int maskStride, int dstStride);
