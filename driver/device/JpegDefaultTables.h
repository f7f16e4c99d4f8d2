// The example tables of the JPEG standard that every per-device record starts with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "JPGStandardTables.h"

// Quantisation tables in row order, 64 bytes each.
inline constexpr const uint8_t (&kJpegLuminanceQuantisation)[64] = kJpegStdQuant[0];
inline constexpr const uint8_t (&kJpegChrominanceQuantisation)[64] = kJpegStdQuant[1];

// A Huffman table as the record keeps it: 16 code counts, then up to 256 values.
struct JpegHuffmanTable {
    uint8_t counts[16];
    uint8_t values[256];
};
extern const JpegHuffmanTable kJpegLuminanceAC;
extern const JpegHuffmanTable kJpegLuminanceDC;
extern const JpegHuffmanTable kJpegChrominanceAC;
extern const JpegHuffmanTable kJpegChrominanceDC;

// Writes the record's JPEG block: the two quantisation tables, then the luminance AC, luminance
// DC, chrominance AC and chrominance DC Huffman tables.
void FillDefaultJpegTables(uint8_t* block, size_t size);
