// The base image variables: one chain for both sides, built from the caller's and the device's scan
// parameter and the derivation's counters (pixels cut left and right, lines cut at the top, padding
// lines), in the order packing, gamma, cut, scale, conversion.
#include "driver-classic/device/ImageVariables.h"

#include <cstring>

#include "driver/log/dbg.h"

namespace classic {

namespace {

constexpr uint32_t kOpenLines = 0xFFFFFFFF;
constexpr double kGrayR = 0.212671, kGrayG = 0.71516, kGrayB = 0.072169;
constexpr double kYccR = 0.299, kYccG = 0.587, kYccB = 0.114;
constexpr uint32_t kLineartThreshold = 128;
constexpr uint32_t kHalftoneMatrices = 16;

uint32_t CallerLines(const SCANPARAMETER& c) {
    return uint32_t{c.HiWordLineNum} << 16 | c.LineNum;
}

void IdentityTable(uint8_t* table) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

}  // namespace

ChainBuilder::ChainBuilder(CScanner& scanner, CImageProcess_InitializeParameter* entries, uint32_t* count)
    : s_(scanner), entries_(entries), count_(count) {
    *count_ = 0;
}

void ChainBuilder::Add(uint32_t stageId, void* record) {
    if (*count_ >= static_cast<uint32_t>(kChainEntries)) return;
    entries_[*count_].dwStageId = stageId;
    entries_[*count_].pParameter = record;
    ++*count_;
}

void ChainBuilder::ColourPack() {
    const SCANPARAMETER& n = s_.NewScanParameter;
    if ((InquiryData[94] & 0x40) == 0 || n.ScanMode != 4 || n.BitsPerPixel != 24) return;
    s_.Records.pack.Pixel = n.PixelNum;
    Add(kStageQX417ColorPack, &s_.Records.pack);
}

void ChainBuilder::SoftwareGamma() {
    SoftwareGamma(s_.Records.gamma, 0);
}

void ChainBuilder::SoftwareGamma(CImageProcess_Parameter_SWGamma& g, int slotOffset) {
    const SCANPARAMETER& n = s_.NewScanParameter;
    if (!s_.GetFeature(44) || (n.ScanMode != 2 && n.ScanMode != 4)) return;
    g.dwBytePerPixel = n.ScanMode == 2 ? 1 : 3;
    g.dwPixelPerLine = n.PixelNum;
    for (int i = 0; i < 3; ++i) {
        const int slot = n.ScanMode == 2 && n.ColorFilter >= 1 && n.ColorFilter <= 3 ? n.ColorFilter : i + 1;
        if (n.ScanMode == 2 && n.ColorFilter >= 1 && n.ColorFilter <= 3 && i != 0) break;
        if (s_.pGammaTables != nullptr)
            memcpy(g.GammaTable[i], s_.pGammaTables[slot + slotOffset], 256);
        else
            IdentityTable(g.GammaTable[i]);
    }
    Add(kStageSWGamma, &g);
}

void ChainBuilder::Cut(uint32_t pixel) {
    Cut(pixel, s_.dwImageCutLeft, s_.dwImageCutRight, s_.dwImageCutTop, false, s_.Records.cut);
}

void ChainBuilder::Cut(uint32_t pixel, uint32_t left, uint32_t right, uint32_t top, bool delay,
                       CImageProcess_Parameter_CutImage& c) {
    if (left == 0 && right == 0 && top == 0) return;
    const SCANPARAMETER& n = s_.NewScanParameter;
    c.blColor = n.ScanMode == 4;
    c.blDelayCutTop = delay;
    const uint32_t unit = n.BitsPerPixel == 1 ? 8 : 1;
    c.Pixel = pixel / unit;
    c.dwCutLeft = left / unit;
    c.dwCutRight = right / unit;
    c.dwCutTop = top;
    Add(kStageCutImage, &c);
}

void ChainBuilder::Scale(uint32_t stageId, uint32_t sourceWidth) {
    Scale(stageId, sourceWidth, s_.dwImageCutTop);
}

void ChainBuilder::Scale(uint32_t stageId, uint32_t sourceWidth, uint32_t cutTop) {
    if (!s_.blSoftwareScale) return;
    const SCANPARAMETER& n = s_.NewScanParameter;
    const SCANPARAMETER& c = s_.SaveScanParameter;
    CImageProcess_Parameter_Scale& r = s_.Records.scale;
    r = CImageProcess_Parameter_Scale{};
    r.dwBitsPerPixel = n.ScanMode == 4 ? 24 : n.ScanMode <= 1 ? 1 : 8;
    r.dwSrcWidth = sourceWidth;
    r.dwDestWidth = c.PixelNum;
    if (s_.dwScanLines == kOpenLines || (n.ExtScanParam & 0x2000)) {
        r.blYRateFraction = 1;
        r.dwYRateFraction[0] = c.YRes;
        r.dwYRateFraction[1] = n.YRes;
    } else {
        r.dwSrcLength = s_.dwScanLines - s_.dwPaddingLines - cutTop;
        r.dwDestLength = CallerLines(c);
    }
    Add(stageId, &r);
}

void ChainBuilder::TolvaYccToColour(uint32_t pixel, CImageProcess_Parameter_T5YCCToC24& record) {
    record = CImageProcess_Parameter_T5YCCToC24{};
    record.Pixel = pixel;
    record.fYCCRPart = kYccR;
    record.fYCCGPart = kYccG;
    record.fYCCBPart = kYccB;
    Add(kStageTolvaYCC422ToC24, &record);
}

void ChainBuilder::Convert(ConvertRule rule) {
    const SCANPARAMETER& n = s_.NewScanParameter;
    const SCANPARAMETER& c = s_.SaveScanParameter;
    if (n.ScanMode == c.ScanMode || n.BitsPerPixel == c.BitsPerPixel) return;
    ImageRecords& r = s_.Records;
    bool colour = n.ScanMode == 4 && n.BitsPerPixel == 24;
    bool gray = n.ScanMode == 2 && n.BitsPerPixel == 8;
    const bool t5 = n.ScanMode == 6 && n.BitsPerPixel == 12;
    const bool tolva = n.ScanMode == 12 && n.BitsPerPixel == 16;
    if (t5 || tolva) {
        if ((rule == ConvertRule::TwoChain ? c.CompressionArgument : n.CompressionArgument) != 0) return;
        r.fromYcc = CImageProcess_Parameter_T5YCCToC24{};
        r.fromYcc.Pixel = c.PixelNum;
        r.fromYcc.fYCCRPart = kYccR;
        r.fromYcc.fYCCGPart = kYccG;
        r.fromYcc.fYCCBPart = kYccB;
        colour = true;
    }
    if (t5) {
        r.fromYcc.blApplyGamma = 1;
        if (s_.pGammaTables != nullptr)
            memcpy(r.fromYcc.GammaTable, s_.pGammaTables, sizeof r.fromYcc.GammaTable);
        else
            for (auto& table : r.fromYcc.GammaTable) IdentityTable(table);
        Add(kStageT5YCCToC24, &r.fromYcc);
    } else if (tolva) {
        Add(kStageTolvaYCC422ToC24, &r.fromYcc);
    }
    if (colour) {
        if (c.ScanMode == 4 || c.BitsPerPixel == 24) return;
        if (c.ScanMode == 6 && c.BitsPerPixel == 12 && c.CompressionArgument == 0) {
            r.toYcc = CImageProcess_Parameter_C24ToT5YCC{c.PixelNum, kYccR, kYccG, kYccB};
            Add(kStageC24ToT5YCC, &r.toYcc);
            return;
        }
        r.toGray = CImageProcess_Parameter_ColorToGray{c.PixelNum, kGrayR, kGrayG, kGrayB, c.ColorFilter};
        if (c.ScanMode == 2 && c.BitsPerPixel == 16) {
            Add(kStageC24ToG16, &r.toGray);
            return;
        }
        Add(kStageC24ToG8, &r.toGray);
        gray = true;
    }
    if (!gray || c.ScanMode == 2 || c.BitsPerPixel == 8 || c.BitsPerPixel != 1) return;
    if (c.ScanMode == 0) {
        r.lineart = CImageProcess_Parameter_G8ToLineart{c.PixelNum, kLineartThreshold};
        Add(kStageG8ToLineart, &r.lineart);
    } else if (c.ScanMode == 1) {
        const uint32_t p = c.HTPatternNo;
        const uint32_t patterns = s_.GetFeature(31) ? 5 : InquiryData[63];
        const bool matrix = rule == ConvertRule::TwoChain ? p >= 1 && p <= InquiryData[63]
                                                          : p >= 1 && p <= patterns && p <= 9;
        if (matrix) {
            uint32_t index = p;
            if (rule == ConvertRule::Base) {
                index = s_.GetFeature(31) ? p - 1 : uint32_t{InquiryData[64 + p]} - 1;
                if (index >= kHalftoneMatrices) index = 0;
            }
            r.halftone = CImageProcess_Parameter_G8ToHalftone{};
            r.halftone.Pixel = c.PixelNum;
            r.halftone.bTableIndex = static_cast<uint8_t>(index);
            Add(kStageG8ToHalftone, &r.halftone);
        } else {
            r.diffusion.Pixel = c.PixelNum;
            Add(kStageG8ToErrorDiffusion, &r.diffusion);
        }
    }
}

uint32_t SensorScaleStage(const CScanner& scanner) {
    const SCANPARAMETER& n = scanner.NewScanParameter;
    const bool nearest = (n.ExtScanParam & 0x4000) || !scanner.GetQualityMode() || n.ScanMode <= 1;
    return nearest ? kStageNearestScale : kStageBiLinearScale;
}

void CScanner::InitializeImageVariables() {
    ChainBuilder chain(*this, ImageProcessStages, &dwImageProcessCount);
    chain.ColourPack();
    chain.SoftwareGamma();
    chain.Cut(NewScanParameter.PixelNum);
    chain.Scale(kStageBiLinearScale, NewScanParameter.PixelNum - dwImageCutLeft - dwImageCutRight);
    chain.Convert();
    DbgPrintf(1, "Front Page Image Process Count = %i", dwImageProcessCount);
}

}  // namespace classic
