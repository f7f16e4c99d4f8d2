// The imprinter entries: its abilities and the settings of what it prints.
#include <cstring>

#include "device/CImprinter.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "entries/hvapi.h"
#include "log/dbg.h"
#include "transport/IoObject.h"

namespace {

// Finds a scanner's imprinter, reads out its abilities, sends it the caller's print settings and
// stops it after a job. OpenImprinter comes first: it fills item->pImprinter and leaves the object
// there even when no imprinter was found. The other functions therefore go through ImprinterOf,
// which gives null unless the object exists and blPresent is set. The two exported entries answer
// that null with an error, while StopImprinterForJob takes it as nothing to do. Failed exchanges
// are reported through the status recorded in the item.
CImprinter* ImprinterOf(CScannerManagerScannerItem* item) {
    return item != nullptr && item->pImprinter != nullptr && item->pImprinter->blPresent ? item->pImprinter
                                                                                         : nullptr;
}

void LogParameter(const ImprinterParameter& p) {
    DbgPrintf(1, " ImprinterParameter.EnableCounter = %d", p.EnableCounter);
    DbgPrintf(1, " ImprinterParameter.EnablePrintImage = %d", p.EnablePrintImage);
    DbgPrintf(1, " ImprinterParameter.CounterLength = %d", p.CounterLength);
    DbgPrintf(1, " ImprinterParameter.DigitNumberDirection = %d", p.DigitNumberDirection);
    DbgPrintf(1, " ImprinterParameter.dwCounterStartValue = %d", static_cast<int>(p.dwCounterStartValue));
    DbgPrintf(1, " ImprinterParameter.dwCounterYPosition = %d", static_cast<int>(p.dwCounterYPosition));
    DbgPrintf(1, " ImprinterParameter.dwPrintImageYPosition = %d", static_cast<int>(p.dwPrintImageYPosition));
    DbgPrintf(1, " ImprinterParameter.dwPrintImageSize = %d", static_cast<int>(p.dwPrintImageSize));
    DbgPrintf(1, " ImprinterParameter.DateTimeType = %d", p.DateTimeType);
    DbgPrintf(1, " ImprinterParameter.DateTimeSeparateSymbolDirection = %d",
              p.DateTimeSeparateSymbolDirection);
    DbgPrintf(1, " ImprinterParameter.dwDateTimeYPosition = %d", static_cast<int>(p.dwDateTimeYPosition));
    DbgPrintf(1, " ImprinterParameter.EnableMultiPagesSetting = %d", p.EnableMultiPagesSetting);
    DbgPrintf(1, " ImprinterParameter.dwMultiPagesSettingSize = %d",
              static_cast<int>(p.dwMultiPagesSettingSize));
}

// A present imprinter with the caller's pre-fire request prints the end-of-print block once at once.
bool PrimeForPrefire(CScannerManagerScannerItem* item, CImprinter* imprinter) {
    // The request is read from the scan parameters HVSetParameter stored, so that entry has to run
    // before HVSetImprinterParameter for the bit to be seen.
    SCANPARAMETER_UNION stored;
    item->pScanner->GetAPScanParameter(&stored);
    const SCANPARAMETER_VER200& p = stored.Ver200;
    const bool prefire = (p.ExtParam0 & 0x4000) != 0;
    // Bit 0x4000 counts just for scan methods 1, 4 and 5. With ExtParam0 = 0x4000 and method 2 the
    // result is true and nothing is sent.
    if (!prefire || (p.ScanMethod != 1 && p.ScanMethod != 4 && p.ScanMethod != 5)) return true;
    // The head is on while the block goes out, then head and motor are switched off. The first
    // step that fails ends the chain with false.
    return imprinter->EnableImprinterHead() && imprinter->SendEndOfPrint() &&
           imprinter->DisableImprinterHead() && imprinter->StopImprinterMotor(true);
}

}  // namespace

bool OpenImprinter(CScannerManagerScannerItem* item) {
    delete item->pImprinter;
    item->pImprinter = new CImprinter(item->pIoObject);
    CImprinter* imprinter = item->pImprinter;
    imprinter->FindImprinter();
    imprinter->CheckImprinterHead();
    // A missing imprinter is no failure: its information is asked for just when one was found, and
    // that request alone can turn the result to false.
    if (imprinter->blPresent && !imprinter->GetImprinterInfo(nullptr)) {
        RecordTransportStatus(item);
        return false;
    }
    return true;
}

bool StopImprinterForJob(CScannerManagerScannerItem* item) {
    CImprinter* imprinter = ImprinterOf(item);
    if (imprinter == nullptr) return true;
    SCANPARAMETER_UNION stored;
    item->pScanner->GetAPScanParameter(&stored);
    IoBracket bracket(item);
    if (!bracket.Started()) return false;
    if (!imprinter->StopForJob(stored.Ver200.ScanMethod, stored.Ver200.ExtParam0)) {
        RecordTransportStatus(item);
        return false;
    }
    return true;
}

extern "C" {

HV_API long HVGetImprinterAbility(DWORD /*ctrlId*/, DWORD* handle, void** ability) {
    EntryLog log("HVGetImprinterAbility", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    CImprinter* imprinter = ImprinterOf(item);
    if (imprinter == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (ability == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    // A null *ability asks for a block from pMemManager. A block the caller brings is filled as it
    // is, so it must hold kImprinterAbilitySize bytes.
    if (*ability == nullptr) {
        *ability = pMemManager != nullptr ? pMemManager->NewMem(kImprinterAbilitySize) : nullptr;
        if (*ability == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "imprinter ability");
            return log.result = Refuse(item, -ZEPH_ALLOCATE_MEMORY_FAILED);
        }
    }
    imprinter->FillAbility(static_cast<uint8_t*>(*ability));
    return log.result = 0;
}

HV_API long HVSetImprinterParameter(DWORD /*ctrlId*/, DWORD* handle, ImprinterParameter* parameter,
                                    void* digitFont, void* printImage, void* dateFont, void* multiPages) {
    EntryLog log("HVSetImprinterParameter", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    CImprinter* imprinter = ImprinterOf(item);
    if (imprinter == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (parameter == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    IoBracket bracket(item);
    if (!bracket.Started()) return log.result = LastStatusOf(item);
    // The old settings go first, so that what TakeParameter accepts is not mixed with them.
    imprinter->ClearFeatures();
    imprinter->ClearAllData();
    ImprinterParameter p;
    memcpy(&p, parameter, sizeof p);
    LogParameter(p);
    long result = imprinter->TakeParameter(
        p, static_cast<const uint8_t*>(digitFont), static_cast<const uint8_t*>(printImage),
        static_cast<const uint8_t*>(dateFont), static_cast<const uint8_t*>(multiPages));
    // The priming runs after the settings have gone to the device, and a failure of either is
    // handled the same way.
    if (result == 0 && (!imprinter->InternalSetImprinterParameter() || !PrimeForPrefire(item, imprinter))) {
        RecordTransportStatus(item);
        result = LastStatusOf(item);
        // A failed exchange that left the status at 0 would otherwise be reported as success.
        if (result == 0) result = -ZEPH_SCANNER_CONNECT_FAILED;
    }
    // On an error the emptied settings are sent as well, so that the device is not left with part
    // of the new ones. The outcome of that sending is ignored and the first error is returned.
    if (result != 0) {
        imprinter->ClearFeatures();
        imprinter->ClearAllData();
        imprinter->InternalSetImprinterParameter();
        Refuse(item, result);
    }
    return log.result = result;
}

}  // extern "C"
