// The radix-2 transform of gx_FFT by decimation in frequency on N = 2^exponent complex values (interleaved
// doubles): the table of cos and -sin (forward) or sin (inverse) of 2 pi k / N at the angle summed k times,
// butterflies stage by stage, the bit-reversed reordering and the scale 1 / sqrt(N). Every value is the
// textbook loop's, operation for operation, so results are bit-equal to it.
#pragma once

#include <cstdint>

namespace gx {

// N real (kind 1) or complex (kind 2) inputs to N complex outputs; `cosines`, `sines` (N each) receive the
// tables, `work` (2N) the butterflies' values.
void RadixTwoTransform(const double* in, double* out, int exponent, int direction, int kind, double* cosines,
                       double* sines, double* work);
// false: the SSE2 path even where the processor has AVX2 (both give the same bits; for tests).
void RadixTwoAllowWide(bool allow);

}  // namespace gx
