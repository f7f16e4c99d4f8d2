/*
 * Builds rows of a device table and checks a device record against them by USB ids and, where both
 * sides carry one, by serial number. The search goes through the DeviceConfigurationArray pointer,
 * so a test that repoints it changes later matches until it puts the pointer back. A table must
 * end with a zeroed row, as its link type is what stops the search.
 */
#include "TestDeviceTable.h"

#include <cstring>

TestDeviceDescription TestUsbRow(const char* model, uint16_t vendor, uint16_t product) {
    TestDeviceDescription row;
    memset(&row, 0, sizeof row);
    strncpy(row.szModelName, model, sizeof row.szModelName - 1);
    row.Description.Usb.wVID = vendor;
    row.Description.Usb.wPID = product;
    row.LinkType = kLinkTypeUsb;
    return row;
}

TestDeviceDescription TestEndRow() {
    TestDeviceDescription row;
    memset(&row, 0, sizeof row);
    return row;
}

namespace {
const TestDeviceDescription kRows[] = {TestUsbRow("CTestModel", kTestVendorId, kTestProductId), TestEndRow()};
}  // namespace

const TestDeviceDescription* DeviceConfigurationArray = kRows;

bool MatchDefaultDeviceArray(HvDrvDeviceInformation* info) {
    for (const TestDeviceDescription* row = DeviceConfigurationArray; row->LinkType != kLinkTypeNone; ++row) {
        // An empty serial on either side matches any serial; two differing ones rule out this row
        // only.
        if (row->szSerialNumber[0] != '\0' && info->szSerialNumber[0] != '\0' &&
            strcmp(row->szSerialNumber, info->szSerialNumber) != 0) {
            continue;
        }
        // USB and virtual links count as one kind, so a virtual record can match a USB row.
        bool usbRecord = info->LinkType == kLinkTypeUsb || info->LinkType == kLinkTypeVirtual;
        bool usbRow = row->LinkType == kLinkTypeUsb || row->LinkType == kLinkTypeVirtual;
        if (usbRecord && usbRow && row->Description.Usb.wVID == info->Description.Usb.wVID &&
            row->Description.Usb.wPID == info->Description.Usb.wPID) {
            return true;
        }
    }
    return false;
}
