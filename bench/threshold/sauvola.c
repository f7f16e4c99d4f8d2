/* Leptonica's Sauvola binarisation and PNG writer for the threshold benchmark. */
#include "sauvola.h"

#include <leptonica/allheaders.h>
#include <string.h>

/* Copies packed page bytes into a new PIX of 32 bits a pixel for colour or 8 for gray; the caller
   destroys it. Leptonica counts its line stride in 32-bit words, while the source rows have no
   padding. */
static PIX* PageToPix(const unsigned char* page, int w, int h, int channels) {
    PIX* pix = pixCreate(w, h, channels == 3 ? 32 : 8);
    if (pix == NULL) return NULL;
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (int y = 0; y < h; ++y) {
        l_uint32* line = data + (size_t)y * wpl;
        const unsigned char* row = page + (size_t)y * w * channels;
        for (int x = 0; x < w; ++x) {
            if (channels == 3) {
                /* Leptonica keeps pixels inside 32-bit words from the most significant end, so the
                   bytes are placed through its helpers. A plain row copy would come out in the
                   wrong order on a little-endian machine. */
                composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], line + x);
            } else {
                SET_DATA_BYTE(line, x, row[x]);
            }
        }
    }
    return pix;
}

int SauvolaPage(const unsigned char* page, int w, int h, int channels, int window, float factor,
                unsigned char* out) {
    PIX* pix = PageToPix(page, w, h, channels);
    if (pix == NULL) return 1;
    /* pixClone returns the same image with its reference count raised, so destroying pix next is
       right in both cases and gray stays valid. */
    PIX* gray = channels == 3 ? pixConvertRGBToLuminance(pix) : pixClone(pix);
    pixDestroy(&pix);
    PIX* bw = NULL;
    /* A failed conversion is caught first and skips the call. The window is a half-width, so 25
       means 51 x 51 pixels, and the 1 lets Leptonica add its own border for windows that reach
       over the edge. */
    const int failed =
        gray == NULL || pixSauvolaBinarize(gray, window, factor, 1, NULL, NULL, NULL, &bw) != 0;
    pixDestroy(&gray);
    if (failed || bw == NULL) return 1;
    const int rowBytes = (w + 7) / 8;
    const int wpl = pixGetWpl(bw);
    const l_uint32* data = pixGetData(bw);
    /* The loop below only sets bits, so the rows must start at zero; this also leaves the padding
       bits of the last byte clear. */
    memset(out, 0, (size_t)rowBytes * h);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + (size_t)y * wpl;
        unsigned char* row = out + (size_t)y * rowBytes;
        for (int x = 0; x < w; ++x) {
            /* Pixel 10 goes to byte 1 with mask 0x80 >> 2 = 0x20. */
            if (GET_DATA_BIT(line, x)) row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
        }
    }
    pixDestroy(&bw);
    return 0;
}

/* The reverse of the unpacking in SauvolaPage. A new PIX starts cleared and a set bit means black
   at this depth, so just the black pixels are written. The PIX is destroyed whether or not the
   file could be written. */
int WriteBitsPng(const unsigned char* bits, int w, int h, int rowBytes, const char* path) {
    PIX* pix = pixCreate(w, h, 1);
    if (pix == NULL) return 1;
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (int y = 0; y < h; ++y) {
        l_uint32* line = data + (size_t)y * wpl;
        const unsigned char* row = bits + (size_t)y * rowBytes;
        for (int x = 0; x < w; ++x) {
            if (row[x / 8] & (0x80 >> (x % 8))) SET_DATA_BIT(line, x);
        }
    }
    const int failed = pixWrite(path, pix, IFF_PNG) != 0;
    pixDestroy(&pix);
    return failed;
}
