// What the AutoCrop byte of OutImage asks of the carrier-sheet road, read alike by the sheet-fed crop
// (DeskewCropCont, GetDeskewCropContImage, the crop-info run) and by Merge2Side.
#pragma once

#include <cstdint>

struct CarrierSwitches {
    int carrier;  // bit 4 clear: the carrier-sheet road (sheet recognition on)
    int a5;       // bit 3 clear: the A5 sheet option
};

inline CarrierSwitches CarrierSwitchesOf(uint8_t autoCrop) {
    return {(autoCrop & 0x10) == 0 ? 1 : 0, (autoCrop & 0x08) == 0 ? 1 : 0};
}
