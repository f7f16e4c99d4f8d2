// Padding values: the byte per colour channel and side that fills what the device did not scan,
// taken from the background raster or, without one, from the gamma tables.
#pragma once

#include <cstdint>

#include "HVInterface.h"

struct CScannerManagerScannerItem;

constexpr uint32_t kPaddingValueCount = 6;
constexpr uint8_t kDefaultPaddingValue = 220;

struct PaddingInputs {
    SCANPARAMETER_VER200 caller;
    uint32_t deviceScanMethod;
    const uint8_t* raster;  // front side, rear side after it for a duplex caller
    uint32_t rasterSizeOneSide;
    uint32_t rasterPixels;
    const uint8_t* gammaStore;  // two heads of four tables
    uint32_t gammaGroupSize;
    bool invertBinary;
};

// Fills values[0..2] (front) and values[3..5] (rear). A raster narrower than 2 pixels leaves them.
void CountPaddingValues(const PaddingInputs& in, uint8_t values[kPaddingValueCount]);

// The padding values of the record from its raster and gamma store; returns 1.
int CountingPaddingValues(CScannerManagerScannerItem* item);
