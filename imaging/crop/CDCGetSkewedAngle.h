// Crop-and-deskew engine: the document's skew angle from the edge map of the working image.
#pragma once

#include <cstdint>

struct CDCInfo;

// Votes every pair of the n points (P, Q) with |dP| >= nMinDist for the bin of its tangent (1/16384
// units) in the centred counters; flat pairs with both Q in [nLow, nHigh] weigh 15 %.
void cdcGetTanMtx(const int32_t* pP, const int32_t* pQ, int64_t n, int32_t* pCounts, const int32_t* pTanTable,
                  int nBins, int nMinDist, int nLow, int nHigh);
// Bins per 45 degrees for the angle step (raised to 0.05 below it); 0 for a step of 45 or more.
int cdcSkewBins(float* pfStep);
// The weighted mean of the best window of 2 * nWindow + 1 centred counters, as a multiple of the step;
// 1 when the window holds more than `minimum` votes.
int cdcSkewFromCounts(const int32_t* c0, int nBins, int nWindow, float fStep, int64_t minimum,
                      double* pdAngle);
// The centred tangent table of nBins bins per 45 degrees and its guard, 2 * nBins + 3 entries.
void cdcFillTanTable(int32_t* pTanTable, int nBins, float fStep);
// The skew angle (degrees, positive: counter-clockwise) of the document inside the rough box of pInfo,
// from the map pixels carrying one of `bits`. 1 when an angle was written to *pdAngle, -9 when a working
// buffer cannot be had, else 0.
int cdcGetSkewedAngle(uint8_t bits, const CDCInfo* pInfo, int nSeamGap, double* pdAngle, int nPerLine,
                      int nWindow, float fStep, int nMinSupport);
