// Patch code: the process-wide state that start-up resets.
#pragma once

extern bool pcrBusyFlag;
void pcrSetBusyFlag();
void pcrClearBusyFlag();
