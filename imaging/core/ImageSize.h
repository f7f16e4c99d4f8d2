// Sizes of images and buffers, computed in 64 bits with overflow checks.
#pragma once

#include <cstdint>

// Largest block the library allocator serves; larger requests fail.
constexpr uint64_t kMaxBlockSize = 0xFFFFFFFFull;

// *out = a * b; false on overflow.
inline bool MulSize(uint64_t a, uint64_t b, uint64_t* out) {
    return !__builtin_mul_overflow(a, b, out);
}

// *out = a + b; false on overflow.
inline bool AddSize(uint64_t a, uint64_t b, uint64_t* out) {
    return !__builtin_add_overflow(a, b, out);
}

// Bytes that `width` pixels of `bits` bits fill: (width * bits + 7) / 8.
inline uint64_t RowBytes(uint32_t width, uint16_t bits) {
    return (uint64_t{width} * bits + 7) / 8;
}
