/*
 * Runs CDeviceDescription through tables of cases: which device records a description row accepts,
 * which device name is written into a record, and which text a row gives for itself. Record builds
 * a zeroed record with a case's ids and serial, and the tests then fill in what a link type needs
 * beyond that. The rows are built once and shared by several cases, while each case holds its own
 * record. Besides USB, virtual, dual USB and TCP/IP links, the tables hold link types that match
 * nothing or get no proper name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/CDeviceDescription.h"

namespace {

HvDrvDeviceInformation Record(uint32_t linkType, uint16_t vendor, uint16_t product, const char* serial) {
    HvDrvDeviceInformation info;
    // Zeroing makes every string empty and every id 0, so a field that a case leaves alone
    // compares as empty and not as stack garbage.
    memset(&info, 0, sizeof info);
    info.LinkType = linkType;
    info.Description.Usb.wVID = vendor;
    info.Description.Usb.wPID = product;
    snprintf(info.szSerialNumber, sizeof info.szSerialNumber, "%s", serial);
    return info;
}

}  // namespace

TEST(DeviceDescription, MatchesByLinkTypeIdsAndSerial) {
    CDeviceDescription usb(kLinkTypeUsb, "CModelX", nullptr, 0x3F4A, 0x0201);
    CDeviceDescription withSerial(kLinkTypeUsb, "CModelX", nullptr, 0x3F4A, 0x0201);
    // The constructor arguments used here carry no serial, so it is written into the row
    // afterwards.
    snprintf(withSerial.szSerialNumber, sizeof withSerial.szSerialNumber, "Y");
    CDeviceDescription dual(kLinkTypeDualUsb, "CModelX", nullptr, 0x3F4A, 0x0201, 0x3F4A, 0x0202);
    CDeviceDescription tcp(kLinkTypeTcpIp, "CModelX", nullptr, "ORLIX", "ModelDA");
    CDeviceDescription anyTcp(kLinkTypeTcpIp, "CModelX", nullptr, "", "");

    HvDrvDeviceInformation dualRecord = Record(kLinkTypeDualUsb, 0x3F4A, 0x0201, "");
    dualRecord.Description.Usb.wVID2 = 0x3F4A;
    dualRecord.Description.Usb.wPID2 = 0x0202;
    HvDrvDeviceInformation tcpRecord = Record(kLinkTypeTcpIp, 0, 0, "");
    // The row spells the vendor in capitals and must still match. szModelName stays empty although
    // the row was built with "ModelDA", so an empty model in the record does not prevent a match.
    snprintf(tcpRecord.szVendorName, sizeof tcpRecord.szVendorName, "orlix");
    HvDrvDeviceInformation otherTcp = tcpRecord;
    // Differs from tcpRecord in the vendor alone, so a refusal by the tcp row can have no other
    // cause.
    snprintf(otherTcp.szVendorName, sizeof otherTcp.szVendorName, "OTHER");

    struct Case {
        const char* what;
        // A reference, so the rows declared above must outlive this table.
        const CDeviceDescription& row;
        HvDrvDeviceInformation record;
        bool match;
    } cases[] = {
        {"usb record, empty serials", usb, Record(kLinkTypeUsb, 0x3F4A, 0x0201, ""), true},
        {"any serial matches a row without one", usb, Record(kLinkTypeUsb, 0x3F4A, 0x0201, "X"), true},
        {"serial X against row Y", withSerial, Record(kLinkTypeUsb, 0x3F4A, 0x0201, "X"), false},
        {"serial Y against row Y", withSerial, Record(kLinkTypeUsb, 0x3F4A, 0x0201, "Y"), true},
        {"other product", usb, Record(kLinkTypeUsb, 0x3F4A, 0x0202, ""), false},
        {"virtual record", usb, Record(kLinkTypeVirtual, 0x3F4A, 0x0201, ""), true},
        {"dual record, all four ids", dual, dualRecord, true},
        {"dual record against a usb row", usb, dualRecord, false},
        {"tcpip vendor in other case", tcp, tcpRecord, true},
        {"tcpip other vendor", tcp, otherTcp, false},
        {"tcpip row without vendor", anyTcp, otherTcp, true},
        {"scsi records match nothing", usb, Record(kLinkTypeScsi, 0x3F4A, 0x0201, ""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.row.CheckMatch(&c.record), c.match) << c.what;
}

TEST(DeviceDescription, DeviceNames) {
    HvDrvDeviceInformation tcp = Record(kLinkTypeTcpIp, 0, 0, "");
    tcp.Description.TcpIp.dwAddress = 0x0A01A8C0;  // lowest byte first: 192.168.1.10
    tcp.Description.TcpIp.wPort = 8080;
    snprintf(tcp.szVendorName, sizeof tcp.szVendorName, "ORLIX");
    snprintf(tcp.szModelName, sizeof tcp.szModelName, "ModelDA");
    struct Case {
        HvDrvDeviceInformation record;
        const char* name;
    } cases[] = {
        {Record(kLinkTypeUsb, 0x3f4a, 0x02ab, ""), "usb:0x3F4A:0x02AB"},
        {Record(kLinkTypeUsb, 0x3F4A, 0x0201, "VS0001"), "usb:0x3F4A:0x0201:VS0001"},
        {Record(kLinkTypeVirtual, 0x3F4A, 0x0201, ""), "virtual:0x3F4A:0x0201"},
        {tcp, "tcpip:192.168.1.10:8080:ORLIX:ModelDA"},
        {Record(7, 0x3F4A, 0x0201, "VS0001"), "???"},
    };
    for (Case& c : cases) {
        CDeviceDescription::FillDeviceName(&c.record);
        EXPECT_STREQ(c.record.szDeviceName, c.name);
    }
}

TEST(DeviceDescription, DescriptionTexts) {
    char text[64];
    CDeviceDescription usb(kLinkTypeUsb, "CModelX", nullptr, 0x3F4A, 0x0201);
    // The result is the length without the terminator: 13 here, four characters for "USB " and
    // nine for the ids.
    EXPECT_EQ(usb.GetDescriptionString(text, sizeof text), strlen("USB 3F4A:0201"));
    EXPECT_STREQ(text, "USB 3F4A:0201");
    // A row built without arguments is still readable: its class is "?", the same mark that a null
    // class name gets below.
    CDeviceDescription none;
    none.GetDescriptionString(text, sizeof text);
    EXPECT_STREQ(text, "None");
    EXPECT_STREQ(none.szModelClass, "?");
    CDeviceDescription unnamed(kLinkTypeUsb, nullptr, nullptr, 1, 2);
    EXPECT_STREQ(unnamed.szModelClass, "?");
}
