/* The C client of the book-scan export (bookscan_client.c). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    long result, status;
    unsigned width, height;
    int sourceUnchanged;
    unsigned char* out; /* the corrected page (free()), null when none came back */
} BscClientCall;

/* 0 when the library was loaded and called; negative when it or a symbol is missing. */
int bsc_client_call(const char* library, unsigned char* page, unsigned width, unsigned height, int bits,
                    int dpi, BscClientCall* call);

#ifdef __cplusplus
}
#endif
