/*
 * Constructs a CModelAC whose features are fixed to ModelBGFeatures.
 */
#include "device/models/ModelClasses.h"

CModelBG::CModelBG() : CModelAC(ModelBGFeatures) {}
CScanner* CModelBG::Create() {
    return new CModelBG();
}
