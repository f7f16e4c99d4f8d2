// The argument block of a threshold call on a packed page.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// 8-, 24- or 32-bit page of w x h at `dpi`, 1-bit output, the other members 0.
inline NIDATA ThresholdBlock(uint32_t w, uint32_t h, uint16_t dpi, uint8_t bits = 8) {
    NIDATA ni{};
    ni.InImage.ScanMode = bits == 8 ? LM_MODE_GRAY : bits == 24 ? LM_MODE_RGB : LM_MODE_RGBX;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w * (bits / 8);
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = 1;
    return ni;
}
