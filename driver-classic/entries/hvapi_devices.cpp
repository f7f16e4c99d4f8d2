// The device list and selection entries and the opening of the selected scanner: INQUIRY into the
// stored block, date and time, accessory state, non-volatile block, endorser and ultrasonic state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/DeviceCall.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/log/ClassicLog.h"
#include "driver/log/dbg.h"

using namespace classic;

namespace {

constexpr uint32_t kInquiryAsked = 166;
constexpr uint8_t kDataTypeDateTime = 0xA8;
constexpr uint8_t kDataTypeAccessory = 0x64;

// False while no scanner is selected, so callers may ask for a feature without testing pScanner
// themselves.
bool Feature(Device_Features n) {
    return pScanner != nullptr && pScanner->GetFeature(n);
}

// INQUIRY of 166 bytes (165 with feature 42 after a failure); the 166th byte is dropped.
bool ReadInquiry(IoObject& io) {
    // Starts zeroed and is copied to InquiryData even when both reads fail, so the stored block
    // never keeps the answer of a previously opened scanner.
    uint8_t block[kInquiryAsked] = {};
    bool ok = io.Inquiry(block, kInquiryAsked);
    // The shorter request is a second try, made only when the first one failed and the model has
    // feature 42. Other models fail on the first error.
    if (!ok && Feature(42)) ok = io.Inquiry(block, kInquirySize);
    memcpy(InquiryData, block, kInquirySize);
    return ok;
}

bool SendDateTime(IoObject& io) {
    DbgPrintf(1, "=> Internal_SendDateTime");
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. The year takes four
    // bytes, high byte first: 2025 is 0x7E9 and goes out as 00 00 07 E9, followed by month, day,
    // hour, minute and second in local time.
    const uint32_t year = static_cast<uint32_t>(local.tm_year + 1900);
    uint8_t data[9] = {static_cast<uint8_t>(year >> 24),       static_cast<uint8_t>(year >> 16),
                       static_cast<uint8_t>(year >> 8),        static_cast<uint8_t>(year),
                       static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_mday),
                       static_cast<uint8_t>(local.tm_hour),    static_cast<uint8_t>(local.tm_min),
                       static_cast<uint8_t>(local.tm_sec)};
    if (!io.Send(data, sizeof data, kDataTypeDateTime, 0)) return false;
    DbgPrintf(1, "<= Internal_SendDateTime ret=%d", 1);
    return true;
}

bool ReadAccessoryState(IoObject& io) {
    if (!io.Read(bAccessoriyState, sizeof bAccessoriyState, kDataTypeAccessory, 0)) return false;
    // 0xA8 selects bits 7, 5 and 3 of INQUIRY byte 62. When the scanner reports none of them, bit
    // 0 of the accessory state is forced on, whatever the device answered. This needs InquiryData
    // to be current, so ReadInquiry must have run first.
    if ((bAccessoriyState[0] & 1) == 0 && (InquiryData[62] & 0xA8) == 0) bAccessoriyState[0] |= 1;
    return true;
}

bool ReadEndorser(IoObject& io) {
    bImprinterStatus = io.GetImprinterStatus();
    bEndorserStatus = io.GetEndorserStatus();
    // Any endorser status other than 1 ends the step successfully, because a scanner without that
    // state must still open. Both status globals are already set by then.
    if (bEndorserStatus != 1) return true;
    // A ten-byte READ command: byte 2 is the data type and bytes 6 to 8 the transfer length, here
    // 0x80, or 128 bytes.
    uint8_t read[10] = {0x28, 0, 0x69, 0, 0, 0, 0, 0, 0x80, 0};
    if (!io.EndorserInquiry(EndorserInquiryData, sizeof EndorserInquiryData) ||
        !io.EndoserDoIo(read, NvmEndorser, sizeof NvmEndorser, 0))
        return false;
    if (bImprinterStatus == 0) return true;
    const uint8_t* v = EndorserInquiryData + 32;
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    // Accepts only the form digit, point, digit, digit. "1.23" gives 100 * 1 + 10 * 2 + 3 = 123.
    // With other text wImprinterVersion keeps its former value, and opening goes on.
    if (digit(v[0]) && v[1] == '.' && digit(v[2]) && digit(v[3]))
        wImprinterVersion = static_cast<uint16_t>(100 * (v[0] - '0') + 10 * (v[2] - '0') + (v[3] - '0'));
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const unsigned year = static_cast<unsigned>(local.tm_year + 1900);
    // The matching SEND command. Its length byte, 0x07, must agree with the size of `data`. The
    // year takes only two bytes here, not the four SendDateTime uses, so the two layouts can't be
    // shared.
    uint8_t send[10] = {0x2A, 0, 0x48, 0, 0, 0, 0, 0, 0x07, 0};
    uint8_t data[7] = {static_cast<uint8_t>(year >> 8),        static_cast<uint8_t>(year),
                       static_cast<uint8_t>(local.tm_mon + 1), static_cast<uint8_t>(local.tm_mday),
                       static_cast<uint8_t>(local.tm_hour),    static_cast<uint8_t>(local.tm_min),
                       static_cast<uint8_t>(local.tm_sec)};
    return io.EndoserDoIo(send, data, 0, sizeof data);
}

bool SetUpUltraSonicSensors() {
    // The old areas go first, while the array pointer still refers to them. The pointer may be
    // replaced below, after which they could no longer be reached.
    FreeUltraSonicAreas();
    if ((InquiryData[128] & 1) == 0) {
        bUltraSonicSensorCount = 0;
        return true;
    }
    // Bit 0 of byte 128 says that sensors exist, so a zero count in byte 147 is taken as one
    // sensor.
    bUltraSonicSensorCount = InquiryData[147] != 0 ? InquiryData[147] : 1;
    // The array is made only when bit 2 of byte 133 is set. calloc leaves each slot null, which
    // SendUltraSonicConcernArea reads as "no record yet for this sensor".
    if (InquiryData[133] & 0x04) {
        ppUltraSonicConcernAreaParameterArray =
            static_cast<void**>(calloc(bUltraSonicSensorCount, sizeof(void*)));
        if (ppUltraSonicConcernAreaParameterArray == nullptr) throw std::bad_alloc();
    }
    return true;
}

bool InternalInitializeScanner() {
    return RunOnDevice([](IoObject& io) {
        // Must come first: the steps below test bits of InquiryData, and would otherwise decide
        // from the previous scanner's block. Each optional step needs both the model's feature and
        // the device's own bit; a step that does not apply is skipped without failing the opening.
        if (!ReadInquiry(io)) return false;
        if (Feature(59) && (InquiryData[157] & 1) && !SendDateTime(io)) return false;
        if (Feature(46) && (InquiryData[93] & 0x80) && !ReadAccessoryState(io)) return false;
        // With feature 40 the non-volatile block is not read. It is zeroed instead, so no values
        // of an earlier scanner remain in NvmScanner.
        if (Feature(40)) {
            memset(&NvmScanner, 0, sizeof NvmScanner);
        } else if (!ReadNVMDataInternal(&NvmScanner)) {
            return false;
        }
        if (!ReadEndorser(io) || !SetUpUltraSonicSensors()) return false;
        // The same three resets as in StartScanJob: what was sent to the former device does not
        // count for this one.
        blHadSendScanParameter = false;
        blHadSendGammaTable = false;
        memset(&gFirmwareScanParameter, 0, sizeof gFirmwareScanParameter);
        return true;
    });
}

bool FindScanner() {
    DbgPrintf(1, "=>FindScanner");
    // A name left by SelectDevice has priority; an empty one means the default scanner. Success is
    // judged only by both pointers being set, which is why InitializeScanner clears them
    // beforehand.
    if (szTargetDeviceName[0] != '\0') {
        pManager->GetScannerData(&pIo, &pScanner, szTargetDeviceName);
    } else {
        pManager->GetDefaultScannerData(&pIo, &pScanner);
    }
    const bool found = pIo != nullptr && pScanner != nullptr;
    if (!found) {
        DbgPrintf(1, "blQuirraCheck=%d", blQuirraCheck);
        // The flag is used up by one failed search: that search reports busy, and the next one
        // reports a missing scanner unless the flag was set again.
        if (blQuirraCheck != 0) {
            blQuirraCheck = 0;
            dwStatusLong = ZEPH_SCANNER_BUSY;
        } else {
            SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
        }
    }
    DbgPrintf(1, "<=FindScanner ret=%d", found);
    return found;
}

// The supported devices: one entry per row of the build's table.
bool SupportedDevices(DeviceInformation** list, uint32_t* count) {
    uint32_t rows = 0;
    while (DeviceConfigurationArray[rows].LinkType != kLinkTypeNone) ++rows;
    // An empty table is a success that leaves the outputs alone. GetDeviceList has already set
    // them to null and 0.
    if (rows == 0) return true;
    // Taken from calloc because the caller gives the list back through DestroyDeviceList, which
    // uses free. An array from new would not match.
    auto* array = static_cast<DeviceInformation*>(calloc(rows, sizeof(DeviceInformation)));
    if (array == nullptr) return false;
    for (uint32_t i = 0; i < rows; ++i) {
        HvDrvDeviceInformation record{};
        record.Description = DeviceConfigurationArray[i].Description;
        record.LinkType = DeviceConfigurationArray[i].LinkType;
        ToDeviceInformation(record, &array[i]);
    }
    *list = array;
    *count = rows;
    return true;
}

}  // namespace

CLASSIC_API CL_BOOL InitializeScanner(void) {
    DbgPrintf(1, "=> InitializeScanner");
    bool result = false;
    try {
        pIo = nullptr;
        pScanner = nullptr;
        if (pManager != nullptr) {
            pManager->RefreshData();
        } else {
            pManager = new CScannerManager();
        }
        // The short circuit keeps InternalInitializeScanner from running without a device. If it
        // fails, pIo and pScanner stay set.
        result = FindScanner() && InternalInitializeScanner();
    } catch (const std::bad_alloc&) {
        SetStatusWords(HV_ALLOCATE_MEMORY_FAILED, ZEPH_ALLOCATE_MEMORY_FAILED);
    }
    DbgPrintf(1, "<= InitializeScanner ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL GetDeviceList(void** list, uint32_t* count, uint32_t mode) {
    // The log is opened only for this call if nobody has opened it yet, and only then closed again
    // at the end, so a log already in use stays open.
    const bool openedLog = !blDebugInitialized;
    if (openedLog) classic::InitializeDbg();
    DbgPrintf(1, "=> GetDeviceList ");
    DeviceInformation* records = nullptr;
    *count = 0;
    try {
        if (mode == 0 && pManager != nullptr) {
            pManager->GetDeviceInformationArray(&records, count);
        } else if (mode == 0) {
            // A temporary manager lists the devices without setting pManager. That matters because
            // SelectDevice takes a null pManager as "not initialised yet" and then just stores the
            // name.
            CScannerManager attached;
            attached.GetDeviceInformationArray(&records, count);
        } else if (mode == 1 && !SupportedDevices(&records, count)) {
            *count = 0;
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure gives an empty list, and the call still returns 1. Callers
        // therefore have to look at the count, as they do for an unknown mode.
        free(records);
        records = nullptr;
        *count = 0;
    }
    *list = records;
    DbgPrintf(1, "<= GetDeviceList ret=%d", 1);
    if (openedLog) classic::TerminateDbg();
    return 1;
}

CLASSIC_API CL_BOOL DestroyDeviceList(void* list) {
    free(list);
    return 1;
}

CLASSIC_API CL_BOOL SelectDevice(const char* name) {
    DbgPrintf(1, "=> SelectDevice  Name=%s", name != nullptr ? name : "");
    bool result = true;
    if (pManager == nullptr) {
        // Before InitializeScanner the name is only kept, without looking for the device, so the
        // result is true even for a name that doesn't exist. FindScanner uses it later. A null
        // name is stored as empty and selects the default scanner.
        snprintf(szTargetDeviceName, sizeof szTargetDeviceName, "%s", name != nullptr ? name : "");
    } else {
        IoObject* io = nullptr;
        CScanner* scanner = nullptr;
        pManager->GetScannerData(&io, &scanner, name);
        if (io == nullptr || scanner == nullptr) {
            SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
            result = false;
        } else if (io != pIo || scanner != pScanner) {
            // Reached only when the found pair differs from the current one, so selecting the open
            // device again does not repeat the opening commands. The globals and the stored name
            // change only after the lookup succeeded; an unknown name leaves the present selection
            // in force.
            pIo = io;
            pScanner = scanner;
            snprintf(szTargetDeviceName, sizeof szTargetDeviceName, "%s", name != nullptr ? name : "");
            result = InternalInitializeScanner();
        }
    }
    DbgPrintf(1, "<= SelectDevice ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL GetOperatingDeviceName(char* output, unsigned length) {
    DbgPrintf(1, "=> GetOperatingDeviceName");
    if (length > 0) {
        memset(output, 0, length);
        char name[sizeof HvDrvDeviceInformation::szDeviceName] = {};
        if (pManager != nullptr) pManager->FillDeviceName(pIo, pScanner, name);
        // Copies the smaller of the two sizes and puts the terminator in the last copied byte.
        // With length 8 the caller gets at most seven characters and a null. Length 0 never gets
        // here, so n - 1 cannot wrap.
        const size_t n = length < sizeof name ? length : sizeof name;
        memcpy(output, name, n);
        output[n - 1] = '\0';
        DbgPrintf(1, "OperatingDeviceName ret=%s", output);
    }
    DbgPrintf(1, "<= GetOperatingDeviceName ret=%d", 1);
    return 1;
}
