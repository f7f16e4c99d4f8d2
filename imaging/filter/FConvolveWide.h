// The AVX2 path of fConvolveAtCenter_8u: the same sums as the tap-by-tap loop, bit for bit, for a square
// kernel mirror-symmetric in x and in y. Each product's pre-shift (pixel * tap + 2) >> 2 is split as
// pixel * (tap >> 2) + ((pixel * (tap & 3) + 2) >> 2): the first parts of two mirrored pairs of taps are
// one 16-bit multiply-add of the pixel sums, the rounding terms are summed in 16 bits; the kernel's rows
// are summed per source row and then down the 2r + 1 rows.
#pragma once

#include <cstdint>

namespace lumetra_filter {

// Whether the wide path takes this kernel (kernelWidth x kernelWidth taps in 1/2^shift) on this machine.
bool WideConvolutionFits(const int32_t* kernel, int kernelWidth, int kernelHeight, int taps, int shift);

// The byte at the start of each `step` of width pixels a row, the image edge replicated, to dst at the same
// step. False: no memory (nothing written).
bool WideConvolve(const uint8_t* src, int srcStride, int step, uint8_t* dst, int dstStride, int width,
                  int height, const int32_t* kernel, int kernelWidth, int shift);

// Whether the filters take their AVX2 paths: the processor has AVX2 and the tests allow it.
bool UseAvx2();
// Tests: false keeps every filter loop on the baseline path even where the processor has AVX2.
void AllowWideConvolution(bool allow);

}  // namespace lumetra_filter
