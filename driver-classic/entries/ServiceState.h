// The raw-data (shading) state of the service functions: kept from the library's load for as long as
// it stays loaded; neither InitializeDriver nor TerminateDriver touches it.
#pragma once

#include <cstdint>
#include <cstring>

namespace classic {

struct ServiceState {
    // PRNU raw-data mode; SendRawDataControl sets it to whether the model has feature 37.
    bool blUsePRNU = true;
    uint8_t SavedRawDataControl[32] = {};
    uint8_t struControlRawData[16] = {};
    // Raw-data formats: five 16-bit values at bytes 0, 2, 4, 6, 8 in host order (0-1 the pixels per
    // line), bytes 10-31 as received.
    uint8_t struRawDataFormat[32] = {};
    uint8_t PrnuRawDataFormat[32] = {};

    static uint16_t Pixels(const uint8_t* format) {
        uint16_t v;
        memcpy(&v, format, 2);
        return v;
    }
    // The calibration data size of PRNU mode: the pixels per line scaled by the raw mode (record byte 16).
    uint32_t PrnuCalibrationSize() const {
        const uint32_t p = Pixels(PrnuRawDataFormat);
        const uint8_t mode = SavedRawDataControl[16];
        if (mode < 2) return p / 8;
        if (mode == 3 || mode == 4) return 3 * p;
        return p;
    }
};
extern ServiceState gService;

}  // namespace classic
