/* A caller of the library from outside: loads it with dlopen, hands BookScanCorrection a packed page and
   keeps a copy of the corrected page (malloc), releasing the library's block with its FreeMemory. */
#include "bookscan_client.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "Lumetra.h"

typedef long (*BookScanProc)(void*, void**, NIDATA*, void*, long*);
typedef long (*FreeProc)(void*);

int bsc_client_call(const char* library, unsigned char* page, unsigned width, unsigned height, int bits,
                    int dpi, BscClientCall* call) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) return -1;
    BookScanProc correct = NULL;
    FreeProc release = NULL;
    /* POSIX's way from a symbol's address to a function pointer. */
    void* symbol = dlsym(lib, "BookScanCorrection");
    memcpy(&correct, &symbol, sizeof symbol);
    symbol = dlsym(lib, "FreeMemory");
    memcpy(&release, &symbol, sizeof symbol);
    if (correct == NULL || release == NULL) {
        dlclose(lib);
        return -2;
    }
    const size_t bytes = (size_t)width * height * (size_t)(bits / 8);
    unsigned char* before = (unsigned char*)malloc(bytes);
    if (before == NULL) {
        dlclose(lib);
        return -3;
    }
    memcpy(before, page, bytes);
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.ScanMode = bits == 8 ? LM_MODE_GRAY : LM_MODE_RGB;
    ni.InImage.BitsPerPixel = (unsigned char)bits;
    ni.InImage.BytesPerLine = width * (unsigned)(bits / 8);
    ni.InImage.XRes = ni.InImage.YRes = (unsigned short)dpi;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    void* out = NULL;
    long status = 77;
    call->result = correct(page, &out, &ni, NULL, &status);
    call->status = status;
    call->width = ni.OutImage.ImageWidth;
    call->height = ni.OutImage.ImageHeight;
    call->sourceUnchanged = memcmp(before, page, bytes) == 0;
    call->out = NULL;
    if (out != NULL && call->result == 0) {
        call->out = (unsigned char*)malloc(bytes);
        if (call->out != NULL) memcpy(call->out, out, bytes);
    }
    release(out);
    free(before);
    dlclose(lib);
    return 0;
}
