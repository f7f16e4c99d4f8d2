// The base derivation of the device's scan parameter (NewScanParameter) from the caller's
// (SaveScanParameter), with the counters the image stages read: padding lines at the bottom, pixels
// cut at the left and right, and whether the image must be resized. Lengths in 1/300 inch, lines and
// pixels at the device's resolution; all arithmetic unsigned, divisions truncate.
#include <cstring>

#include "driver-classic/device/DerivationSteps.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

// DeriveStart puts this into both the line count and the length, so later steps can recognise an
// open scan from one value.
constexpr uint32_t kOpenLength = 0xFFFFFFFF;
constexpr uint16_t kWordAllOnes = 0xFFFF;
constexpr uint32_t kMinimumResolution = 75;

}  // namespace

// Method 5 may be rewritten to 4 by DeriveRearThroughDuplex; both count as ADF, so the answer is
// the same before and after.
bool IsAdf(uint8_t method) {
    return method == 1 || method == 4 || method == 5;
}

// Changes only the device's side. The caller's parameter keeps its 1-bit mode and pattern, from
// which ChainBuilder::Convert later picks the host's binarisation.
void MakeGray(SCANPARAMETER& n) {
    n.ScanMode = 2;
    n.BitsPerPixel = 8;
    n.HTPatternNo = 0;
}

bool OpenLength(const SCANPARAMETER& p) {
    // All four words must be all ones. A LineNum of 0xFFFF with a high word of 0 is an ordinary
    // count of 65535 lines.
    return p.LineNum == kWordAllOnes && p.HiWordLineNum == kWordAllOnes && p.Length == kWordAllOnes &&
           p.HiWordLength == kWordAllOnes;
}

uint32_t PixelBoundaryOf(const SCANPARAMETER& p, bool jpegModes) {
    // With jpegModes set, modes 7 to 9 use the colour boundary and 10 and 11 the gray one;
    // otherwise they fall to the default of 1.
    const uint32_t mode = !jpegModes                             ? p.ScanMode
                          : p.ScanMode >= 10 && p.ScanMode <= 11 ? 2
                          : p.ScanMode >= 7 && p.ScanMode <= 9   ? 4
                                                                 : p.ScanMode;
    switch (mode) {
        case 0:
            return InquiryData[57];
        case 1:
            return p.HTPatternNo == InquiryData[64] ? InquiryData[59] : InquiryData[58];
        case 2:
            return p.BitsPerPixel == 4 ? InquiryData[56] : InquiryData[55];
        case 3:
        case 4:
            return InquiryData[54];
        case 6:
            // YCC 4:2:0 shares its chroma between two neighbouring pixels, so a line needs an even
            // width.
            return 2;
        default:
            return 1;
    }
}

uint32_t CallerPixelBoundary(const SCANPARAMETER& c) {
    return PixelBoundaryOf(c, false);
}

void DeriveStart(CScanner& s) {
    const SCANPARAMETER& c = s.SaveScanParameter;
    SCANPARAMETER& n = s.NewScanParameter;
    // The later steps edit this copy only, so the caller's request stays available for comparison
    // and for the image stages.
    n = c;
    // Later steps add to these counters, so values left from an earlier job would enlarge its cuts
    // and padding.
    s.dwPaddingLines = s.dwImageCutLeft = s.dwImageCutRight = s.dwImageCutTop = 0;
    const bool open = OpenLength(c);
    s.dwScanLines = open ? kOpenLength : uint32_t{n.HiWordLineNum} << 16 | n.LineNum;
    s.dwScanLength = open ? kOpenLength : uint32_t{n.HiWordLength} << 16 | n.Length;
}

void DeriveBackgroundLines(CScanner& s, BackgroundRule rule) {
    SCANPARAMETER& n = s.NewScanParameter;
    if (!s.GetFeature(9)) return;
    // Rule A asks for the inquiry bit and an ADF method, rule B for the ADF method alone, and the
    // other rules only for feature 9.
    if (rule == BackgroundRule::A && (InquiryData[95] & 0x04) == 0) return;
    if ((rule == BackgroundRule::A || rule == BackgroundRule::B) && !IsAdf(n.ScanMethod)) return;
    if (n.byBackgroundLines == 0) {
        // Zero asks for the default: two lines in mode 6, where lines come in pairs, and one in
        // modes up to 5. Higher modes get one under rule D and none otherwise.
        n.byBackgroundLines = n.ScanMode == 6 ? 2 : (n.ScanMode <= 5 || rule == BackgroundRule::D) ? 1 : 0;
        DbgPrintf(1, "Reset Background Line to %d", n.byBackgroundLines);
    } else if (n.byBackgroundLines > 100) {
        n.byBackgroundLines = 100;
        DbgPrintf(1, "Reset Background Line to %d", 100);
    }
}

void DeriveRearThroughDuplex(CScanner& s) {
    SCANPARAMETER& n = s.NewScanParameter;
    if (n.ScanMethod == 5 && s.GetFeature(15)) {
        // The bit keeps the fact that only the rear page was asked for, which the method alone no
        // longer shows after the change to 4.
        n.ExtScanParam |= 0x0800;
        n.ScanMethod = 4;
        DbgPrintf(1, "Device does not support rear page reset to duplex to simulate");
    }
}

void DeriveEdgeOffsets(CScanner& s) {
    const auto in = [](uint16_t word, int32_t limit) {
        // The stored words are signed values in unsigned fields: 0xFFF6 is read as -10.
        const auto v = static_cast<int16_t>(word);
        return v >= -limit && v <= limit;
    };
    NVMDATA& d = s.NvmData;
    // One value out of range discards the whole block, which makes both offsets below 0.
    if (!in(d.LeadingEdgeADFFrontPage, 1800) || !in(d.LeadingEdgeADFRearPage, 1800) ||
        !in(d.SideEdgeADFFrontPage, 600) || !in(d.SideEdgeADFRearPage, 600))
        memset(&d, 0, sizeof d);
    // The offset is rear minus front: a rear edge of -10 and a front edge of 20 give -30. Widening
    // to 32 bits first keeps the difference from overflowing.
    s.lRearLeftOffset =
        int32_t{static_cast<int16_t>(d.SideEdgeADFRearPage)} - static_cast<int16_t>(d.SideEdgeADFFrontPage);
    s.lRearTopOffset = int32_t{static_cast<int16_t>(d.LeadingEdgeADFRearPage)} -
                       static_cast<int16_t>(d.LeadingEdgeADFFrontPage);
}

bool DeriveMinimumResolution(CScanner& s) {
    SCANPARAMETER& n = s.NewScanParameter;
    if (n.XRes >= kMinimumResolution && n.YRes >= kMinimumResolution) return false;
    // Both axes are raised even when only one is too low, so 50 by 200 dpi becomes 75 by 75. The
    // resize then brings the image back to the caller's size, and 1-bit modes go gray so that it
    // works on gray levels.
    n.XRes = n.YRes = kMinimumResolution;
    s.blSoftwareScale = true;
    if (n.ScanMode == 0 || n.ScanMode == 1) MakeGray(n);
    return true;
}

bool DeriveHalftoneTests(CScanner& s, bool test39) {
    SCANPARAMETER& n = s.NewScanParameter;
    if (n.ScanMode != 1) return false;
    // Pattern 5 counts as missing when byte 63 reports 4 patterns, and so does every pattern when
    // it reports 0.
    const bool missing =
        test39 && s.GetFeature(39) && (InquiryData[63] == 0 || InquiryData[63] < n.HTPatternNo);
    // Feature 31 alone is enough to move the halftone to the host.
    if (!s.GetFeature(31) && !missing) return false;
    MakeGray(n);
    return true;
}

bool DeriveFeature44(CScanner& s) {
    SCANPARAMETER& n = s.NewScanParameter;
    // Software gamma works on gray and colour only, so a 1-bit scan has to arrive as gray and be
    // binarised after it.
    if (!s.GetFeature(44) || (n.ScanMode != 0 && n.ScanMode != 1)) return false;
    MakeGray(n);
    return true;
}

// Recomputes the device's pixels and lines from the physical size, then decides whether the
// difference from the caller's width is cut or scaled. The boundary b must not be zero.
void DeriveRecount(CScanner& s, uint32_t b, Rounding rounding, ScalingTest test) {
    const SCANPARAMETER& c = s.SaveScanParameter;
    SCANPARAMETER& n = s.NewScanParameter;
    // A width of 2550 at 75 dpi gives 637 pixels. With b = 8, rounding up makes 80 units, or 640
    // pixels.
    const uint32_t pixels = uint32_t{n.XRes} * n.Width / 300;
    uint32_t whole = pixels / b;
    if (rounding == Rounding::Up)
        whole = (pixels + b - 1) / b;
    else if (rounding == Rounding::Next || (rounding == Rounding::Width && n.Width % b != 0))
        whole += 1;
    const auto p = static_cast<uint16_t>(b * whole);
    if (!s.blSoftwareScale) {
        // Too few pixels can only be stretched, while a surplus is cut at the right: 640 scanned
        // for 632 wanted cuts 8. If scaling is already set, no cut is added, because the resize
        // takes in the whole width.
        if (p < c.PixelNum || (test == ScalingTest::NotMore && p == c.PixelNum))
            s.blSoftwareScale = true;
        else
            s.dwImageCutRight += p - c.PixelNum;
    }
    n.PixelNum = p;
    // Lines follow the length at the new resolution, so 3300 at 75 dpi gives 825. An open scan
    // keeps its marker.
    if (!OpenLength(c)) s.dwScanLines = uint32_t{n.YRes} * s.dwScanLength / 300;
}

void DeriveSideMargin(CScanner& s, uint32_t b) {
    SCANPARAMETER& n = s.NewScanParameter;
    const bool marginMode = (n.ScanMode == 2 && n.BitsPerPixel == 8) ||
                            (n.ScanMode == 4 && n.BitsPerPixel == 24) ||
                            ((n.ScanMode == 0 || n.ScanMode == 1) && n.BitsPerPixel == 1);
    const uint16_t x = n.XRes;
    // Margins are added only at these equal resolutions and in plain 1-bit, 8-bit gray or 24-bit
    // colour modes.
    if (!s.GetFeature(33) || n.XRes != n.YRes || !marginMode ||
        (x != 75 && x != 150 && x != 200 && x != 300 && x != 600))
        return;
    s.dwImageCutLeft += b;
    // Adds to the right cut because DeriveRecount may already have put surplus pixels there.
    s.dwImageCutRight += b;
    n.PixelNum = static_cast<uint16_t>(n.PixelNum + 2 * b);
    if (n.Left != 0) {
        // The start moves left by the margin converted to 1/300 inch: 8 pixels at 200 dpi are 12,
        // so a Left of 100 becomes 88. A Left smaller than the margin stops at 0 instead of
        // wrapping.
        const uint32_t d = b * 300 / n.XRes;
        n.Left = n.Left < d ? 0 : static_cast<uint16_t>(n.Left - d);
    }
}

// The order matters: changes of mode and resolution come first because the recount depends on
// them, and the margin widens the recounted width. InitializeImageVariables later reads the
// results.
void CScanner::InitializeNewScanParameter() {
    DbgPrintf(1, "=>CScanner::InitializeNewScanParameter");
    const SCANPARAMETER& c = SaveScanParameter;
    SCANPARAMETER& n = NewScanParameter;
    // 1 to 3. Start, background lines, rear page through duplex.
    DeriveStart(*this);
    DeriveBackgroundLines(*this, BackgroundRule::A);
    DeriveRearThroughDuplex(*this);
    // 4. Minimum resolution and software binarisation.
    blSoftwareScale = false;
    bool changed = DeriveMinimumResolution(*this);
    // A resolution change has already turned halftone into gray, so this test is needed only when
    // nothing changed.
    if (!changed && n.ScanMode == 1) changed = DeriveHalftoneTests(*this, true);
    // The call stands before the || so that it runs even when changed is already true.
    changed = DeriveFeature44(*this) || changed;
    // 5. Pixel boundary of the caller's mode.
    const uint32_t b = Boundary(CallerPixelBoundary(c));
    // 6. Recount after a change.
    if (changed) DeriveRecount(*this, b, Rounding::Up, ScalingTest::Less);
    // 7. Side margin.
    DeriveSideMargin(*this, b);
    DeriveTail(*this, true);
    DbgPrintf(1, "<=CScanner::InitializeNewScanParameter");
}

void DeriveTail(CScanner& s, Qx417Rule qx417, bool colourTransfer, bool parity12) {
    SCANPARAMETER& n = s.NewScanParameter;
    uint32_t& dwScanLines = s.dwScanLines;
    uint32_t& dwScanLength = s.dwScanLength;
    uint32_t& dwPaddingLines = s.dwPaddingLines;
    auto GetFeature = [&s](Device_Features f) { return s.GetFeature(f); };
    // 8. Colour transfer.
    const uint16_t y = n.YRes;
    // Feature 5 allows the transfer at any resolution, features 1 to 4 each at one exact vertical
    // resolution.
    const bool allowed = GetFeature(5) || (y == 150 && GetFeature(1)) || (y == 200 && GetFeature(2)) ||
                         (y == 300 && GetFeature(3)) || (y == 600 && GetFeature(4));
    // Quality mode keeps RGB24, since 4:2:0 gives up chroma detail.
    if (colourTransfer && n.ScanMode == 4 && allowed && !s.blQualityMode) {
        n.ScanMode = 6;
        n.BitsPerPixel = 12;
        DbgPrintf(1, "Reset Scan Mode to YCC4:2:0");
    } else if (colourTransfer && n.ScanMode == 6 && !allowed) {
        // A caller who asked for uncompressed YCC still gets it, because Convert turns the RGB24
        // lines back into mode 6.
        n.ScanMode = 4;
        n.BitsPerPixel = 24;
        DbgPrintf(1, "Reset Scan mode to RGB24");
    }
    // 9. Simulated continuous scan.
    if ((GetFeature(12) || GetFeature(21)) && (n.ExtScanParam & 0x2000)) {
        n.Top = 0;
        // The length becomes the device's maximum instead of the caller's: 4200 at 200 dpi gives
        // 2800 lines. Scale sees the same flag bit and works by resolution ratio.
        dwScanLength = InquiryWord(87);
        dwScanLines = dwScanLength * n.YRes / 300;
        DbgPrintf(1, "Simulate continuous scan: reset length to %d/%dLine", dwScanLength, dwScanLines);
    }
    // 10. Line boundary (an open length stays open).
    const uint32_t lineBoundary = Boundary(s.GetLineBoundary());
    if (dwScanLines != kOpenLength && dwScanLines % lineBoundary != 0) {
        // With 1101 lines and a boundary of 4 the remainder is 1, so 3 lines are added to make
        // 1104. Counting them as padding lets Scale leave them out.
        const uint32_t add = lineBoundary - dwScanLines % lineBoundary;
        dwPaddingLines += add;
        dwScanLines += add;
    }
    // 11. QX417 ADF length.
    const uint32_t maximum = InquiryWord(87);
    const bool exempt = qx417 == Qx417Rule::Base && GetFeature(55);
    // The open marker is larger than any maximum, so an open length is limited here as well.
    if (qx417 != Qx417Rule::None && (InquiryData[91] == 0x80 || InquiryData[91] == 0x81) && !exempt &&
        n.YRes == 600 && IsAdf(n.ScanMethod) && dwScanLength > maximum) {
        dwScanLength = maximum;
        // Rounds down to stay within the maximum: a length of 5000 gives 10000 lines, and a
        // boundary of 24 makes that 9984.
        dwScanLines = lineBoundary * ((maximum * n.YRes / 300) / lineBoundary);
        DbgPrintf(1, "QX417 600 DPI ADF Mode adjust scan length to %d/%dLine", dwScanLength, dwScanLines);
    }
    // 12. YCC parity.
    if (n.ScanMode == 6 || (parity12 && n.ScanMode == 12)) {
        // Lines are paired in 4:2:0, so an odd count gets one more padding line. The open marker
        // is itself odd and would wrap to 0 without the first test.
        if (dwScanLines != kOpenLength && (dwScanLines & 1)) {
            ++dwScanLines;
            ++dwPaddingLines;
        }
        // Background lines must be even too. A count of 1 becomes 2, and the limit of 100 is
        // already even.
        if (n.byBackgroundLines & 1) ++n.byBackgroundLines;
    }
    // 13. Write-back.
    if (!OpenLength(n)) {
        // The count is split into 16-bit halves, so 70000 lines are stored as 4464 with a high
        // word of 1. An open parameter keeps its all-ones words.
        n.LineNum = static_cast<uint16_t>(dwScanLines);
        n.HiWordLineNum = static_cast<uint16_t>(dwScanLines >> 16);
        n.Length = static_cast<uint16_t>(dwScanLength);
        n.HiWordLength = static_cast<uint16_t>(dwScanLength >> 16);
    }
}

}  // namespace classic
