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
    PIX* page = pixRead(path);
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
