// Contour sets: the 8-connected boundaries of the objects of a byte mask (non-zero = object), traced by
// Moore-neighbour following with Jacob's stopping rule, kept as outer (kind 1) and inner (kind 5) records
// over one point buffer. Results are signed 64-bit: 0, -4001 memory, -1 a full buffer without growth.
#pragma once

#include <cstdint>

struct SCPoint {
    int32_t x;
    int32_t y;
};

struct SCContour {
    uint8_t kind;
    SCPoint* points;
    int64_t pointCount;
    int64_t left;
    int64_t right;
    int64_t top;
    int64_t bottom;
    int64_t centreX;
    int64_t centreY;
    int64_t width;
    int64_t height;
    SCContour** outerInside;
    int64_t outerInsideCount;
    SCContour** innerInside;
    int64_t innerInsideCount;
};

struct SCContourSet {
    SCPoint* points;
    int64_t pointsInUse;
    int64_t pointCapacity;
    SCContour* outer;
    int64_t outerCount;
    int64_t outerCapacity;
    SCContour* inner;
    int64_t innerCount;
    int64_t innerCapacity;
    SCContour** nesting;
    int64_t nestingCount;
    int64_t nestingCapacity;
};

constexpr uint8_t kSCOuter = 1;
constexpr uint8_t kSCInner = 5;

int64_t SCInitContourSet(SCContourSet* set, int64_t pointCapacity, int64_t outerCapacity,
                         int64_t innerCapacity);
int64_t SCFreeContourSet(SCContourSet* set);
int64_t SCTraceContours(uint8_t* mask, int64_t width, int64_t height, bool growth, SCContourSet* set);
int64_t SCTraceContoursFiltered(uint8_t* mask, int64_t width, int64_t height, bool growth, SCContourSet* set,
                                int64_t minPoints, int64_t maxPoints, int64_t outerMinWidth,
                                int64_t outerMaxWidth, int64_t outerMinHeight, int64_t outerMaxHeight,
                                int64_t innerMinWidth, int64_t innerMaxWidth, int64_t innerMinHeight,
                                int64_t innerMaxHeight, int64_t keepTop, int64_t keepBottom, int64_t keepLeft,
                                int64_t keepRight, int64_t dropTop, int64_t dropBottom, int64_t dropLeft,
                                int64_t dropRight);
int64_t SCAppendContour(SCPoint* points, int64_t pointCount, int64_t left, int64_t right, int64_t top,
                        int64_t bottom, uint8_t kind, bool growth, SCContourSet* set);
int64_t SCRemoveContour(uint8_t kind, int64_t index, SCContour* contour, SCContourSet* set);
void SCContourBounds(const SCPoint* points, int64_t pointCount, int64_t* left, int64_t* right, int64_t* top,
                     int64_t* bottom);
int64_t SCFollowContour(int64_t startX, int64_t startY, const uint8_t* mask, int64_t width, uint8_t* marks,
                        const int64_t* offsets, int32_t startDirection, bool growth, SCContourSet* set);

// Set extras. SCPointInContour: 0 on the chain, -1 inside, 1 outside. SCBuildContourNesting lists, for every
// contour, the outer and inner contours lying inside it (0 or -4001). SCFormatContourStats: the text's
// length, or `size` when it was cut to size − 1 characters. SCTraceBoundary follows one boundary from (x, y)
// into the caller's list (grown by 65536 points when allowed): the point count with the closing return, 0
// from a background pixel, -4001, -4003 for a null address, -4005 when the start is not on an upper
// (direction 1) or lower (5) boundary.
int64_t SCClearContourSet(SCContourSet* set);
int64_t SCPointInContour(int32_t x, int32_t y, const SCPoint* points, int64_t pointCount);
int64_t SCBuildContourNesting(SCContourSet* set);
void SCDrawContours(uint8_t* image, int64_t width, int64_t height, const SCContourSet* set,
                    const uint8_t outerColour[3], const uint8_t innerColour[3]);
int64_t SCFormatContourStats(const SCContourSet* set, char* text, int64_t size);
int64_t SCTraceBoundary(int64_t x, int64_t y, const uint8_t* mask, int64_t width, int64_t height,
                        int32_t startDirection, SCPoint** list, int64_t* count, int64_t* capacity,
                        bool growth);
