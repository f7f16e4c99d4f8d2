// Continuous form: the process-wide state that start-up resets.
#pragma once

#include <cstdint>

// Continuous-form state of one side (0 front, 1 rear).
struct CfpSideState {
    int32_t imageStatus;  // 0 before the side has an image
};
extern CfpSideState cfpSides[2];

long cfpReset(int side, long* plStatus);
int cfpCheckImage(int side);
