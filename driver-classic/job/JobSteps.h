// The job steps below the pipeline: the parameter check, the lamp check, and the device set-up of
// calibration, YCC matrix and gamma tables.
#pragma once

#include <cstdint>
#include <vector>

#include "ClassicInterface.h"

namespace classic {

class IoObject;

// The reason a request is refused ("Unknown scan mode", ...), or null when the device can scan it.
// Reads the INQUIRY block and the model's features; touches no device.
const char* CheckScanParameter(const SCANPARAMETER& p);
// Inside a device exchange: the lamp state; an off lamp is switched on. False with 164 / 2009 unless
// the lamp is ready, or with the I/O object's status.
bool DoLightCheck(IoObject& io);

// The 32-byte calibration status block as read.
struct CalibrationStatus {
    uint32_t width = 0;  // pixels
    uint32_t bytesPerSample = 1;
    uint32_t lines = 0;       // sample lines (colour: each channel counts)
    uint8_t state = 0;        // 1 required, 3 not required
    uint8_t flags = 0;        // bit 0 separate colour tables, bit 3 colour data for gray, bit 4
    uint16_t target[3] = {};  // red, green, blue
};
CalibrationStatus ParseCalibrationStatus(const uint8_t* block);

// The gains of calibration data: `colour` three values a pixel (tables red, green, blue of width
// gains each), else one table of width gains for `grayTarget`. Raw samples of bytesPerSample (16-bit
// low byte first) down `rows` rows of `values` values; the raw data holds at most `rawSize` bytes.
// 2.14 fixed point: target * 2^22 / trimmed average, in 64 bits, clamped to 0x4000..0xFFFF. A red
// target of 0 in colour leaves unity gains (0x4000).
std::vector<uint16_t> CalibrationGains(const CalibrationStatus& status, bool colour, uint16_t grayTarget,
                                       const uint8_t* raw, uint64_t rawSize);

bool DoCalibration(const SCANPARAMETER* p);
bool DoSendYCCMatrix();
bool DoSendGammaTable();
// The 18 bytes of the matrix of `p` (big-endian words, row by row).
void YccMatrixBlock(const SCANPARAMETER& p, uint8_t* out);

}  // namespace classic
