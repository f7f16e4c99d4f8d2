/*
 * Counts how often the USB transport sets up and releases the shared libusb context. The fixture
 * installs hooks that bump two counters and then pass the call on to libusb, or make setup fail on
 * request. Enumeration, opening and closing are then driven through CUsbIO, and the counters show
 * when a context was created, shared or given back. The last two tests need no hooks: they check
 * the transport table and the matching of a device record by its ids.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeUsbPipes.h"
#include "TestDeviceTable.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

int g_inits = 0;
int g_exits = 0;
bool g_initFails = false;

// The attempt is counted before the forced failure, so a failed setup still shows as one init.
int CountingInit(libusb_context** context) {
    ++g_inits;
    if (g_initFails) return LIBUSB_ERROR_OTHER;
    return libusb_init(context);
}

void CountingExit(libusb_context* context) {
    ++g_exits;
    libusb_exit(context);
}

const LibUsbContextHooks kCountingHooks = {CountingInit, CountingExit};

class UsbContext : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counters are globals shared by the tests, so each test has to start from zero.
        g_inits = g_exits = 0;
        g_initFails = false;
        LibUsbContext::SetHooks(&kCountingHooks);
    }
    void TearDown() override { LibUsbContext::SetHooks(nullptr); }
};

TEST_F(UsbContext, InitFailureGivesAnEmptyList) {
    g_initFails = true;
    // A junk pointer and a count of 99 prove that the failing call itself writes both outputs.
    HvDrvDeviceInformation* list = reinterpret_cast<HvDrvDeviceInformation*>(1);
    uint32_t count = 99;
    EXPECT_FALSE(CUsbIO::GetDeviceList(&list, &count));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(g_inits, 1);
    // A setup that failed leaves nothing to release, so no exit may follow it.
    EXPECT_EQ(g_exits, 0);
}

TEST_F(UsbContext, InitFailureAtOpenIsDeviceNotFound) {
    g_initFails = true;
    HvDrvDeviceInformation record;
    memset(&record, 0, sizeof record);
    record.LinkType = kLinkTypeUsb;
    record.Description.Usb.wVID = kTestVendorId;
    record.Description.Usb.wPID = kTestProductId;
    CUsbIO transport;
    EXPECT_FALSE(transport.InitializeDevice(&record));
    EXPECT_EQ(transport.m_lLongStatus, -2019);
    EXPECT_EQ(CUsbIO::Create(&record), nullptr);
    EXPECT_EQ(g_exits, 0);
}

// The shared context lives while a device of the transport is open, and no longer.
TEST_F(UsbContext, ReleasedWhenNoDeviceIsOpen) {
    HvDrvDeviceInformation* list = nullptr;
    uint32_t count = 0;
    CUsbIO::GetDeviceList(&list, &count);
    delete[] list;
    EXPECT_EQ(g_inits, 1);
    EXPECT_EQ(g_exits, 1);

    FakeUsbScript first, second;
    std::unique_ptr<CUsbIO> a(new CUsbIO()), b(new CUsbIO());
    ASSERT_TRUE(a->AttachDevice(std::unique_ptr<UsbPipes>(new FakeUsbPipes(&first)), true));
    ASSERT_TRUE(b->AttachDevice(std::unique_ptr<UsbPipes>(new FakeUsbPipes(&second)), true));
    // One init came from the enumeration above and one is shared by both attached devices.
    EXPECT_EQ(g_inits, 2);
    CUsbIO::GetDeviceList(&list, &count);
    delete[] list;
    EXPECT_EQ(g_inits, 2);  // the open devices' context served the enumeration
    EXPECT_EQ(g_exits, 1);
    // Destroying the first device must keep the context, because the second one still uses it.
    a.reset();
    EXPECT_EQ(g_exits, 1);
    b->TerminateDevice();
    EXPECT_EQ(g_exits, 2);
    b.reset();  // a second close releases nothing more
    EXPECT_EQ(g_exits, 2);

    // A device not found at open leaves no context behind.
    HvDrvDeviceInformation record;
    memset(&record, 0, sizeof record);
    record.Description.Usb.wVID = kTestVendorId;
    record.Description.Usb.wPID = kTestProductId;
    CUsbIO closed;
    EXPECT_FALSE(closed.InitializeDevice(&record));
    EXPECT_EQ(closed.m_lLongStatus, -2019);
    EXPECT_EQ(g_inits, 3);
    EXPECT_EQ(g_exits, 3);
}

TEST(TransportTable, HasTheUsbRowAndAnEndRow) {
    EXPECT_EQ(IoObjects[0].GetDeviceList, &CUsbIO::GetDeviceList);
    EXPECT_EQ(IoObjects[0].Create, &CUsbIO::Create);
    // The null function pointer marks the end of the table.
    EXPECT_EQ(IoObjects[1].GetDeviceList, nullptr);
}

TEST(TestDeviceTableMatch, IdsAndSerials) {
    HvDrvDeviceInformation record;
    memset(&record, 0, sizeof record);
    record.LinkType = kLinkTypeUsb;
    record.Description.Usb.wVID = kTestVendorId;
    record.Description.Usb.wPID = kTestProductId;
    EXPECT_TRUE(MatchDefaultDeviceArray(&record));
    // Only the product id changes, so this mismatch alone must reject the record.
    record.Description.Usb.wPID = kTestProductId + 1;
    EXPECT_FALSE(MatchDefaultDeviceArray(&record));
}

}  // namespace
