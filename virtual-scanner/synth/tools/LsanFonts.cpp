// Pango and fontconfig keep font-set allocations they no longer point to (also in Pango's matching
// thread), and Pango, GLib and Cairo synchronise through futexes and atomics in code ThreadSanitizer does
// not see; neither is ours to mend. Programs that render text and have no suppressions of their own link
// this (target vscan_synth_lsan); our own code is never listed.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\nleak:libpango-1.0.so\nleak:libglib-2.0.so\n";
}

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:libpango-1.0.so\nrace:libglib-2.0.so\n"
           "race:libgobject-2.0.so\nrace:libcairo.so\nrace:libpixman-1.so\n";
}
