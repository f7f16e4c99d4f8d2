/*
 * Holds a plain flag, not a count: one reset undoes several starts.
 */
#include "colour/bgpState.h"

bool bgpStateFlag = false;

void bgpStartBGP() {
    bgpStateFlag = true;
}

void bgpResetBGP() {
    bgpStateFlag = false;
}
