// Dilation and erosion of the framed background mark (0 or 255 bytes, width x height with the frame).
#pragma once

#include <cstdint>
#include <cstring>

// Inner pixels lie outside the two outermost rows and columns. Dilation: an inner pixel is 255 when it,
// its right or its lower inner neighbour is 255 in pSrc. Returns 0.
long MCDDilation(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst);

// Erosion: an inner 255 pixel whose right neighbour is 0 in pSrc becomes 0. Returns 0.
long MCDErosion(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst);

// Copies pSrc to pDst, then sets each inner pixel of pDst to rule(pSrc, byte index, x, y).
template <typename Rule>
void MCDApplyInner(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst,
                   Rule rule) {
    std::memcpy(pDst, pSrc, width * height);
    for (uint64_t y = 2; y + 2 < height; ++y)
        for (uint64_t x = 2; x + 2 < width; ++x) pDst[y * width + x] = rule(pSrc, y * width + x, x, y);
}
