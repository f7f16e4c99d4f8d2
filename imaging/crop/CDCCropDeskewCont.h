// Crop-and-deskew engine: the entry layer (busy flag, one-shot modes, per-side settings, reset) and
// the instance selector with its record accessors.
#pragma once

#include "crop/CDCInfoSettings.h"

// Waits until no run holds the engine, then holds it (one atomic test-and-set).
void cdcRun();
// Releases the engine, whoever holds it.
void cdcEndRun();
bool cdcIsRunning();

void cdcSetPageMode(int mode);
int cdcGetPageMode();
void cdcSetSwitchBgMode(int mode);
int cdcGetSwitchBgMode();

// Bad-pixel settings of a side (0 front, any other rear).
void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptiveMode, int nRegionThr);
void cdcStoreBadPixelsSettings(int side, int adaptive, int thr);
int cdcGetBadPixelsAdaptiveMode(int side);
uint8_t cdcGetBadPixelsRegionThr(int side);

void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep);

// Resets the selected instance, selects instance 0 and clears the engine-wide settings.
void cdcResetCDC();

// Instance 0 serves the page path, 1 the carrier-sheet path.
void cdcSelectInstance(int instance);
int cdcSelectedInstance();
CDCBackgroundInfo* cdcGetBackgroundInfo();
CDCInputInfo* cdcGetInputInfo();
CDCInfo* cdcGetCDCInfo();
CDCDocInfo* cdcGetDocInfo();
CDCOutputInfo* cdcGetOutputInfo();

int cdcGetIDCardBackground(int* out);
void cdcSetIDCardBackground(int flag, int value);
void cdcResetIDCardBackground();
void cdcGetWBSteps(int* cb, int* cr);
void cdcSetWBSteps(int cb, int cr);
void cdcResetWBSteps();
