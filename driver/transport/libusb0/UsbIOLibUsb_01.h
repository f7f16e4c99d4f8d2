// The USB transport on libusb-0.1 (the usb0 build): enumeration of the library's bus list, endpoint
// discovery, open and claim, the command exchange and the buttons. The protocol is the one of the
// libusb-1.0 transport (transport/UsbIOLibUsb_10.h): the 12-byte command on a vendor control transfer
// (0x40, request 4), data on bulk in or out, the 3-byte status on bulk in, buttons as 8-byte
// interrupt reports. Bulk transfers go as one request each on the device's usbfs file (UsbfsBulk.h), as
// libusb-1.0 sends them, where that file is found. Control and bulk transfers wait without limit (time-out
// 0), interrupt reads 70 ms. The bus list is read once per process: a device plugged in later is not seen by
// that process.
#pragma once

#include <usb.h>

#include <cstdint>

#include "driver/transport/IoObject.h"
#include "driver/transport/IoObjects.h"
#include "driver/transport/libusb0/UsbfsBulk.h"

// One device of the enumeration, opened or not.
struct LibUsbIoHandleStructure {
    struct usb_device* device;
    usb_dev_handle* handle;
    uint8_t interfaceClaimed;
    int32_t interfaceNumber;
    int32_t controlEndpoint;
    int32_t bulkInEndpoint;
    int32_t bulkOutEndpoint;
    int32_t interruptInEndpoint;  // 0 when the interface has none
    const UsbfsBulk* bulk;        // whole bulk transfers once opened and claimed; null: libusb-0.1's
};

// The devices of every bus, in the library's order.
struct LibUsbIOListDeviceHandleStruct {
    uint32_t count;
    uint32_t capacity;
    struct usb_bus* busses;
    struct usb_device** devices;
};

class CUsbIO : public IoObject {
  public:
    CUsbIO();
    ~CUsbIO() override;

    // A transport with the device of the record open, or null.
    static IoObject* Create(HvDrvDeviceInformation* info);
    // One record per listed device, matched or not (array-new, the caller deletes it); false and no
    // array when there is none.
    static bool GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count);

    static bool InitializeLibUsb();
    static LibUsbIOListDeviceHandleStruct* LibUsbCreateListDeviceHandle(uint16_t vendor, uint16_t product,
                                                                        uint32_t* count);
    static LibUsbIoHandleStructure* LibUsbCreateHandleFromListDeviceHandle(
        LibUsbIOListDeviceHandleStruct* list, uint32_t index);
    static void LibUsbCloseListUsbDeviceHandle(LibUsbIOListDeviceHandleStruct* list);
    static bool LibUsbInitializeHvSCSIInterface(LibUsbIoHandleStructure* record);
    static void LibUsbCloseHandle(LibUsbIoHandleStructure* record);
    static bool LibUsbControlOut(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length);
    static bool LibUsbWriteFile(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length);
    static bool LibUsbReadFile(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length);
    static bool LibUsbInterruptRead(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length);
    static bool LibUsbInterruptWrite(LibUsbIoHandleStructure* record, uint8_t* data, uint32_t length);
    // Manufacturer (64 bytes), product (64) and serial (128) strings into the non-null buffers; a
    // string the device does not have, or an empty one, is empty. False when a read fails.
    static bool GetDeviceString(LibUsbIoHandleStructure* record, char* vendor, char* model, char* serial);
    static void LibUsbGetUSBID(LibUsbIoHandleStructure* record, uint16_t* vendor, uint16_t* product);
    static const char* LibUsbGetUSBSpeed();
    static bool LibUsbCheckDevice(LibUsbIoHandleStructure* record);

    bool InitializeDevice(HvDrvDeviceInformation* info) override;
    bool TerminateDevice() override;
    bool DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) override;
    // The exchange on `record` without sense handling: status 2 counts as success.
    bool DoSimpleIo(LibUsbIoHandleStructure* record, uint8_t* command, uint8_t* data, uint32_t readLength,
                    uint32_t writeLength);
    bool GetButtonStatus(uint8_t* status) override;

  private:
    // The phases of one exchange; *status the device's status byte once it arrived.
    bool Exchange(LibUsbIoHandleStructure* record, uint8_t* command, uint8_t* data, uint32_t readLength,
                  uint32_t writeLength, bool checkAllData, bool progress, int* status);

    LibUsbIoHandleStructure* m_pHandle = nullptr;
};
