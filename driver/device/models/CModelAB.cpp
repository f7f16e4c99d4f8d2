/*
 * Builds the scanner objects of CModelAB and CModelCZ, which share defaults and constant answers;
 * CModelCZ also filters the inquiry block before CScanner sees it.
 */
#include <cstring>

#include "device/models/ModelClasses.h"

CModelAB::CModelAB() : CModelAB(ModelABFeatures) {}
CModelAB::CModelAB(const Device_Features* features) : CScanner(features) {
    InitializeVariables();
}
CScanner* CModelAB::Create() {
    return new CModelAB();
}
void CModelAB::InitializeVariables() {
    SetModelDefaults(0);
}

void CModelAB::GetDeMuxDuplexInformation(uint8_t* unit, uint32_t* block) {
    *unit = 1;
    *block = wDeMuxDuplex;
}

long CModelAB::GetFlashRAMCCDType() {
    return 3;
}

CModelCZ::CModelCZ() : CModelCZ(ModelCZFeatures) {}
CModelCZ::CModelCZ(const Device_Features* features) : CModelAB(features) {}
CScanner* CModelCZ::Create() {
    return new CModelCZ();
}

bool CModelCZ::SetInquiryData(const uint8_t* block) {
    if (block[2] != 2) return CScanner::SetInquiryData(block);
    // The caller's block is const, so the bits are cleared in a copy, and only when byte 2 is 2. A
    // byte 0x34 of 0x1F then reaches CScanner as 0x0F.
    uint8_t copy[kInquirySize];
    memcpy(copy, block, kInquirySize);
    copy[0x33] &= static_cast<uint8_t>(~0x01);
    copy[0x34] &= static_cast<uint8_t>(~0x10);
    return CScanner::SetInquiryData(copy);
}
