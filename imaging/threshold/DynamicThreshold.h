// The dynamic threshold: a locally adaptive binarisation of 8-bit gray and 24-bit colour pages.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Edge-mark bits of the reduced image: the high nibble horizontal, the low nibble vertical marks.
constexpr uint8_t EDGE_H = 0x80;
constexpr uint8_t EDGE_H_T = 0x20;
constexpr uint8_t EDGE_H_2T = 0x40;
constexpr uint8_t EDGE_V = 0x08;
constexpr uint8_t EDGE_V_T = 0x02;
constexpr uint8_t EDGE_V_2T = 0x04;
constexpr uint8_t EDGE_STRONG = 0x44;

// Sensitivity of the current call and the scanner background band; calls must not overlap.
extern int g_nDyThreshold;
extern int g_nHalfDyThreshold;
extern int g_nDoubleDyThreshold;
extern int bkmin;
extern int bkmax;

// The 1-bit result of `src` into `dst` (when OutMode bit 0 is set). 0, -4002/-1008 for more than three
// samples a pixel, -4001/-1012 when memory runs out.
long DoScanEye(uint8_t* dst, const uint8_t* src, NIDATA* pNi, uint32_t lines, long* plStatus, int reserved);

// Dumps the source page as "dynamic_in.tif" (8-bit gray, 24-bit colour or 1-bit by ScanMode).
void DumpThresholdInput(const uint8_t* src, const NIINIMAGE& in);
// Reduction factor of the resolution band.
int BandFactor(uint16_t xRes);
// Edge marks of the reduced image (width w, height h rows) at sensitivity g_nDyThreshold.
void MarkEdges(const uint8_t* reduced, uint8_t* marks, uint64_t w, uint64_t h);
// Regime value from the share of strong marks: 30, 40 or 1.
int ChooseRegime(const uint8_t* marks, uint64_t w, uint64_t h);
// Level of the block tests from the paper and dark levels: at most 128.
uint8_t GlobalLevel(uint8_t paperLevel, uint8_t darkLevel);

// Paper rectangle in full-resolution pixels.
struct PaperArea {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

// Paper level and the few-dark flag. 0, or -4001 when its buffer cannot be allocated.
long GetMean(const uint8_t* src, uint32_t pixel, uint32_t line, uint32_t bytesPerLine, uint8_t* paperLevel,
             uint8_t* fewDark, NIDATA* pNi);
// Samples the page at step 2c into `buffer` (plane A, then plane B with the backing set to 128) and finds
// the paper area. 0, -1003 when the content box is inverted, -4002 for another depth.
long DetectPaperEdge(const uint8_t* src, uint8_t* buffer, NIDATA* pNi, int64_t fallbackWidth,
                     int64_t fallbackHeight, int c, PaperArea* area, int m, int* peaks, int* valleys);
// Up to 10 peaks and 11 valleys of the smoothed 257-bin histogram holding n samples; the number of kept
// peaks, with the index of the highest in `mainPeak`.
int FindHistogramPeaks(const uint64_t* histogram, uint64_t n, int* peaks, int* valleys, int* mainPeak);
// The backing band into bkmin/bkmax and the backing verdict into InImage.BackgroundColor.
void DetectBackgroundColor(const uint8_t* src, const uint8_t* samples, NIDATA* pNi, int64_t cols,
                           int64_t rows, int factor, int margin);

// Band steps: the gray working image, the block means and the dark level (in: the paper level).
void Convert200dpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                        uint8_t* darkLevel, int darkShare, int forceGamma);
void Convert300dpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                        uint8_t* darkLevel, int darkShare, int forceGamma);
void Convert600dpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                        uint8_t* darkLevel, int darkShare, int forceGamma);
void ConvertNdpiGamma(uint8_t* grayWork, const uint8_t* src, uint8_t* reduced, const NIDATA* pNi,
                      uint8_t* darkLevel, int darkShare, int n, int forceGamma);
// Gamma table that maps `paperLevel` to 165.
void MakeDynamicGamma(uint8_t paperLevel, uint8_t* table);

// Block passes: the black pixels of the page into `outMap` (255 on entry); `flat` is a plane of the
// reduced size that holds each reduced pixel's flat-area test between the passes.
void ThresholdBlocks200dpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                           const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                           const NIDATA* pNi, int64_t globalLevel, int edgeRegime);
void ThresholdBlocks300dpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                           const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                           const NIDATA* pNi, int64_t globalLevel, int edgeRegime);
void ThresholdBlocks600dpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                           const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                           const NIDATA* pNi, int64_t globalLevel, int edgeRegime);
void ThresholdBlocksNdpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                         const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                         const NIDATA* pNi, int64_t globalLevel, int edgeRegime, int n);

// Kernel context: one block of the pass. Mark reads outside the mark plane count as unmarked.
struct BlockView {
    const uint8_t* gray;     // the block's top-left pixel
    uint8_t* out;            // the same pixel of the output map
    const uint8_t* reduced;  // the block's mean
    const uint8_t* marks;    // the mark plane
    int64_t markIndex;       // the block's index in the mark plane
    int64_t markCount;       // bytes of the mark plane
    int64_t a;               // reduced width
    int64_t pixel;           // full-resolution row length
    int n;                   // block side
};

// Level slots of a pass: left, right, up, down, centre.
struct LevelSlots {
    uint8_t left;
    uint8_t right;
    uint8_t up;
    uint8_t down;
    uint8_t centre;
};

enum class KernelKind { MarkPair, MarkCluster, StrongMark };
// Side: -1 inner columns, 0 the three leftmost, 1 the three rightmost block columns.
void ThresholdKernel(KernelKind kind, const BlockView& b, LevelSlots* slots, int side);
// Two-class level of the 6 x 6 window from the reduced cross mean; 1 when found (in all slots), else 0.
int GetWindowLevel(const BlockView& b, LevelSlots* slots);
// Mean of the block and its four neighbours in the reduced image.
uint8_t ReducedCrossMean(const BlockView& b);
// Blackens the cross of five blocks at the slots' levels (G <= level).
void BlackenCross(const BlockView& b, const LevelSlots& slots);
