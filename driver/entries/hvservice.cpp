// The device service entries: buttons, raw-data and shading control, flash memory, the raw-data and
// calibration steps the builds' own entries share, the command pass-through and the device bracket.
#include <algorithm>
#include <cstring>

#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "entries/hvapi.h"
#include "entries/hvscan.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

// Translates service calls into typed transfers on the item's IoObject and converts between the
// callers' records and the device's big-endian blocks. Some state is carried from call to call:
// HVSendRawDataControl only stores a record, HVShadingCalibration builds its command from that
// record and keeps the answer, and HVReadFlashRAMInfo computes a size from both without a
// transfer. These three therefore depend on being called in that order. After most failed
// transfers the transport's status is recorded on the item first and then returned through
// LastStatusOf.
constexpr uint16_t kDataTypeRawDataControl = 0x93;
constexpr uint16_t kDataTypeRawDataAnswer = 0x99;
constexpr uint16_t kDataTypeUltraSonic = 0x9C;
constexpr uint32_t kPassTimeout = 30;

// One pass-through transfer; false with the transport's status recorded.
bool Pass(CScannerManagerScannerItem* item, HVUSBIOTYPE type, uint8_t* buffer, uint32_t length,
          uint32_t timeout, uint32_t* moved) {
    if (item->pIoObject->DoIoPass(type, buffer, length, moved, timeout)) return true;
    RecordTransportStatus(item);
    return false;
}

// Sends `control` (a control-raw-data record) and reads the device's answer into `result` (36 bytes).
long SendControlRawData(CScannerManagerScannerItem* item, const uint8_t* control, uint8_t* result) {
    // The header is built here, with the block's length of 20 in its last byte, so the first four
    // bytes of control are ignored. control must hold at least 20 bytes.
    uint8_t block[20] = {0, 0, 1, 20};
    memcpy(block + 4, control + 4, 16);
    // Only the first 16-bit value is turned from host order to big-endian; the other 14 bytes go
    // out as they were given. A value of 0x0102 is sent as 01 02.
    uint16_t first;
    memcpy(&first, control + 4, sizeof first);
    WriteBE16(block + 4, first);
    uint8_t answer[36] = {};
    IoBracket bracket(item);
    if (!bracket.Started()) return LastStatusOf(item);
    // The answer is read only if the send succeeded, and a failure of either leaves result
    // untouched.
    if (!item->pIoObject->Send(block, sizeof block, kDataTypeRawDataControl) ||
        !item->pIoObject->Read(answer, sizeof answer, kDataTypeRawDataAnswer)) {
        RecordTransportStatus(item);
        return LastStatusOf(item);
    }
    CONTROLRAWRESULT_VER200 record;
    // The whole record is copied out below, so fields that are not set here must be zero rather
    // than stack contents.
    memset(&record, 0, sizeof record);
    record.Version = kRecordVersion;
    record.Size = 20;
    // The five big-endian values sit at offsets 4, 6, 8, 10 and 12 of the answer, behind its four
    // leading bytes.
    for (size_t i = 0; i < 5; ++i) record.Value[i] = ReadBE16(answer + 4 + 2 * i);
    memcpy(result, &record, sizeof record);
    return 0;
}

constexpr uint16_t kDataTypeCalibrationStart = 0x60;
constexpr uint16_t kDataTypeCalibrationResult = 0x6D;
constexpr uint16_t kDataTypeCalibrationReset = 0x6F;

}  // namespace

// The count in read is not handed back, so a caller learns only success or the status. No
// IoBracket is opened here, unlike in the entries that read directly.
long ReadRawDataBlock(CScannerManagerScannerItem* item, void* buffer, DWORD size) {
    uint32_t read = 0;
    if (!item->pIoObject->ReadImage(nullptr, static_cast<uint8_t*>(buffer), nullptr, size, kDataTypeRawData,
                                    &read)) {
        RecordTransportStatus(item);
        return LastStatusOf(item);
    }
    return 0;
}

long ReadCalibrationPasses(CScannerManagerScannerItem* item, DWORD* count) {
    uint8_t answer[8] = {};
    if (!item->pIoObject->Read(answer, sizeof answer, kDataTypeCalibrationReset)) {
        RecordTransportStatus(item);
        return LastStatusOf(item);
    }
    // The pass count is the big-endian word behind the first four bytes: 00 00 00 03 there means
    // 3. A null count is allowed, and the number is then only logged.
    const uint32_t times = ReadBE32(answer + 4);
    DbgPrintf(1, "Need do times = %d", static_cast<int>(times));
    if (count != nullptr) *count = times;
    return 0;
}

// Meant to be called repeatedly: the first call sends the start block, and later ones only read
// the state while blCalibrationDataOpen is set. On false, busy is not written and no transport
// status is recorded, so that is left to the caller.
bool PollCalibration(CScannerManagerScannerItem* item, bool* busy) {
    CScanner* scanner = item->pScanner;
    if (!scanner->blCalibrationDataOpen) {
        uint8_t start[8] = {0, 0, 0, 8, 0, 0, 0, 0};
        if (!item->pIoObject->Send(start, sizeof start, kDataTypeCalibrationStart)) {
            scanner->blCalibrationDataOpen = false;
            return false;
        }
        scanner->blCalibrationDataOpen = true;
    }
    uint8_t answer[8] = {};
    if (!item->pIoObject->Read(answer, sizeof answer, kDataTypeCalibrationResult)) {
        // Clearing the flag makes the next call send the start block again after a failed read. A
        // finished calibration does not clear it here.
        scanner->blCalibrationDataOpen = false;
        return false;
    }
    *busy = answer[4] != 0;
    DbgPrintf(1, *busy ? "Calibration -- busy..." : "Calibration -- finish");
    return true;
}

extern "C" {

HV_API long HVReadPushButton(DWORD /*ctrlId*/, DWORD* handle, void** record) {
    EntryLog log("HVReadPushButton", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (record == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    // A null *record asks for a record from pMemManager, which is then handed to the caller
    // through the same pointer. A pointer that is already set must refer to room for a full
    // PUSHBUTTON_VER200.
    if (*record == nullptr) {
        *record = pMemManager != nullptr ? pMemManager->NewMem(sizeof(PUSHBUTTON_VER200)) : nullptr;
        if (*record == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "push button");
            return log.result = Refuse(item, -ZEPH_ALLOCATE_MEMORY_FAILED);
        }
    }
    PUSHBUTTON_VER200 buttons;
    memset(&buttons, 0, sizeof buttons);
    // No button request is sent to the device while a job runs. The caller then gets result 0 and
    // a record that is zero throughout, Version and Size included.
    if (!JobIsRunning(item)) {
        uint8_t status[16] = {};
        IoBracket bracket(item);
        if (!bracket.Started()) return log.result = LastStatusOf(item);
        if (!item->pIoObject->GetButtonStatus(status)) {
            RecordTransportStatus(item);
            return log.result = LastStatusOf(item);
        }
        buttons.Version = kRecordVersion;
        buttons.Size = sizeof buttons;
        // Only the first 7 of the 16 status bytes are passed on.
        memcpy(buttons.ButtonStatus, status, 7);
    }
    memcpy(*record, &buttons, sizeof buttons);
    return log.result = 0;
}

HV_API long HVSendRawDataControl(DWORD /*ctrlId*/, DWORD* handle, RAWDATACONTROL_VER200* control) {
    EntryLog log("HVSendRawDataControl", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (control == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    if (control->Version != kRecordVersion) {
        DbgPrintf(1, "Not support version = %d", control->Version);
        return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    }
    // Nothing is sent here. HVShadingCalibration later uses bytes 4 to 11, 20 and 21 of this copy,
    // and HVReadFlashRAMInfo uses byte 20, so their offsets depend on this record's layout.
    memcpy(item->byRawDataControl, control, sizeof item->byRawDataControl);
    return log.result = 0;
}

HV_API long HVShadingCalibration(DWORD /*ctrlId*/, DWORD* handle, int value) {
    EntryLog log("ShadingCalibration", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    const uint8_t* kept = item->byRawDataControl;
    // Zeroed because only bytes 0 to 15 are filled below, while SendControlRawData sends bytes up
    // to offset 19.
    uint8_t control[sizeof(CONTROLRAWDATA_VER200)] = {};
    const uint16_t version = kRecordVersion, size = sizeof control;
    memcpy(control, &version, 2);
    memcpy(control + 2, &size, 2);
    memcpy(control + 4, kept + 4, 8);
    control[12] = kept[20];
    // Only the low byte of value survives, so 300 would be sent as 44.
    control[13] = static_cast<uint8_t>(value);
    control[14] = 1;
    // Of the stored codes only 0, 1 and 5 are passed on; another one, such as 3, is replaced by 1.
    control[15] = kept[21] == 0 || kept[21] == 1 || kept[21] == 5 ? kept[21] : 1;
    // The command is kept before it is sent, so it stays on the item even when the transfer fails.
    memcpy(item->byControlRawData, control, sizeof control);
    return log.result = SendControlRawData(item, control, item->byShadingResult);
}

HV_API long HVSendControlRawData(DWORD /*ctrlId*/, DWORD* handle, CONTROLRAWDATA_VER200* control,
                                 CONTROLRAWRESULT_VER200* result) {
    EntryLog log("SendControlRawData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (control == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    // The version decides only whether the record is kept on the item; a record of another version
    // is still sent.
    if (control->Version == kRecordVersion) memcpy(item->byControlRawData, control, sizeof *control);
    uint8_t block[sizeof(CONTROLRAWDATA_VER200)];
    memcpy(block, control, sizeof block);
    log.result = SendControlRawData(item, block, item->byControlRawResult);
    // The answer is always kept on the item, and result is an optional copy that is written only
    // on success.
    if (log.result == 0 && result != nullptr) memcpy(result, item->byControlRawResult, sizeof *result);
    return log.result;
}

HV_API long HVReadFlashRAMInfo(DWORD /*ctrlId*/, DWORD* handle, FLASHRAMINFO_VER200* info) {
    EntryLog log("ReadFlashRAMInfo", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (info == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    uint16_t shading;
    // Takes the 16-bit value at offset 4 of the result that HVShadingCalibration stored, so the
    // size reported here reflects the last successful calibration.
    memcpy(&shading, item->byShadingResult + 4, sizeof shading);
    // Widened to 32 bits before the scaling, since a tripled value can exceed 16 bits: 30000 * 3
    // is 90000.
    uint32_t size = shading;
    const uint8_t kind = item->byRawDataControl[20];
    // The kind from HVSendRawDataControl scales the value: 5184 becomes 648 for kinds 0 and 1,
    // 15552 for kinds 3 and 4, and stays 5184 for the rest.
    if (kind == 0 || kind == 1) {
        size /= 8;
    } else if (kind == 3 || kind == 4) {
        size *= 3;
    }
    FLASHRAMINFO_VER200 record;
    memset(&record, 0, sizeof record);
    record.Version = kRecordVersion;
    record.Size = sizeof record;
    record.Type = 1;
    record.Count = 4;
    record.Signature = 0xAABBCC;
    record.DataSize = size;
    memcpy(info, &record, sizeof record);
    return log.result = 0;
}

HV_API long HVReadFlashRAMData(DWORD ctrlId, DWORD* handle, void* buffer, DWORD length) {
    EntryLog log("HVReadFlashRAMData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (buffer == nullptr && length != 0) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    item->pScanner->GetFlashRAMCCDType();
    // Clearing the buffer before the read means that bytes HVReadRawData does not fill come back
    // as zero.
    if (length != 0) memset(buffer, 0, length);
    return log.result = HVReadRawData(ctrlId, handle, buffer, length);
}

// Inert in this build: the transport's pass-through reaches no device.
HV_API long HVSCSICommand(DWORD /*ctrlId*/, DWORD* handle, SCSICOMMAND_PARAM command) {
    EntryLog log("HVSCSICommand", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    struct Phase {
        const char* name;
        uint8_t* buffer;
        uint32_t size;
        uint32_t type;
    };
    // The array order is the transfer order: command, data, status. One bracket, opened below,
    // covers all three.
    const Phase phases[] = {
        {"Cmd", command.pCommand, command.CommandSize, command.CommandIoType},
        {"Data", command.pData, command.DataSize, command.DataIoType},
        {"Status", command.pStatus, command.StatusSize, command.StatusIoType},
    };
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    for (const Phase& p : phases) {
        // A phase without a buffer or with size 0 is skipped, so a command without data goes
        // straight on to its status.
        if (p.buffer == nullptr || p.size == 0) continue;
        DbgPrintf(1, "HVSCSICommand: %s, size=%i IOtype=%i", p.name, static_cast<int>(p.size),
                  static_cast<int>(p.type));
        // The dump comes before the transfer, so it shows what the caller put into the buffer, not
        // what a transfer brings back.
        DbgDump(1, p.buffer, p.size);
        uint32_t moved = 0;
        // The first failing phase ends the call, and the later ones are not tried.
        if (!Pass(item, p.type, p.buffer, p.size, kPassTimeout, &moved))
            return log.result = LastStatusOf(item);
    }
    return log.result = 0;
}

// Inert in this build as well: no bytes reach the device.
HV_API long HVUSBBypass(DWORD /*ctrlId*/, DWORD* handle, BYTE* data, USBBYPASS_PARAM parameters) {
    EntryLog log("HVUSBBypass", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (data == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    DbgPrintf(1, " PipeType = %d", parameters.PipeType);
    HVUSBIOTYPE type = 0;
    uint32_t size = 0, timeout = 0;
    // PipeType selects which member of the union is valid, so size and timeout must be taken from
    // that same member.
    if (parameters.PipeType == 0) {
        const BYTE* s = parameters.u.Control.SetupPacket;
        DbgPrintf(1, " SetupPacket = 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X", s[0], s[1],
                  s[2], s[3], s[4], s[5], s[6], s[7]);
        size = parameters.u.Control.dwDataSize;
        timeout = parameters.u.Control.dwTimeOut;
        type = 2;
    } else if (parameters.PipeType == 1 || parameters.PipeType == 2) {
        DbgPrintf(1, " Direct = %d", static_cast<int>(parameters.u.Pipe.Direct));
        size = parameters.u.Pipe.dwDataSize;
        timeout = parameters.u.Pipe.dwTimeOut;
        // PipeType 2 gives type 5 whatever Direct says. For PipeType 1 a nonzero Direct gives 3
        // and zero gives 4.
        type = parameters.PipeType == 2 ? 5 : parameters.u.Pipe.Direct != 0 ? 3 : 4;
    } else {
        // An unknown PipeType is answered with 0 without any transfer.
        return log.result = 0;
    }
    DbgPrintf(1, " dwDataSize = %d", static_cast<int>(size));
    DbgPrintf(1, " dwTimeOut = %d", static_cast<int>(timeout));
    uint32_t moved = 0;
    if (!Pass(item, type, data, size, timeout, &moved)) return log.result = LastStatusOf(item);
    DbgPrintf(1, " dwBytesReturned = %d", static_cast<int>(moved));
    return log.result = 0;
}

// A successful call leaves the transport's lock started after returning, so it needs a matching
// HVIOUnlock.
HV_API long HVIOLock(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVIOLock", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (!item->pIoObject->IoLockStart()) {
        RecordTransportStatus(item);
        return log.result = LastStatusOf(item);
    }
    return log.result = 0;
}

HV_API long HVIOUnlock(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVIOUnlock", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    // IoLockEnd reports nothing back here, so the caller gets 0 for every valid handle.
    item->pIoObject->IoLockEnd();
    return log.result = 0;
}

HV_API long HVReadUltraSonicRawData(DWORD /*ctrlId*/, DWORD* handle, void* buffer, DWORD length) {
    EntryLog log("HVReadUltraSonicRawData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (buffer == nullptr && length != 0) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    // The buffer is cleared before the bracket is opened, so even a call that fails to start
    // leaves zeros and not the caller's old contents.
    if (length != 0) memset(buffer, 0, length);
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    // A length of 0 passes the check above even with a null buffer, and the read is still issued
    // with that length.
    if (!item->pIoObject->Read(static_cast<uint8_t*>(buffer), length, kDataTypeUltraSonic)) {
        RecordTransportStatus(item);
        return log.result = LastStatusOf(item);
    }
    return log.result = 0;
}

}  // extern "C"
