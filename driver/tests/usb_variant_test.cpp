// CUsbIO against a virtual scanner whose interface lacks the interrupt endpoint ("nointerrupt",
// DRV0003).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "VirtualScannerRecord.h"
#include "device/CScannerManager.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

std::unique_ptr<IoObject> Open(const char* serial) {
    HvDrvDeviceInformation record = VirtualScannerRecord(serial);
    return std::unique_ptr<IoObject>(CUsbIO::Create(&record));
}

class UsbVariant : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VSCAN_CONTROL"), nullptr) << "not running under vscan-run";
        // Set before Open, since the transport copies the id when it is constructed.
        CScannerManager::SetCtrlID(0x0102);
    }
    void TearDown() override { CScannerManager::SetCtrlID(0); }
};

// A missing interrupt endpoint must not make the open fail: commands still go through, and only
// the button read reports failure.
TEST_F(UsbVariant, WithoutInterruptEndpointOpensButReadsNoButtons) {
    std::unique_ptr<IoObject> io = Open("DRV0003");
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->ReserveUnit(0));
    uint8_t buttons[7];
    // Non-zero filling shows that the failed read really zeroes all seven bytes.
    memset(buttons, 0xFF, sizeof buttons);
    EXPECT_FALSE(io->GetButtonStatus(buttons));
    for (uint8_t b : buttons) EXPECT_EQ(b, 0);
}

}  // namespace
