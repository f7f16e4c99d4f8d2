#include "SenseFuzz.h"

#include <cstring>
#include <vector>

#include "InputDevice.h"

int ClassicSenseFuzzOne(const uint8_t* data, size_t size) {
    int ok = classic::DecodeSense(data, size).dwLongStatus == 0 ? 1 : 0;
    InputDevice device(data, size);
    device.blExtendedSense = size > 0 && (data[0] & 1) != 0;
    device.blScanning = size > 1 && (data[1] & 1) != 0;
    // Buffers of exactly the asked length: a write beyond one is a fault the sanitizer reports.
    for (uint32_t length : {5u, 36u, 165u, 166u, 255u}) {
        std::vector<uint8_t> block(length);
        ok += device.Inquiry(block.data(), length, static_cast<uint8_t>(length % 8)) ? 1 : 0;
    }
    ok += device.RequestSense() ? 1 : 0;
    ok += device.ReserveUnit() ? 1 : 0;
    std::vector<uint8_t> media(5);
    ok += device.MediaCheck(0, 5, media.data()) ? 1 : 0;
    return ok;
}
