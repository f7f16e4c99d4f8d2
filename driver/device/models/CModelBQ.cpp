/*
 * Constructs a CModelAC that takes ModelBQFeatures unless given another list.
 */
#include "device/models/ModelClasses.h"

CModelBQ::CModelBQ() : CModelBQ(ModelBQFeatures) {}
CModelBQ::CModelBQ(const Device_Features* features) : CModelAC(features) {}
CScanner* CModelBQ::Create() {
    return new CModelBQ();
}
