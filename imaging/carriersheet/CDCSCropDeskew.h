// Crop and deskew inside a recognised carrier sheet, on the analysis record of engine instance 1.
#pragma once

struct CDCInfo;

// Forgets the front's result kept for a rear that refers to it.
void cdcsResetCSCrop();
// Finds the document below the sheet's pattern; *pMargin the sheet left below it (inches). 1, 2 too
// small, -6 no edge buffer, -9 no memory, or a failing engine step.
int cdcsCSCropDeskew(double* pMargin, int nIsRearSide, int nIsDuplex, int nIsA5, double dSideRange,
                     double dPtnHeight, int nIsMergeMode, int nIsSheet, int nIsBlackSheet,
                     int nIsNotTopAligned, int nCSLeftX, int nCSLeftY, int nCSRightX, int nCSRightY,
                     int nCSRearShiftX);
// Dark-border cut, extra crop, size check, widening and the corners at full resolution; a rear that refers
// to the front takes the front's result (mirrored with a sheet). 1, 2 or the cut's failure.
int cdcsSetCSParameters(double dSideMargin, int nIsRearSide, int nIsSheet, int nIsCSInvert, int nIsMergeMode,
                        int nErodeMode, const int* pShadowOff, int nSrcWidth, int nSrcHeight,
                        int* pRequestHeight);
