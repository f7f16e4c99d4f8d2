// libDSEngine: the text recogniser's exported interface. The application loads the library at run time
// and binds these functions by name; both sides use this one declaration of the records.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(DSENGINE_BUILD)
#define DSENGINE_API __attribute__((visibility("default")))
#else
#define DSENGINE_API
#endif

// Out-parameters are references for the caller. The library itself takes them as the pointers they are
// in the calling convention, so that a null from a caller that binds by name is refused, not followed.
#if defined(DSENGINE_BUILD)
#define DSENGINE_OUT(type) type*
#else
#define DSENGINE_OUT(type) type&
#endif

// Plain C records in natural alignment: no field needs packing, and an array's 64-bit fields stay
// aligned (OCR_CHAR ends in six bytes of padding).
// A rectangle in pixels of the engine's current page, row 0 at the top.
struct RECT {
    long left;
    long top;
    long right;
    long bottom;
};

// One recognised character: its box in pixels of the engine's current page (straightened at intake by
// ds_get_skew_angle, and turned by ds_get_image_direction's quarter turn when orientation detection is on)
// and one UTF-16 code unit (a character outside the BMP comes as two records, one per surrogate).
struct OCR_CHAR {
    long left;
    long top;
    long right;
    long bottom;
    uint16_t code;
};

static_assert(sizeof(long) == 8, "the interface's long is 64 bits");
static_assert(sizeof(bool) == 1, "the interface's bool is one byte");
static_assert(sizeof(RECT) == 32, "RECT layout");
static_assert(offsetof(RECT, left) == 0 && offsetof(RECT, top) == 8 && offsetof(RECT, right) == 16 &&
                  offsetof(RECT, bottom) == 24,
              "RECT offsets");
static_assert(sizeof(OCR_CHAR) == 40 && alignof(OCR_CHAR) == 8, "OCR_CHAR layout");
static_assert(offsetof(OCR_CHAR, left) == 0 && offsetof(OCR_CHAR, top) == 8 &&
                  offsetof(OCR_CHAR, right) == 16 && offsetof(OCR_CHAR, bottom) == 24 &&
                  offsetof(OCR_CHAR, code) == 32,
              "OCR_CHAR offsets");

// A rectangle of the engine's page straightened at intake by `angle` radians (ds_get_skew_angle) taken
// back to the width x height page the caller handed in: the smallest box of caller points holding its
// four corners. The engine sampled its pixel (x, y) at the caller's point
// (c (x - cx) + s (y - cy) + hx + 0.5, -s (x - cx) + c (y - cy) + hy + 0.5), with c = cos angle,
// s = sin angle, cx = (width - 1) / 2 and hx = (width - 1) div 2 (cy, hy likewise).
struct DSCallerBox {
    double left, top, right, bottom;
};
inline DSCallerBox DSEngineBoxToCallerPage(const RECT& r, double angle, long width, long height) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = static_cast<double>(width - 1) / 2.0, cy = static_cast<double>(height - 1) / 2.0;
    const double hx = static_cast<double>((width - 1) / 2), hy = static_cast<double>((height - 1) / 2);
    DSCallerBox b{1e18, 1e18, -1e18, -1e18};
    for (const long x : {r.left, r.right})
        for (const long y : {r.top, r.bottom}) {
            const double u = static_cast<double>(x) - cx, v = static_cast<double>(y) - cy;
            const double xs = c * u + s * v + hx + 0.5, ys = -s * u + c * v + hy + 0.5;
            b = {std::min(b.left, xs), std::min(b.top, ys), std::max(b.right, xs), std::max(b.bottom, ys)};
        }
    return b;
}
// The same, as the smallest rectangle of caller pixels holding the four corners, clipped to the page.
inline RECT DSEngineToCallerPage(const RECT& r, double angle, long width, long height) {
    if (angle == 0.0 || width <= 0 || height <= 0) return r;
    const DSCallerBox b = DSEngineBoxToCallerPage(r, angle, width, height);
    const auto clip = [](double v, long hi) { return std::clamp(static_cast<long>(std::lround(v)), 0L, hi); };
    return RECT{clip(b.left, width), clip(b.top, height), clip(b.right, width), clip(b.bottom, height)};
}

extern "C" {

// Engine start and stop. The folder is an absolute path ending in "/" that holds the line recogniser
// libpocketengine.so and its model files nc.param, nc.bin and nc.dic.
DSENGINE_API int ds_init_engine(const char* dll_path);
DSENGINE_API int ds_init_engine_ex(const char* dll_path, const char* user_name, const char* serial_no);
DSENGINE_API void ds_uninit_engine();
DSENGINE_API void ds_set_language(int lan);
DSENGINE_API void ds_set_auto_rotate(bool auto_rotate);
DSENGINE_API int ds_get_image_direction();

// Page input: rows top-down, line_bytes apart; 1 (set bit = ink), 8 or 24 (blue, green, red) bits.
DSENGINE_API int ds_set_image_data(const unsigned char* image_buffer, int width, int height, int bitcount,
                                   int line_bytes, int imgpro);
DSENGINE_API bool ds_set_image(const unsigned char* image_buffer, int width, int height, int bitcount,
                               int line_bytes);
DSENGINE_API int ds_load_image_file(const char* image_file, int imgpro);
DSENGINE_API double ds_get_skew_angle();

// Regions of interest.
DSENGINE_API void ds_set_region(long left, long top, long right, long bottom);
DSENGINE_API void ds_set_regions(const RECT* pregion, int region_num);

// Layout.
DSENGINE_API int ds_run_layout();
DSENGINE_API int ds_auto_layout();
DSENGINE_API int ds_run_layout_ex(const unsigned char* image_bin_buffer, int width, int height, int bitcount,
                                  int line_bytes, DSENGINE_OUT(double) angle);
DSENGINE_API bool ds_get_layoutinfo(int id, DSENGINE_OUT(long) left, DSENGINE_OUT(long) top,
                                    DSENGINE_OUT(long) right, DSENGINE_OUT(long) bottom,
                                    DSENGINE_OUT(int) atrrib);
DSENGINE_API double ds_get_skewangle();

// Recognition and results (texts are UTF-8 and belong to the engine).
DSENGINE_API int ds_recognize();
DSENGINE_API const char* ds_get_result();
DSENGINE_API int ds_get_lines_num();
DSENGINE_API const char* ds_get_line_info(int id, DSENGINE_OUT(long) left, DSENGINE_OUT(long) top,
                                          DSENGINE_OUT(long) right, DSENGINE_OUT(long) bottom);
DSENGINE_API bool ds_get_line_info_ex(int id, OCR_CHAR* char_info, DSENGINE_OUT(int) char_num);
DSENGINE_API const char* ds_recognize_line(long left, long top, long right, long bottom);
DSENGINE_API bool ds_save_ocrfile(const char* txt_file_name);

// Files and one-shot recognition.
DSENGINE_API bool ds_rotate_image(const char* src_file_name, const char* dst_file_name, double fangle);
DSENGINE_API int ds_recognize_image_mp(const char* dll_path, const char* image_file, int language,
                                       char* json_buffer, DSENGINE_OUT(int) buffer_len);
}
