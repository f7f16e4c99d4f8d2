// Form-line removal: candidate bitmaps over an object's projections, their runs, gaps and coverage, and
// small neighbourhood tests on the work image.
// Projection kind 1: onto the horizontal axis (per column, vertical-line candidates); 2: onto the
// vertical axis (per row, horizontal-line candidates).
#pragma once

#include <cstdint>

#include "flr/flrRecords.h"

// Work-image marks.
constexpr uint8_t kFlrInk = 0;
constexpr uint8_t kFlrObject = 1;
constexpr uint8_t kFlrKept = 16;
constexpr uint8_t kFlrLineKept = 32;
constexpr uint8_t kFlrLineRemoved = 64;
constexpr uint8_t kFlrWhite = 128;

// Marks positions i - before .. i + after of every count above the threshold.
int flr_MarkCandidates(const GX_BUF* projection, FLR_CANDIDATE_MAP* map, int32_t threshold, int32_t before,
                       int32_t after);
int flr_NextCandidateRun(const FLR_OBJECT* object, int32_t from, int32_t* start, int32_t* end, int kind);
int flr_FillCandidateRange(FLR_CANDIDATE_MAP* map, int32_t iStartIndex, int32_t iEndIndex, uint8_t value);
int flr_CountCandidateRuns(FLR_OBJECT* object, int kind);
int flr_CandidateGaps(FLR_OBJECT* object, int kind);
int flr_CopyProjection(FLR_OBJECT* object, int kind);
int32_t flr_ProjectedExtent(FLR_OBJECT* object, int kind, int32_t angle);
int flr_SetBorderFlags(const GX_IMAGE* image, FLR_OBJECT* object);
int flr_CandidateCoverage(const GX_IMAGE* image, const FLR_OBJECT* object, int32_t start, int32_t end,
                          int32_t angle, uint8_t mask, const GX_BUF* offsets, int kind, const FLR_PARAMS* p);
int32_t flr_ProjectedLength(int32_t length, int32_t angle);

struct FLR_STATS {
    int32_t minimum, mean, maximum;
};
int flr_RunGapStats(const FLR_CANDIDATE_MAP* map, FLR_STATS* runs, FLR_STATS* gaps);
int flr_IsDensePattern(const FLR_OBJECT* object, const FLR_PARAMS* p);
int flr_IsConcentrated(const GX_BUF* projection, int32_t window);
int flr_HasEndPeaks(int32_t resolution, const GX_BUF* a, const GX_BUF* b, const FLR_OBJECT* object,
                    const FLR_PARAMS* p, int kind);
int flr_EndsTouchRemoved(const GX_IMAGE* image, const FLR_OBJECT* object, int orientation);
int flr_RecolourBox(GX_IMAGE* image, int32_t left, int32_t right, int32_t top, int32_t bottom, uint8_t mask,
                    uint8_t value);
int flr_HasMarkNearby(const GX_IMAGE* image, int32_t x, int32_t y, int32_t mm, int32_t step, uint8_t mask,
                      int mode);
int flr_DominantNeighbourMark(const GX_IMAGE* image, const FLR_OBJECT* object, uint8_t value, uint8_t mask);
