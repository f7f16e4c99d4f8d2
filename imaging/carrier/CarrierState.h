// Carrier sheet, continuous form and patch code: the process-wide state that start-up resets.
#pragma once

#include <cstdint>

struct M2SState {
    int32_t carrierSheetType;  // 0 to 63
    bool isCarrierSheet;       // the current document was recognised as a carrier sheet
};
extern M2SState m2sState;

void m2sResetM2S();
// With set > 0 stores the type (values above 63 become 0); returns the current type.
int m2sSetCarrierSheetType(int set, int type);
int m2sIsCarrierSheet();

// Continuous-form state of one side (0 front, 1 rear).
struct CfpSideState {
    int32_t imageStatus;  // 0 before the side has an image
};
extern CfpSideState cfpSides[2];

long cfpReset(int side, long* plStatus);
int cfpCheckImage(int side);

extern bool pcrBusyFlag;
void pcrSetBusyFlag();
void pcrClearBusyFlag();
