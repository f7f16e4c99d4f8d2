// The HV entries about the device outside a scan: paper sensors, paper release and the general
// operations (reads and sends of device data by tag).
#include <algorithm>
#include <cstring>

#include "device/CScanner.h"
#include "device/InquiryReader.h"
#include "entries/hvapi.h"
#include "entries/hvscan.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

constexpr uint16_t kDataTypeEject = 0x99;
constexpr uint16_t kDataTypeReinitialise = 0xFF;

// One media check inside an open bracket; byte 4 of the answer, or false with the status recorded.
bool MediaCheckByte(CScannerManagerScannerItem* item, uint32_t length, uint8_t page, uint8_t* out) {
    uint8_t answer[36] = {};
    if (!item->pIoObject->MediaCheck(answer, std::min<uint32_t>(length, sizeof answer), page)) {
        RecordTransportStatus(item);
        return false;
    }
    *out = answer[4];
    return true;
}

long PaperSensor(CScannerManagerScannerItem* item, BYTE* out, int itemType) {
    ScanJobRecord& job = item->Job;
    if (itemType == 0) {
        if (FlatbedOnly(item)) {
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
        job.bLastADFStatus = 0;
        IoBracket bracket(item);
        if (!bracket.Started() || !MediaCheckByte(item, 5, 0, &job.bLastADFStatus)) return LastStatusOf(item);
        DbgPrintf(1, " ADF media check return status= %x", job.bLastADFStatus);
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

// The 12-byte re-initialise block around the caller's 8 bytes.
bool SendReinitialise(CScannerManagerScannerItem* item, const uint8_t* data) {
    uint8_t block[12] = {0, 0, 1, 12};
    memcpy(block + 4, data, 8);
    IoBracket bracket(item);
    if (!bracket.Started()) return false;
    if (!item->pIoObject->Send(block, sizeof block, kDataTypeReinitialise)) {
        RecordTransportStatus(item);
        return false;
    }
    return true;
}

// Write tag 0x4014: re-open the device (first byte 0) or only tell it (first byte 1).
bool Reinitialise(CScannerManagerScannerItem* item, DWORD ctrlId, DWORD* handle, const uint8_t* data,
                  uint64_t bytes) {
    if (bytes < 8) {
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    if (data[0] == 0) {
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
    return true;
}

// Read tags 1 to 8: head, tail, left and right overscan, attach (odd) or truncate (even), in
// optical pixels.
uint16_t Overscan(const InquiryReader& q, DWORD tag) {
    const int side = static_cast<int>((tag - 1) / 2);
    const int gateBit = side < 2 ? 0 : 1;
    if (!q.Bit(0x5B, gateBit)) return 0;
    const WORD word = q.Word(0x50 + 2 * static_cast<size_t>(side));
    const int mode = word >> 14;
    const bool attach = (tag & 1) != 0;
    if (attach ? mode > 1 : mode != 1) return 0;
    const WORD base = q.Word(0x10);
    if (base == 0) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(word & 0x3FFF) * q.Word(0x3A) / base);
}

// Read tag 28: the long-page list in host order, as far as the stored inquiry holds it.
size_t LongPageList(const InquiryReader& q, size_t storedLength, uint8_t* out, size_t capacity) {
    const WORD offset = q.Word(0x30);
    if (offset == 0 || offset >= storedLength) return 0;
    const size_t stored = (storedLength - offset - 1) / sizeof(LONGPAGELENGTHINDEX);
    const size_t count = std::min<size_t>({q.Byte(offset), stored, capacity / sizeof(LONGPAGELENGTHINDEX)});
    for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + 1 + i * sizeof(LONGPAGELENGTHINDEX);
        LONGPAGELENGTHINDEX entry;
        entry.Description = q.Byte(at);
        entry.ResDivideTen = q.Byte(at + 1);
        entry.Length = q.Number32(at + 2);
        memcpy(out + i * sizeof entry, &entry, sizeof entry);
    }
    return count * sizeof(LONGPAGELENGTHINDEX);
}

bool GeneralRead(CScannerManagerScannerItem* item, DWORD tag, DWORD type, DWORD count, void* data) {
    DbgPrintf(1, "GeneralRead:Tag %d,DataType %d, Count%d", static_cast<int>(tag), static_cast<int>(type),
              static_cast<int>(count));
    const uint64_t bytes = uint64_t{count} * GeneralElementSize(type);
    if (bytes != 0 && data == nullptr) {
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    if (bytes != 0) memset(data, 0, bytes);
    const InquiryReader q = ReaderOf(item);
    uint8_t result[256 * sizeof(LONGPAGELENGTHINDEX)];
    size_t size = 0;
    if (tag >= 1 && tag <= 8) {
        const uint16_t value = Overscan(q, tag);
        memcpy(result, &value, sizeof value);
        size = sizeof value;
    } else if (tag == 28) {
        size = LongPageList(q, item->pScanner->InquiryLength(), result, sizeof result);
    } else if (tag != 0 && tag != 19 && tag <= 32) {
        // The JPEG tables, the device counters and the identification records are not served here.
        DbgPrintf(1, "GeneralRead: tag %d is not supported", static_cast<int>(tag));
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    if (size != 0) memcpy(data, result, static_cast<size_t>(std::min<uint64_t>(bytes, size)));
    return true;
}

bool GeneralSend(CScannerManagerScannerItem* item, DWORD ctrlId, DWORD* handle, DWORD tag, DWORD type,
                 DWORD count, void* data) {
    DbgPrintf(1, "GeneralSend:Tag %d,DataType %d, Count%d", static_cast<int>(tag), static_cast<int>(type),
              static_cast<int>(count));
    const uint64_t bytes = uint64_t{count} * GeneralElementSize(type);
    if (tag == 0x4014) {
        if (data == nullptr) {
            Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
            return false;
        }
        return Reinitialise(item, ctrlId, handle, static_cast<const uint8_t*>(data), bytes);
    }
    if (tag >= 0x400B && tag <= 0x4015) {
        DbgPrintf(1, "GeneralSend: tag %d is not supported", static_cast<int>(tag));
        Refuse(item, -ZEPH_PARAMETER_CHECK_ERROR);
        return false;
    }
    return true;
}

}  // namespace

uint32_t GeneralElementSize(uint32_t type) {
    static const uint8_t kSizes[] = {1, 2, 4, 8, 1, 2, 4, 1, 1, 2, 4, 8, 4, 8};
    return type >= 2 && type - 2 < sizeof kSizes ? kSizes[type - 2] : 0;
}

extern "C" {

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
        return log.result = LastStatusOf(item);
    }
    return log.result = ok ? 0 : LastStatusOf(item);
}

}  // extern "C"
