// The device's non-volatile record as the driver reads it: whole or by tag, numbers in host order.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

constexpr int kMaxTag = 20;
constexpr int kMaxVersion1Tag = 10;

// Reverses the byte order of a WORD or DWORD in place: device order to host order and back.
void SwapNumber(uint8_t* at, uint32_t width);
// Swaps the header words and every WORD and DWORD member of a record of `size` bytes.
void SwapRecordNumbers(uint8_t* record, uint32_t size, bool version2, bool header);
// Logs every member of a record in host order.
void LogRecord(const uint8_t* record, uint32_t size, bool version2);
// Reads one tag; its value bytes in host order go to `value` (16 bytes or more).
bool InternalReadNVMData_Tag(CScannerManagerScannerItem* item, int tag, uint8_t* value, uint32_t* length);
// The device's whole non-volatile record in host order: its version (100 or 200) and size.
bool InternalReadNVMData_Full(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t bufferSize,
                              uint8_t* version, uint16_t* size);
