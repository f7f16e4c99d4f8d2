// Internal steps of the HV entries, shared by the entry sources.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "device/CScannerManager.h"

class CLumetra;
extern CLumetra* pLumetra;

// The item's last status, or its last message status when that is 0 (then *isMessage is true).
bool GetLastStatusCode(CScannerManagerScannerItem* item, bool* isMessage, long* code);
// The item's code as an entry returns it.
long LastStatusOf(CScannerManagerScannerItem* item);
// Records the transport's status as the item's last status.
void RecordTransportStatus(CScannerManagerScannerItem* item);

// The record of a device handle, or null (also before the driver start).
CScannerManagerScannerItem* ItemOfHandle(const DWORD* handle);

// Logs "=> name -------> HDevice = %d" and "<= name ret=%d" around a device entry.
class EntryLog {
  public:
    EntryLog(const char* name, const DWORD* handle);
    ~EntryLog();
    EntryLog(const EntryLog&) = delete;
    EntryLog& operator=(const EntryLog&) = delete;
    long result = 0;

  private:
    const char* name_;
};

// IoLockStart on construction, IoLockEnd on every path once it was called. A failed start records
// the transport's status.
class IoBracket {
  public:
    explicit IoBracket(CScannerManagerScannerItem* item);
    ~IoBracket();
    IoBracket(const IoBracket&) = delete;
    IoBracket& operator=(const IoBracket&) = delete;
    bool Started() const { return started_; }

  private:
    CScannerManagerScannerItem* item_;
    bool started_;
};

bool InternalInitializeScanner(CScannerManagerScannerItem* item);
bool InternalTerminateScanner(CScannerManagerScannerItem* item);

// The device's whole non-volatile record in host order: its version (100 or 200) and size.
bool InternalReadNVMData_Full(CScannerManagerScannerItem* item, uint8_t* buffer, uint32_t bufferSize,
                              uint8_t* version, uint16_t* size);
