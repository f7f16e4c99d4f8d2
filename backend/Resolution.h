// Reducing a processed 8- or 24-bit page to the requested resolution by linear interpolation, first
// between lines, then between pixels, with integer weights in millionths.
#pragma once

#include <cstdint>

#include "Backend.h"

// The description handed to the scaling routines.
struct IP_IMAGEINFO {
    long Width, Length;
    uint8_t mode;  // 2 colour, 1 gray, 0 black and white
    uint8_t BitsPerPixel;
    int XRes, YRes;
    long BytesPerLine;
    uint8_t compression;
    uint8_t reserved[9];
};

// Scaling state of the image being converted: the current and previous source line, the line-weight
// table and the reading position in it.
extern uint8_t* g_pCurLineBuf;
extern uint8_t* g_pPreLineBuf;
extern long* g_pMultiPtr;
extern long* g_pCurPtr;

// Converts the image in `source` (a copy of `destination`) into `destination` and updates the
// description. Without working memory the image and its description stay as they are (NO_MEM).
StatusCode AlterImageResolution(const uint8_t* source, uint8_t* destination, Image_Info* info,
                                unsigned destinationRes);
// The number of output lines, or -1 when the state cannot be set up.
long DeleteXYPixel(uint8_t* destination, const uint8_t* source, int destinationRes, long lines,
                   const IP_IMAGEINFO* info);
int OpenScale(int destinationRes, const IP_IMAGEINFO* info);
void CloseScale();
long DeleteYLines(uint8_t* destination, const uint8_t* source, long lines, const IP_IMAGEINFO* info);
void DeleteXPoints(uint8_t* destination, const uint8_t* source, int destinationRes, const IP_IMAGEINFO* info,
                   long lines);
