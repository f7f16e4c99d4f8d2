// Baseline JPEG decoding: stream parsing, MCU decoding, colour conversion and band decoding.
#pragma once

#include <cstdint>

#include "JPGInfoSettings.h"

// Parses a whole JFIF stream into a freshly reset state. With infoOnly no decoding tables are built.
int jpgReadJFIFInfo(JpgCodecState* state, const uint8_t* data, uint64_t length, int infoOnly);

// Decodes the next MCU of a segment. `output` is the MCU's top-left sample of component 0; component c
// goes to byte c of each `pixelBytes`-byte pixel. Returns JPGMsg_Ok or JPGMsg_DamagedData.
int jpgDecodeMCU(JpgEcsRecord* segment, const JpgCodecState* state, uint8_t* output, int64_t rowStride,
                 int pixelBytes);

// Converts rows of decoded component bytes, `bytesPerPixel` apart, in place into the order code's
// layout; a fourth byte is set to 0xFF.
int jpgConvertYCbCrToRGB(int noTransform, uint8_t* rows, int precision, int components, int bytesPerPixel,
                         int orderCode, int width, int lines, int64_t stride);

// Decodes rows [top, end) into `buffer` (whose first row is row top) in the state's output layout.
// `top` must lie on an MCU row and continue where the previous band ended.
int jpgDecodeBand(JpgCodecState* state, uint8_t* buffer, int64_t stride, int top, int end);
