/*
 * Matches an attached device's record against a row of the device table and turns link types, ids
 * and strings into text. The constructors reset a row through Clear and then fill the part of
 * Description that belongs to its link type: USB ids or SCSI strings. CheckMatch compares such a
 * row with a record, and GetDescriptionString describes the row itself. FillDeviceName is static
 * and works from the record alone, so it needs no matching row.
 */
#include "device/CDeviceDescription.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

// Gives a row with link type kLinkTypeNone, model class "?" and a null factory.
CDeviceDescription::CDeviceDescription() {
    Clear(kLinkTypeNone, nullptr, nullptr);
}

CDeviceDescription::CDeviceDescription(uint32_t linkType, const char* name, ScannerFactory factory,
                                       uint16_t vendorId, uint16_t productId) {
    // Clear has to run before the ids are stored, since it zeroes the whole Description.
    Clear(linkType, name, factory);
    Description.Usb.wVID = vendorId;
    Description.Usb.wPID = productId;
}

CDeviceDescription::CDeviceDescription(uint32_t linkType, const char* name, ScannerFactory factory,
                                       uint16_t vendorId, uint16_t productId, uint16_t vendorId2,
                                       uint16_t productId2)
    : CDeviceDescription(linkType, name, factory, vendorId, productId) {
    // The delegated constructor has already cleared the row and set the first id pair, so only the
    // second pair is left to store.
    Description.Usb.wVID2 = vendorId2;
    Description.Usb.wPID2 = productId2;
}

CDeviceDescription::CDeviceDescription(uint32_t linkType, const char* name, ScannerFactory factory,
                                       const char* vendor, const char* product) {
    Clear(linkType, name, factory);
    // A null string leaves the field empty, as Clear left it. For a TCP/IP row an empty vendor
    // means that CheckMatch accepts any vendor. Longer strings are cut to the field and still end
    // in a zero.
    if (vendor != nullptr)
        snprintf(Description.Scsi.szScsiVendor, sizeof Description.Scsi.szScsiVendor, "%s", vendor);
    if (product != nullptr)
        snprintf(Description.Scsi.szScsiProduct, sizeof Description.Scsi.szScsiProduct, "%s", product);
}

void CDeviceDescription::Clear(uint32_t linkType, const char* name, ScannerFactory factory) {
    memset(szModelClass, 0, sizeof szModelClass);
    snprintf(szModelClass, sizeof szModelClass, "%s", name != nullptr ? name : "?");
    memset(&Description, 0, sizeof Description);
    memset(szSerialNumber, 0, sizeof szSerialNumber);
    LinkType = linkType;
    Create = factory;
}

// The record's link type picks the rule, and the row's own type must then fit it. SCSI and
// FireWire records have no case here and so match no row.
bool CDeviceDescription::CheckMatch(const HvDrvDeviceInformation* info) const {
    // Serial numbers decide only when both sides have one. The constructors leave the row's serial
    // empty, so a row matches every unit of its model until a serial is stored in it.
    if (szSerialNumber[0] != '\0' && info->szSerialNumber[0] != '\0' &&
        strncmp(szSerialNumber, info->szSerialNumber, sizeof szSerialNumber) != 0) {
        return false;
    }
    const HvDrvDescription& d = info->Description;
    switch (info->LinkType) {
        case kLinkTypeUsb:
        case kLinkTypeVirtual:
            // USB and virtual links stand in for each other: a virtual record matches a USB row
            // with the same two ids, and the reverse.
            return (LinkType == kLinkTypeUsb || LinkType == kLinkTypeVirtual) &&
                   Description.Usb.wVID == d.Usb.wVID && Description.Usb.wPID == d.Usb.wPID;
        case kLinkTypeDualUsb:
            return LinkType == kLinkTypeDualUsb && Description.Usb.wVID == d.Usb.wVID &&
                   Description.Usb.wPID == d.Usb.wPID && Description.Usb.wVID2 == d.Usb.wVID2 &&
                   Description.Usb.wPID2 == d.Usb.wPID2;
        case kLinkTypeTcpIp: {
            if (LinkType != kLinkTypeTcpIp && LinkType != kLinkTypeVirtual) return false;
            // The extra zero byte ends the string even when the vendor fills its whole field.
            char vendor[sizeof Description.Scsi.szScsiVendor + 1] = {};
            memcpy(vendor, Description.Scsi.szScsiVendor, sizeof Description.Scsi.szScsiVendor);
            // The vendor is compared without regard to case, and the product is not compared at
            // all.
            return vendor[0] == '\0' ||
                   strncasecmp(vendor, info->szVendorName, sizeof info->szVendorName) == 0;
        }
        default:
            return false;
    }
}

void CDeviceDescription::FillDeviceName(HvDrvDeviceInformation* info) {
    char* name = info->szDeviceName;
    const size_t size = sizeof info->szDeviceName;
    const HvDrvDescription& d = info->Description;
    // The record's fields may be filled to the last byte, so each is copied into an array one byte
    // longer before it is printed with %s.
    char serial[sizeof info->szSerialNumber + 1] = {};
    memcpy(serial, info->szSerialNumber, sizeof info->szSerialNumber);
    char vendor[sizeof info->szVendorName + 1] = {};
    memcpy(vendor, info->szVendorName, sizeof info->szVendorName);
    char model[sizeof info->szModelName + 1] = {};
    memcpy(model, info->szModelName, sizeof info->szModelName);
    switch (info->LinkType) {
        case kLinkTypeUsb:
            snprintf(name, size, "usb:0x%04X:0x%04X", d.Usb.wVID, d.Usb.wPID);
            break;
        case kLinkTypeScsi:
        case kLinkTypeFireWire:
            snprintf(name, size, "scsi:%s:%s", vendor, model);
            break;
        case kLinkTypeDualUsb:
            snprintf(name, size, "dualusb:0x%04X:0x%04X:0x%04X:0x%04X", d.Usb.wVID, d.Usb.wPID, d.Usb.wVID2,
                     d.Usb.wPID2);
            break;
        case kLinkTypeTcpIp: {
            // The lowest byte is printed first: 0x04030201 starts with 1 and ends with 4.
            const uint32_t a = d.TcpIp.dwAddress;
            snprintf(name, size, "tcpip:%u.%u.%u.%u:%u:%s:%s", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                     (a >> 24) & 0xFF, d.TcpIp.wPort, vendor, model);
            break;
        }
        case kLinkTypeVirtual:
            snprintf(name, size, "virtual:0x%04X:0x%04X", d.Usb.wVID, d.Usb.wPID);
            break;
        default:
            snprintf(name, size, "???");
            // Returning here keeps the serial number off the name of an unknown link type.
            return;
    }
    if (serial[0] != '\0') {
        // The serial goes over the terminating zero. A name that was cut is at most size - 1 long,
        // so at least one byte of room remains and the subtraction cannot wrap.
        const size_t length = strlen(name);
        snprintf(name + length, size - length, ":%s", serial);
    }
}

// Returns the length of the full text without its terminating zero, as snprintf counts it. A
// result of `size` or more therefore means that the text in the buffer was cut.
size_t CDeviceDescription::GetDescriptionString(char* buffer, size_t size) const {
    const HvDrvDescription& d = Description;
    char vendor[sizeof d.Scsi.szScsiVendor + 1] = {};
    memcpy(vendor, d.Scsi.szScsiVendor, sizeof d.Scsi.szScsiVendor);
    char product[sizeof d.Scsi.szScsiProduct + 1] = {};
    memcpy(product, d.Scsi.szScsiProduct, sizeof d.Scsi.szScsiProduct);
    int n;
    switch (LinkType) {
        case kLinkTypeNone:
            n = snprintf(buffer, size, "None");
            break;
        case kLinkTypeUsb:
            n = snprintf(buffer, size, "USB %04X:%04X", d.Usb.wVID, d.Usb.wPID);
            break;
        case kLinkTypeScsi:
            n = snprintf(buffer, size, "SCSI %s %s", vendor, product);
            break;
        case kLinkTypeFireWire:
            n = snprintf(buffer, size, "Firewire %s %s", vendor, product);
            break;
        case kLinkTypeDualUsb:
            n = snprintf(buffer, size, "Dual USB %04X:%04X+%04X:%04X", d.Usb.wVID, d.Usb.wPID, d.Usb.wVID2,
                         d.Usb.wPID2);
            break;
        case kLinkTypeTcpIp:
            n = snprintf(buffer, size, "TCPIP %s %s", vendor, product);
            break;
        case kLinkTypeVirtual:
            n = snprintf(buffer, size, "Virtual USB %04X:%04X", d.Usb.wVID, d.Usb.wPID);
            break;
        default:
            n = snprintf(buffer, size, "???");
            break;
    }
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// The words equal the prefixes that FillDeviceName writes, with FireWire reported as "scsi", so
// the two switches must be changed together.
const char* CDeviceDescription::InterfaceText(uint32_t linkType) {
    switch (linkType) {
        case kLinkTypeUsb:
            return "usb";
        case kLinkTypeScsi:
        case kLinkTypeFireWire:
            return "scsi";
        case kLinkTypeDualUsb:
            return "dualusb";
        case kLinkTypeTcpIp:
            return "tcpip";
        case kLinkTypeVirtual:
            return "virtual";
        default:
            return "???";
    }
}
