#include "colour/bgpState.h"

bool bgpStateFlag = false;

void bgpResetBGP() {
    bgpStateFlag = false;
}
