#include "carrier/CarrierState.h"

M2SState m2sState = {};
CfpSideState cfpSides[2] = {};
bool pcrBusyFlag = false;

namespace {
constexpr int kCarrierSheetTypes = 64;
bool ValidSide(int side) {
    return side == 0 || side == 1;
}
}  // namespace

void m2sResetM2S() {
    m2sState = {};
}

int m2sSetCarrierSheetType(int set, int type) {
    if (set > 0) m2sState.carrierSheetType = type >= 0 && type < kCarrierSheetTypes ? type : 0;
    return m2sState.carrierSheetType;
}

int m2sIsCarrierSheet() {
    return m2sState.isCarrierSheet ? 1 : 0;
}

long cfpReset(int side, long* /*plStatus*/) {
    if (ValidSide(side)) cfpSides[side] = {};
    return 0;
}

int cfpCheckImage(int side) {
    return ValidSide(side) ? cfpSides[side].imageStatus : 0;
}

void pcrSetBusyFlag() {
    pcrBusyFlag = true;
}
void pcrClearBusyFlag() {
    pcrBusyFlag = false;
}
