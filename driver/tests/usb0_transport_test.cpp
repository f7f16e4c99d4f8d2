// CUsbIO on libusb-0.1 against virtual scanners (each case under its own vscan-run): the device
// list, the serial rule of the open, a device without the interrupt endpoint, without the serial
// string or with an empty one, the bus list read once per process, a bulk read longer than one
// library transfer, and the USB transfers of an exchange (those of the libusb-1.0 transport).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "Journal.h"
#include "TempDir.h"
#include "TestDeviceTable.h"
#include "VirtualScannerRecord.h"
#include "VscanJournal.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "transport/libusb0/UsbIOLibUsb_01.h"

namespace {

using vscan::JournalEntry;

struct Listed {
    std::string serial;
    std::string vendor;
};

std::vector<Listed> List() {
    HvDrvDeviceInformation* records = nullptr;
    uint32_t count = 0;
    CUsbIO::GetDeviceList(&records, &count);
    std::vector<Listed> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back({records[i].szSerialNumber, records[i].szVendorName});
    delete[] records;
    return out;
}

std::set<std::string> Serials() {
    std::set<std::string> out;
    for (const Listed& l : List()) out.insert(l.serial);
    return out;
}

std::unique_ptr<IoObject> Open(const char* serial) {
    HvDrvDeviceInformation record = VirtualScannerRecord(serial);
    return std::unique_ptr<IoObject>(CUsbIO::Create(&record));
}

// Reserve-unit commands in the device's journal.
size_t Reserves(const char* device) {
    size_t n = 0;
    for (const JournalEntry& e : JournalOf(device)) n += e.cdb[0] == kOpReserveUnit;
    return n;
}

class Usb0Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        CScannerManager::SetCtrlID(0x0102);
        rows_[0] = TestUsbRow("CModelDA", kOrlixUsbModels[0].vendorId, kOrlixUsbModels[0].productId);
        rows_[1] = TestUsbRow("CModelDA", kOrlixUsbModels[1].vendorId, kOrlixUsbModels[1].productId);
        rows_[2] = TestEndRow();
        saved_ = DeviceConfigurationArray;
        DeviceConfigurationArray = rows_;
    }
    void TearDown() override {
        DeviceConfigurationArray = saved_;
        CScannerManager::SetCtrlID(0);
    }
    TestDeviceDescription rows_[3];
    const TestDeviceDescription* saved_ = nullptr;
};

// Every listed device takes a record; only the build's own have their strings read.
TEST_F(Usb0Transport, ListsEveryDeviceWithTheStringsOfTheMatchedOnes) {
    std::vector<Listed> listed = List();
    ASSERT_EQ(listed.size(), 6u);  // scanner1, scanner2, nointerrupt, noserial, emptyserial, foreign
    std::set<std::string> serials, vendors;
    for (const Listed& l : listed) {
        serials.insert(l.serial);
        vendors.insert(l.vendor);
    }
    EXPECT_EQ(serials, (std::set<std::string>{"DRV0001", "DRV0002", "DRV0003", ""}));
    EXPECT_EQ(vendors, (std::set<std::string>{"ORLIX", ""}));
}

TEST_F(Usb0Transport, OpensTheDeviceOfTheSerialAndTheFirstWithoutOne) {
    std::unique_ptr<IoObject> second = Open("DRV0002");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->ReserveUnit(0));
    EXPECT_EQ(Reserves("scanner2"), 1u);
    EXPECT_EQ(Reserves("scanner1"), 0u) << "a device of another serial is skipped";
    second.reset();
    std::unique_ptr<IoObject> any = Open("");
    ASSERT_NE(any, nullptr);
    EXPECT_TRUE(any->ReserveUnit(0));
    EXPECT_EQ(Reserves("scanner1") + Reserves("scanner2") + Reserves("nointerrupt") + Reserves("noserial"),
              2u)
        << "no serial: one device with the ids";
    EXPECT_EQ(Open("NOSUCH"), nullptr);
}

// The driver log of what `run` does, at level 1.
std::string LogOf(const std::function<void()>& run) {
    TempDir dir;
    chmod(dir.path().c_str(), 0700);
    const std::string conf = dir.file("Debug.conf");
    std::ofstream(conf) << "DebugLevel 1\nSavePath " << dir.path().string() << "/\n";
    chmod(conf.c_str(), 0600);
    DbgSetConfigurationPath(conf.c_str());
    InitializeDbg(nullptr);
    run();
    TerminateDbg();
    gdwDebugLevel = 0;
    szLogFile[0] = '\0';
    DbgSetConfigurationPath(nullptr);
    std::stringstream text;
    text << std::ifstream(dir.file("HVDrv.txt")).rdbuf();
    return text.str();
}

TEST_F(Usb0Transport, WithoutInterruptEndpointOpensButReadsNoButtons) {
    std::unique_ptr<IoObject> io;
    const std::string log = LogOf([&] { io = Open("DRV0003"); });
    ASSERT_NE(io, nullptr);
    EXPECT_NE(log.find("Warning: Interrupt End Point is missing..."), std::string::npos) << log;
    EXPECT_TRUE(io->ReserveUnit(0));
    uint8_t buttons[7];
    memset(buttons, 0xFF, sizeof buttons);
    EXPECT_FALSE(io->GetButtonStatus(buttons));
    std::unique_ptr<IoObject> first = Open("DRV0001");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"), "button scanner1 0102030405060708"), "ok");
    EXPECT_TRUE(first->GetButtonStatus(buttons)) << "a device with the endpoint reads its report";
    EXPECT_EQ(std::vector<uint8_t>(buttons, buttons + 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

// A missing serial string (noserial) and an empty one (emptyserial, the one device of the second IDs)
// count as empty: the string read succeeds, both are listed with the maker's strings, and the empty
// one opens.
TEST_F(Usb0Transport, DeviceWithoutOrWithEmptySerialStringIsListedAndOpens) {
    uint32_t devices = 0;
    LibUsbIOListDeviceHandleStruct* list = CUsbIO::LibUsbCreateListDeviceHandle(0, 0, &devices);
    size_t read = 0;
    for (uint32_t i = 0; i < devices; ++i) {
        LibUsbIoHandleStructure* handle = CUsbIO::LibUsbCreateHandleFromListDeviceHandle(list, i);
        ASSERT_NE(handle, nullptr);
        uint16_t vendor = 0, product = 0;
        CUsbIO::LibUsbGetUSBID(handle, &vendor, &product);
        if (product == kOrlixUsbModels[1].productId && CUsbIO::LibUsbInitializeHvSCSIInterface(handle)) {
            char maker[64] = "x", model[64] = "x", serial[128] = "x";
            EXPECT_TRUE(CUsbIO::GetDeviceString(handle, maker, model, serial));
            EXPECT_STREQ(maker, "ORLIX");
            EXPECT_STREQ(serial, "");
            ++read;
        }
        CUsbIO::LibUsbCloseHandle(handle);
    }
    CUsbIO::LibUsbCloseListUsbDeviceHandle(list);
    EXPECT_EQ(read, 1u);

    HvDrvDeviceInformation* records = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(CUsbIO::GetDeviceList(&records, &count));
    size_t empty = 0;
    bool opened = false;
    for (uint32_t i = 0; i < count; ++i) {
        const HvDrvDeviceInformation& r = records[i];
        if (r.szSerialNumber[0] != '\0' || strcmp(r.szVendorName, "ORLIX") != 0) continue;
        ++empty;
        if (r.Description.Usb.wPID != kOrlixUsbModels[1].productId) continue;
        std::unique_ptr<IoObject> io(CUsbIO::Create(&records[i]));
        opened = io != nullptr && io->ReserveUnit(0);
    }
    delete[] records;
    EXPECT_EQ(empty, 2u);
    EXPECT_TRUE(opened);
    EXPECT_EQ(Reserves("emptyserial"), 1u);
}

// The bus list is read once per process: a scanner plugged in later is not found by it.
TEST_F(Usb0Transport, ScannerPluggedAfterTheFirstEnumerationIsNotFound) {
    EXPECT_EQ(Serials().count("DRV0004"), 0u);
    ASSERT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"), "plug late"), "ok");
    EXPECT_EQ(Serials().count("DRV0004"), 0u);
    EXPECT_EQ(Open("DRV0004"), nullptr);
}

// 100000 bytes arrive in transfers of the library's largest size and are assembled whole.
TEST_F(Usb0Transport, LongBulkReadIsAssembled) {
    std::unique_ptr<IoObject> io = Open("DRV0001");
    ASSERT_NE(io, nullptr);
    std::vector<uint8_t> data(100000, 0xEE);
    ASSERT_TRUE(io->Read(data.data(), static_cast<uint32_t>(data.size()), kDataTypeRawData));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4), (std::vector<uint8_t>(4, 0x5A)));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 4, data.end()), std::vector<uint8_t>(data.size() - 4, 0));
    EXPECT_TRUE(io->ReserveUnit(0)) << "the exchange after it starts clean";
}

// The transfers the device answered so far: control, bulk in, bulk out, interrupt.
std::vector<long> Transfers(const char* device) {
    std::istringstream answer(
        vscan::ControlServer::Request(Env("VSCAN_CONTROL"), std::string("transfers ") + device));
    std::vector<long> counts;
    std::string kind;
    for (long n = 0; answer >> kind >> n;) counts.push_back(n);
    return counts;
}

// Each exchange is the command, the data in one bulk transfer of its whole length and the status,
// as libusb-1.0 sends it, however long the data.
TEST_F(Usb0Transport, ExchangeMovesItsDataInOneBulkTransfer) {
    std::unique_ptr<IoObject> io = Open("DRV0001");
    ASSERT_NE(io, nullptr);
    const struct {
        const char* what;
        uint32_t length;
        bool read;
        std::vector<long> added;  // control, bulk in, bulk out, interrupt
    } rows[] = {
        {"short read", 4, true, {1, 2, 0, 0}},
        {"read of six library transfers", 100000, true, {1, 2, 0, 0}},
        {"write of six library transfers", 100000, false, {1, 1, 1, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> data(row.length, 0x11);
        const std::vector<long> before = Transfers("scanner1");
        ASSERT_EQ(before.size(), 4u);
        ASSERT_TRUE(row.read ? io->Read(data.data(), row.length, kDataTypeRawData)
                             : io->Send(data.data(), row.length, 0x60));
        const std::vector<long> after = Transfers("scanner1");
        ASSERT_EQ(after.size(), 4u);
        std::vector<long> added(4);
        for (size_t i = 0; i < added.size(); ++i) added[i] = after[i] - before[i];
        EXPECT_EQ(added, row.added);
    }
}

}  // namespace
