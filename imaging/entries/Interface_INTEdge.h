// The automatic step of the edge clean-up layer: dark and torn rims of a finished page painted over.
#pragma once

#include "include/Lumetra.h"

// Runs cdcEdgeClean on the page of pSrc into *pDes with the block's margins (pixels to inches, a
// resolution of 0 counting as 300); srcOrder, dstOrder: the channel-order codes of ScanMode and OutMode.
long EdgeCleanupAutoMode(const void* pSrc, void** pDes, const NIDATA& ni, bool adaptive, long srcOrder,
                         long dstOrder, long* plStatus);
