// The device's non-volatile record: writing it whole or by tag, and the NVM entries.
#include <cstring>
#include <ctime>

#include "device/BuildRules.h"
#include "device/CImprinter.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/NvmRecord.h"
#include "entries/hvapi.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

// Moves the device's non-volatile record and its tagged values between caller and scanner, tests
// the record and writes a fresh one. The exported entries hand a function and its context to
// LoggedEntry, which finds the item, opens the I/O bracket and runs it. Tag 0 means the whole
// record and other tags one value; CheckNVMAccess judges both before ReadNVM or WriteNVM goes on.
// Records stay in host byte order here. Their fields lie one byte further in version 2 than in
// version 1, which is the shift added to the offsets.
constexpr uint16_t kDataTypeNVMWrite = 0x85;
constexpr uint16_t kWriteQualifier = 20;
constexpr uint32_t kVersion1WriteSize = 134;
constexpr uint32_t kVersion2WriteSize = 263;
constexpr uint32_t kVersion1RecordSize = sizeof(NVMDATA_VER100);
constexpr uint32_t kVersion2RecordSize = sizeof(NVMDATA_VER200);

// How a tag's value goes to the device: the width of its numbers (0: bytes as they are).
constexpr uint32_t kTagWriteWidth[kMaxTag + 1] = {0, 0, 0, 2, 4, 4, 2, 2, 0, 0, 4,
                                                  4, 4, 4, 4, 4, 2, 4, 4, 4, 0};
// Value lengths of the caller's value types 1 to 6.
constexpr uint32_t kValueTypeLength[7] = {0, 1, 2, 4, 16, 24, 6};

bool CheckSendUserNVMData(const uint8_t* record, uint8_t modelVersion) {
    DbgPrintf(1, "=> CheckSendUserNVMData");
    bool ok = false;
    const uint8_t version = record[2];
    // Byte 2 holds the version times 100, so a version 2 model takes just a record marked 200. A
    // record of the other version is refused, not converted.
    if (version != modelVersion * 100) {
        DbgPrintf(1, " Version not match!");
    } else if (version != 100 && version != 200) {
        DbgPrintf(1, "Not support user version = %d", version);
    } else {
        LogRecord(record, version == 200 ? kVersion2RecordSize : kVersion1RecordSize, version == 200);
        ok = true;
    }
    DbgPrintf(1, "<= CheckSendUserNVMData ret=%d", ok);
    return ok;
}

// Sends a host-order record of version 1 or 2 as the device's write block.
bool InternalWriteNVMData_Full_WithDTQ(CScannerManagerScannerItem* item, const uint8_t* record,
                                       uint8_t version, uint16_t qualifier) {
    DbgPrintf(1, "=> WriteNVMDataInternal");
    const bool version2 = version == 2;
    const uint32_t recordSize = version2 ? kVersion2RecordSize : kVersion1RecordSize;
    // The numbers are swapped in a copy, because the record may be the caller's own memory and has
    // to stay in host order.
    uint8_t device[kVersion2RecordSize] = {};
    memcpy(device, record, recordSize);
    SwapRecordNumbers(device, recordSize, version2, false);

    uint8_t block[kVersion2WriteSize] = {};
    uint16_t ctrl;
    // Read from the untouched record, since WriteBE16 does the byte ordering itself.
    memcpy(&ctrl, record, sizeof ctrl);
    WriteBE16(block, ctrl);
    uint32_t length;
    if (version2) {
        length = kVersion2WriteSize;
        block[2] = 2;
        // 263 does not fit in one byte, so version 2 carries a two-byte length, and its qualifier
        // and data begin one byte later than in version 1, whose 134 fits.
        WriteBE16(block + 3, kVersion2WriteSize);
        WriteBE16(block + 5, qualifier);
        memcpy(block + 7, device + 5, kVersion2WriteSize - 7);
        // Record bytes the build does not know go to the device as zeros.
        const uint32_t zeroFrom = HvBuild().nvmZeroFrom;
        // nvmZeroFrom is an offset in the record, and record bytes sit two further on in the
        // block: a value of 200 clears block bytes 202 to 262. Zero leaves the block whole.
        if (zeroFrom != 0 && zeroFrom + 2 < kVersion2WriteSize)
            memset(block + zeroFrom + 2, 0, kVersion2WriteSize - zeroFrom - 2);
    } else {
        length = kVersion1WriteSize;
        block[2] = 1;
        block[3] = kVersion1WriteSize;
        WriteBE16(block + 4, qualifier);
        memcpy(block + 6, device + 4, kVersion1WriteSize - 6);
    }
    const bool ok = item->pIoObject->Send(block, length, kDataTypeNVMWrite);
    if (!ok) RecordTransportStatus(item);
    DbgPrintf(1, "<= WriteNVMDataInternal ret=%d", ok);
    return ok;
}

// Sends one value behind a four-byte header. The tag indexes kTagWriteWidth, so the range check in
// CheckNVMAccess has to come first. Refusals put their code in the item, because WriteNVM answers
// a false with LastStatusOf.
bool InternalWriteNVMData_Tag(CScannerManagerScannerItem* item, int tag, long type, const uint8_t* value) {
    if (tag > kMaxVersion1Tag && item->pScanner->GetNVMVersion() == 1) {
        DbgPrintf(1, "Not support version 2 tag.");
        item->lStatusLong = -ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    if (type < 1 || type > 6) {
        DbgPrintf(1, "Unknow Type.");
        item->lStatusLong = -ZEPH_PARAMETER_CHECK_ERROR;
        return false;
    }
    const uint32_t length = kValueTypeLength[type];
    uint8_t block[4 + 24] = {0, 0, 1, static_cast<uint8_t>(length)};
    memcpy(block + 4, value, length);
    const uint32_t width = kTagWriteWidth[tag];
    if (width != 0) {
        // Goes through the value number by number: type 6 has 6 bytes, which at width 2 gives
        // passes at 0, 2 and 4. A value shorter than the width gets no pass and goes out as given.
        for (uint32_t at = 0; at + width <= length; at += width) SwapNumber(block + 4 + at, width);
    }
    // The tag travels in the data type: tag 1 goes as 0x100, tag 16 as 0x10F.
    const bool ok = item->pIoObject->Send(block, 4 + length, static_cast<uint16_t>(tag + 0xFF));
    if (!ok) RecordTransportStatus(item);
    return ok;
}

// The record's date WORDs in the order HVTestNVM writes 1 to 6 into them.
constexpr int kDateOffsets100[6] = {32, 34, 36, 38, 40, 42};

// Copies bytes because the version 2 offsets can be odd, such as 33, where a direct WORD access
// would be misaligned.
void SetWord(uint8_t* record, int offset, uint16_t value) {
    memcpy(record + offset, &value, sizeof value);
}

uint16_t GetWord(const uint8_t* record, int offset) {
    uint16_t value;
    memcpy(&value, record + offset, sizeof value);
    return value;
}

// The tag range and the capability bit an access needs: 0, or -2005 after its log line.
long CheckNVMAccess(long tag, uint8_t capabilities, bool write) {
    if (tag < 0 || tag > HvBuild().lastNvmTag) {
        DbgPrintf(1, "Unknow Tag.");
        return -ZEPH_PARAMETER_CHECK_ERROR;
    }
    // Whole write needs 0x04, whole read 0x10, tag write 0x02 and tag read 0x08. With capabilities
    // 0x18 both reads pass and both writes are refused.
    const uint8_t bit = tag == 0 ? (write ? 0x04 : 0x10) : (write ? 0x02 : 0x08);
    if ((capabilities & bit) == 0) {
        DbgPrintf(1, " Not support %s %s NVRAM.", write ? "write" : "read",
                  tag == 0 ? "whole" : "specific tag");
        return -ZEPH_PARAMETER_CHECK_ERROR;
    }
    return 0;
}

// Reads the whole record or one tag into `out`; its length goes to *length.
long ReadNVM(CScannerManagerScannerItem* item, long tag, uint8_t* out, uint32_t size, uint32_t* length) {
    if (tag != 0)
        return InternalReadNVMData_Tag(item, static_cast<int>(tag), out, length) ? 0 : LastStatusOf(item);
    uint8_t version = 0;
    uint16_t recordSize = 0;
    if (!InternalReadNVMData_Full(item, out, size, &version, &recordSize)) return LastStatusOf(item);
    // The caller reads the record by its layout: hand over the whole layout.
    *length = version == 200 ? sizeof(NVMDATA_VER200) : sizeof(NVMDATA_VER100);
    // A device record longer than the layout is handed over in full. A shorter one still counts as
    // the whole layout, which is why HVReadNVMData zeroes its buffer before the read.
    if (recordSize > *length) *length = recordSize;
    return 0;
}

long WriteNVM(CScannerManagerScannerItem* item, long tag, long type, const uint8_t* data) {
    if (tag != 0)
        return InternalWriteNVMData_Tag(item, static_cast<int>(tag), type, data) ? 0 : LastStatusOf(item);
    const uint8_t modelVersion = item->pScanner->GetNVMVersion();
    // Past this check modelVersion is 1 or 2, the two layouts the writer knows. The type plays no
    // part for a whole record.
    if (!CheckSendUserNVMData(data, modelVersion)) return -ZEPH_PARAMETER_CHECK_ERROR;
    return InternalWriteNVMData_Full_WithDTQ(item, data, modelVersion, kWriteQualifier) ? 0
                                                                                        : LastStatusOf(item);
}

// Writes 1 to 6 into the date WORDs, reads them back, and writes the record as it was.
long TestNVM(CScannerManagerScannerItem* item) {
    // Has to stay unchanged to the end, as the device's record is restored from it.
    uint8_t original[512] = {};
    uint8_t version = 0;
    uint16_t size = 0;
    if (!InternalReadNVMData_Full(item, original, sizeof original, &version, &size))
        return LastStatusOf(item);
    const uint8_t kind = version / 100;
    const int shift = kind == 2 ? 1 : 0;
    uint8_t test[512];
    memcpy(test, original, sizeof test);
    for (int i = 0; i < 6; ++i) SetWord(test, kDateOffsets100[i] + shift, static_cast<uint16_t>(i + 1));
    long result = 0;
    uint8_t back[512] = {};
    if (!InternalWriteNVMData_Full_WithDTQ(item, test, kind, kWriteQualifier) ||
        !InternalReadNVMData_Full(item, back, sizeof back, &version, &size)) {
        result = LastStatusOf(item);
    } else {
        for (int i = 0; i < 6; ++i) {
            if (GetWord(back, kDateOffsets100[i] + shift) != i + 1) result = -ZEPH_UNKNOW_ERROR;
        }
    }
    // The restore is tried whatever happened before, since a failed test may still have changed
    // the device. Its own error is reported just when no earlier one is held.
    if (!InternalWriteNVMData_Full_WithDTQ(item, original, kind, kWriteQualifier) && result == 0)
        result = LastStatusOf(item);
    return result;
}

// A new record of the model's version: counters 0, the device's edge offsets, today's date, the
// caller's serial number, CCD type and function index.
long WriteInitialRecord(CScannerManagerScannerItem* item, const uint8_t* settings) {
    uint8_t device[512] = {};
    uint8_t version = 0;
    uint16_t size = 0;
    // The old record is read first because its edge offsets are carried into the new one. If that
    // fails, nothing is written.
    if (!InternalReadNVMData_Full(item, device, sizeof device, &version, &size)) return LastStatusOf(item);
    const uint8_t kind = item->pScanner->GetNVMVersion();
    // A model with another record version counts as done without a write, and InitializeNVM still
    // goes on to the imprinter.
    if (kind != 1 && kind != 2) return 0;
    const int shift = kind == 2 ? 1 : 0;
    uint8_t record[kVersion2RecordSize] = {};
    SetWord(record, 0, CScannerManager::GetCtrlID());
    record[2] = static_cast<uint8_t>(kind * 100);
    memcpy(record + 20 + shift, device + 20 + shift, 12);  // the six edge offsets
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_mon counts from 0 and tm_year from 1900, so January is stored as 1 and a tm_year of 100
    // as 2000.
    SetWord(record, 32 + shift, static_cast<uint16_t>(local.tm_mon + 1));
    SetWord(record, 34 + shift, static_cast<uint16_t>(local.tm_mday));
    SetWord(record, 36 + shift, static_cast<uint16_t>(local.tm_year + 1900));
    SetWord(record, 74 + shift, 15);
    memcpy(record + 50 + shift, settings + 4, 24);
    record[48 + shift] = settings[47];
    record[125 + shift] = settings[54];
    SetWord(record, 126 + shift, (item->pScanner->Inquiry()[0x59] & 0x40) != 0 ? 240 : 0);
    return InternalWriteNVMData_Full_WithDTQ(item, record, kind, kWriteQualifier) ? 0 : LastStatusOf(item);
}

// The new record, then the imprinter's data block (whose exchange is not checked).
long InitializeNVM(CScannerManagerScannerItem* item, const uint8_t* settings) {
    const long result = WriteInitialRecord(item, settings);
    // A failed record leaves the imprinter's block alone.
    if (result == 0 && item->pImprinter != nullptr && item->pImprinter->blPresent)
        item->pImprinter->InitializeDataBlock(settings + 4);
    return result;
}

// Logs an entry's first and last line around its work.
long LoggedEntry(const char* name, const DWORD* handle, long (*work)(CScannerManagerScannerItem*, void*),
                 void* context) {
    // Made before the item is looked up, so that a call with an unknown handle is logged too.
    EntryLog log(name, handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    IoBracket bracket(item);
    return log.result = bracket.Started() ? work(item, context) : LastStatusOf(item);
}

}  // namespace

extern "C" HV_API long HVReadNVMData(DWORD /*ctrlId*/, DWORD* handle, void** data, long tag,
                                     long* /*unused*/) {
    // LoggedEntry takes a plain function pointer, which a lambda with captures cannot become. The
    // arguments therefore travel in this struct, which outlives the call.
    struct Context {
        void** data;
        long tag;
    } context{data, tag};
    return LoggedEntry(
        "HVReadNVMData", handle,
        [](CScannerManagerScannerItem* item, void* c) -> long {
            const Context& ask = *static_cast<Context*>(c);
            DbgPrintf(1, " Tag=%ld", ask.tag);
            if (ask.data == nullptr) return -ZEPH_PARAMETER_CHECK_ERROR;
            long result = CheckNVMAccess(ask.tag, item->pScanner->Inquiry()[0x59], false);
            uint8_t record[512] = {};
            uint32_t length = 0;
            if (result == 0) result = ReadNVM(item, ask.tag, record, sizeof record, &length);
            // A read that yields no bytes is a success that leaves *data as it was.
            if (result != 0 || length == 0) return result;
            void* out = *ask.data;
            // Memory is taken after the read, when the length is known. A buffer the caller brings
            // must hold that length, which is at least sizeof(NVMDATA_VER200) for a whole version
            // 2 record.
            if (out == nullptr) out = pMemManager != nullptr ? pMemManager->NewMem(length) : nullptr;
            if (out == nullptr) {
                DbgPrintf(1, "memory allocation failed : %s", "NVM data");
                return -ZEPH_ALLOCATE_MEMORY_FAILED;
            }
            memcpy(out, record, length);
            *ask.data = out;
            return 0;
        },
        &context);
}

extern "C" HV_API long HVWriteNVMData(DWORD /*ctrlId*/, DWORD* handle, long tag, long type, void* data,
                                      long writeToDevice) {
    struct Context {
        long tag;
        long type;
        const uint8_t* data;
        long writeToDevice;
    } context{tag, type, static_cast<const uint8_t*>(data), writeToDevice};
    return LoggedEntry(
        "HVWriteNVMData", handle,
        [](CScannerManagerScannerItem* item, void* c) -> long {
            const Context& ask = *static_cast<Context*>(c);
            DbgPrintf(1, " Tag=%ld Type=%ld WriteToDevice=%ld", ask.tag, ask.type, ask.writeToDevice);
            long result = CheckNVMAccess(ask.tag, item->pScanner->Inquiry()[0x59], true);
            if (result == 0 && ask.data == nullptr) result = -ZEPH_PARAMETER_CHECK_ERROR;
            return result != 0 ? result : WriteNVM(item, ask.tag, ask.type, ask.data);
        },
        &context);
}

extern "C" HV_API long HVTestNVM(DWORD /*ctrlId*/, DWORD* handle) {
    return LoggedEntry(
        "TestNVM", handle, [](CScannerManagerScannerItem* item, void*) { return TestNVM(item); }, nullptr);
}

extern "C" HV_API long HVInitializeNVM(DWORD /*ctrlId*/, DWORD* handle, void* block) {
    // Without a block marked 200 the record is still written, with zeros for the serial number,
    // CCD type and function index.
    uint8_t settings[64] = {};
    if (block != nullptr) {
        uint16_t first;
        memcpy(&first, block, sizeof first);
        // 55 bytes reach up to settings[54], the last one WriteInitialRecord uses.
        if (first == 200) memcpy(settings, block, 55);
    }
    return LoggedEntry(
        "InitializeNVM", handle,
        [](CScannerManagerScannerItem* item, void* c) {
            return InitializeNVM(item, static_cast<const uint8_t*>(c));
        },
        settings);
}
