/*
 * Copies a FreeImage bitmap into one buffer, reversing its row order and evening out the polarity
 * of two-level pages.
 */
#include "EngineRows.h"

#include <FreeImage.h>

#include <climits>
#include <cstdint>

namespace {

// Brightness times 1000, in integers: white gives 255000. It serves only for comparison.
int luma(const RGBQUAD& c) {
    return 299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue;
}

}  // namespace

bool engineRowsOf(FIBITMAP* page, EngineRows& out) {
    const int w = static_cast<int>(FreeImage_GetWidth(page));
    const int h = static_cast<int>(FreeImage_GetHeight(page));
    const size_t pitch = FreeImage_GetPitch(page);
    // The pitch must fit an int for out.pitch, and height times pitch must not overflow the
    // allocation size.
    if (w <= 0 || h <= 0 || pitch == 0 || pitch > INT_MAX || static_cast<size_t>(h) > SIZE_MAX / pitch)
        return false;
    out.width = w;
    out.height = h;
    out.bpp = static_cast<int>(FreeImage_GetBPP(page));
    out.pitch = static_cast<int>(pitch);
    const RGBQUAD* pal = FreeImage_GetPalette(page);
    const bool invert = out.bpp == 1 && pal && luma(pal[1]) > luma(pal[0]);
    out.rows.assign(static_cast<size_t>(h) * pitch, 0);
    for (int k = 0; k < h; ++k) {
        const BYTE* src = FreeImage_GetScanLine(page, h - 1 - k);
        unsigned char* dst = out.rows.data() + static_cast<size_t>(k) * pitch;
        for (size_t i = 0; i < pitch; ++i) dst[i] = invert ? static_cast<unsigned char>(~src[i]) : src[i];
    }
    return true;
}
