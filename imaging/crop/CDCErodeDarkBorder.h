// Crop-and-deskew engine: dark-border erosion of a finished page. Per side, the depth of the dark rim
// (pixels inward from the edge) is measured at every position and painted with the paper's colour.
#pragma once

#include <cstdint>

// Lengths of one side pass in pixels, derived from the margin and the resolutions across (D) and along (A).
struct CdcErodeLengths {
    int u, v, c, e, x, O, k, P, Q, R, S, U, V, W, N, X;
};
CdcErodeLengths cdcErodeLengths(double margin, int D, int A);

// One side of the image: first edge pixel, steps in bytes, channel offsets and luma tables.
struct CdcErodeSide {
    uint8_t* edge;       // side's first edge pixel
    int bpp;             // bytes per pixel
    const int* offs;     // red, green, blue offsets
    int n;               // positions along the side
    int64_t along;       // bytes between positions
    int dir;             // +1 or -1 inward
    int64_t inward;      // bytes between depths
    int t;               // depth extent
    const int* luma[3];  // tables (may be null for one byte per pixel)
};

// One side's pass. ood: out-of-image depths per position (may be null). 1, -2 or -9.
int cdcErodeDarkBorderIndep(int strong, int useFill, const int* fill, int horizontal, const int* ood,
                            int darkPage, const CdcErodeSide& side, const CdcErodeLengths& l, int w);

// Raises depths[l] to the run of mask bytes of the class from each line's start inward (at most limit).
// Class 0 and 255 match exactly; any other class needs a byte other than 255 with all its bits. 1 or -2.
int cdcDetectOutOfImage(int* depths, const uint8_t* mask, int unused, int count, int limit, int64_t lineStep,
                        int64_t inwardStep, uint8_t cls);

// The dark-border erosion's request: the sides and depths, the image and mask, the background.
struct CDCErodeArgs {
    int adaptive{};
    int strong{};
    const int* sides{};
    int useMask{};
    int useFill{};
    const int* fill{};
    double top{};
    double left{};
    double right{};
    double bottom{};
    uint8_t* image{};
    const uint8_t* mask{};
    int bits{};
    int bpp{};
    int order{};
    int width{};
    int height{};
    int bpl{};
    int maskBpl{};
    int xRes{};
    int yRes{};
    int bgKnown{};
    uint8_t bgLuma{};
    int useThreshold{};
    uint8_t threshold{};
};
int cdcErodeDarkBorder(const CDCErodeArgs& args);

// Erodes the sides whose flag is set (top, left, right, bottom). 1 done, 2 too small, -2, -4, -9.
int cdcErodeDarkBorder(int adaptive, int strong, const int* sides, int useMask, int useFill, const int* fill,
                       double top, double left, double right, double bottom, uint8_t* image,
                       const uint8_t* mask, int bits, int bpp, int order, int width, int height, int bpl,
                       int maskBpl, int xRes, int yRes, int bgKnown, uint8_t bgLuma, int useThreshold,
                       uint8_t threshold);

struct CDCBackgroundInfo;
struct CDCInfo;
struct CDCInputInfo;
// The read path's erosion of a rendered page (sides, threshold and fill colour from the side's records);
// mask: the out-of-image mask at the page's origin, or null. The erosion's result.
int cdcErodeReadPage(const CDCBackgroundInfo* pBg, const CDCInputInfo* pIn, const CDCInfo* pInfo, bool rear,
                     uint8_t* image, int outCh, int dstSeq, int64_t width, int64_t height, int64_t bpl,
                     const uint8_t* mask, int64_t maskStep);
