/* A PGM or PPM page file (maxval 255) for the command-line harnesses, and the argument block of a packed
   page. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Lumetra.h"

static int PageFileNumber(FILE* f) {
    int c = fgetc(f);
    while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = fgetc(f);
        }
        c = fgetc(f);
    }
    int v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        c = fgetc(f);
    }
    return v;
}

/* The pixels of the page (malloc), or NULL. */
static unsigned char* ReadPageFile(const char* path, int* width, int* height, int* channels) {
    FILE* in = fopen(path, "rb");
    if (in == NULL) return NULL;
    char magic[3] = {0};
    if (fread(magic, 1, 2, in) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) {
        fclose(in);
        return NULL;
    }
    *channels = magic[1] == '6' ? 3 : 1;
    *width = PageFileNumber(in);
    *height = PageFileNumber(in);
    unsigned char* page = NULL;
    if (PageFileNumber(in) == 255 && *width > 0 && *height > 0) {
        const size_t size = (size_t)*width * *height * *channels;
        page = malloc(size);
        if (page != NULL && fread(page, 1, size, in) != size) {
            free(page);
            page = NULL;
        }
    }
    fclose(in);
    return page;
}

/* The block's InImage for a packed 8-bit gray or 24-bit colour page; the rest 0. */
static void PageFileBlock(NIDATA* ni, int width, int height, int channels) {
    memset(ni, 0, sizeof *ni);
    ni->InImage.ScanMode = channels == 3 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni->InImage.BitsPerPixel = (uint8_t)(8 * channels);
    ni->InImage.SamplePerPixel = (uint8_t)channels;
    ni->InImage.Pixel = (uint32_t)width;
    ni->InImage.Line = (uint32_t)height;
    ni->InImage.BytesPerLine = (uint32_t)(width * channels);
}
