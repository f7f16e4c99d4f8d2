// A device table of the driver builds' shape, with invented ids, for the transport tests.
#pragma once

#include <cstdint>

#include "transport/DeviceInformation.h"

struct TestDeviceDescription {
    char szModelName[64];
    HvDrvDescription Description;
    char szSerialNumber[128];  // empty: any device with these ids
    uint32_t LinkType;         // 0 ends the table
};

constexpr uint16_t kTestVendorId = 0x3A5C;
constexpr uint16_t kTestProductId = 0x0101;

// The table that MatchDefaultDeviceArray reads in the tests, ended by a row with link type 0.
// It starts as one USB row with the ids above; a test may point it at a table of its own.
extern const TestDeviceDescription* DeviceConfigurationArray;

TestDeviceDescription TestUsbRow(const char* model, uint16_t vendorId, uint16_t productId);
TestDeviceDescription TestEndRow();
