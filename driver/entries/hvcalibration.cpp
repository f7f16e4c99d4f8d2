// The calibration-data pair of the canonical build: each call takes and releases the I/O lock.
#include "device/CScanner.h"
#include "entries/hvapi.h"
#include "os/hvobj.h"

extern "C" {

// Runs the two calibration steps, one bracket per call. The reset clears blCalibrationDataOpen and
// reads the number of passes, reporting transport failures as recorded; the poll maps its failures
// to one calibration error.
HV_API long HVResetCalibrationData(DWORD /*ctrlId*/, DWORD* handle, DWORD* count) {
    EntryLog log("HVResetCalibrationData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    item->pScanner->blCalibrationDataOpen = false;
    return log.result = ReadCalibrationPasses(item, count);
}

HV_API long HVDoCalibrationData(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVDoCalibrationData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = Refuse(item, -ZEPH_CALIBRATION_ERROR);
    bool busy = false;
    // Refuse replaces the recorded status with the calibration error. The busy answer is dropped,
    // so 0 means the poll went through, not that calibration has finished.
    if (!PollCalibration(item, &busy)) return log.result = Refuse(item, -ZEPH_CALIBRATION_ERROR);
    return log.result = 0;
}

}  // extern "C"
