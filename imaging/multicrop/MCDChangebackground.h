// A document's own pixels copied, at their places, into a page filled with another background.
#pragma once

#include <cstdint>

// Walks x in [left, right - 1), y in [top, bottom - 1) of the frame turned by `angle` (radians) and copies
// the 2 x 2 source block at each walked position that lies inside the page into `destination` at the
// same offsets. pixelSize is the bytes of a pixel (1 or 3). Returns 0.
int MCDChangeBackground(const unsigned char* source, int width, int height, int left, int top, int right,
                        double angle, int bottom, int count, unsigned char* destination, int index,
                        int pixelSize);
