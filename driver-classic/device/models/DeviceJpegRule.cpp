// The device-JPEG classes (CModelAC, CModelAE, CModelAF): a few native resolutions, binary requests
// scanned gray, gray and colour sent as K7 JPEG when the device can; the pixels a recount adds are cut
// per side on the host (front and rear chains), a changed resolution is resized back. Resolutions
// in dpi, widths in 1/300 inch, pixels and lines at the device's resolution.
#include "driver-classic/device/DerivationSteps.h"
#include "driver-classic/device/ImageVariables.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

constexpr uint8_t kJpegCompression = 128;

bool K7Jpeg() {
    return (InquiryData[129] & 0x08) != 0;
}

void SetResolution(SCANPARAMETER& n, uint16_t x, uint16_t y) {
    n.XRes = x;
    n.YRes = y;
}

}  // namespace

bool CModel::DeviceJpegClass() const {
    return DerivesFrom("CModelAC") || DerivesFrom("CModelAE") || DerivesFrom("CModelAF");
}

void CModel::JpegScanParameter() {
    DbgPrintf(1, "=>%s::InitializeNewScanParameter", m_class.szName);
    const SCANPARAMETER& c = SaveScanParameter;
    SCANPARAMETER& n = NewScanParameter;
    const bool ac = DerivesFrom("CModelAC"), af = DerivesFrom("CModelAF");
    // 1 to 3. Start, background lines, rear page through duplex.
    DeriveStart(*this);
    const bool open = OpenLength(c);
    blSoftwareScale = blGrayScanForBinary = false;
    dwFrontCutLeft = dwFrontCutRight = dwFrontCutTop = 0;
    dwRearCutLeft = dwRearCutRight = dwRearCutTop = 0;
    DeriveBackgroundLines(*this, BackgroundRule::D);
    DeriveRearThroughDuplex(*this);
    // 4. The native resolutions.
    bool recount = false;
    if (n.ScanMode <= 4) {
        const uint16_t x = n.XRes;
        bool stays;
        if (ac || af) {
            stays = x == 200 || x == 300 || x == 600;
            if (!stays) {
                const uint16_t r = x < 200 ? 200 : x < 300 ? 300 : 600;
                SetResolution(n, r, r);
            }
        } else {
            stays = x == 300;
            if (x < 300)
                SetResolution(n, 300, 200);
            else if (x > 300)
                SetResolution(n, 600, 600);
        }
        if (stays) {
            recount = !K7Jpeg();
        } else {
            blSoftwareScale = true;
            recount = true;
            DbgPrintf(1, "Reset resolution to %d x %d", n.XRes, n.YRes);
        }
    }
    if (af) {
        // The device's maxima: colour for modes 3 and 4, gray for the others.
        const bool colour = n.ScanMode == 3 || n.ScanMode == 4;
        const uint16_t mx = InquiryWord(colour ? 44 : 40), my = InquiryWord(colour ? 46 : 42);
        if (n.XRes > mx || n.YRes > my) {
            SetResolution(n, mx, my);
            blSoftwareScale = true;
            DbgPrintf(1, "Reset resolution to the maximum %d x %d", mx, my);
        }
    }
    // 5. Binary requests are scanned gray.
    if (n.ScanMode == 0 || n.ScanMode == 1) {
        n.ScanMode = 2;
        n.BitsPerPixel = 8;
        blGrayScanForBinary = true;
        recount = true;
    }
    // 6. Device JPEG.
    if (GetFeature(66) && K7Jpeg() && (n.ScanMode == 4 || n.ScanMode == 2)) {
        const bool colour = n.ScanMode == 4;
        n.ScanMode = colour ? 8 : 11;
        n.BitsPerPixel = colour ? 24 : 8;
        n.CompressionArgument = kJpegCompression;
        recount = true;
        DbgPrintf(1, "Reset Scan Mode to JPEG %d", n.ScanMode);
    }
    // 7, 8. Boundary of the new mode and the recount.
    const uint32_t b = Boundary(PixelBoundaryOf(n, true));
    if (recount) {
        const uint32_t pixels = uint32_t{n.XRes} * n.Width / 300;
        const bool down = !ac && n.Width % b == 0;
        const auto p = static_cast<uint16_t>(b * (pixels / b + (down ? 0 : 1)));
        n.PixelNum = p;
        if (!blSoftwareScale) {
            if (p < c.PixelNum) {
                blSoftwareScale = true;
            } else if (af) {
                dwFrontCutLeft += p - c.PixelNum;
                dwRearCutLeft = dwFrontCutLeft;
            } else {
                dwFrontCutRight += p - c.PixelNum;
                dwRearCutRight = dwFrontCutRight;
            }
        }
        if (!open) dwScanLines = uint32_t{n.YRes} * dwScanLength / 300;
    }
    // 9 to 11. No side margin; the common tail without the QX417 step.
    DeriveTail(*this, false);
    DbgPrintf(1, "<=%s::InitializeNewScanParameter", m_class.szName);
}

void CModel::JpegImageVariables() {
    const SCANPARAMETER& n = NewScanParameter;
    WorkingFormat format{n.ScanMode, n.BitsPerPixel};
    if (GetFeature(66) && K7Jpeg()) {
        if (n.ScanMode >= 7 && n.ScanMode <= 9) format = {4, 24};
        if (n.ScanMode == 10 || n.ScanMode == 11) format = {2, 8};
    }
    // The front chain: its cut, then the stages both sides share.
    ChainBuilder front(*this, ImageProcessStages, &dwImageProcessCount);
    front.SetWorkingFormat(format);
    front.Cut(Records.cut, n.PixelNum, dwFrontCutLeft, dwFrontCutRight, dwFrontCutTop, dwFrontCutTop != 0);
    const uint32_t shared = front.Count();
    front.Scale(kStageBiLinearScale, n.PixelNum - dwFrontCutLeft - dwFrontCutRight, dwFrontCutTop);
    ConvertOptions options;
    options.callerCompression = true;
    options.plainHalftone = true;
    front.Convert(options);
    DbgPrintf(1, "Front Page Image Process Count = %i", dwImageProcessCount);
    // The rear chain: its own cut, then the same shared stages.
    ChainBuilder rear(*this, RearImageProcessStages, &dwRearImageProcessCount);
    rear.SetWorkingFormat(format);
    rear.Cut(Records.cutRear, n.PixelNum, dwRearCutLeft, dwRearCutRight, dwRearCutTop, false);
    for (uint32_t i = shared; i < dwImageProcessCount; ++i)
        rear.Add(ImageProcessStages[i].dwStageId, ImageProcessStages[i].pParameter);
    DbgPrintf(1, "Rear Page Image Process Count = %i", dwRearImageProcessCount);
}

void CModel::InitializeBackgroundVariables() {
    BackgroundOptions options;
    const bool cb = DerivesFrom("CModelCB");
    if (DeviceJpegClass()) {
        options.colourPacking = false;
        options.jpegModes = GetFeature(66) && K7Jpeg();
    }
    if (TolvaFamily() != 0) {
        options.colourPacking = false;
        options.tolvaSensor = true;
        options.colourInputType = ColorInputDataType_Current;
        if (DerivesFrom("CModelAM")) options.sensorColourPixels = TolvaSensorColourPixels();
    }
    options.softwareGamma = cb;
    BuildBackgroundChain(options);
    dwRearBackgroundProcessCount = 0;
    if (!cb) return;
    // CModelCB: the same stages for the rear, its software gamma from the rear tables.
    for (uint32_t i = 0; i < dwBackgroundProcessCount; ++i) {
        RearBackgroundProcessStages[i] = BackgroundProcessStages[i];
        if (BackgroundProcessStages[i].dwStageId == kStageSWGamma) {
            BackgroundGamma(RearBackgroundGamma, BackgroundRasterWidth(), 5);
            RearBackgroundProcessStages[i].pParameter = &RearBackgroundGamma;
        }
    }
    dwRearBackgroundProcessCount = dwBackgroundProcessCount;
}

}  // namespace classic
