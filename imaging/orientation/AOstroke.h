// Stroke records and the stroke analysis of one character image for the Chinese-text orientation:
// planes and tracers (TraceStrokes), measurement and filing (MeasureStroke), diagonal end context
// (CheckStrokeEnd), quarter turns of the records (RotateAOWord), the upright decision
// (DecideWordOrientation) and the per-character driver (StrokeProc). A point is (x, y) = (row, column)
// of the character frame, both 0..255; image bytes are 0 ink, 255 paper, 128 outside the page.
#pragma once

#include <cstdint>

constexpr int kAOStrokePoints = 200;
constexpr int kAOStrokeCapacity = 1000;
constexpr int kAOWordListCapacity = 200;

// End flag bits of a diagonal stroke.
constexpr uint8_t kAOHRight = 0x01;
constexpr uint8_t kAOVAbove = 0x04;
constexpr uint8_t kAOHLeft = 0x10;
constexpr uint8_t kAOVBelow = 0x40;

struct AOStroke {
    uint8_t list_x[kAOStrokePoints];
    uint8_t list_y[kAOStrokePoints];
    uint8_t maxX, maxY, minX, minY;
    uint8_t ori;
    uint8_t startFlags, endFlags;
    int32_t index;
    double slant;
    double bulge;
    double bulgeOffset;
    int32_t peakX, peakY, peakIndex;
    uint8_t curveType;
    int32_t crossX[10];
    int32_t crossY[20];
    int32_t crossCount;
    int32_t spare;
    int32_t length;
    int32_t leftArea[kAOStrokePoints], rightArea[kAOStrokePoints];
    int32_t turnedLeftArea[kAOStrokePoints], turnedRightArea[kAOStrokePoints];
    int32_t stepsDownLeft[kAOStrokePoints], stepsDownRight[kAOStrokePoints], stepsStraight[kAOStrokePoints];
    int32_t inkRight[kAOStrokePoints];
    int32_t widestIndex;
    int32_t count;
};

// Points of a stroke: first, last (count - 1), middle (count / 2) and quarter (count / 4), clamped to
// the record.
inline int AOPointAt(const AOStroke&, int i) {
    return i < 0 ? 0 : i >= kAOStrokePoints ? kAOStrokePoints - 1 : i;
}
inline int AOX0(const AOStroke& s) {
    return s.list_x[0];
}
inline int AOY0(const AOStroke& s) {
    return s.list_y[0];
}
inline int AOXL(const AOStroke& s) {
    return s.list_x[AOPointAt(s, s.count - 1)];
}
inline int AOYL(const AOStroke& s) {
    return s.list_y[AOPointAt(s, s.count - 1)];
}
inline int AOXM(const AOStroke& s) {
    return s.list_x[AOPointAt(s, s.count / 2)];
}
inline int AOYM(const AOStroke& s) {
    return s.list_y[AOPointAt(s, s.count / 2)];
}
inline int AOXQ(const AOStroke& s) {
    return s.list_x[AOPointAt(s, s.count / 4)];
}

struct AOWord {
    int32_t risingType1[kAOWordListCapacity], risingType1Count;
    int32_t fallingType1[kAOWordListCapacity], fallingType1Count;
    int32_t risingOther[kAOWordListCapacity], risingOtherCount;
    int32_t fallingOther[kAOWordListCapacity], fallingOtherCount;
    int32_t longestH, longestV, longestRising, longestFalling;
    int32_t longest;
    int32_t reserved;
    int32_t density;
    uint8_t cellCounts[3][3][4];
    uint8_t sideCounts[4][4];
    int32_t rowCut1, rowCut2, colCut1, colCut2;
};

void InitialAOWord(AOWord* word);
void InitialStroke(AOStroke* stroke, int minDefault);
// Slope (column change per row) and intercept of the least-squares line through n pairs; 90 and slope
// 1000 when degenerate, else 0.
int FitStrokeLine(const uint8_t* xs, const uint8_t* ys, int step, int n, double* slope, double* intercept);
void MeasureStroke(AOStroke* stroke, int maxX, int maxY, int minX, int minY, int count, int reserved,
                   AOWord* word, int frameW, int penWidth);

// End bits of one end of the diagonal `cur`; `grid` holds (winH + 1) * (winW + 1) bytes of scratch.
void CheckStrokeEnd(const uint8_t* image, const uint8_t* H5, const uint8_t* V6, const uint8_t* D7,
                    const uint8_t* D8, int stride, int W, int H, const AOStroke* strokes, int nHV,
                    const AOStroke* cur, int tipR, int tipC, int winTop, int winLeft, int winH, int winW,
                    uint8_t* flags, uint8_t* grid);

// Fills the strokes and the word from a W x H frame; `work` holds 10 * H * stride bytes. Always 0.
int TraceStrokes(uint8_t* image, uint8_t* work, AOStroke* strokes, uint32_t* count, AOWord* word, int W,
                 int H, int stride, int penWidth, int num);

// The quarter-turned copy (x, y) -> (m - y, x) of `count` strokes and of their word.
void RotateAOWord(const AOStroke* src, AOStroke* dst, const AOWord* srcWord, AOWord* dstWord, int count,
                  int reserved, int m);

// 1 with *angle (0, 90, 180, 270) when the copy of a columns by b rows is decided, else 0.
int DecideWordOrientation(const AOStroke* strokes, const AOWord* word, int count, int a, int b, int variant,
                          int* angle);

// The votes entry of copy k (0..3) decided at angle d: ((360 - 90 k - d) mod 360) / 90.
int AOStrokeVotesIndex(int copy, int angle);

// The four stroke tables of StrokeProc (the traced one and its three quarter turns), 7.8 MB each, kept
// across the characters of a page; ok() is false when one could not be allocated.
struct AOStrokeCopies {
    AOStrokeCopies();
    ~AOStrokeCopies();
    AOStrokeCopies(const AOStrokeCopies&) = delete;
    AOStrokeCopies& operator=(const AOStrokeCopies&) = delete;
    bool ok() const;
    AOStroke* copy[4] = {};
};

// StrokeProc on tables the caller keeps: 0 when they are missing.
int StrokeProcWith(const AOStrokeCopies& copies, uint8_t* image, uint8_t* scratch, int penWidth, int frameW,
                   int frameH, int stride, AOWord* word, int32_t* votes, int num);

// Traces, turns and judges one character: 1, 4, 3, 2 when copy 0, 1, 2, 3 was the last decided, else 0;
// 3 votes per decided copy in votes[0..3] (page angles 0, 270, 180, 90).
int StrokeProc(uint8_t* image, uint8_t* spare, uint8_t* scratch, int width, int height, int stride0,
               int penWidth, int frameW, int frameH, int stride, AOWord* word, int32_t* votes, int num);
