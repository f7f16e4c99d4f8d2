/*
 * Holds the open device's state as process-wide globals, so a new open overwrites the previous
 * device's values.
 */
#include "driver-classic/device/DeviceState.h"

#include <cstdlib>

namespace classic {

NVMDATA NvmScanner;
uint8_t bAccessoriyState[8];
uint8_t bImprinterStatus = 0;
uint8_t bEndorserStatus = 0;
uint8_t EndorserInquiryData[kEndorserInquirySize];
uint8_t NvmEndorser[kEndorserNvmSize];
uint16_t wImprinterVersion = 0;
uint8_t bUltraSonicSensorCount = 0;
void** ppUltraSonicConcernAreaParameterArray = nullptr;
bool blHadSendScanParameter = false;
bool blHadSendGammaTable = false;
SCANPARAMETER gFirmwareScanParameter;

void FreeUltraSonicAreas() {
    // The null test and the reset below make a second call harmless. The sensor count must still
    // match the array here.
    if (ppUltraSonicConcernAreaParameterArray == nullptr) return;
    for (uint8_t i = 0; i < bUltraSonicSensorCount; ++i) free(ppUltraSonicConcernAreaParameterArray[i]);
    free(ppUltraSonicConcernAreaParameterArray);
    ppUltraSonicConcernAreaParameterArray = nullptr;
}

}  // namespace classic
