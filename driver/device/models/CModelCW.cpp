/*
 * Builds CModelCW and its subclass CModelAA, each with its own default feature list.
 */
#include "device/models/ModelClasses.h"

CModelCW::CModelCW() : CModelCW(ModelCWLFeatures) {}
CModelCW::CModelCW(const Device_Features* features) : CModelDuplex7Line(features) {}
CScanner* CModelCW::Create() {
    return new CModelCW();
}
void CModelCW::AdjustSendingGammaTable(uint8_t*, uint8_t, uint32_t, SCANPARAMETER_UNION*) {}

CModelAA::CModelAA() : CModelAA(ModelAAFeatures) {}
CModelAA::CModelAA(const Device_Features* features) : CModelCW(features) {
    // Resolves to the inherited CModelDuplex7Line version, which the base constructor has already
    // run once.
    CModelCW::InitializeVariables();
}
CScanner* CModelAA::Create() {
    return new CModelAA();
}
