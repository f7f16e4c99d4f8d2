// Image framework: a one-pass raster contour tracer, grouping of outer contours with their holes,
// point lists, text formatting safe for format strings, and owner set-up of work records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "framework/gxTypes.h"

// One traced contour: the box of the pixels it encloses (inclusive), kind 1 outer or 0 hole, and its
// points (pixel corners, in order) in two AllocateMemory arrays.
struct GX_CONTOUR {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    int32_t kind;
    int32_t width;
    int32_t height;
    int32_t count;
    int32_t* xs;
    int32_t* ys;
};

// Traces every outer contour (of 8-connected objects, bytes not 0) and every hole (4-connected
// background enclosed by an object). The arrays come from AllocateMemory (gx_FreeContours). 0, -2, -4.
int gx_TraceContours(const uint8_t* raster, int32_t width, int32_t height, GX_CONTOUR** outers,
                     int32_t* outerCount, GX_CONTOUR** holes, int32_t* holeCount, int32_t* largestOuter,
                     int32_t* largestHole);
void gx_FreeContours(GX_CONTOUR* contours, int32_t count);

// A contour's box and its points as (x, y) pairs.
struct GX_CONTOURCOPY {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    int32_t count;
    int32_t* points;
};

constexpr int kGxGroupHoles = 20;

struct GX_CONTOURGROUP {
    GX_CONTOURCOPY* outer;
    int32_t holesCounted;
    int32_t holesStored;
    GX_CONTOURCOPY* holes[kGxGroupHoles];
};

// One group per outer contour within the size limits, with copies of the holes (within their limits)
// whose boxes lie inside its box. 0, -2, -4 (no outer contour).
int gx_GroupContours(int pool, GX_CONTOURGROUP** groups, int32_t* groupCount, const GX_CONTOUR* outers,
                     int32_t outerCount, int32_t maxWidth, int32_t maxHeight, const GX_CONTOUR* holes,
                     int32_t holeCount, int32_t maxHoleWidth, int32_t maxHoleHeight);
void gx_FreeContourGroups(GX_CONTOURGROUP** groups, int32_t count);

// 8-bit: every pixel into the first histogram; 24-bit: each byte into its histogram (missing ones
// skipped). Each histogram given holds at least 256 counters (-13). -4 for a missing first one.
int gx_ChannelHistograms(const GX_IMAGE* image, int32_t* first, int32_t firstLength, int32_t* second,
                         int32_t secondLength, int32_t* third, int32_t thirdLength);

// One AllocateMemory node per pair; null for no pairs or when memory fails.
GX_NODE* gx_PointListFromPairs(const int32_t* pairs, int32_t count);
void gx_FreePointList(GX_NODE** head);

// Formats into `buffer` with every percent sign doubled; null for capacity 0.
char* gx_Format(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
wchar_t* gx_FormatWide(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);

void gx_InitImageOwner(GX_IMAGE* image, uint64_t owner, int32_t mode);
void gx_InitBufOwner(GX_BUF* buffer, uint64_t owner, int32_t mode);
