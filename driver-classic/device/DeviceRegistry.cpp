// The classic device registry: device descriptions, matching, names, and the manager of the attached
// devices of the registered model.
#include "driver-classic/device/DeviceRegistry.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver-classic/device/Scanner.h"
#include "driver-classic/transport/UsbIO.h"
#include "driver/log/dbg.h"

// Finds the attached devices of the configured models and hands out an I/O object and a scanner
// object for each. A CDeviceDescription serves both as a row of the model table and as a filter
// parsed from a device name; CheckMatch tests either one against a device record. RefreshData
// lists the devices of each transport, takes the first table entry that matches and links the
// created pair into a list that the manager owns. FillDeviceName writes the names that the parsing
// constructor reads, so the two formats must change together.
extern "C" __attribute__((visibility("default"))) uint8_t blQuirraCheck;
// Gets C linkage and default visibility from the declaration above, so the symbol is exported
// under its plain name even where symbols are hidden by default.
uint8_t blQuirraCheck = 0;

namespace classic {

IoObject* pIo = nullptr;
CScannerManager* pManager = nullptr;
char szTargetDeviceName[256] = {};

namespace {

const IoObjectRow kUsbTransport[] = {{CUsbIO::GetDeviceList, CUsbIO::Create}, {nullptr, nullptr}};

// A text field of `width` bytes as a terminated string.
std::string Text(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

// A text that fills the field leaves no terminator, so fields are read back through Text, which
// stops at the width.
void CopyText(char* field, size_t width, const std::string& text) {
    memset(field, 0, width);
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// The tokens of a device name split at every ':' (empty tokens stay), of its first 255 characters.
std::vector<std::string> Tokens(const char* name) {
    std::vector<std::string> tokens(1);
    for (size_t i = 0; name[i] != '\0' && i < 255; ++i) {
        if (name[i] == ':') {
            tokens.emplace_back();
        } else {
            tokens.back() += name[i];
        }
    }
    return tokens;
}

// Base 0 takes 0x1234 as hex, 4660 as decimal and a leading 0 as octal. Text that isn't a number
// gives 0, and only the low 16 bits are kept.
uint16_t Number(const std::string& token) {
    return static_cast<uint16_t>(strtoul(token.c_str(), nullptr, 0));
}

bool SameText(const char* a, size_t aWidth, const char* b, size_t bWidth) {
    return strcasecmp(Text(a, aWidth).c_str(), Text(b, bWidth).c_str()) == 0;
}

}  // namespace

// RefreshData reads the transports through this pointer, so another table must be set before the
// manager is built or refreshed, and must end in a null row.
const IoObjectRow* IoObjects = kUsbTransport;

CDeviceDescription::CDeviceDescription() {
    Clear();
}

CDeviceDescription::CDeviceDescription(uint32_t linkType, const char* className, ScannerFactory factory,
                                       uint16_t vendorId, uint16_t productId) {
    Clear();
    CopyText(szModelClass, sizeof szModelClass, className != nullptr ? className : "?");
    LinkType = linkType;
    Create = factory;
    Description.Usb.wVID = vendorId;
    Description.Usb.wPID = productId;
}

// A null name or an unknown kind leaves the link type at kLinkTypeNone, which CheckMatch never
// accepts.
CDeviceDescription::CDeviceDescription(const char* deviceName) {
    Clear();
    if (deviceName == nullptr) return;
    std::vector<std::string> t = Tokens(deviceName);
    // Pads short names with empty tokens, so the fixed indexes up to 5 below are valid.
    t.resize(6);
    auto texts = [this, &t](size_t first, size_t second, size_t serial) {
        CopyText(Description.Scsi.szScsiVendor, sizeof Description.Scsi.szScsiVendor, t[first]);
        CopyText(Description.Scsi.szScsiProduct, sizeof Description.Scsi.szScsiProduct, t[second]);
        CopyText(szSerialNumber, sizeof szSerialNumber, t[serial]);
    };
    const char* kind = t[0].c_str();
    if (strcasecmp(kind, "usb") == 0) {
        LinkType = kLinkTypeUsb;
        Description.Usb.wVID = Number(t[1]);
        Description.Usb.wPID = Number(t[2]);
        CopyText(szSerialNumber, sizeof szSerialNumber, t[3]);
    } else if (strcasecmp(kind, "scsi") == 0) {
        LinkType = kLinkTypeScsi;
        texts(1, 2, 3);
    } else if (strcasecmp(kind, "tcpip") == 0) {
        LinkType = kLinkTypeTcpIp;
        // Tokens 1 and 2, the address and the port, are skipped, so a network device is found by
        // its vendor and not by its address.
        texts(3, 4, 5);
    } else if (strcasecmp(kind, "dualusb") == 0) {
        LinkType = kLinkTypeDualUsb;
        Description.Usb.wVID = Number(t[1]);
        Description.Usb.wPID = Number(t[2]);
        Description.Usb.wVID2 = Number(t[3]);
        Description.Usb.wPID2 = Number(t[4]);
        CopyText(szSerialNumber, sizeof szSerialNumber, t[5]);
    } else if (strcasecmp(kind, "virtual") == 0) {
        LinkType = kLinkTypeVirtual;
        // Token 1 is the empty one between the two colons that FillDeviceName writes after
        // virtual.
        texts(2, 3, 4);
    }
}

void CDeviceDescription::Clear() {
    memset(szModelClass, 0, sizeof szModelClass);
    szModelClass[0] = '?';
    memset(&Description, 0, sizeof Description);
    memset(szSerialNumber, 0, sizeof szSerialNumber);
    LinkType = kLinkTypeNone;
    Create = nullptr;
}

bool CDeviceDescription::CheckMatch(const HvDrvDeviceInformation* info) const {
    const std::string filter = Text(szSerialNumber, sizeof szSerialNumber);
    const std::string serial = Text(info->szSerialNumber, sizeof info->szSerialNumber);
    // Serials rule a device out only when both are known. The filter has to contain the device's
    // serial, so a filter AB123 also accepts a device that reports 123.
    if (!filter.empty() && !serial.empty() && filter.find(serial) == std::string::npos) return false;
    const HvDrvDescription& d = info->Description;
    const HvDrvDescription& mine = Description;
    switch (info->LinkType) {
        case kLinkTypeUsb:
            return LinkType == kLinkTypeUsb && mine.Usb.wVID == d.Usb.wVID && mine.Usb.wPID == d.Usb.wPID;
        case kLinkTypeScsi:
        case kLinkTypeFireWire:
            // SCSI and FireWire count as one kind, as FillDeviceName names both with the scsi
            // prefix. One equal field is enough, vendor or product.
            return (LinkType == kLinkTypeScsi || LinkType == kLinkTypeFireWire) &&
                   (SameText(d.Scsi.szScsiVendor, sizeof d.Scsi.szScsiVendor, mine.Scsi.szScsiVendor,
                             sizeof mine.Scsi.szScsiVendor) ||
                    SameText(d.Scsi.szScsiProduct, sizeof d.Scsi.szScsiProduct, mine.Scsi.szScsiProduct,
                             sizeof mine.Scsi.szScsiProduct));
        case kLinkTypeDualUsb:
            return LinkType == kLinkTypeDualUsb && mine.Usb.wVID == d.Usb.wVID &&
                   mine.Usb.wPID == d.Usb.wPID && mine.Usb.wVID2 == d.Usb.wVID2 &&
                   mine.Usb.wPID2 == d.Usb.wPID2;
        case kLinkTypeTcpIp:
            // A virtual description may also stand for a network device. An empty vendor accepts
            // any vendor; otherwise it is compared with the record's vendor name, because the
            // description of a network record holds an address and a port.
            return (LinkType == kLinkTypeTcpIp || LinkType == kLinkTypeVirtual) &&
                   (mine.Scsi.szScsiVendor[0] == '\0' ||
                    SameText(mine.Scsi.szScsiVendor, sizeof mine.Scsi.szScsiVendor, info->szVendorName,
                             sizeof info->szVendorName));
        case kLinkTypeVirtual:
            return LinkType == kLinkTypeVirtual &&
                   SameText(d.Scsi.szScsiVendor, sizeof d.Scsi.szScsiVendor, mine.Scsi.szScsiVendor,
                            sizeof mine.Scsi.szScsiVendor);
        default:
            return false;
    }
}

void CDeviceDescription::FillDeviceName(HvDrvDeviceInformation* info) {
    char* name = info->szDeviceName;
    const size_t size = sizeof info->szDeviceName;
    const HvDrvDescription& d = info->Description;
    const std::string vendor = Text(info->szVendorName, sizeof info->szVendorName);
    const std::string model = Text(info->szModelName, sizeof info->szModelName);
    const std::string first = Text(d.Scsi.szScsiVendor, sizeof d.Scsi.szScsiVendor);
    const std::string second = Text(d.Scsi.szScsiProduct, sizeof d.Scsi.szScsiProduct);
    switch (info->LinkType) {
        case kLinkTypeUsb:
            snprintf(name, size, "usb:0x%04X:0x%04X", d.Usb.wVID, d.Usb.wPID);
            break;
        case kLinkTypeScsi:
        case kLinkTypeFireWire:
            snprintf(name, size, "scsi:%s:%s", first.c_str(), second.c_str());
            break;
        case kLinkTypeDualUsb:
            snprintf(name, size, "dualusb:0x%04X:0x%04X:0x%04X:0x%04X", d.Usb.wVID, d.Usb.wPID, d.Usb.wVID2,
                     d.Usb.wPID2);
            break;
        case kLinkTypeTcpIp: {
            const uint32_t a = d.TcpIp.dwAddress;
            snprintf(name, size, "tcpip:%u.%u.%u.%u:%u:%s:%s", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                     a & 0xFF, d.TcpIp.wPort, vendor.c_str(), model.c_str());
            break;
        }
        case kLinkTypeVirtual:
            snprintf(name, size, "virtual::%s:%s", first.c_str(), second.c_str());
            break;
        default:
            snprintf(name, size, "???");
            return;
    }
    const std::string serial = Text(info->szSerialNumber, sizeof info->szSerialNumber);
    if (!serial.empty()) {
        const size_t length = strlen(name);
        // The first snprintf ended the name inside the buffer, so at least one byte remains here
        // and a long serial is cut.
        snprintf(name + length, size - length, ":%s", serial.c_str());
    }
}

size_t CDeviceDescription::GetDescriptionString(char* buffer, size_t size) const {
    const HvDrvDescription& d = Description;
    const std::string first = Text(d.Scsi.szScsiVendor, sizeof d.Scsi.szScsiVendor);
    const std::string second = Text(d.Scsi.szScsiProduct, sizeof d.Scsi.szScsiProduct);
    int n;
    switch (LinkType) {
        case kLinkTypeNone:
            n = snprintf(buffer, size, "None");
            break;
        case kLinkTypeUsb:
            n = snprintf(buffer, size, "USB %04X:%04X", d.Usb.wVID, d.Usb.wPID);
            break;
        case kLinkTypeScsi:
            n = snprintf(buffer, size, "SCSI %s %s", first.c_str(), second.c_str());
            break;
        case kLinkTypeFireWire:
            n = snprintf(buffer, size, "Firewire %s %s", first.c_str(), second.c_str());
            break;
        case kLinkTypeDualUsb:
            n = snprintf(buffer, size, "Dual USB %04X:%04X+%04X:%04X", d.Usb.wVID, d.Usb.wPID, d.Usb.wVID2,
                         d.Usb.wPID2);
            break;
        case kLinkTypeTcpIp:
            n = snprintf(buffer, size, "TCPIP %s %s", first.c_str(), second.c_str());
            break;
        case kLinkTypeVirtual:
            n = snprintf(buffer, size, "Virtual %s", first.c_str());
            break;
        default:
            n = snprintf(buffer, size, "???");
            break;
    }
    if (n < 0) return 0;
    // snprintf returns the length the full text would need, so a cut text reports what fits: the
    // 13 characters of USB 1234:0001 in a buffer of 8 return 7.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : (size == 0 ? 0 : size - 1);
}

CScannerManager::CScannerManager() {
    RefreshData();
}

CScannerManager::~CScannerManager() {
    DeleteAllItem();
}

// Items own their I/O object and scanner, so pointers obtained from GetScannerData become invalid
// here, and therefore on each refresh too.
void CScannerManager::DeleteAllItem() {
    while (m_pFirst != nullptr) {
        CScannerManagerItem* next = m_pFirst->pNext;
        delete m_pFirst->pIo;
        delete m_pFirst->pScanner;
        delete m_pFirst;
        m_pFirst = next;
    }
    m_pLast = nullptr;
    m_dwCount = 0;
}

// On a null return the caller still owns `io` and `scanner`; otherwise the list does, and
// DeleteAllItem frees them.
CScannerManagerItem* CScannerManager::AddItem(IoObject* io, CScanner* scanner,
                                              const HvDrvDeviceInformation* info) {
    auto* item = new (std::nothrow) CScannerManagerItem{io, scanner, nullptr, *info};
    if (item == nullptr) return nullptr;
    if (m_pLast == nullptr) {
        m_pFirst = item;
    } else {
        m_pLast->pNext = item;
    }
    m_pLast = item;
    ++m_dwCount;
    return item;
}

void CScannerManager::RefreshData() {
    DeleteAllItem();
    for (const IoObjectRow* row = IoObjects; row->GetDeviceList != nullptr; ++row) {
        HvDrvDeviceInformation* list = nullptr;
        uint32_t count = 0;
        row->GetDeviceList(&list, &count);
        for (uint32_t i = 0; i < count; ++i) {
            // The first matching entry decides the model, so a narrower entry must come before a
            // wider one. The array ends with an entry of kLinkTypeNone.
            const CDeviceDescription* entry = DeviceConfigurationArray;
            while (entry->LinkType != kLinkTypeNone && !entry->CheckMatch(&list[i])) ++entry;
            if (entry->LinkType == kLinkTypeNone) continue;
            IoObject* io = row->Create(&list[i]);
            CScanner* scanner = nullptr;
            if (entry->Create != nullptr) {
                // Running out of memory here costs only this device; the loop goes on with the
                // others.
                try {
                    scanner = entry->Create();
                } catch (const std::bad_alloc&) {
                    scanner = nullptr;
                }
            }
            // AddItem runs only when both objects exist. On failure both are deleted here, where a
            // null pointer does no harm; after a successful AddItem the list owns them and they
            // must stay.
            if (io == nullptr || scanner == nullptr || AddItem(io, scanner, &list[i]) == nullptr) {
                delete io;
                delete scanner;
            }
        }
        // GetDeviceList has to allocate the list with new[] or leave it null.
        delete[] list;
    }
}

// A null or empty name selects the first device; a name that matches none leaves both outputs
// null. The manager keeps ownership of what it hands out.
void CScannerManager::GetScannerData(IoObject** io, CScanner** scanner, const char* name) const {
    *io = nullptr;
    *scanner = nullptr;
    const CScannerManagerItem* found = m_pFirst;
    if (found != nullptr && name != nullptr && name[0] != '\0') {
        const CDeviceDescription wanted(name);
        while (found != nullptr && !wanted.CheckMatch(&found->DeviceInformation)) found = found->pNext;
    }
    if (found == nullptr) return;
    *io = found->pIo;
    *scanner = found->pScanner;
}

void ToDeviceInformation(const HvDrvDeviceInformation& record, DeviceInformation* out) {
    HvDrvDeviceInformation named = record;
    CDeviceDescription::FillDeviceName(&named);
    memset(out, 0, sizeof *out);
    memcpy(out->szDeviceName, named.szDeviceName, sizeof out->szDeviceName);
    memcpy(out->szVendorName, named.szVendorName, sizeof out->szVendorName);
    memcpy(out->szModelName, named.szModelName, sizeof out->szModelName);
    memcpy(out->szSerialNumber, named.szSerialNumber, sizeof out->szSerialNumber);
    // The identification is copied as raw bytes, so a size change on one side has to stop the
    // build.
    static_assert(sizeof out->Identification == sizeof named.Description, "identification");
    memcpy(&out->Identification, &named.Description, sizeof out->Identification);
    out->LinkType = named.LinkType;
}

// The caller releases the array with free, since it comes from calloc. With no devices or no
// memory the outputs stay null and 0, so the caller can't tell the two cases apart.
void CScannerManager::GetDeviceInformationArray(DeviceInformation** list, uint32_t* count) const {
    *list = nullptr;
    *count = 0;
    if (m_dwCount == 0) return;
    // m_dwCount has to equal the list's length, since the loop below walks the list and not the
    // count.
    auto* array = static_cast<DeviceInformation*>(calloc(m_dwCount, sizeof(DeviceInformation)));
    if (array == nullptr) return;
    DeviceInformation* entry = array;
    for (const CScannerManagerItem* item = m_pFirst; item != nullptr; item = item->pNext)
        ToDeviceInformation(item->DeviceInformation, entry++);
    *list = array;
    *count = m_dwCount;
}

// Finds the item that holds exactly this pair; two pointers from different items give false.
// `output` needs the full size of szDeviceName, as it is cleared first even when nothing is found.
bool CScannerManager::FillDeviceName(const IoObject* io, const CScanner* scanner, char* output) const {
    memset(output, 0, sizeof HvDrvDeviceInformation::szDeviceName);
    for (const CScannerManagerItem* item = m_pFirst; item != nullptr; item = item->pNext) {
        if (item->pIo != io || item->pScanner != scanner) continue;
        HvDrvDeviceInformation record = item->DeviceInformation;
        CDeviceDescription::FillDeviceName(&record);
        memcpy(output, record.szDeviceName, sizeof record.szDeviceName);
        return true;
    }
    return false;
}

}  // namespace classic
