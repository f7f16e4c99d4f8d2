// Crop-and-deskew engine: ID-card recognition (front or rear, four orientations) on a card-sized image,
// and the size table of the fixed-size document kinds.
#pragma once

#include <cstdint>

// Long and short size and detection borders (inches) of document kind 0..3. Kinds 1 and 3 are the ID
// card; kinds 0 and 2 take the caller's sizes (each at least 1.0 in; a border below 0.04 in counts as 0).
// pnCount may be null and is set to 1. 1; -2 for a null out-parameter or a kind outside 0..3; -4 for a
// caller's size below 1.0 in.
int cdcGetLFSDocSize(int nKind, int* pnCount, double* pdLong, double* pdShort, double* pdBorderL,
                     double* pdBorderS, double dDocLong, double dDocShort, double dDetectBorderL,
                     double dDetectBorderS);

// The size window of one working axis (px): false (the image is refused, 106) when `extent` is below
// size - 4 or, with a positive border, reaches size + 2 x border + 8.
bool cdcFitsDocSize(int64_t extent, int size, int border);

// Adds to pnData[i] (i below nCount and nLength), for each of nLines lines, +1 when the line's pixel i
// carries `bit` and -1 when not. Line k starts at pPlane + (nFirstLine + k) * nLineStep; pixels are
// nPixelStep bytes apart (steps may be negative). 1, or -2 for a null array or plane.
int cdcGetDataLine(int32_t* pnData, int nCount, const uint8_t* pPlane, int nFirstLine, int nLength,
                   int nLines, int64_t nPixelStep, int64_t nLineStep, uint8_t bit);

// One ID-card check on the working planes: the planes and count arrays, the card's size and border in
// working pixels (docLong and docShort, in inches, are not read), where the rectangle goes.
struct CDCIDCardCheckArgs {
    int landscape{}, W{}, H{};
    int64_t step{};
    int u{};
    const uint8_t* mask{};
    double docLong{}, docShort{};
    double borderX{}, borderY{};
    const uint8_t* edge{};
    const int32_t *colStrong{}, *rowStrong{}, *colChroma{}, *rowChroma{};
    uint8_t bit1{}, bit2{};
    int ext{}, sizeX{}, sizeY{}, borderPxX{}, borderPxY{};
    int32_t *isCard{}, *X{}, *Y{}, *SizeX{}, *SizeY{};
};
// The front (rear false) or rear check of the record.
int cdcCheckTaiwanIDCard(const CDCIDCardCheckArgs& args, bool rear);

// The checks on working planes (u px per inch, rows nStep bytes apart, pixel (0, 0) at the pointers).
// nIsLandscape: the card's long side lies along X. The count arrays hold the strong (0x40) and chroma
// (0x10) marks per column and row. The rectangle comes back in working pixels; with no card, nIsIDCard 0
// and the whole W x H image. 1 processed, -2 bad argument, -4 not supported, -9 no memory.
int cdcCheckTaiwanIDCardFront(int nIsLandscape, int W, int H, int64_t nStep, int u, const uint8_t* pMask,
                              double dDocLong, double dDocShort, double dBorderX, double dBorderY,
                              const uint8_t* pEdge, const int32_t* pnColStrong, const int32_t* pnRowStrong,
                              const int32_t* pnColChroma, const int32_t* pnRowChroma, uint8_t bit1,
                              uint8_t bit2, int nExtend, int sizeX, int sizeY, int borderX, int borderY,
                              int32_t* nIsIDCard, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY);
int cdcCheckTaiwanIDCardRear(int nIsLandscape, int W, int H, int64_t nStep, int u, const uint8_t* pMask,
                             double dDocLong, double dDocShort, double dBorderX, double dBorderY,
                             const uint8_t* pEdge, const int32_t* pnColStrong, const int32_t* pnRowStrong,
                             const int32_t* pnColChroma, const int32_t* pnRowChroma, uint8_t bit1,
                             uint8_t bit2, int nExtend, int sizeX, int sizeY, int borderX, int borderY,
                             int32_t* nIsIDCard, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY);

// Recognises an ID card's front (DocType 1) or rear (2) on a 3- or 4-byte image cropped close to the
// card; nBorder 1 adds 0.1 in around the found card. The rectangle in source pixels, the whole image
// when nothing was recognised (DoGetDoc 0). pDocType may be null. 1 processed, 106 not an image this
// detector takes (gray, channel order 0 or above 5, outside the card's size window), -2 bad argument,
// -4 resolution below 50, -9 no memory, or a failing step's result.
int cdcTaiwanIDCard(const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                    int64_t nStride, int lResolutionX, int lResolutionY, int nBorder, int32_t* DoGetDoc,
                    int32_t* DocType, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY);
