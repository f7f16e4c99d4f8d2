// The state of a scan job that the exported job functions, the job start, the reading thread and
// page reading share: the caller's and the device's parameters, gamma tables, batch limits, the page
// counter and cancel flag (under one lock), and the job-wide settings the job start derives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ClassicInterface.h"
#include "driver/os/hvos.h"

namespace classic {

constexpr int kGammaTables = 8;
constexpr int kGammaTableSize = 256;
constexpr int kSkewEntries = 100;

extern SCANPARAMETER gSaveScanParameter;
extern SCANPARAMETER gNewScanParameter;
extern uint8_t bGammaTable[kGammaTables][kGammaTableSize];
extern bool blGammaTableChanged;
extern BatchScanParameter gBatchScanParameter;
extern HvCriticalSection csScanningStatus;
extern uint16_t wStripColor;
extern uint16_t wTuneScanLength[4];
extern uint16_t wTuneScanDirection[4];
extern uint8_t bPaddingValues[6];
// MICR: the switch the general operation sets, and the last page's record and characters (the
// record's character pointer is never kept: GetMicrData gives the caller's own).
constexpr uint32_t kMicrCharacters = 80;
extern uint8_t bEnableMicr;
extern T_MICR_DATA PageMicrData;
extern uint8_t bMicrDataBuffer[kMicrCharacters];

// Written on the caller's thread only.
extern bool blAPJobWorking;
extern bool blStopScanHasMessage;
extern uint8_t bLastADFStatus;

// The page counter, the cancel request, the page the caller ends early and the skew queue: the
// caller's thread, DoCancel's thread and the reading thread meet here.
class ScanningStatus {
  public:
    // DoCancel: a cancel before the first page of a job is ignored.
    void Cancel();
    bool CancelRequested();
    void SetCancel(bool value);
    uint32_t Page();
    void SetPage(uint32_t page);
    // The reading thread before it feeds a sheet: waits until the caller has started caller page
    // `page` (true) or the job is cancelled or ended (false).
    bool WaitForPage(uint32_t page);
    // The caller joins the job's threads (true; no page is asked for any more, WaitForPage answers
    // false) or starts a job (false).
    void SetJoining(bool value);
    void PublishEndingPage(uint32_t page);
    // The page the caller ends early (0: none), cleared.
    uint32_t TakeEndingPage();
    // Stores a two-byte angle in the first free entry; a full queue drops its oldest entry.
    void PushSkew(const uint8_t* angle);
    void ClearSkew();
    // The oldest two bytes of the queue (0xFF 0xFF when empty); the queue moves up one entry.
    void TakeSkew(uint8_t* out);
    // Copies the queue (200 bytes).
    void Skew(uint8_t* out);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t page_ = 0;
    bool cancel_ = false;
    bool joining_ = false;
    uint32_t endingPage_ = 0;
    uint8_t skew_[2 * kSkewEntries] = {};
};
extern ScanningStatus gScanning;

// What the job start decides (written before the worker threads start, read-only while they run).
struct JobSettings {
    bool blContinuousScan = false;
    bool blContinueScanInMultiFeed = false;
    bool blContinueScanInSkewError = false;
    bool blUnlimitScanLength = false;
    bool blScanJpegModes = false;
    bool blT5EOPStyleEnabled = false;
    uint32_t DuplexModeThisJob = 0;
    uint32_t dwDeDuplexInterlaceSize = 0;
    uint32_t dwDeDuplexPadding = 0;  // bytes mode 3 pads a whole page's stream with  // bytes of one side's
                                     // unit of duplex modes 1 to 3; 0: none
    bool blDuplex = false;
    bool blDeMuxDuplex = false;
    bool blTransferDuplexTwoSide = false;
    bool blScanRearByDuplex = false;
    uint32_t dwNewBytesPerLine = 0;
    uint32_t dwBytesPerLine = 0;
    uint32_t dwScanBufferSize = 0;
    uint32_t dwMinTransferSize = 0;
    uint32_t dwDefaultIOSize = 0;
    uint64_t i64FullImageSize = 0;
    uint32_t dwPipeMemoryUsageDivider = 2;
    uint64_t i64PipeDiskModeHardLimit = 0;
    uint32_t dwBatchScanCachePageLow = 2;
    uint32_t dwBatchScanCachePageHigh = 4;
    uint64_t i64BatchScanDisableThreshold = 0;
};
extern JobSettings gJob;

// Clears the per-job state that StartScanJob and InitializeDriver reset.
void ResetJobState();

}  // namespace classic
