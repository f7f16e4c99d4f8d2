// The base image variables: one chain for both sides, built from the caller's and the device's scan
// parameter and the derivation's counters (pixels cut left and right, lines cut at the top, padding
// lines), in the order packing, gamma, cut, scale, conversion.
#include "driver-classic/device/ImageVariables.h"

#include <cstring>

#include "driver/log/dbg.h"

namespace classic {

namespace {

// The derivation stores this value in dwScanLines for a scan of open length, so it must not enter
// line arithmetic.
constexpr uint32_t kOpenLines = 0xFFFFFFFF;
// Each set of weights sums to 1, so white keeps its full level.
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

// Chains built this way on one scanner fill the same records, so a second one overwrites what the
// first one's entries point to.
ChainBuilder::ChainBuilder(CScanner& scanner, CImageProcess_InitializeParameter* entries, uint32_t* count)
    : ChainBuilder(scanner, entries, count, scanner.Records) {}

// The working format is copied here, so NewScanParameter must already be derived. Later changes to
// it reach ColourPack and SoftwareGamma, which read it directly, but not the steps that read
// format_.
ChainBuilder::ChainBuilder(CScanner& scanner, CImageProcess_InitializeParameter* entries, uint32_t* count,
                           ImageRecords& records)
    : s_(scanner),
      entries_(entries),
      count_(count),
      r_(records),
      format_{scanner.NewScanParameter.ScanMode, scanner.NewScanParameter.BitsPerPixel} {
    *count_ = 0;
}

// Modes 0 and 1 give 1 bit, mode 4 gives 24, and the rest, mode 6 included, give 8.
uint32_t ScaleBits(uint32_t mode) {
    return mode == 4 ? 24 : mode <= 1 ? 1 : 8;
}

void ChainBuilder::Add(uint32_t stageId, void* record) {
    // A full chain drops the stage without telling the caller; the count stays at kChainEntries.
    if (*count_ >= static_cast<uint32_t>(kChainEntries)) return;
    entries_[*count_].dwStageId = stageId;
    // Only the pointer is kept, so the record must outlive the chain and stay unchanged until the
    // stage has read it.
    entries_[*count_].pParameter = record;
    ++*count_;
}

void ChainBuilder::ColourPack() {
    const SCANPARAMETER& n = s_.NewScanParameter;
    if ((InquiryData[94] & 0x40) == 0 || n.ScanMode != 4 || n.BitsPerPixel != 24) return;
    r_.pack.Pixel = n.PixelNum;
    Add(kStageQX417ColorPack, &r_.pack);
}

void ChainBuilder::SoftwareGamma() {
    SoftwareGamma(r_.gamma, 0);
}

void ChainBuilder::SoftwareGamma(CImageProcess_Parameter_SWGamma& g, int slotOffset) {
    const SCANPARAMETER& n = s_.NewScanParameter;
    if (!s_.GetFeature(44) || (n.ScanMode != 2 && n.ScanMode != 4)) return;
    g.dwBytePerPixel = n.ScanMode == 2 ? 1 : 3;
    g.dwPixelPerLine = n.PixelNum;
    for (int i = 0; i < 3; ++i) {
        // Gray data with a colour filter of 1 to 3 needs one table. Filter 2 copies slot 2 into
        // GammaTable[0], and the next pass breaks out. Otherwise slots 1, 2 and 3 fill tables 0, 1
        // and 2, and an offset of 4 makes them 5, 6 and 7.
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
    Cut(r_.cut, pixel, s_.dwImageCutLeft, s_.dwImageCutRight, s_.dwImageCutTop, false);
}

void ChainBuilder::Cut(CImageProcess_Parameter_CutImage& c, uint32_t pixel, uint32_t left, uint32_t right,
                       uint32_t top, bool delayTop) {
    // With nothing to cut no stage is added, and the record keeps its old content.
    if (left == 0 && right == 0 && top == 0) return;
    c.blColor = format_.mode == 4;
    c.blDelayCutTop = delayTop ? 1 : 0;
    // One-bit lines hold eight pixels per byte, so a left cut of 16 pixels becomes 2 bytes. The
    // division truncates, so a cut that is not a multiple of 8 loses its remainder. The top cut
    // stays in lines.
    const uint32_t unit = format_.bits == 1 ? 8 : 1;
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
    // The derivation sets this flag when the device's pixels cannot simply be cut to the caller's
    // width.
    if (!s_.blSoftwareScale) return;
    const SCANPARAMETER& n = s_.NewScanParameter;
    const SCANPARAMETER& c = s_.SaveScanParameter;
    CImageProcess_Parameter_Scale& r = r_.scale;
    r = CImageProcess_Parameter_Scale{};
    r.dwBitsPerPixel = ScaleBits(format_.mode);
    r.dwSrcWidth = sourceWidth;
    r.dwDestWidth = c.PixelNum;
    // Without a line count that relates to the caller's, the height is given as a ratio of
    // resolutions. A caller's 50 dpi scanned at 75 dpi stores 50 and 75, so three device lines
    // become two.
    if (s_.dwScanLines == kOpenLines || (n.ExtScanParam & 0x2000)) {
        r.blYRateFraction = 1;
        r.dwYRateFraction[0] = c.YRes;
        r.dwYRateFraction[1] = n.YRes;
    } else {
        // Lines that are padding or already cut must not be squeezed into the result: 1104 scanned
        // lines with 4 of padding and no top cut give a source length of 1100.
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

void ChainBuilder::Convert(const ConvertOptions& options) {
    const SCANPARAMETER& n = s_.NewScanParameter;
    const SCANPARAMETER& c = s_.SaveScanParameter;
    const uint32_t mode = format_.mode, bits = format_.bits;
    const uint32_t cmode = options.callerMode < 0 ? c.ScanMode : static_cast<uint32_t>(options.callerMode);
    // Either value being equal ends the conversion: device gray at 8 bits stays as it is for a
    // caller's gray at 4 bits, because the modes agree.
    if (mode == cmode || bits == c.BitsPerPixel) return;
    ImageRecords& r = r_;
    bool colour = mode == 4 && bits == 24;
    bool gray = mode == 2 && bits == 8;
    const bool t5 = mode == 6 && bits == 12;
    const bool tolva = mode == 12 && bits == 16;
    if (t5 || tolva) {
        const uint8_t compression =
            t5 && options.callerCompression ? c.CompressionArgument : n.CompressionArgument;
        // Compressed YCC data gets no conversion stage at all, not even the later ones.
        if (compression != 0) return;
        r.fromYcc = CImageProcess_Parameter_T5YCCToC24{};
        r.fromYcc.Pixel = c.PixelNum;
        r.fromYcc.fYCCRPart = kYccR;
        r.fromYcc.fYCCGPart = kYccG;
        r.fromYcc.fYCCBPart = kYccB;
        // After the YCC stage the lines are RGB24, so the steps below treat them as if the device
        // had sent colour.
        colour = true;
    }
    if (t5) {
        // SoftwareGamma skips device mode 6, so the tables are applied inside this conversion
        // instead. The Tolva branch leaves the flag at zero.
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
        if (cmode == 4 || c.BitsPerPixel == 24) return;
        if (cmode == 6 && c.BitsPerPixel == 12 && c.CompressionArgument == 0) {
            r.toYcc = CImageProcess_Parameter_C24ToT5YCC{c.PixelNum, kYccR, kYccG, kYccB};
            Add(kStageC24ToT5YCC, &r.toYcc);
            return;
        }
        // One record serves both gray stages, since at most one of them is added in a call.
        r.toGray = CImageProcess_Parameter_ColorToGray{c.PixelNum, kGrayR, kGrayG, kGrayB, c.ColorFilter};
        if (cmode == 2 && c.BitsPerPixel == 16) {
            Add(kStageC24ToG16, &r.toGray);
            return;
        }
        Add(kStageC24ToG8, &r.toGray);
        // Falling through lets colour reach 1 bit in two stages: C24ToG8, then lineart, halftone
        // or error diffusion.
        gray = true;
    }
    if (!gray || cmode == 2 || c.BitsPerPixel == 8 || c.BitsPerPixel != 1) return;
    if (cmode == 0) {
        r.lineart = CImageProcess_Parameter_G8ToLineart{c.PixelNum, kLineartThreshold};
        Add(kStageG8ToLineart, &r.lineart);
    } else if (cmode == 1) {
        const uint32_t p = c.HTPatternNo;
        const bool plain = options.plainHalftone;
        // Feature 31 offers five patterns whatever the inquiry data says; otherwise byte 63 holds
        // the number of patterns.
        const uint32_t patterns = !plain && s_.GetFeature(31) ? 5 : InquiryData[63];
        if (p >= 1 && p <= patterns && (plain || p <= 9)) {
            r.halftone = CImageProcess_Parameter_G8ToHalftone{};
            r.halftone.Pixel = c.PixelNum;
            // Pattern 3 gives index 3 in plain mode and 2 with feature 31. Otherwise byte 67 names
            // the matrix, counted from 1; a zero there wraps to a huge index, which the next line
            // turns into matrix 0. The limit of 9 above keeps this lookup within bytes 65 to 73.
            const uint32_t index = plain ? p : s_.GetFeature(31) ? p - 1 : uint32_t{InquiryData[64 + p]} - 1;
            r.halftone.bTableIndex = static_cast<uint8_t>(!plain && index >= kHalftoneMatrices ? 0 : index);
            Add(kStageG8ToHalftone, &r.halftone);
        } else {
            // Pattern 0 and patterns beyond the supported range end up here.
            r.diffusion.Pixel = c.PixelNum;
            Add(kStageG8ToErrorDiffusion, &r.diffusion);
        }
    }
}

uint32_t SensorScaleStage(const CScanner& scanner) {
    const SCANPARAMETER& n = scanner.NewScanParameter;
    // Bilinear scaling mixes neighbouring values, which 1-bit pixels cannot represent.
    const bool nearest = (n.ExtScanParam & 0x4000) || !scanner.GetQualityMode() || n.ScanMode <= 1;
    return nearest ? kStageNearestScale : kStageBiLinearScale;
}

// Needs the finished NewScanParameter and cut counters. Scale gets the width left after the cut,
// so the cut must come first: 2560 pixels with 8 cut on each side give a source width of 2544.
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
