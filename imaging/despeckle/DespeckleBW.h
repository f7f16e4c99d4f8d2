// Despeckle of black-and-white pages: a black pixel turns white when the square window of reach r
// around it holds at most dotsNumber black pixels, itself counted.
#pragma once

#include <cstdint>

// Rows of (pixel + 7) / 8 bytes, leftmost pixel in bit 7; the result has 0 = black. *ppDes: the source
// (written over), null (a new block) or a block of the library allocator (reused or enlarged).
// 0, -2 when memory runs out or the page holds 2^32 pixels or more, -4 an image kind other than 'b'.
int DespeckleBW(unsigned char* source, unsigned char** ppDes, uint32_t pixel, uint32_t line, uint8_t ratio,
                uint8_t dotsNumber, char kind, bool isZeroBlack);
