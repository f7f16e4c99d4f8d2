// The classic USB transport: each exchange sends the 10-byte command block on bulk out, then the data
// on bulk in or out, then reads one status byte on bulk in (0 good, 2 check condition: REQUEST SENSE
// gives the result; any other value fails). Every transfer failure, an unplugged device included,
// gives the long status 2023. Buttons: an 8-byte report on the interrupt endpoint.
#pragma once

#include <cstdint>
#include <memory>

#include "driver-classic/transport/IoObject.h"
#include "driver/transport/LibUsbDevice.h"

namespace classic {

class CUsbIO : public IoObject {
  public:
    CUsbIO();
    ~CUsbIO() override;

    // A transport with the device of the record open, or null.
    static IoObject* Create(HvDrvDeviceInformation* info);
    // A record of every attached device (the build model's with its strings); `*list` is delete[]d.
    static bool GetDeviceList(HvDrvDeviceInformation** list, uint32_t* count);
    // Resets the attached devices of the build's model when the configuration asks for it.
    static void ResetMatchedDevice();

    bool InitializeDevice(HvDrvDeviceInformation* info) override;
    bool TerminateDevice() override;
    bool CheckDevice() override;
    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override;
    bool GetButtonStatus(uint8_t* status) override;

  private:
    void SetPortType(const char* text);
    bool Exchange(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out, bool* senseEvaluated);

    std::unique_ptr<UsbPipes> m_pDevice;
    bool m_blHoldsContext = false;
};

}  // namespace classic
