// Form-line removal: a candidate line measured position by position across its length, cut into
// segments of one thickness class, each measured for straightness and thickness, decided and repainted.
// Orientation 1: a horizontal line (positions are columns); 2: a vertical line (positions are rows).
#pragma once

#include <cstdint>

#include "flr/flrRecords.h"

// Position classes.
constexpr uint8_t kFlrPosEmpty = 0x1;
constexpr uint8_t kFlrPosSeveral = 0x2;
constexpr uint8_t kFlrPosMain = 0x4;
constexpr uint8_t kFlrPosSecond = 0x8;
constexpr uint8_t kFlrPosThinner = 0x10;
constexpr uint8_t kFlrPosBetween = 0x20;
constexpr uint8_t kFlrPosThicker = 0x40;
constexpr uint8_t kFlrPosHuge = 0x80;

// Segment flags.
constexpr uint16_t kFlrSegStraight = 0x1;
constexpr uint16_t kFlrSegSteady = 0x2;
constexpr uint16_t kFlrSegVisited = 0x8;
constexpr uint16_t kFlrSegEndsTouch = 0x10;
constexpr uint16_t kFlrSegProvisional = 0x20;
constexpr uint16_t kFlrSegProvisionalKept = 0x40;
constexpr uint16_t kFlrSegRemove = 0x80;
constexpr uint16_t kFlrSegShort = 0x100;
constexpr uint16_t kFlrSegNotSelected = 0x200;
constexpr uint16_t kFlrSegDecided = kFlrSegRemove | kFlrSegShort | kFlrSegNotSelected;

constexpr int32_t kFlrNoAngle = 0x1000000;
constexpr int32_t kFlrSegmentsPerPage = 100;

struct FLR_SEGMENT {
    int32_t inUse;
    int32_t chainState;
    int32_t length;
    int32_t start, end;  // along the axis, image coordinates, inclusive
    int32_t firstAngle, lastAngle;
    int32_t firstQuality, lastQuality;
    int32_t upperMean, lowerMean, mean;
    uint16_t flags;
    uint8_t cls;
    FLR_SEGMENT* next;
    FLR_SEGMENT* prev;
    FLR_SEGMENT* listNext;
};

struct FLR_SEGMENT_PAGE {
    FLR_SEGMENT nodes[kFlrSegmentsPerPage];
    int32_t used;
    FLR_SEGMENT_PAGE* next;
};

struct FLR_SEGMENT_LIST {
    FLR_SEGMENT* head;
    FLR_SEGMENT* tail;
};

struct FLR_SEGMENT_WORK {
    uint16_t mode;  // 0 whole object, 1 one line object, 2 partial object
    uint8_t* classes;
    int32_t* firstLast;  // firsts, then lasts, `length` apart
    int32_t capacity;
    int32_t length;
    int32_t axisStart, axisEnd;
    FLR_SEGMENT_PAGE page;
    FLR_SEGMENT_PAGE* current;
    FLR_SEGMENT* cursor;
    FLR_SEGMENT_LIST a, b, c;
    uint16_t histogram[kFlrHistogramBins];
    int32_t angle;
    uint64_t owner;
    int32_t allocMode;
};

void flr_InitSegmentWork(FLR_SEGMENT_WORK* work, uint64_t owner, int32_t mode);

int flr_MeasureThickness(const GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work,
                         const FLR_PARAMS* p, int32_t w0, int32_t w1, uint8_t lineValue, int orientation);
int flr_ThicknessRanges(int32_t resolution, const FLR_SEGMENT_WORK* work, FLR_PARAMS* p);
int flr_ClassifyPositions(const FLR_OBJECT* object, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                          int orientation);
int flr_ExtractSegments(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                        const FLR_OPTIONS* options, uint8_t lineValue, int orientation);
int flr_AddSegment(const GX_IMAGE* image, FLR_SEGMENT_WORK* work, const FLR_PARAMS* p, int32_t start,
                   int32_t end, uint8_t cls, int orientation);
void flr_ResetSegments(FLR_SEGMENT_WORK* work);
int flr_LinkSegmentPage(FLR_SEGMENT* first, int32_t count);
int flr_ListSegments(FLR_SEGMENT_WORK* work);
int flr_SortSegmentsByLength(FLR_SEGMENT_LIST* list, FLR_SEGMENT** first);
int flr_SegmentThickness(const FLR_SEGMENT_WORK* work, FLR_SEGMENT* segment);
int flr_FitSegmentEdges(const FLR_SEGMENT_WORK* work, FLR_SEGMENT* segment);
int flr_IsStraightSegment(int32_t resolution, const int32_t* firsts, const int32_t* lasts, int32_t n);
int flr_IsSteadyWidth(int32_t ignored, int32_t angle, const int32_t* firsts, const int32_t* lasts,
                      int32_t count);
int flr_SegmentEndsTouchLines(const GX_IMAGE* image, const FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                              int32_t start, int32_t end, const int32_t* firsts, const int32_t* lasts,
                              int32_t length, uint8_t mask, int orientation);
// Every candidate run of the object through measure, ranges, classification and extraction.
int flr_ProcessCandidateRuns(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, FLR_PARAMS* p,
                             const FLR_OPTIONS* options, uint8_t lineValue, int orientation);
int flr_ProcessIntervals(GX_IMAGE* image, FLR_OBJECT* object, FLR_SEGMENT_WORK* work, FLR_PARAMS* p,
                         const FLR_OPTIONS* options, uint8_t lineValue, const GX_NODELIST* intervals,
                         int orientation);
// Whether segments p-q and r-s overlap along each other; axes 1 x, 2 y.
int flr_SegmentsOverlap(GX_POINT p, GX_POINT q, GX_POINT r, GX_POINT s, int secondAxis, int firstAxis,
                        int* status);
int flr_CompareQualityDesc(const void* a, const void* b);
