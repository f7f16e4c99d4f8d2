// Small numeric helpers shared by the image-analysis modules. None keeps state or allocates.
#pragma once

#include <cstdint>

struct PointNode {
    int32_t x;
    int32_t y;
    PointNode* next;
};

struct Centroid {
    double x;
    double y;
};

// qsort comparator: -1 when *a < *b, else 1 (never 0).
int CompareIntAscending(const void* a, const void* b);

// Number of nodes, or -1013 for a missing list or output.
int GetNodeListCentroid(const PointNode* list, Centroid* out);
// `count` (x, y) pairs: the count, -1013 for a missing array or output, -1007 for a count below 1.
int GetPointArrayCentroid(const int32_t* points, int count, Centroid* out);

double TanDeg(double degrees);
double SinDeg(double degrees);
double CosDeg(double degrees);

// Spread of the main peak of a 256-level histogram; *flag 1 when the two sides differ by at most 6. Returns
// 0.
int HistogramPeakSpread(const int32_t* histogram, int32_t total, int* flag, int* rightSpread,
                        int* leftSpread);

// [1 4 6 4 1] / 16 in place. Returns 0.
int SmoothHistogram256(int32_t* histogram);

// Dominant bright level of each byte of packed 3-byte pixels (at least one pixel). Returns 0.
int GetRGBHistogramPeaks(const uint8_t* pixels, int width, int height, int* level0, int* level1, int* level2);

// 3 x 3 erosion and dilation of 0/255 images with `background` 0 or 255; the destination is filled with the
// background first. 0, or -4002 for another background value.
int BinaryErode3x3(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight,
                   int background);
int BinaryDilate3x3(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight,
                    int background);
