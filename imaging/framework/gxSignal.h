// Image framework: one-dimensional signals (resampling, radix-2 transforms, magnitude spectra, Fourier
// descriptors, block filtering of integer profiles) and measures of point sets.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// Resamples `source` into the destination's element count (set beforehand), then scales by mode: 1 unit
// conversion, 2 range [lower, upper], 4 largest value to upper. 0; -4; -11; -12 for a constant signal
// (mode 2: every bin lower) or a largest value of 0 (mode 4: bins left); -2.
int gx_ResampleSignal(int pool, GX_SIGNAL* destination, const GX_SIGNAL* source, int mode);
// The same in integers: mode 4 upper * v / max, mode 2 lower + (upper - lower) * (v - min) / (max - min),
// mode 1 destination scale * v / (source scale * N), each truncating.
int gx_ResampleISignal(int pool, GX_ISIGNAL* destination, const GX_ISIGNAL* source, int mode);
// Plain arrays: the interpolations of `source` (m values) at n bins, scaled so that the largest is `peak`.
int gx_ResampleArray(double* destination, int32_t n, double peak, const double* source, int32_t m);

// N = 2^exponent points, direction 1 forward, 2 inverse, both scaled by 1/sqrt(N); input kind 1 real
// samples, 2 interleaved complex samples. The destination receives N complex values (2N doubles). The
// tables (N doubles) and the work buffer (2N) may be given for reuse; missing ones are scratch. 0, -2, -4,
// -11 for a source shorter than the transform.
int gx_FFT(int pool, const GX_SIGNAL* source, GX_BUF* destination, int exponent, int direction, int kind,
           GX_BUF* cosines, GX_BUF* sines, GX_BUF* work);
// The same on plain arrays: given empty slots receive pool blocks under `owner`; the output slot is required.
int gx_FFTArrays(int pool, const double* input, double** output, int exponent, int direction, int kind,
                 double** cosines, double** sines, double** work, uint64_t owner);
// Direct O(N^2) transform: direction 1 divides by N, direction 2 does not; others leave the output zero.
int gx_DFT(int pool, const double* input, double** output, int32_t n, int direction, int kind,
           uint64_t owner);

// sqrt(re^2 + im^2) of each complex value of the source.
int gx_Magnitudes(int pool, const GX_BUF* source, GX_BUF* destination);
// Magnitudes scaled so that the first is `value`; -6 when the first magnitude is not positive.
int gx_FourierDescriptor(int pool, const GX_BUF* source, GX_BUF* destination, double value);

// Filters the int32 signal in place in blocks of 2^exponent samples, keeping `kept` bins around the
// middle of each block's spectrum. The five work buffers may be given (modes 1, 2) or are scratch.
int gx_BlockFilter(int pool, GX_BUF* signal, int exponent, int32_t kept, GX_BUF* block, GX_BUF* spectrum,
                   GX_BUF* cosines, GX_BUF* sines, GX_BUF* work);

// One plain work array of gx_BlockFilterArrays: slot, capacity in bytes, mode (1 grown in the pool under
// the owner key, 2 and 4 the caller's, -13 when short, 8 scratch).
struct GX_DOUBLEARRAY {
    double** slot;
    int32_t* capacity;
    int mode;
};
// gx_BlockFilter on a plain array with plain work arrays (block, spectrum, cosines, sines, work). -4 for
// no values or exponent 0.
int gx_BlockFilterArrays(int pool, int32_t* values, int32_t count, int exponent, int32_t kept,
                         const GX_DOUBLEARRAY arrays[5], uint64_t owner);

// Centre of the points, and the centre times the record's scale. -4 for no points.
int gx_GetCentroid(const GX_POINT* points, int32_t count, GX_CENTROID* centroid);
// Distance of every point from the centroid (computed first when not valid), times the signal's scale.
// -4, -5 for no points, -2.
int gx_GetCentroidDistances(int pool, const GX_POINT* points, int32_t count, GX_CENTROID* centroid,
                            GX_SIGNAL* signal);
// The same as integers, the centre brought to the signal's scale.
int gx_GetCentroidDistancesInt(int pool, const GX_POINT* points, int32_t count, GX_CENTROID* centroid,
                               GX_ISIGNAL* signal);
// Distances from a centre (either coordinate -1.0: the points' centroid, written back) into *slot.
int gx_GetPointDistances(int pool, const GX_POINT* points, int32_t count, double* centre, double** slot,
                         uint64_t owner);
// Distances of the first *count nodes from the centre (either coordinate -1.0: the list's centroid and
// node count, written back); a count of 0 sets *slot to null.
int gx_GetListDistances(int pool, const GX_NODE* list, double* centre, int32_t* count, double** slot,
                        uint64_t owner);
// Node count of the list with the centroid, or GetNodeListCentroid's code.
int gx_GetListCentroid(const GX_NODE* list, GX_CENTROID* centroid);
// Sum of (x - cx)^2, (x - cx)(y - cy) twice and (y - cy)^2, row-major; no centre: the points' centroid.
int gx_GetSecondMoments(const GX_POINT* points, int32_t count, const double* centre, double* moments);
// Points rotated by `degrees` as pairs of doubles into *slot (a zero-filled pool block when empty).
int gx_RotatePoints(int pool, const GX_POINT* points, int32_t count, double** slot, uint64_t owner,
                    double degrees);
