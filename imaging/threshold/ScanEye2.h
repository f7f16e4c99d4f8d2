// The region-classifying threshold: geometry, the carved working block and the stages that run on it.
// Page pixels are 0 black .. 255 white; the thumbnail holds f x f block means with a margin border; the
// half grid has one cell per 2 x 2 thumbnail cells.
#pragma once

#include <cstdint>

#include "threshold/DynamicThreshold.h"

// The 1-bit result of `src` into `dst` by the region-classifying method. 0 or an error code.
long DoScanEye2(uint8_t* dst, const uint8_t* src, NIDATA* pNi, uint32_t lines, long* plStatus, int reserved);

// Packs `length` rows of 8-bit pixels (rows inbytes + 2 border long, the picture `border` rows down and
// columns in) into 1-bit rows; threshold 128 takes bit 7 of each pixel. Returns 0.
long GraySubArea2BW(uint8_t* dst, const uint8_t* src, long length, long inbytes, long outbytes, int threshold,
                    int bgLevel, const PaperArea* pPaper, long border);

// The blank-paper result: the page at a plain 128 threshold (8-bit and 24-bit pages), ImageWidth set.
void PackBlankPaper(uint8_t* dst, const uint8_t* src, NIDATA* pNi);

// Block size, margin and reduction factor of the resolution band.
struct ScanEye2Band {
    int blockSize;
    int margin;
    int factor;
};
ScanEye2Band ScanEye2BandOf(uint16_t xRes);

// Sizes of one call, from the unpadded page.
struct ScanEye2Geometry {
    uint64_t w0, h0;         // page
    uint64_t width, height;  // padded page
    uint64_t thumbWidth, thumbHeight;
    uint64_t halfWidth, halfHeight, halfCells;
    uint64_t regionLimit;
    int blockSize, margin, factor;
};
ScanEye2Geometry ScanEye2GeometryOf(uint64_t w0, uint64_t h0, const ScanEye2Band& band);

// Byte offsets of the areas in the working block; region areas are absent (offset 0) without room.
struct ScanEye2Layout {
    uint64_t baseSize, regionSize, totalSize;
    uint64_t region, thumbnail, edge33, grayOut, longArea, flat;
    uint64_t blood, text, blank, line, blankLine, histogram;
    bool stripLayout;  // the summed-area strips work in the reduced area
    bool regionAreas;  // the connected-region step has its records
};
// Full layout up to `fullLimit` bytes (0x3200000 in the library). False when the block cannot be
// expressed in a block of the library allocator.
bool ScanEye2LayoutOf(ScanEye2Geometry* g, uint64_t fullLimit, ScanEye2Layout* layout);
// Limit of the full layout used by DoScanEye2; tests lower it to force the strip layout.
void ScanEye2SetFullLayoutLimit(uint64_t bytes);

// Paper rectangle in cells: columns x0 .. x1 - 1, rows y0 .. y1 (see each stage for the last row).
struct CellRect {
    int64_t x0, y0, x1, y1;
};

// Page statistics of the gray work image (13.107 in the design): fills the padded page and the thumbnail.
struct PageStats {
    uint8_t meanOut;
    uint32_t counted;
    int absBlack;
    int peaks[10];
    int valleys[11];
};
uint32_t BuildGrayWork(uint8_t* buffer, const uint8_t* src, uint8_t* thumbnail, NIDATA* pNi,
                       const ScanEye2Geometry& g, const PaperArea& area, PageStats* stats);
// The mode finder on a 256-bin histogram (`h` holds 258 bins, the last two 0); `channel` selects the
// channel form. Number of modes kept.
int FindGrayModes(const uint64_t* h, uint64_t count, int* peaks, int* valleys, int maxModes, bool channel,
                  int64_t channelWidth);
// Level rules of the statistics on histogram `h` with n modes: absBlack, valleys[8], valleys[9], meanOut.
void GrayLevels(const uint64_t* h, uint64_t count, int n, int background, PageStats* stats);

// Edge maps and the mark map of the thumbnail (13.111). Mark values:
constexpr uint8_t kMarkStrong = 77;
constexpr uint8_t kMarkWeak = 129;
constexpr uint8_t kMarkNone = 254;
struct EdgeResult {
    int thr33, thr55;
    int markLevel33, markLevel55;
    bool oneLevel;  // processmethod switches to the one-level path
};
EdgeResult BuildEdgeMaps(const uint8_t* thumbnail, uint8_t* edge33, uint8_t* edge55, uint64_t thumbWidth,
                         uint64_t thumbHeight, const CellRect& rect, int t, const int* valleys);
// Threshold of a smoothed-edge histogram: the limits as fractions of N (33) or of the peak (55).
int EdgeThreshold(uint32_t* hist, uint64_t sum, uint64_t n, bool peakRelative);
// Smooths an edge histogram in place, passes by its extrema.
void SmoothEdgeHistogram(uint32_t* hist, uint64_t n);
// Mark level: thr + t - 20, at most 255, 0 below 20.
int MarkLevel(int thr, int t);

// Background separation and block-map filters (13.108).
struct LevelList {
    int lev[10];
    int pk[10];
    int nDark;
};
LevelList BuildLevelList(const int* peaks, const int* valleys, int absBlack, int t);
void SeparateBackground(uint8_t* levelMap, uint8_t* backgroundMap, const uint8_t* thumbnail,
                        const ScanEye2Geometry& g, const PageStats& stats, int background, int t, int th);
void FilterLevelMap(uint8_t* levelMap, uint8_t* work, uint64_t halfWidth, uint64_t rows);
void MarkNeighbourDirections(uint8_t* marks, uint8_t* work, uint64_t thumbWidth, uint64_t thumbHeight);

// Connected-region thresholds (13.112) into the region map; false when the labels run out.
struct RegionAreas {
    uint8_t* blood;
    uint8_t* text;
    uint8_t* blank;
    uint8_t* line;
    uint8_t* blankLine;
    uint8_t* histogram;
    uint64_t regionLimit;
    uint64_t labelLimit;  // labels of each kind that fit
};
bool RegionThresholds(const uint8_t* levelMap, const uint8_t* backgroundMap, uint8_t* region,
                      const ScanEye2Geometry& g, const RegionAreas& areas, int t, int th, int t2);
// The threshold rules of one region histogram (256 bins, smoothed inside): c the region's minimum level,
// cells its count, holes the count of its holes.
int RegionLevel(const uint32_t* h, int c, int cells, int holes, int t, int th, int t2);

// Flat-colour marking (13.113) into the region map. 0, or -4001 when a work-list entry cannot be had;
// *budget receives the depth budget left.
struct FlatColorInput {
    uint8_t* levelMap;
    const uint8_t* backgroundMap;
    uint8_t* work;
    uint8_t* region;
    const uint8_t* marks;
    int background;
    CellRect half;  // x1, y1 inclusive ends of the half-grid paper rectangle
    const int* valleys;
};
long FlatColor(const FlatColorInput& in, const ScanEye2Geometry& g, int t, int th, int* budget);
// Depth budget of the fills; tests lower it.
void FlatColorSetDepthBudget(int depth);

// Local-mean classification (13.114) into `out` (w0 x h0).
void ClassifyPixels(const uint8_t* buffer, const uint8_t* region, const uint8_t* marks, uint8_t* out,
                    uint32_t* longArea, uint64_t longBytes, const ScanEye2Geometry& g, const PaperArea& area,
                    int t);
