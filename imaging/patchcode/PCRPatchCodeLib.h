// The patch-code cores behind the interface: reading the pattern of a page and drawing a sheet.
#pragma once

#include <cstdint>

// Projection samples a strip, lead before its first edge, sampling rate (per inch) and thresholds.
constexpr int32_t kPcrSamples = 920;
constexpr int32_t kPcrLead = 120;
constexpr int32_t kPcrRate = 200;
constexpr int32_t kPcrEdgeThreshold = 24;
constexpr int32_t kPcrDarkThreshold = 80;
// Bar limits of a strip's decode, in samples: light margin and narrow bar minimum, narrow bar maximum,
// pitch tolerance, width tolerance.
constexpr int32_t kPcrMinNarrow = 10;
constexpr int32_t kPcrMaxNarrow = 15;
constexpr int32_t kPcrPitchTolerance = 6;
constexpr int32_t kPcrWidthTolerance = 12;

// 1 read (pattern decided or 0), 2 nothing to read (pattern 0), -2, -4, -9 (no work array), -10.
int32_t LMPCRPatchCodeReader(int32_t* pattern, const uint8_t* image, int32_t depth, int32_t channels,
                             int32_t sequence, int32_t width, int32_t height, int32_t bytesPerLine,
                             int32_t xRes, int32_t yRes);
// 1 drawn, 2 too small (nothing drawn), -2, -4, -10.
int32_t LMPCRPatchCodeCreator(int32_t pattern, uint8_t* dst, int32_t depth, int32_t channels,
                              int32_t sequence, int32_t width, int32_t height, int32_t bytesPerLine,
                              int32_t xRes, int32_t yRes);

// One vertical strip at column x sampled at `rate` per inch from `lead` samples before its first edge into
// `runs` (count entries), run-length coded: +n dark, -n light, zeros after the last run. 1, 601 no edge, -2,
// -4.
int32_t pcrGetLineProjectData(int32_t x, int32_t* runs, int32_t count, int32_t lead, const uint8_t* image,
                              int32_t depth, int32_t channels, int32_t sequence, int32_t width,
                              int32_t height, int32_t bytesPerLine, int32_t yRes, int32_t rate,
                              int32_t edgeThreshold, int32_t darkThreshold);
// The bar pattern of a strip's runs: 1 (pattern or 0 written), 2 too few data (0 written), -10.
int32_t pcrCheckPatchCode(int32_t* pattern, const int32_t* runs, int32_t count, int32_t rate,
                          int32_t minNarrow, int32_t maxNarrow, int32_t pitchTolerance,
                          int32_t widthTolerance);

void* pcrAllocateMemoryInternal(void* block, uint64_t size);
void* pcrAllocateMemory(void* block, uint64_t size);

// The white page of a sheet (1-bit: set bits; pad bytes of 4-byte pixels 0) over width x height pixels.
void pcrFillWhiteSheet(uint8_t* dst, int32_t depth, int32_t channels, int32_t sequence, int32_t width,
                       int32_t height, int32_t bytesPerLine);
