// Background processing: the process-wide state flag.
#pragma once

// Set while background processing holds state between calls.
extern bool bgpStateFlag;

// Set at the start of a background-processing call, cleared at its end and at start-up and shut-down.
void bgpStartBGP();
void bgpResetBGP();
