// Calibration: the device's shading samples (8-bit, or 16-bit low byte first, down d rows of f
// values) become one gain per value, 2.14 fixed point (0x4000 = 1.0), target * 2^22 / the trimmed
// column average, clamped to 0x4000..0xFFFF; colour gains go to three tables of width gains.
#include <algorithm>
#include <cstring>
#include <new>

#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/os/NumericHelpers.h"

namespace classic {

extern IoObject* pIo;

namespace {

constexpr uint8_t kDataTypeStatus = 0x60;
constexpr uint8_t kDataTypeGray = 0x61;
constexpr uint8_t kDataTypeColour = 0x62;
constexpr uint8_t kDataTypeGains = 0x82;
constexpr uint32_t kStatusSize = 32;
constexpr uint16_t kUnity = 0x4000;
// The trimmed average takes at most 255 samples (BubbleSort's count).
constexpr uint32_t kMaxRows = 255;

// Puts an 8-bit sample in the high byte, so 0x64 becomes 0x6400 and both sample sizes share one
// 16-bit scale. An index past the end of raw yields 0 instead of a read beyond the buffer.
uint16_t Sample(const uint8_t* raw, uint64_t rawSize, uint32_t bytesPerSample, uint64_t index) {
    const uint64_t at = index * bytesPerSample;
    if (at + bytesPerSample > rawSize) return 0;
    return bytesPerSample == 2 ? static_cast<uint16_t>(raw[at] | raw[at + 1] << 8)
                               : static_cast<uint16_t>(raw[at] << 8);
}

// The shift of 22 is 14 fraction bits plus 8 more, since a target of 200 corresponds to an average
// of 200 * 256. Target 200 with average 0x6400 gives 200 * 2^22 / 25600 = 0x8000, a gain of 2.0.
uint16_t Gain(uint16_t target, uint16_t average) {
    const uint64_t gain = (uint64_t{target} << 22) / (average == 0 ? 1 : average);
    return static_cast<uint16_t>(std::clamp<uint64_t>(gain, kUnity, 0xFFFF));
}

// The colour layout (step 3 of the calibration).
bool ColourLayout(const SCANPARAMETER& n, const CalibrationStatus& s) {
    // The order of the tests counts: a ScanMode above 2 is colour whatever the filter, and below
    // that a chosen filter means gray before the model bits are asked.
    if (n.ScanMode > 2) return true;
    if (n.ColorFilter != 0) return false;
    if (ModelHas(27)) return true;
    return ModelHas(26) && (s.flags & 0x08);
}

// Filters 1 and 3 pick the first and third target; filter 0, filter 2 and other values take the
// middle one.
uint16_t GrayTarget(const CalibrationStatus& s, uint8_t filter) {
    return filter == 1 ? s.target[0] : filter == 3 ? s.target[2] : s.target[1];
}

}  // namespace

// Reads up to byte 14, so b must hold at least 15 bytes. A sample size other than 2 becomes 1,
// which limits bytesPerSample to the two sizes Sample handles.
CalibrationStatus ParseCalibrationStatus(const uint8_t* b) {
    CalibrationStatus s;
    s.width = ReadBE16(b);
    s.bytesPerSample = b[2] == 2 ? 2 : 1;
    s.lines = b[3];
    s.state = b[4];
    s.flags = b[5];
    for (int k = 0; k < 3; ++k) s.target[k] = ReadBE16(b + 9 + 2 * k);
    return s;
}

std::vector<uint16_t> CalibrationGains(const CalibrationStatus& s, bool colour, uint16_t grayTarget,
                                       const uint8_t* raw, uint64_t rawSize) {
    const uint64_t values = colour ? 3ull * s.width : s.width;
    // A colour row holds 3 * width values and uses up three status lines, so 96 lines give 32
    // rows. The cap keeps the count within the byte passed to BubbleSort.
    const uint32_t rows = std::min(colour ? s.lines / 3 : s.lines, kMaxRows);
    std::vector<uint16_t> gains(values, kUnity);
    // A zero first target leaves the colour gains at unity. The gray path needs no such test,
    // because Gain clamps a zero target up to unity.
    if (colour && s.target[0] == 0) return gains;
    std::vector<uint16_t> column(rows + 1);
    for (uint64_t i = 0; i < values; ++i) {
        for (uint32_t r = 0; r < rows; ++r)
            column[r] = Sample(raw, rawSize, s.bytesPerSample, r * values + i);
        uint16_t average = rows == 0 ? 0 : BubbleSort(column.data(), static_cast<uint8_t>(rows));
        // With dark columns or no rows the average is 0; as 1 it drives the gain of a non-zero
        // target to the upper clamp, 0xFFFF.
        if (average == 0) average = 1;
        // Interleaved values are sorted into one table per colour: with width 100, i = 7 is pixel
        // 2 of colour 1 and lands at 2 + 100 = 102.
        if (colour)
            gains[i / 3 + (i % 3) * s.width] = Gain(s.target[i % 3], average);
        else
            gains[i] = Gain(grayTarget, average);
    }
    return gains;
}

// A failed transfer skips the later steps and returns false; a state that needs no calibration
// returns true.
bool DoCalibration(const SCANPARAMETER* p) {
    DbgPrintf(1, "=>DoCalibration");
    uint8_t block[kStatusSize] = {};
    bool result = pIo->Read(block, kStatusSize, kDataTypeStatus, 0);
    if (result) {
        const CalibrationStatus s = ParseCalibrationStatus(block);
        const bool preview = (gNewScanParameter.ExtScanParam & 0x4000) != 0;
        // States such as 0 and 2 calibrate a normal scan but not a preview.
        const bool calibrate = preview ? s.state == 1 : s.state != 3;
        if (!calibrate) {
            DbgPrintf(1, "=>Calibration is not need");
        } else {
            const bool colour = ColourLayout(*p, s);
            // Width has 16 bits and the line count 8, so the largest size is 2 * 255 * 65535 =
            // 33422850 and the cast to uint32_t below loses nothing.
            const uint64_t rawSize = uint64_t{s.bytesPerSample} * s.lines * s.width;
            std::vector<uint8_t> raw(rawSize);
            DbgPrintf(1, "Calibration data");
            result = pIo->Read(raw.data(), static_cast<uint32_t>(rawSize),
                               colour ? kDataTypeColour : kDataTypeGray, 0);
            if (result) {
                std::vector<uint16_t> gains = CalibrationGains(
                    s, colour, GrayTarget(s, gSaveScanParameter.ColorFilter), raw.data(), rawSize);
                DbgPrintf(1, "Calibration send");
                // The tables go to the device as 16-bit words, high byte first.
                std::vector<uint8_t> wire(2 * gains.size());
                for (size_t i = 0; i < gains.size(); ++i) WriteBE16(&wire[2 * i], gains[i]);
                const uint32_t tableBytes = 2 * s.width;
                if ((s.flags & 0x01) && colour) {
                    for (uint16_t k = 0; k < 3 && result; ++k)
                        result = pIo->Send(wire.data() + k * tableBytes, tableBytes, kDataTypeGains, k);
                } else {
                    result = pIo->Send(wire.data(), tableBytes, kDataTypeGains, 2);
                }
                // This runs only after the gains were sent, and its result becomes the function's
                // result.
                if (result && p->ScanMethod <= 10) result = pIo->ProcessEndoserData();
            }
        }
    }
    DbgPrintf(1, "<=DoCalibration ret=%d", result);
    return result;
}

}  // namespace classic
