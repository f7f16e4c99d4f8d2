// Fixed-point shape operations beside the double-precision analysis: the radix-2 transform of a 128-sample
// int32 signature (Q7 factors, outputs times 11), its 16-value Fourier descriptor (10000 * |X_k| / |X_0|),
// the angle profile in 1/1024 radian (2 pi = 6434), the signature alignment on an int32 signal, and the
// test of a two-part shape against a direction and a point.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"
#include "orientation/shape/AOShapeModel.h"

// 128 int32 inputs to 128 complex outputs (256 int32, real then imaginary). 0, -4, -11 (not 128 values), -2.
int AOIntegerFFT128(const GX_BUF* input, GX_BUF* output);
// 16 int32 from the transform's first 16 values. 0, -4 (null, short, or |X_0| below 10000), -2.
int AOIntegerFourierDescriptor(const GX_BUF* fft, GX_BUF* output);
// n int32 angles from the scaled centroid record, starting at k. 0, -4, -5 (n = 0), -2.
int AOGetAngleProfileInt(double angle, const GX_POINT* P, int32_t n, GX_CENTROID* centroid, GX_BUF* output,
                         int32_t k, int32_t flag);
int32_t AORefineSignatureShiftInt(const GX_BUF* signal, const AOShapeTemplate& t, int32_t coarse);

struct AOShapePart {
    const GX_POINT* pPoints;
    int32_t iCount;
};
struct AOTwoPartShape {
    int32_t iParts;
    AOShapePart aParts[2];
};
// 1 when the line between the parts' centres lies within 45 degrees of (ux, uy) and the point lies within
// that distance of both centres; else 0 (also for coinciding centres).
int32_t AOCheckTwoPartShape(const AOTwoPartShape* shape, double ux, double uy, double px, double py);
