/* Debug output of a SANE backend: the level comes from SANE_DEBUG_<BACKEND>, messages go to stderr. */
#ifndef ORLIX_SANEI_DEBUG_H
#define ORLIX_SANEI_DEBUG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets *var from the environment variable SANE_DEBUG_<backend in upper case> (0 when unset or not a
   number). */
void sanei_init_debug(const char* backend, int* var);

/* Writes "[backend] message" to stderr when level <= max_level. */
void sanei_debug_msg(int level, int max_level, const char* backend, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif

#endif
