// Form-line removal: the passes over a page's objects that decide, object by object, which ink is a form
// line and repaint it with the marks that packing turns white (removed) or keeps black.
#pragma once

#include <cstdint>

#include "flr/flrLineObjects.h"
#include "flr/flrRecords.h"
#include "flr/flrSegments.h"

// Object classes.
constexpr int32_t kFlrClassHorizontal = 1;
constexpr int32_t kFlrClassVertical = 2;
constexpr int32_t kFlrClassHorizontalCarrier = 4;
constexpr int32_t kFlrClassVerticalCarrier = 8;
constexpr int32_t kFlrClassBoth = 16;
constexpr int32_t kFlrClassWhole = 32;

// Status logged for a candidate count the analysis does not handle.
constexpr int kFlrUnhandledCount = -4000;

int flr_WholeImagePass(GX_IMAGE* image, FLR_PARAMS* p, const FLR_OPTIONS* options, FLR_LINE_LIST* lines);

// One pass's working records, shared by the nested passes.
struct FLR_PASS {
    GX_IMAGE* image;
    FLR_PARAMS* p;
    const FLR_OPTIONS* options;
    FLR_LINE_LIST* lines;
    FLR_SEGMENT_WORK* work;
    FLR_WORKBUFS bufs;
    GX_NODELIST runs;
    GX_NODELIST gaps;
    int32_t parts;
    uint64_t key;
};

int flr_WholeObjectPass(FLR_PASS* pass, int32_t seedX, int32_t seedY, FLR_OBJECT* object, uint8_t label);
int flr_PartialObjectPass(FLR_PASS* pass, int32_t left, int32_t right, int32_t top, int32_t bottom,
                          uint8_t value, uint8_t label, FLR_OBJECT* object, int depth);
// 1 when two sub-bands of the widest gap between runs differ (status -11 without such a gap).
int flr_CompareGapBands(const FLR_OBJECT* object, const GX_IMAGE* image, const GX_NODELIST* runs,
                        const GX_NODELIST* gaps, uint8_t mask, int orientation, int* status);
