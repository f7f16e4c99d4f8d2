// Shading calibration: one gain per pixel column (and colour plane) that brings the device's
// calibration target to its white level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HVInterface.h"
#include "os/NumericHelpers.h"

struct CScannerManagerScannerItem;

constexpr uint16_t kDataTypeCalibrationStatus = 0x60;
constexpr uint16_t kDataTypeCalibrationGray = 0x61;
constexpr uint16_t kDataTypeCalibrationColor = 0x62;
constexpr uint16_t kDataTypeShading = 0x82;
constexpr uint32_t kCalibrationStatusSize = 36;
constexpr uint32_t kCalibrationRawHead = 5;
constexpr uint32_t kShadingBlockHead = 7;
constexpr uint16_t kGainOne = 0x4000;

// (target x 2^22) / mean, clamped to 0x4000..0xFFFF; a mean of 0 counts as 1.
uint16_t ShadingGain(uint16_t target, uint16_t mean);

// The calibration data a device describes in its 36-byte status block.
struct CalibrationLayout {
    uint32_t width;  // pixels per target line
    uint32_t bytesPerSample;
    uint32_t lines;      // all channels' lines together
    bool color;          // three interleaved channels, 3 x width columns
    uint16_t target[3];  // white level of red, green, blue
    uint32_t Columns() const { return color ? 3 * width : width; }
    uint32_t LinesPerColumn() const { return color ? lines / 3 : lines; }
    uint64_t RawSize() const { return uint64_t{lines} * bytesPerSample * width + kCalibrationRawHead; }
};

// Gains of raw calibration data (RawSize() bytes): colour data in planes R, G, B of `width` each,
// one-channel data `width` gains for the target of `colorFilter` (1 red, 3 blue, else green).
// `gains` holds Columns() values.
void ComputeShadingGains(const CalibrationLayout& layout, const uint8_t* raw, uint8_t colorFilter,
                         uint16_t* gains);

// The shading block of `width` gains: 2 x width + 7 bytes.
uint64_t ShadingBlockSize(uint32_t width);
void FillShadingBlock(uint8_t* block, const uint16_t* gains, uint32_t width);

// Reads the device's calibration data, sends its shading gains. 1 when sent or not needed; 0 when
// a command failed or the data were refused, the status in the device object either way.
unsigned DoCalibration(CScannerManagerScannerItem* item, SCANPARAMETER_UNION* device);
