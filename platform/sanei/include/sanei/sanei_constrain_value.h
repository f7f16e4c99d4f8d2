/* Checks and adjusts an option value against the option's constraint, as the SANE standard describes. */
#ifndef ORLIX_SANEI_CONSTRAIN_VALUE_H
#define ORLIX_SANEI_CONSTRAIN_VALUE_H

#include <sane/sane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Range: each word is clamped to [min, max] and, with a non-zero step, rounded to the nearest
   min + k * step. Word list: the nearest listed word. String list: an exact entry, or the one entry that
   the value abbreviates regardless of case (the value is replaced by it). A Boolean must be SANE_TRUE
   or SANE_FALSE. An adjusted value sets SANE_INFO_INEXACT in *info (info may be null).
   Returns SANE_STATUS_INVAL for a value that cannot be made to fit. */
SANE_Status sanei_constrain_value(const SANE_Option_Descriptor* opt, void* value, SANE_Word* info);

#ifdef __cplusplus
}
#endif

#endif
