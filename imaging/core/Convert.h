// Colour, gray and black-and-white conversion, the gamma table and right-angle rotation.
// 1-bit rows: 8 pixels per byte, leftmost pixel in bit 7, 1 = white.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Angles in 1/128 degree.
constexpr long kAngle90 = 11520;   // a quarter turn counter-clockwise
constexpr long kAngle180 = 23040;  // a half turn
constexpr long kAngle270 = 34560;  // a quarter turn clockwise

// 24-bit rows of `inbytes` to 1-bit rows of `outbytes`; the channel by `filter` (2 byte 1, 3 byte 2, else
// byte 0) is white when at least `threshold`. Bits without a pixel take the fill bit, bytes beyond take
// `fill`. Returns 0.
long Color2BW(uint8_t* dst, const uint8_t* src, long lines, long inbytes, long outbytes, uint8_t threshold,
              uint8_t fill, uint8_t filter);
// The same for 8-bit rows; `dst` may equal `src`. Returns 0.
long Gray2BW(uint8_t* dst, const uint8_t* src, long lines, long inbytes, long outbytes, uint8_t threshold,
             uint8_t fill);

// Packed 24-bit rows to packed gray rows: filter 1, 2, 3 picks byte 0, 1, 2; 0 mixes (3 b0 + 6 b1 + b2) / 10;
// other values pick byte 0. 8-bit input is copied (dst may be null then). Writes the output size; returns 0.
long Color2GrayImage(uint8_t* dst, const uint8_t* src, int bitsPerPixel, uint32_t pixels, uint32_t lines,
                     uint8_t filter, uint32_t* outWidth, uint32_t* outHeight);

// The same, described by the argument block: reads InImage.BitsPerPixel, Pixel, Line and Gray.ColorFilter;
// writes OutImage.ImageWidth and ImageHeight. Returns 0.
long Color2Gray(uint8_t* dst, const uint8_t* src, NIDATA* pNi);

// 256-entry table: brightness and contrast in percent (100 neutral), highlight and shadow input levels,
// gamma in hundredths (100 = 1.0).
void MakeGammaTable(uint8_t* table, int brightness, int contrast, int highlight, int shadow, uint16_t gamma,
                    bool invert);

// Turns an image by 0, 11520, 23040 or 34560. `*pDes == src` turns in place; otherwise *pDes is (re)used
// through AllocateMemory. 0, -1012 when memory runs out, -1013 for sizes that do not fit, -1014 for another
// depth or angle (then nothing is written and no block taken).
long RotateImage(uint8_t* src, uint8_t** pDes, int bitsPerPixel, long width, long height, long bytesPerLine,
                 int64_t* pOutBytesPerLine, int64_t* pOutWidth, int64_t* pOutHeight, long angle);
