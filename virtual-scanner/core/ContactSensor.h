// The contact image sensor of a classic model: a gray or colour line is the whole sensor, four
// sections of n pixels whose pixels alternate (pixel p of section s at 4p + s, colour as three planes
// of 4n bytes), each section with dead pixels at its ends, and the page laid out over the sections in
// the device's section order, mirrored on the paper paths that mirror. Layout from inquiry bytes 98-119
// (byte 102 bit 7 set), else 4096 / 8064 pixels, order {3, 0, 1, 2} and the built-in dead pixels.
#pragma once

#include <cstdint>

#include "Bytes.h"

namespace vscan {

struct SensorLayout {
    uint32_t sensorPixels = 0;  // 4n
    uint8_t order[4] = {3, 0, 1, 2};
    uint8_t dead[8] = {};  // left and right of sections 0 to 3
    bool mirrorFlatbed = true, mirrorUpward = false, mirrorDownward = false;

    uint32_t Section() const { return sensorPixels / 4; }
    // Pixels of the page a line carries (the sections without their dead pixels).
    uint32_t PagePixels() const;
};

SensorLayout SensorLayoutOf(const Bytes& inquiry, uint32_t dpi);

// Lays the first PagePixels() pixels of `page` (interleaved, `bytesPerPixel` 1 or 3) out as the sensor
// sends them into `line` (sensorPixels x bytesPerPixel bytes); dead pixels are 0.
void SensorLine(const SensorLayout& layout, uint32_t bytesPerPixel, bool mirror, const uint8_t* page,
                uint8_t* line);

}  // namespace vscan
