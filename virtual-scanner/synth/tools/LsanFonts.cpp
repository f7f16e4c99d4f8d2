// Suppressions for programs that render text and have no suppressions of their own (target
// vscan_synth_lsan).
#include "SynthSuppressions.h"

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return SYNTH_LSAN_SUPPRESSIONS;
}

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return SYNTH_TSAN_SUPPRESSIONS;
}
