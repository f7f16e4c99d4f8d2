// Runs of one value from the corners of the photo working copy (A top-left, B top-right, C bottom-left,
// D bottom-right).
#pragma once

#include <cstdint>

constexpr const char* kCornerPrefix = "      ";

struct CornerRuns {
    bool matches = false;
    uint64_t vertical = 0;
    uint64_t horizontal = 0;
};

// The corner's pixel holds x: its runs along its column and its row.
CornerRuns MeasureCorner(const uint8_t* image, uint64_t h, uint64_t w, int corner, uint8_t x);
void LogCorners(const uint64_t* Corner);
