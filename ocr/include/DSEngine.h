// libDSEngine: the text recogniser's exported interface. The application loads the library at run time
// and binds these functions by name; both sides use this one declaration of the records.
#pragma once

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

// One recognised character: its box and one UTF-16 code unit (a character outside the BMP comes as
// two records, one per surrogate).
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
