// The manager's records, handle map and device list.
#include "device/CScannerManager.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "device/CDeviceDescription.h"
#include "device/CImprinter.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/JpegDefaultTables.h"
#include "log/dbg.h"
#include "transport/IoObject.h"
#include "transport/IoObjects.h"

// Finds the connected devices, keeps one record for each, and answers handle lookups and device
// list requests from these records. RefreshItemList asks every transport for its devices, picks a
// model row for each, and passes the transport and scanner objects to AddListedItem, which appends
// a record and gives it a handle. Callers turn a name into a handle with FindDeviceHandle and a
// handle into a record with GetTargetScannerItem. The map nodes point into the record list, so
// DeleteAllItem drops both together. The methods do not take the list lock themselves; a caller
// brackets them with LockListOperate and UnlockListOperate.
CScannerManager* pManager = nullptr;

// The record holds these tables as plain bytes, 64 + 64 + 4 * 272 = 1216 of them, so padding or a
// changed member in the table type has to stop the build.
static_assert(sizeof(JpegHuffmanTable) == 16 + 256, "Huffman table of the record");
static_assert(kJpegTablesSize == 2 * size_t{64} + 4 * sizeof(JpegHuffmanTable), "JPEG tables of the record");

namespace {

constexpr DWORD kListVersion = 200;
// BuildNewList allocates the text blocks with these sizes and FillEntry writes them to their last
// byte, so a list supplied by a caller needs blocks at least this large.
constexpr size_t kDeviceNameSize = 256;
constexpr size_t kVendorSize = 64;
constexpr size_t kModelSize = 64;
constexpr size_t kSerialSize = 128;
constexpr size_t kInterfaceSize = 10;

struct IPAddressNode {
    char szText[256];
    IPAddressNode* pNext;
};
IPAddressNode* pIPAddressListHead = nullptr;

// Copies a fixed-size text of a device record into a block of `size` bytes, always terminated.
void CopyText(char* out, size_t size, const char* text, size_t textSize) {
    // A record field that is completely full has no terminator, so the search must stop at
    // textSize.
    const size_t length = strnlen(text, textSize);
    // One byte is kept for the terminator: with size 64, a text of 70 characters gives n = 63 and
    // one of 10 gives n = 10. The size must be at least 1.
    const size_t n = length < size ? length : size - 1;
    memcpy(out, text, n);
    // Clears the whole rest of the block, which terminates the text and removes what an earlier
    // fill of the same list left there.
    memset(out + n, 0, size - n);
}

// Works on the record itself through a reference, so the device name is brought up to date there
// before it is copied out. The five text blocks of the entry must already exist.
void FillEntry(DEVLISTENTRY* entry, CScannerManagerScannerItem* item) {
    HvDrvDeviceInformation& info = item->DeviceInformation;
    CDeviceDescription::FillDeviceName(&info);
    CopyText(entry->pDeviceName, kDeviceNameSize, info.szDeviceName, sizeof info.szDeviceName);
    CopyText(entry->pVendorName, kVendorSize, info.szVendorName, sizeof info.szVendorName);
    CopyText(entry->pModelName, kModelSize, info.szModelName, sizeof info.szModelName);
    CopyText(entry->pSerialNumber, kSerialSize, info.szSerialNumber, sizeof info.szSerialNumber);
    const char* text = CDeviceDescription::InterfaceText(info.LinkType);
    CopyText(entry->pInterface, kInterfaceSize, text, strlen(text));
    entry->VID = info.Description.Usb.wVID;
    entry->PID = info.Description.Usb.wPID;
}

void LogEntry(int index, const DEVLISTENTRY* e) {
    DbgPrintf(1, "******* Node %d", index);
    DbgPrintf(1, " DeviceName = %s", e->pDeviceName);
    DbgPrintf(1, " VendorName = %s", e->pVendorName);
    DbgPrintf(1, " ModelName = %s", e->pModelName);
    DbgPrintf(1, " SerialNumber = %s", e->pSerialNumber);
    DbgPrintf(1, " Interface = %s", e->pInterface);
    DbgPrintf(1, " VID = 0x%04X", e->VID);
    DbgPrintf(1, " PID = 0x%04X", e->PID);
    // BuildNewList allocates no block for the address and leaves the pointer null, which must not
    // reach a %s.
    DbgPrintf(1, " Address = %s", e->pAddress != nullptr ? e->pAddress : "");
}

// Also used after a build that stopped halfway: blocks not reached are null then, and DeleteMem is
// called for them all the same. The array goes last because the loop reads the pointers from it.
void ReleaseEntries(DEVLISTENTRY* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        pMemManager->DeleteMem(entries[i].pDeviceName);
        pMemManager->DeleteMem(entries[i].pVendorName);
        pMemManager->DeleteMem(entries[i].pModelName);
        pMemManager->DeleteMem(entries[i].pSerialNumber);
        pMemManager->DeleteMem(entries[i].pInterface);
    }
    pMemManager->DeleteMem(entries);
}

}  // namespace

// The lock comes first, then the devices are searched at once, so creating a manager already runs
// the whole enumeration.
CScannerManager::CScannerManager() {
    CreateHvMutex(&m_ListLock);
    RefreshItemList();
}

CScannerManager::~CScannerManager() {
    DeleteAllItem();
    DestroyHvMutex(&m_ListLock);
}

// Starts from an empty list, so record pointers and handles obtained before the call are no longer
// valid; numbering begins at 1 again and the same number may then mean another device.
void CScannerManager::RefreshItemList() {
    DeleteAllItem();
    for (const IoObjectsRow* transport = IoObjects; transport->GetDeviceList != nullptr; ++transport) {
        HvDrvDeviceInformation* records = nullptr;
        uint32_t count = 0;
        transport->GetDeviceList(&records, &count);
        for (uint32_t i = 0; i < count; ++i) {
            HvDrvDeviceInformation* record = &records[i];
            // The first matching row wins, so the order of the rows matters when more than one
            // could match. A device without a matching row is left out of the list.
            for (const CDeviceDescription* row = DeviceConfigurationArray; row->LinkType != kLinkTypeNone;
                 ++row) {
                if (!row->CheckMatch(record)) continue;
                IoObject* io = transport->Create(record);
                CScanner* scanner = nullptr;
                // An allocation failure in a model's constructor costs only this device; uncaught,
                // it would end the enumeration and leak the transport object and the records
                // array.
                try {
                    scanner = row->Create != nullptr ? row->Create() : nullptr;
                } catch (const std::bad_alloc&) {
                    scanner = nullptr;
                }
                // AddListedItem runs only when both objects exist. Until it succeeds they belong
                // to this loop, which deletes them here; afterwards the record owns them.
                if (io == nullptr || scanner == nullptr || AddListedItem(io, scanner, record) == nullptr) {
                    delete io;
                    delete scanner;
                }
                break;
            }
        }
        delete[] records;
    }
}

void CreateScannerItemLocks(CScannerManagerScannerItem* item) {
    // The record is raw memory for which no constructor has run, so the critical section and the
    // three hand-shakes are set up by explicit calls.
    InitialInvalidHvCriticalSection(&item->csPipeline);
    CreateHvCriticalSection(&item->csPipeline);
    item->PageModeWait.Create();
    item->BackgroundComplete.Create();
    item->DeliveryStopRequest.Create();
}

void DestroyScannerItemLocks(CScannerManagerScannerItem* item) {
    DestroyHvCriticalSection(&item->csPipeline);
    item->PageModeWait.Destroy();
    item->BackgroundComplete.Destroy();
    item->DeliveryStopRequest.Destroy();
}

// Turns raw memory into an empty record. The clearing has to come first, since it would wipe the
// defaults and the locks set below it.
void CScannerManager::InternalInitializeItem(CScannerManagerScannerItem* item) {
    memset(static_cast<void*>(item), 0, sizeof *item);
    FillDefaultJpegTables(item->byJpegTables, sizeof item->byJpegTables);
    // The usual luma weights for red, green and blue. They add up to 1, so three channels of 255
    // give a grey of 255.
    item->dGrayWeight[0] = 0.299;
    item->dGrayWeight[1] = 0.587;
    item->dGrayWeight[2] = 0.114;
    memset(item->byPaddingValue, 220, sizeof item->byPaddingValue);
    // The same mark that DoClearBackground sets; the 0 left by the clearing would differ from it.
    for (int32_t& word : item->lBackground) word = -1;
    CreateScannerItemLocks(item);
}

// Frees what the record owns except its transport and scanner objects and its own memory, which
// DeleteAllItem releases afterwards.
void CScannerManager::InternalDeleteItem(CScannerManagerScannerItem* item) {
    delete item->pImprinter;
    item->pImprinter = nullptr;
    DestroyScannerItemLocks(item);
    delete[] item->pGammaStore;
    item->pGammaStore = nullptr;
    // The count must match the slots of ppBuffers. A null slot does no harm, and with a count of 0
    // only the null or empty array is deleted.
    for (uint32_t i = 0; i < item->dwBufferCount; ++i) delete[] item->ppBuffers[i];
    delete[] item->ppBuffers;
    item->ppBuffers = nullptr;
    item->dwBufferCount = 0;
    DoClearBackground(item);
}

CScannerManagerScannerItem* CScannerManager::AddListedItem(IoObject* transport, CScanner* scanner,
                                                          const HvDrvDeviceInformation* info) {
    if (!AddItem(transport, scanner, info)) return nullptr;
    // The name must be complete before the next line, because the map stores a copy of it. AddItem
    // has just made the new record the last one.
    CDeviceDescription::FillDeviceName(&m_pLastItem->DeviceInformation);
    AddInDeviceHandleMap(m_pLastItem->DeviceInformation.szDeviceName, "", m_pLastItem);
    return m_pLastItem;
}

// Takes over the transport and scanner objects only when it returns true; on false the caller
// still has to delete them. The memory comes from malloc and must go back through free.
bool CScannerManager::AddItem(IoObject* transport, CScanner* scanner, const HvDrvDeviceInformation* info) {
    auto* item = static_cast<CScannerManagerScannerItem*>(malloc(sizeof(CScannerManagerScannerItem)));
    if (item == nullptr) return false;
    InternalInitializeItem(item);
    memcpy(&item->DeviceInformation, info, sizeof item->DeviceInformation);
    item->pIoObject = transport;
    item->pScanner = scanner;
    // Appending keeps the devices in enumeration order; the first record becomes both ends of the
    // list.
    if (m_pLastItem == nullptr) {
        m_pFirstItem = item;
    } else {
        m_pLastItem->pNext = item;
    }
    m_pLastItem = item;
    ++m_dwItemCount;
    return true;
}

void CScannerManager::DeleteAllItem() {
    CScannerManagerScannerItem* item = m_pFirstItem;
    while (item != nullptr) {
        // The link is read before the record that holds it is freed.
        CScannerManagerScannerItem* next = item->pNext;
        InternalDeleteItem(item);
        delete item->pIoObject;
        delete item->pScanner;
        free(item);
        item = next;
    }
    m_pFirstItem = m_pLastItem = nullptr;
    m_dwItemCount = 0;
    // The map nodes point at the records just freed, so the map may not outlive them.
    DeleteDeviceHandleMap();
}

void CScannerManager::DeleteDeviceHandleMap() {
    HvDrvDeviceHandleMapNode* node = m_pHandleMap;
    while (node != nullptr) {
        HvDrvDeviceHandleMapNode* next = node->pNext;
        delete node;
        node = next;
    }
    m_pHandleMap = nullptr;
    // Frees all handle numbers, so the next device added gets 1 again.
    memset(m_HandleFlags, 0, sizeof m_HandleFlags);
}

bool CScannerManager::AddInDeviceHandleMap(const char* name, const char* secondName,
                                           CScannerManagerScannerItem* item) {
    // Takes the lowest free number from 1 to 127; 0 is not given out. With 1 and 2 in use the
    // result is 3, and when the search reaches 128 the call fails.
    int handle = 1;
    while (handle < kHandleFlags && m_HandleFlags[handle] != 0) ++handle;
    if (handle == kHandleFlags) return false;
    auto* node = new (std::nothrow) HvDrvDeviceHandleMapNode();
    if (node == nullptr) return false;
    CopyText(node->szDeviceName, sizeof node->szDeviceName, name, sizeof node->szDeviceName);
    CopyText(node->szSecondName, sizeof node->szSecondName, secondName, sizeof node->szSecondName);
    node->nHandle = handle;
    node->pItem = item;
    node->pNext = nullptr;
    // Walking the links rather than the nodes makes an empty map no special case. New nodes go to
    // the end, so the first device added stays first.
    HvDrvDeviceHandleMapNode** tail = &m_pHandleMap;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = node;
    // Marked only once the node is linked, so a failed allocation uses up no number.
    m_HandleFlags[handle] = 1;
    return true;
}

// Looks for the record that holds both objects. The buffer must have room for 256 bytes and stays
// an empty text when no record matches.
void CScannerManager::FillDeviceName(IoObject* transport, CScanner* scanner, char* buffer) {
    memset(buffer, 0, kDeviceNameSize);
    for (CScannerManagerScannerItem* item = m_pFirstItem; item != nullptr; item = item->pNext) {
        if (item->pIoObject != transport || item->pScanner != scanner) continue;
        CDeviceDescription::FillDeviceName(&item->DeviceInformation);
        CopyText(buffer, kDeviceNameSize, item->DeviceInformation.szDeviceName,
                 sizeof item->DeviceInformation.szDeviceName);
        return;
    }
}

// A null name selects the first device in the map; other names are compared without regard to
// case. When nothing matches, *handle is left as it was.
bool CScannerManager::FindDeviceHandle(const char* name, DWORD* handle) {
    bool found = false;
    for (HvDrvDeviceHandleMapNode* node = m_pHandleMap; node != nullptr; node = node->pNext) {
        // An empty second name is no name: "" selects no device.
        if (name == nullptr || strcasecmp(node->szDeviceName, name) == 0 ||
            (node->szSecondName[0] != '\0' && strcasecmp(node->szSecondName, name) == 0)) {
            *handle = static_cast<DWORD>(node->nHandle);
            found = true;
            break;
        }
    }
    DbgPrintf(1, "FindDeviceHandle ret=%d", found);
    return found;
}

CScannerManagerScannerItem* CScannerManager::GetTargetScannerItem(DWORD handle) {
    for (HvDrvDeviceHandleMapNode* node = m_pHandleMap; node != nullptr; node = node->pNext) {
        if (static_cast<DWORD>(node->nHandle) == handle) return node->pItem;
    }
    return nullptr;
}

// Walks records and entries side by side. With three devices and two entries, both entries are
// filled before the call returns false.
bool CScannerManager::FillList(DEVLIST* list) {
    list->Version = kListVersion;
    DEVLISTENTRY* entry = list->pFirst;
    DEVLISTENTRY* last = nullptr;
    int index = 0;
    for (CScannerManagerScannerItem* item = m_pFirstItem; item != nullptr; item = item->pNext) {
        if (entry == nullptr) return false;  // a caller's list with fewer entries than devices
        FillEntry(entry, item);
        LogEntry(index++, entry);
        last = entry;
        entry = entry->pNext;
    }
    // Ends the chain after the last device: of five entries and two devices, the second entry
    // becomes the last.
    if (last != nullptr) last->pNext = nullptr;
    return true;
}

// Builds the list from one header, one array for the entries and five text blocks per entry. *list
// is written only on success; without devices it gets a header whose pFirst is null.
long CScannerManager::BuildNewList(DEVLIST** list) {
    if (pMemManager == nullptr) return -ZEPH_ALLOCATE_MEMORY_FAILED;
    auto* header = static_cast<DEVLIST*>(pMemManager->NewMem(sizeof(DEVLIST)));
    if (header == nullptr) {
        DbgPrintf(1, "memory allocation failed : %s", "device list");
        return -ZEPH_ALLOCATE_MEMORY_FAILED;
    }
    header->Version = kListVersion;
    header->pFirst = nullptr;
    if (m_dwItemCount > 0) {
        auto* entries = static_cast<DEVLISTENTRY*>(pMemManager->NewMem(m_dwItemCount * sizeof(DEVLISTENTRY)));
        bool ok = entries != nullptr;
        // The release after a failure goes through all entries, so the pointers of those not yet
        // reached must be null.
        if (ok) memset(entries, 0, m_dwItemCount * sizeof(DEVLISTENTRY));
        for (uint32_t i = 0; ok && i < m_dwItemCount; ++i) {
            DEVLISTENTRY& e = entries[i];
            // The entries lie in one array but are also chained, because FillList and its callers
            // follow pNext.
            e.pNext = i + 1 < m_dwItemCount ? &entries[i + 1] : nullptr;
            e.pDeviceName = static_cast<char*>(pMemManager->NewMem(kDeviceNameSize));
            e.pVendorName = static_cast<char*>(pMemManager->NewMem(kVendorSize));
            e.pModelName = static_cast<char*>(pMemManager->NewMem(kModelSize));
            e.pSerialNumber = static_cast<char*>(pMemManager->NewMem(kSerialSize));
            e.pInterface = static_cast<char*>(pMemManager->NewMem(kInterfaceSize));
            ok = e.pDeviceName != nullptr && e.pVendorName != nullptr && e.pModelName != nullptr &&
                 e.pSerialNumber != nullptr && e.pInterface != nullptr;
        }
        if (!ok) {
            DbgPrintf(1, "memory allocation failed : %s", "device list entry");
            if (entries != nullptr) ReleaseEntries(entries, m_dwItemCount);
            pMemManager->DeleteMem(header);
            return -ZEPH_ALLOCATE_MEMORY_FAILED;
        }
        header->pFirst = entries;
        // Cannot run out of entries, since the array was made with exactly one per record.
        FillList(header);
    }
    *list = header;
    return 0;
}

// A null *list asks for a new list, and any other value is refilled in place. On failure the count
// is 0 and the result is a negative error code.
long CScannerManager::GetDeviceInformationArray(DEVLIST** list, DWORD* count) {
    if (*list != nullptr) {
        if (!FillList(*list)) {
            *count = 0;
            return -ZEPH_PARAMETER_CHECK_ERROR;
        }
        *count = m_dwItemCount;
        return 0;
    }
    long result = BuildNewList(list);
    *count = result == 0 ? m_dwItemCount : 0;
    return result;
}

void CScannerManager::LockListOperate() {
    LockHvMutex(&m_ListLock);
}
void CScannerManager::UnlockListOperate() {
    UnlockHvMutex(&m_ListLock);
}

// The link to the next node is read after terminate returns, so the callback must not refresh the
// list or delete the map.
void CScannerManager::TerminateAllJobAndDevice(void (*terminate)(DWORD handle)) {
    for (HvDrvDeviceHandleMapNode* node = m_pHandleMap; node != nullptr; node = node->pNext) {
        if (node->pItem->Job.dwScanningPage == 0) continue;
        terminate(static_cast<DWORD>(node->nHandle));
    }
}

void AddInIPAddressList(const char* name) {
    for (IPAddressNode* node = pIPAddressListHead; node != nullptr; node = node->pNext) {
        if (strncasecmp(node->szText, name, strlen(name)) == 0) return;
    }
    // When memory runs out the name is dropped and the list stays as it was.
    auto* node = new (std::nothrow) IPAddressNode();
    if (node == nullptr) return;
    CopyText(node->szText, sizeof node->szText, name, strlen(name));
    node->pNext = nullptr;
    IPAddressNode** tail = &pIPAddressListHead;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = node;
}

// Leaves the head null, so names can be added again afterwards.
void DeleteIPAddressList() {
    while (pIPAddressListHead != nullptr) {
        IPAddressNode* next = pIPAddressListHead->pNext;
        delete pIPAddressListHead;
        pIPAddressListHead = next;
    }
}

// May be called repeatedly, as deleting a null buffer does nothing. Pointer and length are reset
// together so that no length remains for a freed buffer.
void DoClearBackground(CScannerManagerScannerItem* item) {
    delete[] item->pBackgroundBuffer;
    item->pBackgroundBuffer = nullptr;
    item->dwBackgroundLength = 0;
    for (int32_t& word : item->lBackground) word = -1;
    item->blReadBackgroundAgain = true;
}

// With a status of 0 and a message status of 5 the code is 5; with a status of -3 it is -3
// whatever the message. isMessage may be null, code may not, and the result is true in both cases.
bool GetLastStatusCode(CScannerManagerScannerItem* item, bool* isMessage, long* code) {
    const bool message = item->lStatusLong == 0;
    *code = message ? item->lMessageStatusLong : item->lStatusLong;
    if (isMessage != nullptr) *isMessage = message;
    return true;
}

long LastStatusOf(CScannerManagerScannerItem* item) {
    long code = 0;
    GetLastStatusCode(item, nullptr, &code);
    return code;
}

// Replaces the former status even when the transport reports 0, after which GetLastStatusCode
// answers with the message status.
void RecordTransportStatus(CScannerManagerScannerItem* item) {
    item->lStatusLong = item->pIoObject->m_lLongStatus;
}
