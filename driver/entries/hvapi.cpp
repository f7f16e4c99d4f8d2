// The HV entries that bring the driver and one device up and down.
#include "entries/hvapi.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "codec/CLumetra.h"
#include "device/BuildRules.h"
#include "device/CImprinter.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/DeviceAbility.h"
#include "device/InquiryReader.h"
#include "device/NvmRecord.h"
#include "entries/hvscan.h"
#include "log/dbg.h"
#include "pipeline/JobThreads.h"
#include "transport/IoObject.h"

// Brings the driver-wide objects up and down, and opens, closes and queries one device.
// HVInitializeDriver sets up the scanner manager, the memory manager and pLumetra; DestroyManagers
// undoes that after a failure or at driver stop. HVInitializeDevice resolves an id to a handle,
// then lets InternalInitializeScanner read the inquiry and, where announced, the NVM data into the
// item's model object. The device entries turn a handle into that shared item through
// ItemOfHandle, talk to the device inside an IoBracket and take transport failures from the status
// kept in the item.
CLumetra* pLumetra = nullptr;

namespace {

// Driver debug levels up to this one keep the edition's log off.
constexpr uint32_t kEditionLogThreshold = 4;

constexpr size_t kOpenBufferSize = 512;

// Leaves null and zero behind, so both opening and closing a device can call it, even twice in a
// row: with a count of 0 the loop is skipped, and delete[] on null does nothing.
void ReleaseBufferArray(CScannerManagerScannerItem* item) {
    for (uint32_t i = 0; i < item->dwBufferCount; ++i) delete[] item->ppBuffers[i];
    delete[] item->ppBuffers;
    item->ppBuffers = nullptr;
    item->dwBufferCount = 0;
}

// The high nibble of inquiry byte 0x78 picks the group size: 1 gives 2048, other values 1024. The
// store is twice the group and is split into 8 tables of a quarter group, for instance 8 * 256 =
// 2048 bytes for 1024, so the fill loops stop exactly at its end.
bool RebuildGammaStore(CScannerManagerScannerItem* item) {
    const bool wide = (item->pScanner->Inquiry()[0x78] >> 4) == 1;
    const uint16_t group = wide ? 2048 : 1024;
    const size_t tableSize = group / 4;
    delete[] item->pGammaStore;
    item->pGammaStore = new (std::nothrow) uint8_t[2 * static_cast<size_t>(group)];
    if (item->pGammaStore == nullptr) return false;
    item->wGammaGroupSize = group;
    for (size_t t = 0; t < 8; ++t) {
        for (size_t i = 0; i < tableSize; ++i) item->pGammaStore[t * tableSize + i] = static_cast<uint8_t>(i);
    }
    return true;
}

void DestroyManagers() {
    if (pLumetra != nullptr) {
        pLumetra->Terminate();
        delete pLumetra;
        pLumetra = nullptr;
    }
    delete pMemManager;
    pMemManager = nullptr;
    DeleteIPAddressList();
    if (pManager != nullptr) {
        // HVTerminateDevice looks the handle up through pManager and does nothing when that is
        // null, so the manager must stay set until the callbacks have run.
        pManager->TerminateAllJobAndDevice([](DWORD handle) {
            HVStopJob(0, &handle);
            HVTerminateDevice(0, &handle);
        });
        delete pManager;
        pManager = nullptr;
    }
}

}  // namespace

CScannerManagerScannerItem* ItemOfHandle(const DWORD* handle) {
    if (pManager == nullptr || handle == nullptr) return nullptr;
    return pManager->GetTargetScannerItem(*handle);
}

EntryLog::EntryLog(const char* name, const DWORD* handle) : name_(name) {
    DbgPrintf(1, "=> %s -------> HDevice = %d", name_, handle != nullptr ? static_cast<int>(*handle) : -1);
}

// Entries write `return log.result = value`, which sets result before this destructor runs; the
// closing log line therefore shows the value being returned.
EntryLog::~EntryLog() {
    DbgPrintf(1, "<= %s ret=%ld", name_, result);
}

// The item must not be null, and its pIoObject must outlive the bracket because the destructor
// uses it again.
IoBracket::IoBracket(CScannerManagerScannerItem* item)
    : item_(item), started_(item->pIoObject->IoLockStart()) {
    if (!started_) RecordTransportStatus(item_);
}

IoBracket::~IoBracket() {
    item_->pIoObject->IoLockEnd();
}

InquiryReader ReaderOf(const CScannerManagerScannerItem* item) {
    return InquiryReader(item->pScanner->Inquiry(), item->pScanner->InquiryLength());
}

bool FlatbedOnly(const CScannerManagerScannerItem* item) {
    // The upper four bits decide and the lower four are ignored: 0x83 counts as flatbed only, 0x90
    // does not.
    return (ReaderOf(item).Byte(0x36) & 0xF0) == 0x80;
}

// Records `code` as the item's last status and returns it.
long Refuse(CScannerManagerScannerItem* item, long code) {
    item->lStatusLong = static_cast<int32_t>(code);
    return code;
}

// One I/O bracket covers everything from the first inquiry to the imprinter and is released on
// every return. The model object has to accept the inquiry first, because its stored flags then
// decide whether NVM data is read, how large the gamma store is and whether an imprinter is
// opened.
bool InternalInitializeScanner(CScannerManagerScannerItem* item) {
    uint8_t inquiry[kOpenBufferSize] = {};
    uint8_t nvm[kOpenBufferSize] = {};
    IoObject* io = item->pIoObject;
    CScanner* scanner = item->pScanner;
    IoBracket bracket(item);
    if (!bracket.Started()) return false;
    bool ok = io->Inquiry(inquiry, kOpenBufferSize);
    // A second attempt is made for models with the retry feature; for the others the first failure
    // is final.
    if (!ok && scanner->GetFeature(kFeatureInquiryRetry)) ok = io->Inquiry(inquiry, kOpenBufferSize);
    if (!ok) {
        RecordTransportStatus(item);
        return false;
    }
    if (!scanner->SetInquiryData(inquiry)) {
        // The transport did its part; an inquiry block of another version is a device the driver cannot use.
        item->lStatusLong = -ZEPH_SCANNER_CONNECT_FAILED;
        return false;
    }
    const uint8_t* q = scanner->Inquiry();
    if (q[0x62] != 0 || q[0x63] != 0 || q[0x64] != 0 || (q[0x65] & 0xFC) != 0) {
        DbgPrintf(1, "Support ASIC do image processing.");
        item->blASIC = true;
    }
    if ((q[0x59] & 0x10) != 0) {
        uint8_t version = 0;
        uint16_t size = 0;
        if (!InternalReadNVMData_Full(item, nvm, sizeof nvm, &version, &size)) return false;
        scanner->SetNVMData(nvm, version, size);
    }
    // An item can come through here again after earlier use, through the 0x4014 re-open, so old
    // buffers and page bookkeeping are dropped before the new session.
    ReleaseBufferArray(item);
    memset(item->byPageBookkeeping, 0, sizeof item->byPageBookkeeping);
    item->dwPageBookkeepingWord = 0;
    if (!RebuildGammaStore(item)) {
        DbgPrintf(1, "memory allocation failed : %s", "gamma store");
        item->lStatusLong = -ZEPH_ALLOCATE_MEMORY_FAILED;
        return false;
    }
    // With bit 2 of byte 0x61 clear the open succeeds without an imprinter; otherwise the result
    // of OpenImprinter decides.
    return (q[0x61] & 0x04) == 0 || OpenImprinter(item);
}

bool InternalTerminateScanner(CScannerManagerScannerItem* item) {
    IoBracket bracket(item);
    // Without the I/O lock nothing is freed; the bracket has recorded the transport status for the
    // caller to report.
    if (!bracket.Started()) return false;
    ReleaseBufferArray(item);
    delete item->pImprinter;
    item->pImprinter = nullptr;
    return true;
}

extern "C" {

// May run again while the driver is up: an existing manager is kept and refreshed, while the
// memory manager and pLumetra are replaced. A failing step tears everything down, including a
// manager that came from an earlier call.
HV_API long HVInitializeDriver(DWORD ctrlId) {
    InitializeDbgWith(HvBuild().readsUsbResetConfiguration ? ApplyUsbResetConfiguration : nullptr,
                      DumpSystemEnvironmentToLog);
    DbgPrintf(1, "=> HVInitializeDriver ");
    CScannerManager::SetCtrlID(ctrlId);
    // The id is stored high byte first: 0x1234 puts 0x12 into byte 1 and 0x34 into byte 2 of the
    // inquiry command.
    const uint16_t id = CScannerManager::GetCtrlID();
    IoObject::bInquiryCommand[1] = static_cast<uint8_t>(id >> 8);
    IoObject::bInquiryCommand[2] = static_cast<uint8_t>(id);

    long result = 0;
    if (pManager != nullptr) {
        pManager->RefreshItemList();
    } else {
        pManager = new (std::nothrow) CScannerManager();
    }
    if (pManager == nullptr) result = -ZEPH_ALLOCATE_MEMORY_FAILED;
    if (result == 0) {
        delete pMemManager;
        pMemManager = new (std::nothrow) CLLDMemoryManager();
        if (pMemManager == nullptr) result = -ZEPH_ALLOCATE_MEMORY_FAILED;
    }
    if (result == 0) {
        if (pLumetra != nullptr) {
            pLumetra->Terminate();
            delete pLumetra;
        }
        pLumetra = new (std::nothrow) CLumetra();
        if (pLumetra == nullptr) {
            result = -ZEPH_ALLOCATE_MEMORY_FAILED;
        } else if (!pLumetra->Initialize(gdwDebugLevel > kEditionLogThreshold ? gdwDebugLevel : 0)) {
            result = -ZEPH_SYSTEM_ERROR;
        }
    }
    if (result == 0) InstallScanJobPipeline();
    if (result != 0) DestroyManagers();
    DbgPrintf(1, "<= HVInitializeDriver ret=%ld", result);
    return result;
}

HV_API long HVTerminateDriver(DWORD /*ctrlId*/) {
    DbgPrintf(1, "=> HVTerminateDriver");
    DestroyManagers();
    DbgPrintf(1, "<= HVTerminateDriver ret=%d", 0);
    // The log closes last because DestroyManagers and the line above still write to it.
    TerminateDbg();
    return 0;
}

HV_API long HVGetDeviceList(DWORD /*ctrlId*/, void** list, DWORD* count) {
    DbgPrintf(1, "=> HVGetDeviceList ");
    long result = 0;
    if (list == nullptr || count == nullptr) {
        result = -ZEPH_PARAMETER_CHECK_ERROR;
    } else {
        CScannerManager* temporary = nullptr;
        CScannerManager* manager = pManager;
        // Before the driver start a manager is made for this one call and deleted below; when
        // pManager exists, temporary stays null and the delete has no effect.
        if (manager == nullptr) manager = temporary = new (std::nothrow) CScannerManager();
        if (manager == nullptr) {
            *count = 0;
            result = -ZEPH_ALLOCATE_MEMORY_FAILED;
        } else {
            DEVLIST* devices = static_cast<DEVLIST*>(*list);
            result = manager->GetDeviceInformationArray(&devices, count);
            if (result == 0) {
                *list = devices;
            } else {
                *count = 0;
            }
        }
        delete temporary;
    }
    DbgPrintf(1, "<= HVGetDeviceList ret=%ld", result);
    return result;
}

HV_API long HVInitializeDevice(DWORD ctrlId, char* deviceId, DWORD* handle) {
    DbgPrintf(1, "=> HVInitializeDevice *******> Target ID = %s", deviceId != nullptr ? deviceId : "(null)");
    if (pManager == nullptr) {
        DbgPrintf(1, "<= HVInitializeDevice ret=%d", -ZEPH_NOT_FOUND_SCANNER);
        return -ZEPH_NOT_FOUND_SCANNER;
    }
    // Held across the lookup and the open. After this point there is a single exit, so the unlock
    // below is reached in every case.
    pManager->LockListOperate();
    long result = 0;
    if (handle == nullptr) {
        result = -ZEPH_PARAMETER_CHECK_ERROR;
    } else {
        // A network id is entered into the address list before the search for its handle. The
        // prefix comparison ignores case, so "TCPIP:" matches too.
        if (deviceId != nullptr && strncasecmp(deviceId, "tcpip:", 6) == 0) AddInIPAddressList(deviceId);
        CScannerManagerScannerItem* item = nullptr;
        if (pManager->FindDeviceHandle(deviceId, handle)) item = pManager->GetTargetScannerItem(*handle);
        if (item == nullptr) {
            result = -ZEPH_NOT_FOUND_SCANNER;
        } else {
            DbgPrintf(1, " *******> Get Device Handle = %d", static_cast<int>(*handle));
            if (item->blOpened) {
                // An item that is already open is re-opened through write tag 0x4014. Type 6 has
                // one-byte elements, so the count of 8 gives the 8 bytes Reinitialise demands, and
                // the zero first byte selects its full re-open.
                uint8_t reopen[8] = {};
                result = HVGeneralOperation(ctrlId, handle, 2, 0x4014, 6, sizeof reopen, reopen);
            } else if (!InternalInitializeScanner(item)) {
                // Frees what the failed open left behind. The result comes from the item's status,
                // not from the return value of this call.
                HVTerminateDevice(ctrlId, handle);
                result = LastStatusOf(item);
            } else {
                item->blOpened = true;
            }
        }
    }
    pManager->UnlockListOperate();
    DbgPrintf(1, "<= HVInitializeDevice ret=%ld", result);
    return result;
}

// Leaves blOpened as it is, so a later HVInitializeDevice on an item opened before goes through
// the 0x4014 re-open. Without a manager there is nothing to close, and that counts as success.
HV_API long HVTerminateDevice(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVTerminateDevice", handle);
    if (pManager == nullptr) return log.result = 0;
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (!InternalTerminateScanner(item)) return log.result = LastStatusOf(item);
    return log.result = 0;
}

HV_API long HVGetDeviceAbility(DWORD /*ctrlId*/, DWORD* handle, void** ability) {
    EntryLog log("HVGetDeviceAbility", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (ability == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    return log.result =
               Inquiry2ToScannerDeviceAbility200(item, reinterpret_cast<DEVICEABILITY_VER200**>(ability));
}

HV_API long HVDeviceStatus(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVDeviceStatus", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    // A running job is reported as busy before the I/O lock is requested, so the query does not
    // touch the device.
    if (JobIsRunning(item)) return log.result = -ZEPH_SCANNER_BUSY;
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    if (!item->pIoObject->RequestSense(1)) {
        RecordTransportStatus(item);
        return log.result = LastStatusOf(item);
    }
    return log.result = 0;
}

}  // extern "C"
