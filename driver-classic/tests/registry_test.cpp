// The device registry over a scripted transport table: names, the serial filter, the order of two
// devices, selection and the no-scanner answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClassicInterface.h"
#include "ScriptedIo.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "orlix_usb_ids.h"

namespace {

// What the scripted bus reports. Tests set it before the call that enumerates, and its order is
// the enumeration order.
std::vector<HvDrvDeviceInformation> g_attached;
// Each object Open made, in order of opening, so at(0) is the first device opened in the test. The
// fixture clears these pointers without deleting the objects.
std::vector<ScriptedIo*> g_opened;

// Fields not set here stay zero, so the model name and device name are empty.
HvDrvDeviceInformation Record(uint16_t pid, const char* serial) {
    HvDrvDeviceInformation r{};
    r.LinkType = kLinkTypeUsb;
    r.Description.Usb.wVID = ORLIX_USB_VENDOR_ID;
    r.Description.Usb.wPID = pid;
    snprintf(r.szSerialNumber, sizeof r.szSerialNumber, "%s", serial);
    snprintf(r.szVendorName, sizeof r.szVendorName, "%s", "ORLIX");
    return r;
}

bool List(HvDrvDeviceInformation** list, uint32_t* count) {
    *count = static_cast<uint32_t>(g_attached.size());
    *list = nullptr;
    // An empty bus is a success with a null list and count 0, not a failure.
    if (g_attached.empty()) return true;
    *list = new HvDrvDeviceInformation[g_attached.size()];
    std::copy(g_attached.begin(), g_attached.end(), *list);
    return true;
}

classic::IoObject* Open(HvDrvDeviceInformation* info) {
    auto* io = new ScriptedIo();
    io->InitializeDevice(info);
    // Byte 4 of INQUIRY data counts the bytes after the first five: 165 - 5 = 160.
    std::vector<uint8_t> inquiry(165, 0);
    inquiry[4] = 160;
    io->Script(classic::kOpInquiry, {0, inquiry, false});
    g_opened.push_back(io);
    return io;
}

// The table carries no count; the null pair marks its end.
const classic::IoObjectRow kScripted[] = {{List, Open}, {nullptr, nullptr}};

class ClassicRegistry : public ::testing::Test {
  protected:
    // The scripted table must be in place before InitializeDriver, so that no real transport is
    // asked. The target name is global and would otherwise carry a selection over from an earlier
    // test.
    void SetUp() override {
        saved_ = classic::IoObjects;
        classic::IoObjects = kScripted;
        g_attached.clear();
        g_opened.clear();
        classic::szTargetDeviceName[0] = '\0';
        ASSERT_TRUE(InitializeDriver());
    }
    // The driver is shut down while the scripted table is still installed; only then does the
    // saved one return.
    void TearDown() override {
        TerminateDriver();
        classic::IoObjects = saved_;
        classic::szTargetDeviceName[0] = '\0';
    }
    std::vector<std::string> Names(uint32_t mode) {
        void* list = nullptr;
        // Starts at 99 so that a count of 0 must have been written by GetDeviceList.
        uint32_t count = 99;
        EXPECT_TRUE(GetDeviceList(&list, &count, mode));
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            const auto& d = static_cast<const DeviceInformation*>(list)[i];
            // The names are copied into strings because the list is destroyed before returning.
            names.push_back(d.szDeviceName);
            EXPECT_EQ(d.LinkType, 1u);
        }
        DestroyDeviceList(list);
        return names;
    }
    uint64_t StatusEx() {
        uint64_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        return code;
    }
    const classic::IoObjectRow* saved_ = nullptr;
};

// Taken from the driver's own first configuration entry, so the tests follow the table instead of
// fixing a product ID.
const uint16_t kOwnPid = classic::DeviceConfigurationArray[0].Description.Usb.wPID;

// The name without a serial; listed devices add ":" and their serial. Product 0x0301 gives a name
// ending in ":0x0301".
std::string UsbName(uint16_t pid) {
    char name[64];
    snprintf(name, sizeof name, "usb:0x%04X:0x%04X", ORLIX_USB_VENDOR_ID, pid);
    return name;
}

}  // namespace

TEST_F(ClassicRegistry, ListsSupportedAndAttachedDevices) {
    // Mode 1 lists supported models, so it answers with nothing attached and without a serial.
    EXPECT_EQ(Names(1), std::vector<std::string>{UsbName(kOwnPid)});
    EXPECT_TRUE(Names(0).empty());  // no scanner: TRUE and count 0
    EXPECT_TRUE(Names(7).empty());
    g_attached = {Record(kOwnPid, "SN-B"), Record(0x0999, "SN-X"), Record(kOwnPid, "SN-A")};
    // Attachment order is kept, SN-B before SN-A, and the unregistered product 0x0999 is left out.
    EXPECT_EQ(Names(0), (std::vector<std::string>{UsbName(kOwnPid) + ":SN-B", UsbName(kOwnPid) + ":SN-A"}));
    EXPECT_TRUE(g_opened.size() == 2u);  // only the registered model's devices are opened
}

TEST_F(ClassicRegistry, NoScannerGivesTheNoScannerWords) {
    EXPECT_FALSE(InitializeScanner());
    EXPECT_EQ(StatusEx(), 2019u);
    g_attached = {Record(kOwnPid, "SN-A")};
    EXPECT_FALSE(SelectDevice((UsbName(kOwnPid) + ":OTHER").c_str()));  // the manager holds no device
    EXPECT_EQ(StatusEx(), 2019u);
    // Clears the target so that the next InitializeScanner is not tied to the ":OTHER" name just
    // asked for.
    classic::szTargetDeviceName[0] = '\0';
    EXPECT_TRUE(InitializeScanner());
    EXPECT_FALSE(SelectDevice((UsbName(kOwnPid) + ":OTHER").c_str()));
    EXPECT_EQ(StatusEx(), 2019u);
}

// Two devices in enumeration order; the empty name selects the first; the serial filter looks inside
// the fourth token; selecting the selected device sends nothing.
TEST_F(ClassicRegistry, SelectsByNameAndSerial) {
    g_attached = {Record(kOwnPid, "SN-B"), Record(kOwnPid, "SN-A")};
    ASSERT_TRUE(InitializeScanner());
    char name[256];
    ASSERT_TRUE(GetOperatingDeviceName(name, sizeof name));
    EXPECT_EQ(std::string(name), UsbName(kOwnPid) + ":SN-B");
    ScriptedIo* first = g_opened.at(0);
    ScriptedIo* second = g_opened.at(1);
    // Baseline for the check that selecting the current device again adds no command.
    const size_t sent = first->commands.size();
    EXPECT_GE(sent, 2u);  // the INQUIRY of the open
    EXPECT_TRUE(SelectDevice((UsbName(kOwnPid) + ":SN-B").c_str()));
    EXPECT_EQ(first->commands.size(), sent);  // already selected: nothing sent
    // The device's serial is searched for inside the given token, not the reverse: "XXSN-AYY"
    // contains "SN-A".
    EXPECT_TRUE(SelectDevice((UsbName(kOwnPid) + ":XXSN-AYY").c_str()));
    EXPECT_GE(second->commands.size(), 2u);
    // A buffer of 12 holds 11 characters and the terminator, so the name is cut rather than
    // refused.
    ASSERT_TRUE(GetOperatingDeviceName(name, 12));
    EXPECT_EQ(std::string(name), UsbName(kOwnPid).substr(0, 11));
    EXPECT_FALSE(SelectDevice((UsbName(kOwnPid) + ":SN-C").c_str()));
    EXPECT_EQ(StatusEx(), 2019u);
    uint8_t code = 0;
    GetScannerStatus(nullptr, nullptr, nullptr, &code);
    // The older status call returns a single byte, so the same no-scanner state reads 129 here and
    // 2019 in the extended call.
    EXPECT_EQ(code, 129);
    EXPECT_TRUE(SelectDevice(""));
    ASSERT_TRUE(GetOperatingDeviceName(name, sizeof name));
    EXPECT_EQ(std::string(name), UsbName(kOwnPid) + ":SN-B");
}

TEST_F(ClassicRegistry, NameSelectedBeforeInitializeScanner) {
    g_attached = {Record(kOwnPid, "SN-B"), Record(kOwnPid, "SN-A")};
    // Before any InitializeScanner the call succeeds without checking the name against a device.
    // InitializeScanner then applies it, which is why SN-A wins over the first device, SN-B.
    EXPECT_TRUE(SelectDevice((UsbName(kOwnPid) + ":SN-A").c_str()));
    EXPECT_TRUE(g_opened.empty());  // only stored
    ASSERT_TRUE(InitializeScanner());
    char name[256];
    GetOperatingDeviceName(name, sizeof name);
    EXPECT_EQ(std::string(name), UsbName(kOwnPid) + ":SN-A");
}

// The transport word ignores case, and IDs may be hexadecimal or decimal: 16202 is 0x3F4A and 769
// is 0x0301. An unknown transport gives link type 0 and matches nothing. A name without a serial
// accepts any device of that product.
TEST(ClassicDeviceNames, DescriptionsFromNamesMatchRecords) {
    struct Case {
        const char* name;
        uint32_t linkType;
        uint16_t pid;
        const char* serialOfRecord;
        bool matches;
    } cases[] = {
        {"usb:0x3F4A:0x0301", 1, 0x0301, "ABC", true},
        {"USB:0x3F4A:0x0301:xxABCxx", 1, 0x0301, "ABC", true},
        {"usb:0x3F4A:0x0301:ABD", 1, 0x0301, "ABC", false},
        {"usb:0x3F4A:0x0301:ABD", 1, 0x0301, "", true},  // a device without serial matches any filter
        {"usb:16202:769", 1, 0x0301, "", true},          // decimal IDs
        {"usb:0x3F4A:0x0302", 1, 0x0301, "", false},
        {"nonsense:1:2", 0, 0x0301, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const classic::CDeviceDescription d(c.name);
        EXPECT_EQ(d.LinkType, c.linkType);
        HvDrvDeviceInformation r{};
        r.LinkType = kLinkTypeUsb;
        r.Description.Usb.wVID = 0x3F4A;
        r.Description.Usb.wPID = c.pid;
        snprintf(r.szSerialNumber, sizeof r.szSerialNumber, "%s", c.serialOfRecord);
        EXPECT_EQ(d.CheckMatch(&r), c.matches);
    }
    // The second token is empty here; the third becomes the vendor and the fifth the serial.
    const classic::CDeviceDescription v("virtual::first:second:SER");
    EXPECT_EQ(v.LinkType, kLinkTypeVirtual);
    EXPECT_STREQ(v.Description.Scsi.szScsiVendor, "first");
    EXPECT_STREQ(v.szSerialNumber, "SER");
    char text[64];
    // The returned length leaves out the terminator: 13 for "Virtual first".
    EXPECT_EQ(v.GetDescriptionString(text, sizeof text), strlen("Virtual first"));
    HvDrvDeviceInformation tcp{};
    tcp.LinkType = kLinkTypeTcpIp;
    // The address is printed from the highest byte down: C0, A8, 01, 05 become 192.168.1.5.
    tcp.Description.TcpIp.dwAddress = 0xC0A80105;
    tcp.Description.TcpIp.wPort = 9100;
    snprintf(tcp.szVendorName, sizeof tcp.szVendorName, "%s", "V");
    snprintf(tcp.szModelName, sizeof tcp.szModelName, "%s", "M");
    // Builds the name from the record's other fields and stores it in the same record, so they
    // must be filled first.
    classic::CDeviceDescription::FillDeviceName(&tcp);
    EXPECT_STREQ(tcp.szDeviceName, "tcpip:192.168.1.5:9100:V:M");
}
