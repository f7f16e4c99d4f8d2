// USB descriptors of a virtual scanner and the standard requests on endpoint 0.
#pragma once

#include <cstdint>
#include <optional>

#include "Bytes.h"
#include "Scenario.h"

namespace vscan {

struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    static SetupPacket FromBytes(const uint8_t* b);  // 8 bytes, little-endian fields
};

namespace usb {
constexpr uint8_t kEndpointBulkIn = 0x81;
constexpr uint8_t kEndpointBulkOut = 0x02;
constexpr uint8_t kEndpointInterruptIn = 0x83;
constexpr uint16_t kBulkPacketSize = 512;
constexpr uint16_t kInterruptPacketSize = 8;
constexpr uint8_t kConfigurationValue = 1;
}  // namespace usb

class UsbDescriptors {
  public:
    explicit UsbDescriptors(const Scenario& scenario);

    const Bytes& Device() const { return device_; }
    const Bytes& Configuration() const { return configuration_; }
    bool HasEndpoint(uint8_t address) const;
    // The string of a descriptor index (1 manufacturer, 2 product, 3 serial); nullopt if none.
    std::optional<Bytes> String(uint8_t index, uint16_t langId) const;
    // The answer to GET_DESCRIPTOR; nullopt: the request stalls.
    std::optional<Bytes> Descriptor(uint16_t wValue, uint16_t wIndex) const;

  private:
    const Scenario& scenario_;
    Bytes device_;
    Bytes configuration_;
};

}  // namespace vscan
