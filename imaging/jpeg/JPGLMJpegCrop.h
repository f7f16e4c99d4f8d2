// The JPEG crop layer: pages collected strip by strip under one of eight crop ids (JFIF strips joined
// without decoding, raw rows kept or turned into JFIF pieces), the crop of a whole page, and the
// strip-wise output of a collected page.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

constexpr int kJpgMaxCropId = 8;
// Status of a page that is complete without an image: the front of a merged carrier sheet, delivered
// with the rear.
constexpr long kJpgHeldForMerge = -1003;

// One stored strip: a complete JFIF stream of joined pieces, or raw rows.
struct JpgCropStrip {
    int32_t pieces;
    int32_t closed;
    uint8_t* buffer;  // capacity + 1024 bytes
    uint64_t capacity;
    uint64_t used;
    int32_t lines;
    int32_t firstPieceLines;
    uint64_t sofHeightOffset;
    JpgCropStrip* next;
};

struct JpgCropRecord {
    JpgCropStrip* pFirst;
    int32_t storedJpeg;
    int32_t directOutput;
    int32_t nChannels;
    int32_t nDepth;
    int32_t nChannelSeq;
    int32_t nResolutionX;
    int32_t nResolutionY;
    int32_t nImageWidth;
    int32_t nImageHeight;
    int32_t nImageWidthStep;
    int32_t nImageStripNum;
    int32_t top, left, right, bottom;
    int32_t outWidth, outHeight, outBytesPerLine;
    int32_t nNowPosOfImage;
    uint8_t* pending;  // raw lines waiting to become a JFIF piece
    int32_t pendingLines;
    int32_t chunkLines;
    int32_t pendingBits;  // pixel format of the raw input that fills the pending buffer
    int32_t pendingSeq;
    int32_t pendingRowBytes;
};

// The calls of the crop layer into the crop, deskew and edge-cleanup functions: the library's crop layer,
// registered by the entry layer when the library is loaded; until then, and in the drivers' edition,
// which has no crop engine, placeholders that refuse (-4002, status -1014).
struct JpgCropCalls {
    long (*deskewCrop)(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus);
    long (*deskewCropCont)(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus,
                           long* plSrcRequestLines);
    long (*getDeskewCropContImage)(void* pSrc, void** pDes, NIDATA* pNi, void* pSrcRequest, long* plStatus,
                                   long lSrcRequestLines);
    long (*edgeCleanup)(void* pSrc, void** pDes, NIDATA* pNi, void* pExtra, long* plStatus);
};
extern JpgCropCalls jpgCropCalls;
// Fills the table.
void jpgRegisterCropCalls(const JpgCropCalls& calls);

// The record of crop id 0..8 (tests and the workers).
JpgCropRecord* jpgCropRecordOf(int id);
// True when crop id 1..8 is taken.
bool jpgCropIdBusy(int id);

// Releases the id in *pbyId (every id with `all`); a given byte becomes 0.
void jpgLMReset(uint8_t* pbyId, int all);
// Releases *pbyId, then takes the first free crop id into it.
long jpgLMAssignedImageId(uint8_t* pbyId, long* pStatus);

// Stores one input strip: a JFIF stream (`lIsJpeg`) or raw rows of 8, 24 or 32 bits.
long jpgLMSetInput(uint8_t* pbyId, long lIsRearSide, long lIsJpeg, long lDoDirectJpegOut, long lIsCompactMode,
                   long lIsJpegOut, uint8_t byJpegQuality, const void* pSrc, unsigned long ulSrcJFIFSize,
                   long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight, long lWidthStep,
                   long lResolutionX, long lResolutionY, long* pStatus);
// Turns the raw lines still pending into a last JFIF piece.
long jpgLMFinishInput(uint8_t* pbyId, long lIsRearSide, long lIsJpegOut, uint8_t byJpegQuality,
                      long* pStatus);

// Crops, converts or re-encodes one whole page (JFIF when InImage.ScanMode has bit 7, else raw rows).
long jpgLMJpegCrop(long lIsContScan, long lDoDirectJpegOutput, void* pSrc, unsigned long ulSrcJFIFSize,
                   void* pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines, void** pDes,
                   unsigned long* pulDesJFIFSize, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* pStatus);
// Hands out the page collected under OutImage.InternalUse: whole, or one output strip per call
// (status -1036 while more follow).
long jpgLMJpegCropStrip(long lIsContScan, void* pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                        long lSrcRequestLines, void** pDes, unsigned long* pulDesJFIFSize,
                        long* plDesStripHeight, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* pStatus);
