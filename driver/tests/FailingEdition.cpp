// An edition whose start can be made to fail, for the driver start's failure path.
#include "FailingEdition.h"

long gEditionInitializeResult = 0;
long gEditionSetDebugModeResult = 0;
int gEditionTerminateCalls = 0;

extern "C" {
long InitializeLib(void) {
    return gEditionInitializeResult;
}
long TerminateLib(void) {
    ++gEditionTerminateCalls;
    return 0;
}
long SetDebugMode(unsigned int, char*) {
    return gEditionSetDebugModeResult;
}
}
