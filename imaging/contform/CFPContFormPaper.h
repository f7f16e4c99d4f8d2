// The continuous-form layer between the entry point and the core: argument checks, inches to rows, the
// destination buffer, the core's results as library return and status codes, and the per-side reset.
#pragma once

#include <cstdint>

long cfpContFormPaper(int64_t lSide, int64_t lDoFinished, int64_t lDoCrop, int64_t lDisableCutting,
                      const uint8_t* pSrc, uint8_t** pDst, int64_t lBitsPerPixel, int64_t lChannelSeq,
                      int64_t lDstChannelSeq, int64_t lWidth, int64_t lHeight, int64_t lBytesPerLine,
                      int64_t lXResolution, int64_t lYResolution, int64_t* plDoGetDstImage,
                      int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plDstBytesPerLine,
                      float fPaperLength, int64_t lHolesNum, float fOverlappedT, float fOverlappedB,
                      int64_t* pStatus);
// 1 while a run is buffered on the side, else 0.
long cfpCheckImage(int32_t lSide);
long cfpReset(int64_t lSide, int64_t* pStatus);
// The core's result as return code and status.
void cfpMapResult(int coreResult, long* ret, int64_t* status);
