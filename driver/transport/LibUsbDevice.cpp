/*
 * Finds, opens, resets and talks to USB devices through libusb. Listing, target opening and
 * resetting each take a reference on one shared, lock-guarded libusb context and enumerate the
 * devices. Opening a device builds a handle structure, reads endpoints from its descriptors,
 * claims its interface and, where wanted, reads its strings. LibUsb_OpenPipes then wraps such a
 * handle in a pipe object, through which the read and write loops cut long exchanges into timed
 * slices. Handles must be closed before the context reference they depend on is released.
 */
#include "driver/transport/LibUsbDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "driver/log/dbg.h"
#include "driver/os/hvobj.h"

namespace {

// The context and its user count change only under g_ContextLock. Two Acquire calls give a count
// of 2; the first Release lowers it to 1 and keeps the context, the second reaches 0 and exits
// libusb.
libusb_context* g_pContext = nullptr;
bool g_blLibusbInitialized = false;
int g_nContextUsers = 0;
std::mutex g_ContextLock;
const LibUsbContextHooks kLibUsbHooks = {libusb_init, libusb_exit};
const LibUsbContextHooks* g_pHooks = &kLibUsbHooks;

// The transfers of a device opened through libusb.
class LibUsbPipes : public UsbPipes {
  public:
    LibUsbPipes(LibUsbIoHandleStructure* handle, uint8_t requestType, uint8_t request)
        : handle_(handle), requestType_(requestType), request_(request) {}
    // The pipe object owns the handle, so destroying it releases the interface and closes the
    // device. The context reference is separate and is not given back here.
    ~LibUsbPipes() override { LibUsb_CloseDeviceHandle(handle_); }
    // A copy would close the same handle a second time in its destructor.
    LibUsbPipes(const LibUsbPipes&) = delete;
    LibUsbPipes& operator=(const LibUsbPipes&) = delete;

    int ControlOut(uint8_t* data, uint16_t length, int* transferred) override {
        // libusb returns either the byte count or a negative error in one value. The two are split
        // here, so a transfer of 12 bytes gives *transferred = 12 and result 0. The final 0 is the
        // timeout, which means waiting without limit.
        int result = libusb_control_transfer(handle_->handle, requestType_, request_, 0, 0, data, length, 0);
        *transferred = result < 0 ? 0 : result;
        return result < 0 ? result : 0;
    }
    int BulkOut(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) override {
        return Bulk(handle_->bulkOutEndpoint, data, length, transferred, timeoutMs);
    }
    int BulkIn(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) override {
        return Bulk(handle_->bulkInEndpoint, data, length, transferred, timeoutMs);
    }
    int InterruptIn(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) override {
        *transferred = 0;
        // The interrupt endpoint is optional when the interface is set up, so its absence shows up
        // only here, as an error on use. Address 0 marks it as missing.
        if (handle_->interruptInEndpoint == 0) return LIBUSB_ERROR_NOT_FOUND;
        return libusb_interrupt_transfer(handle_->handle,
                                         static_cast<unsigned char>(handle_->interruptInEndpoint), data,
                                         static_cast<int>(length), transferred, timeoutMs);
    }

  private:
    // A stalled endpoint fails its transfer and is cleared at once: it stays halted for every later
    // exchange, open and process until the host clears it.
    int Bulk(int32_t endpoint, uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) {
        *transferred = 0;
        const int result = libusb_bulk_transfer(handle_->handle, static_cast<unsigned char>(endpoint), data,
                                                static_cast<int>(length), transferred, timeoutMs);
        if (result == LIBUSB_ERROR_PIPE) {
            const int cleared = libusb_clear_halt(handle_->handle, static_cast<unsigned char>(endpoint));
            DbgPrintf(1, "LibUsb bulk endpoint 0x%02X stalled, halt cleared: %d", static_cast<unsigned>(endpoint),
                      cleared);
        }
        // The transfer's own result is returned even when the halt was cleared, so the caller sees
        // the stall as a failure and the exchange is not repeated here.
        return result;
    }

    LibUsbIoHandleStructure* handle_;
    uint8_t requestType_;
    uint8_t request_;
};

// Text for the endpoint log only. The mask keeps the two type bits, which leaves isochronous as
// the one value for the default: attributes 0x05 masked with 0x03 give 1.
const char* EndpointTypeText(uint8_t attributes) {
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
        case LIBUSB_TRANSFER_TYPE_CONTROL:
            return "Control";
        case LIBUSB_TRANSFER_TYPE_BULK:
            return "Bulk";
        case LIBUSB_TRANSFER_TYPE_INTERRUPT:
            return "Interrupt";
        default:
            return "Isochronous";
    }
}

// One string descriptor in ASCII; index 0 (no string) gives "".
bool ReadStringDescriptor(libusb_device_handle* handle, uint8_t index, char* buffer, int size) {
    // The buffer holds a valid empty string on each failing path too, so callers can log or
    // compare it without checking first.
    buffer[0] = '\0';
    if (index == 0) return true;
    int result =
        libusb_get_string_descriptor_ascii(handle, index, reinterpret_cast<unsigned char*>(buffer), size);
    if (result < 0) {
        buffer[0] = '\0';
        DbgPrintf(1, "Libusb return error code: %d", result);
        return false;
    }
    // The terminator goes after the returned characters, or over the last one if the buffer is
    // full: with size 64, a result of 10 terminates at index 10 and a result of 64 at index 63.
    buffer[result < size ? result : size - 1] = '\0';
    return true;
}

}  // namespace

// Null restores the libusb functions. Only the pointer is stored, so the table must outlive its
// use. Swap it while no context is alive, because Release calls exit through whichever table is
// set at that moment.
void LibUsbContext::SetHooks(const LibUsbContextHooks* hooks) {
    std::lock_guard<std::mutex> lock(g_ContextLock);
    g_pHooks = hooks != nullptr ? hooks : &kLibUsbHooks;
}

// The first user initialises libusb and later users share that context. A failed init leaves the
// count untouched, so a null result must not be paired with Release, and the next call tries the
// init again.
libusb_context* LibUsbContext::Acquire() {
    std::lock_guard<std::mutex> lock(g_ContextLock);
    if (!g_blLibusbInitialized) {
        int result = g_pHooks->init(&g_pContext);
        if (result != 0) {
            DbgPrintf(1, "Get Error code = %d", result);
            g_pContext = nullptr;
            return nullptr;
        }
        g_blLibusbInitialized = true;
    }
    ++g_nContextUsers;
    return g_pContext;
}

void LibUsbContext::Release() {
    std::lock_guard<std::mutex> lock(g_ContextLock);
    // The test for a positive count comes first, so a surplus Release does nothing instead of
    // driving the count below zero.
    if (g_nContextUsers > 0 && --g_nContextUsers == 0 && g_blLibusbInitialized) {
        g_pHooks->exit(g_pContext);
        g_pContext = nullptr;
        g_blLibusbInitialized = false;
    }
}

LibUsbIoHandleStructure* LibUsb_CreateDeviceHandle(libusb_device* device) {
    if (device == nullptr) return nullptr;
    LibUsbIoHandleStructure* handle = new (std::nothrow) LibUsbIoHandleStructure();
    if (handle == nullptr) return nullptr;
    // The extra reference keeps the device valid after the enumeration list is freed with its own
    // references dropped. LibUsb_CloseDeviceHandle gives it back.
    handle->device = libusb_ref_device(device);
    return handle;
}

// Accepts a handle at any stage of setup: each step is undone only if it was reached. The order
// matters, since the interface is released through the open device handle and the device reference
// is dropped only after that handle is closed.
void LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure* handle) {
    if (handle == nullptr) return;
    if (handle->claimed) libusb_release_interface(handle->handle, handle->interfaceNumber);
    if (handle->handle != nullptr) libusb_close(handle->handle);
    if (handle->device != nullptr) libusb_unref_device(handle->device);
    delete handle;
}

// Picks the endpoints from the descriptors, then opens the device and claims the interface. On
// false, the structure may already hold an open device handle; the caller still has to pass it to
// LibUsb_CloseDeviceHandle.
bool LibUsb_InitializeInterface(LibUsbIoHandleStructure* handle) {
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor(handle->device, &config);
    // A device that is not configured has no active configuration: take its first one, which is
    // set before the claim.
    if (result == LIBUSB_ERROR_NOT_FOUND) result = libusb_get_config_descriptor(handle->device, 0, &config);
    if (result != 0 || config == nullptr || config->bNumInterfaces == 0 ||
        config->interface[0].num_altsetting == 0) {
        DbgPrintf(1, "Get Error code = %d", result);
        if (config != nullptr) libusb_free_config_descriptor(config);
        DbgPrintf(1, "<=LibUsb_InitializeInterface %s", "false");
        return false;
    }
    // Only the first alternate setting of the first interface is considered. The reference points
    // into the configuration descriptor, so what is needed later is copied out before that
    // descriptor is freed.
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    int configurationValue = config->bConfigurationValue;
    handle->interfaceNumber = setting.bInterfaceNumber;
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        // The top bit of an endpoint address gives the direction: 0x81 is an In endpoint, 0x02 an
        // Out endpoint.
        bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
        DbgPrintf(1, "LibUsb_InitializeInterface - End point %d Direction: %s Type: %s ", i,
                  in ? "In" : "Out", EndpointTypeText(endpoint.bmAttributes));
        // If several endpoints share a type and direction, the last one listed wins. Interrupt Out
        // endpoints are ignored.
        switch (endpoint.bmAttributes) {
            case LIBUSB_TRANSFER_TYPE_BULK:
                (in ? handle->bulkInEndpoint : handle->bulkOutEndpoint) = endpoint.bEndpointAddress;
                break;
            case LIBUSB_TRANSFER_TYPE_INTERRUPT:
                if (in) handle->interruptInEndpoint = endpoint.bEndpointAddress;
                break;
            case LIBUSB_TRANSFER_TYPE_CONTROL:
                handle->controlEndpoint = endpoint.bEndpointAddress;
                break;
            default:
                break;
        }
    }
    libusb_free_config_descriptor(config);
    DbgPrintf(1, "LibUsb_InitializeInterface - Configuration Value = %d", configurationValue);
    DbgPrintf(1, "LibUsb_InitializeInterface - Interface value  = %d", handle->interfaceNumber);
    DbgPrintf(1, "LibUsb_InitializeInterface - Control Pipe Index = 0x%02X", handle->controlEndpoint);
    DbgPrintf(1, "LibUsb_InitializeInterface - Bulk In Pipe Index = 0x%02X", handle->bulkInEndpoint);
    DbgPrintf(1, "LibUsb_InitializeInterface - Bulk Out Pipe Index = 0x%02X", handle->bulkOutEndpoint);
    DbgPrintf(1, "LibUsb_InitializeInterface - Interrupt in pipe index=0x%02X", handle->interruptInEndpoint);

    bool ok = false;
    // Both bulk directions are required, and the check runs before the device is opened. A missing
    // interrupt endpoint only brings a warning.
    if (handle->bulkInEndpoint == 0 || handle->bulkOutEndpoint == 0) {
        DbgPrintf(1, "Not all pipe found");
    } else {
        if (handle->interruptInEndpoint == 0) DbgPrintf(1, "Warning: Interrupt End Point is missing...");
        if ((result = libusb_open(handle->device, &handle->handle)) != 0) {
            handle->handle = nullptr;
            DbgPrintf(1, "LibUsb_InitializeInterface: Can not open usb device");
        } else {
            // Stays -1 if the query fails, so the configuration is then left alone and the claim
            // is tried directly.
            int current = -1;
            result = libusb_get_configuration(handle->handle, &current);
            DbgPrintf(1, "  libusb_get_configuration(%d) config return %d", result, current);
            // 0 means the device is unconfigured, and an interface can be claimed only once a
            // configuration is set. A device that already has one keeps it.
            if (current == 0 &&
                (result = libusb_set_configuration(handle->handle, configurationValue)) != 0) {
                DbgPrintf(1,
                          "LibUsb_InitializeInterface: usb_set_configuration failure for configuration "
                          "value %d",
                          configurationValue);
            } else if ((result = libusb_claim_interface(handle->handle, handle->interfaceNumber)) != 0) {
                DbgPrintf(1, "LibUsb_InitializeInterface: usb_claim_interface failure for interface %d",
                          handle->interfaceNumber);
            } else {
                // Tells LibUsb_CloseDeviceHandle that there is an interface to release.
                handle->claimed = true;
                ok = true;
            }
        }
        if (!ok && result != 0) DbgPrintf(1, "Get Error code = %d", result);
    }
    DbgPrintf(1, "<=LibUsb_InitializeInterface %s", ok ? "true" : "false");
    return ok;
}

// Needs an open device handle, so LibUsb_InitializeInterface must have succeeded. A null pointer
// skips that string; otherwise vendor and model need room for 64 bytes and serial for 128. The
// first failing read ends the call, leaving later buffers untouched.
bool LibUsb_GetDeviceString(LibUsbIoHandleStructure* handle, char* vendor, char* model, char* serial) {
    libusb_device_descriptor descriptor;
    int result = libusb_get_device_descriptor(handle->device, &descriptor);
    if (result != 0) {
        DbgPrintf(1, "Libusb return error code: %d", result);
        return false;
    }
    if (vendor != nullptr) {
        if (!ReadStringDescriptor(handle->handle, descriptor.iManufacturer, vendor, 64)) return false;
        DbgPrintf(1, "szVendorName(%d): %s", descriptor.iManufacturer, vendor);
    }
    if (model != nullptr) {
        if (!ReadStringDescriptor(handle->handle, descriptor.iProduct, model, 64)) return false;
        DbgPrintf(1, "szModelName(%d): %s", descriptor.iProduct, model);
    }
    if (serial != nullptr) {
        if (!ReadStringDescriptor(handle->handle, descriptor.iSerialNumber, serial, 128)) return false;
        DbgPrintf(1, "szSerialNumber(%d): %s", descriptor.iSerialNumber, serial);
    }
    return true;
}

// Ownership of the handle passes to the returned object; the caller must not close it as well.
std::unique_ptr<UsbPipes> LibUsb_OpenPipes(LibUsbIoHandleStructure* handle, uint8_t requestType,
                                           uint8_t request) {
    return std::unique_ptr<UsbPipes>(new LibUsbPipes(handle, requestType, request));
}

bool LibUsb_WriteFile(UsbPipes& pipes, uint8_t* data, uint32_t length) {
    uint32_t done = 0;
    int result;
    // A timeout ends only one slice: its bytes are counted and the next slice continues behind
    // them, with no limit on the total wait. The loop body runs at least once, so a length of 0
    // still issues one transfer.
    do {
        int transferred = 0;
        result = pipes.BulkOut(data + done, length - done, &transferred, kUsbTransferSliceMs);
        if (transferred > 0) done += static_cast<uint32_t>(transferred);
    } while (result == LIBUSB_ERROR_TIMEOUT && done < length);
    // An error reported along with the last byte does not count as a failure, for instance a
    // timeout in the slice that completes the data.
    if (result != 0 && done < length) {
        DbgPrintf(1, "LibUsb_WriteFile: Write command to pipe error error=%d", result);
        return false;
    }
    DbgPrintf(1, "LibUsb_WriteFile : Write data return = %d", static_cast<int>(done));
    return true;
}

// Collects exactly `length` bytes or fails. With 100 wanted and 60 received before a timeout, the
// next slice asks for 40 at offset 60. If those 60 arrive in a transfer that ends normally,
// shortPacketEnds decides: true fails the read, false asks for the remaining 40.
bool LibUsb_ReadFile(UsbPipes& pipes, uint8_t* data, uint32_t length, bool shortPacketEnds) {
    uint32_t done = 0;
    while (done < length) {
        int transferred = 0;
        int result = pipes.BulkIn(data + done, length - done, &transferred, kUsbTransferSliceMs);
        if (transferred > 0) done += static_cast<uint32_t>(std::min<uint32_t>(transferred, length - done));
        // Must come before the general error test, which would otherwise end the read. There is no
        // overall limit, so a silent device keeps the caller here.
        if (result == LIBUSB_ERROR_TIMEOUT) continue;
        if (result != 0) {
            DbgPrintf(1, "LibUsb_ReadFile : Read data from pipe error. error = %d", result);
            return false;
        }
        DbgPrintf(1, "LibUsb_ReadFile : Read data transferred return = %d", transferred);
        if (shortPacketEnds && done < length) return false;
    }
    return true;
}

// Unlike the bulk read, a timeout fails this read at once, so a device with nothing to report
// gives false after one timeout. Bytes received before the failure remain in the buffer.
bool LibUsb_Interrupt_Read(UsbPipes& pipes, uint8_t* data, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        int transferred = 0;
        int result = pipes.InterruptIn(data + done, length - done, &transferred, kUsbInterruptTimeoutMs);
        DbgPrintf(1, "LibUsbReadFile : Read interrupt return = %d", transferred);
        if (transferred > 0) done += static_cast<uint32_t>(std::min<uint32_t>(transferred, length - done));
        if (result != 0) {
            DbgPrintf(1, "LibUsbReadFile : Read interrupt from pipe error. error = %d", result);
            return false;
        }
    }
    return true;
}

// Returns the first device with these ids that can be opened and claimed and, if a serial is
// given, carries that serial; null if there is none. The caller owns the handle.
LibUsbIoHandleStructure* LibUsb_OpenMatchingDevice(libusb_context* context, uint16_t vendorId,
                                                   uint16_t productId, const char* serial,
                                                   const char* logName) {
    LibUsbIoHandleStructure* taken = nullptr;
    libusb_device** devices = nullptr;
    ssize_t listed = libusb_get_device_list(context, &devices);
    DbgPrintf(1, " list device count=%d", static_cast<int>(listed));
    for (ssize_t i = 0; i < listed && taken == nullptr; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) break;
        DbgPrintf(1, "%s  check device %d USB ID %04X:%04X", logName, static_cast<int>(i),
                  descriptor.idVendor, descriptor.idProduct);
        if (descriptor.idVendor != vendorId || descriptor.idProduct != productId) continue;
        LibUsbIoHandleStructure* handle = LibUsb_CreateDeviceHandle(devices[i]);
        if (handle == nullptr) continue;
        bool take = LibUsb_InitializeInterface(handle);
        // The serial can be read only from an open device, hence the interface setup first. An
        // empty serial accepts the first usable device with matching ids.
        if (take && serial[0] != '\0') {
            char found[128];
            take = LibUsb_GetDeviceString(handle, nullptr, nullptr, found) &&
                   strncmp(found, serial, sizeof found) == 0;
        }
        if (take) {
            taken = handle;
        } else {
            LibUsb_CloseDeviceHandle(handle);
        }
    }
    // Drops the list's device references. A taken device survives through the reference held by
    // its handle structure.
    if (devices != nullptr) libusb_free_device_list(devices, 1);
    return taken;
}

LibUsbIoHandleStructure* LibUsb_OpenTarget(const HvDrvDeviceInformation& wanted) {
    DbgPrintf(1, "CUsbIO::InitializeDevice: find target USB device %04X:%04X serial number %s",
              wanted.Description.Usb.wVID, wanted.Description.Usb.wPID, wanted.szSerialNumber);
    libusb_context* context = LibUsbContext::Acquire();
    if (context == nullptr) return nullptr;
    LibUsbIoHandleStructure* taken =
        LibUsb_OpenMatchingDevice(context, wanted.Description.Usb.wVID, wanted.Description.Usb.wPID,
                                  wanted.szSerialNumber, "CUsbIO::InitializeDevice");
    // On success the context reference stays held for the open device. The caller must release it
    // after closing the handle, since closing does not do so.
    if (taken == nullptr) LibUsbContext::Release();
    return taken;
}

// Resets each device the filter accepts, one after another, blocking for the pause after each. A
// failed reset is logged and the loop goes on to the next device.
void LibUsb_ResetMatchedDevices(bool (*matches)(HvDrvDeviceInformation*), uint32_t pauseUs) {
    DbgPrintf(1, "=>CUsbIO::ResetMatchedDevice");
    libusb_context* context = LibUsbContext::Acquire();
    if (context == nullptr) {
        DbgPrintf(1, "Get Error code = %d", -ZEPH_SYSTEM_ERROR);
        DbgPrintf(1, "<=CUsbIO::ResetMatchedDevice");
        return;
    }
    libusb_device** devices = nullptr;
    ssize_t listed = libusb_get_device_list(context, &devices);
    if (listed < 0) DbgPrintf(1, "Get Error code = %d", static_cast<int>(listed));
    if (listed == 0) DbgPrintf(1, "Error catched");
    DbgPrintf(1, " list device count=%d", static_cast<int>(listed));
    int opened = 0;
    for (ssize_t i = 0; i < listed; ++i) {
        libusb_device_descriptor descriptor;
        int result = libusb_get_device_descriptor(devices[i], &descriptor);
        if (result != 0) {
            DbgPrintf(1, "Get Error code = %d", result);
            break;
        }
        HvDrvDeviceInformation record;
        // The filter sees a cleared record with just the link type and the two ids set, so it can
        // decide on nothing else.
        memset(&record, 0, sizeof record);
        record.LinkType = kLinkTypeUsb;
        record.Description.Usb.wVID = descriptor.idVendor;
        record.Description.Usb.wPID = descriptor.idProduct;
        libusb_device_handle* handle = nullptr;
        // A device that is not matched or cannot be opened is skipped; in both cases there is no
        // handle to close.
        if (!matches(&record) || libusb_open(devices[i], &handle) != 0) continue;
        DbgPrintf(1, " Reset device %d USB ID=%04X:%04X", opened++, descriptor.idVendor,
                  descriptor.idProduct);
        result = libusb_reset_device(handle);
        if (result != 0) DbgPrintf(1, "Get Error code = %d", result);
        std::this_thread::sleep_for(
            std::chrono::microseconds(pauseUs != 0 ? pauseUs : kUsbResetDefaultPauseUs));
        libusb_close(handle);
    }
    if (devices != nullptr) libusb_free_device_list(devices, 1);
    LibUsbContext::Release();
    DbgPrintf(1, "<=CUsbIO::ResetMatchedDevice");
}

// Returns the number of records and hands over the array, to be freed with delete[]; with no
// records, *list is null. With keepUnmatched, devices that fail the filter or cannot be set up are
// listed too, without strings read from them.
uint32_t LibUsb_ListDevices(bool (*matches)(HvDrvDeviceInformation*), bool keepUnmatched,
                            HvDrvDeviceInformation** list) {
    *list = nullptr;
    libusb_context* context = LibUsbContext::Acquire();
    if (context == nullptr) return 0;
    libusb_device** devices = nullptr;
    ssize_t listed = libusb_get_device_list(context, &devices);
    HvDrvDeviceInformation* records = nullptr;
    uint32_t found = 0;
    if (listed < 0) DbgPrintf(1, "Get Error code = %d", static_cast<int>(listed));
    DbgPrintf(1, " list device count=%d", static_cast<int>(listed));
    // One slot per enumerated device is the upper limit, so `found` cannot run past the array.
    if (listed > 0) records = new (std::nothrow) HvDrvDeviceInformation[static_cast<size_t>(listed)];
    if (records == nullptr) DbgPrintf(1, "Error catched");
    for (ssize_t i = 0; records != nullptr && i < listed; ++i) {
        LibUsbIoHandleStructure* handle = LibUsb_CreateDeviceHandle(devices[i]);
        if (handle == nullptr) continue;
        libusb_device_descriptor descriptor;
        int result = libusb_get_device_descriptor(handle->device, &descriptor);
        if (result != 0) {
            DbgPrintf(1, "Get Error code = %d", result);
            LibUsb_CloseDeviceHandle(handle);
            break;
        }
        // The slot is taken only when `found` advances. If the second of three devices is dropped,
        // the third clears and reuses slot 1, and the result has 2 records without a gap.
        HvDrvDeviceInformation* record = &records[found];
        memset(record, 0, sizeof *record);
        DbgPrintf(1, " device %d USB ID=%04X:%04X", static_cast<int>(i), descriptor.idVendor,
                  descriptor.idProduct);
        record->LinkType = kLinkTypeUsb;
        record->Description.Usb.wVID = descriptor.idVendor;
        record->Description.Usb.wPID = descriptor.idProduct;
        bool keep = keepUnmatched;
        if (!matches(record)) {
            DbgPrintf(1, "Not match.");
        } else if (!LibUsb_InitializeInterface(handle)) {
            DbgPrintf(1, "initialize fail.");
        } else {
            // The result is not checked: a device that was claimed but whose strings cannot be
            // read is still listed, with the unread strings left empty.
            LibUsb_GetDeviceString(handle, record->szVendorName, record->szModelName, record->szDeviceSerial);
            memcpy(record->szSerialNumber, record->szDeviceSerial, sizeof record->szSerialNumber);
            record->wReserved = 0;
            DbgPrintf(1, "Record device info VendorName = %s", record->szVendorName);
            DbgPrintf(1, "Record device info ModelName = %s", record->szModelName);
            DbgPrintf(1, "Record device info SerialNumber = %s", record->szSerialNumber);
            keep = true;
        }
        if (keep) ++found;
        // Listing keeps no device open. The handle is closed on each pass, kept or not, which also
        // frees the interface for a later open.
        LibUsb_CloseDeviceHandle(handle);
    }
    if (devices != nullptr) libusb_free_device_list(devices, 1);
    LibUsbContext::Release();
    if (found == 0) {
        delete[] records;
        records = nullptr;
    }
    *list = records;
    return found;
}
