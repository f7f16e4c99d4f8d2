/*
 * Builds CModelAC on CScanner with the mode 7 defaults and answers its fixed queries, such as a
 * JPEG size boundary of 32.
 */
#include "device/models/ModelClasses.h"

CModelAC::CModelAC() : CModelAC(ModelACLFeatures) {}
CModelAC::CModelAC(const Device_Features* features) : CScanner(features) {
    CModelAC::InitializeVariables();
}
CScanner* CModelAC::Create() {
    return new CModelAC();
}
void CModelAC::InitializeVariables() {
    SetModelDefaults(kModelDuplexMode7);
}
uint32_t CModelAC::GetJPEGSizeBoundary() {
    return 32;
}

void CModelAC::GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) {
    *unit = 1;
    *block = wDeMuxDuplex;
}

// Leaves the table as it is in every scan mode.
void CModelAC::AdjustSendingGammaTable(uint8_t*, uint8_t, uint32_t, SCANPARAMETER_UNION*) {}
