// Baseline JPEG encoding: quantisation and Huffman tables, colour conversion and sampling, the forward
// DCT, entropy coding strip by strip, and the assembly of the finished stream.
#pragma once

#include <cstdint>

#include "jpeg/JPGCommon.h"
#include "jpeg/JPGInfoSettings.h"

// Sampling codes: 0x20 doubles the horizontal, 0x10 the vertical factor of the first component.
constexpr int kJpgSamplingH2 = 0x20;
constexpr int kJpgSamplingV2 = 0x10;

// The entries of quantisation tables 0 and 1 (either may be null) from the base tables at `quality`
// 0 to 100, in natural order.
int jpgInitBaselineDCTQuantTb(JpgQuantTable* tables[2], int quality);
// The standard luminance (slot 0) and chrominance (slot 1) Huffman tables, with their codes.
int jpgInitBaselineDCTHuffmanTb(JpgHuffTable* dc[2], JpgHuffTable* ac[2]);

// Forward DCT of 64 level-shifted samples (natural order) and quantisation by a table's divisors
// (jpgBuildQuantTb with flag 1 and shift 11): the quantised coefficients in natural order.
void jpgForwardDctQuantise(const int32_t samples[64], const JpgQuantTable& table, int16_t out[64]);

// Assembles the stream from the state's headers and its coded segment into the state's output buffer.
int jpgWriteJFIFInfo(JpgCodecState* state);

// The encode of one image id: set-up, then strips from the top, then the stream is fetched.
int LMJPGJpegEncoder(int32_t* pnJPGImageId, int64_t lCompactMode, int64_t lJpgSampling, int64_t lQuality,
                     int64_t bitsPerPixel, int64_t channelSeq, int64_t width, int64_t height,
                     int64_t xResolution, int64_t yResolution);
int LMJPGWriteStrip(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lPosY, int64_t lLinesNum,
                    int64_t lBytesPerLine, uint64_t* pulJFIFSize);
int LMJPGWriteImage(int32_t* pnJPGImageId, const uint8_t* pBuffer, int64_t lBytesPerLine,
                    uint64_t* pulJFIFSize);
// Copies the finished stream out and releases the id.
int LMJPGReadJFIF(int32_t* pnJPGImageId, uint8_t* pJFIF, uint64_t ulJFIFSize);
