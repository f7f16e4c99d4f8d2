// The entries the usb0 and branch builds have of their own, against virtual scanners (each case
// under its own vscan-run): HVReadRawData with colour packing, and the calibration run of the
// branch build's second registration that holds the I/O lock from the reset to the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HVInterface.h"
#include "Journal.h"
#include "VscanJournal.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

using vscan::Bytes;
using vscan::JournalEntry;

constexpr DWORD kCtrl = 0x00013579;

// The transport with its lock calls counted.
class CountingUsbIO : public CUsbIO {
  public:
    bool IoLockStart() override {
        ++starts;
        return CUsbIO::IoLockStart();
    }
    bool IoLockEnd() override {
        ++ends;
        return CUsbIO::IoLockEnd();
    }
    int starts = 0, ends = 0;
};

class VariantEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
    }
    void TearDown() override {
        if (original_ != nullptr) {
            CScannerManagerScannerItem* item = Item();
            delete item->pIoObject;
            item->pIoObject = original_;
            HvDrvDeviceInformation record = original_->m_DeviceInformation;
            original_->InitializeDevice(&record);
        }
        if (handle_ != 0) HVTerminateDevice(kCtrl, &handle_);
        HVTerminateDriver(kCtrl);
    }
    void Open(const std::string& device, const std::string& serial) {
        device_ = device;
        void* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        for (const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst; e != nullptr; e = e->pNext) {
            if (serial == e->pSerialNumber) {
                EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle_), 0);
            }
        }
        HVMemFree(kCtrl, list);
        ASSERT_NE(handle_, 0u) << serial;
    }
    // The item's transport becomes one that counts its lock calls, on the same device.
    CountingUsbIO* CountLocks() {
        CScannerManagerScannerItem* item = Item();
        original_ = item->pIoObject;
        original_->TerminateDevice();
        HvDrvDeviceInformation record = original_->m_DeviceInformation;
        auto* counting = CreateOpenTransport<CountingUsbIO>(&record);
        EXPECT_NE(counting, nullptr);
        item->pIoObject = counting;
        return counting;
    }
    // Kept raw-data control of `kind` (byte 20), then the shading reply of the device.
    void Shade(uint8_t kind) {
        RAWDATACONTROL_VER200 control{};
        control.Version = 200;
        reinterpret_cast<uint8_t*>(&control)[20] = kind;
        ASSERT_EQ(HVSendRawDataControl(kCtrl, &handle_, &control), 0);
        ASSERT_EQ(HVShadingCalibration(kCtrl, &handle_, 0), 0);
    }
    Bytes ReadRaw(size_t size, long* result) {
        Bytes buffer(size, 0xEE);
        *result = HVReadRawData(kCtrl, &handle_, buffer.data(), static_cast<DWORD>(size));
        return buffer;
    }
    size_t Count(uint8_t opcode, uint16_t type) const {
        size_t n = 0;
        for (const JournalEntry& e : JournalOf(device_))
            n += e.cdb[0] == opcode && static_cast<uint16_t>(e.cdb[3] << 8 | e.cdb[4]) == type;
        return n;
    }
    CScannerManagerScannerItem* Item() const { return pManager->GetTargetScannerItem(handle_); }

    std::string device_;
    DWORD handle_ = 0;
    IoObject* original_ = nullptr;
};

// Colour request, line-sequential reply: the planes of each line become pixels; a buffer too
// small for the packing is refused before anything is read.
TEST_F(VariantEntries, LineSequentialColourBecomesInterleavedPixels) {
    Open("raw-colour", "RC0001");
    Shade(4);
    long result = 1;
    EXPECT_EQ(ReadRaw(5, &result), Bytes(5, 0xEE));
    EXPECT_EQ(result, -2005);
    EXPECT_EQ(Count(kOpRead, kDataTypeRawData), 0u);
    EXPECT_EQ(ReadRaw(6, &result), (Bytes{0x10, 0x20, 0x30, 0x11, 0x21, 0x31}));
    EXPECT_EQ(result, 0);
    // Bytes past the packed line stay as read.
    Bytes longer = ReadRaw(8, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(longer, (Bytes{0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0, 0}));
}

// The raw bytes stay as read unless both the request and the reply ask for the packing.
TEST_F(VariantEntries, RawBytesStayUnlessRequestAndReplyBothAskForPacking) {
    struct Case {
        const char* device;
        const char* serial;
        uint8_t kind;
    } cases[] = {{"raw-plain", "RP0001", 4}, {"raw-colour", "RC0001", 3}};
    for (const Case& c : cases) {
        Open(c.device, c.serial);
        Shade(c.kind);
        long result = 1;
        EXPECT_EQ(ReadRaw(6, &result), (Bytes{0x10, 0x11, 0x20, 0x21, 0x30, 0x31})) << c.device;
        EXPECT_EQ(result, 0);
        HVTerminateDevice(kCtrl, &handle_);
        handle_ = 0;
    }
}

// Reset, then busy, busy, finished: the start goes once, the lock is taken once and released once.
TEST_F(VariantEntries, CalibrationRunHoldsTheLockFromResetToFinish) {
    Open("raw-colour", "RC0001");
    CountingUsbIO* io = CountLocks();
    ASSERT_NE(io, nullptr);
    Item()->pScanner->blCalibrationDataOpen = false;
    DWORD times = 0;
    ASSERT_EQ(HVResetCalibrationData(kCtrl, &handle_, &times), 0);
    EXPECT_EQ(times, 3u);
    EXPECT_EQ(io->starts, 1);
    EXPECT_EQ(io->ends, 0);
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), 0) << poll;
        EXPECT_EQ(io->ends, poll == 2 ? 1 : 0) << poll;
    }
    EXPECT_EQ(io->starts, 1);
    EXPECT_EQ(Count(kOpSend, 0x60), 1u);
    EXPECT_EQ(Count(kOpRead, 0x6D), 3u);
    EXPECT_FALSE(Item()->pScanner->blCalibrationDataOpen);
}

// A failing poll ends the run (-2020, flag cleared, lock released); the next poll starts again.
TEST_F(VariantEntries, FailingPollEndsTheRunAndTheNextStartsAgain) {
    Open("raw-plain", "RP0001");
    CountingUsbIO* io = CountLocks();
    ASSERT_NE(io, nullptr);
    DWORD times = 7;
    EXPECT_LT(HVResetCalibrationData(kCtrl, &handle_, &times), 0) << "the device has no pass count";
    EXPECT_EQ(io->ends, 0) << "a failed reset keeps the lock";
    EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), -2020);
    EXPECT_FALSE(Item()->pScanner->blCalibrationDataOpen);
    EXPECT_EQ(io->ends, 1);
    EXPECT_EQ(HVDoCalibrationData(kCtrl, &handle_), -2020);
    EXPECT_EQ(Count(kOpSend, 0x60), 2u);
    EXPECT_EQ(io->starts, 1) << "the polls take no lock";
    EXPECT_EQ(io->ends, 2);
    DWORD unknown = 99;
    EXPECT_EQ(HVDoCalibrationData(kCtrl, &unknown), -2019);
    EXPECT_EQ(io->starts + io->ends, 3) << "no lock operation without a scanner";
}

}  // namespace
