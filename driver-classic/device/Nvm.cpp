// The non-volatile block: byte order of its numbers (big-endian on the wire, host order in the
// record), the write qualifier and the fields each SetNVRAMValue tag changes.
#include "driver-classic/device/Nvm.h"

#include <cstddef>
#include <cstring>

#include "driver-classic/device/Scanner.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

// Converts the stored blocks between wire and host order and turns a SetNVRAMValue tag into a
// write action. The swap functions walk the offset tables below, so bytes outside the tables stay
// as they are. NvmTagOf yields the target block, offset and group for a tag, and NvmBufferFits
// checks a caller's size against that action. Model features are read through the global pScanner;
// nothing here keeps state of its own.
constexpr size_t kDWords[] = {0, 4, 8, 12, 73, 77, 81};
constexpr size_t kWords[] = {16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 70, 122};
constexpr size_t kKp160DWords[] = {0, 4, 8, 40, 44, 48, 64, 68, 72};
constexpr size_t kKp160Words[] = {52, 54, 56, 80, 82, 84};
constexpr size_t kKp176DWords[] = {0, 4, 8, 40, 44, 48, 60, 64, 68, 72, 168};
constexpr size_t kKp176Words[] = {52, 54, 56, 58, 80, 82, 84, 96, 98, 100, 102, 128, 160, 162, 164, 166};
constexpr size_t kEndorserDWords[] = {10, 14, 18};
constexpr size_t kEndorserWords[] = {22, 42, 44, 46, 104, 106, 108};

// Works byte by byte because some offsets, such as 73, 77 and 81, are not aligned for a 32-bit
// access. A second pass restores the bytes, so within a pair of tables no offset may appear twice
// or overlap another field.
void Reverse(uint8_t* at, size_t width) {
    for (size_t i = 0; i < width / 2; ++i) {
        const uint8_t b = at[i];
        at[i] = at[width - 1 - i];
        at[width - 1 - i] = b;
    }
}

bool Feature(Device_Features n) {
    return pScanner != nullptr && pScanner->GetFeature(n);
}

template <size_t D, size_t W>
void SwapFields(uint8_t* bytes, const size_t (&dwords)[D], const size_t (&words)[W]) {
    for (size_t at : dwords) Reverse(bytes + at, 4);
    for (size_t at : words) Reverse(bytes + at, 2);
}

}  // namespace

void SwapNvmFields(NVMDATA* block) {
    SwapFields(reinterpret_cast<uint8_t*>(block), kDWords, kWords);
}

size_t KpBlockSize() {
    // Feature 56 is the gate: without it, or with no model selected, the size is 0 whatever
    // features 64 and 65 say. A model with both of those gets the long block, as 65 is asked
    // first.
    if (!Feature(56)) return 0;
    if (Feature(65)) return kKpLongSize;
    return Feature(64) ? kKpShortSize : 0;
}

// Any size other than the two known ones, including the 0 of KpBlockSize, leaves the block
// untouched.
void SwapKpFields(uint8_t* block, size_t size) {
    if (size == kKpLongSize) {
        SwapFields(block, kKp176DWords, kKp176Words);
    } else if (size == kKpShortSize) {
        SwapFields(block, kKp160DWords, kKp160Words);
    }
}

void SwapEndorserFields(uint8_t* block) {
    SwapFields(block, kEndorserDWords, kEndorserWords);
}

uint16_t NvmWriteQualifier(uint16_t group) {
    // Feature 8 wins over 19. With no model selected both tests fail and the group passes through,
    // so 18 stays 18.
    if (Feature(8)) return 2;
    if (Feature(19)) return 0;
    return group;
}

NvmTagAction NvmTagOf(uint16_t tag, uint32_t bufferSize, bool endorserPowerOff) {
    using K = NvmTagAction;
    switch (tag) {
        case 0:
            return {K::Zero, 0, 20};
        case 1:
            return {K::Field, 102, 19};
        case 2:
            return {K::Field, 86, 19};
        case 3:
        case 4:
        case 5:
        case 6:
            return {K::Whole, 0, static_cast<uint16_t>(14 + tag)};
        case 7:
            return {K::Field, 34, 18};
        case 8:
            return {K::Field, 0, 18};
        case 9:
            return {K::Field, 73, 18};
        case 10:
            return {K::Field, 70, 18};
        case 11:
            // Tags 11, 12 and 17 demand an exact size; any other size yields the default action,
            // whose kind is Nothing.
            return bufferSize == 4 ? NvmTagAction{K::Endorser, 10, 18} : NvmTagAction{};
        case 12:
            return bufferSize == 24 ? NvmTagAction{K::Endorser, 80, 20} : NvmTagAction{};
        case 13:
            return {K::Endorser, 48, 20};
        case 14:
            return {K::Field, 119, 19};
        case 15:
            return {K::Field, 120, 19};
        case 16:
            // With endorserPowerOff set, this tag addresses the same endorser word as tag 17, but
            // without that tag's size condition.
            return endorserPowerOff ? NvmTagAction{K::Endorser, 22, 18} : NvmTagAction{K::Field, 122, 18};
        case 17:
            return bufferSize == 2 ? NvmTagAction{K::Endorser, 22, 18} : NvmTagAction{};
        default:
            return {};
    }
}

bool NvmBufferFits(const NvmTagAction& action, uint32_t size) {
    switch (action.kind) {
        case NvmTagAction::Whole:
            return size <= sizeof(NVMDATA);
        case NvmTagAction::Field:
            // The sum is taken in 64 bits because a size near 0xFFFFFFFF would wrap in 32 bits and
            // pass. The limit is the end of the block, not of the field: at offset 73 up to 55
            // bytes fit.
            return uint64_t{action.dwOffset} + size <= sizeof(NVMDATA);
        case NvmTagAction::Endorser:
            // The offset takes no part in this test. For tag 13 the largest size ends at 48 + 56 =
            // 104, where the 24 bytes of tag 12 at offset 80 also end.
            return size <= 56;
        default:
            // Nothing and Zero pass with any size, so a true result does not show that the tag is
            // known.
            return true;
    }
}

// Prints the numbers as they stand, so a block in wire order must go through SwapNvmFields first.
void LogNvmFields(const char* prefix, const NVMDATA& n) {
    // The extra zero byte ends the string even when SN fills its whole field without a terminator.
    char sn[sizeof n.SN + 1] = {};
    memcpy(sn, n.SN, sizeof n.SN);
    struct Number {
        const char* name;
        long value;
    } const numbers[] = {{"PadScanCount", static_cast<long>(n.PadScanCount)},
                         {"ADFSingleModeScanCount", static_cast<long>(n.ADFSingleModeScanCount)},
                         {"ADFDuplexModeScanCount", static_cast<long>(n.ADFDuplexModeScanCount)},
                         {"FlatbedScanCount", static_cast<long>(n.FletbedScanCount)},
                         {"LeadingEdgeFletbed", n.LeadingEdgeFletbed},
                         {"SideEdgeFletbed", n.SideEdgeFletbed},
                         {"LeadingEgdeADFFrontPage", n.LeadingEdgeADFFrontPage},
                         {"SideEdgeADFFrontPage", n.SideEdgeADFFrontPage},
                         {"LeadingEdgeADFRearPage", n.LeadingEdgeADFRearPage},
                         {"SideEdgeADFRearPage", n.SideEdgeADFRearPage},
                         {"BornMonth", n.BornMonth},
                         {"BornDay", n.BornDay},
                         {"BornYear", n.BornYear},
                         {"FirstScanMonth", n.FirstScanMonth},
                         {"FirstScanDay", n.FirstScanDay},
                         {"FirstScanYear", n.FirstScanYear},
                         {"VerticalMagnification", n.VerticalMagnification},
                         {"HorizontalMagnification", n.HorizontalMagnification},
                         {"CCDType", n.CCDType},
                         {"ScanSpeed", n.ScanSpeed},
                         {"PowerSavingTime", n.PowerSavingTime},
                         {"AutoFeed", n.AutoFeed},
                         {"RollerCount", static_cast<long>(n.RollerCount)},
                         {"MultifeedCount", static_cast<long>(n.MultifeedCount)},
                         {"JamCount", static_cast<long>(n.JamCount)},
                         {"ReservedB", n.ReserveForFirmware},
                         {"FunctionCode", n.FunctionCode},
                         {"PreFeed", n.PreFeed},
                         {"PreFeedTime", n.PreFeedTime},
                         {"ButtonNumber", n.ButtonNumber},
                         {"PowerOffTime", n.PowerOffTime}};
    for (const Number& f : numbers) DbgPrintf(1, "%s.%s = %li", prefix, f.name, f.value);
    DbgPrintf(1, "%s.SN = %s", prefix, sn);
}

}  // namespace classic
