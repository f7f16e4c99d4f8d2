// Stroke-based orientation of Chinese text: each character contour of the recognition pass is cut out of
// the page, turned by the page skew (degrees, 270 and more reduced by 270; only 0..90 turn truly),
// binarised and traced into strokes; every quarter turn in which it reads upright adds 3 votes to
// WideAngleArr at 0, 90, 180 or 270 (bin a: turning the page a degrees counter-clockwise rights it).
// No entry point calls it.
#pragma once

#include <cstdint>

#include "orientation/AOPreprocess.h"
#include "orientation/AOstroke.h"

// The last StrokeProc result (1..4 decided, 0 undecided or no character analysed), or the preparation's
// negative code (-1000 .. -5000) with WideAngleArr untouched.
int AOChineseProc(uint8_t* image, int rowOffset, int colOffset, void* reserved, AOPList* contours, int width,
                  double angle, int height, int bytesPerLine, int colourCode, unsigned reserved2,
                  int32_t* WideAngleArr);

// The buffers of one call.
struct AOChineseBuffers {
    uint8_t* gray = nullptr;       // the page as bytes (the caller's image for 8-bit codes)
    bool ownGray = false;          // gray is a converted copy
    uint8_t* work = nullptr;       // 12 * S * S bytes: character image, spare image, tracer scratch
    uint64_t* ramps = nullptr;     // rampSin (F + 1), rampCos (F + 1), rowStart (height + 1)
    int64_t** products = nullptr;  // 129 x 256, products[i][j] = i * j
    int64_t S = 0, F = 0;
    double theta = 0;  // reduced angle in degrees
    const uint64_t* rampSin() const { return ramps; }
    const uint64_t* rampCos() const { return ramps + F + 1; }
    const uint64_t* rowStart() const { return ramps + 2 * (F + 1); }
};

int AOChinesePrepare(int width, int height, int bytesPerLine, int colourCode, double angle,
                     const AOPList* contours, const uint8_t* image, AOChineseBuffers* out);
// -1 skipped, else 1 when another contour follows and 0 for the last.
int AOChineseCutChar(const AOChineseBuffers& b, double angle, int rowOffset, int colOffset,
                     const AOPList* contours, int width, int height, int* charWidth, int* charHeight,
                     int num);
int AORotateChar(const uint64_t* rampSin, const uint64_t* rampCos, const uint64_t* rowStart,
                 int64_t* const* products, const uint8_t* gray, uint8_t* charImage, int width, int height,
                 int stride, int row0, int col0, int firstRow, int lastRow, int firstCol, int lastCol,
                 int threshold);
// Pen width in pixels (-1 when an ink run of 100 or more does not fit the histograms); writes the cuts.
int AOChineseStrokeWidth(const uint8_t* charImage, int charWidth, int charHeight, int stride, AOWord* word);
int AOChineseRelease(AOChineseBuffers* b);
void AOFillRamp(int64_t* values, long count, unsigned long step);
void AOFillProducts(int64_t** rows, long rowCount, long columnCount);
