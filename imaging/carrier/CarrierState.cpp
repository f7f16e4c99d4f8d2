/*
 * Keeps one image status per side; other side numbers are ignored by the reset and read as 0.
 */
#include "carrier/CarrierState.h"

CfpSideState cfpSides[2] = {};

namespace {
bool ValidSide(int side) {
    return side == 0 || side == 1;
}
}  // namespace

long cfpReset(int side, long* /*plStatus*/) {
    if (ValidSide(side)) cfpSides[side] = {};
    return 0;
}

int cfpCheckImage(int side) {
    return ValidSide(side) ? cfpSides[side].imageStatus : 0;
}
