// The rear-aligned classes (the CModelAI group: CModelAI, CModelAJ, CModelCU, ModelCR; the CModelAQ
// group: CModelAQ, CModelAW, CModelBB, CModelBM): in duplex the device scans wider and longer than
// asked, by the non-volatile side and leading-edge offsets (1/600 inch) of the rear sensor against
// the front one, and each side's chain cuts its own pixels (left, right) and lines (top). The CModelAQ
// group also scans the colour channels' line offset and removes it per side. Pixels and lines at
// the device's resolution, lengths in 1/300 inch.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver-classic/device/DerivationSteps.h"
#include "driver-classic/device/ImageVariables.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

bool NameIn(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (strcmp(name, n) == 0) return true;
    return false;
}

uint16_t Clamp16(int64_t v) {
    return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

}  // namespace

int CModel::RearAlignedGroup() const {
    if (NameIn(m_class.szName, {"CModelAI", "CModelAJ", "CModelCU", "ModelCR"})) return 1;
    if (NameIn(m_class.szName, {"CModelAQ", "CModelAW", "CModelBB", "CModelBM"})) return 2;
    return 0;
}

void CModel::RearAlignedScanParameter() {
    const SCANPARAMETER& c = SaveScanParameter;
    SCANPARAMETER& n = NewScanParameter;
    const bool lineGroup = RearAlignedGroup() == 2;
    const ModelClassData data = ClassDataOf(m_class);
    const bool open = OpenLength(c);
    // 1 to 3. Start, background lines, rear page through duplex.
    DeriveStart(*this);
    blGrayScanForBinary = false;
    dwFrontCutLeft = dwFrontCutRight = dwFrontCutTop = 0;
    dwRearCutLeft = dwRearCutRight = dwRearCutTop = 0;
    dwLineDifferenceLines = 0;
    DeriveBackgroundLines(*this, BackgroundRule::D);
    DeriveRearThroughDuplex(*this);
    // 4. Edge offsets.
    DeriveEdgeOffsets(*this);
    // 5. Resolution: the natives stay; these models may lack 300 dpi.
    const bool has300 = NameIn(m_class.szName, {"CModelAI", "CModelAJ", "CModelAW", "CModelBB"});
    const uint16_t x = n.XRes;
    bool recount = false;
    blSoftwareScale = false;
    if (x != 150 && x != 200 && x != 600 && !(has300 && x == 300)) {
        uint16_t to = 600;
        if (x < 150)
            to = 150;
        else if (has300 ? x < 200 : x <= 300)
            to = 200;
        else if (x < 300)
            to = 300;
        n.XRes = n.YRes = to;
        blSoftwareScale = true;
        recount = true;
    }
    // 6. Binary requests scanned gray; the line-difference group scans 600-dpi gray as colour.
    if (n.ScanMode == 0 || n.ScanMode == 1) {
        const uint8_t pattern = n.HTPatternNo;
        MakeGray(n);
        n.HTPatternNo = pattern;
        blGrayScanForBinary = true;
        recount = true;
    }
    if (lineGroup && n.ScanMode == 2 && n.YRes == 600 && n.ColorFilter == 0) {
        n.ScanMode = 4;
        n.BitsPerPixel = 24;
        recount = true;
    }
    // 7 and 8. Boundary of the device's mode; recount to the next boundary, the excess cut at the right.
    // (Binary modes are gone by now, so the caller's table on the device's mode is the device's.)
    const uint32_t b = Boundary(CallerPixelBoundary(n));
    if (recount) {
        n.PixelNum = Clamp16(int64_t{b} * (uint32_t{n.XRes} * n.Width / 300 / b + 1));
        if (!open) dwScanLines = uint32_t{n.YRes} * n.Length / 300;
        if (!blSoftwareScale)
            dwFrontCutRight = dwRearCutRight = n.PixelNum > c.PixelNum ? n.PixelNum - c.PixelNum : 0u;
    }
    // 9. Duplex alignment.
    if (n.ScanMethod == 4) {
        const uint32_t k = static_cast<uint32_t>(std::abs(lRearLeftOffset)) * n.XRes / 600;
        if (lRearLeftOffset < 0) {
            lRearLeftOffset = -lRearLeftOffset;
            dwFrontCutLeft += k;
            dwRearCutRight += k;
        } else {
            dwFrontCutRight += k;
            dwRearCutLeft += k;
        }
        n.PixelNum = Clamp16(int64_t{n.PixelNum} + k);
        n.Width = Clamp16(int64_t{n.Width} + k * 300 / n.XRes);
        if (lineGroup && n.ScanMode <= 2) {
            const bool bb = strcmp(m_class.szName, "CModelBB") == 0;
            static const int32_t kShift[4] = {48, -24, 0, 24};
            const int32_t t = n.ColorFilter <= 3 ? kShift[n.ColorFilter] : -24;
            lRearTopOffset -= bb ? -t : t;
        }
        const double top = data.fCutTopDefault - lRearTopOffset / 600.0;
        const auto e = static_cast<uint32_t>(std::floor(std::fabs(top) * 300));
        if (e != 0 && !open) {
            dwScanLength += e;
            const uint32_t m = uint32_t{n.YRes} * e / 300;
            dwScanLines += m;
            dwFrontCutTop = dwRearCutTop = m;
        }
        if (lineGroup && !open) {
            const uint32_t d = data.dwDefaultLineDifference600DPI;
            dwScanLength += d;
            const uint32_t m = uint32_t{n.YRes} * d / 600;
            dwScanLines += 2 * m;
            dwLineDifferenceLines = m;
        }
    }
    // 10. The boundary again.
    if (const uint32_t r = n.PixelNum % b; r != 0) {
        n.PixelNum = Clamp16(int64_t{n.PixelNum} + b - r);
        dwFrontCutRight += b - r;
        dwRearCutRight += b - r;
    }
    // 11. Colour transfer, continuous scan, line boundary, parity, write-back.
    DeriveTail(*this, Qx417Rule::None);
}

namespace {

// The scale stage of a rear-aligned class for a built scale record.
uint32_t RearAlignedScaleStage(const CModel& s, const CImageProcess_Parameter_Scale& r) {
    const SCANPARAMETER& n = s.NewScanParameter;
    if (n.ExtScanParam & 0x4000) return kStageNearestScale;
    const char* name = s.Class().szName;
    const bool aq = strcmp(name, "CModelAQ") == 0, bm = strcmp(name, "CModelBM") == 0;
    if (!aq && !bm) return s.GetQualityMode() ? kStageBiLinearScale : kStageNearestScale;
    const bool enlarges = r.dwSrcWidth < r.dwDestWidth ||
                          (!r.blYRateFraction && r.dwSrcLength < r.dwDestLength) ||
                          (bm && r.blYRateFraction && r.dwYRateFraction[0] > r.dwYRateFraction[1]);
    return !s.GetQualityMode() || enlarges ? kStageNearestScale : kStageBiLinearScale;
}

}  // namespace

void CModel::RearAlignedImageVariables() {
    const SCANPARAMETER& n = NewScanParameter;
    // CModelAK and CModelBP cut both sides by the base members.
    const bool baseCuts = DerivesFrom("CModelAK");
    const uint32_t frontLeft = baseCuts ? dwImageCutLeft : dwFrontCutLeft;
    const uint32_t frontRight = baseCuts ? dwImageCutRight : dwFrontCutRight;
    const uint32_t frontTop = baseCuts ? dwImageCutTop : dwFrontCutTop;
    const uint32_t rearLeft = baseCuts ? dwImageCutLeft : dwRearCutLeft;
    const uint32_t rearRight = baseCuts ? dwImageCutRight : dwRearCutRight;
    const uint32_t rearTop = baseCuts ? dwImageCutTop : dwRearCutTop;
    ChainBuilder front(*this, ImageProcessStages, &dwImageProcessCount);
    ChainBuilder rear(*this, RearImageProcessStages, &dwRearImageProcessCount);
    // The colour channels' line offset in duplex, reversed on the rear.
    if (RearAlignedGroup() == 2 && n.ScanMode == 4 && n.ScanMethod == 4) {
        const uint32_t d = dwLineDifferenceLines;
        Records.lineDifference[0] = CImageProcess_Parameter_LineDifference{n.PixelNum, {0, d, 2 * d}};
        Records.lineDifference[1] = CImageProcess_Parameter_LineDifference{n.PixelNum, {2 * d, d, 0}};
        front.Add(kStageLineDifference, &Records.lineDifference[0]);
        rear.Add(kStageLineDifference, &Records.lineDifference[1]);
    }
    front.Cut(Records.cut, n.PixelNum, frontLeft, frontRight, frontTop, frontTop != 0);
    rear.Cut(Records.cutRear, n.PixelNum, rearLeft, rearRight, rearTop, false);
    if (blSoftwareScale) {
        const uint32_t width = n.PixelNum - frontLeft - frontRight;
        front.Scale(kStageBiLinearScale, width, frontTop);
        const uint32_t stage = RearAlignedScaleStage(*this, Records.scale);
        ImageProcessStages[dwImageProcessCount - 1].dwStageId = stage;
        rear.Add(stage, &Records.scale);
    }
    // The two-chain conversion: the caller's compression for YCC, halftone pattern n as matrix n.
    ConvertOptions twoChain;
    twoChain.callerCompression = true;
    twoChain.plainHalftone = true;
    front.Convert(twoChain);
    rear.Convert(twoChain);
    DbgPrintf(1, "Front Page Image Process Count = %i", dwImageProcessCount);
    DbgPrintf(1, "Rear Page Image Process Count = %i", dwRearImageProcessCount);
}

void CModel::GammaPerSideImageVariables() {
    const SCANPARAMETER& n = NewScanParameter;
    ChainBuilder front(*this, ImageProcessStages, &dwImageProcessCount);
    ChainBuilder rear(*this, RearImageProcessStages, &dwRearImageProcessCount);
    front.SoftwareGamma(Records.gamma, 0);
    rear.SoftwareGamma(Records.rearGamma, 4);
    for (ChainBuilder* side : {&front, &rear}) {
        side->Cut(n.PixelNum);
        side->Scale(SensorScaleStage(*this), n.PixelNum - dwImageCutLeft - dwImageCutRight, 0);
        side->Convert();
    }
    DbgPrintf(1, "Front Page Image Process Count = %i", dwImageProcessCount);
    DbgPrintf(1, "Rear Page Image Process Count = %i", dwRearImageProcessCount);
}

}  // namespace classic
