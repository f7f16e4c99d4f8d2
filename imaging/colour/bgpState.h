// Background processing: the process-wide state flag.
#pragma once

// Set while background processing holds state between calls.
extern bool bgpStateFlag;

void bgpResetBGP();
