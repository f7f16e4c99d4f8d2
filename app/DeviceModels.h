// The scanner models the application serves.
#pragma once

#include <QStringList>

namespace DeviceModels {

// Exact, case-sensitive model strings in the order they are tested.
const QStringList& supported();
bool isSupported(const char* model);
// Test seam: also accept this model (SANE's neutral test backend in the tests).
void acceptForTest(const QString& model);

} // namespace DeviceModels
