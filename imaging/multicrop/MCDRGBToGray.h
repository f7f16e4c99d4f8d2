// Gray image of a colour page for the multi-document crop: one byte a pixel, the brightest channel, dark
// coloured pixels lifted above the dark background.
#pragma once

#include <cstdint>

#include "Lumetra.h"

// pGray holds width x height bytes; the layout of pSrc comes from pNi->InImage.ScanMode (4: 3 bytes a
// pixel; 8: 4 bytes, channels 0 to 2; 16: 4 bytes, channels 1 to 3). Returns 0.
long MCDRGBToGray(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pGray,
                  const NIDATA* pNi);

// One pixel's gray value from its three channel bytes.
unsigned char MCDGrayOfPixel(unsigned char c0, unsigned char c1, unsigned char c2);
