// A device table of the driver builds' shape, with invented ids, for the transport tests.
#pragma once

#include <cstdint>

#include "DeviceInformation.h"

struct TestDeviceDescription {
    char szModelName[64];
    HvDrvDescription Description;
    char szSerialNumber[128];  // empty: any device with these ids
    uint32_t LinkType;         // 0 ends the table
};

constexpr uint16_t kTestVendorId = 0x3A5C;
constexpr uint16_t kTestProductId = 0x0101;

// The table that MatchDefaultDeviceArray reads in the tests, ended by a row with link type 0.
extern const TestDeviceDescription* DeviceConfigurationArray;
