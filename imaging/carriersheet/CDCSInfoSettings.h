// Carrier-sheet side images: set-up from a block of rows and release.
#pragma once

#include <cstdint>

struct CSSideImage;

void cdcsResetCSImage(CSSideImage* pImage);
// Copies nHeight rows of nWidth x nBytesPerPixel bytes (stride nBytesPerLine) into an owned buffer.
// 1, -102 (empty), -2 (bad stride), -9 (no memory); a failure leaves the record reset.
int cdcsSetCSImage(CSSideImage* pImage, const uint8_t* pSrc, int nBytesPerPixel, int nWidth, int nHeight,
                   int nBytesPerLine);
