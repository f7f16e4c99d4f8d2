// The ability entries: both records from the stored INQUIRY block (page 0) or from another page.
#include <cstring>

#include "ClassicInterface.h"
#include "driver-classic/device/Ability.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/DeviceCall.h"
#include "driver/log/dbg.h"

using namespace classic;

namespace {

// The block the records are built from: the stored one, or INQUIRY page `page`.
bool AbilityBlock(uint8_t page, uint8_t* block) {
    // RunOnDevice's result becomes the result of both ability entries: true after the copy for
    // page 0, otherwise whatever the INQUIRY returned.
    return RunOnDevice([page, block](IoObject& io) {
        if (page != 0) return io.Inquiry(block, kInquirySize, page);
        // Page 0 sends no command. It copies what ReadInquiry stored when the scanner was opened,
        // so it describes the device selected last.
        memcpy(block, InquiryData, kInquirySize);
        return true;
    });
}

}  // namespace

CLASSIC_API CL_BOOL GetLogicalScannerAbility(SCANNERABILITY* ability, uint8_t page) {
    DbgPrintf(1, "=> GetLogicalScannerAbility");
    // Cleared before the block is fetched, so a failed call leaves an all-zero record. The memset
    // comes ahead of every check, so `ability` must not be null.
    memset(ability, 0, sizeof *ability);
    uint8_t block[kInquirySize] = {};
    const bool result = AbilityBlock(page, block);
    if (result) {
        InquiryToScannerAbility(block, ability);
        ApplyFormalName(ability, NvmScanner);
    }
    DbgPrintf(1, "<= GetLogicalScannerAbility ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL GetLogicalScannerAbilityEx(SCANNERABILITYEX* ability, uint8_t page) {
    DbgPrintf(1, "=> GetLogicalScannerAbilityEx");
    memset(ability, 0, sizeof *ability);
    uint8_t block[kInquirySize] = {};
    const bool result = AbilityBlock(page, block);
    if (result) {
        InquiryToScannerAbilityEx(block, ability);
        // The name is applied after the conversion has filled the record, and it draws on
        // NvmScanner, which InternalInitializeScanner read or zeroed at opening.
        ApplyFormalName(ability, NvmScanner);
        ApplyPortNames(ability, pIo->m_szPortType, pIo->m_szPortAddress);
    }
    DbgPrintf(1, "<= GetLogicalScannerAbilityEx ret=%d", result);
    return result;
}

// Page 0 makes this the stored-block form.
CLASSIC_API CL_BOOL GetScannerAbility(SCANNERABILITY* ability) {
    return GetLogicalScannerAbility(ability, 0);
}

CLASSIC_API CL_BOOL GetScannerAbilityEx(SCANNERABILITYEX* ability) {
    return GetLogicalScannerAbilityEx(ability, 0);
}
