/* Preloaded into scanimage: times each frame from sane_start to the sane_read that returns
 * SANE_STATUS_EOF and appends "SECONDS BYTES PIXELS LINES BYTES_PER_LINE FORMAT" to the file named by
 * ORLIX_SANE_TIMING. The calls go on to the next library (SANE's libsane) unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sane/sane.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static struct timespec started;
static unsigned long long bytes;
static int running;
static SANE_Parameters parameters;

static void* Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        fprintf(stderr, "sane_timing: no %s after this library\n", name);
        abort();
    }
    return f;
}

/* Stores the next library's `name` in the function pointer at `slot`. */
static void Bind(void* slot, size_t size, const char* name) {
    void* f = Next(name);
    memcpy(slot, &f, size);
}

static double Since(const struct timespec* t) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - t->tv_sec) + (double)(now.tv_nsec - t->tv_nsec) / 1e9;
}

SANE_Status sane_start(SANE_Handle handle) {
    static SANE_Status (*next)(SANE_Handle);
    if (next == NULL) Bind(&next, sizeof next, "sane_start");
    clock_gettime(CLOCK_MONOTONIC, &started);
    bytes = 0;
    const SANE_Status status = next(handle);
    running = status == SANE_STATUS_GOOD;
    return status;
}

SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* p) {
    static SANE_Status (*next)(SANE_Handle, SANE_Parameters*);
    if (next == NULL) Bind(&next, sizeof next, "sane_get_parameters");
    const SANE_Status status = next(handle, p);
    if (status == SANE_STATUS_GOOD && p != NULL) parameters = *p;
    return status;
}

SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    static SANE_Status (*next)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    if (next == NULL) Bind(&next, sizeof next, "sane_read");
    const SANE_Status status = next(handle, data, max, length);
    if (!running) return status;
    if (status == SANE_STATUS_GOOD && length != NULL && *length > 0) bytes += (unsigned long long)*length;
    if (status == SANE_STATUS_GOOD) return status;
    running = 0;
    const char* path = getenv("ORLIX_SANE_TIMING");
    FILE* f = status == SANE_STATUS_EOF && path != NULL ? fopen(path, "a") : NULL;
    if (f != NULL) {
        fprintf(f, "%.6f %llu %d %d %d %d\n", Since(&started), bytes, parameters.pixels_per_line,
                parameters.lines, parameters.bytes_per_line, (int)parameters.format);
        fclose(f);
    }
    return status;
}
