// The two ability records built from a 165-byte INQUIRY block (big-endian on the wire, host order in
// the records; sizes in 1/300 inch, resolutions in dpi), with the model's features, the accessory and
// endorser state, and the two bits that always come from the stored block.
#pragma once

#include <cstdint>

#include "ClassicInterface.h"

namespace classic {

// Converts only; the caller zeroes the record.
void InquiryToScannerAbility(const uint8_t* inquiry, SCANNERABILITY* ability);
// Zeroes the record, then converts.
void InquiryToScannerAbilityEx(const uint8_t* inquiry, SCANNERABILITYEX* ability);

// The name rules that follow the conversion: the non-volatile block's FormalName (models without
// feature 40), and for the extended record the port type and address of the I/O object.
void ApplyFormalName(SCANNERABILITY* ability, const NVMDATA& nvm);
void ApplyFormalName(SCANNERABILITYEX* ability, const NVMDATA& nvm);
void ApplyPortNames(SCANNERABILITYEX* ability, const char* portType, const char* portAddress);

}  // namespace classic
