// The derivation variant of each model class.
#include "device/BuildRules.h"
#include "device/ScanParameterDerivation.h"
#include "device/models/ModelClasses.h"

// Also serves CModelBQ, which has no override.
void CModelAC::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantA);
}
// Also serves CModelCY, which has no override.
void CModelAC_DPI200with300X200::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantB);
}
// CModelAD and CModelBG share variant U, as they share their feature macro.
void CModelAD::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantU);
}
void CModelBG::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantU);
}
void CModelAG::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantG);
}
void CModelCE::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantA);
}
void CModelCS::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantA);
}
// CModelAA derives from this class but replaces the variant with its own.
void CModelCW::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantW);
}
// The build rule is read at each call through HvBuild(), whose definition depends on which
// libraries are linked, so the same class can derive with or without the 1200 step.
void CModelAA::InitializeNewScanParameter() {
    DeriveNewScanParameter(this,
                           HvBuild().modelAA1200Step ? derive::kVariantAA : derive::kVariantAAWithout1200);
}
void CModelAB::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantS);
}
void CModelCZ::InitializeNewScanParameter() {
    DeriveNewScanParameter(this, derive::kVariantZ);
}
