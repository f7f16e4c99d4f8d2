/*
 * Builds CModelAH and the three classes derived from it, which pass their own feature lists to its
 * constructor and inherit its constant answers. That constructor applies SetModelDefaults(0), so
 * the defaults are in place before a derived constructor's body runs.
 */
#include "device/models/ModelClasses.h"

CModelAH::CModelAH() : CModelAH(ModelAHFeatures) {}
CModelAH::CModelAH(const Device_Features* features) : CScanner(features) {
    InitializeVariables();
}
CScanner* CModelAH::Create() {
    return new CModelAH();
}
void CModelAH::InitializeVariables() {
    SetModelDefaults(0);
}

void CModelAH::GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) {
    *unit = 1;
    *block = wDeMuxDuplex;
}

long CModelAH::GetFlashRAMCCDType() {
    return 3;
}

CModelCT::CModelCT() : CModelAH(ModelCTFeatures) {}
CScanner* CModelCT::Create() {
    return new CModelCT();
}

CModelBL::CModelBL() : CModelAH(ModelBLFeatures) {}
CScanner* CModelBL::Create() {
    return new CModelBL();
}

CModelAH_NimbrelColorDrop::CModelAH_NimbrelColorDrop()
    : CModelAH_NimbrelColorDrop(ModelAH_NimbrelColorDropFeatures) {}
CModelAH_NimbrelColorDrop::CModelAH_NimbrelColorDrop(const Device_Features* features) : CModelAH(features) {
    // Applies the CModelAH defaults a second time, after the base constructor has already done so.
    InitializeVariables();
}
CScanner* CModelAH_NimbrelColorDrop::Create() {
    return new CModelAH_NimbrelColorDrop();
}
void CModelAH_NimbrelColorDrop::InitializeVariables() {
    CModelAH::InitializeVariables();
}
