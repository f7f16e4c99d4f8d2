// The state the library keeps of the open device: what opening it read (non-volatile block,
// accessory, imprinter and endorser state, ultrasonic sensors) and the job flags it clears.
#pragma once

#include <cstdint>

#include "ClassicInterface.h"

namespace classic {

constexpr uint32_t kEndorserInquirySize = 96;
constexpr uint32_t kEndorserNvmSize = 128;

extern NVMDATA NvmScanner;
extern uint8_t bAccessoriyState[8];
extern uint8_t bImprinterStatus;
extern uint8_t bEndorserStatus;
extern uint8_t EndorserInquiryData[kEndorserInquirySize];
extern uint8_t NvmEndorser[kEndorserNvmSize];
extern uint16_t wImprinterVersion;
extern uint8_t bUltraSonicSensorCount;
extern void** ppUltraSonicConcernAreaParameterArray;
extern bool blHadSendScanParameter;
extern bool blHadSendGammaTable;
extern SCANPARAMETER gFirmwareScanParameter;

// Frees the ultrasonic area array (its entries, then the array).
void FreeUltraSonicAreas();

}  // namespace classic
