// The device table of one classic driver build: the registered model's USB IDs.
#include "driver/transport/DeviceInformation.h"
#include "orlix_usb_ids.h"

#ifndef ORLIX_DRIVER_PID
#error "a driver build names its product ID"
#endif

bool MatchDefaultDeviceArray(HvDrvDeviceInformation* info) {
    return info->LinkType == kLinkTypeUsb && info->Description.Usb.wVID == ORLIX_USB_VENDOR_ID &&
           info->Description.Usb.wPID == ORLIX_DRIVER_PID;
}
