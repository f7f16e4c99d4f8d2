// Spatial filters of 8-bit gray and 24/32-bit colour images: the entry operations, the workers and the
// kernels, convolution and YCbCr conversion they are built on. Kernel taps are in 1/2^shift, blend weights
// in 1/4096 (a percentage p is p * 4096 / 100).
#pragma once

#include <cstdint>

// Kernels, convolution and colour conversion. 1, -2 bad argument, -9 no memory, -10 null pointer.
int fGetFixedFilter(int32_t* kernel, int32_t* kernelWidth, int32_t* kernelHeight, int32_t* taps, int type,
                    int radius, int shift);
int fConvolveAtCenter_8u(const uint8_t* src, uint8_t* dst, const int32_t* kernel, int kernelWidth,
                         int kernelHeight, int taps, int bits, int step, int width, int height, int srcStride,
                         int dstStride, int shift);
int fConvertRGBToYCbCr_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                             int width, int height, int srcStride, int dstStride, int shift);
int fConvertYCbCrToRGB_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                             int width, int height, int srcStride, int dstStride, int shift);

// Workers: 1, -2 bad argument, -9 no memory, -10 null pointer. Source and destination may be one buffer.
int LMFBlur_8u_C1(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel, int width,
                  int height, int srcStride, int dstStride, int type, int radius, int strength);
int LMFSharpen_8u_C1(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                     int width, int height, int srcStride, int dstStride, int type, int radius, int strength);
int LMFUnsharpMask_8u_C1(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                         int width, int height, int srcStride, int dstStride, int type, int radius,
                         int threshold, int amount);
int LMFUnblurMask_8u_C1(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                        int width, int height, int srcStride, int dstStride, int type, int radius,
                        int threshold, int amount);
int LMFBlur_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel, int width,
                  int height, int srcStride, int dstStride, int type, int radius, int strength);
int LMFSharpen_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                     int width, int height, int srcStride, int dstStride, int type, int radius, int strength);
int LMFUnsharpMask_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                         int width, int height, int srcStride, int dstStride, int type, int radius,
                         int threshold, int amount);
int LMFUnblurMask_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                        int width, int height, int srcStride, int dstStride, int type, int radius,
                        int threshold, int amount);

// Dispatchers: 8-bit samples of 1 byte go to the _8u_C1 worker, of 3 or 4 bytes to the _8u_C3 worker, whose
// result they return. Other layouts give -4, and so does a non-zero handle with an offset not below the
// width; the handle and offset serve only for that test, `unused` not at all.
int LMFBlur(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel, int width,
            int height, int srcStride, int dstStride, uint64_t handle, uint64_t unused, int32_t offset,
            int type, int radius, int strength);
int LMFSharpen(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel, int width,
               int height, int srcStride, int dstStride, uint64_t handle, uint64_t unused, int32_t offset,
               int type, int radius, int strength);
int LMFUnsharpMask(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel, int width,
                   int height, int srcStride, int dstStride, uint64_t handle, uint64_t unused, int32_t offset,
                   int type, int radius, int threshold, int amount);
int LMFUnblurMask(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel, int width,
                  int height, int srcStride, int dstStride, uint64_t handle, uint64_t unused, int32_t offset,
                  int type, int radius, int threshold, int amount);

// Entry operations: an ImgErrorCode with the status in *pStatus. *pDst null: a block of
// lHeight x lBytesPerLine bytes is allocated (released with FreeMemory).
long fBlur(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
           long lBytesPerLine, long lXResolution, long lYResolution, uint8_t byFilter, long* pStatus);
long fSharpen(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
              long lHeight, long lBytesPerLine, long lXResolution, long lYResolution, uint8_t byFilter,
              long* pStatus);
long fUnsharpMask(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                  long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                  uint8_t bySensitivity, long* pStatus);

// Kernel radius of the entry operations for a resolution pair.
int fFilterRadius(long xRes, long yRes);
