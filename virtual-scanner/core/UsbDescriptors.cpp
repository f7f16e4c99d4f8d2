/*
 * Builds the device and configuration descriptors once from the scenario and answers descriptor
 * requests by the type and index packed in wValue. Strings are made on request, under the same
 * index numbers the device descriptor announces. An empty optional means there is no such
 * descriptor.
 */
#include "UsbDescriptors.h"

namespace vscan {

namespace {
constexpr uint8_t kDtDevice = 1, kDtConfig = 2, kDtString = 3, kDtInterface = 4, kDtEndpoint = 5,
                  kDtQualifier = 6;
constexpr uint16_t kLangEnglishUs = 0x0409;

// USB sends multi-byte fields low byte first: 0x0409 goes out as 09 04.
void PutLE16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The low bits of attributes give the transfer type: 2 is bulk, 3 is interrupt.
void Endpoint(Bytes& b, uint8_t address, uint8_t attributes, uint16_t packetSize, uint8_t interval) {
    b.insert(b.end(), {7, kDtEndpoint, address, attributes});
    PutLE16(b, packetSize);
    b.push_back(interval);
}
}  // namespace

// Reads eight bytes, so b must hold a full setup packet. The bytes 01 03 at wValue give 0x0301.
SetupPacket SetupPacket::FromBytes(const uint8_t* b) {
    SetupPacket s;
    s.bmRequestType = b[0];
    s.bRequest = b[1];
    s.wValue = static_cast<uint16_t>(b[2] | b[3] << 8);
    s.wIndex = static_cast<uint16_t>(b[4] | b[5] << 8);
    s.wLength = static_cast<uint16_t>(b[6] | b[7] << 8);
    return s;
}

UsbDescriptors::UsbDescriptors(const Scenario& scenario) : scenario_(scenario) {
    device_ = {18, kDtDevice};
    PutLE16(device_, 0x0200);                      // USB 2.0
    device_.insert(device_.end(), {0, 0, 0, 64});  // class per interface, EP0 64 bytes
    PutLE16(device_, scenario.vendorId);
    PutLE16(device_, scenario.productId);
    PutLE16(device_, scenario.bcdDevice);
    // A scenario can announce a serial number whose text is empty; String then answers with a bare
    // two-byte header.
    const bool serial = !scenario.serial.empty() || scenario.emptySerialString;
    // Index 0 tells the host there is no string; 1, 2 and 3 must agree with the choice in String.
    // The last byte is the number of configurations.
    device_.insert(device_.end(), {static_cast<uint8_t>(scenario.manufacturer.empty() ? 0 : 1),
                                   static_cast<uint8_t>(scenario.product.empty() ? 0 : 2),
                                   static_cast<uint8_t>(serial ? 3 : 0), 1});

    // Must match the number of Endpoint calls below.
    const uint8_t endpoints = scenario.interruptEndpoint ? 3 : 2;
    Bytes c = {9, kDtConfig, 0, 0, 1, usb::kConfigurationValue, 0, 0xC0, 1};  // self-powered, 2 mA
    c.insert(c.end(), {9, kDtInterface, 0, 0, endpoints, 0xFF, 0xFF, 0xFF, 0});
    Endpoint(c, usb::kEndpointBulkIn, 2, usb::kBulkPacketSize, 0);
    Endpoint(c, usb::kEndpointBulkOut, 2, usb::kBulkPacketSize, 0);
    if (scenario.interruptEndpoint) Endpoint(c, usb::kEndpointInterruptIn, 3, usb::kInterruptPacketSize, 4);
    // The total length covers the interface and endpoints too, so it is filled in last: 9 + 9 + 7
    // + 7 = 32 bytes, or 39 with the interrupt endpoint.
    c[2] = static_cast<uint8_t>(c.size());
    c[3] = static_cast<uint8_t>(c.size() >> 8);
    configuration_ = c;
}

bool UsbDescriptors::HasEndpoint(uint8_t address) const {
    return address == usb::kEndpointBulkIn || address == usb::kEndpointBulkOut ||
           (address == usb::kEndpointInterruptIn && scenario_.interruptEndpoint);
}

std::optional<Bytes> UsbDescriptors::String(uint8_t index, uint16_t langId) const {
    // Index 0 is the list of languages, answered whatever langId is, since the host asks for it
    // before it knows one.
    if (index == 0) {
        Bytes b = {4, kDtString};
        PutLE16(b, kLangEnglishUs);
        return b;
    }
    if (langId != kLangEnglishUs) return std::nullopt;
    const std::string* text = index == 1   ? &scenario_.manufacturer
                              : index == 2 ? &scenario_.product
                              : index == 3 ? &scenario_.serial
                                           : nullptr;
    if (!text) return std::nullopt;
    if (text->empty()) {
        if (index == 3 && scenario_.emptySerialString) return Bytes{2, kDtString};
        return std::nullopt;
    }
    // The length counts the header and two bytes per character: "ABC" gives 8.
    Bytes b = {static_cast<uint8_t>(2 + 2 * text->size()), kDtString};
    // The cast to unsigned keeps a byte such as 0xE9 as 0x00E9, where a signed char would spread
    // its sign into the high byte.
    for (char ch : *text) PutLE16(b, static_cast<uint8_t>(ch));
    return b;
}

std::optional<Bytes> UsbDescriptors::Descriptor(uint16_t wValue, uint16_t wIndex) const {
    // 0x0302 is type 3, index 2: the product string.
    const uint8_t type = static_cast<uint8_t>(wValue >> 8), index = static_cast<uint8_t>(wValue);
    switch (type) {
        case kDtDevice:
            return device_;
        case kDtConfig:
            if (index != 0) return std::nullopt;
            return configuration_;
        case kDtString:
            return String(index, wIndex);
        // The fixed 10-byte qualifier repeats the device's version, class and EP0 size, with one
        // configuration and a reserved zero.
        case kDtQualifier: {
            Bytes q = {10, kDtQualifier};
            PutLE16(q, 0x0200);
            q.insert(q.end(), {0, 0, 0, 64, 1, 0});
            return q;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace vscan
