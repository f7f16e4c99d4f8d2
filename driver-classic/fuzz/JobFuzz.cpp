/*
 * Runs the calibration and three image reads against a device that answers from the input. The
 * model, transport and request globals are set before DoCalibration, and the two pointers are
 * cleared at the end because they refer to locals.
 */
#include "JobFuzz.h"

#include <cstring>
#include <vector>

#include "InputDevice.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/JobSteps.h"

int ClassicJobFuzzOne(const uint8_t* data, size_t size) {
    InputDevice device(data, size);
    static const classic::Device_Features kFeatures[] = {26, 27, 0};
    classic::CScanner model(kFeatures);
    classic::pScanner = &model;
    classic::pIo = &device;
    SCANPARAMETER p;
    memset(&p, 0, sizeof p);
    // Byte 0 is also the device's first status byte. 0x25 gives mode 37 % 7 = 2 and filter 2.
    p.ScanMode = size > 0 ? data[0] % 7 : 2;
    p.ColorFilter = size > 0 ? (data[0] >> 4) % 4 : 0;
    p.ScanMethod = 1;
    classic::gNewScanParameter = p;
    classic::gSaveScanParameter = p;
    int ok = classic::DoCalibration(&p) ? 1 : 0;
    // Image blocks of both sides: buffers of exactly the block size, the page end's valid bytes
    // within it.
    for (uint32_t block : {1u, 64u, 4096u}) {
        std::vector<uint8_t> front(block), rear(block);
        uint32_t valid = 0;
        ok += device.ReadImage(front.data(), rear.data(), block, 0, &valid) ? 1 : 0;
        if (valid > block) __builtin_trap();
    }
    classic::pIo = nullptr;
    classic::pScanner = nullptr;
    return ok;
}
