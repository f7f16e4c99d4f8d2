/* A plain C caller of the loaded library: the export's refusals before the correction and an unreadable
   template, each with its result, status and the output pointer untouched. Exits non-zero on a mismatch. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "Lumetra.h"

/* dlsym yields an untyped address, so this signature must match the export exactly; the compiler
   cannot check it. */
typedef long (*OMRCorrectionProc)(void*, void**, NIDATA*, void*, long*);

struct Case {
    const char* name;
    int withSource;
    uint8_t scanMode;
    const char* path;
    long result, status;
};

/* The argument must name an existing folder: it is the parent of the missing template and is
   itself passed as the template in the last case. */
int main(int argc, char** argv) {
    static unsigned char sheet[64 * 48];
    char missing[512];
    void* lib;
    OMRCorrectionProc correct;
    int failures = 0;
    size_t i;
    if (argc != 2) return 2;
    snprintf(missing, sizeof missing, "%s/no-such-template", argv[1]);
    /* Every case is expected to fail, so result and status are both negative. The last two differ
       only in path and expect the same pair. */
    const struct Case cases[] = {
        {"null source", 0, LM_MODE_GRAY, missing, -4007, -1018},
        {"black and white", 1, 1, missing, -4003, -1006},
        {"a mode without bits 1 to 4", 1, 0x20, missing, -4003, -1008},
        {"no template file", 1, LM_MODE_GRAY, missing, -4008, -1040},
        {"a folder as template", 1, LM_MODE_GRAY, argv[1], -4008, -1040},
    };
    /* RTLD_NOW resolves undefined functions at load time, so an unresolved one fails here and not
       in the middle of a case. */
    lib = dlopen(LUMETRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    *(void**)(&correct) = dlsym(lib, "OMRCorrection"); /* the POSIX form of the function pointer */
    if (correct == NULL) return 1;
    memset(sheet, 230, sizeof sheet);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct Case* c = &cases[i];
        NIDATA ni;
        void* out = sheet;
        /* No case expects 5, so a call that never writes its status shows up as a mismatch;
           likewise out starts at sheet to reveal a replaced pointer. */
        long status = 5, result;
        memset(&ni, 0, sizeof ni);
        ni.InImage.ScanMode = c->scanMode;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = 64;
        ni.InImage.Line = 48;
        /* 64 pixels of 8 bits take 64 bytes per line, which with 48 lines matches the size of
           sheet. */
        ni.InImage.BytesPerLine = 64;
        ni.InImage.XRes = 200;
        result = correct(c->withSource ? sheet : NULL, &out, &ni, (void*)c->path, &status);
        if (result != c->result || status != c->status || out != sheet) {
            fprintf(stderr, "%s: result %ld status %ld (want %ld %ld), output %s\n", c->name, result, status,
                    c->result, c->status, out == sheet ? "untouched" : "changed");
            ++failures;
        }
    }
    dlclose(lib);
    return failures == 0 ? 0 : 1;
}
