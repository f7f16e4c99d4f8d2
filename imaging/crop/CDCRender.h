// Crop-and-deskew engine: the output image of an analysed side, drawn from the carried, strip and next
// rows through the window, rotation and angle of the output geometry.
#pragma once

#include <cstdint>

struct CDCBackgroundInfo;
struct CDCInputInfo;
struct CDCInfo;
struct CDCDocInfo;
struct CDCOutputInfo;

// The renderers' arguments, in the order the read path passes them.
struct CDCRenderArgs {
    CDCBackgroundInfo* pBg;
    CDCInputInfo* pIn;
    CDCInfo* pInfo;
    CDCDocInfo* pDoc;
    CDCOutputInfo* pOut;
    const uint8_t* pSrc;
    uint8_t* pDst;
    int lDepth, nChannels, lSrcChannelSeq, nDstChannels, lDstChannelSeq;
    int64_t lSrcWidth, lSrcHeight, lSrcBytesPerLine, lDstBytesPerLine;
};

// 1 (or the positive result of the background colour detection), -102 no output, -2, -7, -9 or the
// channel-order failure.
int cdcGetOutputImage(const CDCRenderArgs& a);
// The same, giving the fill to pixels of the scanner background around the document.
int cdcGetOutputImageWithBgSwitch(const CDCRenderArgs& a);
