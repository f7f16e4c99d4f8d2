// The sanitizer options of the page tools (vscan-page, synth-page; target vscan_tool_stacks), which the
// checks run once a page: stacks as module and offset (ASAN_OPTIONS=symbolize=1 names them). Matching
// the font libraries' leaks to their suppressions at exit would otherwise load the program's debug
// information, a third of a call.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "symbolize=0";
}
#endif
