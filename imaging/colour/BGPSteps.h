// Steps of the detection and background cores: clustering, box marking, mask steps and colour output.
// Planes are addressed at sample (0, 0) and carry an 8-sample border on every side.
#pragma once

#include <cstdint>

#include "colour/BGP.h"
#include "colour/BGPColorDetection.h"

// Constants of one clustering run.
struct BGPClusterSettings {
    int32_t planeCount;  // 1 or 3
    int32_t width, height;
    double peakFraction, floorFraction;
    int32_t planeStride, labelStride;
    int32_t resolution;
    int32_t groupMinimum;   // percent
    int32_t minimumRegion;  // samples
    int32_t widthScale;     // percent
    int32_t limitNotMerged, colourLimit;
    int32_t joinedCap, joinedLevel;
    int32_t rgbWidthCap;
    int32_t lccWidthCap[3];
    int32_t minimumHalfWidth[3];
    int32_t edgeExtension;
    int32_t ratioTolerance, chromaLevel, neutralTolerance;
};

// Colour detection settings of the detection core for planes of `width` x `height` samples.
BGPClusterSettings bgpDetectionSettings(int32_t planeCount, int32_t width, int32_t height, int32_t resolution,
                                        int32_t minimumRegion, int32_t limit);

// Clusters the samples labelled 255 into colours 1..16 of the 17-slot table; `counted` holds the samples
// that take part on entry and those left without a colour on return.
int32_t bgpColorDetect(const BGPPlanes* rgb, const BGPPlanes* lcc, uint8_t* label,
                       const BGPClusterSettings& s, int32_t* colourCount, BGP_COLORINFO* table,
                       int32_t* counted);

// A box of value ranges: selector 0..2 one channel, 3 all three.
struct BGPBox {
    int32_t selector;
    int32_t value[3];
    int32_t low[3];
    int32_t high[3];
};

int32_t bgpMarkTargetColor(int32_t copy, const BGPPlanes* planes, const uint8_t* source, uint8_t* target,
                           uint8_t sourceValue, const BGPBox* box, uint8_t newLabel, int32_t width,
                           int32_t height, int32_t planeStride, int32_t sourceStride, int32_t targetStride,
                           int32_t minimumCount, int32_t* count);
int32_t bgpColorMergeAreaRatio(uint8_t labelValue, int32_t listCount, const uint8_t* list, uint8_t* label,
                               int32_t width, int32_t height, int32_t stride, int32_t* touching,
                               int32_t* border);
int32_t bgpMaskFillValue(const uint8_t* source, uint8_t* target, int32_t width, int32_t height,
                         int32_t sourceStride, int32_t targetStride, uint8_t oldValue, uint8_t newValue);

int32_t bgpPatternErosion(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                          int32_t sourceStride, int32_t destinationStride, uint8_t fill, uint8_t value,
                          int32_t passes);
int32_t bgpCheckImageCOI(const uint8_t* page, uint8_t* mask, int32_t bits, int32_t channels, uint32_t order,
                         int32_t width, int32_t height, int32_t bytesPerLine, int32_t maskWidth,
                         int32_t maskHeight, int32_t maskStride, int32_t mode, uint8_t fill, uint8_t scratch,
                         int32_t range);
int32_t bgpSetColor(int32_t found, int32_t* count, int32_t limit, const BGP_COLORINFO* table,
                    BGP_COLORINFO* out);
void bgpLCCToRGB(const int32_t* lcc, int32_t* rgb);
// Rows map by the vertical resolution.
int32_t bgpMarkROIColor(int32_t colourCount, const uint8_t* label, int32_t sw, int32_t sh,
                        int32_t labelStride, int32_t detectResolution, uint8_t* roi, int32_t width,
                        int32_t height, int32_t roiStride, int32_t xResolution, int32_t yResolution);

// Working image at `dstRes`: nearest samples, or the mean of a spread 3 x 3 grid that removes hatching.
int32_t bgpScaleRGB(const uint8_t* src, uint8_t* dst, int32_t bits, int32_t srcChannels, uint32_t srcOrder,
                    int32_t width, int32_t height, int32_t stride, int32_t xRes, int32_t yRes,
                    int32_t dstChannels, uint32_t dstOrder, int32_t dstWidth, int32_t dstHeight,
                    int32_t dstStride, int32_t dstRes, int32_t nearestOnly);
// Grows the pixels equal to `value` by one pixel up, down, left and right.
int32_t bgpMaskDilation(uint8_t* mask, int32_t width, int32_t height, int32_t stride, uint8_t value);

// Drops dark colours, picks the dominant group, sets the painting colours and adjusts the background step.
// A dropped colour's label becomes 255; the slots behind it move down and keep their labels (lIndex).
int32_t bgpSetPaddingColor(int32_t mode, int32_t doRemoveAll, int32_t dropDark, int32_t lightenDarken,
                           int32_t pad, const int32_t* fill, int32_t* count, BGP_COLORINFO* table,
                           int32_t* step, uint8_t* label, int32_t width, int32_t height, int32_t stride,
                           int32_t largestGroups, const int32_t* limits, const int32_t* changes);

// An 8-bit or colour page with its geometry.
struct BGPPage {
    int32_t channels;
    uint32_t order;
    int32_t width, height, stride;
    int32_t xRes, yRes;
};

// A plane of one resolution: mask, label plane or working image.
struct BGPGrid {
    const uint8_t* data;
    int32_t channels;  // working image: 1 or 3 (R, G, B)
    int32_t width, height, stride, resolution;
};

// A region of colours other than the paper's lies inside a picture when it touches the paper along less than
// a quarter of its outline, or when it lies off the page's edges and its lightness in the working image is
// not flat (a gradient): its label samples and its pixels of the full-resolution mask become content (0),
// with the content samples connected to it; a colour found only there leaves the table (count in and out).
int32_t bgpKeepEnclosedColours(int32_t* count, BGP_COLORINFO* table, uint8_t* label, int32_t w50, int32_t h50,
                               int32_t labelStride, const BGPGrid& work, uint8_t* mask, int32_t width,
                               int32_t height, int32_t maskStride, int32_t xRes, int32_t yRes);

struct BGPSnapSettings {
    float edgeInches;              // 0.8
    int32_t chromaLevel, neutral;  // E 6, F 2
    int32_t step;                  // B
    int32_t inner[3], edge[3];     // {16, 4, 4}, {24, 4, 4}
    int32_t distance, hue;         // H 64, I 6
    bool smoothing;                // lMode 0: repaint nothing beyond the tolerance
};

// Background pixels that match a colour of the table take its painting colour; content keeps its pixels.
int32_t bgpColorSnap(int32_t count, const BGP_COLORINFO* table, const uint8_t* src, uint8_t* dst,
                     const BGPPage& page, int32_t dstStride, const BGPGrid& work, const BGPGrid& mask,
                     const BGPGrid& label, const BGPSnapSettings& s);
// Every pixel outside the content takes the padding colour.
int32_t bgpRemoveAllRegion(const int32_t* colour, int32_t bits, const uint8_t* src, uint8_t* dst,
                           const BGPPage& page, int32_t dstStride, const BGPGrid& mask);
