// Crop-and-deskew engine: the core of the entry layer (reset, background diff steps, defaults).
#pragma once

// Background diff steps of one side, added to the measured background differences.
struct CDCBgSteps {
    int nLumDiffStep;
    int nLumVDiffStep;
    int nBlackLumDiffStep;
    int nBlackLumVDiffStep;
    int nChrDiffStep;
};

// Resets the selected instance and selects instance 0; returns 1.
int LMResetCDC();
// Stores the side's steps (0 front, other rear), each clamped to its range.
void LMCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                           int nBlackLumVDiffStep, int nChrDiffStep);
const CDCBgSteps& cdcGetBgSteps(int side);
void LMCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor);
// The last measured skew angle of the selected instance's current side.
double LMGetSkewedAngle();
