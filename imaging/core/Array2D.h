// Typed arrays from the library allocator (zero-filled, released with FreeMemory), row-pointer views
// over an image, samplers of 1-, 8- and 24-bit images into 0/1 arrays, and converters to 8-bit bytes.
// Functions return 1 on success and 0 when the allocation fails; out values are then unchanged.
// Sizes are computed in 64 bits: a block of 2^32 bytes or more is refused.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// n zero cells.
template <typename T>
int Alloc1D(uint64_t n, T** out);

// One block: a table of `rows` row pointers, then rows * cols zero cells; row i starts i * cols
// cells after the table. One FreeMemory of the table releases everything.
template <typename T>
int Alloc2D(uint64_t rows, uint64_t cols, T*** out);

// A table of `viewRows` pointers into an image of `imageRows` rows of `stride` cells: pointer i
// addresses cell (left + stride * (top + i)). Refused (0, nothing made) unless the view lies inside
// the image: top + viewRows <= imageRows and left + viewCols <= stride.
template <typename T>
int Make2DView(T* base, uint64_t imageRows, uint64_t stride, T*** out, uint64_t viewRows, uint64_t viewCols,
               uint64_t top, uint64_t left);

inline int Alloc1D_ULong(uint64_t n, uint64_t** out) {
    return Alloc1D(n, out);
}
inline int Alloc1D_Long(uint64_t n, int64_t** out) {
    return Alloc1D(n, out);
}
inline int Alloc1D_Short(uint64_t n, int16_t** out) {
    return Alloc1D(n, out);
}
inline int Alloc1D_Int(uint64_t n, int32_t** out) {
    return Alloc1D(n, out);
}
inline int Alloc1D_Pointer(uint64_t n, void*** out) {
    return Alloc1D(n, out);
}
inline int Alloc1D_UChar(uint64_t n, unsigned char** out) {
    return Alloc1D(n, out);
}
inline int Alloc1D_Char(uint64_t n, char** out) {
    return Alloc1D(n, out);
}
inline int Alloc2D_ULong(uint64_t rows, uint64_t cols, uint64_t*** out) {
    return Alloc2D(rows, cols, out);
}
inline int Alloc2D_Long(uint64_t rows, uint64_t cols, int64_t*** out) {
    return Alloc2D(rows, cols, out);
}
inline int Alloc2D_Int(uint64_t rows, uint64_t cols, int32_t*** out) {
    return Alloc2D(rows, cols, out);
}
inline int Alloc2D_Char(uint64_t rows, uint64_t cols, char*** out) {
    return Alloc2D(rows, cols, out);
}

// FreeMemory of *p; the caller's pointer is not cleared. Always 1.
template <typename T>
int Free1D(T** p) {
    FreeMemory(*p);
    return 1;
}
template <typename T>
int Free2D(T*** p) {
    FreeMemory(*p);
    return 1;
}
inline int Free1D_ULong(uint64_t** p) {
    return Free1D(p);
}
inline int Free1D_Long(int64_t** p) {
    return Free1D(p);
}
inline int Free1D_Short(int16_t** p) {
    return Free1D(p);
}
inline int Free1D_Int(int32_t** p) {
    return Free1D(p);
}
inline int Free1D_Pointer(void*** p) {
    return Free1D(p);
}
inline int Free1D_UChar(unsigned char** p) {
    return Free1D(p);
}
inline int Free1D_Char(char** p) {
    return Free1D(p);
}
inline int Free2D_ULong(uint64_t*** p) {
    return Free2D(p);
}
inline int Free2D_Long(int64_t*** p) {
    return Free2D(p);
}
inline int Free2D_Int(int32_t*** p) {
    return Free2D(p);
}
inline int Free2D_Char(char*** p) {
    return Free2D(p);
}
inline int Free2D_UChar(unsigned char*** p) {
    return Free2D(p);
}

inline int Make2DView_UChar(unsigned char* base, uint64_t imageRows, uint64_t stride, unsigned char*** out,
                            uint64_t viewRows, uint64_t viewCols, uint64_t top, uint64_t left) {
    return Make2DView(base, imageRows, stride, out, viewRows, viewCols, top, left);
}
inline int Make2DView_Int(int32_t* base, uint64_t imageRows, uint64_t stride, int32_t*** out,
                          uint64_t viewRows, uint64_t viewCols, uint64_t top, uint64_t left) {
    return Make2DView(base, imageRows, stride, out, viewRows, viewCols, top, left);
}
inline int Make2DView_Long(int64_t* base, uint64_t imageRows, uint64_t stride, int64_t*** out,
                           uint64_t viewRows, uint64_t viewCols, uint64_t top, uint64_t left) {
    return Make2DView(base, imageRows, stride, out, viewRows, viewCols, top, left);
}

// Gray value of a colour pixel.
inline unsigned char GrayOf(unsigned r, unsigned g, unsigned b) {
    return static_cast<unsigned char>((19595u * r + 38470u * g + 7471u * b) >> 16);
}

// 0/1 arrays of (height / yStep) x (width / xStep) cells. Steps below 1 count as 1.
// 1-bit source, anchored at the bottom-right: cell (rows-1-m, cols-1-k) is the bit of pixel
// (width-1-k*xStep, height-1-m*yStep).
int BWTo2DArray(const unsigned char* image, unsigned char*** out, uint32_t width, uint32_t height,
                uint16_t yStep, uint16_t xStep);
// Cell (i, j) is 1 when the level of pixel (j*xStep, i*yStep) is above the threshold; threshold 0
// takes the automatic one. The level of a colour pixel is (R + G + B) / 3.
int ColorTo2DArray(const unsigned char* image, unsigned char*** out, uint32_t width, uint32_t height,
                   int threshold, uint16_t yStep, uint16_t xStep);
int GrayTo2DArray(const unsigned char* image, unsigned char*** out, uint32_t width, uint32_t height,
                  int threshold, uint16_t yStep, uint16_t xStep);
// Threshold level 0..255 from the histogram of the pixels at rows 0, yStep, ... and columns 0, xStep, ...
int ColorAutoThreshold(const unsigned char* image, uint32_t width, uint32_t height, uint16_t yStep,
                       uint16_t xStep);
int GrayAutoThreshold(const unsigned char* image, uint32_t width, uint32_t height, uint16_t yStep,
                      uint16_t xStep);

// 1-bit to bytes: ((width & ~7) / step) columns, (height / step) rows; 255 for a set bit, else 0.
int BWToByteArray(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                  uint32_t bytesPerLine, uint32_t* outCols, uint32_t* outRows, uint16_t step);
// 1-bit rows to gray rows of outWidth bytes: 0 for a set bit, 255 for a clear one and beyond the row.
int BWToGrayRows(const unsigned char* image, uint32_t bytesPerLine, unsigned char** out, uint32_t outWidth,
                 uint32_t rows);
// Gray of every step-th pixel both ways, anchored at the bottom-right. The pixel layout comes from
// InImage.ScanMode (4, 8 or 16); another mode (or no block) gives -4002 with nothing allocated.
long ColorToGraySubsample(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                          uint32_t* outCols, uint32_t* outRows, uint16_t step, const NIDATA* ni);
int RGBToGraySubsample(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                       uint32_t* outCols, uint32_t* outRows, uint16_t step);
// Gray values of width * lines packed RGB pixels.
int RGBLineToGray(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t lines);
// Every step-th pixel of an 8-bit image both ways, anchored at the bottom-right.
int GraySubsample(const unsigned char* image, uint32_t height, uint32_t width, unsigned char** out,
                  uint32_t* outRows, uint32_t* outCols, uint16_t step);
