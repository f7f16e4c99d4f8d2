/*
 * Constructs a CModelAC whose features are fixed to ModelADFeatures.
 */
#include "device/models/ModelClasses.h"

CModelAD::CModelAD() : CModelAC(ModelADFeatures) {}
CScanner* CModelAD::Create() {
    return new CModelAD();
}
