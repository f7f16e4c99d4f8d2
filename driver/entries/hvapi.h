// Internal steps of the HV entries, shared by the entry sources.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "device/CScannerManager.h"
#include "device/InquiryReader.h"

// The version of the records the entries take and hand out.
constexpr WORD kRecordVersion = 200;

class CLumetra;
extern CLumetra* pLumetra;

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

// The inquiry block of the item's model object.
InquiryReader ReaderOf(const CScannerManagerScannerItem* item);
// The device scans from the flatbed only.
bool FlatbedOnly(const CScannerManagerScannerItem* item);
// Records `code` as the item's last status and returns it.
long Refuse(CScannerManagerScannerItem* item, long code);

bool InternalInitializeScanner(CScannerManagerScannerItem* item);
bool InternalTerminateScanner(CScannerManagerScannerItem* item);

// The imprinter of a device whose inquiry announces one: created and asked at device open; false
// when a present imprinter does not give its information.
bool OpenImprinter(CScannerManagerScannerItem* item);
// HVStopJob's imprinter steps for a job that ran it; false with the status recorded.
bool StopImprinterForJob(CScannerManagerScannerItem* item);

// READ of the raw data (data type 0x9A) for `size` bytes into `buffer`, inside the caller's I/O
// bracket: 0, or the item's last status.
long ReadRawDataBlock(CScannerManagerScannerItem* item, void* buffer, DWORD size);
// READ of the calibration passes the device needs (data type 0x6F) into *count (may be null): 0, or
// the item's last status.
long ReadCalibrationPasses(CScannerManagerScannerItem* item, DWORD* count);
// One calibration poll: the start block (SEND 0x60) unless the model object's started flag is set,
// then READ 0x6D; *busy while the device calibrates. False, with the flag cleared, when a transfer fails.
bool PollCalibration(CScannerManagerScannerItem* item, bool* busy);
