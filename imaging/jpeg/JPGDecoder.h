// Baseline JPEG decoding: stream parsing, MCU decoding, colour conversion and band decoding.
#pragma once

#include <cstdint>

#include "jpeg/JPGInfoSettings.h"

// Parses a whole JFIF stream into a freshly reset state. With infoOnly no decoding tables are built.
int jpgReadJFIFInfo(JpgCodecState* state, const uint8_t* data, uint64_t length, int infoOnly);

// Decodes the next MCU of a segment and writes it as pixels of the state's output layout (bytes per
// pixel and order code), `output` being the MCU's top-left pixel. Returns JPGMsg_Ok or a failure.
int jpgDecodeMCU(JpgEcsRecord* segment, const JpgCodecState* state, uint8_t* output, int64_t rowStride);

// Decodes rows [top, end) into `buffer` (whose first row is row top) in the state's output layout.
// `top` must lie on an MCU row and continue where the previous band ended.
int jpgDecodeBand(JpgCodecState* state, uint8_t* buffer, int64_t stride, int top, int end);
