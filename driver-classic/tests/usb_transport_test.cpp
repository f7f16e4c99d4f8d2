// The classic command layer over CUsbIO, the real libusb and virtual scanners, under vscan-run with
// "classic1" and "classic2" (ModelAE, the build's model), "gone" (ModelAE, unplugged at its first READ)
// and "other-model" (ModelBI): what the transport makes of the devices' answers, the USB reset before
// enumeration and before opening, and the device registry on the attached devices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ClassicInterface.h"
#include "Journal.h"
#include "TempDir.h"
#include "driver-classic/log/ClassicLog.h"
#include "driver-classic/transport/UsbIO.h"
#include "driver/log/dbg.h"
#include "driver/tests/LogFolder.h"
#include "driver/tests/VscanJournal.h"
#include "orlix_usb_ids.h"

namespace {

std::vector<std::string> Events(const std::string& device) {
    return JournalEvents(device);
}

HvDrvDeviceInformation Record(const char* serial) {
    HvDrvDeviceInformation record;
    memset(&record, 0, sizeof record);
    record.LinkType = kLinkTypeUsb;
    record.Description.Usb.wVID = ORLIX_USB_VENDOR_ID;
    record.Description.Usb.wPID = ORLIX_USB_PID_MODELAE;
    snprintf(record.szSerialNumber, sizeof record.szSerialNumber, "%s", serial);
    return record;
}

// The log on at level 1, unbuffered, into the test's folder; the reset configuration as given.
class ClassicUsb : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run"; }
    void TearDown() override { classic::TerminateDbg(); }
    void Write(const std::string& name, const std::string& text) { folder_.Write(name, text); }
    std::unique_ptr<classic::IoObject> Open(const char* serial) {
        classic::InitializeDbg();
        HvDrvDeviceInformation record = Record(serial);
        return std::unique_ptr<classic::IoObject>(classic::CUsbIO::Create(&record));
    }
    std::string Log() const { return folder_.Log(); }

    LogFolder folder_{"HVLLD.conf", "none.conf"};
};

}  // namespace

TEST_F(ClassicUsb, CheckConditionIsFollowedByRequestSense) {
    auto io = Open("CL0001");
    ASSERT_NE(io, nullptr);
    EXPECT_FALSE(io->ReserveUnit());
    EXPECT_EQ(io->m_dwLongStatus, 3305u);
    EXPECT_EQ(io->GetStatus(), 103u);
    EXPECT_STREQ(io->GetDescription(), "Paper Jam");
    // The REQUEST SENSE that the device answered with status 2 counted as done.
    const std::vector<vscan::JournalEntry> journal = JournalOf("classic1");
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].cdb[0], 0x16);
    EXPECT_EQ(journal[0].status, vscan::Bytes{2});
    EXPECT_EQ(journal[1].cdb[0], 0x03);
    EXPECT_EQ(journal[1].cdb[4], 22);
    EXPECT_EQ(journal[1].status, vscan::Bytes{2});
    EXPECT_EQ(journal[1].cdbLength, 10);
}

TEST_F(ClassicUsb, UndefinedStatusIsASystemError) {
    auto io = Open("CL0001");
    ASSERT_NE(io, nullptr);
    EXPECT_FALSE(io->TestUnit());
    EXPECT_EQ(io->m_dwLongStatus, 2023u);
    EXPECT_EQ(io->GetStatus(), 250u);
    EXPECT_NE(Log().find("Status return 1, undefined value"), std::string::npos);
}

TEST_F(ClassicUsb, UnpluggedDeviceFailsEveryCommand) {
    auto io = Open("CL0001");
    ASSERT_NE(io, nullptr);
    EXPECT_FALSE(io->ObjectPosition(1));
    EXPECT_EQ(io->m_dwLongStatus, 2023u);
    uint8_t block[36];
    EXPECT_FALSE(io->ReleaseUnit(0));
    EXPECT_EQ(io->m_dwLongStatus, 2023u);
    EXPECT_FALSE(io->Inquiry(block, sizeof block));
    EXPECT_EQ(io->m_dwLongStatus, 2023u);
}

TEST_F(ClassicUsb, InquiryAndButtonsComeFromTheDevice) {
    auto io = Open("CL0002");
    ASSERT_NE(io, nullptr);
    uint8_t block[166] = {};
    ASSERT_TRUE(io->Inquiry(block, sizeof block));
    const std::vector<vscan::JournalEntry> journal = JournalOf("classic2");
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].cdb[4], 165);  // 160 announced + the header, below the 166 asked
    EXPECT_EQ(block[4], 160);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 8), 5), "ORLIX");
    EXPECT_EQ(block[165], 0);
    uint8_t buttons[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(io->GetButtonStatus(buttons));  // classic2 has no report: 70 ms and zeros
    EXPECT_EQ(std::vector<uint8_t>(buttons, buttons + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 9}));
    auto first = Open("CL0001");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->GetButtonStatus(buttons));
    EXPECT_EQ(std::vector<uint8_t>(buttons, buttons + 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ClassicUsb, OtherSerialIsNotOpened) {
    EXPECT_EQ(Open("CL0009"), nullptr);
    HvDrvDeviceInformation record = Record("CL0009");
    classic::CUsbIO io;
    EXPECT_FALSE(io.InitializeDevice(&record));
    EXPECT_EQ(io.m_dwLongStatus, 2019u);
}

// With ResetUSB 1 opening resets every device of the build's model first, once each; another model's
// device is never reset. Without the file nothing is reset.
TEST_F(ClassicUsb, ResetPassBeforeOpening) {
    Write("HVLLD.conf", "ResetUSB 1\nResetUSBTimeout 1\n");
    auto io = Open("CL0002");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(dwResetUSB, 1u);
    EXPECT_EQ(Events("classic1"), std::vector<std::string>{"reset"});
    EXPECT_EQ(Events("other-model"), std::vector<std::string>{});
    ASSERT_TRUE(io->TestUnit());
    EXPECT_EQ(Events("classic2"), (std::vector<std::string>{"reset", "00"}));
    EXPECT_NE(Log().find(" Reset device 0 USB ID="), std::string::npos);
}

TEST_F(ClassicUsb, NoResetWithoutTheFile) {
    auto io = Open("CL0002");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(dwResetUSB, 0u);
    ASSERT_TRUE(io->TestUnit());
    EXPECT_EQ(Events("classic1"), std::vector<std::string>{});
    EXPECT_EQ(Events("classic2"), std::vector<std::string>{"00"});
}

// Two open devices share the library's one libusb context: closing one leaves it to the other.
TEST_F(ClassicUsb, ClosingOneDeviceLeavesTheContextToTheOther) {
    auto first = Open("CL0001");
    auto second = Open("CL0002");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first.reset();
    EXPECT_TRUE(second->TestUnit());
    EXPECT_EQ(Events("classic2"), std::vector<std::string>{"00"});
}

// The registry on the attached devices: the build model's three listed with their serials (the reset
// pass before the enumeration, none for the other model), the empty name the first of them, selection
// by serial, the selected device selected again without a command, an absent serial 129 / 2019, and a
// device that goes away while it is opened 250 / 2023.
TEST_F(ClassicUsb, RegistryListsAndSelectsAttachedDevices) {
    Write("HVLLD.conf", "ResetUSB 1\nResetUSBTimeout 1\n");
    void* list = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(GetDeviceList(&list, &count, 0));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(static_cast<DeviceInformation*>(list)[i].szDeviceName);
    DestroyDeviceList(list);
    char prefix[32];
    snprintf(prefix, sizeof prefix, "usb:0x%04X:0x%04X:", ORLIX_USB_VENDOR_ID, ORLIX_USB_PID_MODELAE);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted,
              (std::vector<std::string>{prefix + std::string("CL0001"), prefix + std::string("CL0002"),
                                        prefix + std::string("GN0001")}));
    EXPECT_EQ(Events("other-model"), std::vector<std::string>{});
    EXPECT_EQ(Events("classic2").front(), "reset");
    const std::string first = names[0];
    const std::string working = names[0].find("GN0001") != std::string::npos ? names[1] : names[0];
    ASSERT_TRUE(InitializeDriver());
    ASSERT_TRUE(SelectDevice(working.c_str()));  // before InitializeScanner: only stored
    ASSERT_TRUE(InitializeScanner());
    char name[256];
    GetOperatingDeviceName(name, sizeof name);
    EXPECT_EQ(std::string(name), working);
    const std::string device = working.find("CL0001") != std::string::npos ? "classic1" : "classic2";
    const size_t commands = JournalOf(device).size();
    EXPECT_GE(commands, 3u);  // INQUIRY header and block, the non-volatile block
    EXPECT_TRUE(SelectDevice(working.c_str()));
    EXPECT_EQ(JournalOf(device).size(), commands);
    EXPECT_FALSE(SelectDevice((prefix + std::string("CL0009")).c_str()));
    uint64_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2019u);
    EXPECT_FALSE(SelectDevice((prefix + std::string("GN0001")).c_str()));
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2023u);
    uint8_t shortCode = 0;
    GetScannerStatus(nullptr, nullptr, nullptr, &shortCode);
    EXPECT_EQ(shortCode, 250);
    // The empty name: the first listed (already selected when that is the device that went away).
    EXPECT_TRUE(SelectDevice(""));
    GetOperatingDeviceName(name, sizeof name);
    EXPECT_EQ(std::string(name), first);
    TerminateDriver();
}
