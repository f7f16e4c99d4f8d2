// The device table of one classic driver build: the registered model class with its row's USB IDs.
#include "driver-classic/device/DeviceRegistry.h"
#include "orlix_usb_ids.h"

#if !defined(ORLIX_DRIVER_PID) || !defined(ORLIX_DRIVER_CLASS)
#error "a driver build names its product ID and model class"
#endif

#define ORLIX_TEXT_OF(x) #x
#define ORLIX_TEXT(x) ORLIX_TEXT_OF(x)

namespace classic {

CDeviceDescription DeviceConfigurationArray[] = {
    CDeviceDescription(kLinkTypeUsb, ORLIX_TEXT(ORLIX_DRIVER_CLASS),
                       FactoryOf(ORLIX_TEXT(ORLIX_DRIVER_CLASS)), ORLIX_USB_VENDOR_ID, ORLIX_DRIVER_PID),
    CDeviceDescription(),
};

}  // namespace classic

bool MatchDefaultDeviceArray(HvDrvDeviceInformation* info) {
    const classic::CDeviceDescription* row = classic::DeviceConfigurationArray;
    for (; row->LinkType != kLinkTypeNone; ++row) {
        if (row->CheckMatch(info)) return true;
    }
    return false;
}
