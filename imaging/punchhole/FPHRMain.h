// The second punch-hole path: dark blobs of a 100-dpi dark map near the page edges, recognised by fixed sizes
// (rectangles up to 60 working pixels, round holes 17 and 25 across), painted with the dominant colour of
// their surroundings plus noise.
#pragma once

#include <cstdint>

struct FPHRImage {
    uint8_t* pixels;  // packed rows
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;  // 8 or 24 are repaired
};

// Scan mode 1: 1 bit, 2: 8-bit gray, else 24-bit colour. *ppDes null: the output is allocated. 0, or -1 when
// memory runs out or the arguments cannot describe an image.
int32_t FPHRMain(const uint8_t* image, int32_t width, int32_t height, int32_t xRes, int32_t yRes,
                 int32_t scanMode, int32_t bgColor, uint8_t** ppDes);
// The same with the noise generator seeded from `seed` instead of the time.
int32_t FPHRMainSeeded(const uint8_t* image, int32_t width, int32_t height, int32_t xRes, int32_t yRes,
                       int32_t scanMode, int32_t bgColor, uint8_t** ppDes, uint32_t seed);
// Paints the inclusive box with the dominant frame colour ± 5. 0, or -1 for another depth or no frame pixel.
int32_t FPHRHoleRepair(int32_t left, int32_t top, int32_t right, int32_t bottom, const FPHRImage& image);
int32_t FPHRHoleRepairSeeded(int32_t left, int32_t top, int32_t right, int32_t bottom, const FPHRImage& image,
                             uint32_t seed);
// Paints the one-pixel outline of the inclusive box in `colour` on a picture of 3 bytes a pixel (rows of
// width pixels), clipped to the picture; without a caller in the library.
void FPHRDrawRectangle(uint8_t* rgb, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, const uint8_t colour[3]);
