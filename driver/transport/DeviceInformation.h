// The record of one found device, filled by a transport's enumeration.
#pragma once

#include <cstddef>
#include <cstdint>

// Link types of a device record or a device description.
constexpr uint32_t kLinkTypeNone = 0;
constexpr uint32_t kLinkTypeUsb = 1;
constexpr uint32_t kLinkTypeScsi = 2;
constexpr uint32_t kLinkTypeFireWire = 3;
constexpr uint32_t kLinkTypeDualUsb = 0x101;
constexpr uint32_t kLinkTypeTcpIp = 0x201;
constexpr uint32_t kLinkTypeVirtual = 0xF01;

#pragma pack(push, 1)
union HvDrvDescription {
    struct {
        uint16_t wVID;
        uint16_t wPID;
        uint16_t wVID2;
        uint16_t wPID2;
    } Usb;
    struct {
        char szScsiVendor[8];
        char szScsiProduct[24];
    } Scsi;
    struct {
        uint32_t dwAddress;
        uint16_t wPort;
    } TcpIp;
    uint8_t byRaw[128];
};

struct HvDrvDeviceInformation {
    char szDeviceName[256];
    char szVendorName[64];
    char szModelName[64];
    char szSerialNumber[128];  // when opening: empty accepts any device with these ids
    char szDeviceSerial[128];  // as read from the device
    HvDrvDescription Description;
    uint32_t LinkType;
    uint16_t wReserved;  // 0
    uint8_t byReserved[2048 - 774];
};
#pragma pack(pop)

static_assert(sizeof(HvDrvDescription) == 128, "description union");
static_assert(sizeof(HvDrvDeviceInformation) == 2048, "device record");
static_assert(offsetof(HvDrvDeviceInformation, szVendorName) == 256, "vendor");
static_assert(offsetof(HvDrvDeviceInformation, szModelName) == 320, "model");
static_assert(offsetof(HvDrvDeviceInformation, szSerialNumber) == 384, "serial");
static_assert(offsetof(HvDrvDeviceInformation, szDeviceSerial) == 512, "device serial");
static_assert(offsetof(HvDrvDeviceInformation, Description) == 640, "description");
static_assert(offsetof(HvDrvDeviceInformation, LinkType) == 768, "link type");
static_assert(offsetof(HvDrvDeviceInformation, wReserved) == 772, "word after the link type");

// The first 1024 bytes of a device record.
constexpr size_t kDeviceInformationSize = 1024;

// Whether the build's device table has a row matching the record. Every driver build defines it
// with its own table.
bool MatchDefaultDeviceArray(HvDrvDeviceInformation* info);
