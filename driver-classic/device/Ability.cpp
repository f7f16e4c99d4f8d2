// The ability records from the INQUIRY block: names, resolutions (dpi), maximum sizes (1/300 inch),
// image types, scan methods, pixel boundaries, halftone sets and the capability and function words.
#include "driver-classic/device/Ability.h"

#include <strings.h>

#include <cstring>

#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"

namespace classic {

namespace {

// Decodes an INQUIRY block into the short or the extended ability record and corrects it by model
// features, the feeder accessory and the endorser's own data. Both conversions go through the same
// helpers for words, image type and the feeder rule; the extended one also runs a table of bit
// tests that ORs together the capability words, then applies the rules a table row can't hold. The
// result depends on globals (pScanner, bAccessoriyState, InquiryData, the endorser data) as well
// as on the block passed in. The name functions overwrite fields that the conversions fill, so
// they run last.
enum class Want : uint8_t { Set, Clear, All, Always };

// One row of the capability table: when bits `mask` of inquiry byte `at` are as wanted, the words gain
// their bits.
struct CapabilityRow {
    uint8_t at, mask;
    Want want;
    uint32_t sc1, sc2, sc3, df1, df2;
};

// Rows only add bits, so their order doesn't matter and two rows may give the same bit: 0x20 of
// the second word comes from byte 93 with 0x08 or with 0x80. `Set` holds when one of the mask bits
// is on, so byte 62 with 0x64 needs one of three bits, while `All` on byte 156 needs both bits of
// 0x0C.
constexpr CapabilityRow kCapabilities[] = {
    {39, 0x80, Want::Clear, 0x5, 0, 0, 0x01000000, 0},
    {39, 0x40, Want::Clear, 0x100000, 0, 0, 0, 0},
    {39, 0x10, Want::Set, 0, 0x2, 0, 0, 0},
    {39, 0x03, Want::Set, 0, 0x200, 0, 0, 0},
    {50, 0x80, Want::Set, 0x10000000, 0, 0, 0x300000, 0},
    {50, 0x40, Want::Set, 0x800000, 0, 0, 0x78000000, 0},
    {50, 0x10, Want::Set, 0, 0x2, 0, 0x2000, 0},
    {50, 0x08, Want::Clear, 0x4C0000, 0, 0, 0, 0},
    {0, 0, Want::Always, 0x3000000, 0, 0, 0, 0},
    {50, 0x01, Want::Set, 0x4000000, 0, 0, 0, 0},
    {51, 0x80, Want::Set, 0x2, 0, 0, 0, 0},
    {51, 0x40, Want::Set, 0x200, 0, 0, 0, 0},
    {51, 0x20, Want::Set, 0x100, 0, 0, 0, 0},
    {51, 0x10, Want::Set, 0x20000000, 0, 0, 0, 0},
    {51, 0x08, Want::Set, 0x9, 0, 0, 0, 0},
    {51, 0x02, Want::Set, 0, 0x800, 0, 0, 0x1000},
    {51, 0x01, Want::Set, 0, 0x8, 0, 0, 0},
    {52, 0x80, Want::Set, 0x10, 0, 0, 0, 0},
    {52, 0x40, Want::Set, 0x80, 0, 0, 0, 0},
    {52, 0x10, Want::Set, 0x1000, 0, 0, 0, 0x1},
    {52, 0x08, Want::Set, 0x2000, 0, 0, 0, 0},
    {93, 0x08, Want::Set, 0, 0x20, 0, 0, 0},
    {52, 0x02, Want::Set, 0x4000, 0, 0, 0, 0x80000000},
    {52, 0x01, Want::Set, 0, 0x80, 0, 0, 0x4},
    {93, 0x80, Want::Set, 0, 0x20, 0, 0, 0x8},
    {93, 0x20, Want::Set, 0x10, 0, 0, 0, 0},
    {156, 0x0C, Want::All, 0, 0x40000000, 0, 0, 0x30},
    {93, 0x04, Want::Set, 0, 0x100, 0, 0, 0},
    {93, 0x01, Want::Set, 0, 0x1000, 0, 0, 0},
    {94, 0x40, Want::Set, 0, 0x10, 0, 0, 0},
    {94, 0x20, Want::Set, 0, 0x2000, 0, 0, 0},
    {94, 0x10, Want::Set, 0, 0x4000, 0, 0, 0},
    {94, 0x08, Want::Set, 0, 0x8000, 0, 0, 0},
    {94, 0x04, Want::Set, 0, 0, 0, 0, 0x80},
    {0, 0, Want::Always, 0, 0, 0, 0, 0x80000},
    {94, 0x02, Want::Set, 0, 0, 0, 0, 0x100},
    {0, 0, Want::Always, 0x8000, 0, 0, 0, 0x800},
    {95, 0x40, Want::Set, 0, 0, 0, 0, 0x4000},
    {95, 0x20, Want::Set, 0, 0x20000, 0, 0, 0},
    {0, 0, Want::Always, 0, 0x80000, 0, 0, 0},
    {128, 0x20, Want::Set, 0, 0x2000000, 0, 0, 0},
    {128, 0x10, Want::Set, 0, 0x400000, 0, 0, 0},
    {128, 0x01, Want::Set, 0, 0x4000000, 0, 0, 0},
    {133, 0x80, Want::Set, 0, 0x8000000, 0, 0, 0},
    {133, 0x40, Want::Set, 0, 0x10000000, 0, 0, 0},
    {133, 0x20, Want::Set, 0, 0x20000000, 0, 0, 0},
    {133, 0x04, Want::Set, 0, 0, 0x1, 0, 0},
    {133, 0x02, Want::Set, 0, 0, 0x2, 0, 0},
    {133, 0x01, Want::Set, 0, 0, 0x8, 0, 0},
    {149, 0x80, Want::Set, 0, 0, 0x10, 0, 0},
    {149, 0x40, Want::Set, 0, 0x100000, 0, 0, 0},
    {149, 0x20, Want::Set, 0, 0x200000, 0, 0, 0},
    {149, 0x10, Want::Set, 0, 0, 0x40, 0, 0},
    {149, 0x08, Want::Set, 0, 0, 0x80, 0, 0},
    {149, 0x04, Want::Set, 0, 0, 0x200, 0, 0},
    {149, 0x02, Want::Set, 0, 0, 0x400, 0, 0},
    {149, 0x01, Want::Set, 0, 0, 0x800, 0, 0},
    {148, 0x80, Want::Set, 0, 0, 0x4, 0, 0},
    {157, 0x01, Want::Set, 0, 0x80000000, 0, 0, 0},
    {159, 0x80, Want::Set, 0, 0, 0x20000, 0, 0},
    {159, 0x40, Want::Clear, 0, 0, 0x40000, 0, 0},
    {159, 0x10, Want::Set, 0, 0, 0x100000, 0, 0},
    {159, 0x04, Want::Set, 0, 0, 0x200000, 0, 0},
    {159, 0x02, Want::Set, 0, 0, 0x400000, 0, 0},
    {159, 0x01, Want::Set, 0, 0, 0x800000, 0, 0},
    {160, 0x10, Want::Clear, 0, 0, 0x8000000, 0, 0},
    {164, 0x40, Want::Set, 0, 0, 0x20, 0, 0},
    {62, 0x64, Want::Set, 0, 0, 0, 0x8, 0},
    {0, 0, Want::Always, 0x210000, 0, 0, 0, 0},
};

// Bits given to each device before the table runs. Bit 0x8 is left out (the low byte is 0xF7), so
// it comes from the byte 62 row or from a restored feeder.
constexpr uint32_t kDF1Start = 0x82418BF7;
constexpr uint32_t kSC1NoLengthLimit = 0x400;
constexpr uint32_t kDF1FeederMethods = 0x8;

bool Holds(const uint8_t* q, const CapabilityRow& row) {
    const uint8_t bits = q[row.at] & row.mask;
    switch (row.want) {
        case Want::Set:
            return bits != 0;
        case Want::Clear:
            return bits == 0;
        case Want::All:
            return bits == row.mask;
        default:
            return true;
    }
}

// False while no scanner is selected, so no model rule applies then.
bool Feature(Device_Features n) {
    return pScanner != nullptr && pScanner->GetFeature(n);
}

// Feeds three results that must agree: the image type, the 0x800000 capability bit and the top bit
// of YCbCrCapability.
bool YccCapable(const uint8_t* q) {
    return Feature(1) || Feature(2) || Feature(3) || Feature(4) || Feature(7) || (q[128] & 0x40) != 0;
}

uint16_t BE16(const uint8_t* q, size_t at) {
    return static_cast<uint16_t>(q[at] << 8 | q[at + 1]);
}

bool NoLengthLimit(const uint8_t* q) {
    return q[87] == 0xFF && q[88] == 0xFF;
}

uint8_t ImageType(const uint8_t* q) {
    uint8_t type = 0x80;
    // Classes other than 0x10, 0x20 and 0x50 add nothing. Byte 36 = 0x25 has class 0x20 and gives
    // 0xA0, or 0xB0 on a YCC-capable device.
    const uint8_t imageClass = q[36] & 0x70;
    if (imageClass == 0x10) type |= 0x40;
    if (imageClass == 0x20 || imageClass == 0x50) type |= 0x20;
    if (YccCapable(q)) type |= 0x10;
    return type;
}

// The accessory rule: without the feeder accessory the feeder methods and sizes go, unless the
// device keeps its feeder methods with the accessory (byte 62 bit 6, for the extended record bit 5 too).
struct FeederView {
    // The method is 16 bits wide because the extended record puts 0x100 and 0x200 above the eight
    // method bits of byte 62.
    uint16_t method, width, length;
    bool removed = false, restored = false;
};

// Leaves the view untouched unless the model has feature 46 and byte 93 has bit 7. Without the
// accessory, byte 62 = 0x28 becomes method 0x88 with zero sizes; 0x44 becomes 0, and its bit 6
// then brings back 0x44 with the sizes from the block.
FeederView Accessory(const uint8_t* q, uint16_t method, bool extended) {
    FeederView v{method, BE16(q, 85), BE16(q, 87)};
    if (!Feature(46) || (q[93] & 0x80) == 0) return v;
    if ((bAccessoriyState[0] & 1) == 0) {
        v.method = static_cast<uint16_t>(((q[62] & 0xA0) ? 0x80 : 0) | ((q[62] & 0x08) ? 0x08 : 0));
        v.width = v.length = 0;
        v.removed = true;
    }
    const uint8_t keep = extended ? 0x60 : 0x40;
    if (v.method == 0 && (q[62] & keep) != 0) {
        v = FeederView{q[62], BE16(q, 85), BE16(q, 87)};
        v.restored = true;
    }
    return v;
}

// Writes count + 1 bytes, so `out` needs room for the terminator. Callers set `trim` when the last
// source byte is a space, the one case with something to strip.
void CopyTrimmed(uint8_t* out, const uint8_t* in, size_t count, bool trim) {
    memcpy(out, in, count);
    out[count] = 0;
    if (!trim) return;
    for (size_t i = count; i > 0 && out[i - 1] == ' '; --i) out[i - 1] = 0;
}

}  // namespace

void InquiryToScannerAbility(const uint8_t* q, SCANNERABILITY* a) {
    memcpy(a->Model, q + 16, 7);
    a->Model[7] = 0;
    memcpy(a->FirmwareVersion, q + 32, 3);
    a->FirmwareVersion[3] = 0;
    a->OpticalRes = BE16(q, 89);
    // With bit 5 of byte 39 set the block lists its resolutions as words; otherwise byte 38 gives
    // them in hundreds, so 6 means 600 dpi.
    const bool listed = (q[39] & 0x20) != 0;
    a->MaxXRes = listed ? BE16(q, 44) : static_cast<uint16_t>(q[38] * 100);
    a->MaxYRes = listed ? BE16(q, 46) : static_cast<uint16_t>(q[38] * 100);
    a->DataWidth = (q[60] & 0x40) ? 0x89 : 0x88;
    a->HasExtendAbility = 1;
    a->ImageType = ImageType(q);
    const FeederView feeder = Accessory(q, q[62], false);
    a->ScanMethod = static_cast<uint8_t>(feeder.method);
    a->FlatbedMaxWidth = BE16(q, 81);
    a->FlatbedMaxLength = BE16(q, 83);
    a->ADFMaxWidth = feeder.width;
    a->ADFMaxLength = feeder.length;
    a->HalftoneNum = q[63];
    a->HighShadow = a->Invert = (q[50] & 0x08) ? 0 : 1;
    a->TransparencyMaxWidth = BE16(q, 77);
    a->TransparencyMaxLength = BE16(q, 79);
}

void InquiryToScannerAbilityEx(const uint8_t* q, SCANNERABILITYEX* a) {
    memset(a, 0, sizeof *a);
    CopyTrimmed(a->VendorName, q + 8, 7, q[14] == ' ');
    CopyTrimmed(a->ModelName, q + 16, 16, q[31] == ' ');
    memcpy(a->FirmwareVersion, q + 32, 4);
    memcpy(a->HalftoneIndex, q + 65, 8);
    uint32_t sc1 = 0, sc2 = 0, sc3 = 0, df1 = kDF1Start, df2 = 0;
    for (const CapabilityRow& row : kCapabilities) {
        if (!Holds(q, row)) continue;
        sc1 |= row.sc1;
        sc2 |= row.sc2;
        sc3 |= row.sc3;
        df1 |= row.df1;
        df2 |= row.df2;
    }
    // Taken from the stored block, so it doesn't follow `q` when a caller passes another block.
    if (InquiryData[157] & 0x08) df2 |= 0x10000;
    if (Feature(14) || (q[95] & 0x04)) sc2 |= 0x40000;
    if (Feature(12) || (q[128] & 0x80)) sc2 |= 0x1000000;
    if (YccCapable(q)) sc2 |= 0x800000;
    if (bEndorserStatus == 1 && (EndorserInquiryData[42] & 0x10)) sc3 |= 0x200;
    if (bEndorserStatus == 1 && (EndorserInquiryData[42] & 0x20)) sc3 |= 0x800;
    // Set as if the feeder were present; the accessory rule below takes it back when the feeder is
    // removed.
    if (NoLengthLimit(q)) sc1 |= kSC1NoLengthLimit;
    if (Feature(49) && (q[96] & 0x01)) sc2 |= 0x100000;
    if (Feature(49) && (q[96] & 0x02)) sc2 |= 0x200000;

    uint16_t method = q[62];
    if (q[155] & 0x02) method |= 0x100;
    if (q[155] & 0x01) method |= 0x200;
    const FeederView feeder = Accessory(q, method, true);
    // Must follow the table and the no-limit test, which set these bits from the block without
    // regard to the accessory.
    if (feeder.removed) {
        df1 &= ~kDF1FeederMethods;
        sc1 &= ~kSC1NoLengthLimit;
    }
    if (feeder.restored) {
        df1 |= kDF1FeederMethods;
        if (NoLengthLimit(q)) sc1 |= kSC1NoLengthLimit;
    }
    a->ScannerCapability = sc1;
    a->DriverFunctionSupport = df1;
    a->ScannerCapability2 = sc2;
    a->DriverFunctionSupport2 = df2;
    a->ScannerCapability3 = sc3;
    a->ScanMethod = feeder.method;
    a->ADFMaxWidth = feeder.width;
    a->ADFMaxLength = feeder.length;
    a->FlatbedMaxWidth = BE16(q, 81);
    a->FlatbedMaxLength = BE16(q, 83);
    a->OpticalRes = BE16(q, 89);
    const bool listed = (q[39] & 0x20) != 0;
    const uint16_t hundreds = static_cast<uint16_t>(q[38] * 100);
    a->MaxGrayXRes = listed ? BE16(q, 40) : hundreds;
    a->MaxGrayYRes = listed ? BE16(q, 42) : hundreds;
    a->MaxColorXRes = listed ? BE16(q, 44) : hundreds;
    a->MaxColorYRes = listed ? BE16(q, 46) : hundreds;
    a->ImageType = ImageType(q);
    a->ChannelsPerPixel = q[60];
    a->BitsPerChannel = q[61];
    a->HalftoneNum = q[63];
    a->ErrorDiffusionNum = q[64];
    if (Feature(29)) {
        a->LineartPixelBound = 8;
        a->GrayPixelBound = 1;
        a->Gray4bitsPixelBound = 2;
        a->ColorPixelBound = 1;
        a->HalftonePixelBound = 8;
        a->ErrorDiffusionPixelBound = 8;
    } else {
        a->LineartPixelBound = q[57];
        a->GrayPixelBound = q[55];
        a->ColorPixelBound = q[54];
        a->HalftonePixelBound = q[58];
        a->ErrorDiffusionPixelBound = q[59];
        a->Gray4bitsPixelBound = q[56];
    }
    // Has to follow the block above, since it overrides the halftone and error diffusion
    // boundaries set there.
    if (Feature(31)) {
        a->HalftonePixelBound = a->ErrorDiffusionPixelBound = 8;
    } else if (Feature(39)) {
        a->ErrorDiffusionPixelBound = 8;
    }
    static const uint8_t kBuiltInHalftones[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    // The first matching branch wins, so feature 31 beats 57, and 57 beats 58. Feature 31 gives 5
    // halftones and 1 error diffusion, 58 gives 5 and 0, 57 gives 0 and 1. The last two branches
    // keep the block's halftones and change only the error diffusion count.
    if (Feature(31) || (!Feature(57) && Feature(58))) {
        a->HalftoneNum = 5;
        a->ErrorDiffusionNum = Feature(31) ? 1 : 0;
        memcpy(a->HalftoneIndex, kBuiltInHalftones, sizeof kBuiltInHalftones);
    } else if (Feature(57)) {
        a->HalftoneNum = 0;
        a->ErrorDiffusionNum = 1;
        memset(a->HalftoneIndex, 0, sizeof a->HalftoneIndex);
    } else if (Feature(39)) {
        a->ErrorDiffusionNum = 1;
    } else if (q[91] == 7 || q[91] == 8) {
        a->ErrorDiffusionNum = 0;
    }
    a->TransparencyMaxWidth = BE16(q, 77);
    a->TransparencyMaxLength = BE16(q, 79);
    a->MaxShadingTarget = BE16(q, 75);
    a->ButtonNumber = q[92];
    uint8_t ycc = q[129];
    // The low four bits are cleared before the top bit is added: 0x0B on such a YCC-capable device
    // ends as 0x80.
    if (Feature(66) && (InquiryData[129] & 0x08)) ycc &= 0xF0;
    if (YccCapable(q)) ycc |= 0x80;
    a->YCbCrCapability = ycc;
    a->UltraSonicSensorCount = bUltraSonicSensorCount;
    uint8_t light = 0;
    // Each half of byte 153 has an enable bit and a 3-bit value, the upper half counting in
    // eights: 0x9A gives 1 * 8 + 8 = 16, then 2 + 1 more, so 19. The largest result, from 0xFF, is
    // 72 and fits the byte.
    if (q[153] & 0x80) light = static_cast<uint8_t>(light + ((q[153] >> 4) & 7) * 8 + 8);
    if (q[153] & 0x08) light = static_cast<uint8_t>(light + (q[153] & 7) + 1);
    a->bLightSource = light;
    uint8_t background = 0;
    if (q[154] & 0x80) {
        const uint8_t high = (q[154] >> 4) & 7;
        // Values above 1 add no bit. Byte 154 = 0x98 has 1 in the upper half and 0 in the lower,
        // so it gives 0x20 | 0x01 = 0x21.
        background |= high == 0 ? 0x10 : (high == 1 ? 0x20 : 0);
    }
    if (q[154] & 0x08) {
        const uint8_t low = q[154] & 7;
        background |= low == 0 ? 0x01 : (low == 1 ? 0x02 : 0);
    }
    a->bBackgroundColor = background;
}

void ApplyFormalName(SCANNERABILITY* a, const NVMDATA& nvm) {
    if (Feature(40) || nvm.FormalName[0] == 0) return;
    // FormalName may fill its field without a terminator, so the field's size bounds the length.
    // The copy is cut to the size of Model.
    const size_t n = strnlen(reinterpret_cast<const char*>(nvm.FormalName), sizeof nvm.FormalName);
    memset(a->Model, 0, sizeof a->Model);
    memcpy(a->Model, nvm.FormalName, n < sizeof a->Model ? n : sizeof a->Model);
}

void ApplyFormalName(SCANNERABILITYEX* a, const NVMDATA& nvm) {
    if (Feature(40) || nvm.FormalName[0] == 0) return;
    const size_t n = strnlen(reinterpret_cast<const char*>(nvm.FormalName), sizeof nvm.FormalName);
    memset(a->ModelName, 0, sizeof a->ModelName);
    memcpy(a->ModelName, nvm.FormalName, n);
}

void ApplyPortNames(SCANNERABILITYEX* a, const char* portType, const char* portAddress) {
    memset(a->PortType, 0, sizeof a->PortType);
    memset(a->PortAddress, 0, sizeof a->PortAddress);
    // Only the first three letters are compared, in either case, so a longer type that starts with
    // usb matches too. With feature 36 both fields then get the fixed text USB.
    if (strncasecmp(portType, "usb", 3) == 0 && Feature(36)) {
        memcpy(a->PortType, "USB", 3);
        memcpy(a->PortAddress, "USB", 3);
        return;
    }
    memcpy(a->PortType, portType, strnlen(portType, 8));
    memcpy(a->PortAddress, portAddress, strnlen(portAddress, 8));
}

}  // namespace classic
