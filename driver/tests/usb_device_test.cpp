// CUsbIO through the real libusb against virtual scanners, under vscan-run with "scanner1"
// (DRV0001), "scanner2" (DRV0002, with scripted faults) and a foreign device: what the transport
// sends and reads must be what the devices' journals record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "Journal.h"
#include "TestDeviceTable.h"
#include "VirtualScannerRecord.h"
#include "VscanJournal.h"
#include "device/CScannerManager.h"
#include "orlix_usb_ids.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

// The two bytes differ, so a swapped byte order shows up: on the wire the id must read 0x0A, 0x0B.
constexpr uint16_t kId = 0x0A0B;
const OrlixUsbModel& kModel = kOrlixUsbModels[0];

using vscan::Bytes;
using vscan::JournalEntry;

// Pads the given leading bytes with zeros to a full command block, so tests list just the bytes
// that matter. The list must not be longer than kCommandBlockSize.
Bytes Block(std::initializer_list<int> bytes) {
    Bytes block(kCommandBlockSize, 0);
    size_t i = 0;
    for (int b : bytes) block[i++] = static_cast<uint8_t>(b);
    return block;
}

Bytes CdbOf(const JournalEntry& entry) {
    return Bytes(entry.cdb.begin(), entry.cdb.end());
}

// A status reply is the control id, high byte first, followed by the status byte: 0 for good, 2
// for a check condition.
const Bytes kGood = {kId >> 8, kId & 0xFF, 0};
const Bytes kCheckCondition = {kId >> 8, kId & 0xFF, 2};

class UsbDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        // One row for the scanner model and an end row replace the build's own table, so the
        // foreign device has no row to match.
        table_[0] = TestUsbRow(kModel.driverClass, kModel.vendorId, kModel.productId);
        table_[1] = TestEndRow();
        saved_ = DeviceConfigurationArray;
        DeviceConfigurationArray = table_;
        // Has to come before Open: an IoObject copies the id into its command blocks when it is
        // constructed, and a later change does not reach it.
        CScannerManager::SetCtrlID(kId);
    }
    void TearDown() override {
        // The table pointer is global and table_ dies with the fixture, so the old pointer must go
        // back.
        DeviceConfigurationArray = saved_;
        CScannerManager::SetCtrlID(0);
    }

    std::unique_ptr<IoObject> Open(const char* serial) {
        HvDrvDeviceInformation record = VirtualScannerRecord(serial);
        return std::unique_ptr<IoObject>(CUsbIO::Create(&record));
    }

    TestDeviceDescription table_[2];
    const TestDeviceDescription* saved_ = nullptr;
};

TEST_F(UsbDevice, DeviceListHoldsTheTwoScanners) {
    HvDrvDeviceInformation* list = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(CUsbIO::GetDeviceList(&list, &count));
    // Takes over the array, so it is freed even when a later assertion leaves the test early.
    std::unique_ptr<HvDrvDeviceInformation[]> owned(list);
    ASSERT_EQ(count, 2u);
    std::vector<std::string> serials;
    for (uint32_t i = 0; i < count; ++i) {
        const HvDrvDeviceInformation& r = list[i];
        serials.push_back(r.szSerialNumber);
        EXPECT_STREQ(r.szDeviceSerial, r.szSerialNumber);
        EXPECT_STREQ(r.szVendorName, kModel.manufacturer);
        EXPECT_STREQ(r.szModelName, kModel.product);
        EXPECT_EQ(r.LinkType, kLinkTypeUsb);
        EXPECT_EQ(r.Description.Usb.wVID, kModel.vendorId);
        EXPECT_EQ(r.Description.Usb.wPID, kModel.productId);
        EXPECT_EQ(r.wReserved, 0);
    }
    // The order in which the bus lists the scanners is not fixed, so the serials are sorted before
    // the comparison.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"DRV0001", "DRV0002"}));
    // Enumeration opens each scanner briefly and sends it no command.
    EXPECT_TRUE(JournalOf("scanner1").empty());
}

TEST_F(UsbDevice, OpenBySerialPicksThatScanner) {
    std::unique_ptr<IoObject> second = Open("DRV0002");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->m_szPortType, "USB");
    // A command leaves an entry in the journal of the scanner that received it, which shows which
    // one was opened.
    EXPECT_TRUE(second->ReserveUnit(0));
    EXPECT_EQ(JournalOf("scanner2").size(), 1u);
    EXPECT_TRUE(JournalOf("scanner1").empty());

    HvDrvDeviceInformation nobody = VirtualScannerRecord("DRV9999");
    CUsbIO closed;
    EXPECT_FALSE(closed.InitializeDevice(&nobody));
    EXPECT_EQ(closed.m_lLongStatus, -2019);
}

TEST_F(UsbDevice, EmptySerialOpensTheFirstListed) {
    HvDrvDeviceInformation* list = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(CUsbIO::GetDeviceList(&list, &count));
    // The serial is copied out here because the list is deleted on the next line.
    std::string first = list[0].szSerialNumber;
    delete[] list;
    std::unique_ptr<IoObject> any = Open("");
    ASSERT_NE(any, nullptr);
    EXPECT_TRUE(any->ReleaseUnit(0));
    // The first listed scanner may be either one, so the journal to inspect is chosen from its
    // serial.
    std::string name = first == "DRV0001" ? "scanner1" : "scanner2";
    EXPECT_EQ(JournalOf(name).size(), 1u) << first;
}

TEST_F(UsbDevice, ExchangesMatchTheJournalByteForByte) {
    std::unique_ptr<IoObject> io = Open("DRV0001");
    ASSERT_NE(io, nullptr);
    uint8_t inquiry[512] = {};
    uint8_t calibration[36] = {};
    uint8_t media[8] = {};
    uint8_t raw[4096] = {};
    uint8_t shading[20];
    // Every byte of the two outgoing buffers follows a counting pattern, so shifted or lost bytes
    // would show in the journal.
    for (int i = 0; i < 20; ++i) shading[i] = static_cast<uint8_t>(0xC0 + i);
    uint8_t window[80];
    for (int i = 0; i < 80; ++i) window[i] = static_cast<uint8_t>(i);

    // The order of these calls is the order of the rows in expected[]. The eight calls make nine
    // exchanges, since Inquiry first asks for 5 bytes to learn the reply's length and then reads
    // the 96 bytes the device announces, although the buffer holds 512.
    ASSERT_TRUE(io->ReserveUnit(0));
    ASSERT_TRUE(io->Inquiry(inquiry, sizeof inquiry));
    ASSERT_TRUE(io->Read(calibration, sizeof calibration, 0x60));
    ASSERT_TRUE(io->Send(shading, sizeof shading, 0x93));
    ASSERT_TRUE(io->SetWindow(window, sizeof window));
    ASSERT_TRUE(io->MediaCheck(media, sizeof media, 1));
    ASSERT_TRUE(io->Read(raw, sizeof raw, 0x9A));
    ASSERT_TRUE(io->ReleaseUnit(0));
    EXPECT_EQ(inquiry[0x59], 0x10);
    // The first two bytes of this reply are the control id, which stays in the caller's buffer.
    EXPECT_EQ(Bytes(calibration, calibration + 10),
              (Bytes{0x0A, 0x0B, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(Bytes(media, media + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(raw[0], 0x5A);  // raw data carries no control id

    // Lengths sit in the command block high byte first, so the 4096-byte read ends in 0x10, 0 at
    // bytes 9 and 10. The 5-byte inquiry can be compared with the final buffer because the second
    // reply starts with the same five bytes. MediaCheck puts its mode in byte 9 and its length in
    // byte 10, hence 1, 8.
    struct Expected {
        Bytes cdb;
        vscan::DataDirection direction;
        Bytes data;
    } expected[] = {
        {Block({0xE6, 0x0A, 0x0B}), vscan::DataDirection::None, {}},
        {Block({0xE2, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 5}), vscan::DataDirection::In,
         Bytes(inquiry, inquiry + 5)},
        {Block({0xE2, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 96}), vscan::DataDirection::In,
         Bytes(inquiry, inquiry + 96)},
        {Block({0xA8, 0x0A, 0x0B, 0, 0x60, 0, 0, 0, 0, 0, 36}), vscan::DataDirection::In,
         Bytes(calibration, calibration + 36)},
        {Block({0xAA, 0x0A, 0x0B, 0, 0x93, 0, 0, 0, 0, 0, 20}), vscan::DataDirection::Out,
         Bytes(shading, shading + 20)},
        {Block({0xE4, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 80}), vscan::DataDirection::Out,
         Bytes(window, window + 80)},
        {Block({0xE8, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 1, 8}), vscan::DataDirection::In,
         Bytes(media, media + 8)},
        {Block({0xA8, 0x0A, 0x0B, 0, 0x9A, 0, 0, 0, 0, 0x10, 0}), vscan::DataDirection::In,
         Bytes(raw, raw + 4096)},
        {Block({0xE7, 0x0A, 0x0B}), vscan::DataDirection::None, {}},
    };
    std::vector<JournalEntry> journal = JournalOf("scanner1");
    // Must stop the test when the sizes differ, because the loop below indexes both arrays by the
    // same counter.
    ASSERT_EQ(journal.size(), std::size(expected));
    for (size_t i = 0; i < journal.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CdbOf(journal[i]), expected[i].cdb);
        EXPECT_EQ(journal[i].direction, expected[i].direction);
        EXPECT_EQ(journal[i].length, expected[i].data.size());
        EXPECT_EQ(journal[i].data, expected[i].data);
        EXPECT_EQ(journal[i].status, kGood);
        EXPECT_EQ(journal[i].fault, "");
    }
}

// A check condition makes the transport read the sense data, and the sense decides the status.
TEST_F(UsbDevice, CheckConditionReadsTheSense) {
    std::unique_ptr<IoObject> io = Open("DRV0001");
    ASSERT_NE(io, nullptr);
    struct Case {
        uint16_t type;
        int32_t status;
    } cases[] = {{0x6D, -2022}, {0x6F, -2009}, {0x9C, -3101}, {0x100, -2999}};
    // The command asks for a different data type each time, and the scripted scanner answers each
    // type with its own sense.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint8_t data[16];
        EXPECT_FALSE(io->Read(data, sizeof data, c.type));
        EXPECT_EQ(io->m_lLongStatus, c.status);
    }
    std::vector<JournalEntry> journal = JournalOf("scanner1");
    // Each failed read leaves two entries, the read itself and the sense request that follows it,
    // so the loop steps by two.
    ASSERT_EQ(journal.size(), 2 * std::size(cases));
    for (size_t i = 0; i < journal.size(); i += 2) {
        EXPECT_EQ(journal[i].status, kCheckCondition) << i;
        // Byte 10 asks for the 44 bytes of sense data and byte 11 is the argument, 0 here.
        EXPECT_EQ(CdbOf(journal[i + 1]), Block({0xE3, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 44, 0})) << i;
        EXPECT_EQ(journal[i + 1].length, 44u);
        EXPECT_EQ(journal[i + 1].status, kGood);
    }

    // The image information of an end of page comes with its sense data.
    uint8_t page[16];
    // Each failing sense overwrites the image fields, so type 0x6D is read again after the loop
    // has left the values of its last case. The numbers agree with each other: 2400 times 3504 is
    // 8409600.
    EXPECT_FALSE(io->Read(page, sizeof page, 0x6D));
    EXPECT_EQ(io->dwSenseInfo, 1000u);
    EXPECT_EQ(io->dwImageWidth, 2400u);
    EXPECT_EQ(io->dwImageHeight, 3504u);
    EXPECT_EQ(io->dwImageSize, 8409600u);
    EXPECT_EQ(io->wImageJPEGDRI, 16);
    EXPECT_EQ(io->dwImageScanMode, 5u);
}

TEST_F(UsbDevice, TransportFaultsGiveSystemError) {
    std::unique_ptr<IoObject> io = Open("DRV0002");
    ASSERT_NE(io, nullptr);
    struct Case {
        uint16_t type;
        const char* fault;
    } cases[] = {
        {0x61, "wrong-control-id(data)"},
        {0x62, "wrong-control-id(status)"},
        {0x63, "short-status"},
        {0x64, "status"},
        {0x60, ""},  // a good exchange in between: the faults leave nothing behind
        {0x65, "stall(data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared so that a -2023 left by the case before cannot pass for the result of this one.
        io->m_lLongStatus = 0;
        uint8_t data[16];
        bool ok = io->Read(data, sizeof data, c.type);
        // An empty fault name marks the one exchange that has to succeed.
        EXPECT_EQ(ok, c.fault[0] == '\0');
        EXPECT_EQ(io->m_lLongStatus, ok ? 0 : -2023);
    }
    std::vector<JournalEntry> journal = JournalOf("scanner2");
    // One entry per case also proves that a transport fault, unlike a check condition, triggers no
    // sense request.
    ASSERT_EQ(journal.size(), std::size(cases));
    for (size_t i = 0; i < journal.size(); ++i) EXPECT_EQ(journal[i].fault, cases[i].fault) << i;
}

TEST_F(UsbDevice, UnplugInMidTransferGivesSystemErrorPromptly) {
    std::unique_ptr<IoObject> io = Open("DRV0002");
    ASSERT_NE(io, nullptr);
    // One MiB is far more than the 65536 bytes after which the device vanishes, so the unplug
    // falls inside the read.
    std::vector<uint8_t> image(1 << 20);
    // A read that renews its transfers on the gone device never ends: ctest's time-out ends it.
    EXPECT_FALSE(io->Read(image.data(), static_cast<uint32_t>(image.size()), 0x00));
    EXPECT_EQ(io->m_lLongStatus, -2023);
    std::vector<JournalEntry> journal = JournalOf("scanner2");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].fault, "unplug(after=65536)");

    // The device is gone: the next command fails at once, and so does the button read.
    io->m_lLongStatus = 0;
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->m_lLongStatus, -2023);
    uint8_t buttons[7];
    EXPECT_FALSE(io->GetButtonStatus(buttons));
}

TEST_F(UsbDevice, CommandToAnUnpluggedScannerFailsAtOnce) {
    std::unique_ptr<IoObject> io = Open("DRV0001");
    ASSERT_NE(io, nullptr);
    // The scanner disappears while io still holds it open, and no transfer is running at that
    // moment.
    EXPECT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"), "unplug scanner1"), "ok");
    uint8_t data[36];
    EXPECT_FALSE(io->Read(data, sizeof data, 0x60));
    EXPECT_EQ(io->m_lLongStatus, -2023);
}

TEST_F(UsbDevice, ButtonReport) {
    std::unique_ptr<IoObject> io = Open("DRV0001");
    ASSERT_NE(io, nullptr);
    uint8_t buttons[7];
    // Filled with 0xFF so that the zeros checked below prove the failed call cleared the buffer.
    memset(buttons, 0xFF, sizeof buttons);
    EXPECT_FALSE(io->GetButtonStatus(buttons));  // nothing pressed: the read times out
    EXPECT_EQ(Bytes(buttons, buttons + 7), Bytes(7, 0));
    // Eight bytes are queued but the caller gets the first seven, so the trailing 08 must not
    // appear.
    EXPECT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"), "button scanner1 0102030405060708"), "ok");
    EXPECT_TRUE(io->GetButtonStatus(buttons));
    EXPECT_EQ(Bytes(buttons, buttons + 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
