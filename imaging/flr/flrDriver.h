// Form-line removal: ruled lines of a 1-bit page turned white, marks that touch or cross them kept.
#pragma once

#include <cstdint>

#include "flr/flrRecords.h"

// Line types of the driver.
constexpr int kFlrHorizontal = 1;
constexpr int kFlrVertical = 2;
constexpr int kFlrBoth = 3;

// `src`: width x height pixels, rows of `bytesPerLine` bytes, set bit white; `lineType` 1 horizontal, 2
// vertical, 3 both; `minLength300` the shortest removable line in 300 dpi pixels, -1 no minimum. The page
// runs through the object passes, the segment analysis and the post passes. *pDes null: a block of height x
// ((width + 7) / 8) bytes is allocated with AllocateMemory; otherwise it must be that large and is
// overwritten whole. *outBytesPerLine receives the row length. Returns 0, -2 when memory runs out, -4 for
// illegal data (line type, sizes, row length) or the first failure of a pass.
int flr_RemoveFormLines(const uint8_t* src, int32_t width, int32_t height, uint32_t bytesPerLine,
                        uint16_t resolution, void** pDes, uint16_t* outBytesPerLine, int lineType,
                        int16_t minLength300);

// The post passes over the recorded short lines: touching lines grouped, each group's band profiled
// for dense series of pulses, and the lines inside those series restored as kept ink.
int flr_GroupLines(const FLR_LINE_LIST* lines, FLR_LIST_HEAD* groups);
int flr_BuildGroupFrames(const GX_IMAGE* image, const FLR_LIST_HEAD* groups, FLR_LIST_HEAD* frames);
int flr_FindGroupRanges(const GX_IMAGE* image, FLR_LIST_HEAD* frames);
int flr_RestoreRangeLines(GX_IMAGE* image, const FLR_LIST_HEAD* frames);
// Ranges of at least `minPulses` pulses (`minWidth` .. `maxWidth` wide, at most `maxGap` apart).
int flr_FindPulseRanges(const int32_t* profile, int32_t n, int32_t minWidth, int32_t maxWidth, int32_t maxGap,
                        int32_t minPulses, FLR_POINT_LIST* ranges);
