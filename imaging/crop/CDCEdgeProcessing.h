// Crop-and-deskew engine: edge maps of a 100-dpi working image against the scanner background.
#pragma once

#include <cstdint>

// Mark bits of an edge map.
constexpr uint8_t kEdgeWeak = 0x80;
constexpr uint8_t kEdgeStrong = 0x40;
constexpr uint8_t kEdgeLevel = 0x20;
constexpr uint8_t kEdgeChroma = 0x10;

// The edge marking's request: the source planes, the edge map, the background levels.
struct CDCDocEdgesArgs {
    int DoUseBackgroundLum{};
    int DoDetectHorizontal{};
    int nSideConsistent{};
    int nSideBand{};
    const uint8_t* src{};
    int64_t nSrcWidth{};
    int64_t nSrcHeight{};
    int64_t nSrcStep{};
    uint8_t* dst{};
    int64_t W{};
    int64_t H{};
    int64_t nDstStep{};
    int IsBgFound{};
    int BackgroundVal{};
    int BackgroundLumDiff{};
    int BackgroundLumVDiff{};
    int BackgroundValL{};
    int BackgroundValR{};
    int IsLinePair{};
    const int32_t* pnSmpLineBg{};
    const int32_t* pnSmpLineComBg{};
};
int cdcGetDocEdges(const CDCDocEdgesArgs& args);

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
// Chrominance above `threshold` with 3 of 7 neighbours (2 of 4 in the outer columns), over the whole image.
int cdcGetDocEdgesChrominance(const uint8_t* chr, int64_t nWidth, int64_t nHeight, int64_t nStep,
                              uint8_t* map, int64_t W, int64_t H, int64_t nMapStep, int threshold);
// The same on interior pixels that carry no mark yet.
int cdcGetEdgesChrominance(const uint8_t* chr, uint8_t* map, int64_t W, int64_t H, int64_t nStep,
                           int64_t nMapStep, int threshold);
// Weak gradient marks and, with the side switch, side-level marks of a small image at noise level `level`.
int cdcGetEdges(int DoUseSideValues, int DoDetectHorizontal, const uint8_t* img, uint8_t* map, int64_t W,
                int64_t H, int64_t nStep, int64_t nMapStep, int level, int leftValue, int rightValue);
// Background-level marks `bits` of a document on a dark background (value 72 or less).
int cdcGetBlackBackgroundEdge(int nNarrowBand, int nSideBand, const uint8_t* pLumImage, uint8_t* pEdge,
                              int64_t W, int64_t H, int64_t nStep, int64_t nMapStep, int BackgroundVal,
                              int BackgroundLumDiff, uint8_t bits);
// Keeps the gradient marks that border enough background-difference marks; may run in place.
int cdcGetDocBGRegionEdgesOnly(int nHRange, int nHInner, int nVRange, int nVInner, int64_t W, int64_t H,
                               double dHRatio, double dVRatio, const uint8_t* src, int64_t nSrcStep,
                               uint8_t* dst, int64_t nDstStep);
// Clears the pixels on and beyond a slanted side line through (column, row).
void cdcRemoveEdgeSide(uint8_t* map, int64_t W, int64_t H, int64_t step, int64_t column, int64_t row,
                       double angle);
// Finds a clean band above the bottom and clears everything on and below a slanted line through it.
void cdcSeekAndRemoveEdgeBottom(uint8_t* map, int64_t W, int64_t H, int64_t step, int64_t column, int64_t row,
                                double angle, int64_t depth, int64_t blockWidth, int64_t windowRows,
                                int busyLimit, int pixelLimit);
// Clears the previous document's lower edge, `margin` inches beyond it, at the top of a strip.
void cdcRemoveLastEdgeBottom(uint8_t* map, int64_t W, int64_t H, int64_t step, int resolution,
                             int64_t leftRow, double angle, double margin, int64_t row);
// Colour (selector 0) or dominant-channel (1..3) marks of a 3- or 4-byte image.
int cdcGetRGBChEdges(const uint8_t* rgb, uint8_t* mask, int nBytes, int64_t W, int64_t H, int64_t nStep,
                     int64_t nMaskStep, int selector, uint8_t bits, int threshold, int low, int high);
// Fills the mask runs that touch the image border with `fill`; may run in place.
int cdcRemoveImageBorder(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep,
                         int64_t dstStep, uint8_t bits, uint8_t fill);
// 3 x 3 erosion and dilation of the mark bits, `passes` times; may run in place.
int cdcErodeMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                 uint8_t bits, int passes);
int cdcDilateMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                  uint8_t bits, int passes);
