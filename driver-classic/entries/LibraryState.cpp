/*
 * Puts the library's shared job, gamma and status data back to their starting values on each
 * reset, but builds the synchronisation objects only when they do not yet exist. A file-local flag
 * ties the two functions together: the reset sets it after creation and the destroy clears it, so
 * a repeated call of either leaves the objects alone.
 */
#include "driver-classic/entries/LibraryState.h"

#include <cstring>

#include "driver-classic/job/StatusWords.h"

namespace classic {

bool gblCalibration_AlreadySendCmdToFW = false;
bool gblCalibration_Success = false;
HvCondition condBackgroundComplete;
HvMutex mutexBackgroundVars;

namespace {
bool g_blSyncCreated = false;
}

void ResetLibraryState() {
    memset(&gSaveScanParameter, 0, sizeof gSaveScanParameter);
    // Each gamma table becomes the identity curve: entry 100 holds 100.
    for (auto& table : bGammaTable) {
        for (int i = 0; i < kGammaTableSize; ++i) table[i] = static_cast<uint8_t>(i);
    }
    ClearStatusWords();
    memset(bMicrDataBuffer, 0, sizeof bMicrDataBuffer);
    memset(&PageMicrData, 0, sizeof PageMicrData);
    memset(&gBatchScanParameter, 0, sizeof gBatchScanParameter);
    ClearStoredSettings();
    gblCalibration_AlreadySendCmdToFW = false;
    gblCalibration_Success = false;
    ResetJobState();
    // A second InitializeDriver without TerminateDriver keeps the objects it made first.
    if (g_blSyncCreated) return;
    InitialInvalidHvCondition(&condBackgroundComplete);
    CreateHvCondition(&condBackgroundComplete);
    InitialInvalidHvMutex(&mutexBackgroundVars);
    CreateHvMutex(&mutexBackgroundVars);
    InitialInvalidHvCriticalSection(&csScanningStatus);
    CreateHvCriticalSection(&csScanningStatus);
    g_blSyncCreated = true;
}

void DestroyLibrarySync() {
    if (!g_blSyncCreated) return;
    // Destroyed in the reverse order of their creation.
    DestroyHvCriticalSection(&csScanningStatus);
    DestroyHvMutex(&mutexBackgroundVars);
    DestroyHvCondition(&condBackgroundComplete);
    g_blSyncCreated = false;
}

}  // namespace classic
