/*
 * Finds supported scanners on the USB bus and publishes them as the null-terminated SANE list
 * g_pDeviceList, with g_NumOfDevices as its count. UpdateScannerList drops the old list, walks the
 * libusb devices, looks up each vendor and product id in the device list file, adds a vendor name
 * and appends an entry that owns its strings. OpenConfigFile also serves other configuration
 * files.
 */
#include <libusb.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Backend.h"
#include "orlix_usb_ids.h"

namespace {

constexpr const char* kDeviceListFile = "DeviceList_orlix.conf";

// Tried in this order; the first file that opens is the only one searched.
const char* const kUsbIdFiles[] = {
    "/usr/share/usb.ids",        "/usr/share/misc/usb.ids",      "/usr/share/hwdata/usb.ids",
    "/var/lib/usbutils/usb.ids", "/usr/share/libosinfo/usb.ids", "/usr/share/libosinfo/db/usb.ids",
};

// Reads one line into `line` (at most size - 1 characters, without the line feed); the rest of a longer
// line is dropped. False at the end of the file.
bool ReadLine(FILE* file, char* line, size_t size) {
    if (std::fgets(line, static_cast<int>(size), file) == nullptr) return false;
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
        line[length - 1] = '\0';
    } else {
        int c;
        // Consumes the rest of an overlong line, so that its tail is not taken for a line of its
        // own on the next call. A last line without a line feed ends here at EOF and still counts
        // as read.
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

void StripTrailingBlanks(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == ' ' || text[length - 1] == '\t')) {
        text[--length] = '\0';
    }
}

// A null text gets a heap copy too, so a null result means only that memory ran out, and each
// field can be freed the same way.
char* CopyText(const char* text) {
    return strdup(text != nullptr ? text : "");
}

void FreeSaneDevice(SANE_Device* device) {
    if (device == nullptr) return;
    std::free(const_cast<char*>(device->name));
    std::free(const_cast<char*>(device->vendor));
    std::free(const_cast<char*>(device->model));
    std::free(const_cast<char*>(device->type));
    std::free(device);
}

// Appends a device to the null-terminated list; false when memory runs out.
bool AppendDevice(const char* name, const char* vendor, const char* model, const char* type) {
    auto* device = static_cast<SANE_Device*>(std::calloc(1, sizeof(SANE_Device)));
    if (device == nullptr) return false;
    device->name = CopyText(name);
    device->vendor = CopyText(vendor);
    device->model = CopyText(model);
    device->type = CopyText(type);
    // Room for the existing entries, the new one and the terminator: with 2 devices, 4 pointers.
    auto* grown =
        static_cast<SANE_Device**>(std::realloc(g_pDeviceList, (g_NumOfDevices + 2) * sizeof(SANE_Device*)));
    if (device->name == nullptr || device->vendor == nullptr || device->model == nullptr ||
        device->type == nullptr || grown == nullptr) {
        FreeSaneDevice(device);
        // A successful realloc has already given up the old block, so the new pointer must be kept
        // even though the append fails. The old entries and their terminator are still in it.
        if (grown != nullptr) g_pDeviceList = grown;
        return false;
    }
    g_pDeviceList = grown;
    g_pDeviceList[g_NumOfDevices++] = device;
    g_pDeviceList[g_NumOfDevices] = nullptr;
    return true;
}

// An empty, null-terminated list; false when memory runs out.
bool StartEmptyList() {
    g_pDeviceList = static_cast<SANE_Device**>(std::calloc(1, sizeof(SANE_Device*)));
    return g_pDeviceList != nullptr;
}

}  // namespace

// Returns the file from the first folder where it opens, or null. The caller has to close it.
FILE* OpenConfigFile(const char* file) {
    for (const char* const* dir = GetBackendPaths().configDirs; *dir != nullptr; ++dir) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s%s", *dir, file);
        FILE* f = std::fopen(path, "r");
        if (f != nullptr) return f;
    }
    return nullptr;
}

// Splits a line such as "Model A" 0x12AB 0x34CD Scanner, where the quotes are needed only for a
// model with blanks. The ids are hexadecimal, with or without 0x, and the type is optional.
// `model` and `type` need 128 bytes each, and may be partly filled when the result is false.
bool ParseDeviceListLine(const char* line, char* model, char* type, unsigned* vendorId, unsigned* productId) {
    model[0] = '\0';
    type[0] = '\0';
    // The model is bounded to 127 characters; a longer one does not match the line's shape.
    int end = 0;
    if (line[0] == '"') {
        // %n is stored only once the closing quote has matched, so end == 0 exposes a missing
        // quote or a model that is too long.
        if (std::sscanf(line, "\"%127[^\"]\"%n", model, &end) != 1 || end == 0) return false;
    } else if (std::isalnum(static_cast<unsigned char>(line[0]))) {
        if (std::sscanf(line, "%127s%n", model, &end) != 1) return false;
    } else {
        return false;
    }
    // For an unquoted model this also catches excess length: %127s stops after 127 characters, and
    // the next one is then not a blank.
    if (line[end] != ' ' && line[end] != '\t') return false;
    const int fields = std::sscanf(line + end, " %X %X %127[^\n]", vendorId, productId, type);
    if (fields < 2) return false;
    if (fields < 3) type[0] = '\0';
    StripTrailingBlanks(type);
    return true;
}

// The first line with both ids wins, and lines that do not parse are skipped. `model` and `type`
// must have room for 128 bytes, the size used in the copies below; they are written only on a
// match.
bool GetConnectedScannerName(char* model, char* type, unsigned vendorId, unsigned productId) {
    FILE* file = OpenConfigFile(kDeviceListFile);
    if (file == nullptr) return false;
    bool found = false;
    char line[1024];
    while (!found && ReadLine(file, line, sizeof line)) {
        char lineModel[128];
        char lineType[128];
        unsigned vid = 0;
        unsigned pid = 0;
        if (!ParseDeviceListLine(line, lineModel, lineType, &vid, &pid)) continue;
        DBG(256, "%s, %.4X, %.4X, %s.\n", lineModel, vid, pid, lineType);
        if (vid == vendorId && pid == productId) {
            std::snprintf(model, 128, "%s", lineModel);
            std::snprintf(type, 128, "%s", lineType[0] != '\0' ? lineType : "Scanner");
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// Writes the default name first, so the own vendor id, a missing file and an id that is not listed
// all end with a usable name.
void GetVendorName(char* name, size_t size, unsigned vendorId) {
    if (size == 0) return;
    std::snprintf(name, size, "%s", "ORLIX");
    if (vendorId == ORLIX_USB_VENDOR_ID) return;
    FILE* file = nullptr;
    for (const char* path : kUsbIdFiles) {
        file = std::fopen(path, "r");
        if (file != nullptr) break;
    }
    if (file == nullptr) return;
    char line[256];
    while (ReadLine(file, line, 255)) {
        const char first = line[0];
        // Vendor lines in usb.ids start with a lowercase hexadecimal digit; comments start with #
        // and product lines with a tab, so both are passed over.
        if (!(std::isdigit(static_cast<unsigned char>(first)) || (first >= 'a' && first <= 'f'))) continue;
        unsigned id = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = line[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            // "12ab  Name" builds 0x1, 0x12, 0x12a, 0x12ab. The loop stops at the terminator, so a
            // short line is not read past its end.
            id = id * 16 + digit;
            if (c == '\0') break;
        }
        // The name begins after four digits and two blanks; the length test keeps line + 6 within
        // the string.
        if (id != vendorId || std::strlen(line) < 6) continue;
        std::snprintf(name, size, "%s", line + 6);
    }
    std::fclose(file);
    for (size_t i = 0; i < size && name[i] != '\0'; ++i) {
        if (name[i] == '\n') name[i] = '\0';
    }
}

// Leaves a null list and a count of 0, so it may be called repeatedly. Pointers taken from the old
// list are invalid afterwards.
void FreeScannerList() {
    if (g_pDeviceList != nullptr) {
        for (uint32_t i = 0; i < g_NumOfDevices; ++i) FreeSaneDevice(g_pDeviceList[i]);
        std::free(g_pDeviceList);
    }
    g_pDeviceList = nullptr;
    g_NumOfDevices = 0;
}

SANE_Status UpdateScannerList() {
    DBG(2, "=>UpdateScannerList()\n");
    FreeScannerList();
    SANE_Status status = SANE_STATUS_GOOD;
    if (!StartEmptyList()) status = SANE_STATUS_NO_MEM;
    libusb_context* context = nullptr;
    // When libusb cannot be initialised, the status stays GOOD and the list is simply empty.
    if (status == SANE_STATUS_GOOD && libusb_init(&context) == 0) {
        libusb_device** devices = nullptr;
        const ssize_t count = libusb_get_device_list(context, &devices);
        DBG(3, "cnt of libusb_get_device_list : %zd\n", count);
        for (ssize_t i = 0; i < count && status == SANE_STATUS_GOOD; ++i) {
            libusb_device_descriptor descriptor{};
            // A device whose descriptor cannot be read is skipped and does not end the search.
            if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
            char model[128];
            char type[128];
            if (!GetConnectedScannerName(model, type, descriptor.idVendor, descriptor.idProduct)) continue;
            char name[32];
            // Bus 1, address 5 gives "libusb:001:005", the form from which the driver operations
            // find the USB device again.
            std::snprintf(name, sizeof name, "libusb:%.3d:%.3d", libusb_get_bus_number(devices[i]),
                          libusb_get_device_address(devices[i]));
            char vendor[128];
            GetVendorName(vendor, sizeof vendor, descriptor.idVendor);
            if (!AppendDevice(name, vendor, model, type)) status = SANE_STATUS_NO_MEM;
        }
        // The 1 also drops the reference held on each device. This has to happen before
        // libusb_exit, and only when a list was returned; a negative count is an error code.
        if (count >= 0) libusb_free_device_list(devices, 1);
        libusb_exit(context);
    }
    // Running out of memory discards the entries found so far, so a caller gets either the
    // complete list or none.
    if (status != SANE_STATUS_GOOD) FreeScannerList();
    DBG(3, "Number of Devices found : %u\n", g_NumOfDevices);
    for (uint32_t i = 0; i < g_NumOfDevices; ++i) {
        DBG(3, "Device[ %d ] : %s\n", static_cast<int>(i), g_pDeviceList[i]->name);
        DBG(3, "Device[ %d ] : %s\n", static_cast<int>(i), g_pDeviceList[i]->model);
    }
    DBG(2, "<=UpdateScannerList(), status = %s\n", get_error_string(status));
    return status;
}
