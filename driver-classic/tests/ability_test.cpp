// The ability records from INQUIRY blocks: names, resolutions, feeder sizes, the accessory rule, the
// capability words and the page check, as the backend reads them through the interface header.
#include "driver-classic/device/Ability.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ClassicFixtures.h"
#include "ClassicInterface.h"
#include "ScriptedIo.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"

using classic::InquiryToScannerAbility;
using classic::InquiryToScannerAbilityEx;

namespace {

// A name may fill its field to the last byte with no terminator, so the search for the end stops
// at the field's width.
std::string Text(const uint8_t* field, size_t width) {
    return std::string(reinterpret_cast<const char*>(field),
                       strnlen(reinterpret_cast<const char*>(field), width));
}

}  // namespace

TEST(ClassicAbility, NamesFromVendorProductAndFormalName) {
    SelectedModel model("CModelAE");  // lacks feature 40: the FormalName rule applies
    // Trailing blanks are dropped, and an empty formal name leaves the product name. The fields
    // cut at different lengths: an eight-letter vendor keeps 7 characters, and in the basic
    // record's Model a product name keeps 7 but a formal name 8, while ModelName in the extended
    // record holds all 16.
    struct Case {
        const char* vendor;
        const char* product;
        const char* formalName;
        const char* vendorName;
        const char* modelName;
        const char* model;
    } cases[] = {
        {"ORLX    ", "ModelAE         ", "", "ORLX", "ModelAE", "ModelAE"},
        {"ORLIXABC", "ABCDEFGHIJKLMNOP", "", "ORLIXAB", "ABCDEFGHIJKLMNOP", "ABCDEFG"},
        {"ORLX    ", "ABCDEFGHIJKLMNOP", "XYZ", "ORLX", "XYZ", "XYZ"},
        {"ORLX    ", "ModelAE         ", "LONGFORMALNAME12", "ORLX", "LONGFORMALNAME12", "LONGFORM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        InquiryBlock q;
        q.Text(8, c.vendor).Text(16, c.product).Text(32, "1.23");
        q.Store();
        NVMDATA nvm{};
        memcpy(nvm.FormalName, c.formalName, strlen(c.formalName));
        SCANNERABILITYEX ex;
        InquiryToScannerAbilityEx(q.bytes, &ex);
        // Comes after the conversion, since it replaces the product name that the conversion has
        // put into the record.
        classic::ApplyFormalName(&ex, nvm);
        SCANNERABILITY basic{};
        InquiryToScannerAbility(q.bytes, &basic);
        classic::ApplyFormalName(&basic, nvm);
        EXPECT_EQ(Text(ex.VendorName, sizeof ex.VendorName), c.vendorName);
        EXPECT_EQ(Text(ex.ModelName, sizeof ex.ModelName), c.modelName);
        EXPECT_EQ(std::string(basic.Model, strnlen(basic.Model, sizeof basic.Model)), c.model);
        EXPECT_EQ(Text(ex.FirmwareVersion, sizeof ex.FirmwareVersion), "1.23");
        // The basic record keeps three characters of the revision. This read runs to the first
        // zero byte, so it also needs the terminator after them.
        EXPECT_EQ(std::string(basic.FirmwareVersion), "1.2");
    }
}

TEST(ClassicAbility, ResolutionsSizesAndWords) {
    SelectedModel model("CModelBI");
    // Byte 38 alone counts hundreds of dpi: 6 gives 600 everywhere. With 0x20 in byte 39 the words
    // at 40 to 46 win over it, so gray X is 1200, colour Y 150 and the basic maximum 300, the word
    // at 44. A feeder length of 0xFFFF is passed on as it is and sets capability 0x400.
    struct Case {
        const char* name;
        InquiryBlock q;
        uint16_t grayX, colorY, basicX, adfLength;
        uint32_t sc1Has, sc1Lacks;
    } cases[] = {
        {"hundreds of dpi", InquiryBlock().Set(38, {6}), 600, 600, 600, 0, 0x3000000 | 0x210000 | 0x8000,
         0x400},
        {"listed resolutions",
         InquiryBlock().Set(38, {6}).Set(39, {0x20}).Word(40, 1200).Word(42, 600).Word(44, 300).Word(46, 150),
         1200, 150, 300, 0, 0x5, 0},
        {"no transparency unit, unlimited feeder",
         InquiryBlock().Set(39, {0x80}).Word(85, 2550).Word(87, 0xFFFF), 0, 0, 0, 0xFFFF, 0x400, 0x5},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.q.Store();
        SCANNERABILITYEX ex;
        InquiryToScannerAbilityEx(c.q.bytes, &ex);
        SCANNERABILITY basic{};
        InquiryToScannerAbility(c.q.bytes, &basic);
        EXPECT_EQ(ex.MaxGrayXRes, c.grayX);
        EXPECT_EQ(ex.MaxColorYRes, c.colorY);
        EXPECT_EQ(basic.MaxXRes, c.basicX);
        EXPECT_EQ(ex.ADFMaxLength, c.adfLength);
        EXPECT_EQ(basic.ADFMaxLength, c.adfLength);
        // Only the bits named in a row are checked: sc1Has must all be set, sc1Lacks all clear,
        // and a mask of 0 checks nothing.
        EXPECT_EQ(ex.ScannerCapability & c.sc1Has, c.sc1Has);
        EXPECT_EQ(ex.ScannerCapability & c.sc1Lacks, 0u);
        EXPECT_EQ(ex.DriverFunctionSupport & 0x82418BF7u, 0x82418BF7u);
        EXPECT_EQ(basic.HasExtendAbility, 1);
    }
}

// Feature 46 with the accessory state readable: without the feeder accessory its methods and sizes go,
// unless the device keeps its feeder methods (byte 62 bit 6).
TEST(ClassicAbility, AccessoryRule) {
    SelectedModel model("CModelCG");  // has feature 46
    // The method byte comes back unchanged in each row, so the accessory shows elsewhere: without
    // it, 0x88 loses the width and the no-length-limit flag, while 0x40 keeps both and alone sets
    // function bit 0x8.
    struct Case {
        uint8_t method, accessory;
        uint16_t scanMethod, adfWidth;
        bool feederMethods, noLengthLimit;
    } cases[] = {
        {0x88, 0, 0x88, 0, false, false},
        {0x40, 0, 0x40, 2550, true, true},
        {0x88, 1, 0x88, 2550, false, true},
    };
    for (const Case& c : cases) {
        // Gives each row its own number in a failure message: 0x88 is 136, so the rows read 1360,
        // 640 and 1361.
        SCOPED_TRACE(c.method * 10 + c.accessory);
        InquiryBlock q;
        // Width and length are the same in each row, so an expected width of 0 can come only from
        // the accessory rule, not from the block.
        q.Set(93, {0x80}).Set(62, {c.method}).Word(85, 2550).Word(87, 0xFFFF);
        q.Store();
        classic::bAccessoriyState[0] = c.accessory;
        SCANNERABILITYEX ex;
        InquiryToScannerAbilityEx(q.bytes, &ex);
        SCANNERABILITY basic{};
        InquiryToScannerAbility(q.bytes, &basic);
        EXPECT_EQ(ex.ScanMethod, c.scanMethod);
        EXPECT_EQ(basic.ScanMethod, c.scanMethod);
        EXPECT_EQ(ex.ADFMaxWidth, c.adfWidth);
        EXPECT_EQ(basic.ADFMaxWidth, c.adfWidth);
        EXPECT_EQ((ex.DriverFunctionSupport & 0x8) != 0, c.feederMethods);
        EXPECT_EQ((ex.ScannerCapability & 0x400) != 0, c.noLengthLimit);
    }
    // The accessory state is a global that outlives this test, so it goes back to 0 for the tests
    // that follow.
    classic::bAccessoriyState[0] = 0;
}

// One block is converted under five models, so differences between the rows come from the model's
// features alone. The block offers two halftones with indexes 9 and 8, and a lineart boundary of
// 3, which feature 29 replaces by 8.
TEST(ClassicAbility, HalftonesBoundariesAndLights) {
    struct Case {
        const char* model;
        uint8_t halftones, diffusions, lineartBound, halftoneIndex0;
    } cases[] = {
        {"CModelBI", 2, 0, 3, 9},  // from the inquiry
        {"CModelAE", 2, 0, 8, 9},  // feature 29: fixed boundaries
        {"CModelAL", 5, 1, 3, 1},  // feature 31: the built-in five
        {"CModelCM", 0, 1, 3, 0},  // feature 57
        {"CModelBY", 2, 1, 3, 9},  // feature 39
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Built inside the loop: the row's model is pScanner during the conversions, and its
        // destructor clears the pointer before the next row.
        SelectedModel model(c.model);
        InquiryBlock q;
        q.Set(54, {1, 1, 2, 3, 4, 5}).Set(63, {2, 0, 9, 8}).Set(153, {0x80 | 0x20 | 0x08 | 0x02, 0x88});
        q.Store();
        SCANNERABILITYEX ex;
        InquiryToScannerAbilityEx(q.bytes, &ex);
        EXPECT_EQ(ex.HalftoneNum, c.halftones);
        EXPECT_EQ(ex.ErrorDiffusionNum, c.diffusions);
        EXPECT_EQ(ex.LineartPixelBound, c.lineartBound);
        EXPECT_EQ(ex.HalftoneIndex[0], c.halftoneIndex0);
        // The sum is 27, or 0x1B: the four bits set in byte 153 (0xAA) come out packed in other
        // positions. Likewise 0x88 in byte 154 becomes 0x11, its two bits moved down by three.
        EXPECT_EQ(ex.bLightSource, 2 * 8 + 8 + 2 + 1);
        EXPECT_EQ(ex.bBackgroundColor, 0x11);
    }
}

// Page 0 comes from the stored block; another page is asked of the device; page 8 is refused.
TEST(ClassicAbility, LogicalAbilityPages) {
    SelectedModel model("CModelAE");
    ScriptedIo io;
    // Longer than the record's port type field, so that the expected text below is cut to its
    // first eight characters.
    snprintf(io.m_szPortType, sizeof io.m_szPortType, "%s", "SCRIPTED-PORT");
    snprintf(io.m_szPortAddress, sizeof io.m_szPortAddress, "%s", "A1");
    classic::pIo = &io;
    InquiryBlock stored;
    stored.Text(16, "STORED          ").Set(4, {160});
    stored.Store();
    // Byte 4 gives the length that follows the first five bytes, so 160 makes a block of 5 + 160 =
    // 165 bytes.
    std::vector<uint8_t> page(165, 0);
    page[4] = 160;
    memcpy(page.data() + 16, "PAGEONE         ", 16);
    // The same answer serves both exchanges of a page request, because ScriptedIo copies no more
    // than the length asked for.
    io.Script(classic::kOpInquiry, {0, page, false});
    SCANNERABILITYEX ex;
    ASSERT_TRUE(GetLogicalScannerAbilityEx(&ex, 0));
    EXPECT_EQ(Text(ex.ModelName, sizeof ex.ModelName), "STORED");
    EXPECT_EQ(Text(ex.PortType, sizeof ex.PortType), "SCRIPTED");
    EXPECT_EQ(Text(ex.PortAddress, sizeof ex.PortAddress), "A1");
    // An empty command list proves that page 0 was answered without asking the device.
    EXPECT_TRUE(io.commands.empty());
    ASSERT_TRUE(GetLogicalScannerAbilityEx(&ex, 1));
    EXPECT_EQ(Text(ex.ModelName, sizeof ex.ModelName), "PAGEONE");
    EXPECT_EQ(io.commands.size(), 2u);  // header, then the block
    SCANNERABILITY basic;
    EXPECT_FALSE(GetLogicalScannerAbility(&basic, 8));
    uint64_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    // The refused page leaves its reason as the driver's last error, which is read back here
    // through the status call.
    EXPECT_EQ(code, 2005u);
    // The I/O object is local to this test, while pIo is a global that would go on pointing at it.
    classic::pIo = nullptr;
}
