// Crop-and-deskew engine: automatic edge clean-up of a finished image (dark, shadowed or torn rims
// painted with the paper's colour).
#pragma once

#include <cstdint>

// The core on an image in place: 1 done, 2 too small, -2 wrong parameters, -4 not supported, -9 memory.
int LMEdgeClean(int adaptive, int strong, uint8_t* image, int bits, int bpp, int order, double top,
                double left, double right, double bottom, long width, long height, long bpl, long xRes,
                long yRes);

// The wrapper: *pDst null asks for a new block (FreeMemory); *pDst may equal pSrc when the destination
// pixel and row are not larger than the source's. Returns a library code, the status in *plStatus.
long cdcEdgeClean(long lAdaptiveMode, long lDoStrongDetect, const uint8_t* pSrc, void** pDst,
                  long lSrcBitsPerPixel, long lSrcChannelSeq, double dEdgeFill_Top, double dEdgeFill_Bottom,
                  double dEdgeFill_Left, double dEdgeFill_Right, long lDstChannelSeq, long lWidth,
                  long lHeight, long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                  long lResolutionX, long lResolutionY, long* plStatus);
