// The HV entries about the device outside a scan: paper sensors, paper release and the general
// operations (reads and sends of device data by tag).
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "device/BuildRules.h"
#include "device/CScanner.h"
#include "device/InquiryReader.h"
#include "entries/hvapi.h"
#include "entries/hvscan.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

// Answers sensor queries, ejects paper and moves tagged data between caller and device.
// HVGeneralOperation hands a tag to GeneralRead or GeneralSend; reads come from the stored
// inquiry, the item's JPEG tables or the device, while sends are built as a block by
// BuildWriteBlock or, for 0x4014, go to Reinitialise. Transfers pass through ReadIOCommand and
// SendIOCommand, which take the I/O lock for one transfer at a time. Helpers return false after a
// status was recorded in the item, and the entry reports that status.
constexpr uint16_t kDataTypeEject = 0x99;
constexpr uint16_t kDataTypeReinitialise = 0xFF;

// One media check inside an open bracket; byte 4 of the answer, or false with the status recorded.
bool MediaCheckByte(CScannerManagerScannerItem* item, uint32_t length, uint8_t page, uint8_t* out) {
    // The request length is capped at the 36 bytes of this buffer. The output is written on
    // success alone, so a caller's value survives a failed check.
    uint8_t answer[36] = {};
    if (!item->pIoObject->MediaCheck(answer, std::min<uint32_t>(length, sizeof answer), page)) {
        RecordTransportStatus(item);
        return false;
    }
    *out = answer[4];
    return true;
}

// Item type 0 returns bit 0 of the media check byte and item type 1 the whole byte: an answer of 5
// gives 1 and 5. The byte is kept in the job record, so a query during a running job is answered
// from there without touching the device.
long PaperSensor(CScannerManagerScannerItem* item, BYTE* out, int itemType) {
    ScanJobRecord& job = item->Job;
    if (itemType == 0) {
        // The build rule decides when a flatbed-only device is recognised: before the job check
        // and without the I/O lock, or after both, so that a failed lock is reported even though
        // no media check would follow.
        const bool flatbedFirst = HvBuild().sensorFlatbedFirst;
        if (flatbedFirst && FlatbedOnly(item)) {
            job.bLastADFStatus = 1;
            DbgPrintf(1, " FB media check always return status= %x", job.bLastADFStatus);
            *out = 1;
            return 0;
        }
        if (JobIsRunning(item)) {
            DbgPrintf(1, " Job is working, return last status= %x", job.bLastADFStatus);
            *out = job.bLastADFStatus & 1;
            return 0;
        }
        // Cleared before the lock is taken, so a failed start or a failed media check leaves 0
        // rather than an outdated status.
        job.bLastADFStatus = 0;
        IoBracket bracket(item);
        if (!bracket.Started()) return LastStatusOf(item);
        if (!flatbedFirst && FlatbedOnly(item)) {
            job.bLastADFStatus = 1;
            DbgPrintf(1, " FB media check always return status= %x", job.bLastADFStatus);
        } else {
            if (!MediaCheckByte(item, 5, 0, &job.bLastADFStatus)) return LastStatusOf(item);
            DbgPrintf(1, " ADF media check return status= %x", job.bLastADFStatus);
        }
        *out = job.bLastADFStatus & 1;
        return 0;
    }
    if (itemType == 1) {
        if (JobIsRunning(item)) {
            *out = job.bLastADFStatus;
            return 0;
        }
        job.bLastADFStatus = 0;
        IoBracket bracket(item);
        if (!bracket.Started()) return LastStatusOf(item);
        if (FlatbedOnly(item)) {
            job.bLastADFStatus = 1;
            DbgPrintf(1, " FB media check always return status= %x", job.bLastADFStatus);
        } else if (!MediaCheckByte(item, 5, 0, &job.bLastADFStatus)) {
            return LastStatusOf(item);
        }
        *out = job.bLastADFStatus;
        return 0;
    }
    DbgPrintf(1, " Item type (%d) is not support.", itemType);
    return -ZEPH_PARAMETER_CHECK_ERROR;
}

// One read or send of a general operation inside the device bracket; false with the transport's
// status recorded.
bool ReadIOCommand(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t length, uint16_t type) {
    // The bracket ends with this function, so an operation made of several transfers does not hold
    // the lock between them.
    IoBracket bracket(item);
    if (!bracket.Started()) return false;
    if (item->pIoObject->Read(buffer, length, type)) return true;
    RecordTransportStatus(item);
    return false;
}

bool SendIOCommand(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t length, uint16_t type) {
    IoBracket bracket(item);
    if (!bracket.Started()) return false;
    if (item->pIoObject->Send(buffer, length, type)) return true;
    RecordTransportStatus(item);
    return false;
}

// The 12-byte re-initialise block around the caller's 8 bytes.
bool SendReinitialise(CScannerManagerScannerItem* item, const uint8_t* data) {
    // The first four bytes are the block's head, whose last byte is the total size of 12; the
    // caller's data fills bytes 4 to 11. The caller must have checked that 8 bytes are there.
    uint8_t block[12] = {0, 0, 1, 12};
    memcpy(block + 4, data, 8);
    return SendIOCommand(item, block, sizeof block, kDataTypeReinitialise);
}

// Write tag 0x4014: re-open the device (first byte 0) or only tell it (first byte 1).
bool Reinitialise(CScannerManagerScannerItem* item, DWORD ctrlId, DWORD* handle, const uint8_t* data,
                  uint64_t bytes) {
    if (bytes < 8) {
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    if (data[0] == 0) {
        // The job has to be stopped before the buffers it may use are released. Close and open
        // each take their own bracket, and the block is sent once the device is open again; a
        // failing step ends the sequence.
        if (HVStopJob(ctrlId, handle) != 0) return false;
        if (!InternalTerminateScanner(item) || !InternalInitializeScanner(item)) return false;
        return SendReinitialise(item, data);
    }
    if (data[0] == 1) {
        if ((ReaderOf(item).Byte(0x78) & 0x01) == 0) {
            DbgPrintf(1, "not support this function");
            Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
            return false;
        }
        return SendReinitialise(item, data);
    }
    // Any other first byte, such as 2, is accepted without sending anything.
    return true;
}

// Read tags 1 to 8: head, tail, left and right overscan, attach (odd) or truncate (even), in
// optical pixels.
uint16_t Overscan(const InquiryReader& q, DWORD tag) {
    // Tags pair up by side: 1 and 2 give side 0, 7 and 8 give side 3. Sides 0 and 1 depend on bit
    // 0 of byte 0x5B, sides 2 and 3 on bit 1.
    const int side = static_cast<int>((tag - 1) / 2);
    const int gateBit = side < 2 ? 0 : 1;
    if (!q.Bit(0x5B, gateBit)) return 0;
    const WORD word = q.Word(0x50 + 2 * static_cast<size_t>(side));
    // The top two bits of the word are a mode and the lower 14 the amount. Attach accepts modes 0
    // and 1, truncate accepts 1 alone; a refused mode answers 0.
    const int mode = word >> 14;
    const bool attach = (tag & 1) != 0;
    if (attach ? mode > 1 : mode != 1) return 0;
    const WORD base = q.Word(0x10);
    if (base == 0) return 0;
    // Scales the amount by the word at 0x3A over the one at 0x10. For example, 0x4064 is mode 1
    // with amount 100, and with 600 over 300 the result is 200. The largest product, 0x3FFF *
    // 0xFFFF, still fits in 32 bits, and a zero base has been ruled out above.
    return static_cast<uint16_t>(static_cast<uint32_t>(word & 0x3FFF) * q.Word(0x3A) / base);
}

// Read tag 28: the long-page list in host order, as far as the stored inquiry holds it; false when
// the list lies outside it and the build's rules refuse that.
bool LongPageList(const InquiryReader& q, size_t storedLength, uint8_t* out, size_t capacity,
                  size_t* length) {
    *length = 0;
    const WORD offset = q.Word(0x30);
    const bool bounded = HvBuild().boundedTagCounts;
    if (offset == 0 || offset >= storedLength) return !bounded;
    // The byte at offset holds the entry count and the entries follow it. Since offset lies below
    // storedLength, the subtraction cannot go below zero; an offset on the last stored byte gives
    // room for 0 entries.
    const size_t stored = (storedLength - offset - 1) / sizeof(LONGPAGELENGTHINDEX);
    // Bounded builds refuse a count that reaches past the stored inquiry; the others shorten the
    // list to the entries that fit.
    if (bounded && q.Byte(offset) > stored) return false;
    const size_t count = std::min<size_t>({q.Byte(offset), stored, capacity / sizeof(LONGPAGELENGTHINDEX)});
    for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + 1 + i * sizeof(LONGPAGELENGTHINDEX);
        LONGPAGELENGTHINDEX entry;
        entry.Description = q.Byte(at);
        entry.ResDivideTen = q.Byte(at + 1);
        entry.Length = q.Number32(at + 2);
        memcpy(out + i * sizeof entry, &entry, sizeof entry);
    }
    *length = count * sizeof(LONGPAGELENGTHINDEX);
    return true;
}

constexpr size_t kIdRecordSize = 260;

// A 260-byte identification record between the device's order and the host's: the WORD at 0 and,
// when byte 2 is 1, the byte 3 / 2 WORDs from byte 6.
void SwapIdRecord(uint8_t* record) {
    // Swapping is its own inverse, so the same function serves reads and writes. Byte 2 and byte 3
    // are not moved, which lets them steer the loop in either direction.
    auto swap = [](uint8_t* at) { std::swap(at[0], at[1]); };
    swap(record);
    if (record[2] != 1) return;
    // An odd byte count loses its last byte: 11 gives 5 words, at bytes 6 to 15. The largest
    // value, 255, gives 127 words, which end exactly at byte 260.
    const size_t words = std::min<size_t>(record[3] / 2, (kIdRecordSize - 6) / 2);
    for (size_t i = 0; i < words; ++i) swap(record + 6 + 2 * i);
}

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), b, b + 2);
}

void HostWord(uint8_t* at) {
    // The value is read in device order and written back in host order. It goes through memcpy
    // because the position inside an answer need not be aligned for a 16-bit access.
    const uint16_t value = ReadBE16(at);
    memcpy(at, &value, sizeof value);
}

void HostDword(uint8_t* at) {
    const uint32_t value = ReadBE32(at);
    memcpy(at, &value, sizeof value);
}

// The Huffman table of read tags 11 to 18: its counts (odd tag) or its values (even tag).
void HuffmanAnswer(const CScannerManagerScannerItem* item, DWORD tag, std::vector<uint8_t>& out) {
    const size_t table = (tag - 11) / 2;
    // The first 128 bytes hold the two 64-byte tables of tags 9 and 10. After them come four
    // tables of 16 counts and 256 values: tags 13 and 14 both select table 1, at offset 128 + 272
    // = 400.
    const uint8_t* t = item->byJpegTables + 128 + table * (16 + 256);
    if (tag % 2 == 1) {
        out.assign(t, t + 16);
        return;
    }
    // The number of values is the sum of the 16 counts. It is capped at 256, since a larger sum
    // would read beyond this table.
    size_t values = 0;
    for (size_t i = 0; i < 16; ++i) values += t[i];
    out.assign(t + 16, t + 16 + std::min<size_t>(values, 256));
}

// The device-read tags 22 to 32; false with the item's status recorded.
bool DeviceReadTag(CScannerManagerScannerItem* item, const InquiryReader& q, DWORD tag, uint64_t bytes,
                   DWORD count, std::vector<uint8_t>& out) {
    // Tags 29 and 30 need both inquiry bits before the 0xF0 data may be read.
    const bool hasF0 = q.Bit(0x61, 3) && q.Bit(0x78, 2);
    switch (tag) {
        case 22:
        case 24: {
            const bool gate = tag == 22 ? q.Bit(0x60, 6) : q.Bit(0x60, 5);
            uint8_t answer[7] = {};
            // With the gate bit clear no transfer takes place and the answer is 0. Tag 22 takes
            // the word at byte 4, tag 24 the byte at 6 of the same 7-byte answer.
            if (gate && !ReadIOCommand(item, answer, sizeof answer, 0x9D)) return false;
            if (tag == 22) {
                PutWord(out, gate ? ReadBE16(answer + 4) : 0);
            } else {
                out.push_back(gate ? answer[6] : 0);
            }
            return true;
        }
        case 25: {
            // Without the feature the tag succeeds with an empty result, and the caller sees the
            // zeros GeneralRead put into the buffer.
            if (!q.Bit(0x60, 4)) return true;
            uint8_t answer[20] = {};
            if (!ReadIOCommand(item, answer, sizeof answer, 0xE0)) return false;
            // The DWORD at 4 and the WORD at 8 are converted in place, then the 16 bytes after the
            // head are handed out.
            HostDword(answer + 4);
            HostWord(answer + 8);
            out.assign(answer + 4, answer + 20);
            return true;
        }
        case 26: {
            if (!q.Bit(0x60, 4)) return true;
            uint8_t answer[5 + kIdRecordSize] = {};
            if (!ReadIOCommand(item, answer, sizeof answer, 0xE1)) return false;
            SwapIdRecord(answer + 5);
            out.assign(answer + 5, answer + 5 + kIdRecordSize);
            return true;
        }
        case 27: {
            // The caller's size must be a whole number of 260-byte records; otherwise the tag
            // succeeds with zeros. Two records, 520 bytes, make a 527-byte read, with the swaps
            // done at offsets 7 and 267.
            if (!q.Bit(0x60, 4) || bytes % kIdRecordSize != 0) return true;
            // The transfer length is 32 bits wide, so a larger request is refused before anything
            // is allocated. Refuse hands back the nonzero error code, which makes the comparison
            // false.
            if (bytes + 7 > UINT32_MAX) return Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR) == 0;
            std::vector<uint8_t> answer(static_cast<size_t>(bytes) + 7);
            if (!ReadIOCommand(item, answer.data(), static_cast<uint32_t>(answer.size()), 0xE2)) return false;
            for (size_t at = 7; at < answer.size(); at += kIdRecordSize) SwapIdRecord(answer.data() + at);
            out.assign(answer.begin() + 7, answer.end());
            return true;
        }
        case 29: {
            if (!hasF0) return Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR) == 0;
            uint8_t answer[7] = {};
            if (!ReadIOCommand(item, answer, sizeof answer, 0xF0)) return false;
            // The device's number includes the 7-byte head, which is taken off for the caller: 135
            // becomes 128. That is the count tag 30 then adds 7 to.
            const uint32_t value = ReadBE32(answer + 3) - 7;
            out.assign(reinterpret_cast<const uint8_t*>(&value),
                       reinterpret_cast<const uint8_t*>(&value) + 4);
            return true;
        }
        case 30: {
            // The limit of 128 matches the buffer of 128 + 7 bytes. Bounded builds also require
            // the 9 bytes that come before the repeated part.
            if (!hasF0 || count > 128 || (HvBuild().boundedTagCounts && count < 9))
                return Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR) == 0;
            uint8_t answer[128 + 7] = {};
            if (!ReadIOCommand(item, answer, count + 7, 0xF0)) return false;
            uint8_t* values = answer + 7;
            // Conversions are limited to what the caller asked for: a DWORD at 1, another at 5,
            // then a WORD at the start of every 3-byte group from 9. A count of 15 gives two
            // groups, at 9 and 12; a partial group stays unconverted.
            if (count >= 5) HostDword(values + 1);
            if (count >= 9) {
                HostDword(values + 5);
                for (size_t k = 0; k < (count - 9) / 3; ++k) HostWord(values + 9 + 3 * k);
            }
            out.assign(values, values + count);
            return true;
        }
        case 31: {
            if (!q.Bit(0x78, 3)) return Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR) == 0;
            uint8_t answer[32] = {};
            if (!ReadIOCommand(item, answer, sizeof answer, 0xD5)) return false;
            // The 14 words run from byte 4 to the end of the 32-byte answer.
            for (size_t i = 0; i < 14; ++i) PutWord(out, ReadBE16(answer + 4 + 2 * i));
            return true;
        }
        case 32: {
            if (!q.Bit(0x61, 2)) return Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR) == 0;
            uint8_t answer[9] = {};
            if (!ReadIOCommand(item, answer, sizeof answer, 0x20F)) return false;
            out.assign(answer + 7, answer + 9);
            return true;
        }
        default:
            return true;
    }
}

// Collects the answer in a vector and copies as much as the caller has room for. The buffer is
// cleared first, so tags that are not handled or not offered by the device succeed with zeros. An
// unknown data type has element size 0, in which case nothing is written to the caller.
bool GeneralRead(CScannerManagerScannerItem* item, DWORD tag, DWORD type, DWORD count, void* data) {
    DbgPrintf(1, "GeneralRead:Tag %d,DataType %d, Count%d", static_cast<int>(tag), static_cast<int>(type),
              static_cast<int>(count));
    // Computed in 64 bits, because a 32-bit count times 8 can exceed 32 bits.
    const uint64_t bytes = uint64_t{count} * GeneralElementSize(type);
    if (bytes != 0 && data == nullptr) {
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    if (bytes != 0) memset(data, 0, bytes);
    const InquiryReader q = ReaderOf(item);
    std::vector<uint8_t> result;
    try {
        if (tag >= 1 && tag <= 8) {
            PutWord(result, Overscan(q, tag));
        } else if (tag == 9 || tag == 10) {
            const uint8_t* table = item->byJpegTables + (tag - 9) * 64;
            result.assign(table, table + 64);
        } else if (tag >= 11 && tag <= 18) {
            HuffmanAnswer(item, tag, result);
        } else if (tag == 20) {
            result.push_back(q.Bit(0x60, 7) ? 1 : 0);
        } else if (tag == 21 || tag == 23) {
            result.push_back(q.Bit(0x60, tag == 21 ? 6 : 5) ? 1 : 0);
        } else if (tag == 28) {
            // The count in the inquiry is a single byte, at most 255, so this room for 256 entries
            // never shortens the list. The tag is handled ahead of the 22 to 32 range, where
            // DeviceReadTag has no case for it.
            result.resize(256 * sizeof(LONGPAGELENGTHINDEX));
            size_t length = 0;
            if (!LongPageList(q, item->pScanner->InquiryLength(), result.data(), result.size(), &length)) {
                Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
                return false;
            }
            result.resize(length);
        } else if (tag == 32 && !HvBuild().wideDataTypeTags) {
            return true;
        } else if (tag >= 22 && tag <= 32) {
            if (!DeviceReadTag(item, q, tag, bytes, count, result)) return false;
        }
    } catch (const std::bad_alloc&) {
        DbgPrintf(1, "memory allocation failed : %s", "general read");
        if (tag == 28) return true;
        Refuse(item, -ZEPH_ALLOCATE_MEMORY_FAILED);
        return false;
    }
    // A result longer than the caller's buffer is cut off; a shorter one leaves the rest at zero.
    if (!result.empty() && bytes != 0)
        memcpy(data, result.data(), static_cast<size_t>(std::min<uint64_t>(bytes, result.size())));
    return true;
}

// The block of a write tag other than 0x4014 and its data type; false when the gate or the caller's
// byte count refuses it.
bool BuildWriteBlock(const InquiryReader& q, DWORD tag, DWORD count, const uint8_t* c, uint64_t bytes,
                     std::vector<uint8_t>& block, uint16_t* type) {
    // Starts a block of zeros with byte 2 set to 1, as the blocks of all these tags begin. It has
    // to run before the cases fill in their fields, since it overwrites the whole block.
    auto head = [&](size_t length) {
        block.assign(length, 0);
        block[2] = 1;
    };
    switch (tag) {
        case 0x400B: {
            if (bytes != 16 || !q.Bit(0x60, 4)) return false;
            head(20);
            block[3] = 20;
            // All 16 bytes are copied, then the first DWORD is written again in big-endian order.
            // Reading it through memcpy keeps an unaligned caller buffer acceptable.
            memcpy(&block[4], c, 16);
            uint32_t first;
            memcpy(&first, c, sizeof first);
            WriteBE32(&block[4], first);
            *type = 0xE0;
            return true;
        }
        case 0x400C: {
            if (bytes != 2 || !q.Bit(0x60, 4)) return false;
            head(6);
            block[3] = 6;
            uint16_t word;
            memcpy(&word, c, sizeof word);
            WriteBE16(&block[4], word);
            *type = 0xE1;
            return true;
        }
        case 0x400D: {
            if (bytes != kIdRecordSize || !q.Bit(0x60, 4)) return false;
            head(5 + kIdRecordSize);
            // The total of 265 bytes does not fit in one byte, so it takes two, high byte first:
            // 0x01 and 0x09. The record therefore starts at 5.
            WriteBE16(&block[3], static_cast<uint16_t>(block.size()));
            memcpy(&block[5], c, kIdRecordSize);
            SwapIdRecord(&block[5]);
            *type = 0xE2;
            return true;
        }
        case 0x400E: {
            if (!q.Bit(0x61, 7) || bytes < 2) return false;
            // The second byte is the number of 8-byte entries that follow. With 3 entries the
            // caller must supply 26 bytes and the block is 33 long. The size check has to come
            // before the copy, as the number is the caller's own.
            const size_t k = c[1];
            if (bytes < 8 * k + 2) return false;
            head(8 * k + 9);
            block[7] = c[0];
            block[8] = static_cast<uint8_t>(k);
            memcpy(&block[9], c + 2, 8 * k);
            *type = 0x8C;
            return true;
        }
        case 0x400F:
            if (bytes != 9 || !q.Bit(0x60, 6)) return false;
            head(12);
            memcpy(&block[3], c, 9);
            *type = 0x9C;
            return true;
        case 0x4010:
            if (bytes != 1 || !q.Bit(0x60, 5)) return false;
            head(4);
            block[3] = c[0];
            *type = 0x9D;
            return true;
        case 0x4011:
            // An unknown type gives 0 bytes and is refused here for any nonzero count, since the
            // copy below takes count bytes whatever the type. The sum must also fit the 32-bit
            // transfer length.
            if (!q.Bit(0x61, 3) || bytes < count || uint64_t{count} + 7 > UINT32_MAX) return false;
            if (HvBuild().boundedTagCounts && count < 2) return false;
            head(size_t{count} + 7);
            WriteBE32(&block[3], static_cast<uint32_t>(block.size()));
            memcpy(&block[7], c, count);
            // The first two bytes trade places on their way to the device; the rest is sent as
            // supplied.
            if (count >= 2) std::swap(block[7], block[8]);
            *type = 0xF0;
            return true;
        case 0x4012:
            if (!q.Bit(0x61, 0) || bytes < count || uint64_t{count} + 4 > UINT32_MAX) return false;
            head(size_t{count} + 4);
            block[3] = static_cast<uint8_t>(block.size());
            memcpy(&block[4], c, count);
            *type = 0x8E;
            return true;
        case 0x4013:
            if (!q.Bit(0x78, 3) || bytes < 2) return false;
            head(6);
            block[3] = 6;
            // The caller's two bytes go out in reverse order.
            block[4] = c[1];
            block[5] = c[0];
            *type = 0xD5;
            return true;
        case 0x4015:
            if (!q.Bit(0x61, 2) || bytes < 2) return false;
            head(9);
            block[6] = 9;
            block[7] = c[0];
            block[8] = c[1];
            *type = 0x20F;
            return true;
        default:
            return false;
    }
}

bool GeneralSend(CScannerManagerScannerItem* item, DWORD ctrlId, DWORD* handle, DWORD tag, DWORD type,
                 DWORD count, void* data) {
    DbgPrintf(1, "GeneralSend:Tag %d,DataType %d, Count%d", static_cast<int>(tag), static_cast<int>(type),
              static_cast<int>(count));
    const uint64_t bytes = uint64_t{count} * GeneralElementSize(type);
    // Tags outside the range, and 0x4015 in builds without the wide data types, succeed without
    // sending anything. This comes before the null check, so data may be null for them.
    if (tag < 0x400B || tag > 0x4015 || (tag == 0x4015 && !HvBuild().wideDataTypeTags)) return true;
    if (data == nullptr) {
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    const auto* caller = static_cast<const uint8_t*>(data);
    // Handled apart from the other tags because it can stop the job and re-open the device, for
    // which it needs the handle and not just a block.
    if (tag == 0x4014) return Reinitialise(item, ctrlId, handle, caller, bytes);
    std::vector<uint8_t> block;
    uint16_t dataType = 0;
    try {
        if (!BuildWriteBlock(ReaderOf(item), tag, count, caller, bytes, block, &dataType)) {
            Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
            return false;
        }
    } catch (const std::bad_alloc&) {
        DbgPrintf(1, "memory allocation failed : %s", "general send");
        Refuse(item, -ZEPH_ALLOCATE_MEMORY_FAILED);
        return false;
    }
    return SendIOCommand(item, block.data(), static_cast<uint32_t>(block.size()), dataType);
}

}  // namespace

// Types 2 to 15 index the table after subtracting 2: type 5 has 8 bytes, type 6 has 1. Others give
// 0, which callers treat as an empty buffer. The test for 2 comes first, so the unsigned
// subtraction cannot wrap.
uint32_t GeneralElementSize(uint32_t type) {
    static const uint8_t kSizes[] = {1, 2, 4, 8, 1, 2, 4, 1, 1, 2, 4, 8, 4, 8};
    return type >= 2 && type - 2 < sizeof kSizes ? kSizes[type - 2] : 0;
}

extern "C" {

// Sensor 0 is answered by PaperSensor, sensor 1 by a request sense whose result is the return
// value alone, leaving *out untouched, and sensor 2 by byte 4 of media check page 3.
HV_API long HVSensorStatus(DWORD /*ctrlId*/, DWORD* handle, long* sensor, BYTE* out, int itemType) {
    EntryLog log("HVSensorStatus", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (sensor == nullptr || out == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    DbgPrintf(1, " Sensor=%ld , ItemType=%d", *sensor, itemType);
    switch (*sensor) {
        case 0:
            return log.result = PaperSensor(item, out, itemType);
        case 1: {
            IoBracket bracket(item);
            if (!bracket.Started()) return log.result = LastStatusOf(item);
            if (!item->pIoObject->RequestSense(0)) {
                RecordTransportStatus(item);
                return log.result = LastStatusOf(item);
            }
            return log.result = 0;
        }
        case 2: {
            if (itemType != 0) {
                DbgPrintf(1, " Item type (%d) is not support.", itemType);
                return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
            }
            IoBracket bracket(item);
            if (!bracket.Started() || !MediaCheckByte(item, 36, 3, out))
                return log.result = LastStatusOf(item);
            DbgPrintf(1, " selection number = %d", *out);
            return log.result = 0;
        }
        default:
            DbgPrintf(1, " Sensor ID (%ld) is not support.", *sensor);
            return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    }
}

HV_API long HVReleasePaper(DWORD /*ctrlId*/, DWORD* handle, long direction, long pages, long extra) {
    EntryLog log("HVReleasePaper", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    DbgPrintf(1, " Dir = %d , Pages = %d , ExtraSetting=0x%08x", static_cast<int>(direction),
              static_cast<int>(pages), static_cast<unsigned>(extra));
    // Bit 0 of extra asks for the paper to be caught after the eject. It is refused unless the
    // inquiry announces it, before the lock is taken and without changing the item's stored
    // status.
    const bool katch = (extra & 0x1) != 0;
    if (katch && !ReaderOf(item).Bit(0x5C, 4)) {
        DbgPrintf(1, "Not support catch paper after eject");
        return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    }
    uint8_t block[7] = {0, 0, 1, static_cast<uint8_t>(direction), static_cast<uint8_t>(katch ? 1 : 0), 0, 0};
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    if (!item->pIoObject->Send(block, sizeof block, kDataTypeEject)) {
        RecordTransportStatus(item);
        return log.result = LastStatusOf(item);
    }
    return log.result = 0;
}

HV_API long HVGeneralOperation(DWORD ctrlId, DWORD* handle, BYTE operation, DWORD tag, DWORD type,
                               DWORD count, void* data) {
    EntryLog log("HVGeneralOperation", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    const char* name = operation == 1 ? "Read" : operation == 2 ? "Write" : "Unknow";
    DbgPrintf(1, "  Operation=%s, Tag=%d, DataType=%x , Data Count=%d", name, static_cast<int>(tag),
              static_cast<unsigned>(type), static_cast<int>(count));
    bool ok = true;
    if (operation == 1) {
        ok = GeneralRead(item, tag, type, count, data);
    } else if (operation == 2) {
        ok = GeneralSend(item, ctrlId, handle, tag, type, count, data);
    } else {
        // Neither read nor write: nothing is done and the item's last status is returned, whatever
        // it was.
        return log.result = LastStatusOf(item);
    }
    // On failure the caller receives the stored status, so a helper that returns false must have
    // recorded one first; otherwise an older status would be reported.
    return log.result = ok ? 0 : LastStatusOf(item);
}

}  // extern "C"
