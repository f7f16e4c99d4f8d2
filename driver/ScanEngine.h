// The scan engine's job start and parameter check.
#pragma once

#include <cstdint>

#include "HVInterface.h"

struct CScannerManagerScannerItem;
class CScanner;

// The message of the first check that the caller's parameters fail on this device, or null.
const char* FindScanParameterError(CScanner* scanner, const SCANPARAMETER_VER200& p);
// 1 when the device can serve the caller's stored parameters; else 0, the reason logged.
int CheckScanParameter(CScannerManagerScannerItem* item);
