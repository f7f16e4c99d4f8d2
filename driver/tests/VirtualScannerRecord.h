// The device record that opens a virtual scanner of the first model by its serial ("" = any).
#pragma once

#include <cstring>

#include "orlix_usb_ids.h"
#include "transport/DeviceInformation.h"

inline HvDrvDeviceInformation VirtualScannerRecord(const char* serial) {
    HvDrvDeviceInformation record;
    memset(&record, 0, sizeof record);
    record.LinkType = kLinkTypeUsb;
    record.Description.Usb.wVID = kOrlixUsbModels[0].vendorId;
    record.Description.Usb.wPID = kOrlixUsbModels[0].productId;
    strncpy(record.szSerialNumber, serial, sizeof record.szSerialNumber - 1);
    return record;
}
