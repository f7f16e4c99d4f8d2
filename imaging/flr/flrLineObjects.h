// Form-line removal: objects that are one straight line, and the sweep of ruled areas that removes the
// line pixels only along stretches where the space between the lines is free of writing.
#pragma once

#include <cstdint>

#include "flr/flrRecords.h"
#include "flr/flrSegments.h"
#include "framework/gxNodeList.h"

// Seed-fill stacks and filter buffers of a pass.
struct FLR_WORKBUFS {
    GX_BUF bufs[9];
    uint64_t owner;
};

void flr_InitWorkBufs(FLR_WORKBUFS* set, uint64_t owner, int32_t mode);

// The object's pixels of `value` projected along and across the angle into its projections and profiles.
int flr_ObjectSlantProjection(const GX_IMAGE* image, FLR_OBJECT* object, int32_t angle, uint8_t value,
                              int which);
// Copies and smooths both projections, and sets the border flags.
int flr_FilterProjections(const GX_IMAGE* image, FLR_OBJECT* object, FLR_WORKBUFS* bufs);

int flr_ThinLineObjectPass(GX_IMAGE* image, FLR_SEGMENT_WORK* work, FLR_PARAMS* p, int32_t seedX,
                           int32_t seedY, FLR_OBJECT* object, uint8_t lineValue, FLR_LINE_LIST* lines,
                           FLR_WORKBUFS* bufs, int orientation, const FLR_OPTIONS* options);

// The de-skewed frame of an object: along the lines and across them (projection bins).
int flr_SweepFreeStretches(GX_IMAGE* image, FLR_OBJECT* object, const FLR_SEGMENT_WORK* work,
                           const FLR_PARAMS* p, const FLR_OPTIONS* options, uint8_t value, GX_NODELIST* runs,
                           GX_NODELIST* gaps, int orientation);
int flr_ListRunsAndGaps(const FLR_OBJECT* object, int32_t acrossSize, GX_NODELIST* runs, GX_NODELIST* gaps,
                        int orientation);
int flr_IntersectIntervals(const GX_NODELIST* a, const GX_NODELIST* b, GX_NODELIST* out);
int flr_ZeroStretches(GX_NODELIST* list, int32_t base, const int16_t* counters, int32_t n);
int flr_CheckStretchLength(int32_t c, int32_t d, const GX_NODELIST* stretches, int32_t angle,
                           const FLR_PARAMS* p, const FLR_OPTIONS* options, uint8_t orientationBit,
                           uint8_t* mark);
