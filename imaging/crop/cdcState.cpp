/*
 * Keeps the engine's two instance records and one busy flag; cdcRun polls until the flag clears,
 * then sets it until cdcEndRun clears it.
 */
#include "crop/cdcState.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "debug.h"

CdcInstanceState cdcInstances[2] = {};

namespace {
volatile bool gBusy = false;
}

void cdcRun() {
    if (gBusy) {
        MDBG(1, "", "", "[%s:%d] %s Waiting...\n", LM_HERE);
        while (gBusy) usleep(10);
    }
    gBusy = true;
}

void cdcEndRun() {
    gBusy = false;
}

bool cdcIsRunning() {
    return gBusy;
}

void cdcResetCDC() {
    std::fill(std::begin(cdcInstances), std::end(cdcInstances), CdcInstanceState{});
}
