// Common image helpers: channel order, position tables, gray and colour conversion, nearest-neighbour
// scaling. Results: 1 success, -2 wrong parameters, -9 memory.
#pragma once

#include <cstdint>

int comGetRGBChannelSequence(int nChannels, int lChannelSeq, int* pnIndex);
// positions[-pad .. count + pad - 1]: source positions of the destination positions; the pad entries repeat
// the first and the last one.
int comGetPosition(int* positions, int dstRes, int srcRes, int dstCount, int srcCount, int pad, int shift);
int comConvertGraytoRGB(const uint8_t* src, uint8_t* dst, int bits, int dstBpp, int order, int width,
                        int height, int srcStride, int dstStride);
int comConvertRGBtoGray(const uint8_t* src, uint8_t* dst, int bits, int srcBpp, int order, int width,
                        int height, int srcStride, int dstStride);
int comScaleRGB(const uint8_t* src, uint8_t* dst, int bits, int srcBpp, int srcOrder, int srcWidth,
                int srcHeight, int srcStride, int srcXRes, int srcYRes, int dstBpp, int dstOrder,
                int dstWidth, int dstHeight, int dstStride, int dstXRes, int dstYRes);
