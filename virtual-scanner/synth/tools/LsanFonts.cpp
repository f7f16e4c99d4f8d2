// Pango and fontconfig keep font-set allocations they no longer point to (also in Pango's matching
// thread); they are not ours to mend. Programs that render text and have no suppressions of their own
// link this (target vscan_synth_lsan); our own code is never listed.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\nleak:libpango-1.0.so\nleak:libglib-2.0.so\n";
}
