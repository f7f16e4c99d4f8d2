// Crop-and-deskew engine: strip preprocessing and the rough document box.
#pragma once

#include <cstdint>

struct CDCInfo;

// Result of the rough box when the edge map holds no border.
constexpr int kCdcNoEdge = 102;

// The rough document box (nDocPos_*) of the edge map at pEdgeOrigin; dumps the map. 1, 102 when no
// border is found (the box is then the whole frame), -9 when memory is short.
int cdcFindInitPositions(CDCInfo* pInfo);
// The working images (W x H, stride W) and the edge map of pInfo, as TIFF dumps at level 5.
void cdcDumpSampleImages(const CDCInfo* pInfo, const uint8_t* pChr);
