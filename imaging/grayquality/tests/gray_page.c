/* GrayQuality on a PGM or PPM page with the block the backend passes: gray-page IN.pnm OUT.pgm MODE (0
   document, 1 photo, 2 conversion only). Exit 0 on success, 1 for a file problem, 3 when GrayQuality
   fails (its result and status on stderr). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Lumetra.h"
#include "PageFile.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: gray-page IN.pnm OUT.pgm MODE\n");
        return 1;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* page = ReadPageFile(argv[1], &width, &height, &channels);
    if (page == NULL) return 1;

    NIDATA ni;
    PageFileBlock(&ni, width, height, channels);
    ni.OutImage.OutMode = 2;
    ni.OutImage.Gray.Mode = (uint8_t)atoi(argv[3]);
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Gray.BackgroundLevel = 230;
    const size_t graySize = (size_t)width * height;
    void* out = malloc(graySize);
    if (out == NULL) return 1;
    long status = 0;
    const long result = GrayQuality(page, &out, &ni, NULL, &status);
    if (result != 0) {
        fprintf(stderr, "GrayQuality %ld status %ld\n", result, status);
        return 3;
    }
    FILE* f = fopen(argv[2], "wb");
    if (f == NULL) return 1;
    fprintf(f, "P5\n%u %u\n255\n", ni.OutImage.ImageWidth, ni.OutImage.ImageHeight);
    fwrite(out, 1, graySize, f);
    fclose(f);
    free(out);
    free(page);
    return 0;
}
