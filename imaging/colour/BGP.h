// Shared ground of the background modules: LCC colour space, channel orders, position tables in 1/4096
// fixed point, detection planes, histogram peak analysis and the document threshold.
// Internal functions return 1 done, 2 page too small, -2 wrong parameters, -4 mode not supported,
// -7 dynamic-threshold failure, -9 no memory.
#pragma once

#include <cstdint>

// Log lines of the background modules: "Wrong parameters." (-2), a failed allocation (-9), and "MSGOut"
// at `level`; each returns its code.
int32_t bgpWrongParameters(const char* file, int line, const char* func);
int32_t bgpNoMemory(const char* file, int line, const char* func, uint64_t size);
int32_t bgpOut(uint32_t level, const char* file, int line, const char* func, int32_t result);

// LCC: L = (R + G + B) / 3, C1 = ((R - B) >> 1) + 128, C2 = ((2G - R - B) >> 2) + 128. In place allowed.
void bgpRGBToLCC(const int32_t* rgb, int32_t* lcc);
void bgpRGBToLCCPixel(const uint8_t* rgb, uint8_t* lcc);
// Byte positions of R, G, B and the fourth byte for a channel count and order 0..5.
int32_t bgpGetRGBChannelSequence(int32_t channels, uint32_t order, int32_t* out);
// table[0..n-1] = (half + i * step) >> f capped at bound - 1, plus `margin` copies of each end entry
// before table[0] and after table[n-1] (room provided by the caller).
int32_t bgpGetPosition(int32_t* table, int32_t outputRes, int32_t inputRes, int32_t n, int32_t bound,
                       int32_t margin, int32_t fractionBits);

// Three plane pointers, each at sample (0, 0) of a plane with an 8-sample border.
struct BGPPlanes {
    uint8_t* plane[3];
};

// The scaling to RGB and LCC planes: source and mask with their geometry, the planes, the blur.
struct BGPScaleArgs {
    const uint8_t* src{};
    const uint8_t* mask{};
    const BGPPlanes* rgb{};
    const BGPPlanes* lcc{};
    uint8_t* label{};
    int32_t* sampleCount{};
    int32_t bits{};
    int32_t channels{};
    int32_t order{};
    int32_t width{};
    int32_t height{};
    int32_t stride{};
    int32_t xRes{};
    int32_t yRes{};
    int32_t maskWidth{};
    int32_t maskHeight{};
    int32_t maskStride{};
    int32_t maskRes{};
    int32_t dstWidth{};
    int32_t dstHeight{};
    int32_t planeStride{};
    int32_t labelStride{};
    int32_t dstRes{};
    int32_t replace{};
    int32_t steps{};
    int32_t blurKind{};
    int32_t blurSize{};
    int32_t blurStrength{};
};
int32_t bgpScaleToRGBLCC(const BGPScaleArgs& args);

int32_t bgpScaleToRGBLCC(const uint8_t* src, const uint8_t* mask, const BGPPlanes* rgb, const BGPPlanes* lcc,
                         uint8_t* label, int32_t* sampleCount, int32_t bits, int32_t channels, int32_t order,
                         int32_t width, int32_t height, int32_t stride, int32_t xRes, int32_t yRes,
                         int32_t maskWidth, int32_t maskHeight, int32_t maskStride, int32_t maskRes,
                         int32_t dstWidth, int32_t dstHeight, int32_t planeStride, int32_t labelStride,
                         int32_t dstRes, int32_t replace, int32_t steps, int32_t blurKind, int32_t blurSize,
                         int32_t blurStrength);
int32_t bgpExtractForegroundDT(const uint8_t* image, uint8_t* mask, int32_t bits, int32_t channels,
                               int32_t order, int32_t width, int32_t height, int32_t bytesPerLine,
                               int32_t xRes, int32_t yRes, int32_t maskWidth, int32_t maskHeight,
                               int32_t maskStride, int32_t maskRes, uint8_t light, uint8_t dark,
                               uint8_t sensitivity, uint8_t last);

// Histograms: 256 int32 bins; smoothed ones live in buffers with margins on both sides.
int32_t bgpGetHistogram(const uint8_t* plane, const uint8_t* label, int32_t* histogram, uint8_t labelValue,
                        int32_t width, int32_t height, int32_t planeStride, int32_t labelStride);
int32_t bgpGetImageHistogram(int32_t clear, const BGPPlanes* rgb, const BGPPlanes* lcc, const uint8_t* label,
                             uint8_t labelValue, int32_t* const* rgbHist, int32_t* const* lccHist,
                             int32_t planeCount, int32_t width, int32_t height, int32_t planeStride,
                             int32_t labelStride, const int32_t* rgbLevels, const int32_t* lccLevels,
                             int32_t smoothAll, int32_t keepThreshold);
// Joint histogram: 272 x 272 int32, row = second plane value + 8, column = first plane value + 8.
int32_t bgpGetHistogram_2D(int32_t first, int32_t second, const BGPPlanes* lcc, const uint8_t* label,
                           int32_t* joint, int32_t width, int32_t height, int32_t planeStride,
                           int32_t labelStride);
// Smoothing with the fixed kernels of levels 1..8 (1/16384 units); src and dst point at bin 0.
int32_t bgpGaussianBlur(int32_t* src, int32_t* dst, int32_t binCount, int32_t margin, int32_t level,
                        int32_t smoothAll, int32_t keepThreshold);

struct BGPCOIResult {
    int32_t firstPeak = -1;
    int32_t lastPeak = 0;
    int32_t found = 0;
    int32_t peakCount = 0;
    int32_t joinedCount = 0;
    int32_t position = 0;
    int32_t leftWidth = 0;
    int32_t rightWidth = 0;
    int32_t valleySum = 0;
    int32_t joins = 0;
    int32_t runnerUp = 0;
    int32_t runnerUpPosition = 0;
    int32_t runnerUpRatio = 0;
};
// Peak and valley analysis; the outputs are written as the analysis says (ends only with endsFlag,
// runner-up only with wantRunnerUp).
int32_t bgpGetCOIInfo(const int32_t* histogram, int32_t binCount, int32_t peakMin, int32_t floor,
                      int32_t minArea, int32_t joinRatio, int32_t findFlag, int32_t findBin, int32_t endsFlag,
                      bool wantRunnerUp, BGPCOIResult* out);
int32_t bgpGetCOIInfo2D(const int32_t* joint, int32_t direction, int32_t bin, int32_t centre, int32_t band,
                        int32_t level, int32_t widthCap, int32_t unused, int32_t peakMin, int32_t floor,
                        int32_t minArea, int32_t* found, int32_t* lowWidth, int32_t* highWidth,
                        int32_t* joins);

// The document threshold's request: the image, the histogram resolution, the peak and foot limits.
struct BGPDocThresholdArgs {
    int32_t ignoreDark{};
    int32_t ignoreLevel{};
    const uint8_t* image{};
    int32_t bits{};
    int32_t channels{};
    uint32_t order{};
    double ratio{};
    int32_t width{};
    int32_t height{};
    int32_t bytesPerLine{};
    int32_t xRes{};
    int32_t yRes{};
    int32_t histRes{};
    uint8_t fallback{};
    int32_t upper{};
    int32_t lower{};
    int32_t footA{};
    int32_t footB{};
    int32_t* found{};
    uint8_t* threshold{};
};
int32_t bgpDetectDocThreshold(const BGPDocThresholdArgs& args);

// Document threshold: the lowest lower foot among candidate peaks of the luminance histogram.
int32_t bgpDetectDocThreshold(int32_t ignoreDark, int32_t ignoreLevel, const uint8_t* image, int32_t bits,
                              int32_t channels, uint32_t order, double ratio, int32_t width, int32_t height,
                              int32_t bytesPerLine, int32_t xRes, int32_t yRes, int32_t histRes,
                              uint8_t fallback, int32_t upper, int32_t lower, int32_t footA, int32_t footB,
                              int32_t* found, uint8_t* threshold);
int32_t bgpThreshold(const uint8_t* src, uint8_t* mask, int32_t bits, int32_t channels, uint32_t order,
                     int32_t width, int32_t height, int32_t bytesPerLine, int32_t xRes, int32_t yRes,
                     int32_t maskWidth, int32_t maskHeight, int32_t maskStride, int32_t maskRes,
                     uint8_t light, uint8_t dark, uint8_t threshold);
// Library-wide automatic level: 1 done, 2 page under one inch (outputs untouched), -2, -4, -9.
int32_t LMBGPAutoThreshold(const uint8_t* image, int32_t bits, int32_t channels, uint32_t order,
                           int32_t width, int32_t height, int32_t bytesPerLine, int32_t xRes, int32_t yRes,
                           int32_t ignoreDark, int32_t ignoreLevel, int32_t* found, int32_t* threshold);
