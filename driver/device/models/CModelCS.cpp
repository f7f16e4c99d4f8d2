/*
 * Constructs a CModelDuplex7Line scanner that takes ModelCSLFeatures unless given another list.
 */
#include "device/models/ModelClasses.h"

CModelCS::CModelCS() : CModelCS(ModelCSLFeatures) {}
CModelCS::CModelCS(const Device_Features* features) : CModelDuplex7Line(features) {}
CScanner* CModelCS::Create() {
    return new CModelCS();
}
