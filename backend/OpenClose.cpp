/*
 * Opens and closes the one scanner handle the backend serves, and answers questions about the
 * attached USB device through libusb. Opening picks a listed device, makes its record, loads the
 * driver and the image library, starts the device, fills in features and options, and publishes
 * the handle in g_pCurrentScanner as the last step. Closing ends the job, closes the driver and
 * frees the handle. A handle whose scanner was unplugged is parked in a list, since the caller
 * still holds its pointer, and its device record is kept until exit.
 */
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
#include "JobCancel.h"
#include "ScanRoad.h"

namespace {

// Device records that a handle may still point into; released at exit.
std::vector<Halvyne_Device*> gRetiredDevices;

// Wraps each return of OpenDevice, so the trace shows the final status whichever step ended the
// open.
StatusCode Finish(StatusCode status) {
    DBG(2, "<=sane_open(), status = %s\n", get_error_string(status));
    return status;
}

// Frees memory only: it neither stops the driver nor touches s->hw, whose record belongs to
// g_pCurrentDev or gRetiredDevices. Handles come from calloc, so a half-built one has null buffer
// pointers, which free accepts.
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
    // Both numbers must parse as decimal: "libusb:001:005" gives bus 1 and address 5, while a name
    // of another form returns false before libusb is started.
    int bus = -1;
    int address = -1;
    if (saneName == nullptr || std::sscanf(saneName, "libusb:%d:%d", &bus, &address) != 2) return false;
    // A context of its own keeps the libusb_exit below from ending a session that other code runs
    // on the default context.
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return false;
    bool found = false;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    // A failed listing gives a negative count, so the loop body does not run.
    for (ssize_t i = 0; i < count && !found; ++i) {
        if (libusb_get_bus_number(devices[i]) != bus || libusb_get_device_address(devices[i]) != address)
            continue;
        // The device pointer is valid only during this call, because the list holding its
        // reference is freed below. The answer of `use` becomes the result, so false can also mean
        // that the device was found but `use` failed.
        found = use(devices[i]);
        break;
    }
    // The 1 drops the reference on each listed device, which has to happen before the context is
    // closed.
    if (count >= 0) libusb_free_device_list(devices, 1);
    libusb_exit(context);
    return found;
}

// Handles whose scanner went away while they were open: the driver is closed for them, and only their
// memory is left, released at close or exit.
std::vector<Halvyne_Scanner*> gLostHandles;

// The backend serves one scanner through one handle. True when the open handle still has its scanner;
// a handle whose scanner was unplugged ends here, so that the scanner can be opened again.
bool OpenHandleHoldsItsScanner() {
    Halvyne_Scanner* s = g_pCurrentScanner;
    if (s == nullptr) return false;
    // The match is by bus and address alone, so a scanner that comes back under another address
    // counts as gone.
    if (WithUsbDevice(s->hw->sane.name, [](libusb_device*) { return true; })) return true;
    DBG(2, "the scanner of the open handle is gone\n");
    EndScanAndFreeBuff(s);
    CloseDriver();
    // The handle stays allocated because the caller will still pass it to CloseDevice, which finds
    // it in this list. Its record is retired too, as s->hw points to it; clearing g_pCurrentDev
    // keeps the next open from freeing that record.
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
    // The marker must be a directory; a plain file of that name does not turn the log on.
    const bool drvLog = stat("/tmp/DrvLog", &st) == 0 && S_ISDIR(st.st_mode);
    const unsigned word = LumetraLogWord(drvLog, sanei_debug_orlix_adv);
    if (word == 0) return;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty, the home folder comes from the user's password entry. If that
    // gives none either, no log is started.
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

}  // namespace

// Writes the name from the USB ids and, if it can be read, the serial number: ids 0x1234 and
// 0x00AB with serial 77 give "usb:0x1234:0x00AB:77". A device that cannot be opened, or whose
// serial cannot be read, still succeeds with the short form without the last part.
bool DriverDeviceName(const char* saneName, char* out, size_t size) {
    return WithUsbDevice(saneName, [out, size](libusb_device* device) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
        unsigned char serial[128] = {};
        // Index 0 is how a USB descriptor says that it has no such string, so the device need not
        // be opened.
        if (descriptor.iSerialNumber != 0) {
            libusb_device_handle* handle = nullptr;
            if (libusb_open(device, &handle) == 0) {
                if (libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, serial,
                                                       sizeof serial - 1) < 0) {
                    // Drops whatever a failed read may have left, so that the short form is chosen
                    // below.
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

// Tests by claiming the device's first interface and letting it go at once. Only libusb's busy
// code gives true; a missing device, a failed open or another claim error gives false.
bool UsbInterfaceBusy(const char* saneName) {
    return WithUsbDevice(saneName, [](libusb_device* device) {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != 0 || config->bNumInterfaces == 0) {
            if (config != nullptr) libusb_free_config_descriptor(config);
            return false;
        }
        // The number is copied out because the descriptor it is read from is freed on the next
        // line.
        const int number = config->interface[0].altsetting[0].bInterfaceNumber;
        libusb_free_config_descriptor(config);
        libusb_device_handle* handle = nullptr;
        if (libusb_open(device, &handle) != 0) return false;
        const int claimed = libusb_claim_interface(handle, number);
        // Released only when this call got the claim; otherwise it belongs to someone else.
        if (claimed == 0) libusb_release_interface(handle, number);
        libusb_close(handle);
        return claimed == LIBUSB_ERROR_BUSY;
    });
}

namespace {

// Turns pixel counts into a range of 16.16 fixed-point millimetres, negative for truncation and
// positive for attachment. At 300 dpi one pixel is about 5548.7 units, so truncate 30 and attach
// 60 give -166461 to 332922. The step of 655 is about 0.01 mm. A resolution of 0 gives an empty
// range instead of a division by zero.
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
    // Reached only when all four reads succeeded, so a failure leaves both ranges as they were.
    // The words come in pairs, attach before truncate: the first pair is for `a`, the second for
    // `b`.
    const uint32_t res = Driver().OpticalRes(s);
    *a = OverscanRange(v[0], v[1], res);
    *b = OverscanRange(v[2], v[3], res);
    return SANE_STATUS_GOOD;
}

// Needs a started device, as it asks the driver what the model can do. It fills the choice lists
// in the device record and the support flags in the handle, and stops at the first failed read,
// upon which OpenDevice drops the handle.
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
    // Overscan limits can be read only by tag, so without tag support both flags stay 0 even if
    // the features name overscan.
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
    // Each source other than the flatbed also marks long pages as possible; the flag is
    // provisional until the check further down.
    auto add = [&](source_mode mode, const char* name) {
        add_source_mode(dev, mode, name);
        if (mode != HV_NORMAL) s->bSupportLongPageScan = 1;
    };
    // Automatic needs both bits, Flatbed just one of them: 0x80 adds only Flatbed, while 0xA4 adds
    // Automatic, Flatbed and ADF Duplex.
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

// A positive debug level wins over the folder check. 0 means no log, and StartLumetraLog then
// returns without calling the library.
unsigned LumetraLogWord(bool drvLogExists, int debugLevel) {
    if (debugLevel > 0) return 0x40000005u;  // log level 5 with image dumps
    return drvLogExists ? 0x00000005u : 0u;  // log level 5 only
}

// Gives two answers: the driver's result and a status, preset to good so that it holds a value
// even if the driver leaves it alone. Callers must check both.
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
    // Without a name the first listed device is taken; the count is checked first because an empty
    // list has no entry 0.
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
    // This check also has an effect: it parks a handle whose scanner is gone, which lets the open
    // go on. It comes after the name lookup, so an unknown name is invalid even while a scanner is
    // open.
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
    // From here the record is owned by g_pCurrentDev, so the failure paths below do not free it;
    // the next open replaces it.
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
    // Only a negative result is a failure; positive values pass.
    if (lm < 0) {
        ReleaseHandle(s);
        return Finish(SANE_STATUS_IO_ERROR);
    }
    StartLumetraLog();
    g_pInitStatus->init_LM_success = SANE_TRUE;

    StatusCode status = Driver().StartDevice(s, listed->name);
    // Each step runs only while the status is good. A read that yields nothing yet reports good
    // becomes an I/O error; a status set by the read itself is kept.
    if (status == SANE_STATUS_GOOD && !ReadScannerNVRAM(s, &status) && status == SANE_STATUS_GOOD) {
        status = SANE_STATUS_IO_ERROR;
    }
    if (status == SANE_STATUS_GOOD) {
        s->pipe = -1;
        for (int t = 0; t < 4; ++t) {
            // Identity tables: entry 200 holds 200, so gamma changes nothing until the tables are
            // set.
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
    // A cancel asked of an earlier handle is not this one's.
    TheJobCancel().Clear();
    *handle = s;
    // Published only on success, so a failed open leaves no current handle behind.
    g_pCurrentScanner = s;
    return Finish(SANE_STATUS_GOOD);
}

void CloseDevice(SANE_Handle handle) {
    DBG(2, "=>sane_close()\n");
    auto* s = static_cast<Halvyne_Scanner*>(handle);
    // Compares pointers without following them, so an unknown or already closed handle ends in the
    // log line below.
    const auto lost = std::find(gLostHandles.begin(), gLostHandles.end(), s);
    if (s != nullptr && s == g_pCurrentScanner) {
        // The job ends while the driver is still open, and the memory goes last because the steps
        // before it use the handle. The device record stays in g_pCurrentDev.
        DoEndJob(s);
        TheJobCancel().Clear();
        CloseDriver();
        g_pCurrentScanner = nullptr;
        ReleaseHandle(s);
    } else if (lost != gLostHandles.end()) {
        // The driver was closed when the scanner was lost, so only memory is left. Taking the
        // handle off the list keeps CloseAllHandles from freeing it again.
        gLostHandles.erase(lost);
        ReleaseHandle(s);
    } else if (s != nullptr) {
        DBG(1, "sane_close: not a handle of this backend\n");
    }
    DBG(2, "<=sane_close()\n");
}

// Handles go before the retired records because they point into them.
void CloseAllHandles() {
    if (g_pCurrentScanner != nullptr) CloseDevice(g_pCurrentScanner);
    for (Halvyne_Scanner* s : gLostHandles) ReleaseHandle(s);
    gLostHandles.clear();
    gLostHandles.shrink_to_fit();
    for (Halvyne_Device* dev : gRetiredDevices) FreeDeviceRecord(dev);
    gRetiredDevices.clear();
    gRetiredDevices.shrink_to_fit();
}
