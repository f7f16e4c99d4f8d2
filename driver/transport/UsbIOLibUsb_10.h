// The USB transport on libusb-1.0: enumeration, open and claim, the command exchange, the buttons.
//
// The scanner's USB protocol, one command exchange (DoIo):
//   1. command: the 12-byte command block in the data stage of a vendor control transfer,
//      bmRequestType 0x40, bRequest 4, wValue 0, wIndex 0, wLength 12. Byte 0 is the opcode,
//      bytes 1 and 2 the control id (high byte first).
//   2. data, at most one direction: device to host on bulk-in until exactly the read length has
//      arrived, or host to device as one bulk-out transfer. Read data begins with the control id
//      (high byte first) unless the 16-bit data type in command bytes 3 and 4 is 0x00, 0x9A or 0x9B
//      (so inquiry page 0, request-sense and media-check data carry no control id either).
//   3. status: 3 bytes on bulk-in: control id high byte, low byte, status. 0 = good; 2 = check
//      condition: the host reads the 44-byte sense data with request sense (opcode 0xE3, itself
//      answered with status 0 or 2) and evaluates it; any other value is a protocol failure.
//   Buttons: 8-byte reports on the interrupt-in endpoint.
// Every transport failure, an unplugged device included, ends the exchange with -2023. Bulk
// transfers wait in short slices and go on waiting while the device is there.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <memory>

#include "driver/transport/IoObject.h"

// How long one bulk transfer waits before it is renewed.
constexpr unsigned kUsbTransferSliceMs = 250;
// Time-out of one interrupt transfer.
constexpr unsigned kUsbInterruptTimeoutMs = 70;

// The raw transfers of one open device. Each returns 0 or a libusb error code, and the count moved.
class UsbPipes {
  public:
    virtual ~UsbPipes() = default;
    virtual int ControlOut(uint8_t* data, uint16_t length, int* transferred) = 0;
    virtual int BulkOut(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) = 0;
    virtual int BulkIn(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) = 0;
    virtual int InterruptIn(uint8_t* data, uint32_t length, int* transferred, unsigned timeoutMs) = 0;
};

// One device of the enumeration or the open device.
struct LibUsbIoHandleStructure {
    libusb_device* device = nullptr;
    libusb_device_handle* handle = nullptr;
    bool claimed = false;
    int32_t interfaceNumber = 0;
    int32_t controlEndpoint = 0;
    int32_t bulkInEndpoint = 0;
    int32_t bulkOutEndpoint = 0;
    int32_t interruptInEndpoint = 0;
};

// Stand-ins for libusb_init and libusb_exit of the shared context.
struct LibUsbContextHooks {
    int (*init)(libusb_context** context);
    void (*exit)(libusb_context* context);
};

class CUsbIO : public IoObject {
  public:
    CUsbIO();
    ~CUsbIO() override;

    // One record per supported device that opened; array-new, freed by the caller with delete[].
    // With none (or no libusb), *list is null and *count 0; false then.
    static bool GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count);
    // A transport with the device of the record open, or null.
    static IoObject* Create(HvDrvDeviceInformation* info);

    bool InitializeDevice(HvDrvDeviceInformation* info) override;
    bool TerminateDevice() override;
    bool CheckDevice() override;
    bool DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) override;
    bool GetButtonStatus(uint8_t* status) override;

    // Makes `pipes` the open device. With `holdContext` the device counts as an open user of the
    // shared context (false when the context cannot be had).
    bool AttachDevice(std::unique_ptr<UsbPipes> pipes, bool holdContext);

    // Internal: replaces libusb_init/libusb_exit of the shared context (null: the real ones).
    static void SetContextHooks(const LibUsbContextHooks* hooks);

    static LibUsbIoHandleStructure* LibUsb_CreateDeviceHandle(libusb_device* device);
    static void LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure* handle);
    static bool LibUsb_InitializeInterface(LibUsbIoHandleStructure* handle);
    static bool LibUsb_GetDeviceString(LibUsbIoHandleStructure* handle, char* vendor, char* model,
                                       char* serial);

    bool LibUsb_ControlOut(uint8_t* data, uint32_t length);
    bool LibUsb_WriteFile(uint8_t* data, uint32_t length);
    // Reads until `length` bytes have arrived; with `shortPacketEnds` a short packet is a failure.
    bool LibUsb_ReadFile(uint8_t* data, uint32_t length, bool shortPacketEnds = false);
    bool LibUsb_Interrupt_Read(uint8_t* data, uint32_t length);

  private:
    void SetPortType(const char* text);
    bool Exchange(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength,
                  bool* senseEvaluated);

    // The shared context: one user per open device and per running enumeration or open.
    static libusb_context* AcquireContext();
    static void ReleaseContext();

    std::unique_ptr<UsbPipes> m_pDevice;
    bool m_blHoldsContext = false;
};

// One row of the transport table.
struct IoObjectsRow {
    bool (*GetDeviceList)(HvDrvDeviceInformation** list, uint32_t* count);
    IoObject* (*Create)(HvDrvDeviceInformation* info);
};

// The transports of this build, ended by a row without a device-list function.
extern const IoObjectsRow IoObjects[2];
