// Conversions between the toolkit's pixel layouts: 2 gray, 4 R G B, 8 R G B pad, 16 pad R G B; gray is
// (10·R + 19·G + 3·B) >> 5. Narrowing runs first pixel to last, widening last to first, so in place is safe.
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

// Converts pixels between layouts described by a pixel size and the byte offsets of red, green and
// blue. The public conversions name two layout codes and go through Convert, which picks the
// output buffer and the loop direction and passes each pixel to ikConvertPixel. A null out, or one
// holding src, converts in place; a null *out receives a newly allocated buffer.
bool ikLayoutOf(int32_t code, IKLayout* layout) {
    switch (code) {
        case kIKGray:
            *layout = {1, 0, 0, 0};
            return true;
        case kIKRGB:
            *layout = {3, 0, 1, 2};
            return true;
        case kIKRGBX:
            *layout = {4, 0, 1, 2};
            return true;
        case kIKXRGB:
            *layout = {4, 1, 2, 3};
            return true;
        default:
            return false;
    }
}

uint64_t ikPixelCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return uint64_t(width) * uint64_t(height);
}

uint8_t* ikObtainOutput(uint8_t* src, uint8_t** out, uint64_t bytes, bool zeroFill) {
    if (out == nullptr || *out == src) return src;
    if (*out == nullptr)
        *out = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, zeroFill ? kAllocZeroFill : 0));
    // A buffer the caller supplied is used as it is, so it must already hold the needed bytes.
    return *out;
}

void ikConvertPixel(const uint8_t* s, uint8_t* d, const IKLayout& from, const IKLayout& to, bool zeroPad) {
    if (to.bytes == 1) {
        d[0] = ikGrayOf(s[from.r], s[from.g], s[from.b]);
        return;
    }
    // Copied first because in place d can overlap s, and a write could destroy a colour not yet
    // read.
    uint8_t px[4];
    std::memcpy(px, s, static_cast<size_t>(from.bytes));
    const int32_t pad = to.bytes == 4 ? (to.r == 0 ? 3 : 0) : -1;
    if (pad >= 0 && from.bytes == 4) {
        // Rotation: the pad byte moves with the pixel.
        d[pad] = px[from.r == 0 ? 3 : 0];
    } else if (pad >= 0 && zeroPad) {
        // Needed in place, where old pixel data lies in this byte. A new buffer is zero-filled
        // already, and a supplied one keeps its own byte.
        d[pad] = 0;
    }
    d[to.r] = px[from.r];
    d[to.g] = px[from.g];
    d[to.b] = px[from.b];
}

namespace {

int32_t Convert(uint8_t* src, int32_t width, int32_t height, uint8_t** out, int32_t fromCode,
                int32_t toCode) {
    IKLayout from{}, to{};
    ikLayoutOf(fromCode, &from);
    ikLayoutOf(toCode, &to);
    const uint64_t n = ikPixelCount(width, height);
    const bool widening = to.bytes > from.bytes;
    // In place nothing is allocated, so for widening src must have room for n × to.bytes.
    uint8_t* dst = ikObtainOutput(src, out, n * uint64_t(to.bytes), widening);
    if (dst == nullptr) return kIKNoMemory;
    const bool inPlace = dst == src;
    if (widening) {
        // From RGB to XRGB, pixel 0 writes bytes 0 to 3, and byte 3 held the red of pixel 1, which
        // must have been read by then.
        for (uint64_t i = n; i-- > 0;)
            ikConvertPixel(src + i * from.bytes, dst + i * to.bytes, from, to, inPlace);
    } else {
        for (uint64_t i = 0; i < n; ++i)
            ikConvertPixel(src + i * from.bytes, dst + i * to.bytes, from, to, inPlace);
    }
    return kIKOk;
}

}  // namespace

int32_t ikRGBToGray(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKRGB, kIKGray);
}
int32_t ikRGBToXRGB(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKRGB, kIKXRGB);
}
int32_t ikRGBToRGBX(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKRGB, kIKRGBX);
}
int32_t ikXRGBToGray(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKXRGB, kIKGray);
}
int32_t ikXRGBToRGB(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKXRGB, kIKRGB);
}
// Both layouts take 4 bytes, so in place each pixel rotates within its own bytes.
int32_t ikXRGBToRGBX(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKXRGB, kIKRGBX);
}
int32_t ikRGBXToGray(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKRGBX, kIKGray);
}
int32_t ikRGBXToRGB(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKRGBX, kIKRGB);
}
int32_t ikRGBXToXRGB(uint8_t* src, int32_t w, int32_t h, uint8_t** out) {
    return Convert(src, w, h, out, kIKRGBX, kIKXRGB);
}
