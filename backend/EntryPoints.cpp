/*
 * Carries out the frontend's calls on the backend's process-wide state: the device list, the
 * current device and scanner, and the record of what has been initialised. OrlixAdvInit prepares
 * debugging, USB and that record, and has to come before the rest; OrlixAdvExit takes them down
 * again. Opening and option calls send their result through FrontendStatus, while init and the
 * device list return the status as it is.
 */
#include "EntryPoints.h"

#include <cstdlib>

#include "Backend.h"
#include "OptionRules.h"
#include "ScanRoad.h"
#include "sanei/sanei_debug.h"
#include "sanei/sanei_usb.h"

#define ORLIX_EXPORT extern "C"

namespace {
// SANE_VERSION_CODE packs these into one word, major in the top byte, minor in the next, build in
// the low 16 bits: 1, 0, 300 gives 0x0100012C.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 300;
}  // namespace

ORLIX_EXPORT int OrlixAdvInit(SANE_Int* version_code) {
    // Comes before the first DBG: it sets the level from the environment, and until then the level
    // is 0, which would drop these messages.
    sanei_init_debug(BACKEND_NAME, &sanei_debug_orlix_adv);
    DBG(2, "=>sane_init()\n");
    DBG(2, "sane_init: (Version: %i.%i Build: %i)\n", kVersionMajor, kVersionMinor, kVersionBuild);
    sanei_usb_init();
    if (version_code != nullptr)
        *version_code = SANE_VERSION_CODE(kVersionMajor, kVersionMinor, kVersionBuild);
    StatusCode status = SANE_STATUS_GOOD;
    if (g_pInitStatus == nullptr) {
        // calloc leaves each flag SANE_FALSE. A second init without an exit keeps the existing
        // record.
        g_pInitStatus = static_cast<InitStatusStuff*>(std::calloc(1, sizeof(InitStatusStuff)));
        if (g_pInitStatus == nullptr) status = SANE_STATUS_NO_MEM;
    }
    g_bUSB_VER_1_0 = 1;
    DBG(2, "This SANE uses libusb-1.0\n");
    DBG(2, "<=sane_init(), status = %s\n", get_error_string(status));
    return status;
}

ORLIX_EXPORT void OrlixAdvExit(void) {
    DBG(2, "=>sane_exit()\n");
    // Scanners are closed while the driver and the device record still exist; USB goes last.
    CloseAllHandles();
    CloseDriver();
    FreeDeviceRecord(g_pCurrentDev);
    g_pCurrentDev = nullptr;
    FreeScannerList();
    std::free(g_pInitStatus);
    g_pInitStatus = nullptr;
    sanei_usb_exit();
    DBG(2, "<=sane_exit()\n");
}

ORLIX_EXPORT int OrlixAdvGetDevices(const SANE_Device*** device_list) {
    DBG(2, "=>sane_get_devices()\n");
    const StatusCode status = UpdateScannerList();
    if (status == SANE_STATUS_GOOD && device_list != nullptr) {
        *device_list = const_cast<const SANE_Device**>(g_pDeviceList);
    }
    DBG(2, "<=sane_get_devices(), status = %s\n", get_error_string(status));
    return status;
}

ORLIX_EXPORT int OrlixAdvOpen(SANE_String_Const devicename, SANE_Handle* handle) {
    return FrontendStatus(OpenDevice(devicename, handle));
}

ORLIX_EXPORT void OrlixAdvClose(SANE_Handle handle) {
    CloseDevice(handle);
}

ORLIX_EXPORT const SANE_Option_Descriptor* OrlixAdvGetOptionDescriptor(SANE_Handle handle, SANE_Int option) {
    return GetOptionDescriptor(static_cast<Halvyne_Scanner*>(handle), option);
}

ORLIX_EXPORT int OrlixAdvControlOption(SANE_Handle handle, SANE_Int option, int action, void* value,
                                       SANE_Int* info) {
    // The null test matters because g_pCurrentScanner is null with no scanner open, and a null
    // handle would match it.
    if (handle != nullptr && handle == g_pCurrentScanner) SettleCancel(static_cast<Halvyne_Scanner*>(handle));
    return FrontendStatus(ControlOption(static_cast<Halvyne_Scanner*>(handle), option, action, value, info));
}

// The scan road (parameters, start, read, cancel, I/O mode) is not part of this library yet.
ORLIX_EXPORT int OrlixAdvGetParameters(SANE_Handle handle, SANE_Parameters* params) {
    return GetParameters(static_cast<Halvyne_Scanner*>(handle), params);
}
