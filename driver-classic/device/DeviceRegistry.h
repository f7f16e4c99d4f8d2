// The classic device registry: descriptions of supported or wanted devices (from the build's table or
// from a device name such as "usb:0x3F4A:0x0301:SERIAL"), the matching of enumerated records against
// them, and the manager that pairs each attached device of the registered model with an open I/O
// object and a model object, in the order the transport lists them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ClassicInterface.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/transport/DeviceInformation.h"

extern "C" uint8_t blQuirraCheck;  // exported; nothing in the system sets it

namespace classic {

class IoObject;

class CDeviceDescription {
  public:
    CDeviceDescription();
    CDeviceDescription(uint32_t linkType, const char* className, ScannerFactory factory, uint16_t vendorId,
                       uint16_t productId);
    // From a device name: the link type by the first token, the IDs or texts and the serial filter.
    explicit CDeviceDescription(const char* deviceName);

    bool CheckMatch(const HvDrvDeviceInformation* info) const;
    // The device name of a record into its szDeviceName ("???" for an unknown link type).
    static void FillDeviceName(HvDrvDeviceInformation* info);
    // The description text; the length written.
    size_t GetDescriptionString(char* buffer, size_t size) const;

    char szModelClass[64];
    HvDrvDescription Description;
    char szSerialNumber[128];
    uint32_t LinkType;
    ScannerFactory Create;

  private:
    void Clear();
};

// The crossing record of an enumerated one, with its device name.
void ToDeviceInformation(const HvDrvDeviceInformation& record, DeviceInformation* out);

// The build's device table, ended by a row whose link type is 0.
extern CDeviceDescription DeviceConfigurationArray[];

// One row of the transport table: its device list and the factory of an I/O object for one record.
struct IoObjectRow {
    bool (*GetDeviceList)(HvDrvDeviceInformation** list, uint32_t* count);
    IoObject* (*Create)(HvDrvDeviceInformation* info);
};
// The transport table, ended by a row of nulls. Internal: tests replace it.
extern const IoObjectRow* IoObjects;

struct CScannerManagerItem {
    IoObject* pIo;
    CScanner* pScanner;
    CScannerManagerItem* pNext;
    HvDrvDeviceInformation DeviceInformation;
};

class CScannerManager {
  public:
    CScannerManager();
    ~CScannerManager();
    CScannerManager(const CScannerManager&) = delete;
    CScannerManager& operator=(const CScannerManager&) = delete;

    void RefreshData();
    CScannerManagerItem* AddItem(IoObject* io, CScanner* scanner, const HvDrvDeviceInformation* info);
    void DeleteAllItem();
    // The pair of the first item whose record matches the name (null or empty: the first item);
    // both null when none does.
    void GetScannerData(IoObject** io, CScanner** scanner, const char* name) const;
    void GetDefaultScannerData(IoObject** io, CScanner** scanner) const {
        GetScannerData(io, scanner, nullptr);
    }
    // One record per item with its name (free()d by the caller); null and 0 when there is no item or
    // no memory.
    void GetDeviceInformationArray(DeviceInformation** list, uint32_t* count) const;
    // The name of the item holding exactly this pair into 256 bytes; false (empty) when none does.
    bool FillDeviceName(const IoObject* io, const CScanner* scanner, char* output) const;
    uint32_t GetDeviceCount() const { return m_dwCount; }

  private:
    uint32_t m_dwCount = 0;
    CScannerManagerItem* m_pFirst = nullptr;
    CScannerManagerItem* m_pLast = nullptr;
};

// Library-wide selection state: the manager, the I/O object of the selected device (the model
// object is pScanner) and the name of the wanted device.
extern CScannerManager* pManager;
extern IoObject* pIo;
extern char szTargetDeviceName[256];

}  // namespace classic
