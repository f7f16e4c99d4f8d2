/*
 * Derives six padding bytes, three per side, from a scanner record and stores them back in it.
 * CountingPaddingValues gathers both scan parameter sets, the raster and the gamma store, then
 * CountPaddingValues picks the source. Uncompressed non-binary scans with a raster average its
 * pixels; the rest look up a fixed level in the gamma tables. Bytes that the chosen path does not
 * write keep what the record held.
 */
#include "job/Background.h"

#include <cstring>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/GammaTables.h"

namespace {

constexpr uint32_t kMethodDuplex = 4;
constexpr uint32_t kMethodRear = 5;
constexpr uint32_t kBackgroundLevel = 220;

bool IsBinaryMode(uint32_t mode) {
    return mode == 0 || mode == 1 || mode == 3 || mode == 5;
}

// Mean of the middle half of each channel's run of `pixels` bytes; a channel that does not fit the
// raster keeps its value.
void RasterMeans(const uint8_t* raster, uint32_t size, uint32_t pixels, uint32_t channels, uint8_t* out) {
    // Leaves out a quarter at both ends, so the edges do not weigh in: 10 pixels average entries 2
    // to 7. Zero pixels would divide by zero here, which the caller's check for fewer than 2
    // prevents.
    const uint32_t first = pixels / 4;
    const uint32_t end = pixels - pixels / 4;
    for (uint32_t k = 0; k < channels; ++k) {
        if (uint64_t{k + 1} * pixels > size) break;
        uint64_t sum = 0;
        for (uint32_t l = first; l < end; ++l) sum += raster[uint64_t{k} * pixels + l];
        out[k] = static_cast<uint8_t>(sum / (end - first));
    }
}

void GammaValues(const PaddingInputs& in, uint8_t* front) {
    const uint32_t entries = in.gammaGroupSize / 4;
    if (in.gammaStore == nullptr || entries < 256) return;
    const uint32_t level = entries == 256 ? kBackgroundLevel : 2 * kBackgroundLevel;
    auto at = [&](uint32_t table, uint32_t entry) -> uint32_t {
        return in.gammaStore[uint64_t{table} * entries + (entry < entries ? entry : entries - 1)];
    };
    const uint8_t f = in.caller.ColorFilter;
    // A filter of 1 to 3 reads its own table; otherwise tables 1, 2 and 3 are weighted 1:3:2, so
    // 200, 210 and 190 give 1210 / 6 = 201.
    const uint32_t g =
        f >= 1 && f <= 3 ? at(f, level) : (at(1, level) + 3 * at(2, level) + 2 * at(3, level)) / 6;
    const uint32_t mode = in.caller.ScanMode & 0xFF;
    if (mode == 2) {
        front[0] = static_cast<uint8_t>(g);
    } else if (mode == 4) {
        for (uint32_t k = 0; k < 3; ++k) front[k] = static_cast<uint8_t>(at(k + 1, kBackgroundLevel));
    } else if (mode == 6) {
        front[0] = static_cast<uint8_t>(g);
        front[1] = front[2] = 128;
    } else if (IsBinaryMode(mode)) {
        // Binary padding is all ones or all zeros, split at 128: a g of 201 gives 0, or 0xFF once
        // inverted.
        uint8_t v = g <= 128 ? 0xFF : 0;
        if (in.invertBinary) v = static_cast<uint8_t>(~v);
        front[0] = v;
    } else {
        front[0] = front[1] = front[2] = 0;
    }
}

}  // namespace

void CountPaddingValues(const PaddingInputs& in, uint8_t values[kPaddingValueCount]) {
    const uint32_t mode = in.caller.ScanMode & 0xFF;
    const bool fromRaster = !IsBinaryMode(mode) && in.caller.Compression == 0 && in.raster != nullptr &&
                            in.rasterSizeOneSide != 0;
    if (!fromRaster) {
        GammaValues(in, values);
        memcpy(values + 3, values, 3);
        return;
    }
    if (in.rasterPixels < 2) return;
    // With one channel, the other two bytes of a side stay as they were.
    const uint32_t channels = mode == 2 || IsYccTransfer(in.caller.ScanMode) ? 1 : 3;
    const uint32_t sides = in.caller.ScanMethod == kMethodDuplex ? 2 : 1;
    for (uint32_t side = 0; side < sides; ++side) {
        RasterMeans(in.raster + uint64_t{side} * in.rasterSizeOneSide, in.rasterSizeOneSide, in.rasterPixels,
                    channels, values + 3 * side);
    }
    // The caller's single side was averaged into the front slots; as the device scans both sides,
    // the rear slots get the same bytes.
    if (in.deviceScanMethod == kMethodDuplex && in.caller.ScanMethod == kMethodRear)
        memcpy(values + 3, values, 3);
}

int CountingPaddingValues(CScannerManagerScannerItem* item) {
    CScanner* scanner = item->pScanner;
    PaddingInputs in{};
    SCANPARAMETER_UNION caller{};
    SCANPARAMETER_UNION device{};
    scanner->GetAPScanParameter(&caller);
    scanner->GetNewScanParameter(&device);
    in.caller = caller.Ver200;
    in.deviceScanMethod = device.Ver200.ScanMethod;
    in.raster = item->pBackgroundBuffer;
    in.rasterSizeOneSide = item->dwBackgroundLength;
    in.rasterPixels = item->dwBackgroundPixels;
    in.gammaStore = item->pGammaStore;
    in.gammaGroupSize = item->wGammaGroupSize;
    in.invertBinary = scanner->GetFeature(kFeatureInvertBinaryPadding);
    CountPaddingValues(in, item->byPaddingValue);
    return 1;
}
