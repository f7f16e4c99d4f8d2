// Form-line removal: ruled lines of a 1-bit page turned white, marks that touch or cross them kept.
#pragma once

#include <cstdint>

// Line types of the driver.
constexpr int kFlrHorizontal = 1;
constexpr int kFlrVertical = 2;
constexpr int kFlrBoth = 3;

// Thresholds in pixels at one resolution.
struct FLR_PARAMS {
    int32_t minLineLength;  // shortest path that is a line
    int32_t maxThickness;   // thickest run across a line that is still line alone
};

// `minLength300` above 0 is the shortest line in 300 dpi pixels; 0 and -1 take the default (14 mm).
FLR_PARAMS flr_Params(uint16_t resolution, int16_t minLength300);

// `src`: width x height pixels, rows of `bytesPerLine` bytes, set bit white. *pDes null: a block of
// height x ((width + 7) / 8) bytes is allocated with AllocateMemory; otherwise it must be that large and
// is overwritten whole. *outBytesPerLine receives the row length. Returns 0, -2 when memory runs out,
// -4 for illegal data (line type, sizes, row length).
int flr_RemoveFormLines(const uint8_t* src, int32_t width, int32_t height, uint32_t bytesPerLine,
                        uint16_t resolution, void** pDes, uint16_t* outBytesPerLine, int lineType,
                        int16_t minLength300);
