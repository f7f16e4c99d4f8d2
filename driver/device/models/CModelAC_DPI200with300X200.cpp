/*
 * Builds a CModelAC with its own feature list; the CModelAC constructor has set the mode 7
 * defaults before this one's body runs.
 */
#include "device/models/ModelClasses.h"

CModelAC_DPI200with300X200::CModelAC_DPI200with300X200()
    : CModelAC_DPI200with300X200(ModelAC_DPI200with300X200Features) {}
CModelAC_DPI200with300X200::CModelAC_DPI200with300X200(const Device_Features* features)
    : CModelAC(features) {}
CScanner* CModelAC_DPI200with300X200::Create() {
    return new CModelAC_DPI200with300X200();
}
