// Output resolution of a 300 dpi page chosen by its length, with the resampling to it.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Pages at least this long (millimetres) go out at 200 dpi, shorter ones at 300.
constexpr double kArLongPageMm = 157.0;

// Resamples `src` (rows of width x bits / 8 bytes, 8 or 24 bits) to 200 dpi when the page is long, else
// keeps `resolution`; `outMode` 1 thresholds the result to 1 bit (rows of (width + 7) / 8 bytes), 2 gives
// gray, 4 colour. *pDes null: a block is allocated. *status receives the chosen resolution. Returns 0,
// -4001 when memory runs out, -4002 for colour of a gray page (which is copied) or a 32-bit page to black
// and white, or the failure of a conversion.
long arAutoResolution(const uint8_t* src, uint32_t width, uint32_t lines, uint32_t resolution,
                      uint32_t bitsPerPixel, uint32_t pageNumber, void** pDes, uint32_t* outWidth,
                      uint32_t* outLines, uint16_t outMode, NIDATA* pNi, long* status);
