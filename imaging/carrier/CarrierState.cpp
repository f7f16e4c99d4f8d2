#include "carrier/CarrierState.h"

bool pcrBusyFlag = false;

void pcrSetBusyFlag() {
    pcrBusyFlag = true;
}
void pcrClearBusyFlag() {
    pcrBusyFlag = false;
}
