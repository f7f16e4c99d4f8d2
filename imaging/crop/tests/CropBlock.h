// The page block of a sheet-fed automatic crop and deskew of one document, shared by the crop tests and
// benches.
#pragma once

#include <cstdint>
#include <cstring>

#include "include/Lumetra.h"

// A width x height page at dpi in ScanMode `mode` with `bits` per pixel; white fill around the document.
inline NIDATA CropBlock(int64_t width, int64_t height, int dpi, uint8_t mode, int bits) {
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    std::memcpy(ni.Model, "0A1B04C5", 8);
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * bits / 8);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.InImage.CurPages = 1;
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG =
        ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}
