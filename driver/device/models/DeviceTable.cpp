// The device table of one driver build: the registered model class and the model's USB IDs.
#include "device/CDeviceDescription.h"
#include "device/models/ModelClasses.h"
#include "orlix_usb_ids.h"

#if !defined(ORLIX_DRIVER_PID) || !defined(ORLIX_DRIVER_CLASS)
#error "a driver build names its product ID and model class"
#endif

#define ORLIX_TEXT(x) #x
#define ORLIX_CLASS_NAME(x) ORLIX_TEXT(x)

CDeviceDescription DeviceConfigurationArray[] = {
    CDeviceDescription(kLinkTypeUsb, ORLIX_CLASS_NAME(ORLIX_DRIVER_CLASS), ORLIX_DRIVER_CLASS::Create,
                       ORLIX_USB_VENDOR_ID, ORLIX_DRIVER_PID),
    CDeviceDescription(),
};

bool MatchDefaultDeviceArray(HvDrvDeviceInformation* info) {
    for (const CDeviceDescription* row = DeviceConfigurationArray; row->LinkType != kLinkTypeNone; ++row) {
        if (row->CheckMatch(info)) return true;
    }
    return false;
}
