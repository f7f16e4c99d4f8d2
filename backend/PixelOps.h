// The backend's own operations on one 8-bit gray or 24-bit colour image with packed lines, in place,
// and the description they keep up to date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Backend.h"

// Results: 0 done; no work buffer (the image is left as it was); a depth the operation does not take.
constexpr long kPixelOpsNoMemory = -4005;
constexpr long kPixelOpsBadDepth = -1;

long RotateCW90Image(uint8_t* image, Image_Info* info);
long RotateCCW90Image(uint8_t* image, Image_Info* info);
long Rotate180Image(uint8_t* image, Image_Info* info);
long MirrorImage(uint8_t* image, Image_Info* info);
// Colour to gray by (3 R + 6 G + B) / 10; a gray image stays as it is.
long ColorToGray(uint8_t* image, Image_Info* info);
// Keeps channel `mode` − 1 of a colour image as its gray; other images and modes stay as they are.
long DropColorToGray(uint8_t* image, int mode, Image_Info* info);
// One bit a pixel, bit 7 leftmost: 1 where the gray value is `threshold` or more.
long GrayToBW(uint8_t* image, int threshold, Image_Info* info);
// Pattern 0 to 15 of the halftone table, error diffusion above 15, then one bit a pixel.
long DoHalftone(uint8_t* image, int pattern, Image_Info* info);
// The descreening blur of `source` into `destination`: the mean of a 4 x 4 window per sample.
long DoBlur(uint8_t* destination, const uint8_t* source, int intensity, const Image_Info* info);
// 1 when the image was sharpened, 0 when `power` or the depth asks for nothing.
long DoImageSharpen(uint8_t* image, int power, const Image_Info* info);
long InvertImage(uint8_t* image, size_t bytes);
