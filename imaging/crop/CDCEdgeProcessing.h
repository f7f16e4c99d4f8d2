// Crop-and-deskew engine: edge maps of a 100-dpi working image against the scanner background.
#pragma once

#include <cstdint>

// Mark bits of an edge map.
constexpr uint8_t kEdgeWeak = 0x80;
constexpr uint8_t kEdgeStrong = 0x40;
constexpr uint8_t kEdgeLevel = 0x20;
constexpr uint8_t kEdgeChroma = 0x10;

// Gradient marks, then background-level marks. 1, -2 on wrong parameters, -9 when memory is short.
int cdcGetDocEdges(int DoUseBackgroundLum, int DoDetectHorizontal, int nSideConsistent, int nSideBand,
                   const uint8_t* src, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, uint8_t* dst,
                   int64_t W, int64_t H, int64_t nDstStep, int IsBgFound, int BackgroundVal,
                   int BackgroundLumDiff, int BackgroundLumVDiff, int BackgroundValL, int BackgroundValR,
                   int IsLinePair, const int32_t* pnSmpLineBg, const int32_t* pnSmpLineComBg);
// Gradient across rows only, and marks brighter than a level above a found background.
int cdcGetDocEdgesV(const uint8_t* src, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, uint8_t* dst,
                    int64_t W, int64_t H, int64_t nDstStep, int IsBgFound, int BackgroundVal,
                    int BackgroundLumDiff, int IsLinePair);
// Clears the pixels on and beyond a slanted side line through (column, row).
void cdcRemoveEdgeSide(uint8_t* map, int64_t W, int64_t H, int64_t step, int64_t column, int64_t row,
                       double angle);
// 3 x 3 erosion and dilation of the mark bits, `passes` times; may run in place.
int cdcErodeMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                 uint8_t bits, int passes);
int cdcDilateMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                  uint8_t bits, int passes);
