/*
 * Checks what the scanner classes answer about themselves and how they store what a device
 * reports. One table drives every model class through its factory and compares features, defaults
 * and constant answers. The remaining tests use a scanner directly: inquiry blocks built by one
 * helper go in through SetInquiryData, and the line and pixel multiples are then read out of the
 * stored block. The line multiple and the transfer size also depend on NewScanParameter, so those
 * tests fill that member before each question.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "device/models/ModelClasses.h"

namespace {

// The feature lists of the model table, in their stored order.
const std::vector<uint32_t> kAHFeatures = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60};
const std::vector<uint32_t> kCTFeatures = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 61, 62};
const std::vector<uint32_t> kBLFeatures = {8, 9, 10, 12, 19, 36, 37, 48, 60, 61};
const std::vector<uint32_t> kNimbrelFeatures = {8, 9, 10, 12, 19, 36, 37, 48, 27, 59, 60};
// Shared by six classes of the table, so an edit here changes what is expected of all six.
const std::vector<uint32_t> kACLFeatures = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 67, 64, 65, 28};
// Equal to kACLFeatures except that 65 is missing.
const std::vector<uint32_t> kCYFeatures = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 67, 64, 28};
const std::vector<uint32_t> kADFeatures = {9, 8, 19, 38, 12, 60, 10, 25, 29, 61, 67, 28, 63, 15};
const std::vector<uint32_t> kAGFeatures = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 59, 67, 64, 65, 28};
// Equal to kAGFeatures except that 59 is missing.
const std::vector<uint32_t> kBQFeatures = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 67, 64, 65, 28};
const std::vector<uint32_t> kABFeatures = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 67, 68, 61};

struct ModelCase {
    const char* name;
    CScanner* (*create)();
    // A reference, so the vectors must be defined above the table and outlive it; several rows can
    // share one list.
    const std::vector<uint32_t>& features;
    // Ends at a 0. Two classes can share the expected features and still each have an array of
    // their own, as CModelAD and CModelBG do.
    const Device_Features* stored;  // the class's own list
    uint32_t jpegBoundary;
    long ccdType;
    DeviceDuplexMode duplexMode;
};

// The constants come in two sets: 16, 3, 0 and 32, 0, 7. A new model takes its set along with its
// feature list.
const ModelCase kModels[] = {
    {"CModelAH", CModelAH::Create, kAHFeatures, ModelAHFeatures, 16, 3, 0},
    {"CModelCT", CModelCT::Create, kCTFeatures, ModelCTFeatures, 16, 3, 0},
    {"CModelBL", CModelBL::Create, kBLFeatures, ModelBLFeatures, 16, 3, 0},
    {"CModelAH_NimbrelColorDrop", CModelAH_NimbrelColorDrop::Create, kNimbrelFeatures,
     ModelAH_NimbrelColorDropFeatures, 16, 3, 0},
    {"CModelAC", CModelAC::Create, kACLFeatures, ModelACLFeatures, 32, 0, 7},
    {"CModelAC_DPI200with300X200", CModelAC_DPI200with300X200::Create, kACLFeatures,
     ModelAC_DPI200with300X200Features, 32, 0, 7},
    {"CModelCY", CModelCY::Create, kCYFeatures, ModelCYFeatures, 32, 0, 7},
    {"CModelAD", CModelAD::Create, kADFeatures, ModelADFeatures, 32, 0, 7},
    {"CModelBG", CModelBG::Create, kADFeatures, ModelBGFeatures, 32, 0, 7},
    {"CModelAG", CModelAG::Create, kAGFeatures, ModelAGFeatures, 32, 0, 7},
    {"CModelBQ", CModelBQ::Create, kBQFeatures, ModelBQFeatures, 32, 0, 7},
    {"CModelCE", CModelCE::Create, kACLFeatures, ModelCELFeatures, 32, 0, 7},
    {"CModelCS", CModelCS::Create, kACLFeatures, ModelCSLFeatures, 32, 0, 7},
    {"CModelCW", CModelCW::Create, kACLFeatures, ModelCWLFeatures, 32, 0, 7},
    {"CModelAA", CModelAA::Create, kACLFeatures, ModelAAFeatures, 32, 0, 7},
    {"CModelAB", CModelAB::Create, kABFeatures, ModelABFeatures, 16, 3, 0},
    {"CModelCZ", CModelCZ::Create, kABFeatures, ModelCZFeatures, 16, 3, 0},
};

bool Listed(const std::vector<uint32_t>& list, uint32_t feature) {
    return std::find(list.begin(), list.end(), feature) != list.end();
}

// An inquiry block of version 2 announcing `length` bytes.
std::vector<uint8_t> Inquiry(uint16_t length, size_t size = 512) {
    // The block is larger than the lengths announced in these tests, so a copy up to the announced
    // length stays inside it. The length is stored high byte first: 265 goes in as 0x01, 0x09.
    std::vector<uint8_t> block(size, 0);
    block[2] = 2;
    block[3] = static_cast<uint8_t>(length >> 8);
    block[4] = static_cast<uint8_t>(length);
    return block;
}

}  // namespace

TEST(ModelClasses, FeaturesDefaultsAndConstantAnswers) {
    for (const ModelCase& m : kModels) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<CScanner> scanner(m.create());
        // Asks for every number in the range and not just the listed ones, so a feature too many
        // fails as well as a missing one.
        for (uint32_t f = 0; f <= 71; ++f)
            EXPECT_EQ(scanner->GetFeature(f), Listed(m.features, f)) << "feature " << f;
        std::vector<uint32_t> stored;
        // The sweep above cannot see order or duplicates, so the stored array is also compared
        // entry by entry up to its 0.
        for (const Device_Features* f = m.stored; *f != 0; ++f) stored.push_back(*f);
        EXPECT_EQ(stored, m.features) << "stored order";
        EXPECT_EQ(scanner->GetJPEGSizeBoundary(), m.jpegBoundary);
        EXPECT_EQ(scanner->GetFlashRAMCCDType(), m.ccdType);
        EXPECT_EQ(scanner->dwDuplexMode, m.duplexMode);
        // The model classes start with 256 KiB, while a plain CScanner starts with 65536.
        EXPECT_EQ(scanner->dwTransferSize, 262144u);
        EXPECT_TRUE(scanner->GetQualityMode());
        EXPECT_FALSE(scanner->IsT5EOPStyle());
        scanner->SetDeMuxDuplex(0x1234);
        // Starts at 0 so that the 1 expected below must have been written by the call.
        uint8_t unit = 0;
        uint32_t block = 0;
        scanner->GetDeMuxDuplexInformation(&unit, &block);
        EXPECT_EQ(unit, 1);
        EXPECT_EQ(block, 0x1234u);
    }
}

TEST(ModelClasses, RegisteredModelAnswersJpegTransferButNotHostHalftone) {
    std::unique_ptr<CScanner> registered(CModelAC_DPI200with300X200::Create());
    EXPECT_TRUE(registered->GetFeature(kFeatureDeviceJpeg));
    EXPECT_FALSE(registered->GetFeature(kFeatureHostHalftone));
    std::unique_ptr<CScanner> cy(CModelCY::Create());
    EXPECT_FALSE(cy->GetFeature(kFeatureDeviceJpeg));
}

TEST(ModelClasses, ModelCZHidesDeviceJpeg) {
    CModelCZ cz;
    std::vector<uint8_t> block = Inquiry(265);
    block[0x33] = 0xFF;
    block[0x34] = 0xFF;
    ASSERT_TRUE(cz.SetInquiryData(block.data()));
    // Bit 0 of byte 0x33 and bit 4 of byte 0x34 are cleared and the other bits kept. They are the
    // bits that let gray and colour scans go out as device JPEG.
    EXPECT_EQ(cz.Inquiry()[0x33], 0xFE);
    EXPECT_EQ(cz.Inquiry()[0x34], 0xEF);
    // The version is checked in this class too: a block of version 1 is refused.
    block[2] = 1;
    EXPECT_FALSE(cz.SetInquiryData(block.data()));
}

TEST(Scanner, WithoutAFeatureListNoFeatureIsSet) {
    CScanner scanner;
    for (uint32_t f = 0; f <= 80; ++f) EXPECT_FALSE(scanner.GetFeature(f));
    EXPECT_EQ(scanner.dwTransferSize, 65536u);
    EXPECT_EQ(scanner.GetJPEGSizeBoundary(), 16u);
    // Count and list start with values other than the answer, so the test shows that both outputs
    // are written even when there is nothing to return.
    uint32_t count = 7;
    CImageProcess_InitializeParameter* list = scanner.ImageProcessVariables;
    scanner.GetImageProcessVariable(4, &count, &list);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    // The list ends at its first 0: the 5 behind it is not seen, and 0 itself does not count as a
    // feature.
    const Device_Features listWithZero[] = {3, 0, 5};
    CScanner listed(listWithZero);
    EXPECT_TRUE(listed.GetFeature(3));
    EXPECT_FALSE(listed.GetFeature(5));
    EXPECT_FALSE(listed.GetFeature(0));
}

TEST(Scanner, InquiryBlockIsKeptUpToItsAnnouncedLength) {
    CScanner scanner;
    // Announces more than the scanner keeps. The block is cut at 265 bytes, so index 264 is the
    // last one stored and the 0xBB at 265 falls outside.
    std::vector<uint8_t> longer = Inquiry(400);
    longer[264] = 0xAA;
    longer[265] = 0xBB;
    ASSERT_TRUE(scanner.SetInquiryData(longer.data()));
    EXPECT_EQ(scanner.InquiryLength(), 265u);
    EXPECT_EQ(scanner.Inquiry()[264], 0xAA);

    CScanner shorter;
    std::vector<uint8_t> first = Inquiry(265);
    first[200] = 0x11;
    ASSERT_TRUE(shorter.SetInquiryData(first.data()));
    // Announces 100 bytes, so the 0x22 at index 200 is not copied although it is present in the
    // source.
    std::vector<uint8_t> second = Inquiry(100);
    second[200] = 0x22;
    ASSERT_TRUE(shorter.SetInquiryData(second.data()));
    EXPECT_EQ(shorter.Inquiry()[200], 0x11);  // beyond the announced length the old bytes stay

    std::vector<uint8_t> version1 = Inquiry(265);
    version1[2] = 1;
    EXPECT_FALSE(scanner.SetInquiryData(version1.data()));
}

TEST(Scanner, NonVolatileRecordVersions) {
    CScanner scanner;
    uint8_t record[300];
    memset(record, 0x5A, sizeof record);
    // The record's version number picks the layout: 150 is stored as version 1 and 200 as version
    // 2.
    EXPECT_TRUE(scanner.SetNVMData(record, 150, 132));
    EXPECT_EQ(scanner.byNVMVersion, 1);
    EXPECT_TRUE(scanner.SetNVMData(record, 200, 300));
    EXPECT_EQ(scanner.byNVMVersion, 2);
    // The last byte of the array is filled, so the copy covers its full size.
    EXPECT_EQ(scanner.byNVM200[kNVM200Size - 1], 0x5A);
    EXPECT_FALSE(scanner.SetNVMData(record, 50, 132));
    // A refused record also resets the version, so the one accepted before it no longer counts as
    // present.
    EXPECT_EQ(scanner.byNVMVersion, 0);
}

TEST(Scanner, LineAndPixelMultiplesOfZeroCountAsOne) {
    CScannerManagerScannerItem item;
    // The cast to void* tells the compiler that clearing a class object byte by byte is intended.
    memset(static_cast<void*>(&item), 0, sizeof item);
    CScanner scanner;
    item.pScanner = &scanner;
    std::vector<uint8_t> block = Inquiry(265);
    block[0x71] = 4;   // line multiple of 8-bit gray
    block[0x47] = 0;   // pixel multiple of 8-bit gray: none given
    block[0x46] = 16;  // pixel multiple of line art
    ASSERT_TRUE(scanner.SetInquiryData(block.data()));

    SCANPARAMETER_UNION p;
    memset(&p, 0, sizeof p);
    p.Ver200.ScanMode = 2;
    p.Ver200.BitsPerPixel = 8;
    // GetLineBoundary reads the scanner's own parameters, while the pixel functions take theirs as
    // an argument, so each change of p has to be copied here as well.
    scanner.NewScanParameter = p;
    EXPECT_EQ(scanner.GetLineBoundary(), 4u);
    EXPECT_EQ(CScanner::GetPixelBoundaryFWSide(&item, &p), 1);
    p.Ver200.ScanMode = 0;
    scanner.NewScanParameter = p;
    EXPECT_EQ(scanner.GetLineBoundary(), 1u);  // byte 0x70 is 0
    EXPECT_EQ(CScanner::GetPixelBoundaryFWSide(&item, &p), 16);
    // The low byte of the mode is still 0, so the multiple again comes from byte 0x46; the
    // transfer kind in the top byte plays no part.
    p.Ver200.ScanMode = 0x7000000;
    EXPECT_EQ(CScanner::GetPixelBoundaryFWSide(&item, &p), 16);

    CModelAC_DPI200with300X200 fixed;  // feature 28: fixed multiples on the caller's side
    item.pScanner = &fixed;
    // BitsPerPixel is still 8 from above, so the 8 expected here follows from the mode.
    p.Ver200.ScanMode = 5;
    EXPECT_EQ(CScanner::GetPixelBoundaryAPSide(&item, &p), 8);
    p.Ver200.ScanMode = 6;
    p.Ver200.BitsPerPixel = 4;
    // Two pixels of 4 bits fill one byte.
    EXPECT_EQ(CScanner::GetPixelBoundaryAPSide(&item, &p), 2);
}

// The 1-bit ADF case traced: 2400 pixels are 300 bytes a line, and one inch at 300 dpi is 300
// lines, so 90000 bytes. A 24-bit inch would be 7650 * 300 = 2295000 bytes, which is above 262144,
// so the default stands.
TEST(Scanner, TransferSizes) {
    struct Case {
        const char* what;
        uint32_t scanMode;
        uint8_t bits;
        uint16_t method;
        uint16_t ctrlMode;
        uint32_t pixels;
        uint16_t xres;
        uint32_t expected;
    } cases[] = {
        {"24-bit continuous ADF scan: one inch at most", 4, 24, 1, 0x4, 2550, 300, 262144},
        {"8-bit scan without continuous mode: the same bytes as colour", 2, 8, 1, 0, 2550, 300, 262144},
        {"24-bit page without continuous mode", 5, 24, 1, 0, 2550, 300, 262144},
        {"1-bit continuous ADF scan of one inch", 0, 1, 4, 0x4, 2400, 300, 90000},
        {"device JPEG at 1200 dpi", 0x3000004, 24, 1, 0, 2550, 1200, 524288},
        {"device JPEG at 300 dpi", 0x3000004, 24, 1, 0, 2550, 300, 262144},
        {"page mode is not capped", 0, 1, 4, 0x5, 2400, 300, 262144},
        {"1-bit flatbed scan", 0, 1, 0, 0x4, 2400, 300, 262144},
    };
    CModelAC scanner;
    for (const Case& c : cases) {
        // Refers to the scanner's own record, so the assignments below reach GetTransferSize
        // without a setter. The record is cleared for each case because the scanner is reused.
        SCANPARAMETER_VER200& p = scanner.NewScanParameter.Ver200;
        memset(&p, 0, sizeof p);
        p.ScanMode = c.scanMode;
        p.BitsPerPixel = c.bits;
        p.ScanMethod = c.method;
        p.CtrlMode = c.ctrlMode;
        p.PixelNum = c.pixels;
        p.XRes = p.YRes = c.xres;
        EXPECT_EQ(scanner.GetTransferSize(), c.expected) << c.what;
    }
}

TEST(Scanner, HardwareRecordsBySide) {
    CScanner scanner;
    HWIMAGEPROCPARAMETER_UNION both, rear, out;
    memset(&both, 1, sizeof both);
    memset(&rear, 2, sizeof rear);
    // Side 0 stores the record for both sides, so it has to come before the rear one; the other
    // way round it would overwrite the rear.
    ASSERT_TRUE(scanner.SetAPHWImageProcParm(&both, 0));
    ASSERT_TRUE(scanner.SetAPHWImageProcParm(&rear, 2));
    ASSERT_TRUE(scanner.GetAPHWImageProcParm(&out, 0));
    EXPECT_EQ(out.byRaw[10], 1);
    ASSERT_TRUE(scanner.GetAPHWImageProcParm(&out, 1));
    EXPECT_EQ(out.byRaw[10], 2);
    // Setting and getting number the sides differently. Setting accepts 0 for both and 2 for the
    // rear, while getting uses 0 for the front and 1 for the rear, so 2 is refused there.
    EXPECT_FALSE(scanner.SetAPHWImageProcParm(&both, 3));
    EXPECT_FALSE(scanner.GetAPHWImageProcParm(&out, 2));
}
