// The stroke module's own tools beside the Chinese-text analysis: stroke completion and copying, the
// anticlockwise connection and decomposition tracers, integration and class typing of joints, section
// measures and shape tests, the direction run coding of a stroke image, the debug sketches and the
// turned-window helpers. No entry point calls them. A point is (x, y) = (row, column), as in AOStroke.
#pragma once

#include <cstdint>

#include "orientation/AOstroke.h"

// Completion and copying: box and count, then slant (row change per column, 1000 for one column) and
// direction class.
void AssignStroke(AOStroke* stroke, int maxX, int maxY, int minX, int minY, int count, int pos);
void AssignStrokeOri(AOStroke* stroke, int pos);
// The class of a stroke of more than four points, or of four or fewer with distinct reference columns,
// for a given slant (the refinements compare point 0 with point count - 2).
uint8_t AOStrokeOriOfSlant(const AOStroke* stroke, double slant);
void CopyStroke(AOStroke* dst, const AOStroke* src);
void CopyStrokeEx(AOStroke* dst, const AOStroke* src, int start, int end);

// Connection by direction: walks the plane (255 free, 128 taken, 60 and 20 start marks) from startPixel
// at (x0, y0); 0 no stroke, 1 or 2 the shape class. The plane is addressable from column 0 to `width`
// and from row 0 to `height`.
int strokeConnectByUnClock(uint8_t* startPixel, int x0, int y0, int width, int height, int stride,
                           AOStroke* stroke);
// 1 when the stroke runs on smoothly through point k, 0 at a break.
int strokePointCheck(const AOStroke* stroke, int k);

// A joint or end-meeting entry of the integration.
struct AOStrokeCode {
    uint8_t code;
    uint8_t state;
    uint8_t x;
    uint8_t y;
    uint8_t pointValid;
    int32_t weight;
    uint8_t maxX, maxY, minX, minY;
};

// Set while AssignCodeOri runs its nested classification on the entry's own box.
extern int32_t g_codeOriNested;

// `codes` has room for strokeCount + 1 entries.
void StrokeIntegrate(const uint8_t* image, const AOStroke* strokes, int* strokeCount, AOStrokeCode* codes,
                     int* codeCount, int width, int height);
void OnlyStrokeIntegrate(const AOStroke* strokes, int* strokeCount, AOStrokeCode* codes, int* codeCount,
                         int width, int height);
// 0 none, 1 vertical partner, 3 falling partner (rising s), 5 end meeting (falling s).
int FindClassType(const AOStroke* stroke, const AOStroke* strokes, int strokeCount, const AOStroke** partner);
int TakePStrokeCheck(const AOStroke* stroke, int width, int height);
void AssignCodeOri(int x, int y, int maxX, int maxY, int minX, int minY, AOStrokeCode* entry, int type);
int CheckOverlap(const AOStroke* a, const AOStroke* b);
int CrossTemplate(const AOStrokeCode* codes, int n, int bin, int32_t* votes);
void DrawStrokeSection(const uint8_t* gray, const uint8_t* marks, int width, int height, int stride);

// Decomposition by anticlockwise tracing with continuation, region stop and joining; planes of fewer
// than 256 rows and columns.
void StrokeDecomposeMaxDist(const uint8_t* regionPlane, uint8_t* strokePlane, AOStroke* strokes,
                            int32_t* strokeCount, AOWord* word, int width, int height, int stride);
// `stroke` follows the `earlierCount` accepted records in one array; 1 a new stroke, else 0.
int strokeConnectByUnClockEx(const uint8_t* regionPlane, uint8_t* startPixel, int x, int y, int width,
                             int height, int stride, AOStroke* stroke, int earlierCount, AOWord* word);

// Section measures and shape tests.
void MeasureStrokeSection(AOStroke* stroke, int start, int end, int maxX, int maxY, int minX, int minY,
                          int count, AOWord* word);
int FitStrokeSectionLine(const uint8_t* xs, const uint8_t* ys, int start, int end, int step, int n,
                         double* slope, double* intercept);
int strokeAnalysis(const AOStroke* stroke, int32_t* farIndex);
int strokeAnalysisEx(const AOStroke* stroke, int32_t* farIndex, int start);
int FirstCheckConnectOri(int x1, int y1, int x2, int y2, int x3, int y3, double threshold, int x4, int y4);
int IsStrokeParallel(const AOStroke* a, const AOStroke* b);
int TwiceTriangleArea(int x1, int y1, int x2, int y2, int x3, int y3);
const AOStroke* PickLongerDiagonalSet(const AOStroke* a, int countA, const AOStroke* b, int countB);
int SplitStrokeTail(const uint8_t* inkPlane, uint8_t* tailPlane, const AOStroke* stroke, int stride,
                    int32_t* index);
int FindVerticalRisingJoint(const AOStroke* strokes, const AOWord* word, int strokeCount);
// The two operations without parameters: nothing, and 0.
void AOStrokeNothing();
int AOStrokeZero();

// Direction run coding of the 0xFF pixels: 30 vertical, 60 horizontal, 90 rising, 120 falling.
void StrokeAnalysis(const uint8_t* image, uint8_t* output, int width, int height, int stride);

// Debug images (module-wide canvases, written through MDBG_IMG at level 0).
void DrawStrokeSketch(const uint8_t* image, const AOStroke* strokes, int strokeCount, int width, int height,
                      int stride, int number, int mode);
void DrawMatchBox(const uint8_t* image, int top, int left, int bottom, int right, int width, int height,
                  int stride, int mode, int colour);

// Window helpers on unpadded 8- and 24-bit images.
int FillRowMargins(uint8_t* image, int bits, int64_t width, int64_t rows, uint8_t value);
int AllocWindowImage(uint8_t** image, int64_t* width, int64_t* height, int bits, int top, int bottom,
                     int left, int right);
int RotateWindowBilinear(const uint8_t* source, uint8_t* output, int bits, int64_t width, int64_t height,
                         int rowStart, double angle, int rowEnd, int colStart, int colEnd, uint8_t fill);
