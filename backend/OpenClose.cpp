#include <libusb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Backend.h"
#include "DriverOps.h"
#include "ScanRoad.h"

namespace {

constexpr int kNvm200Size = static_cast<int>(sizeof(NVMDATA_VER200));
static_assert(sizeof(NVMDATA_VER200) == 262, "NVMDATA_VER200 is 262 bytes");
static_assert(offsetof(NVMDATA_VER100, PowerOnTime) - offsetof(NVMDATA_VER100, PadScanCount) ==
                  offsetof(NVMDATA_VER200, PowerOnTime) - offsetof(NVMDATA_VER200, PadScanCount),
              "both versions hold the same fields from PadScanCount to PowerOnTime");

// Device records that a handle may still point into; released at exit.
std::vector<Halvyne_Device*> gRetiredDevices;

StatusCode Finish(StatusCode status) {
    DBG(2, "<=sane_open(), status = %s\n", get_error_string(status));
    return status;
}

void ReleaseHandle(Halvyne_Scanner* s) {
    if (s == nullptr) return;
    FreeOptionValues(s);
    std::free(s->driver_buffer.pBuffer);
    std::free(s->ip_buffer.pBuffer);
    std::free(s->pLongPageIndex);
    std::free(s);
}

// Calls `use` with the attached USB device behind "libusb:BBB:DDD"; false when there is none.
template <typename Use>
bool WithUsbDevice(const char* saneName, Use use) {
    int bus = -1;
    int address = -1;
    if (saneName == nullptr || std::sscanf(saneName, "libusb:%d:%d", &bus, &address) != 2) return false;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return false;
    bool found = false;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    for (ssize_t i = 0; i < count && !found; ++i) {
        if (libusb_get_bus_number(devices[i]) != bus || libusb_get_device_address(devices[i]) != address)
            continue;
        found = use(devices[i]);
        break;
    }
    if (count >= 0) libusb_free_device_list(devices, 1);
    libusb_exit(context);
    return found;
}

// The driver's name of the USB device behind "libusb:BBB:DDD": "usb:0xVVVV:0xPPPP:SERIAL", or without the
// serial when the device has none. False when the device is not found.
bool DriverDeviceName(const char* saneName, char* out, size_t size) {
    return WithUsbDevice(saneName, [out, size](libusb_device* device) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
        unsigned char serial[128] = {};
        if (descriptor.iSerialNumber != 0) {
            libusb_device_handle* handle = nullptr;
            if (libusb_open(device, &handle) == 0) {
                if (libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, serial,
                                                       sizeof serial - 1) < 0) {
                    serial[0] = '\0';
                }
                libusb_close(handle);
            }
        }
        if (serial[0] != '\0') {
            std::snprintf(out, size, "usb:0x%04X:0x%04X:%s", descriptor.idVendor, descriptor.idProduct,
                          reinterpret_cast<char*>(serial));
        } else {
            std::snprintf(out, size, "usb:0x%04X:0x%04X", descriptor.idVendor, descriptor.idProduct);
        }
        return true;
    });
}

// Handles whose scanner went away while they were open: the driver is closed for them, and only their
// memory is left, released at close or exit.
std::vector<Halvyne_Scanner*> gLostHandles;

// The backend serves one scanner through one handle. True when the open handle still has its scanner;
// a handle whose scanner was unplugged ends here, so that the scanner can be opened again.
bool OpenHandleHoldsItsScanner() {
    Halvyne_Scanner* s = g_pCurrentScanner;
    if (s == nullptr) return false;
    if (WithUsbDevice(s->hw->sane.name, [](libusb_device*) { return true; })) return true;
    DBG(2, "the scanner of the open handle is gone\n");
    EndScanAndFreeBuff(s);
    CloseDriver();
    gLostHandles.push_back(s);
    gRetiredDevices.push_back(g_pCurrentDev);
    g_pCurrentDev = nullptr;
    g_pCurrentScanner = nullptr;
    return false;
}

// Starts the image library's log: into LM_LOG under the home folder, with image dumps only when the
// backend's own debug level asks for them.
void StartLumetraLog() {
    struct stat st {};
    const bool drvLog = stat("/tmp/DrvLog", &st) == 0 && S_ISDIR(st.st_mode);
    const unsigned word = LumetraLogWord(drvLog, sanei_debug_orlix_adv);
    if (word == 0) return;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr) return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s/", home, "LM_LOG");
    DBG(2, "LM Log Path : %s\n", path);
    DBG(3, "=>SetDebugMode()\n");
    const long ret = LM_SetDebugMode(word, path);
    DBG(3, "<=SetDebugMode(), status = %ld\n", ret);
}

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

void DeriveHwAbility(Halvyne_Scanner* s) {
    const DWORD c = s->newAbility.ScannerCapability0;
    for (const HwAbilityBit& b : kHwAbilityBits) {
        s->hw_ability.*b.flag = static_cast<int>((c >> b.bit) & 1u);
        DBG(3, "hw_ability.%s = %d \n", b.name, s->hw_ability.*b.flag);
    }
}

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
    if (g_Lld.HVInitializeDriver != nullptr) {
        const long ret = g_Lld.HVInitializeDriver(kHalvyneAppId);
        DBG(3, "<=HVInitializeDriver(), lRet = %ld\n", ret);
        if (ret != 0) return MapHv(ret);
        g_pInitStatus->init_driver_success = SANE_TRUE;
    }
    if (g_Lld.HVInitializeDevice != nullptr) {
        // The chosen USB device, not the driver's first one.
        char deviceId[256];
        if (!DriverDeviceName(saneName, deviceId, sizeof deviceId)) {
            DBG(1, "device %s is gone\n", saneName);
            return SANE_STATUS_INVAL;
        }
        DBG(3, "=>HVInitializeDevice(), device = %s\n", deviceId);
        const long ret = g_Lld.HVInitializeDevice(kHalvyneAppId, deviceId, &g_HDevice);
        DBG(3, "<=HVInitializeDevice(), lRet = %ld\n", ret);
        if (ret != 0) return MapHv(ret);
        g_pInitStatus->init_device_success = SANE_TRUE;
    }
    if (g_Lld.HVGetDeviceAbility != nullptr) {
        void* block = nullptr;
        const long ret = g_Lld.HVGetDeviceAbility(kHalvyneAppId, &g_HDevice, &block);
        DBG(3, "<=HVGetDeviceAbility(), lRet = %ld\n", ret);
        if (ret != 0) return MapHv(ret);
        if (block != nullptr) {
            std::memcpy(&s->newAbility, block, sizeof s->newAbility);
            if (g_Lld.HVMemFree != nullptr) g_Lld.HVMemFree(kHalvyneAppId, block);
        }
        // The text pointers belonged to the released block.
        s->newAbility.pVendorName = s->newAbility.pModelName = s->newAbility.pFWVersion = nullptr;
        s->newAbility.pPortType = s->newAbility.pPortAddress = nullptr;
        TraceHvAbility(s->newAbility);
        DeriveHwAbility(s);
    }
    return SANE_STATUS_GOOD;
}

// Starts driver and device through the classic interface.
StatusCode StartClassic(Halvyne_Scanner* s, const char* /*saneName*/) {
    if (g_Lld.InitializeDriver != nullptr) {
        if (!g_Lld.InitializeDriver()) return GetSaneStatus(ERR_TYPE_API, nullptr);
        g_pInitStatus->init_driver_success = SANE_TRUE;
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

namespace {

SANE_Range OverscanRange(uint16_t attach, uint16_t truncate, uint32_t opticalRes) {
    if (opticalRes == 0) return SANE_Range{0, 0, 655};
    const double unit = 25.4 * 65536.0 / opticalRes;
    return SANE_Range{static_cast<SANE_Word>(-(truncate * unit)), static_cast<SANE_Word>(attach * unit), 655};
}

// Reads the overscan limits of one direction (tags first..first+3); the mapped status of a failed read.
StatusCode ReadOverscan(Halvyne_Scanner* s, int first, SANE_Range* a, SANE_Range* b,
                        const char* const* names) {
    uint16_t v[4];
    for (int i = 0; i < 4; ++i) {
        const StatusCode status = Driver().ReadSettingWord(first + i, &v[i]);
        if (status != SANE_STATUS_GOOD) return status;
        DBG(3, "%s = %d\n", names[i], v[i]);
    }
    const uint32_t res = Driver().OpticalRes(s);
    *a = OverscanRange(v[0], v[1], res);
    *b = OverscanRange(v[2], v[3], res);
    return SANE_STATUS_GOOD;
}

StatusCode FillFeatures(Halvyne_Scanner* s) {
    Halvyne_Device* dev = s->hw;
    const DeviceFeatures f = Driver().Features(s);
    add_color_mode(dev, HV_THRESHOLDED, "Lineart");
    add_color_mode(dev, HV_GRAYSCALE, "Gray");
    add_color_mode(dev, HV_TRUECOLOR, "Color");
    add_color_mode(dev, HV_AUTO_DETECTION, "Auto Detection");

    Init_ultrasonic_status_list(dev, f.ultrasonic);
    dev->additional_length_detection_status_list[0] = strdup("Disable");
    dev->additional_length_detection_status_list[1] = strdup("Enable");
    s->bSupportPowerSaving = f.powerSaving;
    s->bSupportPoweroff = f.powerOff;
    Init_powersaving_status_list(dev, s->bSupportPowerSaving);
    Init_poweroff_status_list(dev, s->bSupportPoweroff);

    s->bSupportVertOverScan = s->bSupportHorzOverScan = 0;
    if (f.settingsByTag) {
        static const char* const kVert[] = {"TAG_OVERSCAN_MAX_HEAD_ATTACH", "TAG_OVERSCAN_MAX_HEAD_TRUNCATE",
                                            "TAG_OVERSCAN_MAX_TAIL_ATTACH", "TAG_OVERSCAN_MAX_TAIL_TRUNCATE"};
        static const char* const kHorz[] = {"TAG_OVERSCAN_MAX_LEFT_ATTACH", "TAG_OVERSCAN_MAX_LEFT_TRUNCATE",
                                            "TAG_OVERSCAN_MAX_RIGHT_ATTACH",
                                            "TAG_OVERSCAN_MAX_RIGHT_TRUNCATE"};
        if (f.vertOverscan) {
            s->bSupportVertOverScan = 1;
            const StatusCode st =
                ReadOverscan(s, 1, &dev->overscan_top_range, &dev->overscan_bottom_range, kVert);
            if (st != SANE_STATUS_GOOD) return st;
        }
        if (f.horzOverscan) {
            s->bSupportHorzOverScan = 1;
            const StatusCode st =
                ReadOverscan(s, 5, &dev->overscan_left_range, &dev->overscan_right_range, kHorz);
            if (st != SANE_STATUS_GOOD) return st;
        }
    }

    s->bSupportLongPageScan = 0;
    const DWORD d = f.sources;
    auto add = [&](source_mode mode, const char* name) {
        add_source_mode(dev, mode, name);
        if (mode != HV_NORMAL) s->bSupportLongPageScan = 1;
    };
    if ((d & 0xA0u) == 0xA0u) add(HV_AUTOMATIC, "Automatic");
    if ((d & 0xA0u) != 0) add(HV_NORMAL, "Flatbed");
    if (d & 0x04u) {
        add(HV_ADF_DUPLEX, "ADF Duplex");
        g_bSupportDuplex = 1;
    }
    if (f.adfFront) add(HV_ADF, "ADF Front");
    if (f.adfRear) add(HV_ADF_REAR, "ADF Back");
    if (d & 0x08u) add(HV_TRANSPARENT, "Transparence");
    if (f.longPage) s->bSupportLongPageScan = 1;

    if (s->bSupportLongPageScan) {
        if (!f.settingsByTag) {
            s->bSupportLongPageScan = 0;
        } else {
            const StatusCode st = Driver().ReadLongPageSupport(s);
            if (st != SANE_STATUS_GOOD) return st;
        }
    }
    return SANE_STATUS_GOOD;
}

}  // namespace

unsigned LumetraLogWord(bool drvLogExists, int debugLevel) {
    if (debugLevel > 0) return 0x40000005u;  // log level 5 with image dumps
    return drvLogExists ? 0x00000005u : 0u;  // log level 5 only
}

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
    std::memset(&s->newNvmdata200, 0, sizeof s->newNvmdata200);
    if (block != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        if (bytes[2] == 100) {
            const auto* old = static_cast<const NVMDATA_VER100*>(block);
            s->newNvmdata200.CtrlID = old->CtrlID;
            s->newNvmdata200.Version = 200;
            s->newNvmdata200.Size = kNvm200Size;
            std::memcpy(&s->newNvmdata200.PadScanCount, &old->PadScanCount,
                        offsetof(NVMDATA_VER100, PowerOnTime) + sizeof old->PowerOnTime -
                            offsetof(NVMDATA_VER100, PadScanCount));
        } else {
            std::memcpy(&s->newNvmdata200, block, sizeof s->newNvmdata200);
        }
        if (g_Lld.HVMemFree != nullptr) {
            DBG(3, "=>HVMemFree()\n");
            g_Lld.HVMemFree(kHalvyneAppId, block);
            DBG(3, "<=HVMemFree()\n");
        }
    }
    const NVMDATA_VER200& n = s->newNvmdata200;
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

int ReadClassicNvram(Halvyne_Scanner* s, StatusCode* status) {
    if (g_Lld.ReadNVMData == nullptr) return 1;
    DBG(3, "=>ReadNVMData()\n");
    const int ret = g_Lld.ReadNVMData(&s->nvmdata);
    DBG(3, "<=ReadNVMData(), ret = %d\n", ret);
    if (!ret) {
        *status = GetSaneStatus(ERR_TYPE_API, nullptr);
        return 0;
    }
    char sn[25] = {};
    std::memcpy(sn, s->nvmdata.SN, sizeof s->nvmdata.SN);
    DBG(3, "NVMData PadScanCount = %u\n", s->nvmdata.PadScanCount);
    DBG(3, "NVMData RollerCount = %u\n", s->nvmdata.RollerCount);
    DBG(3, "NVMData SN = %s\n", sn);
    DBG(3, "NVMData PowerSavingTime = %d\n", s->nvmdata.PowerSavingTime);
    DBG(3, "NVMData PowerOffTime = %d\n", s->nvmdata.PowerOffTime);
    return 1;
}

int ReadScannerNVRAM(Halvyne_Scanner* s, StatusCode* status) {
    DBG(2, "=>ReadScannerNVRAM()\n");
    *status = SANE_STATUS_GOOD;
    const int result = Driver().ReadNvram(s, status);
    DBG(2, "<=ReadScannerNVRAM(), status = %s\n", get_error_string(*status));
    return result;
}

StatusCode OpenDevice(SANE_String_Const name, SANE_Handle* handle) {
    DBG(2, "=>sane_open(), %s\n", name != nullptr ? name : "(null)");
    if (handle == nullptr) return Finish(SANE_STATUS_INVAL);
    if (g_pInitStatus == nullptr) return Finish(SANE_STATUS_INVAL);
    if (g_pDeviceList == nullptr) {
        DBG(2, "Empty device list.\n");
        UpdateScannerList();
    }
    if (name == nullptr || name[0] == '\0') {
        DBG(2, "devicename is empty!!\n");
        if (g_NumOfDevices == 0) return Finish(SANE_STATUS_INVAL);
        name = g_pDeviceList[0]->name;
        DBG(2, "Connect first device [ %s ].\n", name);
    }
    const SANE_Device* listed = nullptr;
    for (uint32_t i = 0; i < g_NumOfDevices; ++i) {
        if (std::strcmp(g_pDeviceList[i]->name, name) == 0) {
            listed = g_pDeviceList[i];
            break;
        }
    }
    if (listed == nullptr) return Finish(SANE_STATUS_INVAL);
    if (OpenHandleHoldsItsScanner()) {
        DBG(1, "a scanner is open: close it first\n");
        return Finish(SANE_STATUS_DEVICE_BUSY);
    }
    char model[128];
    std::snprintf(model, sizeof model, "%s", listed->model);

    auto* dev = static_cast<Halvyne_Device*>(std::calloc(1, sizeof(Halvyne_Device)));
    if (dev == nullptr) return Finish(SANE_STATUS_NO_MEM);
    dev->sane.name = strdup(listed->name);
    dev->sane.vendor = strdup(listed->vendor);
    dev->sane.model = strdup(listed->model);
    dev->sane.type = strdup(listed->type);
    if (dev->sane.name == nullptr || dev->sane.vendor == nullptr || dev->sane.model == nullptr ||
        dev->sane.type == nullptr) {
        FreeDeviceRecord(dev);
        return Finish(SANE_STATUS_NO_MEM);
    }
    // No handle is open here: the record of the last one goes now.
    FreeDeviceRecord(g_pCurrentDev);
    g_pCurrentDev = dev;

    if (GetDriverVersion(g_szDriverVer, sizeof g_szDriverVer) == 0) {
        std::snprintf(g_szDriverVer, sizeof g_szDriverVer, "%s", "NULL");
    }
    DBG(2, "g_szDriverVer : %s\n", g_szDriverVer);

    if (!LoadLLD(model)) {
        DBG(1, "Failed to load LLD.\n");
        return Finish(SANE_STATUS_INVAL);
    }
    g_pInitStatus->loadLLD_success = SANE_TRUE;
    if (!LoadLumetra()) {
        DBG(1, "Failed to load Lumetra.\n");
        return Finish(SANE_STATUS_INVAL);
    }
    g_pInitStatus->loadLM_success = SANE_TRUE;

    auto* s = static_cast<Halvyne_Scanner*>(std::calloc(1, sizeof(Halvyne_Scanner)));
    if (s == nullptr) return Finish(SANE_STATUS_NO_MEM);
    std::snprintf(s->szModelName, sizeof s->szModelName, "%s", model);
    DBG(2, "szModelName : %s\n", s->szModelName);
    s->hw = dev;

    DBG(3, "=>LM_InitializeLib()\n");
    const long lm = LM_InitializeLib();
    DBG(3, "<=LM_InitializeLib(), status = %ld\n", lm);
    if (lm < 0) {
        ReleaseHandle(s);
        return Finish(SANE_STATUS_IO_ERROR);
    }
    StartLumetraLog();
    g_pInitStatus->init_LM_success = SANE_TRUE;

    StatusCode status = Driver().StartDevice(s, listed->name);
    if (status == SANE_STATUS_GOOD && !ReadScannerNVRAM(s, &status) && status == SANE_STATUS_GOOD) {
        status = SANE_STATUS_IO_ERROR;
    }
    if (status == SANE_STATUS_GOOD) {
        s->pipe = -1;
        for (int t = 0; t < 4; ++t) {
            for (int k = 0; k < 256; ++k) s->gamma_table[t][k] = k;
        }
        status = FillFeatures(s);
    }
    if (status != SANE_STATUS_GOOD) {
        ReleaseHandle(s);
        return Finish(status);
    }
    DBG(2, "bSupportLongPageScan = %d\n", s->bSupportLongPageScan);
    InitSANEOptions(s);
    *handle = s;
    g_pCurrentScanner = s;
    return Finish(SANE_STATUS_GOOD);
}

void CloseDevice(SANE_Handle handle) {
    DBG(2, "=>sane_close()\n");
    auto* s = static_cast<Halvyne_Scanner*>(handle);
    const auto lost = std::find(gLostHandles.begin(), gLostHandles.end(), s);
    if (s != nullptr && s == g_pCurrentScanner) {
        DoEndJob(s);
        CloseDriver();
        g_pCurrentScanner = nullptr;
        ReleaseHandle(s);
    } else if (lost != gLostHandles.end()) {
        gLostHandles.erase(lost);
        ReleaseHandle(s);
    } else if (s != nullptr) {
        DBG(1, "sane_close: not a handle of this backend\n");
    }
    DBG(2, "<=sane_close()\n");
}

void CloseAllHandles() {
    if (g_pCurrentScanner != nullptr) CloseDevice(g_pCurrentScanner);
    for (Halvyne_Scanner* s : gLostHandles) ReleaseHandle(s);
    gLostHandles.clear();
    gLostHandles.shrink_to_fit();
    for (Halvyne_Device* dev : gRetiredDevices) FreeDeviceRecord(dev);
    gRetiredDevices.clear();
    gRetiredDevices.shrink_to_fit();
}
