// The exported life-cycle and status functions of the classic library. Each returns a one-byte truth
// value and leaves the reason of a failure in the status words.
#include <cstring>
#include <new>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/log/ClassicLog.h"
#include "driver-classic/pipeline/BackgroundRaster.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"

using namespace classic;

namespace {

constexpr uint8_t kDataTypeLamp = 0xA0;
constexpr uint8_t kDataTypeCalibrationCommand = 0x60;
constexpr uint8_t kDataTypeCalibrationStatus = 0x6D;
constexpr uint8_t kLampReady = 1;
constexpr uint8_t kLampWarmingUp = 2;
constexpr long kInfoWarmUp = -2000;
constexpr long kBusyCalibration = -2002;

// A call that needs a device when none is selected reports what FindScanner reports.
void NoScanner(uint32_t* status, uint32_t* statusLong) {
    *status = HV_SCANNER_NOT_CONNECTED;
    *statusLong = ZEPH_NOT_FOUND_SCANNER;
}

// The status words' code for the queries: the failure, else the pending message.
uint32_t StatusCode(const std::atomic<uint32_t>& failure, const std::atomic<uint32_t>& message) {
    // Loaded once, so the value tested is the value returned even if another thread changes the
    // word in between.
    const uint32_t code = failure;
    return code != 0 ? code : message.load();
}

}  // namespace

CLASSIC_API CL_BOOL InitializeDriver(void) {
    classic::InitializeDbg();
    DbgPrintf(1, "=> InitializeDriver ");
    ResetLibraryState();
    const bool result = StartJpegPart();
    DbgPrintf(1, "<= InitializeDriver ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL TerminateDriver(void) {
    DbgPrintf(1, "=> TerminateDriver");
    // A non-zero page ends the scan job first, while the manager and the I/O object still exist.
    if (gScanning.Page() != 0) EndScanJob();
    FreeUltraSonicAreas();
    delete pManager;
    pManager = nullptr;
    // Only pManager is deleted; pIo and pScanner are just cleared, so that later entries see no
    // device instead of a stale pointer.
    pIo = nullptr;
    pScanner = nullptr;
    gBackground.Clear();
    DestroyLibrarySync();
    ClearStoredSettings();
    EndJpegPart();
    DbgPrintf(1, "<= TerminateDriver ret=%d", 1);
    classic::TerminateDbg();
    return 1;
}

// Runs the full life cycle again, so stored settings and status words are lost as well. The
// scanner is opened only after InitializeDriver succeeded; TerminateDriver's result is not needed
// because it is always 1.
CLASSIC_API CL_BOOL ResetScanner(SCANPARAMETER* /*unused*/) {
    DbgPrintf(1, "=> ResetScanner");
    TerminateDriver();
    CL_BOOL result = InitializeDriver();
    if (result) result = InitializeScanner();
    DbgPrintf(1, "<= ResetScanner ret=%d", result);
    return result;
}

// The first three pointers are ignored and may be null, as GetLastStatusCode passes them; code is
// written without a check. The result is always 1, so the caller learns of an error from the code
// alone.
CLASSIC_API CL_BOOL GetScannerStatusEx(uint8_t*, uint8_t*, uint8_t*, uint64_t* code) {
    DbgPrintf(1, "=> GetScannerStatusEx");
    const uint32_t value = StatusCode(dwStatusLong, dwMessageStatusLong);
    *code = value;
    DbgPrintf(1, "ErrorCode=%d", static_cast<int>(value));
    DbgPrintf(1, "<= GetScannerStatusEx ");
    return 1;
}

CLASSIC_API CL_BOOL GetScannerStatus(uint8_t*, uint8_t*, uint8_t*, uint8_t* code) {
    DbgPrintf(1, "=> GetScannerStatus");
    // The caller gets only the low byte of this value, while the log line shows all of it: 152
    // arrives as 152, but 256 would arrive as 0.
    const uint32_t value = StatusCode(dwStatus, dwMessageStatus);
    *code = static_cast<uint8_t>(value);
    DbgPrintf(1, "ErrorCode=%d", static_cast<int>(value));
    DbgPrintf(1, "<= GetScannerStatus ");
    return 1;
}

// Reports a failure through the two output words and leaves the library's status words alone;
// GetLastStatusCode copies them over. On success neither output word is written, so callers set
// them beforehand.
CLASSIC_API CL_BOOL Internal_GetLightStatus(uint8_t* lampState, uint32_t* status, uint32_t* statusLong) {
    DbgPrintf(1, "=> Internal_GetLightStatus");
    bool result = false;
    if (pIo == nullptr) {
        NoScanner(status, statusLong);
    } else {
        result = pIo->IoLockStart() && pIo->Read(lampState, 1, kDataTypeLamp, 0);
        if (!result) {
            *status = pIo->GetStatus();
            *statusLong = pIo->m_dwLongStatus;
        }
        pIo->IoLockEnd();
    }
    DbgPrintf(1, "<= Internal_GetLightStatus ret=%d", result);
    return result;
}

// One calibration spans several calls. A call with send non-zero takes the I/O lock and sends the
// command; while the device answers busy, the lock stays held. The following polls pass send 0 and
// rely on that lock, until a zero answer or a failure releases it.
CLASSIC_API CL_BOOL Internal_DoCalibrationData(uint8_t* busy, uint8_t send, uint32_t* status,
                                               uint32_t* statusLong) {
    if (pIo == nullptr) {
        NoScanner(status, statusLong);
        return 0;
    }
    uint8_t start[4] = {0, 0, 0, 0};
    uint8_t answer[4] = {0, 0, 0, 0};
    bool result = (send == 0 ||
                   (pIo->IoLockStart() && pIo->Send(start, sizeof start, kDataTypeCalibrationCommand, 0))) &&
                  pIo->Read(answer, sizeof answer, kDataTypeCalibrationStatus, 0);
    if (result) {
        *busy = answer[0];
        if (*busy == 0) pIo->IoLockEnd();
    } else {
        *status = pIo->GetStatus();
        *statusLong = pIo->m_dwLongStatus;
        pIo->IoLockEnd();
    }
    return result;
}

// Turns two waiting states into progress by asking the device again on each call; other codes pass
// through unchanged. It returns 1 even when the query fails, and then code holds the long status
// of that failure.
CLASSIC_API CL_BOOL GetLastStatusCode(void* /*unused*/, long* code) {
    DbgPrintf(1, "=> GetLastStatusCode");
    uint64_t last = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &last);
    long output = static_cast<long>(last);
    uint32_t status = 0, statusLong = 0;
    if (last == ZEPH_SCANNER_WARM_UP) {
        uint8_t lamp = 0;
        if (!Internal_GetLightStatus(&lamp, &status, &statusLong)) {
            *code = statusLong;
            SetStatusWords(status, statusLong);
            return 1;
        }
        // Any lamp value other than these two leaves the warm-up code as the answer and the status
        // words as they were.
        if (lamp == kLampReady) {
            output = 0;
            SetStatusWords(0, 0);
        } else if (lamp == kLampWarmingUp) {
            output = kInfoWarmUp;
        }
    } else if (last == ZEPH_NEED_CALIBRATION) {
        uint8_t busy = 0;
        // The first poll starts the calibration and later ones only ask for its state. The flag is
        // set after a successful call, so a failed start is sent again next time.
        if (!Internal_DoCalibrationData(&busy, gblCalibration_AlreadySendCmdToFW ? 0 : 1, &status,
                                        &statusLong)) {
            *code = statusLong;
            SetStatusWords(status, statusLong);
            return 1;
        }
        gblCalibration_AlreadySendCmdToFW = true;
        if (busy != 0) {
            output = kBusyCalibration;
        } else {
            output = 0;
            SetStatusWords(0, 0);
            gblCalibration_Success = true;
        }
    }
    *code = output;
    DbgPrintf(1, "Status=%d", static_cast<int>(output));
    DbgPrintf(1, "<= GetLastStatusCode ");
    return 1;
}
