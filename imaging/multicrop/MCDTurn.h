// Quarter and half turns of a packed image, pixels moved whole.
#pragma once

#include <cstdint>

enum class MCDTurnKind { None, QuarterLeft, QuarterRight, Half };

// Turns a W x H image of `bpp` bytes a pixel into `destination`: H x W for the quarter turns (left:
// result (x, y) from source (W - 1 - y, x); right: from (y, H - 1 - x)), W x H otherwise (half: from
// (W - 1 - x, H - 1 - y)). Sets *turnedWidth and *turnedHeight.
void MCDTurnImage(const unsigned char* source, uint64_t W, uint64_t H, int bpp, MCDTurnKind turn,
                  unsigned char* destination, uint64_t* turnedWidth, uint64_t* turnedHeight);
