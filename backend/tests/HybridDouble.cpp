// A driver exporting the HV start entry and classic names: it must be driven as an HV driver.
#include "ClassicInterface.h"

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

DOUBLE_EXPORT long HVInitializeDriver(unsigned /*ctrlId*/) {
    return 0;
}
DOUBLE_EXPORT CL_BOOL InitializeDriver(void) {
    return 1;
}
DOUBLE_EXPORT CL_BOOL ReadNVMData(NVMDATA* /*n*/) {
    return 1;
}
