/*
 * Constructs a CModelAC that takes ModelAGFeatures unless given another list.
 */
#include "device/models/ModelClasses.h"

CModelAG::CModelAG() : CModelAG(ModelAGFeatures) {}
CModelAG::CModelAG(const Device_Features* features) : CModelAC(features) {}
CScanner* CModelAG::Create() {
    return new CModelAG();
}
