// The device's non-volatile record: reading it whole or by tag, and its numbers in host order.
#include "device/NvmRecord.h"

#include <cstring>
#include <ctime>

#include "device/BuildRules.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

constexpr uint16_t kDataTypeNVM = 0x69;
// Enough bytes to learn the length in either version: version 1 keeps it in byte 3, version 2 in
// the big-endian word at 3.
constexpr size_t kNVMHeader = 5;

// For numbers the value is also the width in bytes, which WidthOf relies on; kText is 0 because
// its width comes from textLength.
enum MemberKind { kByte = 1, kWord = 2, kDWord = 4, kText = 0 };

struct NVMMember {
    const char* name;
    MemberKind kind;
    int offset100;  // -1: not in the version-1 record
    int offset200;
    int textLength;
};

#define NVM_MEMBER(name, kind, o100, o200) \
    { #name, kind, o100, o200, 0 }
#define NVM_TEXT(name, o100, o200, length) \
    { #name, kText, o100, o200, length }

// Where a member exists in both versions, its version-2 offset is one higher, because the
// version-2 header has a two-byte length. A new row is picked up by both the swapping and the
// logging loops.
const NVMMember kMembers[] = {
    NVM_MEMBER(PadScanCount, kDWord, 4, 5),
    NVM_MEMBER(ADFSingleModeScanCount, kDWord, 8, 9),
    NVM_MEMBER(ADFDuplexModeScanCount, kDWord, 12, 13),
    {"FlatbedScanCount", kDWord, 16, 17, 0},
    NVM_MEMBER(LeadingEdgeFletbed, kWord, 20, 21),
    NVM_MEMBER(SideEdgeFletbed, kWord, 22, 23),
    {"LeadingEgdeADFFrontPage", kWord, 24, 25, 0},
    NVM_MEMBER(SideEdgeADFFrontPage, kWord, 26, 27),
    NVM_MEMBER(LeadingEdgeADFRearPage, kWord, 28, 29),
    NVM_MEMBER(SideEdgeADFRearPage, kWord, 30, 31),
    NVM_MEMBER(BornMonth, kWord, 32, 33),
    NVM_MEMBER(BornDay, kWord, 34, 35),
    NVM_MEMBER(BornYear, kWord, 36, 37),
    NVM_MEMBER(FirstScanMonth, kWord, 38, 39),
    NVM_MEMBER(FirstScanDay, kWord, 40, 41),
    NVM_MEMBER(FirstScanYear, kWord, 42, 43),
    NVM_MEMBER(VerticalMagnification, kWord, 44, 45),
    NVM_MEMBER(HorizontalMagnification, kWord, 46, 47),
    NVM_MEMBER(CCDType, kByte, 48, 49),
    NVM_MEMBER(ScanSpeed, kByte, 49, 50),
    NVM_TEXT(SN, 50, 51, 24),
    NVM_MEMBER(PowerSavingTime, kWord, 74, 75),
    NVM_MEMBER(RollerCount, kDWord, 77, 78),
    NVM_MEMBER(MultifeedCount, kDWord, 81, 82),
    NVM_MEMBER(JamCount, kDWord, 85, 86),
    NVM_TEXT(IdentifyInfo, 90, 91, 16),
    NVM_TEXT(FormalName, 106, 107, 16),
    NVM_MEMBER(PreFeed, kByte, 123, 124),
    NVM_MEMBER(PreFeedTime, kByte, 124, 125),
    NVM_MEMBER(FunctionIndex, kByte, 125, 126),
    NVM_MEMBER(PowerOffTime, kWord, 126, 127),
    NVM_MEMBER(PowerOnTime, kDWord, 128, 129),
    NVM_MEMBER(ReverseRollerCount, kDWord, -1, 133),
    NVM_MEMBER(PickupRollerCount, kDWord, -1, 137),
    NVM_MEMBER(PadLife, kDWord, -1, 141),
    NVM_MEMBER(ReverseRollerLife, kDWord, -1, 145),
    NVM_MEMBER(PickupRollerLife, kDWord, -1, 149),
    NVM_MEMBER(ERPSettingTime, kWord, -1, 153),
    NVM_MEMBER(ADFRollerLife, kDWord, -1, 155),
    NVM_MEMBER(FrictionRollerCount, kDWord, -1, 159),
    NVM_MEMBER(FrictionRollerLife, kDWord, -1, 163),
    NVM_MEMBER(LowInkCartridgeWarning, kByte, -1, 167),
};

uint32_t WidthOf(const NVMMember& m) {
    return m.kind == kText ? static_cast<uint32_t>(m.textLength) : static_cast<uint32_t>(m.kind);
}

// The member's offset in a record of the version, or -1 when that record, or the build, has none.
int OffsetOf(const NVMMember& m, bool version2) {
    if (!version2) return m.offset100;
    // A version-2 member past the build's last known offset is treated as absent, so it is neither
    // swapped nor logged. Version-1 offsets are not limited this way.
    return m.offset200 <= HvBuild().lastNvmMemberOffset ? m.offset200 : -1;
}

}  // namespace

// Reverses the byte order of a WORD or DWORD in place: device order to host order and back.
void SwapNumber(uint8_t* at, uint32_t width) {
    // On a little-endian host the bytes 01 02 become 02 01, and a second call restores them.
    // memcpy is used because members sit at odd offsets such as 5. Other widths are left
    // unchanged.
    if (width == 2) {
        const uint16_t value = ReadBE16(at);
        memcpy(at, &value, sizeof value);
    } else if (width == 4) {
        const uint32_t value = ReadBE32(at);
        memcpy(at, &value, sizeof value);
    }
}

// Swaps the header words and every WORD and DWORD member of a record of `size` bytes.
void SwapRecordNumbers(uint8_t* record, uint32_t size, bool version2, bool header) {
    if (header && size >= 2) SwapNumber(record, 2);
    // Only version 2 has a word at offset 3; in version 1 that byte is the whole length and the
    // first member starts at 4.
    if (header && version2 && size >= 5) SwapNumber(record + 3, 2);
    for (const NVMMember& m : kMembers) {
        const int offset = OffsetOf(m, version2);
        if (offset < 0 || m.kind == kText || m.kind == kByte) continue;
        // A member that would cross the end of a shorter record is skipped. With 150 bytes,
        // PowerOnTime at 129 is swapped, but PickupRollerLife at 149 needs 153 and is not.
        if (static_cast<uint32_t>(offset) + WidthOf(m) <= size) SwapNumber(record + offset, WidthOf(m));
    }
}

// Logs every member of a record in host order.
void LogRecord(const uint8_t* record, uint32_t size, bool version2) {
    // The record must already be in host order, since the numbers are copied out as they stand.
    for (const NVMMember& m : kMembers) {
        const int offset = OffsetOf(m, version2);
        if (offset < 0 || static_cast<uint32_t>(offset) + WidthOf(m) > size) continue;
        const uint8_t* at = record + offset;
        if (m.kind == kWord) {
            uint16_t value;
            memcpy(&value, at, sizeof value);
            DbgPrintf(1, "NVMData.%s = %i", m.name, value);
        } else if (m.kind == kDWord) {
            uint32_t value;
            memcpy(&value, at, sizeof value);
            DbgPrintf(1, "NVMData.%s = %i", m.name, static_cast<int>(value));
        } else if (m.kind == kByte) {
            DbgPrintf(1, "NVMData.%s = %i", m.name, *at);
        } else {
            // The longest text member is 24 bytes, so the zeroed 32-byte buffer always leaves a
            // terminator even when the record has none.
            char text[32] = {};
            memcpy(text, at, WidthOf(m));
            DbgPrintf(1, "NVMData.%s = %s", m.name, text);
        }
    }
    // This byte lies between FormalName and PreFeed and has no row in kMembers, so it is logged
    // separately.
    const int byteOffset = version2 ? 123 : 122;
    if (static_cast<uint32_t>(byteOffset) < size)
        DbgPrintf(1, "NVMData.%s = %i", version2 ? "byte123" : "byte122", record[byteOffset]);
}

namespace {

// Puts the WORD and DWORD members of a record of `size` bytes into host order and logs them.
void ConvertRecord(uint8_t* record, uint32_t size, bool version2) {
    // Swapping comes first because LogRecord reads host order. Running this twice on one record
    // would undo the conversion.
    SwapRecordNumbers(record, size, version2, true);
    LogRecord(record, size, version2);
}

// How to read one tag: readLength counts the four bytes in front of the value, and valueBytes is
// the length reported to the caller.
struct TagRow {
    uint32_t readLength;
    uint32_t valueBytes;
    MemberKind kind;  // kText for text and dates: no conversion but the date's WORDs
    bool date;
};

// Indexed by tag number, so the order of rows matters. The date in row 3 reads 10 bytes, 4 in
// front and three words, but reports 12 value bytes; the last 6 stay 0.
constexpr TagRow kTags[kMaxTag + 1] = {
    {0, 0, kByte, false},  {20, 16, kText, false}, {20, 16, kText, false}, {10, 12, kWord, true},
    {8, 4, kDWord, false}, {8, 4, kDWord, false},  {6, 2, kWord, false},   {6, 2, kWord, false},
    {5, 1, kByte, false},  {5, 1, kByte, false},   {8, 4, kDWord, false},  {8, 4, kDWord, false},
    {8, 4, kDWord, false}, {8, 4, kDWord, false},  {8, 4, kDWord, false},  {8, 4, kDWord, false},
    {6, 2, kWord, false},  {8, 4, kDWord, false},  {8, 4, kDWord, false},  {8, 4, kDWord, false},
    {5, 1, kByte, false},
};

}  // namespace

// Reads one tag; its value bytes in host order go to `value` (16 bytes or more).
bool InternalReadNVMData_Tag(CScannerManagerScannerItem* item, int tag, uint8_t* value, uint32_t* length) {
    DbgPrintf(1, "=> InternalReadNVMData_Tag");
    // Tags above 10 are refused on a version-1 device before anything is sent. The tag indexes
    // kTags directly, so callers must keep it within 0 to kMaxTag.
    if (tag > kMaxVersion1Tag && item->pScanner->GetNVMVersion() == 1) {
        DbgPrintf(1, "Not support version 2 tag.");
        item->lStatusLong = -ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    const TagRow& row = kTags[tag];
    uint8_t answer[32] = {};
    // The tag selects the transfer's data type: tag 1 reads type 0x100 and tag 20 type 0x113. On
    // failure value and length are left as they were.
    if (!item->pIoObject->Read(answer, row.readLength, static_cast<uint16_t>(tag + 0xFF))) {
        RecordTransportStatus(item);
        return false;
    }
    // Clears the whole reported length, which for a date is more than the three words copied
    // below.
    memset(value, 0, row.valueBytes);
    const uint8_t* from = answer + 4;
    if (row.date) {
        for (size_t i = 0; i < 3; ++i) {
            const uint16_t word = ReadBE16(from + 2 * i);
            memcpy(value + 2 * i, &word, sizeof word);
        }
    } else if (row.kind == kWord) {
        const uint16_t word = ReadBE16(from);
        memcpy(value, &word, sizeof word);
    } else if (row.kind == kDWord) {
        const uint32_t dword = ReadBE32(from);
        memcpy(value, &dword, sizeof dword);
    } else {
        memcpy(value, from, row.valueBytes);
    }
    *length = row.valueBytes;
    return true;
}

// Reads the header to learn version and length, then reads the record again from its start into
// the same buffer. The buffer must hold at least the five header bytes. version and size are set
// only on success, though the buffer may have changed on failure.
bool InternalReadNVMData_Full(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t bufferSize,
                              uint8_t* version, uint16_t* size) {
    DbgPrintf(1, "=> InternalReadNVMData_Full");
    IoObject* io = item->pIoObject;
    bool ok = false;
    if (!io->Read(buffer, kNVMHeader, kDataTypeNVM)) {
        RecordTransportStatus(item);
    } else if (buffer[2] != 1 && buffer[2] != 2) {
        DbgPrintf(1, "FW return unknowed version.");
        item->lStatusLong = -ZEPH_UNKNOW_ERROR;
    } else {
        const bool version2 = buffer[2] == 2;
        // A version-2 header with 00 A8 at offset 3 gives 168 bytes, just enough for the last
        // member at 167. A version-1 length is one byte and cannot exceed 255.
        const uint32_t length = version2 ? ReadBE16(buffer + 3) : buffer[3];
        DbgPrintf(1, "FW NVM version = %d , size = %d", buffer[2], length);
        // The length comes from the device, so it is checked against the caller's buffer before
        // the second read uses it.
        if (length < kNVMHeader || length > bufferSize) {
            item->lStatusLong = -ZEPH_UNKNOW_ERROR;
        } else if (!io->Read(buffer, length, kDataTypeNVM)) {
            RecordTransportStatus(item);
        } else {
            ConvertRecord(buffer, length, version2);
            // Callers see 100 or 200 in place of the device's 1 or 2. This follows the conversion,
            // which takes the version from the flag and not from this byte.
            buffer[2] = version2 ? 200 : 100;
            *version = buffer[2];
            *size = static_cast<uint16_t>(length);
            ok = true;
        }
    }
    DbgPrintf(1, "<= InternalReadNVMData_Full ret=%d", ok);
    return ok;
}
