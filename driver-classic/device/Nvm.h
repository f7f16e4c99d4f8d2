// The scanner's 128-byte non-volatile block: its big-endian fields turned to host order and back,
// the write qualifier by model feature, and the working block a tag of SetNVRAMValue prepares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ClassicInterface.h"

namespace classic {

// Swaps the big-endian fields of the block in place (the same step in both directions);
// PrintOutCount stays as stored.
void SwapNvmFields(NVMDATA* block);

// The customer-brand block of the model: 176 bytes (features 56 and 65), 160 (56 and 64), else 0.
constexpr size_t kKpShortSize = 160;
constexpr size_t kKpLongSize = 176;
size_t KpBlockSize();
// Swaps the big-endian fields of a customer-brand block of that size, and of the endorser's block.
void SwapKpFields(uint8_t* block, size_t size);
void SwapEndorserFields(uint8_t* block);

// The qualifier of a scanner block write: 2 with feature 8, else 0 with feature 19, else `group`.
uint16_t NvmWriteQualifier(uint16_t group);

// What a tag of SetNVRAMValue does with the scanner block.
struct NvmTagAction {
    enum Kind : uint8_t { Nothing, Zero, Whole, Field, Endorser } kind = Nothing;
    uint32_t dwOffset = 0;  // into the scanner block (Field) or the endorser block (Endorser)
    uint16_t wGroup = 0;    // qualifier group of the write
};
NvmTagAction NvmTagOf(uint16_t tag, uint32_t bufferSize, bool endorserPowerOff);

// Whether `size` bytes fit the working block at the action's offset (Whole: from byte 0).
bool NvmBufferFits(const NvmTagAction& action, uint32_t size);

// The log lines of a block's fields ("NVMData.PadScanCount = %i" with prefix "NVMData").
void LogNvmFields(const char* prefix, const NVMDATA& block);

}  // namespace classic
