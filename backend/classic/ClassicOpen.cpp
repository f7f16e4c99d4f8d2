// Opening a device through the classic interface: starting driver and scanner, the abilities and the
// device's memory.
#include <cstring>

#include "DriverOps.h"

// Starts driver and device through the classic interface: the chosen USB device, not the driver's
// first one.
StatusCode StartClassic(Halvyne_Scanner* s, const char* saneName) {
    // An entry the driver does not provide is a null pointer and its step is skipped, while one
    // that is there and returns zero ends the start at once with the API error's status.
    if (g_Lld.InitializeDriver != nullptr) {
        if (!g_Lld.InitializeDriver()) return GetSaneStatus(ERR_TYPE_API, nullptr);
        // Set as soon as this step has succeeded and not taken back here when a later step fails,
        // so after a failed start the flags still tell how far it got.
        g_pInitStatus->init_driver_success = SANE_TRUE;
    }
    if (g_Lld.SelectDevice != nullptr) {
        char deviceName[256];
        // The name is resolved before SelectDevice, so a device that can't be found gives
        // SANE_STATUS_INVAL and no selection is tried.
        if (!DriverDeviceName(saneName, deviceName, sizeof deviceName)) {
            DBG(1, "device %s is gone\n", saneName);
            return SANE_STATUS_INVAL;
        }
        DBG(3, "=>SelectDevice(), device = %s\n", deviceName);
        if (!g_Lld.SelectDevice(deviceName)) return GetSaneStatus(ERR_TYPE_API, nullptr);
    }
    if (g_Lld.InitializeScanner != nullptr) {
        if (!g_Lld.InitializeScanner()) return GetSaneStatus(ERR_TYPE_API, nullptr);
        g_pInitStatus->init_device_success = SANE_TRUE;
    }
    if (g_Lld.GetScannerAbility != nullptr && !g_Lld.GetScannerAbility(&s->ability)) {
        return GetSaneStatus(ERR_TYPE_API, nullptr);
    }
    if (g_Lld.GetScannerAbilityEx != nullptr) {
        if (!g_Lld.GetScannerAbilityEx(&s->ability_ex)) return GetSaneStatus(ERR_TYPE_API, nullptr);
        const SCANNERABILITYEX& a = s->ability_ex;
        DBG(3, "ScanMethod = 0x%X, OpticalRes = %d, HalftoneNum = %d\n", a.ScanMethod, a.OpticalRes,
            a.HalftoneNum);
        DBG(3, "bBackgroundColor = 0x%X\n", a.bBackgroundColor);
        DBG(3, "ScannerCapability = 0x%X \n", a.ScannerCapability);
        DBG(3, "ScannerCapability2 = 0x%X \n", a.ScannerCapability2);
        DBG(3, "ScannerCapability3 = 0x%X \n", a.ScannerCapability3);
    }
    return SANE_STATUS_GOOD;
}

int ReadClassicNvram(Halvyne_Scanner* s, StatusCode* status) {
    // A missing entry counts as success: 1 comes back with nvmdata and *status untouched. The
    // caller may rely on *status only after a 0.
    if (g_Lld.ReadNVMData == nullptr) return 1;
    DBG(3, "=>ReadNVMData()\n");
    const int ret = g_Lld.ReadNVMData(&s->nvmdata);
    DBG(3, "<=ReadNVMData(), ret = %d\n", ret);
    if (!ret) {
        *status = GetSaneStatus(ERR_TYPE_API, nullptr);
        return 0;
    }
    // The copy takes the whole field, so the zeroed buffer must stay at least one byte longer than
    // SN to end the string for %s.
    char sn[25] = {};
    std::memcpy(sn, s->nvmdata.SN, sizeof s->nvmdata.SN);
    DBG(3, "NVMData PadScanCount = %u\n", s->nvmdata.PadScanCount);
    DBG(3, "NVMData RollerCount = %u\n", s->nvmdata.RollerCount);
    DBG(3, "NVMData SN = %s\n", sn);
    DBG(3, "NVMData PowerSavingTime = %d\n", s->nvmdata.PowerSavingTime);
    DBG(3, "NVMData PowerOffTime = %d\n", s->nvmdata.PowerOffTime);
    return 1;
}
