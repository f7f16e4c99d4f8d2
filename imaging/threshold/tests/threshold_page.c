/* lThreshold on a PGM or PPM page: threshold-page IN.pnm OUT DPI SENSITIVITY [COMPRESSION [MODE]]. Writes a
   PBM page, or the G4 data (TIFF file or bare stream) for compression 1 or 2; MODE is OutImage.BW.Mode
   (default 1, 10 the region-classifying method). Exit 0 on success, 1 for a
   file problem, 3 when lThreshold fails (its result and status on stderr). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Lumetra.h"
#include "PageFile.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: threshold-page IN.pnm OUT DPI SENSITIVITY [COMPRESSION [MODE]]\n");
        return 1;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* page = ReadPageFile(argv[1], &width, &height, &channels);
    if (page == NULL) return 1;

    NIDATA ni;
    PageFileBlock(&ni, width, height, channels);
    ni.InImage.XRes = (uint16_t)atoi(argv[3]);
    ni.InImage.YRes = ni.InImage.XRes;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = argc > 6 ? (uint8_t)atoi(argv[6]) : 1;
    ni.OutImage.BW.DyThreshold = (uint8_t)atoi(argv[4]);
    ni.OutImage.BW.BWThreshold = 128;
    ni.OutImage.BW.BytesPerLine = (uint16_t)(width / 8);
    ni.OutImage.BW.Compression = argc > 5 ? (uint8_t)atoi(argv[5]) : 0;
    const size_t bwSize = (size_t)ni.OutImage.BW.BytesPerLine * height;
    void* out = malloc(bwSize + 1);
    void* given = out;
    long status = 0;
    const long result = lThreshold(page, &out, &ni, NULL, &status);
    if (result != 0) {
        fprintf(stderr, "lThreshold %ld status %ld\n", result, status);
        return 3;
    }
    FILE* f = fopen(argv[2], "wb");
    if (f == NULL) return 1;
    if (ni.OutImage.BW.Compression == 0) {
        const unsigned char* bits = out;
        fprintf(f, "P4\n%u %u\n", ni.OutImage.ImageWidth, ni.OutImage.ImageHeight);
        for (size_t i = 0; i < bwSize; ++i) fputc(~bits[i] & 0xFF, f);
    } else {
        const unsigned long bytes = ((unsigned long)ni.OutImage.BW.G4SizeHighByte << 16) |
                                    ((unsigned long)ni.OutImage.BW.G4SizeMedianByte << 8) |
                                    ni.OutImage.BW.G4SizeLowByte;
        fwrite(out, 1, bytes, f);
    }
    fclose(f);
    /* The G4 step releases the given page and hands back a block of its own. */
    if (out != given) {
        FreeMemory(out);
    } else {
        free(given);
    }
    free(page);
    return 0;
}
