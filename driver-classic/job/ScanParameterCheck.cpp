// The check of the caller's scan parameter against the device's INQUIRY block and the model's
// features, and the lamp check of SetScanParameter and the job start.
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

constexpr uint8_t kDataTypeLamp = 0xA0;
constexpr uint8_t kLampOff = 0;
constexpr uint8_t kLampReady = 1;
constexpr const char* kModeOrDepth = "Device does not support this scan mode or bit per pixel.";

bool Bit(size_t byte, uint8_t mask) {
    return (InquiryData[byte] & mask) != 0;
}

// The channel depth the device offers in byte 61 (4 bits always in YCC).
bool DepthOffered(uint32_t bits, uint8_t mode) {
    switch (bits) {
        case 1:
            return Bit(61, 0x80);
        case 4:
            return mode == 6 || Bit(61, 0x40);
        case 6:
            return Bit(61, 0x20);
        case 8:
            return Bit(61, 0x10);
        case 10:
            return Bit(61, 0x08);
        case 12:
            return Bit(61, 0x04);
        case 16:
            return Bit(61, 0x02);
        default:
            return false;
    }
}

// Settles which mode-specific rules apply, then tests the depth of one channel for all modes
// alike. Mode 3 with 24 bits a pixel gives 24 / 3 = 8 bits a channel, which needs mask 0x10 in
// byte 61.
const char* CheckMode(const SCANPARAMETER& p) {
    const uint8_t mode = p.ScanMode;
    if (mode > 11 || mode == 5) return "Unknown scan mode";
    bool colour = mode == 3 || mode == 4;
    if (mode == 6) {
        if (!(ModelHas(7) || ModelHas(1) || ModelHas(2) || ModelHas(3) || ModelHas(4) || Bit(128, 0x40) ||
              Bit(129, 0x80)))
            return "Not support T5 YCC";
        if (p.CompressionArgument != 0) return "Not support T5 YCC compression argument";
        colour = true;
    } else if (mode >= 7 && mode <= 10) {
        if (!Bit(129, 0x08)) return "Not support K7 JPEG";
        if (p.BitsPerPixel != 24) return "Not supported BitsPerPixel for K7 JPEG(Color mode)";
        const uint8_t a = p.CompressionArgument;
        // Accepts 0 to 100 and 128 to 131; 101 to 127 and anything above 131 are refused.
        if (!(a <= 100 || (a >= 128 && a <= 131))) return "Not support K7 Jpeg compression argument";
        colour = true;
    } else if (mode == 11) {
        if (!Bit(129, 0x08)) return "Not support K7 JPEG";
        // `colour` stays false here, so the 8 bits are checked below as one channel and not
        // divided by three.
        if (p.BitsPerPixel != 8) return "Not supported BitsPerPixel for K7 JPEG(Gray mode)";
    }
    if (!Bit(60, 0x40)) return kModeOrDepth;
    // Has to come before the division, which would round 25 bits down to 8 a channel and let them
    // pass.
    if (colour && p.BitsPerPixel % 3 != 0) return kModeOrDepth;
    const uint32_t channelBits = colour ? p.BitsPerPixel / 3u : p.BitsPerPixel;
    if (!DepthOffered(channelBits, mode)) return kModeOrDepth;
    return nullptr;
}

const char* CheckMethod(const SCANPARAMETER& p) {
    static const uint8_t kMethodBits[] = {0xA0, 0x70, 0x08, 0x08, 0x04, 0x04};
    // The range test runs first and keeps the index inside the six masks. A mask with several bits
    // passes when any one of them is set: method 0 needs 0x80 or 0x20 in byte 62.
    if (p.ScanMethod > 5 || !Bit(62, kMethodBits[p.ScanMethod]))
        return "Device does not support this scan method";
    return nullptr;
}

// Pixel boundary h and line boundary g; h 0 means no pixel check. A boundary byte of 0 counts as 1.
void Boundaries(const SCANPARAMETER& p, uint32_t* h, uint32_t* g) {
    *g = 1;
    *h = 0;
    const uint8_t mode = p.ScanMode;
    // These models use fixed boundaries in place of the INQUIRY bytes; modes not named here keep h
    // 0 and g 1.
    if (ModelHas(29)) {
        if (mode == 0 || mode == 1) *h = 8;
        if (mode == 2 && p.BitsPerPixel == 4) *h = 2;
        if (mode == 6) *h = *g = 2;
        return;
    }
    switch (mode) {
        case 0:
            *h = InquiryData[57];
            break;
        case 1:
            *h = p.HTPatternNo == InquiryData[64] ? InquiryData[59] : InquiryData[58];
            break;
        case 2:
            *h = p.BitsPerPixel == 4 ? InquiryData[56] : InquiryData[55];
            break;
        case 3:
        case 4:
            *h = InquiryData[54];
            break;
        case 6:
            *h = *g = 2;
            return;
        // Modes 7 to 11 end here with h 0 and g 1, so neither boundary test can refuse them.
        default:
            return;
    }
    *h = Boundary(*h);
}

}  // namespace

// The tests run in a fixed order and the first reason found is returned. CheckMode goes first, so
// the later steps only see modes 0 to 4 and 6 to 11.
const char* CheckScanParameter(const SCANPARAMETER& p) {
    if (const char* reason = CheckMode(p)) return reason;
    if (const char* reason = CheckMethod(p)) return reason;
    // Byte 38 counts in hundreds: a value of 6 allows resolutions up to 600.
    const uint32_t maximum = uint16_t(InquiryData[38] * 100u);
    if (p.XRes > maximum || p.YRes > maximum) return "Resolution exceed device's resolution";
    if (p.XRes != p.YRes && !Bit(50, 0x01)) return "Device does not support X/Y resolution different";
    uint32_t h = 0, g = 1;
    Boundaries(p, &h, &g);
    // With a boundary of 8, a width of 2550 leaves 6 over and is refused, while 2544 passes.
    // Feature 69 waives this test but not the line test below.
    if (h != 0 && p.PixelNum % h != 0 && !ModelHas(69)) return "Pixel boundary is error";
    // The line count is split over two words: high word 1 and low word 16 make 65552 lines.
    const uint32_t lines = uint32_t{p.HiWordLineNum} << 16 | p.LineNum;
    if (lines % g != 0) return "Line boundary is error";
    // Without a scanner object the duplex mode cannot be asked for, so these two refusals are
    // skipped.
    if (pScanner != nullptr && p.ScanMethod == 4) {
        const uint32_t d = pScanner->GetDuplexMode(&p);
        if (d == 4 || d == 5) {
            if (p.ExtScanParam & 0x2000)
                return "Device Duplex mode in simplex flow --> Can not do duplex continuous scan";
            if (p.ExtScanParam & 0x0800)
                return "Device Duplex mode in simplex flow --> Can not transfer both side in duplex mode";
        }
    }
    // Both bits, 0x0400 and 0x0008, must be set for the refusal; either one alone passes.
    if ((p.ExtScanParam & 0x0408) == 0x0408)
        return "Set Continue Scan and Stop Scan if multi feed. Logic Error";
    if ((p.IntelligentMultiFeedStyle & 3) && !Bit(133, 0x02))
        return "Firmware does not support intelligent multi feed but AP set it.";
    return nullptr;
}

// Reads the lamp state once and does not wait for a change. After switching the lamp on, `lamp`
// still holds the 0 that was read, so the call ends in the warm-up status and a later call has to
// find state 1. When the read or the send fails, the I/O object's own status is left in place.
bool DoLightCheck(IoObject& io) {
    uint8_t lamp = 0;
    if (!io.Read(&lamp, 1, kDataTypeLamp, 0)) return false;
    if (lamp == kLampOff) {
        uint8_t on = 1;
        if (!io.Send(&on, 1, kDataTypeLamp, 0)) return false;
    }
    if (lamp == kLampReady) return true;
    DbgPrintf(1, "DoLightCheck: lamp state %d, warming up", lamp);
    io.m_dwLongStatus = ZEPH_SCANNER_WARM_UP;
    return false;
}

}  // namespace classic
