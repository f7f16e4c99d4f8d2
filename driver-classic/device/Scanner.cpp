// The classic scanner base class: feature bit set, transfer size (bytes per device read), line and
// pixel boundaries (pixels, lines), duplex answers and the SET WINDOW block. Positions of the window
// are the caller's 1/300 inch times 4 (or halved with ExtScanParam bit 6); every field big-endian.
#include "driver-classic/device/Scanner.h"

#include <cstring>
#include <new>
#include <numeric>

#include "driver/log/dbg.h"

namespace classic {

// Holds the state of the open model and answers from it. SetScanParameter stores the caller's
// request and rebuilds the derived parameter and both stage chains; the transfer size, line
// boundary and window descriptor are then read from that result. The static and free functions ask
// features of the global pScanner rather than of an object, so pScanner must point to the model in
// use. Boundaries and some descriptor bits also depend on InquiryData, which has to be filled
// before they are asked for.
uint8_t InquiryData[kInquirySize];
CScanner* pScanner = nullptr;

namespace {

constexpr uint32_t kOpenLength = 0xFFFFFFFF;
// The largest count that is still doubled gives 0xFFFFFFFC, which stays below the open length.
constexpr uint32_t kLargestDoubled = 0x7FFFFFFE;

// Only the low `width` bytes are written and higher bits are dropped silently: width 2 turns
// 0x12345 into 23 45. Values that may be longer need their upper byte stored elsewhere in the
// descriptor.
void PutBE(uint8_t* at, size_t width, uint32_t value) {
    for (size_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

bool IsAdfMethod(uint8_t method) {
    return method == 1 || method == 4 || method == 5;
}

bool HasFeature(Device_Features n) {
    return ModelHas(n);
}

// Composition, bits per pixel, compression type and argument, channels of a scan mode.
struct ModeLayout {
    uint8_t composition, bits, compression, argument, channels;
};

ModeLayout LayoutOf(const SCANPARAMETER& p) {
    const uint8_t jpeg = (p.ExtScanParam & 1u) != 0 ? 3 : 2;
    switch (p.ScanMode) {
        case 0:
            return {0, 1, 0, 0, 1};
        case 1:
            return {1, 1, 0, 0, 1};
        case 2:
            // Gray is 16 or 8 bits here; a 4-bit request is also described as 8. In mode 4 the
            // depth is per channel, so 48 bits per pixel become 16.
            return {2, static_cast<uint8_t>(p.BitsPerPixel == 16 ? 16 : 8), 0, 0, 1};
        case 4:
            return {5, static_cast<uint8_t>(p.BitsPerPixel == 48 ? 16 : 8), 0, 0, 3};
        case 6:
            return {5, 8, 1, 0, 3};
        case 7:
        case 8:
        case 9:
        case 10:
            // Modes 7 to 10 map to arguments 1 to 4.
            return {5, 8, jpeg, static_cast<uint8_t>(p.ScanMode - 6), 3};
        case 11:
            return {2, 8, jpeg, 4, 1};
        case 12:
            return {5, 8, 4, 1, 3};
        default:  // 3 and anything else
            return {0, p.BitsPerPixel, 0, 0, 1};
    }
}

// The result is at most 6, so it fits the three bits it gets in byte 42. The modes listed first
// give 4 whatever ColorFilter holds.
uint8_t ColourFilterCode(const SCANPARAMETER& p) {
    switch (p.ScanMode) {
        case 3:
        case 4:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
            return 4;
        default:
            break;
    }
    switch (p.ColorFilter) {
        case 1:
        case 2:
        case 3:
            return p.ColorFilter;
        case 0:
        case 4:
            return 6;
        default:
            return 0;
    }
}

// The line count the window carries: both sides of a duplex sheet, an open length kept open.
uint32_t WindowLineCount(const SCANPARAMETER& p, bool* saturated) {
    const uint32_t lines = uint32_t{p.HiWordLineNum} << 16 | p.LineNum;
    *saturated = false;
    // Methods 4 and 13 count both sides, so 3300 lines become 6600, unless feature 52 is present.
    // An open length must not be doubled, or it would lose its special value.
    if ((p.ScanMethod != 4 && p.ScanMethod != 13) || HasFeature(52) || lines == kOpenLength) return lines;
    if (lines > kLargestDoubled) {
        *saturated = true;
        // The 0 is only a placeholder; the caller looks at `saturated` and writes its own limit.
        return 0;
    }
    return lines * 2;
}

bool QualityBit(const SCANPARAMETER& p) {
    // The sources have a fixed precedence: the object's quality mode for this inquiry value, then
    // the caller's bit 14 with feature 54, else the bit is set.
    if (InquiryData[91] == 8) return pScanner != nullptr && pScanner->GetQualityMode();
    if (HasFeature(54)) return (p.ExtScanParam & 0x4000u) != 0;
    return true;
}

uint8_t FeedingFlags(const SCANPARAMETER& p) {
    const bool adfBatch = IsAdfMethod(p.ScanMethod) && p.EnableBatchScan != 0;
    const bool continuous = (p.ExtScanParam & 0x2000u) != 0;
    uint8_t f = 0;
    if (p.ExtScanParam & 0x0100u) f |= 0x01;
    if (p.ExtScanParam & 0x0080u) f |= 0x02;
    // This flag needs a batch scan with method 1, 4 or 5, so 0x80 accompanies it. For example,
    // method 4 with batch on, ExtScanParam 0x2000 and no feature 12 gives 0x04 | 0x10 | 0x80 =
    // 0x94.
    if (adfBatch && ((continuous && !HasFeature(12)) ||
                     (HasFeature(24) && pScanner != nullptr && pScanner->blT5EOPStyle)))
        f |= 0x04;
    if (p.ScanMethod == 5 || p.ScanMethod == 12) f |= 0x08;
    if (p.ScanMethod == 4 || p.ScanMethod == 13) f |= 0x10;
    if (p.ExtScanParam & 0x0400u) f |= 0x40;
    if (adfBatch) f |= 0x80;
    return f;
}

uint8_t OptionFlags(const SCANPARAMETER& p) {
    const uint16_t e = p.ExtScanParam;
    uint8_t f = static_cast<uint8_t>(e & 0x16u);  // bits 1, 2 and 4
    // Bit 10 suppresses this flag; FeedingFlags reports that bit as 0x40 instead.
    if ((e & 0x08u) && !(e & 0x0400u)) f |= 0x08;
    const bool continuousDuplex = IsAdfMethod(p.ScanMethod) && (e & 0x2000u) && p.EnableBatchScan != 0 &&
                                  !HasFeature(12) && HasFeature(53);
    // Feature 51 blocks only the caller's own bit 5; the batch condition above sets the flag
    // regardless of it.
    if (((e & 0x20u) && !HasFeature(51)) || continuousDuplex) f |= 0x20;
    if (p.ScanMethod >= 11 && p.ScanMethod <= 13) f |= 0x40;
    return f;
}

}  // namespace

bool ModelHas(Device_Features n) {
    return pScanner != nullptr && pScanner->GetFeature(n);
}

uint32_t GetLCM(uint32_t a, uint32_t b) {
    // Boundary turns 0 into 1, which keeps the divisor below from being 0: GetLCM(0, 2) is 2 and
    // GetLCM(8, 12) is 8 / 4 * 12 = 24.
    const uint64_t x = Boundary(a), y = Boundary(b);
    const uint64_t lcm = x / std::gcd(x, y) * y;
    return lcm > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(lcm);
}

// Reads two bytes without a range check, so `offset` may be at most kInquirySize - 2.
uint16_t InquiryWord(size_t offset) {
    return static_cast<uint16_t>(InquiryData[offset] << 8 | InquiryData[offset + 1]);
}

CScanner::CScanner(const Device_Features* list) {
    InitObject(list);
}

CScanner::CScanner() : CScanner(nullptr) {}

CScanner::~CScanner() {
    delete[] pFeatureBits;
}

// May run again on a live object: the old feature bits are released first. Members not reset here,
// such as NvmData and pGammaTables, keep their values.
void CScanner::InitObject(const Device_Features* list) {
    memset(&SaveScanParameter, 0, sizeof SaveScanParameter);
    memset(&NewScanParameter, 0, sizeof NewScanParameter);
    dwTransferSize = kDefaultTransferSize;
    blT5EOPStyle = false;
    dwDuplexMode = 0;
    blQualityMode = true;
    blGrayScanForBinary = false;
    dwDuplexMultiFeedStyle = 0;
    dwImageProcessCount = 0;
    dwPaddingLines = 0;
    dwImageCutLeft = dwImageCutRight = dwImageCutTop = 0;
    delete[] pFeatureBits;
    pFeatureBits = nullptr;
    if (list == nullptr) return;
    pFeatureBits = new (std::nothrow) uint8_t[kFeatureBytes]();
    // Without the bit array the object stays usable, and GetFeature answers false for every
    // number.
    if (pFeatureBits == nullptr) return;
    // The list ends with 0, so feature 0 cannot be listed. Numbers outside 1 to 71 are skipped;
    // feature 65 lands in byte 8, bit 1.
    for (const Device_Features* n = list; *n != 0; ++n) {
        if (*n > 0 && static_cast<size_t>(*n) < kFeatureBytes * 8) pFeatureBits[*n / 8] |= 1u << (*n % 8);
    }
}

bool CScanner::GetFeature(Device_Features n) const {
    if (pFeatureBits == nullptr || n < 0 || static_cast<size_t>(n) >= kFeatureBytes * 8) return false;
    return (pFeatureBits[n / 8] >> (n % 8) & 1u) != 0;
}

// Hands out pointers to the object's own arrays, not copies. The next SetScanParameter may rebuild
// them, and they end with the object.
void CScanner::GetImageProcessVariable(uint32_t type, uint32_t* count,
                                       CImageProcess_InitializeParameter** stages) {
    if (type == 0 || type == 1) {
        *count = dwImageProcessCount;
        *stages = ImageProcessStages;
    } else if (type == 2 || type == 3) {
        *count = dwBackgroundProcessCount;
        *stages = BackgroundProcessStages;
    } else {
        *count = 0;
        *stages = nullptr;
    }
}

void CScanner::SetNvmData(const NVMDATA* data) {
    memcpy(&NvmData, data, sizeof NvmData);
}

// Feature 23 settles the answer alone, while feature 24 also needs the flag. TransferSizeFor
// further requires batch scanning in the second case.
bool CScanner::IsT5EOPStyle() const {
    if (GetFeature(23)) return true;
    return GetFeature(24) && blT5EOPStyle;
}

uint32_t CScanner::TransferSizeFor(uint32_t nominal) const {
    const SCANPARAMETER& n = NewScanParameter;
    if (n.ScanMode >= 7 && n.ScanMode <= 11) return nominal;
    // The nominal size is meant for 24 bits per pixel and shrinks with the depth: 8 bits and 65536
    // give 21845.
    const uint32_t scaled = n.BitsPerPixel * nominal / 24;
    if (GetFeature(32)) return scaled;
    if (IsAdfMethod(n.ScanMethod)) {
        const bool batch = n.EnableBatchScan != 0;
        if (GetFeature(23) || (GetFeature(24) && blT5EOPStyle && batch) ||
            ((n.ExtScanParam & 0x2000u) && batch && !GetFeature(12))) {
            // One inch of lines in bytes, bounded by the unscaled nominal size. At 1 bit, 800
            // pixels and YRes 200 this is 100 * 200 = 20000. The 64-bit type keeps the product
            // from wrapping.
            const uint64_t inch = uint64_t{n.BitsPerPixel} * n.PixelNum / 8 * n.YRes;
            return inch < nominal ? static_cast<uint32_t>(inch) : nominal;
        }
    }
    return scaled;
}

uint32_t CScanner::GetTransferSize() {
    return TransferSizeFor(dwTransferSize);
}

uint32_t CScanner::GetLineBoundary() {
    const SCANPARAMETER& n = NewScanParameter;
    uint32_t b = 1;
    if (InquiryData[91] == 8 && n.ScanMethod == 4 && n.ScanMode <= 4) b = Boundary(InquiryWord(142));
    // Mode 6 in either parameter requires an even line count, so a device boundary of 5 becomes
    // 10.
    if (SaveScanParameter.ScanMode == 6 || n.ScanMode == 6) b = GetLCM(b, 2);
    return b;
}

void CScanner::GetDeMuxDuplexInformation(uint8_t* inLines, uint32_t* interlace) {
    *inLines = 0;
    *interlace = 0;
}

uint32_t CScanner::GetDuplexMode(const SCANPARAMETER* /*parameter*/) {
    return dwDuplexMode;
}

void CScanner::AdjustSendingGammaTable(uint8_t* /*table*/, uint8_t /*channel*/,
                                       const SCANPARAMETER* /*caller*/) {}

// The order matters: the derived parameter comes from the saved copy, and the chains are built
// from the parameters. The three steps are virtual, so a model can replace one and keep the
// sequence.
void CScanner::SetScanParameter(const SCANPARAMETER* caller) {
    memcpy(&SaveScanParameter, caller, sizeof SaveScanParameter);
    InitializeNewScanParameter();
    InitializeImageVariables();
    InitializeBackgroundVariables();
}

void CScanner::GetWindowDescriptor(HV_WindowDescription* out) const {
    GetWindowDescriptor(out, &NewScanParameter);
    // Has to follow the static call, which rewrites the whole descriptor and may set this bit.
    if (blGrayScanForBinary) out->bytes[49] &= static_cast<uint8_t>(~0x10u);
}

void CScanner::GetWindowDescriptor(HV_WindowDescription* out, const SCANPARAMETER* parameter) {
    DbgPrintf(1, "=>CScanner::GetWindowDescriptor");
    const SCANPARAMETER& p = *parameter;
    uint8_t* d = out->bytes;
    // Later steps set many bytes only under a condition or by OR, so they rely on starting from
    // zero.
    memset(d, 0, kWindowDescriptorSize);
    PutBE(d + 2, 2, p.XRes);
    PutBE(d + 4, 2, p.YRes);
    const uint32_t length = uint32_t{p.HiWordLength} << 16 | p.Length;
    // With Left at 300, this branch writes 150 and the other writes 1200.
    if (p.ExtScanParam & 0x0040u) {
        PutBE(d + 6, 4, p.Left / 2u);
        PutBE(d + 10, 4, p.Top / 2u);
        PutBE(d + 14, 4, p.Width / 2u);
        PutBE(d + 18, 4, length / 2);
    } else {
        PutBE(d + 6, 4, uint32_t{p.Left} * 4);
        PutBE(d + 10, 4, uint32_t{p.Top} * 4);
        PutBE(d + 14, 4, uint32_t{p.Width} * 4);
        PutBE(d + 18, 4, length * 4u);
    }
    d[22] = d[23] = d[24] = 0x80;
    const ModeLayout layout = LayoutOf(p);
    d[25] = layout.composition;
    d[26] = layout.bits;
    // The caller's pattern numbers start at 1 and the descriptor's at 0, so pattern 3 is sent as
    // 2. Number 0 is left out because subtracting 1 would wrap.
    if (p.ScanMode == 1 && p.HTPatternNo != 0) PutBE(d + 27, 2, p.HTPatternNo - 1u);
    d[29] = p.Invert == 1 ? 0x83 : 0x03;
    d[32] = layout.compression;
    d[33] = layout.argument;
    PutBE(d + 34, 2, p.wPaperLength);
    const uint32_t e2 = p.ExtScanParam2;
    if (e2 & 0x00040000u) d[38] = 0x80;
    if (e2 & 0x00080000u) d[39] |= 0x01;
    if (e2 & 0x00400000u) d[39] |= 0x08;
    if (e2 & 0x00800000u) d[39] |= 0x10;
    const bool bit29 = (e2 & 0x20000000u) != 0, bit27 = (e2 & 0x08000000u) != 0;
    // Bits 26 and 27 count only together with bit 29, and bit 27 overrides bit 26; byte 70 below
    // carries bits 29 and 27.
    if ((e2 & 0x04000000u) && bit29 && !bit27) d[39] |= 0x80;
    d[40] = 0xFF;
    d[41] = 0x1D;
    const bool adfFamily = IsAdfMethod(p.ScanMethod) || (p.ScanMethod >= 11 && p.ScanMethod <= 13);
    // The parts do not overlap: method 1 in mode 4 gives 0x80 | 0x40 | 4 << 3 = 0xE0.
    d[42] = static_cast<uint8_t>((adfFamily ? 0x80 : 0) | 0x40 | ColourFilterCode(p) << 3);
    d[43] = 0xFF;
    // Uncompressed bytes of one line, rounded down: 2550 pixels of 3 channels at 8 bits give 7650.
    // Byte 59 takes what exceeds 16 bits.
    const uint32_t bytesPerLine = uint32_t{layout.bits} * p.PixelNum * layout.channels / 8;
    PutBE(d + 45, 2, bytesPerLine & 0xFFFF);
    d[59] = static_cast<uint8_t>(bytesPerLine >> 16);
    bool saturated = false;
    const uint32_t lines = WindowLineCount(p, &saturated);
    // The count is 24 bits wide, with its top byte in byte 60: 70000 is 0x011170, stored as 01 and
    // 11 70. Saturation writes 0xFFFFFE, one below the 0xFFFFFF an open length leaves.
    PutBE(d + 47, 2, saturated ? 0xFFFE : lines & 0xFFFF);
    d[60] = saturated ? 0xFF : static_cast<uint8_t>(lines >> 16);
    d[49] = static_cast<uint8_t>((p.ScanMethod == 2 || p.ScanMethod == 3 ? 0x80 : 0) |
                                 (QualityBit(p) ? 0x10 : 0));
    PutBE(d + 51, 2, 100);
    PutBE(d + 53, 2, p.ScanMethod == 3 ? 200 : 100);
    PutBE(d + 55, 2, p.ScanMethod == 3 ? 400 : 100);
    d[57] = FeedingFlags(p);
    d[61] = p.byBackgroundLines;
    // For methods 4 and 13 pages become sheets, rounded up: 5 pages are 3 sheets.
    d[62] = p.ScanMethod == 4 || p.ScanMethod == 13 ? static_cast<uint8_t>((p.byTotalpages + 1) / 2)
                                                    : p.byTotalpages;
    d[63] = OptionFlags(p);
    d[64] = static_cast<uint8_t>(p.UltraSonicIntension);
    if (p.ScanMode >= 7 && p.ScanMode <= 11) d[65] = p.CompressionArgument;
    d[70] = static_cast<uint8_t>((p.IntelligentMultiFeedStyle & 3u) | ((e2 & 0x10000000u) ? 0x20 : 0) |
                                 (bit29 ? 0x40 : 0) | (bit29 && bit27 ? 0x80 : 0));
    DbgPrintf(1, "<=CScanner::GetWindowDescriptor");
}

uint32_t CScanner::GetPixelBoundaryFWSide(const SCANPARAMETER* p) {
    switch (p->ScanMode) {
        case 0:
            return Boundary(InquiryData[57]);
        case 1:
            // The inquiry block has two halftone boundaries; byte 59 applies only to the pattern
            // whose number equals byte 64.
            return Boundary(p->HTPatternNo == InquiryData[64] ? InquiryData[59] : InquiryData[58]);
        case 2:
            return Boundary(p->BitsPerPixel == 4 ? InquiryData[56] : InquiryData[55]);
        case 3:
        case 4:
            return Boundary(InquiryData[54]);
        case 6:
            return 2;
        default:
            return 1;
    }
}

uint32_t CScanner::GetPixelBoundaryAPSide(const SCANPARAMETER* p) {
    // Without feature 29 both sides share the device's granularity. With it, the 1-bit and 4-bit
    // cases below need only fill whole bytes: 8 pixels or 2.
    if (!HasFeature(29)) return GetPixelBoundaryFWSide(p);
    switch (p->ScanMode) {
        case 0:
        case 1:
            return 8;
        case 2:
            return p->BitsPerPixel == 4 ? 2 : 1;
        case 6:
            return 2;
        default:
            return 1;
    }
}

}  // namespace classic
