// Straight side lines of a found document from its pixel-quantised edge samples, and the small choices
// the edge measurement makes among three values.
#pragma once

#include <cstdint>

// Sorts doubles ascending through qsort: 1 when *a > *b, -1 when *a < *b, else 0 (also for NaN).
int MCDCompareDouble(const void* a, const void* b);

// Slope m of the line through the n (at most 28) samples (vec_x, vec_y), analysis pixels, y down: y = m x +
// *b; m = 1000 encodes the vertical line x = *b. The fit error is added to *error. A start or end point
// that strays a little from the line is moved onto the first or last sample; with all four end values 0
// none is touched.
double MCDLeastSquare(const int* vec_x, const int* vec_y, int n, double* b, double* error, int* x_start,
                      int* y_start, int* x_end, int* y_end);

// The smallest of three agreeing values; else, of the two left when one smallest is dropped, the larger
// when they differ by `tol` or more, the smaller otherwise.
int MCDPickOfThree(int a, int b, int c, int tol);

// The largest of a, b, c when `mode` is 1, else the smallest.
int MCDExtremeOfThree(int a, int b, int c, uint64_t ignored, int mode);
