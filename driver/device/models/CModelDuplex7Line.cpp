/*
 * Sets the mode 7 defaults during construction, so the classes derived from it need no setup code
 * of their own for them.
 */
#include "device/models/ModelClasses.h"

CModelDuplex7Line::CModelDuplex7Line(const Device_Features* features) : CScanner(features) {
    CModelDuplex7Line::InitializeVariables();
}
void CModelDuplex7Line::InitializeVariables() {
    SetModelDefaults(kModelDuplexMode7);
}
uint32_t CModelDuplex7Line::GetJPEGSizeBoundary() {
    return 32;
}

void CModelDuplex7Line::GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) {
    *unit = 1;
    *block = wDeMuxDuplex;
}
