/* lept-skew: the skew of a page, or of a region of it, as Leptonica measures it.
 *
 *   lept-skew [--region X,Y,W,H] [--threshold T] [--reduction SWEEP,SEARCH] FILE.pnm
 *
 * Prints "angle=A confidence=C": A in degrees, positive when the content is turned
 * counter-clockwise as it is seen on the page (y down), as the crop engine counts. Leptonica's
 * pixFindSkew* angle is the clockwise turn that deskews the image, that is, the content's own
 * counter-clockwise turn: the same sign, so A is Leptonica's angle unchanged. The image is
 * binarised at T (default 128; darker is ink) and swept over +-12 degrees in steps of 1 degree, then
 * searched by halving the step down to 0.001 degree. The search reduction defaults to 1 (Leptonica's
 * own is 2), which keeps the angle within about 0.03 degree on text-like pages. Confidence 0 means
 * Leptonica does not trust the angle (too little ink, or the peak at the end of the sweep). Exit
 * status 2 on bad arguments, 1 when the file cannot be read or Leptonica finds no angle.
 */
#include <leptonica/allheaders.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const l_float32 kSweepRange = 12.0f;
static const l_float32 kSweepDelta = 1.0f;
static const l_float32 kMinSearchDelta = 0.001f;

static int Usage(void) {
    fputs("usage: lept-skew [--region X,Y,W,H] [--threshold T] [--reduction SWEEP,SEARCH] FILE.pnm\n",
          stderr);
    return 2;
}

/* The next number of a PNM head, past white space and comments; -1 when there is none. */
static long HeadNumber(FILE* f) {
    int c = fgetc(f);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = fgetc(f);
        }
        c = fgetc(f);
    }
    long v = -1;
    while (c >= '0' && c <= '9' && v < 1000000) {
        v = (v < 0 ? 0 : 10 * v) + (c - '0');
        c = fgetc(f);
    }
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' ? v : -1;
}

/* A binary 8-bit PGM or PPM read in whole rows (Leptonica's own reader takes a call a byte); NULL when
 * the file is another kind, which pixRead then reads. Gray gives 8 bpp, colour 32 bpp RGB, as pixRead. */
static PIX* ReadPnm8(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    PIX* pix = NULL;
    const int kind = fgetc(f) == 'P' ? fgetc(f) : 0;
    const long w = kind == '5' || kind == '6' ? HeadNumber(f) : -1;
    const long h = w > 0 ? HeadNumber(f) : -1, maxval = h > 0 ? HeadNumber(f) : -1;
    const size_t channels = kind == '6' ? 3 : 1, row = channels * (size_t)w;
    unsigned char* samples = maxval == 255 ? malloc(row) : NULL;
    if (samples) pix = pixCreate((l_int32)w, (l_int32)h, kind == '6' ? 32 : 8);
    for (long y = 0; pix && y < h; ++y) {
        l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
        if (fread(samples, 1, row, f) != row) {
            pixDestroy(&pix);
            break;
        }
        for (long x = 0; x < w; ++x) {
            if (channels == 1) {
                SET_DATA_BYTE(line, x, samples[x]);
            } else {
                const unsigned char* p = samples + 3 * x;
                composeRGBPixel(p[0], p[1], p[2], line + x);
            }
        }
    }
    free(samples);
    fclose(f);
    return pix;
}

/* Reduction factors Leptonica accepts: 1, 2, 4 or 8. */
static int ValidReduction(int r) {
    return r == 1 || r == 2 || r == 4 || r == 8;
}

int main(int argc, char** argv) {
    const char* path = NULL;
    int haveRegion = 0, x = 0, y = 0, w = 0, h = 0, threshold = 128, redSweep = 4, redSearch = 1;
    for (int i = 1; i < argc; ++i) {
        char tail = 0;
        if (strcmp(argv[i], "--region") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%d,%d,%d,%d%c", &x, &y, &w, &h, &tail) != 4 || x < 0 || y < 0 || w <= 0 ||
                h <= 0)
                return Usage();
            haveRegion = 1;
        } else if (strcmp(argv[i], "--threshold") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%d%c", &threshold, &tail) != 1 || threshold < 1 || threshold > 255)
                return Usage();
        } else if (strcmp(argv[i], "--reduction") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%d,%d%c", &redSweep, &redSearch, &tail) != 2 ||
                !ValidReduction(redSweep) || !ValidReduction(redSearch) || redSearch > redSweep)
                return Usage();
        } else if (argv[i][0] == '-' || path) {
            return Usage();
        } else {
            path = argv[i];
        }
    }
    if (!path) return Usage();

    setMsgSeverity(L_SEVERITY_ERROR);
    PIX* page = ReadPnm8(path);
    if (!page) page = pixRead(path);
    if (!page) {
        fprintf(stderr, "lept-skew: %s: cannot read the image\n", path);
        return 1;
    }
    PIX* part = page;
    if (haveRegion) {
        if (x + w > (int)pixGetWidth(page) || y + h > (int)pixGetHeight(page)) {
            fprintf(stderr, "lept-skew: region %d,%d,%d,%d outside the %dx%d image\n", x, y, w, h,
                    pixGetWidth(page), pixGetHeight(page));
            pixDestroy(&page);
            return 2;
        }
        BOX* box = boxCreate(x, y, w, h);
        part = pixClipRectangle(page, box, NULL);
        boxDestroy(&box);
    }
    PIX* binary = part ? pixConvertTo1(part, threshold) : NULL;
    l_float32 angle = 0.0f, confidence = 0.0f;
    int failed = !binary || pixFindSkewSweepAndSearch(binary, &angle, &confidence, redSweep, redSearch,
                                                      kSweepRange, kSweepDelta, kMinSearchDelta) != 0;
    pixDestroy(&binary);
    if (part != page) pixDestroy(&part);
    pixDestroy(&page);
    if (failed) {
        fprintf(stderr, "lept-skew: %s: no skew found\n", path);
        return 1;
    }
    printf("angle=%.4f confidence=%.3f\n", angle, confidence);
    return 0;
}
