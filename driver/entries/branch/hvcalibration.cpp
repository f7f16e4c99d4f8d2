// The calibration-data pair of the branch build's second registration: one calibration run holds the
// I/O lock from HVResetCalibrationData until the poll that finishes or fails.
#include "device/CScanner.h"
#include "entries/hvapi.h"
#include "os/hvobj.h"
#include "transport/IoObject.h"

extern "C" {

HV_API long HVResetCalibrationData(DWORD /*ctrlId*/, DWORD* handle, DWORD* count) {
    EntryLog log("HVResetCalibrationData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (!item->pIoObject->IoLockStart()) {
        RecordTransportStatus(item);
        return log.result = LastStatusOf(item);
    }
    // The lock stays taken for the polls; the started flag keeps its value.
    return log.result = ReadCalibrationPasses(item, count);
}

HV_API long HVDoCalibrationData(DWORD /*ctrlId*/, DWORD* handle) {
    EntryLog log("HVDoCalibrationData", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    bool busy = false;
    if (!PollCalibration(item, &busy)) {
        item->pIoObject->IoLockEnd();
        return log.result = Refuse(item, -ZEPH_CALIBRATION_ERROR);
    }
    if (!busy) {
        item->pScanner->blCalibrationDataOpen = false;
        item->pIoObject->IoLockEnd();
    }
    return log.result = 0;
}

}  // extern "C"
