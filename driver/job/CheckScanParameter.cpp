/*
 * Tests a caller's scan parameters against the device's inquiry bytes and feature flags. Each
 * check hands back a fixed message on failure and null on success, so FindScanParameterError can
 * run them in sequence and stop at the first failure. The scan mode is tested first, then method,
 * resolution, pixel multiple, line count and eject direction. CheckScanParameter feeds in the
 * stored caller values and turns the message into a log line and a 0 or 1.
 */
#include <algorithm>
#include <initializer_list>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/ScanEngine.h"
#include "log/dbg.h"
#include "os/hvos.h"

namespace {

// Reads fields straight from the raw inquiry bytes without owning or copying them, so that buffer
// has to outlive this object. Bit 0 is the lowest bit of a byte. The checks read up to byte 95,
// through Word(94), so the buffer must hold at least 96 bytes.
class InquiryBits {
  public:
    explicit InquiryBits(const uint8_t* inquiry) : q_(inquiry) {}
    bool Bit(int byte, int bit) const { return (q_[byte] >> bit & 1) != 0; }
    bool Any(int byte, uint8_t mask) const { return (q_[byte] & mask) != 0; }
    uint16_t Word(int byte) const { return ReadBE16(q_ + byte); }
    uint8_t Byte(int byte) const { return q_[byte]; }
    bool Gray() const { return Any(53, 0x38); }
    bool Colour() const { return Bit(53, 7) || Any(52, 0x03); }
    // Words are big-endian, so 0x1000 is bit 4 of byte 56 and the 0x2000 in UV is bit 5 of the
    // same byte.
    bool IR() const { return (Word(56) & 0x1000) != 0; }
    bool UV() const { return (Word(56) & 0x2000) != 0; }

  private:
    const uint8_t* q_;
};

const char* GrayOrColour(const InquiryBits& q, bool colour) {
    if (colour) return q.Colour() ? nullptr : "Not support color";
    return q.Gray() ? nullptr : "Not support Gray";
}

bool AnyFeature(CScanner* s, std::initializer_list<Device_Features> features) {
    return std::any_of(features.begin(), features.end(), [s](Device_Features f) { return s->GetFeature(f); });
}

const char* CheckYcc(CScanner* s, const InquiryBits& q, const SCANPARAMETER_VER200& p) {
    // One sign of YCC support passes this test, but the exact format still needs its own bit: a
    // device with only bit 7 of byte 93 passes for 0x2000004 and fails for 0x1000004.
    if (!AnyFeature(s, {7, 1, 2, 3, 4}) && !q.Bit(52, 2) && !q.Bit(93, 7)) return "Not support YCC";
    if (p.ScanMode == 0x1000004 && !q.Bit(93, 6)) return "Not support YCC422";
    if (p.ScanMode == 0x2000004 && !q.Bit(93, 7)) return "Not support YCC420";
    if (p.Compression != 0) return "Not support YCC compression argument";
    return nullptr;
}

const char* CheckJpeg(CScanner* s, const InquiryBits& q, const SCANPARAMETER_VER200& p) {
    if (s->GetFeature(kFeatureDeviceJpeg)) return "Not supported JPEG";
    if (!q.Bit(93, 3)) return "Not support set 0 JPEG";
    if (p.ScanMode != 0x6000002 && !q.Bit(52, 4) && p.BitsPerPixel != 24)
        return "Not supported JPEG(Color mode)";
    if (p.ScanMode == 0x6000002 && !q.Bit(51, 0) && p.BitsPerPixel != 8)
        return "Not supported JPEG(Gray mode)";
    // Accepted values are 0 to 4 and 129 to 132; 5 and 128, for example, are refused.
    if (!(p.Compression <= 4 || (p.Compression >= 129 && p.Compression <= 132)))
        return "Not support Jpeg compression argument";
    return nullptr;
}

const char* CheckScanMode(CScanner* s, const InquiryBits& q, const SCANPARAMETER_VER200& p) {
    switch (p.ScanMode) {
        case 0:
            return q.Bit(53, 0) ? nullptr : "Not support Lineart (threshold control)";
        case 1:
            return q.Bit(53, 1) ? nullptr : "Not support Halftone";
        case 2:
            return GrayOrColour(q, false);
        case 3:
            return q.Bit(52, 3) ? nullptr : "Not support Lineart (Dynamic threshold)";
        case 4:
            return GrayOrColour(q, true);
        case 5:
            return q.Bit(53, 2) ? nullptr : "Not support Error Diffusion";
        case 6:
            return q.IR() ? nullptr : "Not support IR";
        case 7:
            return q.UV() ? nullptr : "Not support UV";
        case 0x1000004:
        case 0x2000004:
            return CheckYcc(s, q, p);
        case 0x3000004:
        case 0x4000004:
        case 0x5000004:
        case 0x6000002:
            return CheckJpeg(s, q, p);
        case 0x7000000:
        case 0x7000003:
            return q.Bit(52, 5) ? nullptr : "Not support JBIG Lineart";
        case 0x7000001:
            return q.Bit(52, 6) ? nullptr : "Not support JBIG Halftone";
        case 0x7000005:
            return q.Bit(52, 7) ? nullptr : "Not support JBIG ErrorDiffusion";
        case 0x8000002:
        case 0x8000004:
            if (!q.IR()) return "Not support with IR";
            return GrayOrColour(q, p.ScanMode == 0x8000004);
        case 0x9000002:
        case 0x9000004:
            if (!q.UV()) return "Not support with UV";
            return GrayOrColour(q, p.ScanMode == 0x9000004);
        // Mode 0x8000007 puts IR on top of mode 7, which itself needs UV, and 0x9000006 is the
        // reverse pairing, so both need IR and UV but no gray or colour test.
        case 0x8000007:
        case 0x9000006:
        case 0xA000002:
        case 0xA000004:
            if (!q.IR() || !q.UV()) return "Not support with IR+UV";
            if (p.ScanMode == 0xA000002) return GrayOrColour(q, false);
            if (p.ScanMode == 0xA000004) return GrayOrColour(q, true);
            return nullptr;
        default:
            return "Unknown scan mode";
    }
}

// Byte 55 holds the supported methods, and a mask with several bits passes when one of them is
// set. The range test comes first so that a method above 5 never indexes past the six masks.
bool MethodSupported(const InquiryBits& q, uint16_t method) {
    static const uint8_t kMask[6] = {0xA0, 0x70, 0x08, 0x08, 0x04, 0x04};
    return method <= 5 && (q.Byte(55) & kMask[method]) != 0;
}

// The pixel multiple the check asks for; 0 means none. Models with feature 28 use their own fixed
// multiples.
uint32_t CheckedPixelBoundary(CScannerManagerScannerItem* item, const InquiryBits& q,
                              const SCANPARAMETER_UNION& u) {
    const SCANPARAMETER_VER200& p = u.Ver200;
    if (item->pScanner->GetFeature(kFeatureFixedPixelBounds))
        return CScanner::GetPixelBoundaryAPSide(item, &u);
    const bool fourBits = p.BitsPerPixel == 4;
    switch (p.ScanMode) {
        case 0:
        case 3:
            return q.Byte(70);
        case 1:
            return q.Byte(73);
        case 5:
            return q.Byte(74);
        case 4:
        case 0x3000004:
        case 0x4000004:
        case 0x5000004:
            return q.Byte(72);
        case 0x6000002:
            return q.Byte(71);
        case 2:
        case 6:
        case 7:
            return fourBits ? q.Byte(75) : q.Byte(71);
        // Modes without a case, such as 0x1000004, get 0 and so skip the multiple test.
        default:
            return 0;
    }
}

}  // namespace

const char* FindScanParameterError(CScannerManagerScannerItem* item, const SCANPARAMETER_UNION& u) {
    CScanner* s = item->pScanner;
    const SCANPARAMETER_VER200& p = u.Ver200;
    const InquiryBits q(s->Inquiry());
    if (const char* mode = CheckScanMode(s, q, p)) return mode;
    if (!MethodSupported(q, p.ScanMethod)) return "Device does not support this scan method";
    const uint16_t maxY = p.ScanMethod == 0 ? q.Word(62) : q.Word(60);
    if (p.XRes > q.Word(58) || p.YRes > maxY) return "Resolution exceed device's Maxmum resolution";
    const uint16_t minRes = s->GetFeature(kFeatureMinimum75) ? 75 : q.Word(94);
    if (p.XRes < minRes || p.YRes < minRes) return "Resolution exceed device's Minimum resolution";
    if (p.XRes != p.YRes && !q.Bit(88, 2)) return "Device does not support X/Y resolution different";
    const uint32_t boundary = CheckedPixelBoundary(item, q, u);
    // The zero test also keeps the modulo from dividing by zero. With a boundary of 8, 1704 pixels
    // pass and 1700 fail, since 1700 % 8 is 4.
    if (boundary != 0 && p.PixelNum % boundary != 0) return "Pixel boundary is error";
    // 0xFFFFFFFF is let through because the job start reads it as unlimited length.
    if (p.LineNum != 0xFFFFFFFF && (p.LineNum & 0x80000000) != 0 && p.ScanMethod == 4)
        return "Line count is too large";
    // The low three bits name the eject direction, 0 meaning no request. Values 1 to 7 map to bits
    // 0 to 6 of byte 92, so 3 needs bit 2.
    const uint32_t eject = p.ExtParam0 & 7;
    if (eject != 0 && !q.Bit(92, static_cast<int>(eject - 1)))
        return "FW not support this direction of paper eject";
    return nullptr;
}

int CheckScanParameter(CScannerManagerScannerItem* item) {
    SCANPARAMETER_UNION ap;
    item->pScanner->GetAPScanParameter(&ap);
    const char* error = FindScanParameterError(item, ap);
    if (error == nullptr) return 1;
    DbgPrintf(1, "Check Scan Parameter error = %s", error);
    return 0;
}
