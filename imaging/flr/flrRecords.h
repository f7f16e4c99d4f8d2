// Form-line removal: thresholds, options, the object record and the chunked lists of recorded lines,
// line groups and group frames.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

// Line kinds selected for removal.
constexpr uint8_t kFlrKindHorizontal = 0x1;
constexpr uint8_t kFlrKindVertical = 0x2;

struct FLR_OPTIONS {
    uint8_t lineKinds;
    int32_t minLength;  // pixels, -1 = none
};

// Thresholds in pixels at the page's resolution (d x (10 x mm) / 254, truncated or rounded with +127).
struct FLR_PARAMS {
    int32_t iSmallObjWidth;
    int32_t iSmallObjHeight;
    int32_t iWholeObjMargin;
    int32_t iLen2mmA;
    int32_t iLen2mmB;
    int32_t iMaxLineGap;
    int32_t iLen1mm;
    int32_t iThinLimitPlus2;
    int32_t iThinLimit;
    int32_t iPercent80;
    int32_t iLen2mmRound;
    int32_t iShortLine;
    int32_t iLen8mm;
    int32_t iLen1mmB;
    int32_t iCount20;
    int32_t iLen3p2mm;
    int32_t iAngle3200;
    int32_t iAngle3600;
    int32_t iUnused1;
    int32_t iUnused2;
    int32_t iPercent86;
    int32_t iPercent90;
    int32_t iPercent92;
    int32_t iZero;
    int32_t iSpeckRadiusMm;
    int32_t iMaxPartCount;
    int32_t iLen3mm;
    int32_t iObjectExtent;
    int32_t iMainThickUpper;
    int32_t iMainThickLower;
    int32_t iSecondThickUpper;
    int32_t iSecondThickLower;
    int32_t iMaxMainUpper;
    int32_t iMinMainLower;
    int32_t iMaxSecondUpper;
    int32_t iMinSecondLower;
    int32_t iLineRecordMaxLen;
    int32_t iLineRecordMaxWidth;
};

// Millimetres (in tenths) at `resolution`: truncated, or rounded when `round`.
int32_t flr_Tenths(int32_t resolution, int32_t tenthsOfMm, bool round);
FLR_PARAMS flr_MakeParams(int32_t resolution);
// Caller kinds 1 horizontal, 2 vertical, 3 both; length at 300 dpi (-1: no minimum).
FLR_OPTIONS flr_MakeOptions(int lineKinds, int16_t length300, int32_t resolution);

// Candidate bitmap over one projection: one byte per position, 1 at a candidate.
struct FLR_CANDIDATE_MAP {
    GX_BUF gx_s_Buf;
};

constexpr int kFlrAngles = 12;
constexpr int kFlrHistogramBins = 80;

// One connected object under examination.
struct FLR_OBJECT {
    int32_t left, right, top, bottom;
    int32_t count;
    int32_t width, height;
    int32_t classCode;
    int32_t thickness;
    int32_t recoloured;
    int32_t borderFlags;
    int16_t flags;
    int32_t angles[kFlrAngles];
    int32_t angleCount;
    GX_BUF projHor;  // onto the horizontal axis: one count per column
    GX_BUF projVer;  // onto the vertical axis: one count per row
    GX_BUF filtHor;  // working copies
    GX_BUF filtVer;
    GX_BUF rowOffsets;  // per row: column shift
    GX_BUF colOffsets;  // per column: row shift
    FLR_CANDIDATE_MAP mapHor;
    FLR_CANDIDATE_MAP mapVer;
    int32_t iNumOfCandidateLines_ProjectToHorAxis;
    int32_t iNumOfCandidateLines_ProjectToVerAxis;
    int32_t strongHor, strongVer;
    int32_t maxGapHor, minGapHor, maxGapVer, minGapVer;
    int32_t extentX, extentY;
    GX_BUF spare[4];
    uint16_t histogram[kFlrHistogramBins];
    uint64_t owner;
    int32_t mode;
};

void flr_InitObject(FLR_OBJECT* object, uint64_t owner, int32_t mode);
void flr_ResetObject(FLR_OBJECT* object);

// Chunk of a form-line list.
struct FLR_CHUNK {
    void* entries;
    uint32_t capacity;
    uint32_t used;
    FLR_CHUNK* next;
};

// Chunked list with `N` inline entries; entries carry their own `next`.
template <typename Entry, uint32_t N>
struct FLR_CHUNKED {
    static constexpr uint32_t kInline = N;
    Entry entries[N];
    Entry* head;
    Entry* tail;
    FLR_CHUNK first;
    FLR_CHUNK* current;
    int32_t count;
    uint32_t ready;
    uint64_t owner;
    int32_t mode;
};

struct FLR_LINE {
    int32_t angle;
    int32_t recoloured;
    int32_t seedX, seedY;
    int32_t left, right, top, bottom;
    FLR_LINE* next;
};

struct FLR_RANGE {
    int32_t first, last;
    FLR_RANGE* next;
};

using FLR_LINE_LIST = FLR_CHUNKED<FLR_LINE, 100>;
using FLR_POINT_LIST = FLR_CHUNKED<FLR_RANGE, 5>;

struct FLR_LINE_GROUP {
    FLR_LINE_LIST lines;
    FLR_LINE_GROUP* next;
};

struct FLR_GROUP_FRAME {
    int32_t direction;
    FLR_LINE* lines;  // copies (next unused)
    int32_t lineCount;
    int32_t minX, maxX, minY, maxY;
    FLR_POINT_LIST ranges;
    GX_BUF offsets;
    FLR_GROUP_FRAME* next;
};

struct FLR_LIST_HEAD {
    void* first;
    void* last;
    uint64_t owner;
    int32_t mode;
};

void flr_InitListHead(FLR_LIST_HEAD* head, uint64_t owner, int32_t mode);
void flr_InitLineList(FLR_LINE_LIST* list, uint64_t owner, int32_t mode);
void flr_InitPointList(FLR_POINT_LIST* list, uint64_t owner, int32_t mode);
// A zeroed entry at the tail, or null with *status -3, -4, -11 or -2. Selector 2 grows by 100 (lines)
// or 5 (ranges), any other by `growth`.
FLR_LINE* flr_AddLine(int pool, FLR_LINE_LIST* list, int selector, int32_t growth, int* status);
FLR_RANGE* flr_AddPoint(FLR_POINT_LIST* list, int selector, int32_t growth, int* status);
// Empties the list keeping its chunks.
void flr_ClearLineList(FLR_LINE_LIST* list);
// Appends copies of the source's lines in order; 0 or the first failure.
int flr_MergeLineLists(FLR_LINE_LIST* target, const FLR_LINE_LIST* source);

// A zeroed group linked after the last one (pool 1, the head's owner); -2 when memory fails.
int flr_AppendGroup(FLR_LIST_HEAD* head);
// -11 when the group is not in the chain.
int flr_UnlinkGroup(FLR_LIST_HEAD* head, FLR_LINE_GROUP* group);
FLR_GROUP_FRAME* flr_AppendGroupFrame(FLR_LIST_HEAD* head);
// Re-allocates the frame's copies to `count` zeroed lines (mode 1 pool 1, 2 AllocateMemory, else null).
FLR_LINE* flr_ResizeLineCopies(FLR_GROUP_FRAME* frame, int32_t count, uint64_t owner, int32_t mode);
