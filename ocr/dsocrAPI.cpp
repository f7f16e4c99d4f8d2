// The exported ds_ functions over the one engine object of the process.
#include "DSEngine.h"
#include "MainProcess.h"

namespace {
// The one engine behind every function here except ds_recognize_image_mp. It keeps its state
// between calls, so the language, image and regions set through one function are what the later
// ones work on.
MainProcess _process;
}

extern "C" {

int ds_init_engine(const char* dll_path) {
    return _process.init_engine(dll_path);
}

int ds_init_engine_ex(const char* dll_path, const char* user_name, const char* serial_no) {
    return _process.ds_init_engine_ds(dll_path, user_name, serial_no);
}

void ds_uninit_engine() {
    _process.uninit_engine();
}
void ds_set_language(int lan) {
    _process.set_language(lan);
}
void ds_set_auto_rotate(bool auto_rotate) {
    _process._auto_rotate = auto_rotate;
}
int ds_get_image_direction() {
    return _process._image_direction;
}

int ds_set_image_data(const unsigned char* image_buffer, int width, int height, int bitcount, int line_bytes,
                      int imgpro) {
    // Turns the engine's bool into a code: 0 is success and 1 failure, the reverse sense of
    // ds_set_image, which hands the bool on.
    return _process.set_image(image_buffer, width, height, bitcount, line_bytes, imgpro) ? 0 : 1;
}

bool ds_set_image(const unsigned char* image_buffer, int width, int height, int bitcount, int line_bytes) {
    // Same engine call as ds_set_image_data, with imgpro fixed at 0.
    return _process.set_image(image_buffer, width, height, bitcount, line_bytes, 0);
}

int ds_load_image_file(const char* image_file, int imgpro) {
    return _process.load_image(image_file, imgpro);
}
double ds_get_skew_angle() {
    return _process.return_skew_angle();
}

void ds_set_region(long left, long top, long right, long bottom) {
    _process.set_region(left, top, right, bottom);
}
void ds_set_regions(const RECT* pregion, int region_num) {
    _process.set_regions(pregion, region_num);
}

int ds_run_layout() {
    return _process.run_layout();
}
int ds_auto_layout() {
    return _process.auto_layout();
}

int ds_run_layout_ex(const unsigned char* image_bin_buffer, int width, int height, int bitcount,
                     int line_bytes, double* angle) {
    // The engine takes the angle by reference, so a null pointer has to be caught before it is
    // dereferenced. The caller then gets 0.
    if (!angle) return 0;
    return _process.run_layout_ex(image_bin_buffer, width, height, bitcount, line_bytes, *angle);
}

bool ds_get_layoutinfo(int id, long* left, long* top, long* right, long* bottom, int* atrrib) {
    // All five results are passed on as references; if one pointer is null the engine is not asked
    // and none of them is written.
    if (!left || !top || !right || !bottom || !atrrib) return false;
    return _process.get_layoutinfo(id, *left, *top, *right, *bottom, *atrrib);
}

double ds_get_skewangle() {
    return _process.get_skewangle();
}

int ds_recognize() {
    return _process.recognize();
}
const char* ds_get_result() {
    return _process.get_result();
}
int ds_get_lines_num() {
    return _process.get_lines_num();
}

const char* ds_get_line_info(int id, long* left, long* top, long* right, long* bottom) {
    // A null result pointer gives a null string, without a call to the engine.
    if (!left || !top || !right || !bottom) return nullptr;
    return _process.get_line_info(id, *left, *top, *right, *bottom);
}

bool ds_get_line_info_ex(int id, OCR_CHAR* char_info, int* char_num) {
    // Only the count is tested here, as it is bound to a reference; char_info goes on to the
    // engine as given.
    if (!char_num) return false;
    return _process.get_line_info_ex(id, char_info, *char_num);
}

const char* ds_recognize_line(long left, long top, long right, long bottom) {
    return _process.recognize_line(left, top, right, bottom);
}

bool ds_save_ocrfile(const char* txt_file_name) {
    return _process.save_ocrfile(txt_file_name);
}

bool ds_rotate_image(const char* src_file_name, const char* dst_file_name, double fangle) {
    if (!src_file_name || !dst_file_name) return false;
    return _process.rotate_image(src_file_name, dst_file_name, fangle);
}

// Without a length to answer in nothing is started: 8, as for a buffer that is too small.
int ds_recognize_image_mp(const char* dll_path, const char* image_file, int language, char* json_buffer,
                          int* buffer_len) {
    if (!buffer_len) return 8;
    // A separate engine for this one call, so the image, language and results held in _process
    // stay untouched.
    MainProcess process;
    int result = process.init_engine(dll_path);
    if (result != 0) {
        // From init_engine on, each way out calls uninit_engine, and that includes a failed start.
        // A new early return must do the same.
        process.uninit_engine();
        return result;
    }
    process.set_language(language);
    // Any load failure is reported as 7, whatever code load_image gave.
    if (process.load_image(image_file, 1) != 0) {
        process.uninit_engine();
        return 7;
    }
    result = process.recognize();
    if (result == 0) {
        // The text is copied out before uninit_engine runs, and the code of the copy becomes the
        // result. A failed recognition skips the copy and returns its own code.
        result = MainProcess::copy_json(process.result_json(), json_buffer, *buffer_len);
    }
    process.uninit_engine();
    return result;
}
}
