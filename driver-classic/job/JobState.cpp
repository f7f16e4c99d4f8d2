/*
 * Defines the data a scan job's threads share, and the lock-protected page, cancel and skew state
 * they meet on. Each ScanningStatus method takes the same mutex, and a change to the page, the
 * cancel flag or the joining flag also wakes WaitForPage. The skew queue keeps no count: an entry
 * whose first byte is 0xFF is free. Its array starts as zeros, which read as used entries, so
 * ClearSkew has to run before the first PushSkew; ResetJobState does that.
 */
#include "driver-classic/job/JobState.h"

#include <cstring>

namespace classic {

SCANPARAMETER gSaveScanParameter;
SCANPARAMETER gNewScanParameter;
uint8_t bGammaTable[kGammaTables][kGammaTableSize];
bool blGammaTableChanged = false;
BatchScanParameter gBatchScanParameter;
HvCriticalSection csScanningStatus;
uint16_t wStripColor = 0;
uint16_t wTuneScanLength[4] = {};
uint16_t wTuneScanDirection[4] = {};
uint8_t bPaddingValues[6] = {0xDC, 0xDC, 0xDC, 0xDC, 0xDC, 0xDC};
uint8_t bEnableMicr = 0;
T_MICR_DATA PageMicrData = {};
uint8_t bMicrDataBuffer[kMicrCharacters] = {};
bool blAPJobWorking = false;
bool blStopScanHasMessage = false;
uint8_t bLastADFStatus = 0;
ScanningStatus gScanning;
JobSettings gJob;

void ScanningStatus::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (page_ != 0) cancel_ = true;
    changed_.notify_all();
}

bool ScanningStatus::CancelRequested() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_;
}

void ScanningStatus::SetCancel(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = value;
    changed_.notify_all();
}

uint32_t ScanningStatus::Page() {
    std::lock_guard<std::mutex> lock(mutex_);
    return page_;
}

void ScanningStatus::SetPage(uint32_t page) {
    std::lock_guard<std::mutex> lock(mutex_);
    page_ = page;
    changed_.notify_all();
}

bool ScanningStatus::WaitForPage(uint32_t page) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the lock before sleeping, so a page set earlier is not missed:
    // with page_ at 3, a wait for page 2 returns at once.
    changed_.wait(lock, [&] { return cancel_ || joining_ || page_ >= page; });
    // Cancel and joining outrank the page: even when the page has been reached, either flag gives
    // false.
    return !cancel_ && !joining_;
}

void ScanningStatus::SetJoining(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    joining_ = value;
    changed_.notify_all();
}

void ScanningStatus::PublishEndingPage(uint32_t page) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No wake-up here, because WaitForPage does not look at the ending page.
    endingPage_ = page;
}

uint32_t ScanningStatus::TakeEndingPage() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t page = endingPage_;
    endingPage_ = 0;
    return page;
}

void ScanningStatus::PushSkew(const uint8_t* angle) {
    std::lock_guard<std::mutex> lock(mutex_);
    int i = 0;
    while (i < kSkewEntries && skew_[2 * i] != 0xFF) ++i;
    if (i == kSkewEntries) {
        // Entries 1 to 99 move down one place and the new angle goes into bytes 198 and 199.
        memmove(skew_, skew_ + 2, sizeof skew_ - 2);
        i = kSkewEntries - 1;
    }
    skew_[2 * i] = angle[0];
    skew_[2 * i + 1] = angle[1];
}

void ScanningStatus::ClearSkew() {
    std::lock_guard<std::mutex> lock(mutex_);
    memset(skew_, 0xFF, sizeof skew_);
}

void ScanningStatus::TakeSkew(uint8_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out[0] = skew_[0];
    out[1] = skew_[1];
    memmove(skew_, skew_ + 2, sizeof skew_ - 2);
    // The move leaves a second copy of the last entry behind; marking it free keeps a full queue
    // from returning that angle twice.
    skew_[sizeof skew_ - 2] = 0xFF;
    skew_[sizeof skew_ - 1] = 0xFF;
}

void ScanningStatus::Skew(uint8_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    memcpy(out, skew_, sizeof skew_);
}

void ResetJobState() {
    memset(&gNewScanParameter, 0, sizeof gNewScanParameter);
    blAPJobWorking = false;
    blStopScanHasMessage = false;
    blGammaTableChanged = false;
    gScanning.SetPage(0);
    gScanning.SetCancel(false);
    // Called only for its side effect of zeroing the ending page.
    gScanning.TakeEndingPage();
    gScanning.ClearSkew();
    // Restores the declared defaults, which are not all zero: dwPipeMemoryUsageDivider goes back
    // to 2, for example.
    gJob = JobSettings{};
}

}  // namespace classic
