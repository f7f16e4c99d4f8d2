// What the sanitizers must not report of the libraries that render synthetic pages: Pango and
// fontconfig keep font-set allocations they no longer point to, and Pango, GLib and Cairo synchronise
// through futexes and atomics in code ThreadSanitizer does not see. Our own code is never listed.
#pragma once

#define SYNTH_LSAN_SUPPRESSIONS \
    "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\nleak:libpango-1.0.so\nleak:libglib-2.0.so\n"
#define SYNTH_TSAN_SUPPRESSIONS                                                                   \
    "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:libpango-1.0.so\nrace:libglib-2.0.so\n" \
    "race:libgobject-2.0.so\nrace:libcairo.so\nrace:libpixman-1.so\n"
