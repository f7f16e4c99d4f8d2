// A classic-interface driver for the tests: every call succeeds and counts itself; the device is a
// feeder reported only through the scan-method bit 0x04, with 3 halftones and a pad scan count.
#include <cstring>

#include "ClassicInterface.h"

#define CLASSIC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int gCalls = 0;
}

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
// The number of calls the double has answered.
CLASSIC_EXPORT int ClassicDoubleCalls(void) {
    return gCalls;
}
