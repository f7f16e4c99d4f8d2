/*
 * Turns the caller's scan parameters into those the device is given, plus the bookkeeping that
 * lets the host undo the difference. DeriveNewScanParameter copies APScanParameter to
 * NewScanParameter and edits the copy in place: resolution, then mode and depth, then pixel count,
 * then line count, each step reading what the earlier ones left. What is scanned beyond the
 * request is recorded in dwLeftCut, dwRightCut, dwLinePadding and blSoftwareResize.
 * CScanner::InitializeNewScanParameter is a shorter path without resolution or mode changes.
 */
#include "device/ScanParameterDerivation.h"

#include <algorithm>
#include <cstring>

#include "device/CScanner.h"
#include "log/dbg.h"

namespace derive {

int PixelMultipleOffset(uint32_t mode, uint8_t bitsPerPixel) {
    switch (mode) {
        case 0:
        case 3:
            return 0x46;
        case 1:
            return 0x49;
        case 2:
        case 6:
        case 7:
            return bitsPerPixel == 4 ? 0x4B : 0x47;
        case 4:
            return 0x48;
        case 5:
            return 0x4A;
        default:
            return -1;
    }
}

// The mask drops the top byte, so 0x4000004 and 4 read the same inquiry byte. The result is at
// least 1, which lets callers divide by it.
uint32_t PixelMultiple(const uint8_t* inquiry, uint32_t scanMode, uint8_t bitsPerPixel) {
    const int offset = PixelMultipleOffset(scanMode & 0xFFFFFF, bitsPerPixel);
    if (offset < 0) return 1;
    return inquiry[offset] == 0 ? 1 : inquiry[offset];
}

// The product is formed in 64 bits and the division truncates: 2551 at 200 gives 1700.
uint32_t AtResolution(uint32_t value300, uint32_t resolution) {
    const uint64_t v = static_cast<uint64_t>(value300) * resolution / 300;
    return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
}

}  // namespace derive

namespace {

using derive::kUnknownLength;

struct Resolution {
    bool changed;
    uint16_t x;
    uint16_t y;
};

// The choice rests on r alone; y passes through when r is kept, so a 300 x 200 request stays as it
// is. Under Y200At300 a 240 request becomes 300 x 300 and a 150 one 300 x 200.
Resolution DeviceResolution(ResolutionRule rule, uint16_t r, uint16_t y) {
    auto pair = [](uint16_t a, uint16_t b) { return Resolution{true, a, b}; };
    const Resolution kept{false, r, y};
    switch (rule) {
        case ResolutionRule::Keep200300600:
            if (r == 200 || r == 300 || r == 600) return kept;
            if (r < 200) return pair(200, 200);
            if (r < 300) return pair(300, 300);
            return pair(600, 600);
        case ResolutionRule::Y200At300:
            if (r == 300 || r == 600) return kept;
            if (r <= 200) return pair(300, 200);
            if (r < 300) return pair(300, 300);
            return pair(600, 600);
        case ResolutionRule::Always200:
            if (r == 300 || r == 600) return kept;
            if (r <= 200) return pair(200, 200);
            if (r < 300) return pair(300, 300);
            return pair(600, 600);
        case ResolutionRule::Keep300600:
            if (r == 300 || r == 600) return kept;
            if (r < 300) return pair(300, 300);
            return pair(600, 600);
        case ResolutionRule::Keep300600And1200:
            if (r == 300 || r == 600 || r == 1200) return kept;
            if (r <= 200) return pair(300, 200);
            if (r < 300) return pair(300, 300);
            if (r < 600) return pair(600, 600);
            return pair(1200, 1200);
    }
    return kept;
}

// Step 1: the copy and the cleared bookkeeping.
void CopyCallerParameters(CScanner* s) {
    s->NewScanParameter = s->APScanParameter;
    s->dwLineCount = s->APScanParameter.Ver200.LineNum;
    s->dwLength = s->APScanParameter.Ver200.Length;
    s->dwLinePadding = 0;
    s->dwLeftCut = s->dwRightCut = 0;
}

// Step 2: background lines, with feature 8.
void NormaliseBackgroundLines(CScanner* s) {
    if (!s->GetFeature(kFeatureBackgroundLines)) return;
    SCANPARAMETER_VER200& p = s->NewScanParameter.Ver200;
    if (p.byBackgroundLines == 0) {
        const uint32_t top = p.ScanMode >> 24;
        if (top == 1 || top == 2) {
            p.byBackgroundLines = 2;
        } else if (top == 0 || top >= 8) {
            p.byBackgroundLines = 1;
        }
    } else if (p.byBackgroundLines > 100) {
        p.byBackgroundLines = 100;
    } else {
        return;
    }
    DbgPrintf(1, "Reset Background Line to %d", p.byBackgroundLines);
}

// Step 4: modes that the host makes from 8-bit gray, and the IR/UV modes scanned as colour.
bool MapHostModes(CScanner* s, const DerivationVariant& v) {
    SCANPARAMETER_VER200& p = s->NewScanParameter.Ver200;
    if ((p.ScanMode == 1 && s->GetFeature(kFeatureHostHalftone)) ||
        (p.ScanMode == 5 && s->GetFeature(kFeatureHostDiffusion))) {
        p.ScanMode = 2;
        p.BitsPerPixel = 8;
        // Cleared in the device copy alone; the halftone stage reads the caller's DitherIndex.
        p.DitherIndex = 0;
        return true;
    }
    if (!v.irUvAsColour) return false;
    if (p.ScanMode == 0x8000002 || p.ScanMode == 6) {
        p.ScanMode = 0x8000004;
    } else if (p.ScanMode == 0x8000007 || p.ScanMode == 0xA000002 || p.ScanMode == 0x9000006) {
        p.ScanMode = 0xA000004;
    } else {
        return false;
    }
    p.BitsPerPixel = 24;
    return true;
}

// Step 5: device JPEG, unless the debug configuration asks for raw transfers.
bool MapDeviceJpeg(CScanner* s) {
    if (!s->GetFeature(kFeatureDeviceJpeg)) return false;
    DebugConfiguration conf;
    ReadDebugConfiguration(&conf);
    if (conf.nLLDScanRealRaw != 0) return false;
    SCANPARAMETER_VER200& p = s->NewScanParameter.Ver200;
    // MapHostModes has run by now, so a halftone request already turned into mode 2 can go on to
    // 0x6000002 here.
    if (p.ScanMode == 4 && (s->byInquiry[0x34] & 0x10) != 0) {
        p.ScanMode = 0x4000004;
        p.BitsPerPixel = 24;
    } else if (p.ScanMode == 2 && (s->byInquiry[0x33] & 0x01) != 0) {
        p.ScanMode = 0x6000002;
        p.BitsPerPixel = 8;
    } else {
        return false;
    }
    p.Compression = 0x84;
    return true;
}

// 1700 with h = 16 has rest 4 and becomes 1712, or 1696 with down. A result past 32 bits falls
// back to rounding down. h must not be 0.
uint32_t RoundTo(uint32_t n, uint32_t h, bool down) {
    const uint32_t rest = n % h;
    if (rest == 0) return n;
    if (down) return n - rest;
    const uint64_t up = static_cast<uint64_t>(n) + (h - rest);
    return up > UINT32_MAX ? n - rest : static_cast<uint32_t>(up);
}

// BytesPerLine follows BitsPerPixel as it stands now, so mode and depth have to be final before
// this call.
void SetPixelCount(SCANPARAMETER_VER200& p, uint32_t pixels) {
    p.PixelNum = pixels;
    const uint64_t bytes = static_cast<uint64_t>(pixels) * p.BitsPerPixel / 8;
    p.BytesPerLine = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

// Step 7: pixels to the multiple, the excess to the cut, the line count at the new resolution.
void AlignPixels(CScanner* s, const DerivationVariant& v, uint32_t h, bool changed) {
    SCANPARAMETER_VER200& p = s->NewScanParameter.Ver200;
    if (!((s->GetFeature(kFeatureFixedPixelBounds) && p.PixelNum % h != 0) || changed)) return;
    // Width is counted at 300 dpi, so the pixel count is rebuilt from the window and not scaled
    // from the caller's PixelNum.
    const uint32_t n = derive::AtResolution(p.Width, p.XRes);
    const uint32_t aligned = RoundTo(n, h, v.roundDown);
    uint32_t* cut = &s->dwRightCut;
    if (v.cut == CutSide::Left || (v.cut == CutSide::LeftUnlessFlatbed && p.ScanMethod != 0))
        cut = &s->dwLeftCut;
    if (s->blSoftwareResize) {
        // The scale maps the line it is given onto the window: pixels beyond the window are cut first, or
        // a 200 dpi line from 2552 device pixels for a 2550-pixel window comes out 0.08 % narrow.
        if (aligned > n) *cut += aligned - n;
    } else if (aligned < p.PixelNum) {
        // With no scaling planned yet, a line rounded down below the caller's PixelNum has to be
        // stretched back by the scale stage. A line rounded up loses the excess in the cut
        // instead: 2550 with h = 16 gives 2560 and a cut of 10.
        s->blSoftwareResize = true;
    } else {
        *cut += aligned - p.PixelNum;
    }
    SetPixelCount(p, aligned);
    // YRes can differ from XRes (300 x 200), so lines are counted on their own; an unknown length
    // keeps the caller's line count.
    if (s->dwLength != kUnknownLength) s->dwLineCount = derive::AtResolution(s->dwLength, p.YRes);
}

// Step 8: lines to the line multiple.
void AlignLines(CScanner* s) {
    if (s->dwLineCount == kUnknownLength) return;
    const uint32_t b = s->GetLineBoundary();
    // 3300 lines with b = 8 leave 4, so 4 lines are added to make 3304. The padding is kept apart
    // because the page scale subtracts it from its source length. b must not be 0.
    const uint32_t rest = s->dwLineCount % b;
    if (rest == 0) return;
    s->dwLinePadding = b - rest;
    s->dwLineCount += s->dwLinePadding;
}

// Step 9: the counts into the device parameters, unless the length is unknown.
void StoreCounts(CScanner* s) {
    SCANPARAMETER_VER200& p = s->NewScanParameter.Ver200;
    if (p.LineNum == kUnknownLength && p.Length == kUnknownLength) return;
    p.LineNum = s->dwLineCount;
    p.Length = s->dwLength;
}

}  // namespace

void DeriveNewScanParameter(CScanner* s, const DerivationVariant& v) {
    CopyCallerParameters(s);
    s->blSoftwareResize = false;
    NormaliseBackgroundLines(s);
    SCANPARAMETER_VER200& p = s->NewScanParameter.Ver200;
    const Resolution res = DeviceResolution(v.resolution, p.XRes, p.YRes);
    bool changed = res.changed;
    if (res.changed) {
        p.XRes = res.x;
        p.YRes = res.y;
        s->blSoftwareResize = true;
    }
    // The |= makes the call even when changed is already true; a short-circuit || would skip the
    // mode mapping.
    changed |= MapHostModes(s, v);
    if (v.deviceJpeg) changed |= MapDeviceJpeg(s);
    // callerModeAlign takes the multiple from the mode the caller asked for. Otherwise p has to
    // hold the mapped mode already, so this line follows both mapping steps.
    const SCANPARAMETER_VER200& modeSource = v.callerModeAlign ? s->APScanParameter.Ver200 : p;
    const uint32_t h = derive::PixelMultiple(s->byInquiry, modeSource.ScanMode, modeSource.BitsPerPixel);
    AlignPixels(s, v, h, changed);
    AlignLines(s);
    StoreCounts(s);
}

void CScanner::InitializeNewScanParameter() {
    CopyCallerParameters(this);
    NormaliseBackgroundLines(this);
    SCANPARAMETER_VER200& p = NewScanParameter.Ver200;
    // The limit of 7 leaves out modes with a top byte. The rounding here goes up, whatever variant
    // the model uses elsewhere.
    if (GetFeature(kFeatureFixedPixelBounds) && p.ScanMode <= 7) {
        const uint32_t h = derive::PixelMultiple(byInquiry, p.ScanMode, p.BitsPerPixel);
        if (p.PixelNum % h != 0) SetPixelCount(p, RoundTo(derive::AtResolution(p.Width, p.XRes), h, false));
    }
    AlignLines(this);
    StoreCounts(this);
}
