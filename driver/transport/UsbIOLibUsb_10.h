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

#include <cstdint>
#include <memory>

#include "driver/transport/IoObject.h"
#include "driver/transport/IoObjects.h"
#include "driver/transport/LibUsbDevice.h"

class CUsbIO : public IoObject {
  public:
    CUsbIO();
    ~CUsbIO() override;

    // Resets every connected device of the build's model, each followed by the configured pause.
    // Enumeration and opening run it first while dwResetUSB is not 0 (the builds whose log start
    // reads the reset configuration).
    static void ResetMatchedDevice();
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

    bool LibUsb_ControlOut(uint8_t* data, uint32_t length);

  private:
    bool Exchange(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength,
                  bool* senseEvaluated);

    std::unique_ptr<UsbPipes> m_pDevice;
    bool m_blHoldsContext = false;
};
