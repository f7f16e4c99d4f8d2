// Writes a SANE page into a JPEG or TIFF page file through FreeImage.
#pragma once

#include <cstddef>

// Correction curves, recomputed by the page store thread before every page.
extern int arrGamma_color[256];
extern int arrGamma_gray[256];
void computeCorrectionCurves(bool brighten);

struct PageWriterSettings {
    int gammaMode = 0;  // 1 colour curve, 2 gray curve, else none
    bool whiteBorder = true;
    int borderWidth = 0;  // millimetres
    int resolution = 0;   // dots per inch
    int jpegFlags = 256;
};

struct PageImage {
    int bytesPerLine = 0;
    int width = 0;
    int height = 0;
    int bits = 0;  // 1, 8 or 24
    const unsigned char* data = nullptr;
    size_t size = 0;
    // `data` itself, when the caller gives the buffer up: a colour page is then coded in it.
    unsigned char* reusable = nullptr;
};

// Saves the page to path (or to `writeTo` when given), the format chosen by path's extension. False
// when the page does not fit its buffer, the extension names no known format or the file can't be
// written; no file is then left behind and `error` (when given) gets the errno of the failed call,
// EINVAL for a page that has no page file form.
bool writePageFile(const char* path, const PageImage& page, const PageWriterSettings& settings,
                   int* error = nullptr, const char* writeTo = nullptr);
