// Shared state of one blank-page decision on its analysis road: the 50 dpi scaled page (one gray byte
// per pixel, rows W apart), the levels found in its histogram, and the information and level points
// (scaled-page coordinates).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "include/Lumetra.h"

constexpr int kPointRecords = 7001;
constexpr int kPointFields = 7;

#define BP_MAIN "BPblankmain", __LINE__

struct BlankPage {
    // The scaled page; H may be lowered by the bottom trim.
    unsigned char* page = nullptr;
    // The darkest pixel of each cell of the scaled page (rows W apart), and its paper level.
    unsigned char* darkest = nullptr;
    int darkMode = 0;
    int W = 0;
    int H = 0;
    int bgc = 0;  // InImage.BackgroundColor
    double thr = 0;
    int stepThreshold = 0;
    int capacity = 0;
    int fiveMm = 0;  // scaled-page pixels in 5 mm
    // Per cell, thirds of a cell to the sheet's border: the nearest backing cell joined to the page's
    // frame, or past the page's edge (3 for a cell on the edge of a page without backing).
    std::vector<uint16_t> sheetBorder;

    // Levels (histogram stage).
    bool isAfterGrayQuality = false;
    int paperLevel = 0;
    int backLevel = 0;
    int valleyLevel = 0;
    int firstPeakLevel = 0;
    int compareLevel = 0;
    int numOfPeak = 0;
    int nMaxHistIndex = 0;
    bool darkBackground = false;
    int fillRequest = 1;

    // Points (fill and points stage).
    int32_t (*points)[kPointFields] = nullptr;  // label, x, y
    unsigned char* pointMap = nullptr;
    unsigned char* levelMap = nullptr;
    int margin = 0;
    int numInfo = 0;
    int levelCount = 0;
    bool levelMapMade = false;
};

// Parameters of the analysis road.
struct BPTuning {
    int stepThreshold, edgeThreshold, densityFloor;
    int64_t areaTH;
    int densityFactor, capacity;
    int minWidth, width10mm, width5mm;
    int scale;
    int reach;
};

BPTuning BPTuningOf(double thr, int xres, int width, int height, const NIDATA* pNi);

// A cluster of points: count, the point that opened it, its box.
struct BPCluster {
    int32_t count, seedX, seedY, minX, minY, maxX, maxY;
};

// The source page for the content tests: the byte after each pixel's first.
struct BPSource {
    const unsigned char* image;
    uint64_t size;
    int width, height, pixelSize;
    // The byte after the pixel's first, bounded at the last byte.
    int S(int x, int y) const { return C(x, y, 1); }
    // Byte k of the pixel (the pixel's own for k < pixelSize), bounded at the last byte.
    int C(int x, int y, int k) const {
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        const uint64_t at = (uint64_t(y) * uint64_t(width) + uint64_t(x)) * pixelSize + k;
        return image[std::min(at, size - 1)];
    }
};

// The scaled page: the darkest pixel of every step x step cell (gray of colour pixels), rows of `outCols`
// bytes. `first` is the offset of a pixel's first sample used (red for colour). 1, or 0 without memory.
int BPDarkestScale(const unsigned char* image, uint32_t width, uint32_t height, uint32_t pixelBytes,
                   uint32_t first, uint32_t step, unsigned char** out, uint32_t* outCols, uint32_t* outRows);

// The verdict from the points of the first two stages: 1 blank, 0 not blank. `clusters` holds 7001 records.
int BPVerdict(BlankPage& bp, BPCluster* clusters, const BPTuning& t, const BPSource& src, double thr);

// The histogram stage: levels, peaks and the bottom trim. 0, -4000 (no peak, nothing left after the
// trim) or -4001 (memory). 1 when the page is too small for the column scan (not analysed).
int BPFindLevels(BlankPage& bp);

// The sheet on its backing (scaled page before the background fill): `sheetBorder`, and `darkMode` from the
// sheet's cells.
void BPFindSheet(BlankPage& bp);
// Thirds of a cell from (x, y) to the sheet's border.
inline int BPSheetBorder(const BlankPage& bp, int x, int y) {
    return bp.sheetBorder.empty() ? 3 * std::min(std::min(x + 1, y + 1), std::min(bp.W - x, bp.H - y))
                                  : bp.sheetBorder[size_t(y) * size_t(bp.W) + size_t(x)];
}

// Background fill, information points, the symmetry test and the level map. 0 or -4001.
int BPCollectPoints(BlankPage& bp);

// True when the sheet's paper keeps one level across the sheet (scaled page after the background fill; on a
// colour page each of the source's channels too, sampled every `scale` pixels).
bool BPFlatPaper(const BlankPage& bp, const BPSource& src, int scale);
