// A classic-interface driver for the tests: every call succeeds and counts itself; the device is a
// feeder reported only through the scan-method bit 0x04, with 3 halftones and a pad scan count.
#include <cstdio>
#include <cstring>
#include <string>

#include "ClassicInterface.h"

#define CLASSIC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int gCalls = 0;
std::string gSettings;  // the device-setting calls, one line each
bool gRefuse = false;   // the device-setting calls fail

CL_BOOL RecordSetting(const char* call, uint32_t value, int size, int tag) {
    char line[96];
    std::snprintf(line, sizeof line, "%s value=%u size=%d tag=%d\n", call, value, size, tag);
    gSettings += line;
    ++gCalls;
    return !gRefuse;
}
}  // namespace

CLASSIC_EXPORT CL_BOOL InitializeDriver(void) {
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL InitializeScanner(void) {
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL TerminateDriver(void) {
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL GetScannerAbility(SCANNERABILITY* a) {
    std::memset(a, 0, sizeof *a);
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL GetScannerAbilityEx(SCANNERABILITYEX* a) {
    std::memset(a, 0, sizeof *a);
    a->ADFMaxWidth = 2550;
    a->ADFMaxLength = 4200;
    a->ScanMethod = 0x04;
    a->HalftoneNum = 3;
    a->OpticalRes = 600;
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL ReadNVMData(NVMDATA* n) {
    std::memset(n, 0, sizeof *n);
    n->PadScanCount = 77;
    std::memcpy(n->SN, "CLASSIC-0001", 12);
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL GetLastStatusCode(void* /*out*/, long* code) {
    *code = 2025;
    return ++gCalls > 0;
}
CLASSIC_EXPORT CL_BOOL SetPowerSavingTime(uint16_t minutes) {
    return RecordSetting("SetPowerSavingTime", minutes, 2, 0);
}
CLASSIC_EXPORT CL_BOOL SendPowerOffTime(uint16_t minutes) {
    return RecordSetting("SendPowerOffTime", minutes, 2, 0);
}
CLASSIC_EXPORT CL_BOOL SetNVRAMValue(void* buffer, uint32_t size, uint16_t tag) {
    uint32_t value = 0;
    std::memcpy(&value, buffer, size < sizeof value ? size : sizeof value);
    return RecordSetting("SetNVRAMValue", value, static_cast<int>(size), tag);
}
// The device-setting calls so far (and forgets them); whether they are to fail from now on.
CLASSIC_EXPORT const char* ClassicDoubleSettings(void) {
    static std::string taken;
    taken = gSettings;
    gSettings.clear();
    return taken.c_str();
}
CLASSIC_EXPORT void ClassicDoubleRefuseSettings(int refuse) {
    gRefuse = refuse != 0;
}
// The number of calls the double has answered.
CLASSIC_EXPORT int ClassicDoubleCalls(void) {
    return gCalls;
}
