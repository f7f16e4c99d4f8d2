/*
 * Runs a shading calibration over the device's command channel. DoCalibration reads a status
 * block, which either ends the run at once or describes the raw data to fetch; that description
 * sizes the buffers, so it has to come first. ComputeShadingGains reduces the raw lines to one
 * 16-bit gain per column, and the gains go back plane by plane in shading blocks. At a higher
 * debug level the raw data and the gains are also written to dump files, without affecting the
 * result.
 */
#include "job/Calibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

constexpr uint8_t kNoCalibrationNeeded = 3;
constexpr uint8_t kFlagGainsPerChannel = 0x01;
constexpr uint8_t kFlagColorForGray = 0x08;

// Index of the white level that a one-channel scan through `colorFilter` is measured against.
int TargetIndexOfFilter(uint8_t colorFilter) {
    if (colorFilter == 1) return 0;
    if (colorFilter == 3) return 2;
    return 1;
}

// Brings both sample sizes to a 16-bit scale: a one-byte 200 becomes 51200, while two-byte samples
// are read low byte first. ShadingGain counts on this scale, as its target is 256 times smaller.
uint16_t Sample(const uint8_t* p, uint32_t bytesPerSample) {
    if (bytesPerSample == 2) return static_cast<uint16_t>(p[0] | p[1] << 8);
    return static_cast<uint16_t>(p[0] << 8);
}

// The order of the tests matters: mode 4 is colour whatever the filter, but in other modes a
// filter forces one channel before the scanner's features are asked. The last feature also needs
// the device's own flag from the status block.
bool IsColorCalibration(CScanner* scanner, const SCANPARAMETER_VER200& device, uint8_t flags) {
    if (device.ScanMode == 4) return true;
    if (device.ColorFilter != 0) return false;
    if (scanner->GetFeature(kFeatureColorCalibration)) return true;
    return scanner->GetFeature(kFeatureColorCalibrationForGray) && (flags & kFlagColorForGray) != 0;
}

constexpr uint32_t kCaliHeadSize = 44;
constexpr uint32_t kDumpLevel = 1;

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

void FillCaliHead(uint8_t* head, uint32_t channels, uint32_t bytesPerSample, uint32_t lines, uint32_t width,
                  uint32_t dataBytes, uint8_t flags) {
    memset(head, 0, kCaliHeadSize);
    memcpy(head, "CALI", 4);
    PutLE16(head + 4, channels);
    PutLE16(head + 6, 8 * bytesPerSample);
    PutLE16(head + 8, lines);
    PutLE16(head + 10, width);
    PutLE16(head + 12, width * channels);
    PutLE16(head + 14, width * bytesPerSample);
    PutLE32(head + 16, dataBytes);
    PutLE32(head + 20, flags);
    // PutLE16 keeps the low 16 bits, so the upper part of the line's sample count goes here: 30000
    // pixels in 3 channels make 90000, stored as 24464 at offset 12 and 1 at offset 33.
    PutLE16(head + 33, (width * channels) >> 16);
}

// Replaces the dump file `name` with `parts` one after the other.
void WriteDump(const char* name, std::initializer_list<std::pair<const void*, uint64_t>> parts) {
    // The parts are appended, so without this delete they would follow the previous run's data.
    DeleteDebugRawFile(name);
    for (const auto& part : parts) AppendDebugRawFile(name, part.first, static_cast<uint32_t>(part.second));
}

void DumpRawData(const CalibrationLayout& layout, const uint8_t* raw, uint8_t flags) {
    char text[128];
    const int length = snprintf(text, sizeof text, "CaliRaw\nbyte per pixel = %i\nWidth = %i\nLength = %i\n",
                                static_cast<int>(layout.bytesPerSample), static_cast<int>(layout.width),
                                static_cast<int>(layout.lines));
    WriteDump("CaliRaw.txt", {{text, static_cast<uint64_t>(length)}});
    const uint8_t* samples = raw + kCalibrationRawHead;
    const uint64_t bytes = layout.RawSize() - kCalibrationRawHead;
    WriteDump("Cali.Raw", {{samples, bytes}});
    uint8_t head[kCaliHeadSize];
    if (layout.color) {
        FillCaliHead(head, 3, layout.bytesPerSample, layout.LinesPerColumn(), layout.width,
                     static_cast<uint32_t>(bytes), flags);
        WriteDump("CaliH.Raw", {{head, kCaliHeadSize}, {samples, bytes}});
        return;
    }
    // One channel is written as three equal ones.
    std::unique_ptr<uint8_t[]> tripled(new (std::nothrow) uint8_t[3 * bytes]);
    // Running out of memory costs just this last dump; the calibration itself goes on.
    if (!tripled) return;
    const uint32_t s = layout.bytesPerSample;
    for (uint64_t i = 0; i < bytes / s; ++i) {
        for (uint32_t k = 0; k < 3; ++k) memcpy(tripled.get() + (3 * i + k) * s, samples + i * s, s);
    }
    FillCaliHead(head, 3, s, layout.lines, layout.width, static_cast<uint32_t>(3 * bytes), flags);
    WriteDump("CaliH.Raw", {{head, kCaliHeadSize}, {tripled.get(), 3 * bytes}});
}

void DumpGains(const CalibrationLayout& layout, const uint16_t* gains, uint8_t flags) {
    const uint64_t plane = 2 * uint64_t{layout.width};
    const uint32_t planes = layout.color ? 3 : 1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[planes * plane]);
    if (!bytes) return;
    // Written byte by byte, so the files are little-endian whatever the host's order.
    for (uint64_t i = 0; i < planes * uint64_t{layout.width}; ++i) PutLE16(bytes.get() + 2 * i, gains[i]);
    const char* names[3] = {"CaliR.Raw", "CaliG.Raw", "CaliB.Raw"};
    for (uint32_t k = 0; k < planes; ++k) WriteDump(names[k], {{bytes.get() + k * plane, plane}});
    uint8_t head[kCaliHeadSize];
    FillCaliHead(head, 3, 2, 1, layout.width, static_cast<uint32_t>(3 * plane), flags);
    const uint8_t* r = bytes.get();
    // With one channel all three pointers name the same plane, so the combined file still holds
    // the three planes its head announces.
    const uint8_t* g = r + (layout.color ? plane : 0);
    const uint8_t* b = r + (layout.color ? 2 * plane : 0);
    WriteDump("CaliF.Raw", {{head, kCaliHeadSize}, {r, plane}, {g, plane}, {b, plane}});
}

// The failure goes to the device object, as a failed command's does: calibration runs on the reading
// thread, which reports it in the packet stream, and the item's status word belongs to the caller's side.
unsigned Fail(CScannerManagerScannerItem* item, int32_t status) {
    item->pIoObject->m_lLongStatus = status;
    DbgPrintf(1, "<=DoCalibration ret=%d", 0);
    return 0;
}

}  // namespace

// Unity is 0x4000 and is reached when the mean is 256 times the target. A target of 220 and a mean
// of 45056 (176 x 256) give 1.25, or 20480. The shifted target can need 38 bits, hence the 64-bit
// arithmetic. The lower clamp means a column is never darkened, and a very dark one stops at
// 0xFFFF.
uint16_t ShadingGain(uint16_t target, uint16_t mean) {
    const uint64_t gain = (uint64_t{target} << 22) / std::max<uint16_t>(mean, 1);
    return static_cast<uint16_t>(std::clamp<uint64_t>(gain, kGainOne, 0xFFFF));
}

void ComputeShadingGains(const CalibrationLayout& layout, const uint8_t* raw, uint8_t colorFilter,
                         uint16_t* gains) {
    const uint32_t columns = layout.Columns();
    const uint32_t lines = layout.LinesPerColumn();
    const uint64_t stride = uint64_t{layout.bytesPerSample} * columns;
    // A zero red target sets the gains of all three planes to 0, a value ShadingGain never
    // returns; DoCalibration still sends them.
    if (layout.color && layout.target[0] == 0) {
        std::fill(gains, gains + columns, 0);
        return;
    }
    // Large enough because the line count comes from a single status byte, at most 255; the cast
    // to uint8_t below relies on the same limit.
    uint16_t column[256];
    const uint8_t* samples = raw + kCalibrationRawHead;
    for (uint32_t c = 0; c < columns; ++c) {
        for (uint32_t l = 0; l < lines; ++l) {
            column[l] =
                Sample(samples + l * stride + uint64_t{c} * layout.bytesPerSample, layout.bytesPerSample);
        }
        const uint16_t mean = BubbleSort(column, static_cast<uint8_t>(lines));
        if (layout.color) {
            // Turns interleaved columns into planes: column 7 is channel 1 of pixel 2, so its gain
            // lands at width + 2.
            gains[(c % 3) * layout.width + c / 3] = ShadingGain(layout.target[c % 3], mean);
        } else {
            gains[c] = ShadingGain(layout.target[TargetIndexOfFilter(colorFilter)], mean);
        }
    }
}

uint64_t ShadingBlockSize(uint32_t width) {
    return 2 * uint64_t{width} + kShadingBlockHead;
}

void FillShadingBlock(uint8_t* block, const uint16_t* gains, uint32_t width) {
    // The buffer arrives uninitialised, so the head must be cleared before its one field is set.
    std::fill(block, block + kShadingBlockHead, 0);
    block[6] = static_cast<uint8_t>(ShadingBlockSize(width) >> 8);
    for (uint32_t p = 0; p < width; ++p) {
        block[kShadingBlockHead + 2 * p] = static_cast<uint8_t>(gains[p]);
        block[kShadingBlockHead + 2 * p + 1] = static_cast<uint8_t>(gains[p] >> 8);
    }
}

unsigned DoCalibration(CScannerManagerScannerItem* item, SCANPARAMETER_UNION* device) {
    DbgPrintf(1, "=>DoCalibration");
    IoObject* io = item->pIoObject;
    uint8_t status[kCalibrationStatusSize] = {};
    if (!io->Read(status, sizeof status, kDataTypeCalibrationStatus)) {
        DbgPrintf(1, "<=DoCalibration ret=%d", 0);
        return 0;
    }
    // Returns success before anything is allocated or sent, so the device keeps whatever shading
    // it has.
    if (status[8] == kNoCalibrationNeeded) {
        DbgPrintf(1, "=>There is no need to do calibration.");
        DbgPrintf(1, "<=DoCalibration ret=%d", 1);
        return 1;
    }
    CalibrationLayout layout{};
    layout.width = ReadBE16(status + 4);
    layout.bytesPerSample = status[6];
    layout.lines = status[7];
    layout.color = IsColorCalibration(item->pScanner, device->Ver200, status[9]);
    // Status words are big-endian, unlike the samples and the gains sent back.
    for (int k = 0; k < 3; ++k) layout.target[k] = ReadBE16(status + 13 + 2 * k);
    // The device's description is checked before it sizes anything.
    if (layout.width == 0 || (layout.bytesPerSample != 1 && layout.bytesPerSample != 2) ||
        layout.LinesPerColumn() == 0) {
        // Colour data of 2 lines ends up here as well, since 2 / 3 leaves no line per column and
        // there would be nothing to average.
        DbgPrintf(1, "Calibration status invalid: width %u, bytes %u, lines %u", layout.width,
                  layout.bytesPerSample, layout.lines);
        return Fail(item, -ZEPH_CALIBRATION_ERROR);
    }
    const uint32_t columns = layout.Columns();
    // At most 255 x 2 x 65535 + 5 = 33422855 bytes, so the later cast to 32 bits loses nothing.
    // The smart pointers free the buffers on every return below.
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[layout.RawSize()]);
    std::unique_ptr<uint16_t[]> gains(new (std::nothrow) uint16_t[columns]);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[ShadingBlockSize(layout.width)]);
    if (!raw || !gains || !block) return Fail(item, -ZEPH_ALLOCATE_MEMORY_FAILED);
    DbgPrintf(1, "Calibration data");
    const uint16_t rawType = layout.color ? kDataTypeCalibrationColor : kDataTypeCalibrationGray;
    if (!io->Read(raw.get(), static_cast<uint32_t>(layout.RawSize()), rawType)) {
        DbgPrintf(1, "<=DoCalibration ret=%d", 0);
        return 0;
    }
    const bool dump = gdwDebugLevel > kDumpLevel;
    if (dump) DumpRawData(layout, raw.get(), status[9]);
    ComputeShadingGains(layout, raw.get(), device->Ver200.ColorFilter, gains.get());
    if (dump) DumpGains(layout, gains.get(), status[9]);
    DbgPrintf(1, "Calibration send");
    // Three blocks go out only for colour data whose flags ask for gains per channel; otherwise
    // the first plane is sent alone.
    const uint32_t planes = layout.color && (status[9] & kFlagGainsPerChannel) != 0 ? 3u : 1u;
    const uint32_t blockSize = static_cast<uint32_t>(ShadingBlockSize(layout.width));
    for (uint32_t k = 0; k < planes; ++k) {
        FillShadingBlock(block.get(), gains.get() + uint64_t{k} * layout.width, layout.width);
        // One buffer serves all planes, refilled before each send. A failure stops the loop, with
        // the earlier planes already sent.
        if (!io->Send(block.get(), blockSize, kDataTypeShading)) {
            DbgPrintf(1, "<=DoCalibration ret=%d", 0);
            return 0;
        }
    }
    DbgPrintf(1, "<=DoCalibration ret=%d", 1);
    return 1;
}
