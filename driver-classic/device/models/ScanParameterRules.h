// The scan-parameter rules of the model classes that vary the base derivation (ScanParameterRules.cpp).
#pragma once

#include "driver-classic/device/Scanner.h"

namespace classic {

// Runs the rule of `className` on `s` when that class has one of these rules; false otherwise.
bool RunModelScanParameterRule(CScanner& s, const char* className);

}  // namespace classic
