/*
 * Reads and changes single members of a non-volatile record held as plain bytes, in three layouts:
 * version 1, a later version and the classic block. One table gives the place of each named
 * member, and a second ties tag numbers to some of those names. The functions keep no state and
 * work on the caller's record. They do not check its size, so the version passed must be the one
 * the record was built for.
 */
#include "NvmRecord.h"

#include <cstring>

namespace vscan {

namespace {

// Both markers are negative, so neither can be taken for a real offset.
constexpr int kNotClassic = -1;
constexpr int kClassicAsVersion1 = -2;

struct Member {
    const char* name;
    int offset1;  // -1: not in a version-1 record
    int offset2;
    int width;  // 1, 2, 4: a number; otherwise a text of that many bytes
    bool text;
    int offsetClassic =
        kNotClassic;  // kNotClassic: not in the classic block; kClassicAsVersion1: offset1 - 4
};

// Members found in both numbered versions sit one byte later in the second, whose size field is
// one byte longer. Names must be unique, since Find returns the first match. The version-1 layout
// ends with PowerOnTime at 128 to 131, which fills its 132 bytes.
constexpr Member kMembers[] = {
    {"PadScanCount", 4, 5, 4, false, kClassicAsVersion1},
    {"ADFSingleModeScanCount", 8, 9, 4, false, kClassicAsVersion1},
    {"ADFDuplexModeScanCount", 12, 13, 4, false, kClassicAsVersion1},
    {"FletbedScanCount", 16, 17, 4, false, kClassicAsVersion1},
    {"LeadingEdgeFletbed", 20, 21, 2, false, kClassicAsVersion1},
    {"SideEdgeFletbed", 22, 23, 2, false, kClassicAsVersion1},
    {"LeadingEdgeADFFrontPage", 24, 25, 2, false, kClassicAsVersion1},
    {"SideEdgeADFFrontPage", 26, 27, 2, false, kClassicAsVersion1},
    {"LeadingEdgeADFRearPage", 28, 29, 2, false, kClassicAsVersion1},
    {"SideEdgeADFRearPage", 30, 31, 2, false, kClassicAsVersion1},
    {"BornMonth", 32, 33, 2, false, kClassicAsVersion1},
    {"BornDay", 34, 35, 2, false, kClassicAsVersion1},
    {"BornYear", 36, 37, 2, false, kClassicAsVersion1},
    {"FirstScanMonth", 38, 39, 2, false, kClassicAsVersion1},
    {"FirstScanDay", 40, 41, 2, false, kClassicAsVersion1},
    {"FirstScanYear", 42, 43, 2, false, kClassicAsVersion1},
    {"VerticalMagnification", 44, 45, 2, false, kClassicAsVersion1},
    {"HorizontalMagnification", 46, 47, 2, false, kClassicAsVersion1},
    {"CCDType", 48, 49, 1, false, kClassicAsVersion1},
    {"ScanSpeed", 49, 50, 1, false, kClassicAsVersion1},
    {"SN", 50, 51, 24, true, kClassicAsVersion1},
    {"PowerSavingTime", 74, 75, 2, false, kClassicAsVersion1},
    {"RollerCount", 77, 78, 4, false, kClassicAsVersion1},
    {"MultifeedCount", 81, 82, 4, false, kClassicAsVersion1},
    {"JamCount", 85, 86, 4, false, kClassicAsVersion1},
    {"IdentifyInfo", 90, 91, 16, true, kClassicAsVersion1},
    {"FormalName", 106, 107, 16, true, kClassicAsVersion1},
    {"PreFeed", 123, 124, 1, false, kClassicAsVersion1},
    {"PreFeedTime", 124, 125, 1, false, kClassicAsVersion1},
    {"FunctionIndex", 125, 126, 1, false},
    {"PowerOffTime", 126, 127, 2, false, kClassicAsVersion1},
    {"PowerOnTime", 128, 129, 4, false},
    {"ReverseRollerCount", -1, 133, 4, false},
    {"PickupRollerCount", -1, 137, 4, false},
    {"PadLife", -1, 141, 4, false},
    {"ReverseRollerLife", -1, 145, 4, false},
    {"PickupRollerLife", -1, 149, 4, false},
    {"ERPSettingTime", -1, 153, 2, false},
    {"ADFRollerLife", -1, 155, 4, false},
    {"FrictionRollerCount", -1, 159, 4, false},
    {"FrictionRollerLife", -1, 163, 4, false},
    {"LowInkCartridgeWarning", -1, 167, 1, false},
    // Members of the classic block only.
    {"AutoFeed", -1, -1, 1, false, 72},
    {"ReserveForFirmware", -1, -1, 1, false, 85},
    {"FunctionCode", -1, -1, 1, false, 118},
    {"ButtonNumber", -1, -1, 1, false, 121},
    {"PrintOutCount", -1, -1, 4, false, 124},
};

int OffsetIn(const Member& m, int version) {
    // The classic block lacks the four header bytes of version 1, so SN moves from 50 to 46.
    // FunctionIndex and PowerOnTime are absent there; ButtonNumber and PrintOutCount take the
    // places they would have, 121 and 124.
    if (version == kNvmClassicVersion)
        return m.offsetClassic == kClassicAsVersion1 ? m.offset1 - 4 : m.offsetClassic;
    return version == 1 ? m.offset1 : m.offset2;
}

const Member* Find(const std::string& name) {
    for (const Member& m : kMembers)
        if (name == m.name) return &m;
    return nullptr;
}

// The members that the tags read; tags without a member here are not kept by the device.
struct Tag {
    // The data type on the wire is this number plus 0xFF: tag 4 is read and written as type 0x103.
    uint16_t tag;
    const char* member;
};
// Tags 11 and 12 name members that version 1 lacks, so they are refused for such a record.
constexpr Tag kTags[] = {
    {4, "PadScanCount"}, {5, "RollerCount"}, {6, "PowerSavingTime"},     {7, "PowerOffTime"},
    {8, "PreFeed"},      {9, "PreFeedTime"}, {11, "ReverseRollerCount"}, {12, "PickupRollerCount"},
};

}  // namespace

Bytes NvmEmptyRecord(int version) {
    // The classic block has no version or size field to fill in.
    if (version == kNvmClassicVersion) return Bytes(kNvmClassicSize, 0);
    Bytes b(version == 1 ? 132 : 262, 0);
    b[2] = static_cast<uint8_t>(version);
    // 132 fits in one byte, while 262 is 0x0106 and needs two. This is what shifts the later
    // members by one.
    if (version == 1)
        b[3] = static_cast<uint8_t>(b.size());
    else
        PutBE(&b[3], 2, static_cast<uint32_t>(b.size()));
    return b;
}

// Returns nothing on success and a message on failure. Each check comes before the first write, so
// a failed call leaves the record unchanged.
std::optional<std::string> NvmSetMember(Bytes& record, int version, const std::string& name,
                                        const std::string& value) {
    const Member* m = Find(name);
    if (!m) return "unknown non-volatile member '" + name + "'";
    const int offset = OffsetIn(*m, version);
    if (offset < 0)
        return "'" + name + "' is not in a " + (version == kNvmClassicVersion ? "classic" : "version-1") +
               " record";
    if (m->text) {
        if (value.size() > static_cast<size_t>(m->width))
            return "'" + name + "' holds at most " + std::to_string(m->width) + " characters";
        // Clears what a longer earlier value would leave behind. A text of full width, such as 24
        // characters in SN, has no closing zero.
        std::memset(&record[offset], 0, static_cast<size_t>(m->width));
        std::memcpy(&record[offset], value.data(), value.size());
        return std::nullopt;
    }
    // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined. Widths 1 and 2
    // give limits of 255 and 65535.
    const uint32_t max = m->width == 4 ? UINT32_MAX : (1u << (8 * m->width)) - 1;
    auto number = ParseNumber(value, max);
    if (!number) return "bad value '" + value + "' for '" + name + "'";
    PutBE(&record[offset], static_cast<size_t>(m->width), *number);
    return std::nullopt;
}

// Replaces the members and keeps the record's own header. Version 1 copies 134 - 6 = 128 bytes to
// offset 4, up to the end of the record. The other layout copies 263 - 7 = 256 bytes to offset 5,
// so the last of its 262 bytes keeps its value.
bool NvmApplyWrite(Bytes& record, int version, const Bytes& block) {
    const size_t size = version == 1 ? 134 : 263;
    const size_t from = version == 1 ? 6 : 7;  // after control id, version, size, qualifier
    const size_t to = version == 1 ? 4 : 5;    // the record's first member
    if (block.size() != size || block[2] != version) return false;
    std::memcpy(&record[to], &block[from], size - from);
    return true;
}

bool NvmApplyTagWrite(Bytes& record, int version, uint16_t dataType, const Bytes& block) {
    for (const Tag& t : kTags) {
        if (dataType != t.tag + 0xFF) continue;
        const Member* m = Find(t.member);
        if (!m) return false;
        const int offset = version == 1 ? m->offset1 : m->offset2;
        if (offset < 0) return false;
        // The block is four header bytes and the value, with the width repeated in byte 3. A
        // four-byte count therefore needs exactly 8 bytes, and a mismatch writes nothing.
        if (block.size() != 4 + static_cast<size_t>(m->width) || block[3] != m->width) return false;
        std::memcpy(&record[offset], &block[4], static_cast<size_t>(m->width));
        return true;
    }
    return false;
}

// Builds the same shape that NvmApplyTagWrite takes. PowerSavingTime, tag 6 and type 0x105, with
// the value 15 gives 00 00 01 02 00 0F. HvDevice::Finish later puts the control id in the two
// leading zeros.
std::optional<Bytes> NvmTagAnswer(const Bytes& record, int version, uint16_t dataType) {
    for (const Tag& t : kTags) {
        if (dataType != t.tag + 0xFF) continue;
        const Member* m = Find(t.member);
        if (!m) return std::nullopt;
        const int offset = version == 1 ? m->offset1 : m->offset2;
        if (offset < 0) return std::nullopt;
        Bytes answer = {0, 0, 1, static_cast<uint8_t>(m->width)};
        answer.insert(answer.end(), record.begin() + offset, record.begin() + offset + m->width);
        return answer;
    }
    return std::nullopt;
}

}  // namespace vscan
