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
