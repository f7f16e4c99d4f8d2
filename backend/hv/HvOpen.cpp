// Opening a device through the HV interface: starting driver and device, the abilities and the
// device-side image operations they announce, the device's memory in either record version.
#include <cstddef>
#include <cstring>

#include "DriverOps.h"

namespace {

// The driver's answer for a device it does not list.
constexpr long kHvNoScannerFound = -2019;

// Goes into the Size field when ReadHvNvram turns a version 100 record into a version 200 one.
constexpr int kNvm200Size = static_cast<int>(sizeof(NVMDATA_VER200));
// ReadHvNvram copies this many bytes straight out of the driver's block, so a changed field or
// packing must stop the build instead of shifting the counters that follow it.
static_assert(sizeof(NVMDATA_VER200) == 262, "NVMDATA_VER200 is 262 bytes");
// ReadHvNvram moves this run of fields from the old record to the new one with a single memcpy.
// The check compares the length of the run only, so a reordering inside it would still compile.
static_assert(offsetof(NVMDATA_VER100, PowerOnTime) - offsetof(NVMDATA_VER100, PadScanCount) ==
                  offsetof(NVMDATA_VER200, PowerOnTime) - offsetof(NVMDATA_VER200, PadScanCount),
              "both versions hold the same fields from PadScanCount to PowerOnTime");

// One row ties a bit number to the flag it sets; the name serves the log only. A new operation
// needs just a new row, as DeriveHwAbility walks the whole table.
struct HwAbilityBit {
    int HW_Ability::*flag;
    int bit;
    const char* name;
};

// The device-side image operations and their bits in ScannerCapability0.
const HwAbilityBit kHwAbilityBits[] = {
    {&HW_Ability::AutoColor, 2, "AutoColor"},
    {&HW_Ability::AutoColor_TwoSidesDiff, 3, "AutoColor_TwoSidesDiff"},
    {&HW_Ability::AutoColor_NonColor_Gray, 4, "AutoColor_NonColor_Gray"},
    {&HW_Ability::AutoColor_NonColor_BW, 5, "AutoColor_NonColor_BW"},
    {&HW_Ability::RemoveBackground, 10, "RemoveBackground"},
    {&HW_Ability::RemoveBackground_TwoSidesDiff, 11, "RemoveBackground_TwoSidesDiff"},
    {&HW_Ability::BlankPageDetection, 12, "BlankPageDetection"},
    {&HW_Ability::BlankPageDetection_TwoSidesDiff, 13, "BlankPageDetection_TwoSidesDiff"},
    {&HW_Ability::Horz_Magnification_Correction, 14, "Horz_Magnification_Correction"},
    {&HW_Ability::Horz_Magnification_Correction_TwoSidesDiff, 15,
     "Horz_Magnification_Correction_TwoSidesDiff"},
    {&HW_Ability::Vert_Magnification_Correction, 16, "Vert_Magnification_Correction"},
    {&HW_Ability::Vert_Magnification_Correction_TwoSidesDiff, 17,
     "Vert_Magnification_Correction_TwoSidesDiff"},
    {&HW_Ability::Watermark, 18, "Watermark"},
    {&HW_Ability::Watermark_TwoSidesDiff, 19, "Watermark_TwoSidesDiff"},
    {&HW_Ability::ImageMode, 20, "ImageMode"},
    {&HW_Ability::ImageMode_TwoSidesDiff, 21, "ImageMode_TwoSidesDiff"},
    {&HW_Ability::AutoOrientation, 22, "AutoOrientation"},
    {&HW_Ability::AutoOrientation_TwoSidesDiff, 23, "AutoOrientation_TwoSidesDiff"},
    {&HW_Ability::AutoCrop, 24, "AutoCrop"},
    {&HW_Ability::AutoCrop_TwoSidesDiff, 25, "AutoCrop_TwoSidesDiff"},
    {&HW_Ability::AutoDeskew, 26, "AutoDeskew"},
    {&HW_Ability::AutoDeskew_TwoSidesDiff, 27, "AutoDeskew_TwoSidesDiff"},
    {&HW_Ability::Rotate, 28, "Rotate"},
    {&HW_Ability::Rotate_TwoSidesDiff, 29, "Rotate_TwoSidesDiff"},
    {&HW_Ability::Resize, 30, "Resize"},
    {&HW_Ability::Resize_TwoSidesDiff, 31, "Resize_TwoSidesDiff"},
};

// Writes each listed flag as 0 or 1, so flags left from an earlier device are cleared too. With
// ScannerCapability0 = 0x0C, bits 2 and 3 are set: AutoColor and AutoColor_TwoSidesDiff become 1
// and the other listed flags 0.
void DeriveHwAbility(Halvyne_Scanner* s) {
    const DWORD c = s->newAbility.ScannerCapability0;
    for (const HwAbilityBit& b : kHwAbilityBits) {
        // The shift comes before the mask so that the result is 1 for any bit position, bit 31
        // included, and not the bit's own weight.
        s->hw_ability.*b.flag = static_cast<int>((c >> b.bit) & 1u);
        DBG(3, "hw_ability.%s = %d \n", b.name, s->hw_ability.*b.flag);
    }
}

// The text pointers need their null checks: StartHv has already cleared them when it calls this,
// and printing a null pointer with %s is undefined.
void TraceHvAbility(const DEVICEABILITY_VER200& a) {
    DBG(3, "VendorName = %s\n", a.pVendorName != nullptr ? a.pVendorName : "");
    DBG(3, "ModelName = %s\n", a.pModelName != nullptr ? a.pModelName : "");
    DBG(3, "FWVersion = %s\n", a.pFWVersion != nullptr ? a.pFWVersion : "");
    DBG(3, "BaseRes = %d\n", a.BaseRes);
    DBG(3, "FlatbedMaxWidth = %u, FlatbedMaxLength = %u\n", a.FlatbedMaxWidth, a.FlatbedMaxLength);
    DBG(3, "ADFMaxWidth = %u, ADFMaxLength = %u\n", a.ADFMaxWidth, a.ADFMaxLength);
    DBG(3, "LongPageLengthIndex = %d\n", a.LongPageLengthIndex);
    DBG(3, "ImageType = 0x%X, DeviceType = 0x%X, ScanMethod = 0x%X\n", a.ImageType, a.DeviceType,
        a.ScanMethod);
    DBG(3, "OpticalRes = %d, HalftoneNum = %d, MinimumRes = %d\n", a.OpticalRes, a.HalftoneNum, a.MinimumRes);
    DBG(3, "ScannerCapability0 = 0x%X \n", a.ScannerCapability0);
    DBG(3, "ScannerCapability1 = 0x%X \n", a.ScannerCapability1);
    DBG(3, "ScannerCapability2 = 0x%X \n", a.ScannerCapability2);
    DBG(3, "ScannerCapability3 = 0x%X \n", a.ScannerCapability3);
    DBG(3, "ScannerCapability4 = 0x%X \n", a.ScannerCapability4);
}

}  // namespace

// Starts driver and device through the HV interface; the mapped status of the first failing step.
StatusCode StartHv(Halvyne_Scanner* s, const char* saneName) {
    // Each of the three steps runs only if its entry point is there, and a null one is passed over
    // without an error. The success flags are set step by step, so after a failed device start
    // init_driver_success still tells that the driver itself is up.
    if (g_Lld.HVInitializeDriver != nullptr) {
        const long ret = g_Lld.HVInitializeDriver(kHalvyneAppId);
        DBG(3, "<=HVInitializeDriver(), lRet = %ld\n", ret);
        if (ret != 0) return MapHv(ret);
        g_pInitStatus->init_driver_success = SANE_TRUE;
    }
    if (g_Lld.HVInitializeDevice != nullptr) {
        // The chosen USB device, not the driver's first one.
        char deviceId[256];
        // The driver knows the device under another name than the frontend does. If no such name
        // can be found, the driver is not called at all.
        if (!DriverDeviceName(saneName, deviceId, sizeof deviceId)) {
            DBG(1, "device %s is gone\n", saneName);
            return SANE_STATUS_INVAL;
        }
        DBG(3, "=>HVInitializeDevice(), device = %s\n", deviceId);
        // Fills g_HDevice, the handle that the ability and memory calls below pass on, so this
        // step has to come before them.
        const long ret = g_Lld.HVInitializeDevice(kHalvyneAppId, deviceId, &g_HDevice);
        DBG(3, "<=HVInitializeDevice(), lRet = %ld\n", ret);
        if (ret != 0) {
            const StatusCode status = MapHv(ret);
            // A device the driver could not take (it lists no device that another program holds) is busy,
            // not missing, while its interface is claimed; any other failure is the driver's own.
            if (ret == kHvNoScannerFound && UsbInterfaceBusy(saneName)) {
                // Both conditions are needed: -2019 with an unclaimed interface returns the mapped
                // status, and so does any other code even while the interface is claimed.
                DBG(1, "device %s is in use by another program\n", saneName);
                return SANE_STATUS_DEVICE_BUSY;
            }
            return status;
        }
        g_pInitStatus->init_device_success = SANE_TRUE;
    }
    if (g_Lld.HVGetDeviceAbility != nullptr) {
        void* block = nullptr;
        // The driver hands back a block of its own through the pointer; it goes back through
        // HVMemFree once its content is copied.
        const long ret = g_Lld.HVGetDeviceAbility(kHalvyneAppId, &g_HDevice, &block);
        DBG(3, "<=HVGetDeviceAbility(), lRet = %ld\n", ret);
        if (ret != 0) return MapHv(ret);
        if (block != nullptr) {
            // Copies the structure only, not the texts it points at, which is why the pointers
            // cannot outlive the block.
            std::memcpy(&s->newAbility, block, sizeof s->newAbility);
            if (g_Lld.HVMemFree != nullptr) g_Lld.HVMemFree(kHalvyneAppId, block);
        }
        // The text pointers belonged to the released block.
        s->newAbility.pVendorName = s->newAbility.pModelName = s->newAbility.pFWVersion = nullptr;
        s->newAbility.pPortType = s->newAbility.pPortAddress = nullptr;
        TraceHvAbility(s->newAbility);
        // Has to follow the copy, as it reads ScannerCapability0 from newAbility.
        DeriveHwAbility(s);
    }
    return SANE_STATUS_GOOD;
}

// Returns 1 on success and also when the driver has no such call; in both cases *status is left as
// it was, so the caller must set it beforehand. Only a failed read returns 0 and writes *status,
// and it leaves the earlier record in place.
int ReadHvNvram(Halvyne_Scanner* s, StatusCode* status) {
    if (g_Lld.HVReadNVMData == nullptr) return 1;
    void* block = nullptr;
    DBG(3, "=>HVReadNVMData()\n");
    const long ret = g_Lld.HVReadNVMData(kHalvyneAppId, &g_HDevice, &block, 0, nullptr);
    DBG(3, "<=HVReadNVMData(), lRet = %ld\n", ret);
    if (ret != 0) {
        *status = LLDToSaneErrorCode(ret);
        return 0;
    }
    // Clearing first gives zero counters when the driver returns no block, and zeros in whatever
    // version 200 fields a version 100 record does not supply.
    std::memset(&s->newNvmdata200, 0, sizeof s->newNvmdata200);
    if (block != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        // The version is looked at as a raw byte before a layout is chosen. The value 100 takes
        // the conversion; any other value is copied as a full version 200 record.
        if (bytes[2] == 100) {
            const auto* old = static_cast<const NVMDATA_VER100*>(block);
            s->newNvmdata200.CtrlID = old->CtrlID;
            // The header is rewritten instead of copied, so that readers of newNvmdata200 meet one
            // layout whichever version the device holds.
            s->newNvmdata200.Version = 200;
            s->newNvmdata200.Size = kNvm200Size;
            // The length runs from the start of PadScanCount to the end of PowerOnTime, that last
            // field included. It stays within both records because of the distance check at the
            // top.
            std::memcpy(&s->newNvmdata200.PadScanCount, &old->PadScanCount,
                        offsetof(NVMDATA_VER100, PowerOnTime) + sizeof old->PowerOnTime -
                            offsetof(NVMDATA_VER100, PadScanCount));
        } else {
            std::memcpy(&s->newNvmdata200, block, sizeof s->newNvmdata200);
        }
        // Only now may the block go back, since both branches above read from it.
        if (g_Lld.HVMemFree != nullptr) {
            DBG(3, "=>HVMemFree()\n");
            g_Lld.HVMemFree(kHalvyneAppId, block);
            DBG(3, "<=HVMemFree()\n");
        }
    }
    const NVMDATA_VER200& n = s->newNvmdata200;
    // The array is zeroed and must stay longer than SN: the spare byte ends the string for %s even
    // when the serial number fills its field.
    char sn[25] = {};
    std::memcpy(sn, n.SN, sizeof n.SN);
    DBG(3, "NVMData PadScanCount = %u\n", n.PadScanCount);
    DBG(3, "NVMData RollerCount = %u\n", n.RollerCount);
    DBG(3, "NVMData ReverseRollerCount = %u\n", n.ReverseRollerCount);
    DBG(3, "NVMData PickupRollerCount = %u\n", n.PickupRollerCount);
    DBG(3, "NVMData SN = %s\n", sn);
    DBG(3, "NVMData PowerSavingTime = %d\n", n.PowerSavingTime);
    DBG(3, "NVMData PowerOffTime = %d\n", n.PowerOffTime);
    DBG(3, "NVMData PowerOnTime = %u\n", n.PowerOnTime);
    return 1;
}
