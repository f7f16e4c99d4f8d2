// The contact-image-sensor classes (the CModelBH family and the CModelCI family): the device scans
// the whole sensor line at 300 or 600 dpi for gray and colour; the host re-orders the four sensor
// sections, drops the dead pixels between them, mirrors the line by the paper path and takes the
// caller's window out of it (stage 32), then cuts, resizes and converts. Sensor pixels at the
// device's resolution; side edges of the non-volatile block in 1/600 inch, offsets in pixels.
#include <cstring>

#include "driver-classic/device/DerivationSteps.h"
#include "driver-classic/device/ImageVariables.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver-classic/device/models/ScanParameterRules.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

// Derives the contact-sensor scan setup and picks, for each model class, the family rule that
// fills the scan parameters and the image stages. SensorScanParameter turns the caller's request
// in SaveScanParameter into what the device scans in NewScanParameter. SensorImageVariables then
// builds the host stages from both. They share member state: the sensor widths, the reverse,
// reorder and cut switches and the side-edge offsets are set by the first and read by the second,
// so the parameters must be derived before the stages. GetImageProcessVariable hands out the
// finished front or rear chain.
constexpr uint16_t kDefaultSensor300 = 4096;
constexpr uint16_t kDefaultSensor600 = 8064;
constexpr uint8_t kDefaultOrder[4] = {3, 0, 1, 2};
// Copied as one block of eight bytes. The 300 dpi cuts add up to 24 + 24 + 42 + 24 = 114 pixels;
// the 600 dpi table holds the same widths doubled.
constexpr uint8_t kDefaultCuts300[8] = {0, 24, 0, 24, 0, 42, 0, 24};
constexpr uint8_t kDefaultCuts600[8] = {0, 48, 0, 48, 0, 84, 0, 48};

// A debug-configuration switch: any non-zero value is on; a missing key keeps `flag`.
void ConfigSwitch(const char* key, bool* flag) {
    uint32_t value = 0;
    if (ReadDebugConfigurationNumber(key, &value)) *flag = value != 0;
}

}  // namespace

// Three sources in rising priority: built-in defaults, the inquiry data, then the debug
// configuration. The upward and downward switches can only become true for the ModelBH family.
void CModel::SensorFlags() {
    const bool bh = Sensor() == SensorSwitches::ModelBH;
    const uint16_t s300 = InquiryWord(98), s600 = InquiryWord(100);
    wSensorPixels300DPI = s300 == 0 ? kDefaultSensor300 : s300;
    wSensorPixels600DPI = s600 == 0 ? kDefaultSensor600 : s600;
    const uint8_t flags = InquiryData[102];
    // Bit 7 says that the lower bits are filled in. Without it they are ignored, and reversing,
    // reordering and cutting are all on for the flatbed path.
    if (flags & 0x80) {
        blReverseFlatbed = (flags & 0x01) != 0;
        blReorderSection = (flags & 0x02) != 0;
        blCutSection = (flags & 0x04) != 0;
        blReverseUpward = bh && (flags & 0x08) != 0;
        blReverseDownward = bh && (flags & 0x10) != 0;
    } else {
        blReverseFlatbed = blReorderSection = blCutSection = true;
        blReverseUpward = blReverseDownward = false;
    }
    if (bh) {
        ConfigSwitch("ModelBHCISReverseFlatbed", &blReverseFlatbed);
        ConfigSwitch("ModelBHCISReverseUADFUpward", &blReverseUpward);
        ConfigSwitch("ModelBHCISReverseUADFDownward", &blReverseDownward);
        ConfigSwitch("ModelBHCISReorderSection", &blReorderSection);
        ConfigSwitch("ModelBHCISCutSection", &blCutSection);
    } else {
        ConfigSwitch("ModelCICISReverse", &blReverseFlatbed);
        ConfigSwitch("ModelCICISReorderSection", &blReorderSection);
        ConfigSwitch("ModelCICISCutSection", &blCutSection);
    }
}

void CModel::SensorScanParameter() {
    const SCANPARAMETER& c = SaveScanParameter;
    SCANPARAMETER& n = NewScanParameter;
    const bool bh = Sensor() == SensorSwitches::ModelBH;
    DeriveStart(*this);
    // Has to run before the whole-line step below, which takes its pixel counts from the two
    // sensor widths set here.
    SensorFlags();
    DeriveBackgroundLines(*this, BackgroundRule::C);
    // Edge offsets: trusted only within their ranges, else the whole copy reads 0.
    DeriveEdgeOffsets(*this);
    // The cast reads the stored edge as signed 16 bits, so 0xFFF6 becomes -10 and the offset can
    // point left of the nominal start.
    lFrontSideEdge = static_cast<int16_t>(NvmData.SideEdgeADFFrontPage);
    lFlatbedSideEdge = static_cast<int16_t>(NvmData.SideEdgeFletbed);
    lRearSideEdge = bh ? static_cast<int16_t>(NvmData.SideEdgeADFRearPage) : 0;
    DeriveRearThroughDuplex(*this);
    // Resolution and mode: the sensor reads 300 or 600 dpi; binary requests are scanned gray.
    blSoftwareScale = false;
    bool changed = false;
    // 200 dpi becomes 300, 400 becomes 600, and 1200 also becomes 600. YRes follows XRes, so one
    // vertical resolution replaces whatever the caller asked for.
    if (n.XRes != 300 && n.XRes != 600) {
        n.XRes = n.YRes = n.XRes < 300 ? 300 : 600;
        blSoftwareScale = true;
        changed = true;
    }
    if (n.ScanMode == 0 || n.ScanMode == 1) {
        MakeGray(n);
        changed = true;
    }
    // Recount rounded down to the caller's boundary; an equal count is resized too.
    const uint32_t b = Boundary(CallerPixelBoundary(c));
    if (changed) DeriveRecount(*this, b, Rounding::Down, ScalingTest::NotMore);
    // The whole sensor line for gray and colour.
    if (n.ScanMode == 2 || n.ScanMode == 4) {
        if (n.XRes == 300) {
            n.Left = 0;
            n.PixelNum = n.Width = wSensorPixels300DPI;
        } else if (n.XRes == 600) {
            n.Left = 0;
            n.PixelNum = wSensorPixels600DPI;
            n.Width = static_cast<uint16_t>(wSensorPixels600DPI / 2);
        }
    }
    const int32_t x = n.XRes;
    lFrontSensorOffset = lRearSensorOffset = 0;
    // Edges are in 1/600 inch, so an edge of 50 is 25 pixels at 300 dpi and 50 at 600. Other scan
    // methods keep both offsets at 0.
    if (n.ScanMethod == 0) {
        lFrontSensorOffset = x * lFlatbedSideEdge / 600;
    } else if (IsAdf(n.ScanMethod)) {
        lFrontSensorOffset = x * lFrontSideEdge / 600;
        if (bh) lRearSensorOffset = x * lRearSideEdge / 600;
    }
    DeriveTail(*this, false);
}

void CModel::SensorImageVariables() {
    const SCANPARAMETER& c = SaveScanParameter;
    const SCANPARAMETER& n = NewScanParameter;
    const bool twoChains = DerivesFrom("CModelBI");
    ChainBuilder chain(*this, ImageProcessStages, &dwImageProcessCount);
    chain.ColourPack();
    chain.SoftwareGamma();
    uint32_t width = n.PixelNum;
    CImageProcess_Parameter_ModelCIRgbCisPack* pack = nullptr;
    // Only 8-bit gray and 24-bit colour get the sensor stage; otherwise `pack` stays null and the
    // later stages start from the scanned width.
    if ((n.ScanMode == 2 && n.BitsPerPixel == 8) || (n.ScanMode == 4 && n.BitsPerPixel == 24)) {
        CImageProcess_Parameter_ModelCIRgbCisPack& r = Records.sensor[0];
        r = CImageProcess_Parameter_ModelCIRgbCisPack{};
        // Four equal sections: 4096 / 4 = 1024 pixels at 300 dpi, 8064 / 4 = 2016 at 600.
        r.dwPixelsPerSection = (n.XRes == 300 ? wSensorPixels300DPI : wSensorPixels600DPI) / 4u;
        r.dwBytesPerPixel = n.BitsPerPixel / 8u;
        // The caller's width at the scan resolution: 1240 pixels at 150 dpi scanned at 300 become
        // 2480. The test for 0 avoids a division by zero.
        r.dwPixels = c.XRes == 0 ? c.PixelNum : uint32_t{c.PixelNum} * n.XRes / c.XRes;
        // Summed as signed 64 bits so that a negative start shows and is clamped to 0. Left 30 at
        // 600 dpi is 60; with an offset of -80 the sum is -20, so the window starts at 0.
        const int64_t left = int64_t{n.XRes} * c.Left / 300 + lFrontSensorOffset;
        r.dwLeft = left < 0 ? 0 : static_cast<uint32_t>(left);
        const uint8_t method = n.ScanMethod;
        if (twoChains)
            r.blReverse = method == 0 ? blReverseFlatbed : method == 5 ? blReverseDownward : blReverseUpward;
        else if (Sensor() == SensorSwitches::ModelBH)
            r.blReverse = method == 1 ? blReverseUpward : blReverseFlatbed;
        else
            r.blReverse = blReverseFlatbed;
        r.blNotReorderSection = !blReorderSection;
        r.blNotCutUnUsedPixels = !blCutSection;
        const bool fromInquiry = (InquiryData[102] & 0x80) != 0;
        const uint8_t* cuts = fromInquiry ? &InquiryData[n.XRes == 300 ? 104 : 112]
                                          : (n.XRes == 300 ? kDefaultCuts300 : kDefaultCuts600);
        memcpy(&r.bCutSection0Left, cuts, 8);
        // Two bits per section, highest pair first: 0xC6 is 11 00 01 10, which gives 3, 0, 1, 2,
        // the same as the default order.
        for (int i = 0; i < 4; ++i)
            r.bSectionOrder[i] =
                fromInquiry ? static_cast<uint8_t>(InquiryData[103] >> (6 - 2 * i) & 3) : kDefaultOrder[i];
        chain.Add(kStageModelCIRgbCisPack, &r);
        pack = &r;
        // Later stages see the cut-out window, no longer the whole sensor line.
        width = r.dwPixels;
        // The rear side: its own offset, mirrored only by the downward path in duplex.
        CImageProcess_Parameter_ModelCIRgbCisPack& rear = Records.sensor[1];
        // Copied only after the front record is complete, since just the left start and the
        // mirroring differ.
        rear = r;
        const int64_t rearLeft = int64_t{n.XRes} * c.Left / 300 + lRearSensorOffset;
        rear.dwLeft = rearLeft < 0 ? 0 : static_cast<uint32_t>(rearLeft);
        rear.blReverse = method == 4 ? blReverseDownward : false;
    }
    chain.Cut(width);
    chain.Scale(SensorScaleStage(*this), width);
    chain.Convert();
    DbgPrintf(1, "Front Page Image Process Count = %i", dwImageProcessCount);
    dwRearImageProcessCount = 0;
    if (!twoChains) return;
    // The rear chain shares the front's stages and records; the sensor stage alone is pointed at
    // the rear record.
    for (uint32_t i = 0; i < dwImageProcessCount; ++i) {
        RearImageProcessStages[i] = ImageProcessStages[i];
        if (ImageProcessStages[i].pParameter == pack)
            RearImageProcessStages[i].pParameter = &Records.sensor[1];
    }
    dwRearImageProcessCount = dwImageProcessCount;
    DbgPrintf(1, "Rear Page Image Process Count = %i", dwRearImageProcessCount);
}

// The first matching family wins, and the sensor test resolves along the base chain, so CModelBI
// and CModelCC take the CModelBH path. CScanner's rule runs only when RunModelScanParameterRule
// reports false.
void CModel::InitializeNewScanParameter() {
    if (Sensor() == SensorSwitches::ModelBH || Sensor() == SensorSwitches::ModelCI)
        SensorScanParameter();
    else if (DeviceJpegClass())
        JpegScanParameter();
    else if (RearAlignedGroup() != 0)
        RearAlignedScanParameter();
    else if (TolvaFamily() != 0)
        TolvaScanParameter();
    else if (!RunModelScanParameterRule(*this, m_class.szName))
        CScanner::InitializeNewScanParameter();
}

void CModel::InitializeImageVariables() {
    if (Sensor() == SensorSwitches::ModelBH || Sensor() == SensorSwitches::ModelCI)
        SensorImageVariables();
    else if (DeviceJpegClass())
        JpegImageVariables();
    else if (RearAlignedGroup() != 0 || DerivesFrom("CModelAK"))
        RearAlignedImageVariables();
    else if (strcmp(m_class.szName, "CModelCB") == 0)
        GammaPerSideImageVariables();
    else if (TolvaFamily() != 0)
        TolvaImageVariables();
    else
        CScanner::InitializeImageVariables();
}

// Has to agree with the classes whose setup fills the rear chain, because GetImageProcessVariable
// answers type 1 from that chain for them.
bool CModel::KeepsTwoChains() const {
    return (DerivesFrom("CModelBI") && Sensor() == SensorSwitches::ModelBH) || DeviceJpegClass() ||
           RearAlignedGroup() != 0 || TolvaFamily() != 0 || DerivesFrom("CModelAK") ||
           strcmp(m_class.szName, "CModelCB") == 0;
}

void CModel::GetImageProcessVariable(uint32_t type, uint32_t* count,
                                     CImageProcess_InitializeParameter** stages) {
    if (type == 1 && KeepsTwoChains()) {
        *count = dwRearImageProcessCount;
        *stages = RearImageProcessStages;
        return;
    }
    if (type == 3 && DerivesFrom("CModelCB")) {
        *count = dwRearBackgroundProcessCount;
        *stages = RearBackgroundProcessStages;
        return;
    }
    CScanner::GetImageProcessVariable(type, count, stages);
}

}  // namespace classic
