// The background mark of the multi-document crop: document pixels 255, dark background 0.
#pragma once

#include <cstdint>

#include "Lumetra.h"

// pReduce: W x H gray bytes; pMark: (W + 2) x (H + 2) zeroed bytes, pixel (x, y) marked at (x + 1, y + 1).
// The background level and, on a gray background (InImage.BackgroundColor not 0), the gray range counted
// as background go to the three out-pointers. Returns 0, or 1 when no dark background is found (nothing
// written then).
long MCDMarkBackground(const unsigned char* pReduce, uint64_t W, uint64_t H, unsigned char* pMark,
                       int nDebugLevel, int IsDetectOnly, int* pBackgroundLevel, const NIDATA* pNi,
                       int* pUpper, int* pLower);
