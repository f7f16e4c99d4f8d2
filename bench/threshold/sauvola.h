/* Leptonica's side of the threshold benchmark. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Sauvola binarisation of a page of 1 (gray) or 3 (R, G, B) bytes a pixel, the colour page first reduced
   to luminance. `out` gets rows of (w + 7) / 8 bytes, most significant bit first, bit 1 = black.
   Returns 0, or 1 when Leptonica fails. */
int SauvolaPage(const unsigned char* page, int w, int h, int channels, int window, float factor,
                unsigned char* out);

/* Writes 1-bit rows (bit 1 = black) as a PNG file. Returns 0, or 1 when Leptonica fails. */
int WriteBitsPng(const unsigned char* bits, int w, int h, int rowBytes, const char* path);

#ifdef __cplusplus
}
#endif
