// Image framework: 1-bit pages unpacked into 8-bit work images and packed back, and small raster
// primitives. A set bit is white; an unpacked image holds 128 for a set bit and 0 for a clear one.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// Expands the 1-bit `source` into the 8-bit `target` of `targetBytesPerLine` bytes per row. The target's
// pixel block follows its mode (1 pool under its owner key, 2 AllocateMemory, other: the caller's block).
// `keepPolarity` 0 unpacks the inverted page; the source is never changed. 0, -2, -4.
int gx_UnpackBits(int pool, const GX_IMAGE* source, GX_IMAGE* target, int32_t targetBytesPerLine,
                  int keepPolarity);
// The same into a 24-bit image of three equal bytes per pixel.
int gx_UnpackBits24(int pool, const GX_IMAGE* source, GX_IMAGE* target, int32_t targetBytesPerLine,
                    int keepPolarity);

// Packs an 8-bit raster into 1-bit rows: values in [low, high] become black (0 bits), the rest and the
// padding white. Mode 1: `target` is a slot (void**) that is filled with a new block when null (owner key
// 2: AllocateMemory); modes 2 and 4: `target` is the block of `capacity` bytes (-13 when short). Another
// mode: -4.
int gx_PackBits(int pool, const uint8_t* source, int32_t width, int32_t height, uint32_t sourceBytesPerLine,
                uint32_t targetBytesPerLine, uint8_t low, uint8_t high, void* target, uint64_t capacity,
                int mode, uint64_t owner);

// 1-bit rows of (width + 7) / 8 bytes: a 1 bit where the pixel equals a (a == b) or lies in [a, b].
int gx_PackMatches(int pool, uint8_t** slot, int32_t* rowBytes, const uint8_t* pixels, int32_t width,
                   int32_t height, uint8_t a, uint8_t b, uint64_t owner);

// 255 where a pixel under a non-zero entry of the k x k mask lies outside (erode) or inside (dilate,
// value v) [low, high]; the outer ring uses its in-image neighbourhood without the mask.
int gx_RangeErode(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height, int low,
                  int high, const int32_t* mask, int32_t k, uint64_t owner);
int gx_RangeDilate(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height, int low,
                   int high, const int32_t* mask, int32_t k, uint8_t value, uint64_t owner);

// Edge marks (255) into zero-filled pool rasters of width x height.
int gx_RobertsRange(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot, int low,
                    int high, uint64_t owner);
int gx_RobertsEdge(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                   int threshold, uint64_t owner);
int gx_SobelEdge(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                 int threshold, uint64_t owner);
int gx_Gradient3x3(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                   const uint16_t* weights, int factor, int threshold, uint64_t owner);
int gx_Gradient2x2(int pool, const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot,
                   const uint16_t* weights, int factor, int threshold, uint64_t owner);

// `above` where the pixel is greater than t, else `below`.
int gx_Threshold(int pool, const uint8_t* pixels, uint8_t** slot, int32_t width, int32_t height, int16_t t,
                 uint8_t below, uint8_t above, uint64_t owner);

// 256 int32 counts. Mode 1: `target` is a slot (int32_t**) re-allocated to 1024 bytes; modes 2 and 4:
// `target` is the counts array of `capacity` bytes.
int gx_Histogram(int pool, const uint8_t* pixels, int32_t width, int32_t height, void* target,
                 uint32_t capacity, int mode, uint64_t owner);

// One byte per 3-byte pixel, weighted by c0..c2 in memory order and rounded. Mode 1: `target` is a slot
// (uint8_t**); modes 2 and 4: the buffer, *length its size.
int gx_ColorToGray(int pool, const uint8_t* pixels, void* target, int32_t* length, int mode, int32_t width,
                   int32_t height, int c0, int c1, int c2, uint64_t owner);

// Zhang-Suen thinning of the 0-valued object into a copy in *slot (AllocateMemory when empty).
int gx_Thin(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** slot);

// Counts per column (bit 0) and per row (bit 1) of pixels in [low, high].
int gx_RangeProfiles(int pool, const uint8_t* pixels, int32_t width, int32_t height, int32_t** columns,
                     int32_t** rows, int low, int high, int which, uint64_t owner);

void gx_RgbToHsi(uint8_t r, uint8_t g, uint8_t b, double* hue, double* saturation, double* intensity);
