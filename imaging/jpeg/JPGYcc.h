// YCbCr to RGB: fixed-point terms with 12 fraction bits, the sums held to 0..255.
#pragma once

#include <cstdint>

// Offset of sample 0 in the clamp table; a luma sample plus any chroma term of the tables below
// (-227 to 226) stays inside it.
constexpr int kYccClampOffset = 256;

struct JpgYccTables {
    int32_t crR[256], cbB[256], cbG[256], crG[256];  // cbG and crG before the shift by 12
    uint8_t clamp[1024];                             // clamp[kYccClampOffset + v] = v held to 0..255
};
const JpgYccTables& jpgYccTables();

// Converts `width` pixels of one row: luma y[0..width), chroma cb and cr one sample per pixel
// (shift 0) or per two pixels (shift 1), into pixels of 3 or 4 bytes (the fourth 0xFF).
using JpgYccRow = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift, int width,
                           uint8_t* out);

// The converter for pixels of `pixelBytes` (3 or 4) bytes with red at offset `red`: RGB for red 0,
// else BGR in 3 bytes; RGB, BGR (red 2) or xRGB (red 1) in 4.
JpgYccRow jpgYccRowScalar(int pixelBytes, int red);
#if defined(__SSE2__)
// Eight pixels at a time; the same bytes as the scalar converter.
JpgYccRow jpgYccRowSse2(int pixelBytes, int red);
#endif
#if defined(__x86_64__) || defined(__i386__)
// 16 pixels at a time where the processor has AVX2; the same bytes again.
JpgYccRow jpgYccRowAvx2(int pixelBytes, int red);
#endif

// The rows of one block of pixels: row j of plane c at plane[c] + (j >> shiftY[c]) * stride[c] (luma, Cb,
// Cr); chroma one sample per pixel (shiftX 0) or per two pixels (1).
struct JpgYccBlockIn {
    const uint8_t* plane[3];
    int stride[3];
    int shiftY[3];
    int shiftX;
};
// Converts `height` rows of `width` pixels into rows `outStride` bytes apart, row by row as the row
// converter of the same layout does (eight pixels at a time with SSE2).
using JpgYccBlock = void (*)(const JpgYccBlockIn& in, int width, int height, uint8_t* out, int64_t outStride);
JpgYccBlock jpgYccBlock(int pixelBytes, int red);

// Stores one pixel of P (3 or 4) bytes with red, green and blue at R, G and B; the fourth byte 0xFF.
template <int P, int R, int G, int B>
inline void jpgPutPixel(uint8_t* o, uint8_t r, uint8_t g, uint8_t b) {
    o[R] = r;
    o[G] = g;
    o[B] = b;
    if (P == 4) o[6 - R - G - B] = 0xFF;
}

// The fastest converter of the processor (AVX2 unless jpgAllowAvx2(false)).
JpgYccRow jpgYccRow(int pixelBytes, int red);
