// The codec's image ids: streams held between band calls, header information, and the
// translation of codec results into the library's return and status codes.
#pragma once

#include <cstdint>

#include "jpeg/JPGInfoSettings.h"

constexpr int kJpgMaxImageId = 64;

int jpgAssignImageId(int32_t* pnJPGImageId);
// Releases the caller's id (-1: every id); the caller's id becomes 0. Always JPGMsg_Ok.
int LMJPGResetJpeg(int32_t* pnJPGImageId);

int LMJPGWriteJFIF(int32_t* pnJPGImageId, const uint8_t* pJFIF, uint64_t ulJFIFSize, int nDoReadInfoOnly,
                   uint64_t* bitsPerPixel, uint64_t* width, uint64_t* height, uint64_t* xResolution,
                   uint64_t* yResolution, uint64_t* lMCUCount, uint64_t* lStripCount,
                   uint64_t* lStripMCUCount, uint64_t* lMCUWidth, uint64_t* lMCUHeight);
int LMJPGGetJFIFInfo(int32_t* pnJPGImageId, uint64_t* bitsPerPixel, uint64_t* width, uint64_t* height,
                     uint64_t* xResolution, uint64_t* yResolution, uint64_t* lMCUCount, uint64_t* lStripCount,
                     uint64_t* lStripMCUCount, uint64_t* lMCUWidth, uint64_t* lMCUHeight);
int LMJPGJpegDecoderStrip(int32_t* pnJPGImageId, uint8_t* pBuffer, int64_t lImgBitsPerPixel,
                          int64_t lImgChannelSeq, int64_t lPosY, int64_t lLinesNum, int64_t lBytesPerLine);

int LMJPGReadEXIFImageInfo(EXIFImageInfo* pEXIFImageInfo, const uint8_t* pJFIF, uint64_t ulJFIFSize);

// Library return code for a codec result; the status code goes to *status.
long jpgGetLMMessage(int result, long* status);

// Hooks run when a decode or an encode starts and ends.
void jpgDecoderRun();
void jpgDecoderStop();
void jpgEncoderRun();
void jpgEncoderStop();

// The state bound to an id, or null (tests and the layers above).
JpgCodecState* jpgStateOfId(int32_t id);
// Binds a state to an assigned id; the id's release frees it.
void jpgBindState(int32_t id, JpgCodecState* state);
