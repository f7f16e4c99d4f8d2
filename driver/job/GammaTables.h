// Gamma tables and the RGB colour matrix sent to the device before a job's images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HVInterface.h"
#include "os/NumericHelpers.h"

class CScanner;
struct CScannerManagerScannerItem;

constexpr uint16_t kDataTypeGamma = 0x81;
constexpr uint16_t kDataTypeColorMatrix = 0x83;
constexpr uint32_t kGammaBlockHead = 8;
constexpr uint32_t kColorMatrixSize = 18;

// A scan-mode code whose transfer format is YCC 4:2:2 or 4:2:0.
bool IsYccTransfer(uint32_t scanMode);

// One gamma block to send: stored table index (0-3 front gray, red, green, blue; 4 rear gray)
// and the device channel it goes to.
struct GammaSend {
    uint8_t table;
    uint8_t channel;
};

// The blocks of a job in send order; 0 when the colour filter names no table.
size_t SelectGammaTables(CScanner* scanner, const SCANPARAMETER_VER200& device, GammaSend out[3]);

// Head of a gamma block for a table of `tableSize` bytes.
void FillGammaBlockHead(uint8_t* block, uint32_t tableSize, uint8_t channel);

// Sends the stored tables the job's device parameters call for; true when every block was accepted.
bool DoSendGammaTable(CScannerManagerScannerItem* item);

// The nine coefficients for the device mode and filter, with luminance weights kr, kg, kb.
void BuildColorMatrix(uint32_t scanMode, uint8_t colorFilter, const double weights[3], double out[9]);

// Sends the colour matrix of the job's device parameters; the result of the send.
bool DoSendYCCMatrix(CScannerManagerScannerItem* item);

constexpr uint32_t kNarrowGammaSize = 256;
constexpr uint32_t kWideGammaSize = 512;

// A caller's table in the device's table size (512 bytes on a device with 16-bit tables, else 256):
// a table of the device size is copied; a 256-entry table for a 16-bit device becomes 256 big-endian
// words with high byte 0. Any other size gives -2005 and leaves `out` alone. `out` holds the device size.
int32_t ToDeviceGammaTable(const uint8_t* table, uint32_t size, bool wideDevice, uint8_t* out);
