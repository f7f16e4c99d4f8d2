// Image framework: seed fill of 8-connected objects in 8-bit work images, with the object's box and size.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// Repaints with `value` every pixel with (pixel & mask) != 0 that is 8-connected to the seed. The two
// seed lists (pairs of int32, mode 1 or 2) keep their storage and end empty. 0; -11 when value & mask is
// not 0 or a list has another mode; -24 when the seed does not match; -4 for a seed outside; -2.
int gx_FillByMask(int pool, GX_IMAGE* image, int32_t x, int32_t y, uint8_t mask, uint8_t value,
                  GX_REGION* region, GX_BUF* listA, GX_BUF* listB);
// The same for the pixels equal to the seed's value; -24 when `value` is that value.
int gx_FillByValue(int pool, GX_IMAGE* image, int32_t x, int32_t y, uint8_t value, GX_REGION* region,
                   GX_BUF* listA, GX_BUF* listB);
// gx_FillByValue on rows `width` bytes apart, the lists plain int32 arrays with capacities in bytes:
// list mode 1 grows them in the pool under `owner`, mode 8 works in scratch memory; another mode -4, a
// value equal to the seed's -5.
int gx_FillBytesByValue(int pool, uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                        uint8_t value, GX_REGION* region, int32_t** listA, int32_t* capacityA,
                        int32_t** listB, int32_t* capacityB, int listMode, uint64_t owner);
