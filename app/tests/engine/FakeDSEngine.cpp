// Test builds of libDSEngine for the binding: every page holds one line of one character at
// (100, 200)-(150, 260). FAKE_OMIT_<name> leaves one entry point out; FAKE_REFUSE refuses the start.
#include <cstring>
#include <vector>

#include "DSEngine.h"

// C linkage keeps the names unmangled so that they can be looked up by name, and default
// visibility exports them even in a build that hides symbols.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
int g_inits = 0;
int g_width = 0, g_height = 0, g_bits = 0, g_pitch = 0;
// A copy, so the tests can look at the page after the caller's buffer is gone.
std::vector<unsigned char> g_page;
}  // namespace

// Probes of the tests, looked up beside the binding.
FAKE_API int fake_init_calls() {
    return g_inits;
}
// The pointer stays valid until the next ds_set_image_data refills the vector.
FAKE_API const unsigned char* fake_last_page(int* w, int* h, int* bits, int* pitch) {
    *w = g_width, *h = g_height, *bits = g_bits, *pitch = g_pitch;
    return g_page.data();
}

#ifndef FAKE_OMIT_ds_init_engine_ex
FAKE_API int ds_init_engine_ex(const char*, const char*, const char*) {
    // Counted before the outcome, so refused starts show up too.
    ++g_inits;
#ifdef FAKE_REFUSE
    return 101;
#else
    return 0;
#endif
}
#endif
#ifndef FAKE_OMIT_ds_uninit_engine
FAKE_API void ds_uninit_engine() {}
#endif
#ifndef FAKE_OMIT_ds_load_image_file
FAKE_API int ds_load_image_file(const char*, int) {
    return 1;
}
#endif
#ifndef FAKE_OMIT_ds_set_image_data
FAKE_API int ds_set_image_data(const unsigned char* pixels, int width, int height, int bitcount,
                               int line_bytes, int) {
    g_width = width, g_height = height, g_bits = bitcount, g_pitch = line_bytes;
    // Copies whole rows, padding included. This comes before the depth is judged, so a page
    // refused for 16 bits, say, is still recorded.
    g_page.assign(pixels, pixels + static_cast<size_t>(height) * static_cast<size_t>(line_bytes));
    return bitcount == 1 || bitcount == 8 || bitcount == 24 ? 0 : 1;
}
#endif
#ifndef FAKE_OMIT_ds_recognize
FAKE_API int ds_recognize() {
    return 0;
}
#endif
#ifndef FAKE_OMIT_ds_get_result
FAKE_API const char* ds_get_result() {
    return "字\r\n";
}
#endif
#ifndef FAKE_OMIT_ds_get_skew_angle
FAKE_API double ds_get_skew_angle() {
    return 0.0;
}
#endif
#ifndef FAKE_OMIT_ds_get_lines_num
FAKE_API int ds_get_lines_num() {
    return 1;
}
#endif
#ifndef FAKE_OMIT_ds_get_line_info
FAKE_API const char* ds_get_line_info(int line, long& left, long& top, long& right, long& bottom) {
    // For any other line the four references stay untouched.
    if (line != 0) return nullptr;
    left = 100, top = 200, right = 150, bottom = 260;
    return "字";
}
#endif
#ifndef FAKE_OMIT_ds_get_line_info_ex
FAKE_API bool ds_get_line_info_ex(int line, OCR_CHAR* chars, int& count) {
    if (line != 0) return false;
    // Called twice: with null to learn the count, then with room for that many characters.
    if (!chars) {
        count = 1;
        return true;
    }
    // 0x5B57 is the Unicode code point of 字, the same character the line text gives in UTF-8.
    chars[0] = OCR_CHAR{100, 200, 150, 260, 0x5B57};
    return true;
}
#endif
