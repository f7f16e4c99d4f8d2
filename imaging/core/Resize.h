// Bilinear resize in fixed point with 11-bit weights.
#pragma once

#include <cstdint>

// Colour modes of the source and destination: 2 gray, 4 three-byte colour; 32-bit sources carry their filler
// byte last (mode 8) or first (mode 16). A 32-bit source of mode 8 or 16 becomes 3-byte pixels for mode 4.
// *pDst null: a zero-filled block of dstHeight x dstBytesPerLine bytes is allocated (release with
// FreeMemory). 0; -1006 for other depths; -1007 for 32 bits with unequal modes and a destination mode other
// than 4; -1012 when memory runs out; -1013 for sizes that do not fit their rows.
long ResizeImage(const uint8_t* src, long srcWidth, long srcHeight, long srcBytesPerLine, int srcMode,
                 uint8_t** pDst, long dstWidth, long dstHeight, long dstBytesPerLine, int dstMode,
                 int bitsPerPixel, int method);
