/*
 * Finds, opens and drives a scanner through the libusb-0.1 API, with bulk transfers going through
 * a UsbfsBulk object where one can be used. Enumeration and opening both build a flat list of the
 * attached devices, make a record for one entry at a time, and open and claim only those whose IDs
 * fit. The record that opening keeps becomes m_pHandle, and DoIo runs its exchanges on it until
 * TerminateDevice closes it. Device pointers in lists and records belong to libusb's own bus list,
 * so closing either one leaves them alone.
 */
#include "driver/transport/libusb0/UsbIOLibUsb_01.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

const IoObjectsRow IoObjects[2] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {nullptr, nullptr},
};

namespace {

constexpr int kInterruptReadTimeoutMs = 70;
constexpr int kInterruptWriteTimeoutMs = 1;
// The device array grows by this many entries at a time: it holds 32 pointers at first, and the
// 33rd device makes it 64.
constexpr uint32_t kListGrowth = 32;
// Bit 7 of an endpoint address gives the direction: 0x81 is endpoint 1 towards the host, 0x02 is
// endpoint 2 towards the device.
constexpr int kDirectionIn = 0x80;

// Shared by all transports of the process, so that usb_init runs once however often devices are
// listed.
bool blLibusbInitialized = false;

const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}

unsigned Address(const void* p) {
    // Cuts a 64-bit pointer down to its low 32 bits to fit the %x of the log lines. The result is
    // for logging and cannot be turned back into a pointer.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// Repeats `transfer` over the rest of `length` until all of it has moved; false on a negative result.
// `what` names the transfer in the log ("data", "interrupt").
template <typename Transfer>
bool WholeTransfer(uint8_t* data, uint32_t length, const char* what, Transfer transfer) {
    // `done` is both the offset of the next piece and the amount already moved. If 4 of 10 bytes
    // arrive first, the next call asks for 6 bytes at offset 4. A length of 0 succeeds without a
    // transfer, and after an error the bytes moved so far stay in `data`.
    uint32_t done = 0;
    while (done < length) {
        const int result = transfer(reinterpret_cast<char*>(data + done), static_cast<int>(length - done));
        DbgPrintf(1, "LibUsbReadFile : Read %s return = %d", what, result);
        if (result < 0) {
            DbgPrintf(1, "LibUsbReadFile : Read %s from pipe error. error = %d", what, result);
            return false;
        }
        done += static_cast<uint32_t>(result);
    }
    return true;
}

// One string descriptor into `buffer`: empty when the device has none or it is empty.
bool ReadString(usb_dev_handle* handle, uint8_t index, char* buffer, size_t size, const char* name) {
    // A null buffer means that the caller does not want this string; it counts as success, so the
    // strings after it are still read.
    if (buffer == nullptr) {
        DbgPrintf(1, "sz%s is null", name);
        return true;
    }
    buffer[0] = '\0';
    // String index 0 is USB's way of saying that the device has no such string, so no request is
    // sent and the buffer stays empty.
    int result = index == 0 ? 0 : usb_get_string_simple(handle, index, buffer, size);
    if (result < 0) {
        // errno is saved at once, because the calls that build and write the log line may change
        // it.
        const int error = errno;
        DbgPrintf(1, "Linux return errno: %d(%s)", error, strerror(error));
        buffer[0] = '\0';
        return false;
    }
    // Ends the string inside the buffer whatever came back; for the 128-byte serial number the
    // last usable character is at index 126.
    buffer[size - 1] = '\0';
    DbgPrintf(1, "sz%s: %s", name, buffer);
    DbgPrintf(1, "%s length: %d", name, static_cast<int>(strlen(buffer)));
    return true;
}

}  // namespace

CUsbIO::CUsbIO() {
    SetPortType("USB Unlink");
    snprintf(m_szPortAddress, sizeof m_szPortAddress, "%s", "USB");
}

CUsbIO::~CUsbIO() {
    CUsbIO::TerminateDevice();
}

IoObject* CUsbIO::Create(HvDrvDeviceInformation* info) {
    return CreateOpenTransport<CUsbIO>(info);
}

bool CUsbIO::InitializeLibUsb() {
    if (!blLibusbInitialized) {
        usb_init();
        blLibusbInitialized = true;
    }
    return true;
}

LibUsbIOListDeviceHandleStruct* CUsbIO::LibUsbCreateListDeviceHandle(uint16_t /*vendor*/,
                                                                     uint16_t /*product*/, uint32_t* count) {
    *count = 0;
    // The zeroed structure is a valid empty list: count and capacity are 0 and the array is null,
    // which realloc treats as a first allocation. The caller frees the list with
    // LibUsbCloseListUsbDeviceHandle; null comes back only when this allocation fails.
    auto* list =
        static_cast<LibUsbIOListDeviceHandleStruct*>(calloc(1, sizeof(LibUsbIOListDeviceHandleStruct)));
    if (list == nullptr) return nullptr;
    InitializeLibUsb();
    // The bus list is read once; later enumerations of the process walk the same list.
    if (usb_get_busses() == nullptr) {
        usb_find_busses();
        usb_find_devices();
    }
    list->busses = usb_get_busses();
    // Flattens libusb's two levels, buses and the devices on each, into one array that callers can
    // index. Nothing is filtered: the two ID parameters are unused, and the callers compare IDs
    // themselves.
    for (struct usb_bus* bus = list->busses; bus != nullptr; bus = bus->next) {
        DbgPrintf(1, " LibUsbCreateListDeviceHandle find bus %x next %x ", Address(bus), Address(bus->next));
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (list->count == list->capacity) {
                const uint32_t capacity = list->capacity + kListGrowth;
                // The result goes into a separate pointer because a failed realloc leaves the old
                // block allocated. The list then still owns that block and is returned with the
                // devices collected so far.
                void* grown = realloc(list->devices, capacity * sizeof(struct usb_device*));
                if (grown == nullptr) {
                    *count = list->count;
                    return list;
                }
                list->devices = static_cast<struct usb_device**>(grown);
                list->capacity = capacity;
            }
            DbgPrintf(1, " LibUsbCreateListDeviceHandle find %d USB ID %04X:%04X device %x next %x ",
                      static_cast<int>(list->count), device->descriptor.idVendor,
                      device->descriptor.idProduct, Address(device), Address(device->next));
            list->devices[list->count++] = device;
        }
    }
    *count = list->count;
    return list;
}

LibUsbIoHandleStructure* CUsbIO::LibUsbCreateHandleFromListDeviceHandle(LibUsbIOListDeviceHandleStruct* list,
                                                                        uint32_t index) {
    if (list == nullptr || index >= list->count) return nullptr;
    // Zero-filled memory is the closed state that LibUsbCloseHandle relies on: no handle, no
    // claimed interface, no bulk object, and endpoint numbers of 0 for "not found". The device
    // pointer is copied out of the list, so the record stays usable after the list is closed.
    auto* record = static_cast<LibUsbIoHandleStructure*>(calloc(1, sizeof(LibUsbIoHandleStructure)));
    if (record != nullptr) record->device = list->devices[index];
    return record;
}

void CUsbIO::LibUsbCloseListUsbDeviceHandle(LibUsbIOListDeviceHandleStruct* list) {
    if (list == nullptr) return;
    // Frees the array and the list structure only. Records made from the list have to be closed on
    // their own with LibUsbCloseHandle.
    free(list->devices);
    free(list);
}

// Reads the endpoints from the first alternate setting of the first interface, then opens,
// configures and claims the device. On failure nothing is undone here: whatever was reached stays
// in the record, and the caller must pass it to LibUsbCloseHandle in either case.
bool CUsbIO::LibUsbInitializeHvSCSIInterface(LibUsbIoHandleStructure* record) {
    DbgPrintf(1, "=>LibUsbInitializeHvSCSIInterface");
    bool result = false;
    struct usb_device* device = record->device;
    const struct usb_config_descriptor* config = device->config;
    // The tests run from the outside in, since each pointer may be followed only after the one
    // before it and its count have been checked.
    const bool described = config != nullptr && device->descriptor.bNumConfigurations > 0 &&
                           config->bNumInterfaces > 0 && config->interface != nullptr &&
                           config->interface[0].num_altsetting > 0 &&
                           config->interface[0].altsetting != nullptr;
    if (!described) {
        DbgPrintf(1, "Not all pipe found");
        DbgPrintf(1, "<=LibUsbInitializeHvSCSIInterface %s", TrueFalse(result));
        return false;
    }
    const struct usb_interface_descriptor& setting = config->interface[0].altsetting[0];
    record->interfaceNumber = setting.bInterfaceNumber;
    for (int i = 0; i < setting.bNumEndpoints && setting.endpoint != nullptr; ++i) {
        const struct usb_endpoint_descriptor& ep = setting.endpoint[i];
        // Endpoints are sorted by type and direction, and a later one of the same kind replaces an
        // earlier one. Bulk 0x81, bulk 0x02 and interrupt 0x83 give bulk-in 0x81, bulk-out 0x02
        // and interrupt-in 0x83. An endpoint left at 0 was not found; endpoint 0 itself is never
        // listed in an interface's descriptors.
        const bool in = (ep.bEndpointAddress & kDirectionIn) != 0;
        if (ep.bmAttributes == USB_ENDPOINT_TYPE_BULK) {
            (in ? record->bulkInEndpoint : record->bulkOutEndpoint) = ep.bEndpointAddress;
        } else if (ep.bmAttributes == USB_ENDPOINT_TYPE_INTERRUPT && in) {
            record->interruptInEndpoint = ep.bEndpointAddress;
        } else if (ep.bmAttributes == USB_ENDPOINT_TYPE_CONTROL) {
            record->controlEndpoint = ep.bEndpointAddress;
        }
        const char* type = ep.bmAttributes == USB_ENDPOINT_TYPE_CONTROL ? "Control"
                           : ep.bmAttributes == USB_ENDPOINT_TYPE_BULK  ? "Bulk"
                                                                        : "Interrupt";
        DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - End point %d Direction: %s Type: %s ",
                  ep.bEndpointAddress, in ? "In" : "Out", type);
    }
    DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - Configuration Value = %d", config->bConfigurationValue);
    DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - Interface value  = %d", record->interfaceNumber);
    DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - Control Pipe Index = 0x%02X", record->controlEndpoint);
    DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - Bulk In Pipe Index = 0x%02X", record->bulkInEndpoint);
    DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - Bulk Out Pipe Index = 0x%02X", record->bulkOutEndpoint);
    DbgPrintf(1, "LibUsbInitializeHvSCSIInterface - Interrupt in pipe index=0x%02X",
              record->interruptInEndpoint);
    // The command exchange needs both bulk directions, so a missing one ends the open. The
    // interrupt endpoint serves only the buttons, and without it the device still opens with a
    // warning.
    const bool pipes = record->bulkInEndpoint != 0 && record->bulkOutEndpoint != 0;
    if (pipes && record->interruptInEndpoint == 0) DbgPrintf(1, "Warning: Interrupt End Point is missing...");
    // Each step runs only if the one before it succeeded, and the order matters: the configuration
    // has to be set before an interface of it can be claimed. Any failing branch logs its cause
    // and leaves `result` false.
    if (!pipes) {
        DbgPrintf(1, "Not all pipe found");
    } else if ((record->handle = usb_open(device)) == nullptr) {
        DbgPrintf(1, "CUsbIO::LibUsbInitializeHvSCSIInterface: Can not open usb device %04X:%04X",
                  device->descriptor.idVendor, device->descriptor.idProduct);
    } else if (usb_set_configuration(record->handle, config->bConfigurationValue) < 0) {
        DbgPrintf(
            1,
            "CUsbIO::LibUsbInitializeHvSCSIInterface: usb_set_configuration failure for configuration value "
            "%d, errno = %d",
            config->bConfigurationValue, errno);
    } else if (usb_claim_interface(record->handle, record->interfaceNumber) < 0) {
        DbgPrintf(1,
                  "CUsbIO::LibUsbInitializeHvSCSIInterface: usb_claim_interface failure for interface %d, "
                  "errno = %d",
                  record->interfaceNumber, errno);
    } else {
        // Noted before anything else so that closing the record gives the interface back.
        record->interfaceClaimed = 1;
        // The direct bulk path is optional. If the object cannot be allocated or is not usable,
        // record->bulk stays null, which makes the read and write methods use libusb's own bulk
        // calls, and the open still succeeds.
        auto* bulk = new (std::nothrow) UsbfsBulk(record->handle, device);
        if (bulk != nullptr && !bulk->Usable()) {
            DbgPrintf(1, "CUsbIO::LibUsbInitializeHvSCSIInterface: no usbfs file, bulk through libusb-0.1");
            delete bulk;
            bulk = nullptr;
        }
        record->bulk = bulk;
        result = true;
    }
    DbgPrintf(1, "<=LibUsbInitializeHvSCSIInterface %s", TrueFalse(result));
    return result;
}

void CUsbIO::LibUsbCloseHandle(LibUsbIoHandleStructure* record) {
    if (record == nullptr) return;
    // Closing goes in the reverse order of opening: the bulk object, which was built on the
    // handle, then the claim, then the handle. A record whose open stopped half-way is fine too,
    // as each part is released only if it was reached. The record comes from calloc and is freed,
    // while the bulk object comes from new and is deleted.
    delete record->bulk;
    if (record->handle != nullptr) {
        if (record->interfaceClaimed) usb_release_interface(record->handle, record->interfaceNumber);
        usb_close(record->handle);
    }
    free(record);
}

bool CUsbIO::LibUsbControlOut(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length) {
    // The command block travels in the data stage of the control transfer, with value and index
    // both 0. The handle must be open; Exchange tests that before it calls this.
    const int result = usb_control_msg(record->handle, kUsbCommandRequestType, kUsbCommandRequest, 0, 0,
                                       reinterpret_cast<char*>(data), static_cast<int>(length), 0);
    if (result < 0) DbgPrintf(1, "LibUsbControlOut: Out command to pipe error error=%d", result);
    return result >= 0;
}

bool CUsbIO::LibUsbWriteFile(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length) {
    // Uses the same choice of path as LibUsbReadFile, fixed when the interface was opened. Both
    // paths report failure as a negative number, so one test covers them.
    const int result = record->bulk != nullptr
                           ? record->bulk->Transfer(static_cast<uint8_t>(record->bulkOutEndpoint), data,
                                                    static_cast<int>(length))
                           : usb_bulk_write(record->handle, record->bulkOutEndpoint,
                                            reinterpret_cast<char*>(data), static_cast<int>(length), 0);
    if (result < 0) {
        DbgPrintf(1, "LibUsbWriteFile: Write command to pipe error error=%d", result);
        return false;
    }
    DbgPrintf(1, "LibUsbReadFile : Write data return = %d", result);
    return true;
}

bool CUsbIO::LibUsbReadFile(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length) {
    // Returns only when the full length has arrived or a transfer fails. WholeTransfer passes the
    // remaining room as `n`, so a transfer is never asked for more than still fits in the buffer.
    return WholeTransfer(data, length, "data", [record](char* to, int n) {
        if (record->bulk != nullptr)
            return record->bulk->Transfer(static_cast<uint8_t>(record->bulkInEndpoint), to, n);
        return usb_bulk_read(record->handle, record->bulkInEndpoint, to, n, 0);
    });
}

bool CUsbIO::LibUsbInterruptRead(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length) {
    // Opening accepts a device without an interrupt endpoint, so its absence has to be caught
    // here, before a read goes to address 0.
    if (record->interruptInEndpoint == 0) {
        DbgPrintf(1, "LibUsbReadFile : Read interrupt from pipe error. error = %d", -ENOENT);
        return false;
    }
    // The time-out applies to each read. When it runs out, libusb returns a negative number, which
    // ends the loop with false, so asking for the buttons while none is pressed fails after about
    // 70 ms instead of blocking.
    return WholeTransfer(data, length, "interrupt", [record](char* to, int n) {
        return usb_interrupt_read(record->handle, record->interruptInEndpoint, to, n,
                                  kInterruptReadTimeoutMs);
    });
}

bool CUsbIO::LibUsbInterruptWrite(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length) {
    const int result =
        usb_interrupt_write(record->handle, record->interruptInEndpoint, reinterpret_cast<char*>(data),
                            static_cast<int>(length), kInterruptWriteTimeoutMs);
    if (result < 0) {
        DbgPrintf(1, "LibUsbReadFile : Write interrupt from pipe error. error = %d", result);
        return false;
    }
    DbgPrintf(1, "LibUsbReadFile : Write interrupt return = %d", result);
    return true;
}

bool CUsbIO::GetDeviceString(LibUsbIoHandleStructure* record, char* vendor, char* model, char* serial) {
    const struct usb_device_descriptor& d = record->device->descriptor;
    // The first failing string stops the chain and leaves the later buffers untouched, so callers
    // should clear them beforehand. Buffers that are not null must hold at least 64, 64 and 128
    // bytes, and the record must be open.
    const bool result = ReadString(record->handle, d.iManufacturer, vendor, 64, "VendorName") &&
                        ReadString(record->handle, d.iProduct, model, 64, "ModelName") &&
                        ReadString(record->handle, d.iSerialNumber, serial, 128, "SerialNumber");
    DbgPrintf(1, "=>CUsbIO::GetDeviceString %s", TrueFalse(result));
    return result;
}

// Takes the IDs from the descriptor libusb already holds, so the device need not be open. The
// callers use this to sort out foreign devices before opening any. A null record gives 0 for both.
void CUsbIO::LibUsbGetUSBID(LibUsbIoHandleStructure* record, uint16_t* vendor, uint16_t* product) {
    *vendor = record != nullptr ? record->device->descriptor.idVendor : 0;
    *product = record != nullptr ? record->device->descriptor.idProduct : 0;
}

const char* CUsbIO::LibUsbGetUSBSpeed() {
    return "USB";
}

bool CUsbIO::LibUsbCheckDevice(LibUsbIoHandleStructure* /*record*/) {
    return true;
}

// Returns one record per attached device, supported or not; one that does not match or does not
// open carries only its link type and IDs. The caller frees the array with delete[]. It is all or
// nothing: if one handle cannot be allocated, the records already filled are dropped, and the list
// is null with a count of 0.
bool CUsbIO::GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count) {
    DbgPrintf(1, "=>CUsbIO::GetDeviceList");
    *list = nullptr;
    *count = 0;
    uint32_t listed = 0;
    LibUsbIOListDeviceHandleStruct* devices = LibUsbCreateListDeviceHandle(0, 0, &listed);
    DbgPrintf(1, " list device handle %x, count=%d", Address(devices), static_cast<int>(listed));
    HvDrvDeviceInformation* records =
        listed > 0 ? new (std::nothrow) HvDrvDeviceInformation[listed] : nullptr;
    // An empty bus ends up here as well, because no array is made for 0 devices. The flag also
    // keeps the loop from indexing a null array.
    bool failed = records == nullptr;
    for (uint32_t i = 0; !failed && i < listed; ++i) {
        LibUsbIoHandleStructure* handle = LibUsbCreateHandleFromListDeviceHandle(devices, i);
        HvDrvDeviceInformation* record = &records[i];
        // Cleared first so that the strings are empty whenever the device is not opened or a
        // string cannot be read.
        memset(record, 0, sizeof *record);
        if (handle == nullptr) {
            failed = true;
            break;
        }
        LibUsbGetUSBID(handle, &record->Description.Usb.wVID, &record->Description.Usb.wPID);
        record->LinkType = kLinkTypeUsb;
        DbgPrintf(1, " device %d USB ID=%04X:%04X", static_cast<int>(i), record->Description.Usb.wVID,
                  record->Description.Usb.wPID);
        // The ID match comes first, so devices of other kinds are never opened, configured or
        // claimed.
        if (MatchDefaultDeviceArray(record) && LibUsbInitializeHvSCSIInterface(handle)) {
            GetDeviceString(handle, record->szVendorName, record->szModelName, record->szDeviceSerial);
            // InitializeDevice compares szSerialNumber, so with the string copied there a record
            // from this list can be passed back to open the same device.
            memcpy(record->szSerialNumber, record->szDeviceSerial, sizeof record->szSerialNumber);
            record->wReserved = 0;
            DbgPrintf(1, "Record device info VendorName = %s", record->szVendorName);
            DbgPrintf(1, "Record device info ModelName = %s", record->szModelName);
            DbgPrintf(1, "Record device info SerialNumber = %s", record->szSerialNumber);
        }
        // Closed before the next device is looked at, which also gives up the claim; otherwise a
        // later open of the same scanner could not claim its interface.
        LibUsbCloseHandle(handle);
    }
    LibUsbCloseListUsbDeviceHandle(devices);
    if (failed) {
        DbgPrintf(1, "Error catched");
        delete[] records;
    } else {
        *list = records;
        *count = listed;
    }
    DbgPrintf(1, "<=CUsbIO::GetDeviceList");
    return *count > 0;
}

bool CUsbIO::InitializeDevice(HvDrvDeviceInformation* info) {
    DbgPrintf(1, "=>CUsbIO::InitializeDevice");
    // Gives up the device this transport may still hold, so that the same scanner can be found and
    // claimed again below.
    TerminateDevice();
    SetPortType("USB");
    IoObject::InitializeDevice(info);
    const HvDrvDeviceInformation& wanted = m_DeviceInformation;
    DbgPrintf(1, "CUsbIO::InitializeDevice: find USB device %04X:%04X serial number %s",
              wanted.Description.Usb.wVID, wanted.Description.Usb.wPID, wanted.szSerialNumber);
    uint32_t listed = 0;
    LibUsbIOListDeviceHandleStruct* devices = LibUsbCreateListDeviceHandle(0, 0, &listed);
    LibUsbIoHandleStructure* taken = nullptr;
    for (uint32_t i = 0; taken == nullptr && i < listed; ++i) {
        LibUsbIoHandleStructure* handle = LibUsbCreateHandleFromListDeviceHandle(devices, i);
        if (handle == nullptr) break;
        uint16_t vendor = 0, product = 0;
        LibUsbGetUSBID(handle, &vendor, &product);
        DbgPrintf(1, "CUsbIO::InitializeDevice  check device %d USB ID %04X:%04X", static_cast<int>(i),
                  vendor, product);
        // The IDs are compared before the interface is opened, so only a device with the wanted
        // IDs is touched.
        bool ok = vendor == wanted.Description.Usb.wVID && product == wanted.Description.Usb.wPID &&
                  LibUsbInitializeHvSCSIInterface(handle);
        // An empty wanted serial number accepts the first device with the right IDs that opens.
        // Otherwise the serial number is read with null for the other two strings, which skips
        // them, and a failed read rejects the device just as a different number does.
        if (ok && wanted.szSerialNumber[0] != '\0') {
            char serial[128] = {};
            ok = GetDeviceString(handle, nullptr, nullptr, serial) &&
                 strncmp(serial, wanted.szSerialNumber, sizeof serial) == 0;
        }
        // The accepted record stays open and ends the loop; a rejected one is closed at once, with
        // whatever it had opened or claimed.
        if (ok) {
            taken = handle;
        } else {
            LibUsbCloseHandle(handle);
        }
    }
    LibUsbCloseListUsbDeviceHandle(devices);
    bool result = false;
    if (taken == nullptr) {
        m_lLongStatus = -ZEPH_NOT_FOUND_SCANNER;
    } else {
        DbgPrintf(1, "  Initialize device use handle %x", Address(taken));
        // The transport owns the record from here on. It is stored before the base initialisation
        // runs, so that the TerminateDevice below closes it if that fails.
        m_pHandle = taken;
        SetPortType("USB");
        result = IoObject::InitializeDevice(&m_DeviceInformation);
    }
    if (!result) TerminateDevice();
    DbgPrintf(1, "<=CUsbIO::InitializeDevice ret=%d", result);
    return result;
}

bool CUsbIO::TerminateDevice() {
    LibUsbCloseHandle(m_pHandle);
    // Reset so that a second call, such as the destructor's, does not free the record again;
    // LibUsbCloseHandle accepts null.
    m_pHandle = nullptr;
    SetPortType("USB Unlink");
    return IoObject::TerminateDevice();
}

// The command, data and status steps shared by DoIo and DoSimpleIo. It works on the record it is
// given rather than on m_pHandle, and `*status` is written only when it returns true. If both
// lengths are set, only the read takes place.
bool CUsbIO::Exchange(LibUsbIoHandleStructure* record, uint8_t* command, uint8_t* data, uint32_t readLength,
                      uint32_t writeLength, bool checkAllData, bool progress, int* status) {
    const uint8_t idHigh = static_cast<uint8_t>(m_wCtrlID >> 8);
    const uint8_t idLow = static_cast<uint8_t>(m_wCtrlID);
    if (record == nullptr || record->handle == nullptr) {
        DbgPrintf(1, "NULL handle.");
        return false;
    }
    if (progress) DbgPrintf(1, "IO Send command 12 bytes");
    if (!LibUsbControlOut(record, command, kCommandBlockSize)) {
        DbgPrintf(1, "DoIo: Write command error");
        return false;
    }
    if (readLength > 0) {
        if (progress) DbgPrintf(1, "IO total need to receive data %d bytes", readLength);
        if (!LibUsbReadFile(record, data, readLength)) {
            DbgPrintf(1, "DoIo : Read data error");
            return false;
        }
        // With checkAllData the control id is required in any data read; otherwise the data type
        // in command bytes 3 and 4 decides. Type bytes 0x00, 0x9A need no id in DoIo but do need
        // it in DoSimpleIo.
        if ((checkAllData || DataTypeCarriesControlId(ReadBE16(command + 3))) &&
            (readLength < 2 || data[0] != idHigh || data[1] != idLow)) {
            DbgPrintf(1, "Control ID not match.");
            return false;
        }
    } else if (writeLength > 0) {
        if (progress) DbgPrintf(1, "IO send data %d bytes", writeLength);
        if (!LibUsbWriteFile(record, data, writeLength)) {
            DbgPrintf(1, " DoIO: Write data error");
            return false;
        }
    }
    if (progress) DbgPrintf(1, "IO receieve status 3 bytes");
    uint8_t reply[kUsbStatusSize] = {0, 0, 0};
    if (!LibUsbReadFile(record, reply, kUsbStatusSize)) {
        DbgPrintf(1, "DoIO: Read status from error");
        return false;
    }
    // With control id 0x1234, a reply of 0x12, 0x34, 0x02 passes and hands on status 2. Another id
    // means that the reply does not belong to this command.
    if (reply[0] != idHigh || reply[1] != idLow) {
        DbgPrintf(1, "Control ID not match.");
        return false;
    }
    *status = reply[2];
    return true;
}

bool CUsbIO::DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) {
    LogExchange(command);
    int status = -1;
    bool result = Exchange(m_pHandle, command, data, readLength, writeLength, false, true, &status);
    bool senseEvaluated = false;
    // Reached with a real status byte only, since Exchange has replaced the -1 whenever it returns
    // true. The flag tells the next line whether m_lLongStatus may be set to the general error or
    // must be kept as the evaluation left it.
    if (result) result = EvaluateStatus(command, static_cast<uint8_t>(status), &senseEvaluated);
    if (!result && !senseEvaluated) m_lLongStatus = -ZEPH_SYSTEM_ERROR;
    DbgPrintf(1, "<=CUsbIO::DoIo ret=%d", result);
    return result;
}

bool CUsbIO::DoSimpleIo(LibUsbIoHandleStructure* record, uint8_t* command, uint8_t* data, uint32_t readLength,
                        uint32_t writeLength) {
    int status = -1;
    if (!Exchange(record, command, data, readLength, writeLength, true, false, &status)) return false;
    // Check condition counts as success here: no sense data is requested and m_lLongStatus is not
    // changed. The caller learns only that the exchange itself was completed.
    if (status == kUsbStatusGood || status == kUsbStatusCheckCondition) return true;
    DbgPrintf(1, "Status return %d, undefined value", status);
    return false;
}

bool CUsbIO::GetButtonStatus(uint8_t* status) {
    DbgPrintf(1, "=>CUsbIO::GetButtonStatus");
    uint8_t report[kUsbButtonReportSize] = {};
    const bool result = m_pHandle != nullptr && LibUsbInterruptRead(m_pHandle, report, kUsbButtonReportSize);
    // Copied whether or not the read succeeded, so `status` must have room for
    // kUsbButtonStatusSize bytes, and only the return value tells whether they are current.
    memcpy(status, report, kUsbButtonStatusSize);
    DbgPrintf(1, "<=CUsbIO::GetButtonStatus");
    return result;
}
