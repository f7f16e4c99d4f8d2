/*
 * Formats a message to stderr and flushes it within one stream lock, keeping threads' lines whole.
 */
#include "EngineLog.h"

#include <cstdarg>
#include <cstdio>

void EngineLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    flockfile(stderr);
    std::vfprintf(stderr, format, args);
    std::fflush(stderr);
    funlockfile(stderr);
    va_end(args);
}
