/*
 * Constructs a CModelAC_DPI200with300X200 that takes ModelCYFeatures unless given another list.
 */
#include "device/models/ModelClasses.h"

CModelCY::CModelCY() : CModelCY(ModelCYFeatures) {}
CModelCY::CModelCY(const Device_Features* features) : CModelAC_DPI200with300X200(features) {}
CScanner* CModelCY::Create() {
    return new CModelCY();
}
