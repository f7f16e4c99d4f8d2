/* lept-background-norm: Leptonica's background normalisation of a page.
 *
 *   lept-background-norm IN.pnm OUT.pnm
 *
 * Runs pixBackgroundNormSimple (Leptonica's defaults: tiles, threshold and target level of its own) and
 * writes the result; prints "ms=T" with the time of that call alone. Exit status 2 on bad arguments, 1 when
 * a file cannot be read or written or Leptonica fails.
 */
#define _POSIX_C_SOURCE 199309L
#include <leptonica/allheaders.h>
#include <stdio.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: lept-background-norm IN.pnm OUT.pnm\n", stderr);
        return 2;
    }
    PIX* in = pixRead(argv[1]);
    if (in == NULL) return 1;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    PIX* out = pixBackgroundNormSimple(in, NULL, NULL);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (out == NULL) return 1;
    printf("ms=%.3f\n", (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6);
    const int written = pixWrite(argv[2], out, IFF_PNM);
    pixDestroy(&out);
    pixDestroy(&in);
    return written == 0 ? 0 : 1;
}
