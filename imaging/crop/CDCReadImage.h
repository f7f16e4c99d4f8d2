// Crop-and-deskew engine: the read of an analysed document (render, margin, cut corners, background
// re-estimate, end of the page) and its wrapper with the library's codes.
#pragma once

#include <cstdint>

struct CDCBackgroundInfo;
struct CDCInputInfo;
struct CDCInfo;

// The document of the selected instance into pDst. 1, 103 (no background re-estimated), a renderer
// result of 2 or more, or -2, -4, -9, -102 or the failure of a step.
int LMReadCDCImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t* pDst, int lDepth, int nChannels,
                   int lSrcChannelSeq, int lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                   int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lDstBytesPerLine,
                   int64_t* plDetectedDocType, int64_t* plDstWidth, int64_t* plDstHeight,
                   int64_t* plHaveCorners);

// Passes a page through unprocessed (channel order converted) and ends it. 1, -2 or -4.
int cdcResetCDCPage(const uint8_t* src, uint8_t* dst, int depth, int nChannels, int srcSeq, int dstSeq,
                    int64_t width, int64_t height, int64_t srcBytesPerLine, int64_t dstBytesPerLine);

// Re-estimates the side's background from the gap above the document. 1, 103, -9 or -2.
int cdcBgCompensation(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo, const uint8_t* pSrc,
                      int lDepth, int nChannels, int lSrcChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                      int64_t lSrcBytesPerLine);

// 1 in *pnDoCutCorner when a corner triangle of the mask holds enough outside pixels (0 or 128). 1, or -2.
int cdcDetectOutOfDocumentCorners(int* pnDoCutCorner, const uint8_t* pbyMask, int64_t nWidth, int64_t nHeight,
                                  int64_t nWidthStep, int64_t nCornerW, double dAreaRatio, int64_t nCornerH);

// The wrapper: allocates the output when *pDst is null, packs its rows, maps the result to the library's
// codes and resets the engine after a failed core call.
long cdcReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                  int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                  int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                  int64_t* plDetectedDocType, int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus);
