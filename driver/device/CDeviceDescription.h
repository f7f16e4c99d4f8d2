// One row of a driver build's device table and the device names built from device records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/DeviceInformation.h"

class CScanner;
typedef CScanner* (*ScannerFactory)();

class CDeviceDescription {
  public:
    CDeviceDescription();
    CDeviceDescription(uint32_t linkType, const char* name, ScannerFactory factory, uint16_t vendorId,
                       uint16_t productId);
    CDeviceDescription(uint32_t linkType, const char* name, ScannerFactory factory, uint16_t vendorId,
                       uint16_t productId, uint16_t vendorId2, uint16_t productId2);
    CDeviceDescription(uint32_t linkType, const char* name, ScannerFactory factory, const char* vendor,
                       const char* product);

    bool CheckMatch(const HvDrvDeviceInformation* info) const;
    // Writes the device name of a record's first 1024 bytes into its szDeviceName.
    static void FillDeviceName(HvDrvDeviceInformation* info);
    size_t GetDescriptionString(char* buffer, size_t size) const;
    // The interface text of a link type in the device list.
    static const char* InterfaceText(uint32_t linkType);

    char szModelClass[64];
    HvDrvDescription Description;
    char szSerialNumber[128];
    uint32_t LinkType;
    ScannerFactory Create;

  private:
    void Clear(uint32_t linkType, const char* name, ScannerFactory factory);
};

// The build's device table, ended by a row whose link type is 0.
extern CDeviceDescription DeviceConfigurationArray[];
