// Straightening a whole page into a buffer already filled with the background.
#pragma once

#include <cstdint>

#include "Lumetra.h"

// As MCDDeskew over x in [left + shiftX, right + shiftX), y in [top + shiftY, bottom + shiftY), output
// pixel (x - left - shiftX, y - top - shiftY); points off the page leave the output as it is. Returns 0.
int MCDDeskewOnly(const unsigned char* source, uint64_t width, uint64_t height, int left, int top, int right,
                  double angle, int bottom, unsigned char* destination, int channels, int shiftX, int shiftY,
                  NIDATA* pNi);
