#include "driver/transport/UsbIOLibUsb_10.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

const IoObjectsRow IoObjects[2] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {nullptr, nullptr},
};

namespace {

constexpr uint8_t kCommandRequestType = 0x40;  // host to device, vendor, device
constexpr uint8_t kCommandRequest = 4;
constexpr uint32_t kStatusSize = 3;
constexpr uint8_t kStatusGood = 0;
constexpr uint8_t kStatusCheckCondition = 2;
constexpr uint32_t kButtonReportSize = 8;
constexpr uint32_t kButtonStatusSize = 7;

libusb_context* g_pContext = nullptr;
bool g_blLibusbInitialized = false;
int g_nContextUsers = 0;
std::mutex g_ContextLock;
const LibUsbContextHooks kLibUsbHooks = {libusb_init, libusb_exit};
const LibUsbContextHooks* g_pHooks = &kLibUsbHooks;

// The transfers of a device opened through libusb.
class LibUsbPipes : public UsbPipes {
  public:
    explicit LibUsbPipes(LibUsbIoHandleStructure* handle) : handle_(handle) {}
    ~LibUsbPipes() override { CUsbIO::LibUsb_CloseDeviceHandle(handle_); }
    LibUsbPipes(const LibUsbPipes&) = delete;
    LibUsbPipes& operator=(const LibUsbPipes&) = delete;

    int ControlOut(uint8_t* data, uint16_t length, int* transferred) override {
        int result = libusb_control_transfer(handle_->handle, kCommandRequestType, kCommandRequest, 0, 0,
                                             data, length, 0);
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
        if (handle_->interruptInEndpoint == 0) return LIBUSB_ERROR_NOT_FOUND;
        return libusb_interrupt_transfer(handle_->handle,
                                         static_cast<unsigned char>(handle_->interruptInEndpoint), data,
                                         static_cast<int>(length), transferred, timeoutMs);
    }

  private:
    int Bulk(int32_t endpoint, uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) {
        *transferred = 0;
        return libusb_bulk_transfer(handle_->handle, static_cast<unsigned char>(endpoint), data,
                                    static_cast<int>(length), transferred, timeoutMs);
    }

    LibUsbIoHandleStructure* handle_;
};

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
    buffer[0] = '\0';
    if (index == 0) return true;
    int result =
        libusb_get_string_descriptor_ascii(handle, index, reinterpret_cast<unsigned char*>(buffer), size);
    if (result < 0) {
        buffer[0] = '\0';
        DbgPrintf(1, "Libusb return error code: %d", result);
        return false;
    }
    buffer[result < size ? result : size - 1] = '\0';
    return true;
}

}  // namespace

void CUsbIO::SetContextHooks(const LibUsbContextHooks* hooks) {
    std::lock_guard<std::mutex> lock(g_ContextLock);
    g_pHooks = hooks != nullptr ? hooks : &kLibUsbHooks;
}

libusb_context* CUsbIO::AcquireContext() {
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

void CUsbIO::ReleaseContext() {
    std::lock_guard<std::mutex> lock(g_ContextLock);
    if (g_nContextUsers > 0 && --g_nContextUsers == 0 && g_blLibusbInitialized) {
        g_pHooks->exit(g_pContext);
        g_pContext = nullptr;
        g_blLibusbInitialized = false;
    }
}

void CUsbIO::SetPortType(const char* text) {
    snprintf(m_szPortType, sizeof m_szPortType, "%s", text);
}

CUsbIO::CUsbIO() {
    SetPortType("USB Unlink");
    snprintf(m_szPortAddress, sizeof m_szPortAddress, "%s", "USB");
}

CUsbIO::~CUsbIO() {
    CUsbIO::TerminateDevice();
}

IoObject* CUsbIO::Create(HvDrvDeviceInformation* info) {
    CUsbIO* transport = new (std::nothrow) CUsbIO();
    if (transport == nullptr) return nullptr;
    if (!transport->InitializeDevice(info)) {
        delete transport;
        return nullptr;
    }
    return transport;
}

bool CUsbIO::AttachDevice(std::unique_ptr<UsbPipes> pipes, bool holdContext) {
    TerminateDevice();
    if (holdContext && AcquireContext() == nullptr) return false;
    m_blHoldsContext = holdContext;
    m_pDevice = std::move(pipes);
    SetPortType("USB");
    return true;
}

LibUsbIoHandleStructure* CUsbIO::LibUsb_CreateDeviceHandle(libusb_device* device) {
    if (device == nullptr) return nullptr;
    LibUsbIoHandleStructure* handle = new (std::nothrow) LibUsbIoHandleStructure();
    if (handle == nullptr) return nullptr;
    handle->device = libusb_ref_device(device);
    return handle;
}

void CUsbIO::LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure* handle) {
    if (handle == nullptr) return;
    if (handle->claimed) libusb_release_interface(handle->handle, handle->interfaceNumber);
    if (handle->handle != nullptr) libusb_close(handle->handle);
    if (handle->device != nullptr) libusb_unref_device(handle->device);
    delete handle;
}

bool CUsbIO::LibUsb_InitializeInterface(LibUsbIoHandleStructure* handle) {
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
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    int configurationValue = config->bConfigurationValue;
    handle->interfaceNumber = setting.bInterfaceNumber;
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
        DbgPrintf(1, "LibUsb_InitializeInterface - End point %d Direction: %s Type: %s ", i,
                  in ? "In" : "Out", EndpointTypeText(endpoint.bmAttributes));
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
    if (handle->bulkInEndpoint == 0 || handle->bulkOutEndpoint == 0) {
        DbgPrintf(1, "Not all pipe found");
    } else {
        if (handle->interruptInEndpoint == 0) DbgPrintf(1, "Warning: Interrupt End Point is missing...");
        if ((result = libusb_open(handle->device, &handle->handle)) != 0) {
            handle->handle = nullptr;
            DbgPrintf(1, "CUsbIO::LibUsb_InitializeInterface: Can not open usb device");
        } else {
            int current = -1;
            result = libusb_get_configuration(handle->handle, &current);
            DbgPrintf(1, "  libusb_get_configuration(%d) config return %d", result, current);
            if (current == 0 &&
                (result = libusb_set_configuration(handle->handle, configurationValue)) != 0) {
                DbgPrintf(
                    1,
                    "CUsbIO::LibUsb_InitializeInterface: usb_set_configuration failure for configuration "
                    "value %d",
                    configurationValue);
            } else if ((result = libusb_claim_interface(handle->handle, handle->interfaceNumber)) != 0) {
                DbgPrintf(1,
                          "CUsbIO::LibUsb_InitializeInterface: usb_claim_interface failure for interface %d",
                          handle->interfaceNumber);
            } else {
                handle->claimed = true;
                ok = true;
            }
        }
        if (!ok && result != 0) DbgPrintf(1, "Get Error code = %d", result);
    }
    DbgPrintf(1, "<=LibUsb_InitializeInterface %s", ok ? "true" : "false");
    return ok;
}

bool CUsbIO::LibUsb_GetDeviceString(LibUsbIoHandleStructure* handle, char* vendor, char* model,
                                    char* serial) {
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

bool CUsbIO::GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count) {
    DbgPrintf(1, "=>CUsbIO::GetDeviceList");
    *list = nullptr;
    *count = 0;
    libusb_context* context = AcquireContext();
    if (context == nullptr) {
        DbgPrintf(1, "<=CUsbIO::GetDeviceList");
        return false;
    }
    libusb_device** devices = nullptr;
    ssize_t listed = libusb_get_device_list(context, &devices);
    HvDrvDeviceInformation* records = nullptr;
    uint32_t found = 0;
    if (listed < 0) DbgPrintf(1, "Get Error code = %d", static_cast<int>(listed));
    if (listed > 0) records = new (std::nothrow) HvDrvDeviceInformation[static_cast<size_t>(listed)];
    if (listed > 0 && records == nullptr) DbgPrintf(1, "Error catched");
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
        HvDrvDeviceInformation* record = &records[found];
        memset(record, 0, sizeof *record);
        DbgPrintf(1, " device %d USB ID=%04X:%04X", static_cast<int>(i), descriptor.idVendor,
                  descriptor.idProduct);
        record->LinkType = kLinkTypeUsb;
        record->Description.Usb.wVID = descriptor.idVendor;
        record->Description.Usb.wPID = descriptor.idProduct;
        if (!MatchDefaultDeviceArray(record)) {
            DbgPrintf(1, "Not match.");
        } else if (!LibUsb_InitializeInterface(handle)) {
            DbgPrintf(1, "initialize fail.");
        } else {
            LibUsb_GetDeviceString(handle, record->szVendorName, record->szModelName, record->szDeviceSerial);
            memcpy(record->szSerialNumber, record->szDeviceSerial, sizeof record->szSerialNumber);
            record->wReserved = 0;
            DbgPrintf(1, "Record device info VendorName = %s", record->szVendorName);
            DbgPrintf(1, "Record device info ModelName = %s", record->szModelName);
            DbgPrintf(1, "Record device info SerialNumber = %s", record->szSerialNumber);
            ++found;
        }
        LibUsb_CloseDeviceHandle(handle);
    }
    if (devices != nullptr) libusb_free_device_list(devices, 1);
    ReleaseContext();
    if (found == 0) {
        delete[] records;
        records = nullptr;
    }
    *list = records;
    *count = found;
    DbgPrintf(1, "<=CUsbIO::GetDeviceList");
    return found > 0;
}

bool CUsbIO::InitializeDevice(HvDrvDeviceInformation* info) {
    DbgPrintf(1, "=>CUsbIO::InitializeDevice");
    SetPortType("USB");
    IoObject::InitializeDevice(info);
    const HvDrvDeviceInformation& wanted = m_DeviceInformation;
    DbgPrintf(1, "CUsbIO::InitializeDevice: find target USB device %04X:%04X serial number %s",
              wanted.Description.Usb.wVID, wanted.Description.Usb.wPID, wanted.szSerialNumber);
    LibUsbIoHandleStructure* taken = nullptr;
    libusb_context* context = AcquireContext();
    if (context != nullptr) {
        libusb_device** devices = nullptr;
        ssize_t listed = libusb_get_device_list(context, &devices);
        DbgPrintf(1, " list device count=%d", static_cast<int>(listed));
        for (ssize_t i = 0; i < listed && taken == nullptr; ++i) {
            libusb_device_descriptor descriptor;
            if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) break;
            DbgPrintf(1, "CUsbIO::InitializeDevice  check device %d USB ID %04X:%04X", static_cast<int>(i),
                      descriptor.idVendor, descriptor.idProduct);
            if (descriptor.idVendor != wanted.Description.Usb.wVID ||
                descriptor.idProduct != wanted.Description.Usb.wPID) {
                continue;
            }
            LibUsbIoHandleStructure* handle = LibUsb_CreateDeviceHandle(devices[i]);
            if (handle == nullptr) continue;
            bool take = LibUsb_InitializeInterface(handle);
            if (take && wanted.szSerialNumber[0] != '\0') {
                char serial[128];
                take = LibUsb_GetDeviceString(handle, nullptr, nullptr, serial) &&
                       strncmp(serial, wanted.szSerialNumber, sizeof serial) == 0;
            }
            if (take) {
                taken = handle;
            } else {
                LibUsb_CloseDeviceHandle(handle);
            }
        }
        if (devices != nullptr) libusb_free_device_list(devices, 1);
    }
    bool result = false;
    if (taken == nullptr) {
        m_lLongStatus = -ZEPH_NOT_FOUND_SCANNER;
    } else {
        DbgPrintf(1, "  Initialize device use handle %x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(taken)));
        result = AttachDevice(std::unique_ptr<UsbPipes>(new LibUsbPipes(taken)), true);
    }
    if (context != nullptr) ReleaseContext();
    if (result) {
        IoObject::InitializeDevice(&m_DeviceInformation);
    } else {
        TerminateDevice();
    }
    DbgPrintf(1, "<=CUsbIO::InitializeDevice ret=%d", result);
    return result;
}

bool CUsbIO::TerminateDevice() {
    m_pDevice.reset();
    if (m_blHoldsContext) {
        m_blHoldsContext = false;
        ReleaseContext();
    }
    SetPortType("USB Unlink");
    return IoObject::TerminateDevice();
}

bool CUsbIO::CheckDevice() {
    DbgPrintf(1, "=>CUsbIO::CheckDevice");
    DbgPrintf(1, "  CheckDevice for handle %x",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pDevice.get())));
    DbgPrintf(1, "<=CUsbIO::CheckDevice ret=%d", 1);
    return true;
}

bool CUsbIO::LibUsb_ControlOut(uint8_t* data, uint32_t length) {
    int transferred = 0;
    int result = m_pDevice->ControlOut(data, static_cast<uint16_t>(length), &transferred);
    if (result != 0 || static_cast<uint32_t>(transferred) != length) {
        DbgPrintf(1, "LibUsb_ControlOut: Out command to pipe error = %d", result);
        return false;
    }
    return true;
}

bool CUsbIO::LibUsb_WriteFile(uint8_t* data, uint32_t length) {
    uint32_t done = 0;
    int result;
    do {
        int transferred = 0;
        result = m_pDevice->BulkOut(data + done, length - done, &transferred, kUsbTransferSliceMs);
        if (transferred > 0) done += static_cast<uint32_t>(transferred);
    } while (result == LIBUSB_ERROR_TIMEOUT && done < length);
    if (result != 0 && done < length) {
        DbgPrintf(1, "LibUsb_WriteFile: Write command to pipe error error=%d", result);
        return false;
    }
    DbgPrintf(1, "LibUsb_WriteFile : Write data return = %d", static_cast<int>(done));
    return true;
}

bool CUsbIO::LibUsb_ReadFile(uint8_t* data, uint32_t length, bool shortPacketEnds) {
    uint32_t done = 0;
    while (done < length) {
        int transferred = 0;
        int result = m_pDevice->BulkIn(data + done, length - done, &transferred, kUsbTransferSliceMs);
        if (transferred > 0) done += static_cast<uint32_t>(std::min<uint32_t>(transferred, length - done));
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

bool CUsbIO::LibUsb_Interrupt_Read(uint8_t* data, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        int transferred = 0;
        int result = m_pDevice->InterruptIn(data + done, length - done, &transferred, kUsbInterruptTimeoutMs);
        DbgPrintf(1, "LibUsbReadFile : Read interrupt return = %d", transferred);
        if (transferred > 0) done += static_cast<uint32_t>(std::min<uint32_t>(transferred, length - done));
        if (result != 0) {
            DbgPrintf(1, "LibUsbReadFile : Read interrupt from pipe error. error = %d", result);
            return false;
        }
    }
    return true;
}

bool CUsbIO::DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) {
    DbgPrintf(1,
              "=>CUsbIO::DoIo cmd=0x%02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X",
              command[0], command[1], command[2], command[3], command[4], command[5], command[6], command[7],
              command[8], command[9], command[10], command[11]);
    bool senseEvaluated = false;
    bool result = Exchange(command, data, readLength, writeLength, &senseEvaluated);
    if (!result && !senseEvaluated) m_lLongStatus = -ZEPH_SYSTEM_ERROR;
    DbgPrintf(1, "<=CUsbIO::DoIo ret=%d", result);
    return result;
}

bool CUsbIO::Exchange(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength,
                      bool* senseEvaluated) {
    const uint8_t idHigh = static_cast<uint8_t>(m_wCtrlID >> 8);
    const uint8_t idLow = static_cast<uint8_t>(m_wCtrlID);
    if (m_pDevice == nullptr) {
        DbgPrintf(1, "NULL handle.");
        return false;
    }
    DbgPrintf(1, "IO Send command 12 bytes");
    if (!LibUsb_ControlOut(command, kCommandBlockSize)) {
        DbgPrintf(1, "DoIo: Write command error");
        return false;
    }
    if (readLength > 0) {
        DbgPrintf(1, "IO total need to receive data %d bytes", readLength);
        if (!LibUsb_ReadFile(data, readLength)) {
            DbgPrintf(1, "DoIo : Read data error");
            return false;
        }
        if (DataTypeCarriesControlId(ReadBE16(command + 3)) &&
            (readLength < 2 || data[0] != idHigh || data[1] != idLow)) {
            DbgPrintf(1, "Control ID not match.");
            return false;
        }
    } else if (writeLength > 0) {
        DbgPrintf(1, "IO send data %d bytes", writeLength);
        if (!LibUsb_WriteFile(data, writeLength)) {
            DbgPrintf(1, " DoIO: Write data error");
            return false;
        }
    }
    DbgPrintf(1, "IO receieve status 3 bytes");
    uint8_t status[kStatusSize] = {0, 0, 0};
    // The status is one packet: a short one would leave the rest to wait for forever.
    if (!LibUsb_ReadFile(status, kStatusSize, true)) {
        DbgPrintf(1, "DoIO: Read status from error");
        return false;
    }
    if (status[0] != idHigh || status[1] != idLow) {
        DbgPrintf(1, "Control ID not match.");
        return false;
    }
    if (status[2] == kStatusGood) return true;
    if (status[2] == kStatusCheckCondition) {
        *senseEvaluated = true;
        return command[0] == kOpRequestSense || RequestSense(0);
    }
    DbgPrintf(1, "Status return %d, undefined value", status[2]);
    return false;
}

bool CUsbIO::GetButtonStatus(uint8_t* status) {
    DbgPrintf(1, "=>CUsbIO::GetButtonStatus");
    uint8_t report[kButtonReportSize] = {};
    bool result = m_pDevice != nullptr && LibUsb_Interrupt_Read(report, kButtonReportSize);
    memcpy(status, report, kButtonStatusSize);
    DbgPrintf(1, "<=CUsbIO::GetButtonStatus");
    return result;
}
