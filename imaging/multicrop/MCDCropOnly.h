// Cutting a document out of the page as it lies, for the multi-document crop.
#pragma once

#include <cstdint>

// Copies source columns left to right - 1 and rows top to bottom - 1 of a page `width` pixels wide into
// `destination`, rows (right - left) pixels long; pixelSize 1 or 3 (any other copies nothing). The caller
// keeps the rectangle inside the page. Returns 0.
int MCDCropOnly(const unsigned char* source, uint32_t width, uint64_t height, int left, int top, int right,
                int bottom, int count, unsigned char* destination, int index, int pixelSize);
