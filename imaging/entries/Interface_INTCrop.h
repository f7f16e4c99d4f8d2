// The crop-and-deskew layer between the crop entry points and the engine: the block and the per-model keys
// turned into the engine's arguments, and the fixed edge margins.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

long INT_DeskewCropCont(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus,
                        long* plSrcRequestLines);
long INT_GetDeskewCropContImage(void* pSrc, void** pDes, NIDATA* pNi, void* pSrcRequest, long* plStatus,
                                long lSrcRequestLines);
long INT_DeskewCrop(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus);
long INT_EdgeCleanup(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
// INT_DeskewCrop's orientation of small documents: a cut-out document *pDes of ni's output size, at most
// 4 x 3 inches, turned upright in place through AutoOrientation when Rotate is 2 or 6 and AOMode is not 6.
void IntOrientSmallDocument(void** pDes, NIDATA& ni);
// Paints the margins OutImage.Edge of src into dst (dst may be src); pNi describes the painted image.
long EdgeCleanupFixMode(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus);

// The engine's arguments that INT_DeskewCropCont derives from the block and the keys (for tests).
struct CropPassArgs {
    uint16_t wVID, wPID;
    int rear, first, imageNum;
    int64_t extraT, extraB, extraL, extraR;
    int64_t fillT, fillB, fillL, fillR;
    int doCrop, cropReferFront, cropWithin, deskew, orientation;
    int padColor, erode, docType;
};
// The arguments of the last INT_DeskewCropCont that reached the engine.
const CropPassArgs& IntLastCropPass();
