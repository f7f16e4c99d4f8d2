// The scanner models the application serves.
#pragma once

#include <QStringList>

namespace DeviceModels {

// Exact, case-sensitive model strings in the order they are tested.
const QStringList& supported();
bool isSupported(const char* model);
// Test seam: also accept these models (SANE's neutral test backend in the tests); empty restores
// the supported list alone.
void acceptForTest(const QStringList& extra);

}  // namespace DeviceModels
