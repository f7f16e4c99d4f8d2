// The crop entry points.
#include "Interface_INT.h"
#include "include/Lumetra.h"

extern "C" {

LUMETRA_API long GetMultipleImage(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                  long* plStatus) {
    return INT_GetMultipleImage(pSrc, pDes, pNi, pDocInfo, plStatus);
}

}  // extern "C"
