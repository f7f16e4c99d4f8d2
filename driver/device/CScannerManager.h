// The scanner manager: the enumerated devices, their per-device records, the device handle map and
// the class-level control id that every device command carries.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "device/ScanJobRecord.h"
#include "os/hvos.h"
#include "records/DeviceRecord.h"
#include "records/Handshakes.h"
#include "transport/ControlId.h"
#include "transport/DeviceInformation.h"

class IoObject;
class CScanner;
class CImprinter;

constexpr size_t kJpegTablesSize = 64 + 64 + 4 * (16 + 256);
constexpr int kHandleFlags = 128;

// The HV per-device record: the device part every driver's record has, the job fields the entries
// keep beside the job record (ScanJobControl), the HV device state, and the job record.
struct CScannerManagerScannerItem : DeviceRecord, ScanJobControl {
    CScannerManagerScannerItem* pNext;
    HvDrvDeviceInformation DeviceInformation;
    bool blReadBack;
    uint8_t* pGammaStore;
    uint16_t wGammaGroupSize;
    uint32_t blGammaTableChanged;  // a stored table changed since the tables were last built
    uint8_t byPaddingValue[6];     // front channels 0-2, rear channels 0-2
    double dGrayWeight[3];
    uint32_t dwBufferCount;
    uint8_t** ppBuffers;
    uint8_t byJpegTables[kJpegTablesSize];
    bool blASIC;
    int32_t lBackground[4];
    uint8_t* pBackgroundBuffer;
    uint32_t dwBackgroundLength;
    uint32_t dwBackgroundPixels;  // caller pixels per raster line
    bool blReadBackgroundAgain;
    BackgroundEvent BackgroundComplete;
    CImprinter* pImprinter;
    // What the service entries keep: the raw-data control, the last control-raw-data block, its answer
    // and the answer of the last shading calibration.
    uint8_t byRawDataControl[36];
    uint8_t byControlRawData[20];
    uint8_t byControlRawResult[36];
    uint8_t byShadingResult[36];
    ScanJobRecord Job;
};

struct HvDrvDeviceHandleMapNode {
    char szDeviceName[256];
    char szSecondName[256];
    int32_t nHandle;
    CScannerManagerScannerItem* pItem;
    HvDrvDeviceHandleMapNode* pNext;
};

class CScannerManager {
  public:
    CScannerManager();
    ~CScannerManager();
    CScannerManager(const CScannerManager&) = delete;
    CScannerManager& operator=(const CScannerManager&) = delete;

    static uint16_t GetCtrlID() { return ControlId::Get(); }
    static void SetCtrlID(uint32_t value) { ControlId::Set(value); }

    void RefreshItemList();
    bool AddItem(IoObject* transport, CScanner* scanner, const HvDrvDeviceInformation* info);
    // AddItem, then the device's name and a handle as the enumeration gives them; the item, or null
    // (nothing taken over) when it could not be added.
    CScannerManagerScannerItem* AddListedItem(IoObject* transport, CScanner* scanner,
                                              const HvDrvDeviceInformation* info);
    void DeleteAllItem();
    bool AddInDeviceHandleMap(const char* name, const char* secondName, CScannerManagerScannerItem* item);
    void FillDeviceName(IoObject* transport, CScanner* scanner, char* buffer);
    bool FindDeviceHandle(const char* name, DWORD* handle);
    CScannerManagerScannerItem* GetTargetScannerItem(DWORD handle);
    long GetDeviceInformationArray(DEVLIST** list, DWORD* count);
    // Runs terminate (job stop, then device end) for every device whose job is scanning.
    void TerminateAllJobAndDevice(void (*terminate)(DWORD handle));
    void LockListOperate();
    void UnlockListOperate();
    uint32_t ItemCount() const { return m_dwItemCount; }

  private:
    static void InternalInitializeItem(CScannerManagerScannerItem* item);
    static void InternalDeleteItem(CScannerManagerScannerItem* item);
    void DeleteDeviceHandleMap();
    bool FillList(DEVLIST* list);
    long BuildNewList(DEVLIST** list);

    HvMutex m_ListLock;
    uint32_t m_dwItemCount = 0;
    CScannerManagerScannerItem* m_pFirstItem = nullptr;
    CScannerManagerScannerItem* m_pLastItem = nullptr;
    HvDrvDeviceHandleMapNode* m_pHandleMap = nullptr;
    int32_t m_HandleFlags[kHandleFlags] = {};
};

extern CScannerManager* pManager;

// The network address list of "tcpip:" device names.
void AddInIPAddressList(const char* name);
void DeleteIPAddressList();

// Creates and destroys the locks and hand-shakes of a cleared record.
void CreateScannerItemLocks(CScannerManagerScannerItem* item);
void DestroyScannerItemLocks(CScannerManagerScannerItem* item);

// Frees the background buffer of a record and marks the background as to be read again.
void DoClearBackground(CScannerManagerScannerItem* item);

// The item's last status, or its last message status when that is 0 (then *isMessage is true).
bool GetLastStatusCode(CScannerManagerScannerItem* item, bool* isMessage, long* code);
// The item's code as an entry returns it.
long LastStatusOf(CScannerManagerScannerItem* item);
// Records the transport's status as the item's last status.
void RecordTransportStatus(CScannerManagerScannerItem* item);
