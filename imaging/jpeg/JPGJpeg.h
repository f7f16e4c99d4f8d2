// The JPEG stream layer between the library's JPEG entry points and the image-id codec layer: header
// information, whole and band-wise decoding, encoding of a raw image, the EXIF texts, and the release of
// a decode stream. Results are the library's return codes; the status goes to *pStatus.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Every JFIF buffer allocated here for a caller has this much room behind the stream for an EXIF segment.
constexpr uint64_t kJpgExifHeadroom = 4000000;

// Quality byte: bits 0-3 the step, bits 4-5 the sampling selector, bit 6 set makes it invalid.
// False for an invalid byte; otherwise the codec quality and sampling code.
bool jpgDecodeQualityByte(long byte, int* quality, int* sampling);

// Releases the stream held in *pbyImageId (every stream with `all`); a given byte becomes 0.
void jpgReset(uint8_t* pbyImageId, int all);

long jpgGetJFIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, long* plBitsPerPixel, long* plWidth,
                         long* plHeight, long* plXResolution, long* plYResolution, long* plMCUCount,
                         long* plStripCount, long* plStripMCUCount, long* plMCUWidth, long* plMCUHeight,
                         long* pStatus);

// Decodes the band [lPosY, lPosY + lStripLines) (lStripLines 0: the whole image, only at 0) into *pImage,
// allocated when null. The stream stays in *pbyImageId until the band that reaches the last line.
long jpgDecoder(uint8_t* pbyImageId, const uint8_t* pJFIF, void** pImage, uint64_t ulJFIFSize, long lPosY,
                long lStripLines, long lRGBChannelSeq, long* plBitsPerPixel, long* plWidth, long* plHeight,
                long* plBytesPerLine, long* plXResolution, long* plYResolution, long* pStatus);

// Encodes a raw image into *pJFIF (allocated with kJpgExifHeadroom when null).
long jpgEncoder(const void* pImage, void** pJFIF, long lCompactMode, long lQuality, long lBitsPerPixel,
                long lChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution,
                long lYResolution, unsigned long* pulJFIFSize, long* pStatus);

long jpgReadEXIFImageInfo(const uint8_t* pJFIF, uint64_t ulJFIFSize, EXIFImageInfo* pInfo, long* pStatus);
// The source stream with an EXIF segment of the block's texts into *pJFIFDst, which may be the source.
long jpgWriteEXIFImageInfo(const uint8_t* pJFIFSrc, uint64_t ulJFIFSizeSrc, void** pJFIFDst,
                           unsigned long* pulJFIFSizeDst, const EXIFImageInfo* pInfo, long* pStatus);

struct JpgCropRecord;

// A held page's crop: the source page or JPEG, the output form, where the results go.
struct JPGCropPageArgs {
    long lNumThreads{};
    long lDoCrop{};
    long lDoInputJpeg{};
    const void* pSrc{};
    uint64_t ulJpegSizeSrc{};
    long lBitsPerPixel{};
    long lChannelSeq{};
    long lSrcWidth{};
    long lSrcHeight{};
    long lSrcBytesPerLine{};
    long lXResolution{};
    long lYResolution{};
    long lDoOutputJpeg{};
    long lQuality{};
    void** pDes{};
    unsigned long* pulJpegSizeDes{};
    long lDesRGBChannelSeq{};
    long* plDesWidth{};
    long* plDesHeight{};
    long* plDesBytesPerLine{};
    long* pStatus{};
};
long JPGHVJpegCrop(const JPGCropPageArgs& args);

// Strip-streaming crop workers: the page decoded 128 lines at a time, cut to the window of the document
// (found by the position histograms when lDoCrop is set, else the whole page) and emitted as JFIF
// (lQuality: step * 5 + 25 and a sampling selector) or as raw rows in order code lDesRGBChannelSeq.
// A page held whole:
long JPGHVJpegCrop(long lNumThreads, long lDoCrop, long lDoInputJpeg, const void* pSrc,
                   uint64_t ulJpegSizeSrc, long lBitsPerPixel, long lChannelSeq, long lSrcWidth,
                   long lSrcHeight, long lSrcBytesPerLine, long lXResolution, long lYResolution,
                   long lDoOutputJpeg, long lQuality, void** pDes, unsigned long* pulJpegSizeDes,
                   long lDesRGBChannelSeq, long* plDesWidth, long* plDesHeight, long* plDesBytesPerLine,
                   long* pStatus);
// A page stored under a crop id: one output strip per call, status -1036 while window lines remain.
long JPGHVJpegCropStrip(long lNumThreads, long lDoCrop, long lDoInputJpeg, JpgCropRecord* pJPGCrop,
                        long lDoOutputJpeg, long lMaxStripHeight, long lQuality, void** pDes,
                        unsigned long* pulJpegSizeDes, long lDesRGBChannelSeq, long* plDesStripHeight,
                        long* plDesWidth, long* plDesHeight, long* plDesBytesPerLine, long* pStatus);
