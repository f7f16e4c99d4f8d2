// Inverse DCT of one block: the scaled integer (AAN) transform over dequantised coefficients in
// natural order, columns then rows, results level-shifted, held to 0..255 and written as 8 rows of
// 8 samples `stride` apart.
#pragma once

#include <cstdint>

#include "jpeg/JPGCommon.h"

// A transformed value as a sample: level-shifted and held to 0..255.
inline uint8_t jpgIdctSample(int32_t v) {
    return jpgClampByte(jpgShiftRight(v, 5) + 128);
}

void jpgInverseDctScalar(const int32_t* coef, uint8_t* out, int64_t stride);
#if defined(__SSE2__)
// Four columns or rows at a time; the same samples as the scalar transform.
void jpgInverseDctSse2(const int32_t* coef, uint8_t* out, int64_t stride);
#endif
#if defined(__x86_64__) || defined(__i386__)
// Eight columns or rows at a time, where the processor has AVX2; the same samples again.
void jpgInverseDctAvx2(const int32_t* coef, uint8_t* out, int64_t stride);
#endif

using JpgInverseDct = void (*)(const int32_t* coef, uint8_t* out, int64_t stride);
// The fastest transform of the processor (AVX2 unless jpgAllowAvx2(false)).
JpgInverseDct jpgSelectInverseDct();
