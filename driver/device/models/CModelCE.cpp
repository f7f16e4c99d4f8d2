/*
 * Constructs a CModelDuplex7Line scanner that takes ModelCELFeatures unless given another list.
 */
#include "device/models/ModelClasses.h"

CModelCE::CModelCE() : CModelCE(ModelCELFeatures) {}
CModelCE::CModelCE(const Device_Features* features) : CModelDuplex7Line(features) {}
CScanner* CModelCE::Create() {
    return new CModelCE();
}
