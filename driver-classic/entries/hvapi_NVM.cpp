// The non-volatile block entries: read (unlocked and locked), write with a qualifier, the change of one
// field group by tag, and the write-and-read-back test.
#include <cstring>
#include <ctime>
#include <utility>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Nvm.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/DeviceCall.h"
#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

using namespace classic;

namespace {

constexpr uint8_t kDataTypeNvmRead = 0x69;
constexpr uint8_t kDataTypeNvmWrite = 0x85;
constexpr uint8_t kDataTypeEndorserNvmWrite = 0xD1;
constexpr uint32_t kEndorserWriteMax = 56;
// Both bits are tested in byte 42 of the endorser's inquiry data: the first decides whether the
// power-off time is read from the endorser, the second is passed to NvmTagOf when a tag is
// written.
constexpr uint8_t kEndorserPowerOffBit = 0x10;
constexpr uint8_t kEndorserPowerOffWriteBit = 0x20;

bool EndorserAttached(uint8_t capability) {
    return bEndorserStatus == 1 && (EndorserInquiryData[42] & capability) != 0;
}

}  // namespace

// Sends an eight-byte header, the offset and the length as big-endian 32-bit numbers, followed by
// the data. Offset 10 with length 4 makes a payload of 12 bytes, and byte 8 of the command says
// 12. The length limit keeps the data inside the payload array and the total, at most 64, inside
// that one byte. The function takes the I/O lock itself.
CLASSIC_API CL_BOOL WriteEndorserNVRAMInternal(uint32_t offset, uint32_t length, const void* data,
                                               uint16_t qualifier) {
    if (length > kEndorserWriteMax) {
        SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    uint8_t cdb[10] = {0x2A,
                       0,
                       kDataTypeEndorserNvmWrite,
                       0,
                       static_cast<uint8_t>(qualifier >> 8),
                       static_cast<uint8_t>(qualifier),
                       0,
                       0,
                       static_cast<uint8_t>(length + 8),
                       0};
    uint8_t payload[8 + kEndorserWriteMax] = {};
    const uint32_t be[2] = {DeviceToHostDWORD(offset), DeviceToHostDWORD(length)};
    memcpy(payload, be, sizeof be);
    memcpy(payload + 8, data, length);
    return RunOnDevice([&](IoObject& io) { return io.EndoserDoIo(cdb, payload, 0, length + 8); });
}

namespace {

// The endorser write of a tag: the caller's number turned big-endian, or the text as it is.
bool WriteEndorserTag(const NvmTagAction& action, const void* buffer, uint32_t size) {
    // The zero fill matters where more bytes are used than the caller gave; the caller has already
    // checked that size fits.
    uint8_t value[kEndorserWriteMax] = {};
    memcpy(value, buffer, size);
    if (action.dwOffset == 10) {
        uint32_t v;
        memcpy(&v, value, 4);
        v = DeviceToHostDWORD(v);
        memcpy(value, &v, 4);
    } else if (action.dwOffset != 80) {
        // The remaining fields are treated as 16-bit words and swapped pair by pair: 0x1234,
        // stored as 34 12, goes out as 12 34. An odd last byte stays where it is.
        for (uint32_t i = 0; i + 1 < size; i += 2) std::swap(value[i], value[i + 1]);
    }
    // The field at offset 48 goes out as six bytes whatever the size, padded with zeros when the
    // caller gave fewer.
    return WriteEndorserNVRAMInternal(action.dwOffset, action.dwOffset == 48 ? 6 : size, value,
                                      action.wGroup);
}

}  // namespace

// Takes no lock, so the caller must already hold it, as ReadNVMData does through RunOnDevice. It
// sets the status words itself on failure because it can also be called directly.
CLASSIC_API CL_BOOL ReadNVMDataInternal(LPNVMDATA block) {
    DbgPrintf(1, "=> ReadNVMDataInternal");
    const bool result =
        pIo != nullptr && pIo->Read(reinterpret_cast<uint8_t*>(block), sizeof *block, kDataTypeNvmRead, 0);
    if (result) {
        SwapNvmFields(block);
        LogNvmFields("NVMData", *block);
    } else if (pIo != nullptr) {
        SetStatusWordsFrom(*pIo);
    } else {
        SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
    }
    DbgPrintf(1, "<= ReadNVMDataInternal ret=%d", result);
    return result;
}

// Returns the block in host order. It is cleared first, so a call that fails before the transfer
// leaves zeros and not old data. Both reads happen under one lock.
CLASSIC_API CL_BOOL ReadNVMData(LPNVMDATA block) {
    DbgPrintf(1, "=> ReadNVMData");
    memset(block, 0, sizeof *block);
    const bool result = RunOnDevice([block](IoObject& io) {
        if (!ReadNVMDataInternal(block)) return false;
        // With an endorser that has this capability, its own power-off time replaces the one from
        // the scanner's block; a failure of this second read fails the whole call.
        if (!EndorserAttached(kEndorserPowerOffBit)) return true;
        uint8_t read[10] = {0x28, 0, kDataTypeNvmRead, 0, 0, 0, 0, 0, 0x80, 0};
        uint8_t endorser[kEndorserNvmSize] = {};
        if (!io.EndoserDoIo(read, endorser, sizeof endorser, 0)) return false;
        // The endorser's bytes are still big-endian here: 00 F0 gives 240.
        block->PowerOffTime = static_cast<uint16_t>(endorser[22] << 8 | endorser[23]);
        return true;
    });
    DbgPrintf(1, "<= ReadNVMData ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL WriteNVMDataWithQualifier(LPNVMDATA block, uint16_t qualifier) {
    DbgPrintf(1, "=> WriteNVMDataInternal");
    LogNvmFields("NewNVMData", *block);
    // The byte order is changed in a copy, so the caller's block stays in host order and can be
    // used or written again, as TestNVM does with its saved block.
    NVMDATA wire = *block;
    SwapNvmFields(&wire);
    const bool result = RunOnDevice([&wire, qualifier](IoObject& io) {
        return io.Send(reinterpret_cast<uint8_t*>(&wire), sizeof wire, kDataTypeNvmWrite, qualifier);
    });
    DbgPrintf(1, "<= WriteNVMDataInternal ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL WriteNVMData(LPNVMDATA block) {
    DbgPrintf(1, "=> WriteNVMData");
    const bool result = WriteNVMDataWithQualifier(block, NvmWriteQualifier(0));
    DbgPrintf(1, "<= WriteNVMData ret=%d", result);
    return result;
}

// A BufferSize that would run past the working block (or the endorser field) is refused with
// 151 / 2005, nothing written.
CLASSIC_API CL_BOOL SetNVRAMValue(void* buffer, uint32_t size, uint16_t tag) {
    DbgPrintf(1, "=> SetNVRAMValue  pBuffer=0x%x BufferSize=%d wTag=%04X",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)), size, tag);
    // The tag decides the target offset, the write group and the kind of action; the size check
    // that follows depends on all of this being resolved first.
    const NvmTagAction action = NvmTagOf(tag, size, EndorserAttached(kEndorserPowerOffWriteBit));
    bool result = true;
    if (!NvmBufferFits(action, size) || (size > 0 && buffer == nullptr)) {
        SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        result = false;
    } else if (action.kind == NvmTagAction::Endorser) {
        result = WriteEndorserTag(action, buffer, size);
    } else if (action.kind != NvmTagAction::Nothing) {
        // Only a Field action reads the current block first, so that the neighbouring fields of
        // its group keep their values. The other kinds start from zeros, and Zero also skips the
        // copy, so it sends an all-zero block under its group's qualifier.
        NVMDATA work{};
        auto* bytes = reinterpret_cast<uint8_t*>(&work);
        if (action.kind == NvmTagAction::Field) result = ReadNVMData(&work);
        // A size of 0 skips the copy, which is why a null buffer is accepted with it.
        if (result && size > 0 && action.kind != NvmTagAction::Zero)
            memcpy(bytes + action.dwOffset, buffer, size);
        if (result) result = WriteNVMDataWithQualifier(&work, NvmWriteQualifier(action.wGroup));
    }
    DbgPrintf(1, "<= SetNVRAMValue ret=%d", result);
    return result;
}

// Writes the dates 1 to 6 into a copy of the current block, reads them back and compares. The
// saved block is written back afterwards even when the test write or the comparison failed.
CLASSIC_API CL_BOOL TestNVM(void) {
    DbgPrintf(1, "=> TestNVM");
    NVMDATA saved{};
    bool result = ReadNVMData(&saved);
    if (result) {
        const uint16_t qualifier = NvmWriteQualifier(20);
        NVMDATA test = saved;
        test.BornMonth = 1;
        test.BornDay = 2;
        test.BornYear = 3;
        test.FirstScanMonth = 4;
        test.FirstScanDay = 5;
        test.FirstScanYear = 6;
        NVMDATA back{};
        result = WriteNVMDataWithQualifier(&test, qualifier) && ReadNVMData(&back);
        if (result && (back.BornMonth != 1 || back.BornDay != 2 || back.BornYear != 3 ||
                       back.FirstScanMonth != 4 || back.FirstScanDay != 5 || back.FirstScanYear != 6)) {
            SetStatusWords(HV_SCSI_UNKNOWN_REASON, ZEPH_UNKNOW_ERROR);
            result = false;
        }
        WriteNVMDataWithQualifier(&saved, qualifier);
    }
    DbgPrintf(1, "<= TestNVM ret=%d", result);
    return result;
}

// Reads the whole block, replaces the edge pair that belongs to the scan method and writes the
// block back, so the other edges and fields keep their values. Method 0 selects the flatbed pair,
// 1 the front page and 5 the rear page; with another value nothing is written and the call returns
// false.
CLASSIC_API CL_BOOL SendEdgeData(const EdgeData* edges, uint8_t scanMethod) {
    DbgPrintf(1, "=> SendEdgeData");
    DbgPrintf(1, "SendEdgeData : ScanMethod = %i", scanMethod);
    const EdgeData e = *edges;
    DbgPrintf(1, "SendEdgeData : EdgeData.ADFFlatbedLeading = %i", e.ADFFlatbedLeading);
    DbgPrintf(1, "SendEdgeData : EdgeData.ADFFlatbedSide = %i", e.ADFFlatbedSide);
    DbgPrintf(1, "SendEdgeData : EdgeData.ADFLeading = %i", e.ADFLeading);
    DbgPrintf(1, "SendEdgeData : EdgeData.ADFReverseLeading = %i", e.ADFReverseLeading);
    DbgPrintf(1, "SendEdgeData : EdgeData.ADFSide = %i", e.ADFSide);
    DbgPrintf(1, "SendEdgeData : EdgeData.ADFReverseSide = %i", e.ADFReverseSide);
    NVMDATA block{};
    bool result = ReadNVMData(&block);
    if (result) {
        if (scanMethod == 0) {
            block.LeadingEdgeFletbed = e.ADFFlatbedLeading;
            block.SideEdgeFletbed = e.ADFFlatbedSide;
        } else if (scanMethod == 1) {
            block.LeadingEdgeADFFrontPage = e.ADFLeading;
            block.SideEdgeADFFrontPage = e.ADFSide;
        } else if (scanMethod == 5) {
            block.LeadingEdgeADFRearPage = e.ADFReverseLeading;
            block.SideEdgeADFRearPage = e.ADFReverseSide;
        } else {
            result = false;
        }
    }
    if (result) result = WriteNVMDataWithQualifier(&block, NvmWriteQualifier(20));
    // Models with feature 18 get a unit test after the write, and its failure becomes the result
    // of the call.
    if (result && pScanner != nullptr && pScanner->GetFeature(18))
        result = RunOnDevice([](IoObject& io) { return io.TestUnit(1); });
    DbgPrintf(1, "<= SendEdgeData ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL CheckNVMData(const SerialNumberRecord* record) {
    DbgPrintf(1, "=> CheckNVMData");
    NVMDATA block{};
    bool result = ReadNVMData(&block);
    // The comparison ends at the first zero byte the two serials share or at the field's full
    // length, so bytes after a terminator do not count.
    if (result && strncmp(reinterpret_cast<const char*>(record->SN), reinterpret_cast<const char*>(block.SN),
                          sizeof block.SN) != 0) {
        SetStatusWords(HV_SCSI_UNKNOWN_REASON, ZEPH_UNKNOW_ERROR);
        result = false;
    }
    DbgPrintf(1, "<= CheckNVMData ret=%d", result);
    return result;
}

namespace {

constexpr uint8_t kKpQualifier = 0xF0;

// Reads or writes the customer-brand block of the model (nothing without one).
bool TransferKp(uint8_t* block, bool write) {
    const size_t size = KpBlockSize();
    // The size is tested inside the bracket, so a missing device is still reported as a failure
    // for a model that has no such block.
    return RunOnDevice([block, size, write](IoObject& io) {
        if (size == 0) return true;
        if (!write) {
            if (!io.Read(block, static_cast<uint32_t>(size), kDataTypeNvmRead, kKpQualifier, 0)) return false;
            SwapKpFields(block, size);
            return true;
        }
        // Converted in a copy, so the caller's block stays in host order; a read converts the
        // caller's block in place.
        uint8_t wire[kKpLongSize];
        memcpy(wire, block, size);
        SwapKpFields(wire, size);
        return io.Send(wire, static_cast<uint32_t>(size), kDataTypeNvmWrite, kKpQualifier);
    });
}

struct LocalDate {
    uint16_t month, day, year;
};

// Local time, not UTC. The C library counts months from 0 and years from 1900, so 2 and 125 become
// March 2025.
LocalDate Today() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return {static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday),
            static_cast<uint16_t>(local.tm_year + 1900)};
}

// Writes the number with its highest byte first: 240 in width 2 becomes 00 F0, and 72000000 in
// width 4 becomes 04 4A A2 00. The width must not exceed the four bytes of the buffer.
bool WriteEndorserNumber(uint32_t offset, uint32_t value, uint32_t width, uint16_t qualifier) {
    uint8_t be[4];
    for (uint32_t i = 0; i < width; ++i) be[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    return WriteEndorserNVRAMInternal(offset, width, be, qualifier);
}

// The endorser's manufacturing defaults of InitializeNVM, in order.
bool InitializeEndorser(const uint8_t* serial, const LocalDate& date) {
    const uint16_t powerOff = (EndorserInquiryData[42] & kEndorserPowerOffBit) ? 240 : 0;
    return WriteEndorserNumber(10, 0, 4, 18) && WriteEndorserNumber(14, 0, 4, 18) &&
           WriteEndorserNumber(18, 72000000, 4, 18) && WriteEndorserNumber(42, 0, 2, 20) &&
           WriteEndorserNumber(44, 0, 2, 20) && WriteEndorserNumber(46, 0, 2, 20) &&
           WriteEndorserNVRAMInternal(80, 24, serial, 20) && WriteEndorserNumber(104, date.month, 2, 20) &&
           WriteEndorserNumber(106, date.day, 2, 20) && WriteEndorserNumber(108, date.year, 2, 20) &&
           WriteEndorserNumber(22, powerOff, 2, 18);
}

// Copies the bytes because the target is a plain byte array with no alignment promised for a
// 16-bit store.
void PutWord(uint8_t* block, size_t at, uint16_t value) {
    memcpy(block + at, &value, sizeof value);
}

// The customer-brand block InitializeNVM writes (host order; the write converts it).
bool InitializeKp(const uint8_t* serial, const LocalDate& date) {
    const size_t size = KpBlockSize();
    if (size == 0) return true;
    uint8_t kp[kKpLongSize] = {};
    kp[12] = static_cast<uint8_t>(date.month);
    kp[13] = static_cast<uint8_t>(date.day);
    // Only the last two digits fit the format: 2025 is stored as 25.
    kp[14] = static_cast<uint8_t>(date.year % 100);
    memcpy(kp + 25, serial, 14);
    // The IDs exist only for a USB link; on other links bytes 96 to 101 stay zero. The third word
    // is the sum of the two IDs cut to 16 bits, so 0xFFFF and 2 give 1.
    if (pIo != nullptr && pIo->m_DeviceInformation.LinkType == kLinkTypeUsb) {
        const uint16_t vid = pIo->m_DeviceInformation.Description.Usb.wVID;
        const uint16_t pid = pIo->m_DeviceInformation.Description.Usb.wPID;
        PutWord(kp, 96, vid);
        PutWord(kp, 98, pid);
        PutWord(kp, 100, static_cast<uint16_t>(vid + pid));
    }
    static const char kBrand[] = "Calderwynosmere";
    // The text is stored with its length in front and without a terminator; 15 is its number of
    // characters and must change together with it.
    PutWord(kp, 102, 15);
    memcpy(kp + 104, kBrand, 15);
    // Bytes 16 to 31 of standard SCSI inquiry data hold the product name, padded with spaces.
    memcpy(kp + 130, InquiryData + 16, 16);
    size_t length = 16;
    // The padding is turned into zeros and taken off the length: a two-letter name followed by 14
    // spaces gives length 2, and a name of spaces alone gives 0.
    if (InquiryData[31] == ' ') {
        while (length > 0 && kp[130 + length - 1] == ' ') kp[130 + --length] = 0;
    }
    PutWord(kp, 128, static_cast<uint16_t>(length));
    // The last byte holds the sum of all bytes before it, modulo 256. It has to be computed after
    // every other field is set, or it would not match the block.
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < size; ++i) sum = static_cast<uint8_t>(sum + kp[i]);
    kp[size - 1] = sum;
    return WriteKPNVMData(kp);
}

}  // namespace

// The buffer must hold KpBlockSize() bytes. On a model without the block the call succeeds and
// leaves the buffer untouched.
CLASSIC_API CL_BOOL ReadKPNVMData(void* block) {
    DbgPrintf(1, "=> ReadKPNVMData");
    const bool result = TransferKp(static_cast<uint8_t*>(block), false);
    DbgPrintf(1, "<= ReadKPNVMData ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL WriteKPNVMData(void* block) {
    DbgPrintf(1, "=> WriteKPNVMData");
    const bool result = TransferKp(static_cast<uint8_t*>(block), true);
    DbgPrintf(1, "<= WriteKPNVMData ret=%d", result);
    return result;
}

// Writes the scanner's block, then the endorser's fields if one is attached, then the
// customer-brand block. The first failure ends the sequence, and what was written before it
// remains.
CLASSIC_API CL_BOOL InitializeNVM(const SerialNumberRecord* record) {
    DbgPrintf(1, "=> InitializeNVM");
    SerialNumberRecord given{};
    // Copies no more than the caller's dwSize claims, so fields beyond a shorter record stay zero
    // and a longer one is cut off. The serial is then copied at full length whatever dwSize says,
    // so the record must contain that field completely.
    memcpy(&given, record, record->dwSize < sizeof given ? record->dwSize : sizeof given);
    memcpy(given.SN, record->SN, sizeof given.SN);
    NVMDATA current{};
    bool result = ReadNVMData(&current);
    // Taken once, so the blocks carry the same date even when the writes run past midnight.
    const LocalDate date = Today();
    if (result) {
        // Starts from zeros and carries over only the six edge adjustments from the current block;
        // whatever is not set below, such as the first-scan date, is reset to 0.
        NVMDATA block{};
        block.LeadingEdgeFletbed = current.LeadingEdgeFletbed;
        block.SideEdgeFletbed = current.SideEdgeFletbed;
        block.LeadingEdgeADFFrontPage = current.LeadingEdgeADFFrontPage;
        block.SideEdgeADFFrontPage = current.SideEdgeADFFrontPage;
        block.LeadingEdgeADFRearPage = current.LeadingEdgeADFRearPage;
        block.SideEdgeADFRearPage = current.SideEdgeADFRearPage;
        block.BornMonth = date.month;
        block.BornDay = date.day;
        block.BornYear = date.year;
        memcpy(block.SN, given.SN, sizeof block.SN);
        block.CCDType = given.CCDType;
        block.FunctionCode = given.FunctionCode;
        // Feature 63 takes precedence over the inquiry bit. A model with neither keeps 0 in both
        // times.
        if (pScanner != nullptr && pScanner->GetFeature(63)) {
            block.PowerSavingTime = 14;
            block.PowerOffTime = 120;
        } else if (InquiryData[149] & 0x04) {
            block.PowerSavingTime = 15;
            block.PowerOffTime = 240;
        }
        result = WriteNVMDataWithQualifier(&block, NvmWriteQualifier(20));
    }
    if (result && bEndorserStatus == 1) result = InitializeEndorser(given.SN, date);
    if (result) result = InitializeKp(given.SN, date);
    DbgPrintf(1, "<= InitializeNVM ret=%d", result);
    return result;
}

// The buffer must hold kEndorserNvmSize bytes; it is cleared first and comes back in host order.
// The log lines follow the conversion, because they read the numbers low byte first.
CLASSIC_API CL_BOOL ReadEndorserNVMData(void* block) {
    DbgPrintf(1, "=> ReadEndorserNVMData");
    auto* bytes = static_cast<uint8_t*>(block);
    memset(bytes, 0, kEndorserNvmSize);
    const bool result = RunOnDevice([bytes](IoObject& io) {
        uint8_t read[10] = {0x28, 0, kDataTypeNvmRead, 0, 0, 0, 0, 0, 0x80, 0};
        if (!io.EndoserDoIo(read, bytes, kEndorserNvmSize, 0)) return false;
        SwapEndorserFields(bytes);
        return true;
    });
    if (result) {
        auto word = [bytes](size_t at) { return static_cast<int>(bytes[at] | bytes[at + 1] << 8); };
        auto dword = [bytes](size_t at) {
            uint32_t v;
            memcpy(&v, bytes + at, 4);
            return static_cast<int>(v);
        };
        // One byte longer than the field, so that a serial filling all 24 bytes still ends in a
        // zero for the log.
        char sn[25] = {};
        memcpy(sn, bytes + 80, 24);
        DbgPrintf(1, " Roller Count = %d", dword(10));
        DbgPrintf(1, " Inkjet Count = %d", dword(14));
        DbgPrintf(1, " Ink Cartidge capacity = %d", dword(18));
        DbgPrintf(1, " Power Off Time (minute) = %d", word(22));
        DbgPrintf(1, " 1st month = %d", word(42));
        DbgPrintf(1, " 1st day = %d", word(44));
        DbgPrintf(1, " 1st year = %d", word(46));
        DbgPrintf(1, " SN = %s", sn);
        DbgPrintf(1, " Born month = %d", word(104));
        DbgPrintf(1, " Born day = %d", word(106));
        DbgPrintf(1, " Born year = %d", word(108));
    }
    DbgPrintf(1, "<= ReadEndorserNVMData ret=%d", result);
    return result;
}
