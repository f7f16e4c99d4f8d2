// Sizes of engine images in 64 bits with overflow checks, and the page size cap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds {

// Largest page the engine takes, in pixels.
constexpr uint64_t kMaxPixels = 120000000;

// Row length (a multiple of 4 bytes) for 1, 8 or 24 bits per pixel; false for another depth, a size
// that is not positive, or a page above the cap.
inline bool RowLength(int width, int height, int bitcount, size_t* rowBytes, size_t* totalBytes) {
    if (width <= 0 || height <= 0) return false;
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    if (w * h > kMaxPixels) return false;
    uint64_t row;
    switch (bitcount) {
        case 1:
            row = (w + 31) / 32 * 4;
            break;
        case 8:
            row = (w + 3) / 4 * 4;
            break;
        case 24:
            row = (3 * w + 3) / 4 * 4;
            break;
        default:
            return false;
    }
    *rowBytes = static_cast<size_t>(row);
    if (totalBytes) *totalBytes = static_cast<size_t>(row * h);
    return true;
}

}  // namespace ds
