// An 8-bit work image of form-line marks for the tests, white to start with.
#pragma once

#include <cstdint>
#include <vector>

#include "flr/flrCandidates.h"

// Owns the pixels of a test image and hands them out as a GX_IMAGE that points into the vector's
// storage. Tests draw with at and box, the code under test works on image in place, and count
// reads back the outcome. Rows have no padding.
struct FlrWork {
    std::vector<uint8_t> pixels;
    GX_IMAGE image{};
    FlrWork(int32_t w, int32_t h, uint16_t dpi = 300) : pixels(size_t(w) * h, kFlrWhite) {
        image.pixels = pixels.data();
        image.width = w;
        image.height = h;
        image.bytesPerLine = w;
        image.xRes = image.yRes = dpi;
        image.bits = 8;
    }
    uint8_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * image.width + x]; }
    // Both corners are inclusive: box(50, 40, 345, 42) paints 296 x 3 pixels.
    void box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v = kFlrObject) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) at(x, y) = v;
    }
    int32_t count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) {
        int32_t n = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) n += at(x, y) == v;
        return n;
    }
};
