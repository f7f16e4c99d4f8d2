// What the toolkit's pixel operations share: the layouts' byte positions, gray weights and the
// out-pointer rule.
#pragma once

#include <cstdint>

struct IKLayout {
    int32_t bytes;    // per pixel
    int32_t r, g, b;  // byte positions of the channels (all 0 for gray)
};

// The layout of code 2, 4, 8 or 16; false for any other code.
bool ikLayoutOf(int32_t code, IKLayout* layout);

inline uint8_t ikGrayOf(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((10 * r + 19 * g + 3 * b) >> 5);
}

// One pixel of `from` into `to` (distinct or equal addresses). Widening three bytes to four sets the pad byte
// to 0 when `zeroPad`, else leaves it; between the four-byte layouts the pad byte moves with the pixel.
void ikConvertPixel(const uint8_t* s, uint8_t* d, const IKLayout& from, const IKLayout& to, bool zeroPad);

// Pixels of a width × height image, 0 when either is not positive.
uint64_t ikPixelCount(int32_t width, int32_t height);

// The out-pointer rule: out null or *out == src gives src; *out null allocates `bytes` (zero-filled when
// asked) and stores it; any other *out is used. Null only when the allocation fails.
uint8_t* ikObtainOutput(uint8_t* src, uint8_t** out, uint64_t bytes, bool zeroFill);
