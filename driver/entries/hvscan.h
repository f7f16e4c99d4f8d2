// Internal steps of the scan control entries and of the general operations.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "device/CScannerManager.h"

// The record is in scanning state (the job start succeeded and the job is not over).
bool JobIsRunning(const CScannerManagerScannerItem* item);

// Stores one table of the device's table size into the gamma store for a filter (0 gray, 1-3
// red, green, blue; 0 with head 0: all three colours) and a head (0 both, 1, 2). 0, -2005 for an
// illegal head or filter or a size that is not the store's, -2001 for a table that differs from the
// stored one while a job runs.
long IntenalSetGamma(CScannerManagerScannerItem* item, const uint8_t* table, uint32_t size, int bits,
                     int filter, int head);

// Whether the next page start releases a reading thread that waits in page mode, and why.
enum class PageModeRelease { None, AfterEndOfFile, NextPage };
PageModeRelease DecidePageModeRelease(CScannerManagerScannerItem* item, const SCANPARAMETER_VER200& caller);

// Bytes of one element of a general operation's element type (0 for an unknown type).
uint32_t GeneralElementSize(uint32_t type);

// The caller's ScanMode code for the device's mode bit of a page.
uint32_t ScanModeOfModeBits(uint32_t modeBits);
