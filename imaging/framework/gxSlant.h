// Image framework: projections of a rectangle along a slanted direction and its perpendicular, and
// sheared copies that make the slanted direction axis-parallel. Angles in 1/1000 degree.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// The angle taken into [0, 180000).
int32_t gx_NormalizeAngle(int32_t angle);

// Which bit 0: the horizontal-axis profile along the near-vertical direction (one offset per row); bit 1:
// the vertical-axis profile along the near-horizontal direction (one offset per column). Count mode 1
// counts pixels with (pixel & mask) != 0, mode 2 those with (pixel & mask) == 0. Buffers grow in the pool
// under their own keys. 0, -2, -4.
int gx_SlantProjection(int pool, const GX_IMAGE* image, const GX_REGION* rect, int32_t angle, uint8_t mask,
                       int countMode, GX_BUF* horizontal, GX_BUF* horizontalShifts, GX_BUF* vertical,
                       GX_BUF* verticalShifts, int which);

// Copies the rectangle of the 8-bit source into the target's storage, sheared by the angle; the shift
// table (or none) receives the per-column or per-row offsets. 0; -4 (null target, a buffer that must
// grow with a mode other than 1 and 2); -3 for a source that is not 8-bit; -2.
int gx_ShearCopy(int pool, const GX_IMAGE* source, const GX_REGION* rect, int32_t angle, GX_IMAGE* target,
                 GX_BUF* shifts, uint8_t fill);

// One plain output array of the byte-raster twins: its slot, capacity in bytes, mode (1 grown in the
// pool under the owner key, 2 and 4 the caller's, 8 scratch released on return) and entry count out.
struct GX_ARRAYOUT {
    int32_t** slot;
    int32_t* capacity;
    int mode;
    int32_t* count;
};

// gx_SlantProjection on a plain byte raster, counting pixels equal to `value` (count mode 1) or different
// from it (2). Outputs: horizontal-axis profile, its shifts, vertical-axis profile, its shifts. -13 for
// a caller's array too small, -4 for another mode.
int gx_SlantProjectionBytes(int pool, const uint8_t* pixels, int32_t bytesPerLine, const GX_REGION* rect,
                            int32_t angle, uint8_t value, int countMode, const GX_ARRAYOUT outputs[4],
                            int which, uint64_t owner);

// gx_ShearCopy of a whole raster of rows `width` bytes long into *target (mode as GX_ARRAYOUT's, -2 for a
// caller's block too small), with the target's size and the shift table out.
int gx_ShearCopyBytes(int pool, const uint8_t* pixels, int32_t width, int32_t height, int32_t angle,
                      uint8_t** target, int32_t* targetLength, int targetMode, int32_t* targetWidth,
                      int32_t* targetHeight, int32_t** shifts, int32_t* shiftCapacity, int shiftMode,
                      uint8_t fill, uint64_t owner);
