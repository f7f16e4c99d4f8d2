// The non-volatile block entries: read (unlocked and locked), write with a qualifier, the change of one
// field group by tag, and the write-and-read-back test.
#include <cstring>
#include <utility>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Nvm.h"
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
constexpr uint8_t kEndorserPowerOffBit = 0x10;
constexpr uint8_t kEndorserPowerOffWriteBit = 0x20;

bool EndorserAttached(uint8_t capability) {
    return bEndorserStatus == 1 && (EndorserInquiryData[42] & capability) != 0;
}

// Writes `length` bytes at `offset` of the endorser block through the endorser channel.
bool WriteEndorser(uint32_t offset, uint32_t length, const void* data, uint16_t qualifier) {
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

// The endorser write of a tag: the caller's number turned big-endian, or the text as it is.
bool WriteEndorserTag(const NvmTagAction& action, const void* buffer, uint32_t size) {
    uint8_t value[kEndorserWriteMax] = {};
    memcpy(value, buffer, size);
    if (action.dwOffset == 10) {
        uint32_t v;
        memcpy(&v, value, 4);
        v = DeviceToHostDWORD(v);
        memcpy(value, &v, 4);
    } else if (action.dwOffset != 80) {
        for (uint32_t i = 0; i + 1 < size; i += 2) std::swap(value[i], value[i + 1]);
    }
    return WriteEndorser(action.dwOffset, action.dwOffset == 48 ? 6 : size, value, action.wGroup);
}

}  // namespace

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

CLASSIC_API CL_BOOL ReadNVMData(LPNVMDATA block) {
    DbgPrintf(1, "=> ReadNVMData");
    memset(block, 0, sizeof *block);
    const bool result = RunOnDevice([block](IoObject& io) {
        if (!ReadNVMDataInternal(block)) return false;
        if (!EndorserAttached(kEndorserPowerOffBit)) return true;
        uint8_t read[10] = {0x28, 0, kDataTypeNvmRead, 0, 0, 0, 0, 0, 0x80, 0};
        uint8_t endorser[kEndorserNvmSize] = {};
        if (!io.EndoserDoIo(read, endorser, sizeof endorser, 0)) return false;
        block->PowerOffTime = static_cast<uint16_t>(endorser[22] << 8 | endorser[23]);
        return true;
    });
    DbgPrintf(1, "<= ReadNVMData ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL WriteNVMDataWithQualifier(LPNVMDATA block, uint16_t qualifier) {
    DbgPrintf(1, "=> WriteNVMDataInternal");
    LogNvmFields("NewNVMData", *block);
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
    const NvmTagAction action = NvmTagOf(tag, size, EndorserAttached(kEndorserPowerOffWriteBit));
    bool result = true;
    if (!NvmBufferFits(action, size) || (size > 0 && buffer == nullptr)) {
        SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        result = false;
    } else if (action.kind == NvmTagAction::Endorser) {
        result = WriteEndorserTag(action, buffer, size);
    } else if (action.kind != NvmTagAction::Nothing) {
        NVMDATA work{};
        auto* bytes = reinterpret_cast<uint8_t*>(&work);
        if (action.kind == NvmTagAction::Field) result = ReadNVMData(&work);
        if (result && size > 0 && action.kind != NvmTagAction::Zero)
            memcpy(bytes + action.dwOffset, buffer, size);
        if (result) result = WriteNVMDataWithQualifier(&work, NvmWriteQualifier(action.wGroup));
    }
    DbgPrintf(1, "<= SetNVRAMValue ret=%d", result);
    return result;
}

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
