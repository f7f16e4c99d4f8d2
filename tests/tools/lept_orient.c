/* lept-orient: the text orientation of pages as Leptonica decides it.
 *
 *   lept-orient FILE.pnm...
 *
 * For each file prints "FILE rotate=R ms=T": R is the clockwise turn in degrees (0, 90, 180 or 270) that
 * rights the page by Leptonica's pixOrientDetect and makeOrientDecision with their default thresholds,
 * or -1 when it decides nothing; T is the time of binarisation (at 128, darker is ink), detection and
 * decision in milliseconds, file reading left out. L_TEXT_ORIENT_LEFT (text turned to the left) is
 * righted by a clockwise quarter turn, as pixOrientCorrect turns it. Exit status 2 without files, 1 when
 * a file cannot be read.
 */
#define _POSIX_C_SOURCE 199309L
#include <leptonica/allheaders.h>
#include <stdio.h>
#include <time.h>

static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int ClockwiseTurn(l_int32 orient) {
    switch (orient) {
        case L_TEXT_ORIENT_UP:
            return 0;
        case L_TEXT_ORIENT_LEFT:
            return 90;
        case L_TEXT_ORIENT_DOWN:
            return 180;
        case L_TEXT_ORIENT_RIGHT:
            return 270;
        default:
            return -1;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: lept-orient FILE.pnm...\n", stderr);
        return 2;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    for (int i = 1; i < argc; ++i) {
        PIX* pix = pixRead(argv[i]);
        if (pix == NULL) {
            fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const double start = NowMs();
        PIX* bw = pixConvertTo1(pix, 128);
        l_float32 upConf = 0, leftConf = 0;
        l_int32 orient = L_TEXT_ORIENT_UNKNOWN;
        if (bw == NULL || pixOrientDetect(bw, &upConf, &leftConf, 0, 0) != 0 ||
            makeOrientDecision(upConf, leftConf, 0, 0, &orient, 0) != 0)
            orient = L_TEXT_ORIENT_UNKNOWN;
        const double ms = NowMs() - start;
        printf("%s rotate=%d ms=%.3f\n", argv[i], ClockwiseTurn(orient), ms);
        pixDestroy(&bw);
        pixDestroy(&pix);
    }
    return 0;
}
