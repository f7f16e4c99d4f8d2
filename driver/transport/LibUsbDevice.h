// The libusb-1.0 helpers that every driver's USB transport shares: the counted library context, the
// handle record of one device (endpoints, open, claim), its strings, its raw transfers and the loops
// that move whole blocks over them, the search for a device by its IDs and serial number, and the
// reset pass over the attached devices of the build's model.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <memory>
#include <new>

#include "driver/transport/DeviceInformation.h"
#include "driver/transport/IoObjects.h"

// How long one bulk transfer waits before it is renewed.
constexpr unsigned kUsbTransferSliceMs = 250;
// Time-out of one interrupt transfer.
constexpr unsigned kUsbInterruptTimeoutMs = 70;
// The pause after a device reset when the configuration gives none, in microseconds.
constexpr uint32_t kUsbResetDefaultPauseUs = 3000000;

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

// The one libusb context of a library: made by its first user, ended when its last user leaves (an
// open device, a running enumeration, open or reset pass each count as a user).
class LibUsbContext {
  public:
    // The context, or null when libusb cannot start (nothing to release then).
    static libusb_context* Acquire();
    static void Release();
    // Internal: replaces libusb_init/libusb_exit (null: the real ones).
    static void SetHooks(const LibUsbContextHooks* hooks);
};

LibUsbIoHandleStructure* LibUsb_CreateDeviceHandle(libusb_device* device);
void LibUsb_CloseDeviceHandle(LibUsbIoHandleStructure* handle);
// Finds the endpoints of the first interface, opens the device, sets a configuration when none is
// active and claims the interface.
bool LibUsb_InitializeInterface(LibUsbIoHandleStructure* handle);
// The manufacturer (64 bytes), product (64) and serial-number (128) strings into the non-null buffers.
bool LibUsb_GetDeviceString(LibUsbIoHandleStructure* handle, char* vendor, char* model, char* serial);

// The transfers of an opened record; the pipes close the record. Control transfers go out with the
// given request type and request.
std::unique_ptr<UsbPipes> LibUsb_OpenPipes(LibUsbIoHandleStructure* handle, uint8_t requestType,
                                           uint8_t request);

// Whole blocks over the pipes: out in one go (renewed while it times out), in until `length` bytes
// have arrived (with `shortPacketEnds` a short packet fails), interrupt reads of 70 ms each.
bool LibUsb_WriteFile(UsbPipes& pipes, uint8_t* data, uint32_t length);
bool LibUsb_ReadFile(UsbPipes& pipes, uint8_t* data, uint32_t length, bool shortPacketEnds = false);
bool LibUsb_Interrupt_Read(UsbPipes& pipes, uint8_t* data, uint32_t length);

// The first attached device with the IDs whose interface opens and, when `serial` is not empty,
// whose serial number equals it; null when none. Logs with `logName` ("CUsbIO::InitializeDevice").
LibUsbIoHandleStructure* LibUsb_OpenMatchingDevice(libusb_context* context, uint16_t vendorId,
                                                   uint16_t productId, const char* serial,
                                                   const char* logName);

// LibUsb_OpenMatchingDevice for the record's IDs and serial number, in the shared context, logged as
// the transports' open. The handle comes with one user of the context, which its closer releases;
// null (and no user) when no device opens.
LibUsbIoHandleStructure* LibUsb_OpenTarget(const HvDrvDeviceInformation& wanted);

// Resets every attached device that `matches` (a record with link type USB and its IDs) and pauses
// `pauseUs` microseconds after each (0: 3 seconds). Failures are logged only.
void LibUsb_ResetMatchedDevices(bool (*matches)(HvDrvDeviceInformation*), uint32_t pauseUs);

// The records of the attached devices (link type USB, IDs), and for those `matches` accepts and whose
// interface opens also their strings; the others are kept only with `keepUnmatched`. The count, with
// `*list` (delete[]) null when it is 0.
uint32_t LibUsb_ListDevices(bool (*matches)(HvDrvDeviceInformation*), bool keepUnmatched,
                            HvDrvDeviceInformation** list);
