/*
 * Prepares and sends the tone data of a job: gamma tables and a 3x3 colour matrix, both chosen
 * from the device scan parameters. SelectGammaTables maps mode, filter and model features to pairs
 * of stored table and channel, and DoSendGammaTable frames, adjusts and sends one block for each
 * pair. DoSendYCCMatrix sends what BuildColorMatrix computes. ToDeviceGammaTable stands apart and
 * fits a caller's table to the device's entry width.
 */
#include "job/GammaTables.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

constexpr uint8_t kRearGrayTable = 4;

// Colour data at the device: colour, YCC or colour JPEG.
bool IsColorTransfer(uint32_t scanMode) {
    return scanMode == 4 || IsYccTransfer(scanMode) || scanMode == 0x3000004 || scanMode == 0x4000004 ||
           scanMode == 0x5000004;
}

size_t AllChannels(uint8_t table, GammaSend out[3]) {
    for (uint8_t c = 0; c < 3; ++c) out[c] = {table, c};
    return 3;
}

}  // namespace

bool IsYccTransfer(uint32_t scanMode) {
    const uint32_t high = scanMode >> 24;
    return high == 1 || high == 2;
}

size_t SelectGammaTables(CScanner* scanner, const SCANPARAMETER_VER200& device, GammaSend out[3]) {
    const uint8_t f = device.ColorFilter;
    // Filter 0 counts as colour, so f is 1 to 3 wherever f - 1 is used as the channel below and
    // cannot wrap. Filter 2, for example, gives table 2 on channel 1.
    const bool color = IsColorTransfer(device.ScanMode) || f == 0;
    if (IsYccTransfer(device.ScanMode) && scanner->GetFeature(kFeatureYccRearGamma)) {
        return AllChannels(kRearGrayTable, out);
    }
    if (scanner->GetFeature(kFeatureRearGammaOnly)) {
        if (color) return AllChannels(kRearGrayTable, out);
        if (f > 3) return 0;
        out[0] = {kRearGrayTable, static_cast<uint8_t>(f - 1)};
        return 1;
    }
    if (color) {
        for (uint8_t c = 0; c < 3; ++c) out[c] = {static_cast<uint8_t>(c + 1), c};
        return 3;
    }
    if (f > 3) return 0;
    if (scanner->GetFeature(kFeatureFilterTableAllChannels)) return AllChannels(f, out);
    out[0] = {f, static_cast<uint8_t>(f - 1)};
    return 1;
}

void FillGammaBlockHead(uint8_t* block, uint32_t tableSize, uint8_t channel) {
    memset(block, 0, kGammaBlockHead);
    block[2] = 1;
    // The length covers the head too: a 256-byte table gives 264, stored as 01 08.
    WriteBE16(block + 3, static_cast<uint16_t>(tableSize + kGammaBlockHead));
    block[6] = channel;
    block[7] = 8;
}

bool DoSendGammaTable(CScannerManagerScannerItem* item) {
    CScanner* scanner = item->pScanner;
    SCANPARAMETER_UNION device{};
    scanner->GetNewScanParameter(&device);
    GammaSend sends[3];
    const size_t count = SelectGammaTables(scanner, device.Ver200, sends);
    // A group is four tables, so a size of 1024 gives 256 bytes each. Table 4 then starts at byte
    // 1024, behind the group, and the store must reach past it when that table is selected.
    const uint32_t tableSize = item->wGammaGroupSize / 4u;
    if (count == 0 || item->pGammaStore == nullptr || tableSize == 0) return false;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[tableSize + kGammaBlockHead]);
    if (!block) return false;
    uint8_t* table = block.get() + kGammaBlockHead;
    bool result = false;
    for (size_t i = 0; i < count; ++i) {
        FillGammaBlockHead(block.get(), tableSize, sends[i].channel);
        // Each round copies the table afresh, so the inversion below changes only the block and
        // not the store.
        memcpy(table, item->pGammaStore + size_t{sends[i].table} * tableSize, tableSize);
        scanner->AdjustSendingGammaTable(table, sends[i].table, tableSize, &device);
        if (scanner->GetFeature(kFeatureInvertGamma)) {
            for (uint32_t e = 0; e < tableSize; ++e) table[e] = static_cast<uint8_t>(~table[e]);
        }
        result = item->pIoObject->Send(block.get(), tableSize + kGammaBlockHead, kDataTypeGamma);
        // The first refused block ends the loop; the ones before it have already gone out.
        if (!result) break;
    }
    return result;
}

void BuildColorMatrix(uint32_t scanMode, uint8_t colorFilter, const double w[3], double out[9]) {
    if (IsYccTransfer(scanMode)) {
        // Rows are Y, Cr and Cb. With weights 0.299, 0.587 and 0.114 the first Cr entry is 0.701 /
        // 1.402 = 0.5, and both chroma rows sum to 0, so neutral gray gives no chroma.
        const double m[9] = {w[0],          w[1],          w[2],          (1 - w[0]) / 1.402, -w[1] / 1.402,
                             -w[2] / 1.402, -w[0] / 1.772, -w[1] / 1.772, (1 - w[2]) / 1.772};
        memcpy(out, m, sizeof m);
    } else if (scanMode == 4 || colorFilter != 0) {
        for (int i = 0; i < 9; ++i) out[i] = i % 4 == 0 ? 1.0 : 0.0;
    } else {
        // The same weights in all three rows make every output channel the weighted gray value.
        for (int i = 0; i < 9; ++i) out[i] = w[i % 3];
    }
}

bool DoSendYCCMatrix(CScannerManagerScannerItem* item) {
    SCANPARAMETER_UNION device{};
    item->pScanner->GetNewScanParameter(&device);
    double matrix[9];
    BuildColorMatrix(device.Ver200.ScanMode, device.Ver200.ColorFilter, item->dGrayWeight, matrix);
    uint8_t block[kColorMatrixSize];
    for (int i = 0; i < 9; ++i) WriteBE16(block + 2 * i, ConvertDoubleToColorMatrixWord(matrix[i]));
    return item->pIoObject->Send(block, sizeof block, kDataTypeColorMatrix);
}

int32_t ToDeviceGammaTable(const uint8_t* table, uint32_t size, bool wideDevice, uint8_t* out) {
    const uint32_t deviceSize = wideDevice ? kWideGammaSize : kNarrowGammaSize;
    if (table == nullptr) return -ZEPH_PARAMETER_CHECK_ERROR;
    if (size == deviceSize) {
        memcpy(out, table, deviceSize);
        return 0;
    }
    // A 512-byte table for a narrow device ends here too, since nothing is scaled down.
    if (!wideDevice || size != kNarrowGammaSize) return -ZEPH_PARAMETER_CHECK_ERROR;
    for (uint32_t i = 0; i < kNarrowGammaSize; ++i) {
        out[2 * i] = 0;
        out[2 * i + 1] = table[i];
    }
    return 0;
}
