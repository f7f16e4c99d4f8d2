// The ability record from inquiry blocks that end early or ask for the model's features.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "device/DeviceAbility.h"
#include "device/models/ModelClasses.h"
#include "transport/IoObject.h"

namespace {

// Supplies only the port strings that the ability record copies; both transfer calls here fail.
class PortOnlyIo : public IoObject {
  public:
    explicit PortOnlyIo(const char* port) {
        snprintf(m_szPortType, sizeof m_szPortType, "%s", port);
        snprintf(m_szPortAddress, sizeof m_szPortAddress, "%s", "bus 1");
    }
    bool DoIo(uint8_t*, uint8_t*, uint32_t, uint32_t) override { return false; }
    bool GetButtonStatus(uint8_t*) override { return false; }
};

class Ability : public ::testing::Test {
  protected:
    // The record and its strings come from this global manager, so it must be set before Build.
    // TearDown clears it while memory_ still exists, leaving no dangling pointer for the next
    // test.
    void SetUp() override { pMemManager = &memory_; }
    void TearDown() override { pMemManager = nullptr; }

    // The record for an inquiry block of `length` bytes with `bytes` placed at their offsets.
    DEVICEABILITY_VER200 Build(CScanner* scanner, uint16_t length,
                               const std::vector<std::pair<size_t, std::vector<uint8_t>>>& bytes,
                               const char* port = "USB") {
        std::vector<uint8_t> block(512, 0);
        block[2] = 2;
        // The length is stored high byte first: 265 becomes 0x01, 0x09. It decides how much of the
        // 512-byte block the scanner keeps, so a test can place bytes beyond it and expect them to
        // be ignored.
        block[3] = static_cast<uint8_t>(length >> 8);
        block[4] = static_cast<uint8_t>(length);
        for (const auto& [offset, data] : bytes) memcpy(&block[offset], data.data(), data.size());
        EXPECT_TRUE(scanner->SetInquiryData(block.data()));
        PortOnlyIo io(port);
        CScannerManagerScannerItem item;
        memset(static_cast<void*>(&item), 0, sizeof item);
        item.pIoObject = &io;
        item.pScanner = scanner;
        // A null record asks the call to provide one; the test with a caller's record covers the
        // other path.
        DEVICEABILITY_VER200* record = nullptr;
        EXPECT_EQ(Inquiry2ToScannerDeviceAbility200(&item, &record), 0);
        DEVICEABILITY_VER200 copy;
        // The copy is shallow: its string pointers still lead to the buffers of the original
        // record, which the tests read after this returns.
        memcpy(&copy, record, sizeof copy);
        return copy;
    }
    CLLDMemoryManager memory_;
};

}  // namespace

TEST_F(Ability, OffsetsBeyondTheStoredBytesReadNothing) {
    CScanner scanner;
    // 0x60 bytes stored: the vendor string lies beyond them, the firmware string runs past their
    // end, the halftone list announces 12 entries of which 7 are stored (up to offset 0x5F).
    DEVICEABILITY_VER200 a = Build(&scanner, 0x60,
                                   {{0x08, {0x00, 0xA0, 0x00, 0x50, 0x00, 0x5E}},
                                    {0x42, {0x00, 0x58, 0x00, 0x90}},
                                    {0x50, {'A', 'B', 0}},
                                    {0x58, {12, 1, 2, 3, 4, 5}},
                                    {0x5E, {'X', 'Y', 'Z'}},
                                    {0x67, {0x55}}});
    // The offsets are big-endian pairs from 0x08 on: vendor 0x00A0, model 0x0050, firmware 0x005E.
    // With 0x60 bytes stored, the vendor is out of reach and the firmware keeps X and Y, since Z
    // sits at 0x60.
    EXPECT_STREQ(a.pVendorName, "");
    EXPECT_STREQ(a.pModelName, "AB");
    EXPECT_STREQ(a.pFWVersion, "XY");
    // The list starts at 0x58 with its count, so its entries run from 0x59 to 0x5F: seven of the
    // announced twelve. The last two are the firmware's X and Y, as the areas overlap.
    EXPECT_EQ(a.HalftoneNum, 7);
    EXPECT_EQ(a.HalftoneIndex[0], 1);
    EXPECT_EQ(a.HalftoneIndex[6], 'Y');
    EXPECT_EQ(a.HalftoneIndex[7], 0);
    EXPECT_EQ(a.ErrorDiffusionNum, 0);  // its list lies beyond the stored bytes
    // Its byte, 0x55 at 0x67, is outside the stored length as well.
    EXPECT_EQ(a.FrontADFBackground_R, 0);
}

TEST_F(Ability, ModelFeaturesShapeTheRecord) {
    const std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes = {{0x33, {0x01, 0x10, 0x07}},
                                                                        {0x40, {0x00, 0x80}},
                                                                        {0x46, {4, 4, 4, 4, 4, 4}},
                                                                        {0x5E, {0x00, 0x32}},
                                                                        {0x80, {9}}};
    CScanner plain;
    DEVICEABILITY_VER200 a = Build(&plain, 265, bytes);
    EXPECT_EQ(a.ImageType, 0x011007u);
    // The index is found through an offset: 0x40 holds 0x0080, and the byte there is 9. The
    // minimum resolution is read directly, 0x0032 being 50.
    EXPECT_EQ(a.ResolutionIndex, 9);
    EXPECT_EQ(a.MinimumRes, 50);
    EXPECT_EQ(a.GrayPixelBound, 4);
    EXPECT_STREQ(a.pPortType, "USB");
    EXPECT_STREQ(a.pPortAddress, "bus 1");

    CModelAC_DPI200with300X200 model;  // features 28, 65 and 67
    // The inquiry bytes are the same as for the plain scanner, so each difference below comes from
    // the model's features.
    a = Build(&model, 265, bytes);
    EXPECT_EQ(a.ImageType, 0x000007u);
    EXPECT_EQ(a.ResolutionIndex, 0);
    EXPECT_EQ(a.MinimumRes, 75);
    EXPECT_EQ(a.LineartPixelBound, 8);
    EXPECT_EQ(a.GrayPixelBound, 1);
    EXPECT_EQ(a.Gray4bitsPixelBound, 2);

    // The zero ends the feature list. With this feature the port strings are replaced: "usb-2" is
    // reported as "USB", "Virtual" in lower case, and the address is "USB" instead of "bus 1".
    const Device_Features usbPort[] = {35, 0};
    CScanner named(usbPort);
    a = Build(&named, 265, bytes, "usb-2");
    EXPECT_STREQ(a.pPortType, "USB");
    EXPECT_STREQ(a.pPortAddress, "USB");
    a = Build(&named, 265, bytes, "Virtual");
    EXPECT_STREQ(a.pPortType, "virtual");
    EXPECT_STREQ(a.pPortAddress, "USB");
}

TEST_F(Ability, ACallersRecordKeepsItsStringBuffers) {
    CScanner scanner;
    DEVICEABILITY_VER200 first =
        Build(&scanner, 265, {{0x08, {0x00, 0xA0}}, {0xA0, {'O', 'R', 'L', 'I', 'X', 0}}});
    PortOnlyIo io("USB");
    CScannerManagerScannerItem item;
    memset(static_cast<void*>(&item), 0, sizeof item);
    item.pIoObject = &io;
    item.pScanner = &scanner;
    auto* again = static_cast<DEVICEABILITY_VER200*>(pMemManager->NewMem(sizeof(DEVICEABILITY_VER200)));
    // Both records now share the same string buffers. The stale resolution and the altered first
    // letter show whether the second call really refills the record: the number must drop to the
    // block's 0, and the vendor must be rewritten in the same buffer.
    memcpy(again, &first, sizeof first);
    again->BaseRes = 1234;
    char* vendor = again->pVendorName;
    vendor[0] = '?';
    ASSERT_EQ(Inquiry2ToScannerDeviceAbility200(&item, &again), 0);
    char* vendorAfter = again->pVendorName;
    EXPECT_EQ(vendorAfter, vendor);
    EXPECT_STREQ(vendorAfter, "ORLIX");
    EXPECT_EQ(again->BaseRes, 0);
}
