// Cutting a document out along its rectangle in the frame turned by its angle, straightened.
#pragma once

#include <cstdint>

#include "Lumetra.h"

// Output pixel (x - left, y - top) for x in [left, right), y in [top, bottom) of the frame turned by
// `angle` (radians) takes the bilinear sample of the page at X = x cos - y sin, Y = x sin + y cos; points
// whose base pixel is off the page, or in its last column or row, get the fill (red, green, blue on the
// colour path, gray on the gray path). `channels` 3 or 4 selects the colour path. Sets OutImage.OutMode
// to InImage.ScanMode when 0. Returns 0.
int MCDDeskew(const unsigned char* source, uint64_t width, uint64_t height, int left, int top, int right,
              double angle, int bottom, int count, unsigned char* destination, int index, int channels,
              int fillRed, int fillGreen, int fillBlue, int fillGray, NIDATA* pNi);
