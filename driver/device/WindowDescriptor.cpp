/*
 * Packs scan parameters into the scanner's window descriptor, a block of kWindowSize bytes with
 * big-endian numbers at fixed offsets. The helpers turn modes and option bits into single fields.
 * The two-argument GetWindowDescriptor passes NewScanParameter, so the device parameters have to
 * be derived before it is called.
 */
#include <cstring>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"

namespace {

// Each kind has a bit of its own. The top byte of the mode is ignored, and a mode or depth not
// listed gives 0.
uint32_t ImageType(const SCANPARAMETER_VER200& p) {
    switch (p.ScanMode & 0xFFFFFF) {
        case 0:
        case 3:
            return 0x1;
        case 1:
            return 0x2;
        case 2:
            switch (p.BitsPerPixel) {
                case 16:
                    return 0x20;
                case 8:
                    return 0x10;
                case 4:
                    return 0x8;
                default:
                    return 0;
            }
        case 4:
            switch (p.BitsPerPixel) {
                case 48:
                    return 0x200;
                case 32:
                    return 0x100;
                case 24:
                    return 0x80;
                case 8:
                    return 0x40;
                default:
                    return 0;
            }
        case 5:
            return 0x4;
        case 6:
            return 0x400;
        case 7:
            return 0x800;
        default:
            return 0;
    }
}

// Values come in pairs, the even one for CtrlMode bit 0x2: 0x4000004 gives 3, or 4 with the bit
// set. Top bytes of 0 and from 8 up give 0.
uint8_t TransferKind(const SCANPARAMETER_VER200& p) {
    const uint32_t top = p.ScanMode >> 24;
    const uint8_t fixed = (p.CtrlMode & 0x2) != 0 ? 1 : 0;
    if (top == 1 || top == 2) return 1 + fixed;
    if (top >= 3 && top <= 6) return 3 + fixed;
    if (top == 7) return 5 + fixed;
    return 0;
}

// 0x1000004 and 0x3000004 both give 1, so the value tells modes apart only together with
// TransferKind.
uint8_t TransferVariant(uint32_t scanMode) {
    switch (scanMode) {
        case 0x1000004:
        case 0x3000004:
            return 1;
        case 0x2000004:
        case 0x4000004:
            return 2;
        case 0x5000004:
            return 3;
        case 0x6000002:
            return 4;
        default:
            return 0;
    }
}

uint8_t Flags62(uint32_t e, uint32_t c) {
    static const uint8_t kSkew[8] = {0, 0xA0, 0xE0, 0xC0, 0x80, 0x80, 0x80, 0x80};
    // Bits 6 to 8 of e form the index: e = 0x40 gives index 1 and 0xA0, while indexes 4 to 7 share
    // 0x80.
    uint8_t b = kSkew[(e >> 6) & 7];
    const uint32_t feed = (e >> 4) & 3;
    if (feed == 1) b |= 0x0C;
    if (feed == 2) b |= 0x08;
    if (e & 0x8) b |= 0x10;
    if (e & 0x10000) b |= 0x02;
    if ((c & 0x1) == 0 && (c & 0x4) != 0) b |= 0x01;
    return b;
}

uint8_t Flags63(uint32_t e, uint32_t c) {
    uint8_t b = static_cast<uint8_t>((e & 7) << 5) | 0x04;
    if (e & 0x400) b |= 0x10;
    if (e & 0x200) b |= 0x08;
    // Needs CtrlMode bits 0x1 and 0x4 both clear. Flags62 sets its lowest bit for 0x4 without 0x1,
    // so the two are not set together.
    if ((c & 0x5) == 0) b |= 0x01;
    return b;
}

uint8_t Flags64(uint32_t e) {
    uint8_t b = 0;
    if (e & 0x800) b |= 0x80;
    if (e & 0x1000) b |= 0x40;
    if (e & 0x2000) b |= 0x20;
    if (e & 0x8000) b |= 0x10;
    return b;
}

}  // namespace

void CScanner::GetWindowDescriptor(CScannerManagerScannerItem*, HV_WindowDataSet_VER2* window,
                                   const SCANPARAMETER_UNION* parameters) {
    DbgPrintf(1, "=>CScanner::GetWindowDescriptor");
    const SCANPARAMETER_VER200& p = parameters->Ver200;
    uint8_t* w = window->byRaw;
    // Bytes not written below, such as 48, 49 and 65, go out as 0, so the clearing has to come
    // first.
    memset(w, 0, kWindowSize);
    WriteBE16(w + 0, CScannerManager::GetCtrlID());
    w[2] = 2;
    WriteBE16(w + 3, kWindowSize);
    WriteBE16(w + 5, 300);
    WriteBE32(w + 7, p.Left);
    WriteBE32(w + 11, p.Top);
    WriteBE32(w + 15, p.Width);
    WriteBE32(w + 19, p.Length);
    WriteBE16(w + 23, p.XRes);
    WriteBE16(w + 25, p.YRes);
    WriteBE32(w + 27, p.PixelNum);
    WriteBE32(w + 31, p.LineNum);
    WriteBE32(w + 35, static_cast<uint32_t>(static_cast<uint64_t>(p.BitsPerPixel) * p.PixelNum / 8));
    WriteBE32(w + 39, ImageType(p));
    WriteBE16(w + 43, p.ScanMethod);
    w[45] = TransferKind(p);
    w[46] = TransferVariant(p.ScanMode);
    const uint32_t top = p.ScanMode >> 24;
    w[47] = top >= 3 && top <= 6 ? static_cast<uint8_t>(p.Compression) : 0;
    // Shifted so that 0 lands at 128, the middle of the byte, and -128 to 127 map to 0 to 255.
    w[50] = static_cast<uint8_t>(p.Contrast + 128);
    w[51] = static_cast<uint8_t>(p.Brightness + 128);
    w[52] = p.DitherIndex;
    w[53] = p.Highlight;
    w[54] = p.Shadow;
    // Speed 2, filter 3 and inversion pack as 0x40 | 0x06 | 0x01 = 0x47.
    w[55] = static_cast<uint8_t>((p.SpeedMode << 5) | ((p.ColorFilter & 0xF) << 1) | (p.Invert != 0 ? 1 : 0));
    w[56] = p.Threshold;
    const uint16_t pages = static_cast<uint16_t>(p.JobPages);
    // ScanMethod 4 counts two pages as one, rounding up: 5 pages give 3. The sum is formed as int,
    // so 65535 gives 32768 and does not wrap.
    WriteBE16(w + 57,
              p.ScanMethod == 4 ? (p.JobPages != 0 ? static_cast<uint16_t>((pages + 1) / 2) : 0) : pages);
    w[59] = p.byBackgroundLines;
    // The field carries the surplus over the window length: 3600 with a length of 3300 gives 300.
    WriteBE16(w + 60, p.DetectFeedLength != 0 ? static_cast<uint16_t>(p.DetectFeedLength - p.Length) : 0);
    w[62] = Flags62(p.ExtParam0, p.CtrlMode);
    w[63] = Flags63(p.ExtParam0, p.CtrlMode);
    w[64] = Flags64(p.ExtParam0);
    uint16_t reserved;
    memcpy(&reserved, p.Reserved1, sizeof reserved);
    WriteBE16(w + 66, reserved);
    // Mode 3 has the same image type as mode 0; this byte tells them apart.
    w[70] = (p.ScanMode & 0xFFFFFF) == 3 ? 1 : 0;
    DbgPrintf(1, "<=CScanner::GetWindowDescriptor");
}

void CScanner::GetWindowDescriptor(CScannerManagerScannerItem* item, HV_WindowDataSet_VER2* window) const {
    GetWindowDescriptor(item, window, &NewScanParameter);
}
