// The special-paper entry points' test seams.
#pragma once

#include "carriersheet/CDCSMergeTwoSides.h"

// The merge module's arguments of the last Merge2Side that reached it.
const M2SMergeArgs& IntLastMergeArgs();
// ContFormPaper's disable-cutting flag of a side (0 front, 1 rear).
int IntContFormDisableCutting(int side);
