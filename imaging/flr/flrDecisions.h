// Form-line removal: which segments of a candidate line are lines (removed, kept short, kept for an
// orientation not asked for), and bands across a line's ends that tell whether other lines cross there.
#pragma once

#include <cstdint>

#include "flr/flrRecords.h"
#include "flr/flrSegments.h"

struct FLR_INTERVAL {
    int32_t lo, hi;
};

// A band of intervals along x (direction 1, intervals are rows) or along y (direction 2, columns).
struct FLR_BAND {
    int32_t firstAlong;
    int32_t lastAlong;
    int32_t anchorX, anchorY;
    int32_t anchorIndex;
    FLR_INTERVAL* intervals;
    int32_t capacity;  // bytes
    int32_t lastIndex;
    uint64_t owner;
    int32_t mode;
    int32_t built;
    int32_t direction;
    int32_t valid;
    int32_t angle;
};

void flr_InitBand(FLR_BAND* band, uint64_t owner, int32_t mode);

int flr_DecideSegments(const GX_IMAGE* image, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                       const FLR_OPTIONS* options, int orientation, FLR_BAND* band1, FLR_BAND* band2);
int flr_CheckLineCoverage(FLR_SEGMENT_WORK* work);
int flr_BuildBand(const GX_IMAGE* image, int32_t before, int32_t after, FLR_BAND* band, int32_t halfWidth);
int flr_BandReach(const GX_IMAGE* image, const FLR_PARAMS* p, const FLR_BAND* band, uint8_t mask);
// 1 when marks cross both bands; 0 otherwise, with status -2 when a band could not be allocated.
int flr_HasCrossLinesAtEnds(const GX_IMAGE* image, const FLR_PARAMS* p, int32_t halfWidth, FLR_BAND* band1,
                            FLR_BAND* band2, uint8_t mask, int* status);
int flr_ObjectEndsCrossed(const GX_IMAGE* image, FLR_OBJECT* object, const FLR_SEGMENT_WORK* work,
                          const FLR_PARAMS* p, uint8_t lineValue, FLR_BAND* band1, FLR_BAND* band2,
                          int orientation, int* status);
