// The ability record built from the inquiry block that the model object keeps.
#pragma once

#include "HVInterface.h"
#include "device/CScannerManager.h"

// Fills *ability (taken from the caller memory list when null); 0 or -2006.
long Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem* item, DEVICEABILITY_VER200** ability);

// The three capability words of an inquiry block.
void InquiryCapabilities(const uint8_t* inquiry, DWORD* capability0, DWORD* capability1, DWORD* capability2);
