// Acceptance tests of a shape match: the angle profile of the contour seen from its centre (radians,
// clockwise from up at angle 0, unwrapped along the contour) against the template's quantised profile,
// and the width / height ratio of the contour turned so that the ray from its centre to the matched point
// points down. Points are work-image pixels (x right, y down).
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"
#include "orientation/shape/AOShapeModel.h"

// 1 when a profile from the centroid (or one unit beside it on the line to P[B]), started within three
// points of B, lies within the template's profile limit; else 0.
int32_t AOCheckAngleProfile(const GX_POINT* P, int32_t n, GX_CENTROID* centroid, int32_t B,
                            const AOShapeTemplate& t);
// The smallest profile limit that AOCheckAngleProfile would accept with (INT32_MAX: none, or no memory).
int32_t AOAngleProfileNeed(const GX_POINT* P, int32_t n, GX_CENTROID* centroid, int32_t B,
                           const int8_t* profile, int32_t flag);
// 1 when the contour turned to one of the points B, B -+ 1, B -+ 2, B -+ 3 has its ratio within bounds.
int32_t AOCheckRotatedExtent(const GX_POINT* P, int32_t n, double cx, double cy, int32_t B,
                             const AOShapeTemplate& t);
// Width / height * 10000 of the contour turned to point T (centre cx, cy); false when T is on the centre,
// the turned contour is thinner than 2 or memory fails.
bool AORotatedRatio(const GX_POINT* P, int32_t n, double cx, double cy, int32_t T, double* ratio);

// The unwrapped angle profile from reference R (its centroid computed when not valid), starting at k: n
// doubles in `profile`. 0, -4, -5 (n = 0), -2.
int AOGetAngleProfile(double angle, const GX_POINT* P, int32_t n, GX_CENTROID* R, GX_BUF* profile, int32_t k,
                      int32_t flag);
// The profile restarted at s, continued across the wrap without a full-turn jump. 0, -4, -2.
int AORotateAngleProfile(const GX_BUF* profile, int32_t s, GX_BUF* out);
// m bytes from the profile by interpolation (value by value when it holds m values). 0 or -4.
int AOQuantizeProfile(uint8_t* out, int32_t m, double rangePos, double scalePos, double rangeNeg,
                      double scaleNeg, const GX_BUF* profile);

// Grows a buffer to `count` doubles through its mode (pool under its owner, else AllocateMemory).
bool AOGrowDoubles(GX_BUF* buffer, int32_t count);
