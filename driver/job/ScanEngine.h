// The scan engine's job start and parameter check.
#pragma once

#include <cstdint>

#include "HVInterface.h"

struct CScannerManagerScannerItem;

// The message of the first check that the caller's parameters fail on this device, or null.
const char* FindScanParameterError(CScannerManagerScannerItem* item, const SCANPARAMETER_UNION& p);
// 1 when the device can serve the caller's stored parameters; else 0, the reason logged.
int CheckScanParameter(CScannerManagerScannerItem* item);
