// The tiled walk of a quarter turn: every source pixel (x, y) of a width × height image meets its place in
// the turned image (height wide, width high), tile by tile so that reads and writes both stay in cache.
// Counter-clockwise: row width − 1 − x, column y; clockwise: row x, column height − 1 − y.
#pragma once

#include <algorithm>
#include <cstdint>

// place(x, y, row, column) for every source pixel.
template <typename Place>
void WalkQuarterTurn(int64_t width, int64_t height, bool counterClockwise, Place&& place) {
    constexpr int64_t kTile = 64;
    for (int64_t y0 = 0; y0 < height; y0 += kTile) {
        const int64_t y1 = std::min(y0 + kTile, height);
        for (int64_t x0 = 0; x0 < width; x0 += kTile) {
            const int64_t x1 = std::min(x0 + kTile, width);
            for (int64_t y = y0; y < y1; ++y) {
                for (int64_t x = x0; x < x1; ++x) {
                    if (counterClockwise) {
                        place(x, y, width - 1 - x, y);
                    } else {
                        place(x, y, x, height - 1 - y);
                    }
                }
            }
        }
    }
}
