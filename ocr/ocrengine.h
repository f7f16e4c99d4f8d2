// Binding of the outside line recogniser libpocketengine.so, loaded from the engine folder, and three
// further binding classes of the same shape that nothing uses.
#pragma once

#include <cstdint>

typedef int (*POCKET_INIT)(const char* param, const char* bin, const char* dic, int slot);
typedef void (*POCKET_UNINIT)(int slot);
typedef const char* (*POCKET_RECOGNIZE)(const unsigned char* image, int cols, int rows, int bitcount,
                                        int line_bytes, int left, int top, int right, int bottom,
                                        const float* mean_value, bool same_size, int slot);
typedef bool (*POCKET_TIMESTEP)(int* steps, int num);
typedef void (*POCKET_SET_INPUT_SIZE)(int width, int height);
typedef int (*POCKET_READ_AHEAD)(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes,
                                 const int* rects, int count, int slot);

class OcrEngine {
  public:
    OcrEngine();
    // Opens dll_path + "libpocketengine.so" (closing an earlier opening first) and binds its five
    // functions; false, unbound and closed, when any is missing. Its read-ahead is bound when it is there.
    bool load_library(const char* dll_path);
    void free_library();
    bool bound() const { return _instance != nullptr; }
    int pocket_init(const char* param, const char* bin, const char* dic, int slot);
    void pocket_uninit(int slot);
    const char* recognize_line(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes,
                               int left, int top, int right, int bottom, const float* mean_value,
                               bool same_size, int slot);
    bool get_time_steps(int* steps, int num);
    void pocket_set_input_size(int width, int height);
    // Tells the recogniser the rectangles (left, top, right, bottom each) that recognize_line reads next, in
    // that order, so that it may read them ahead; nothing when it has no read-ahead.
    void read_ahead(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes,
                    const int* rects, int count, int slot);

  private:
    POCKET_INIT _pocket_ocrengine_init;
    POCKET_UNINIT _pocket_ocrengine_uninit;
    POCKET_RECOGNIZE _pocket_ocrengine_recognize;
    POCKET_TIMESTEP _pocket_ocrengine_timestep;
    POCKET_SET_INPUT_SIZE _pocket_ocrengine_setinput_size;
    void* _instance;
    POCKET_READ_AHEAD _pocket_read_ahead;
};

#pragma pack(push, 1)
struct TESS_RECT {
    long left;
    long top;
    long right;
    long bottom;
};
struct TESS_CHAR {
    uint16_t code;
    TESS_RECT rc;
};
#pragma pack(pop)

// A Tesseract binding that binds nothing: every call answers as unbound.
class TessEngine {
  public:
    bool load_library(const char* dll_path);
    void free_library();
    int init_tesseract(const char* data_path, const char* language, int psm, int oem);
    void uninit_tesseract();
    void ocr_set_image(const unsigned char* pixels, int cols, int rows, int bytes_per_pixel,
                       int bytes_per_line);
    void ocr_set_rectangle(int left, int top, int width, int height);
    bool ocr_recognize_line(TESS_CHAR* chars, int& count);
    bool ocr_find_lines(TESS_RECT* rects, int& count);
    void ocr_set_pageseg_mode(int mode);

  private:
    int (*_init_tesseract)(const char*, const char*, int, int) = nullptr;
    void (*_uninit_tesseract)() = nullptr;
    void (*_ocr_set_image)(const unsigned char*, int, int, int, int) = nullptr;
    void (*_ocr_set_rectangle)(int, int, int, int) = nullptr;
    bool (*_ocr_recognize_line)(TESS_CHAR*, int&) = nullptr;
    bool (*_ocr_find_lines)(TESS_RECT*, int&) = nullptr;
    void (*_ocr_set_pageseg_mode)(int) = nullptr;
    void* _instance = nullptr;
};

// A second line-recogniser binding that binds nothing.
class OpenEngine {
  public:
    bool load_library(const char* dll_path);
    void free_library();
    void set_input_size(int width, int height);
    int init(const char* model, const char* weights, const char* labels, int slot);
    void uninit(int slot);
    const char* recognize_line(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes,
                               int left, int top, int right, int bottom, const float* mean_value,
                               bool same_size, int slot);
    bool get_time_steps(int* steps, int num);
    int init_ex(const unsigned char* model, int model_len, const unsigned char* weights, int weights_len,
                const char* labels, int slot);

  private:
    void (*_cv_set_input_size)(int, int) = nullptr;
    int (*_cv_init)(const char*, const char*, const char*, int) = nullptr;
    void (*_cv_uninit)(int) = nullptr;
    POCKET_RECOGNIZE _cv_recognize = nullptr;
    POCKET_TIMESTEP _cv_get_timestep = nullptr;
    int (*_cv_init_ex)(const unsigned char*, int, const unsigned char*, int, const char*, int) = nullptr;
    void* _instance = nullptr;
};

// Binding of libDaskoraEngine.so from the engine folder.
class DeepOcrEngine {
  public:
    bool load_library(const char* dll_path);
    void free_library();
    int init_model(const char* model, const char* weights, const char* labels, bool use_gpu, int slot);
    int init_model_ex(const char* model, const unsigned char* weights, int length, const char* labels,
                      bool use_gpu, int slot);
    const char* recognize_line(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes,
                               int left, int top, int right, int bottom, const float* mean_value,
                               bool same_size, int slot);
    void uninit_model(int slot);
    bool get_char_pos(int index, long& left, long& top, long& right, long& bottom);
    bool get_time_steps(int* steps, int num);

  private:
    int (*_ds_ocr_init)(const char*, const char*, const char*, bool, int) = nullptr;
    void (*_ds_ocr_uninit)(int) = nullptr;
    POCKET_RECOGNIZE _ds_ocr_recognize = nullptr;
    bool (*_ds_ocr_get_charpos)(int, long&, long&, long&, long&) = nullptr;
    POCKET_TIMESTEP _ds_ocr_get_timestep = nullptr;
    int (*_ds_ocr_init_ex)(const char*, const unsigned char*, int, const char*, bool, int) = nullptr;
    void* _instance = nullptr;
};

// True for a non-empty absolute folder ending in "/" whose path with `file` fits PATH_MAX.
bool EngineFolderUsable(const char* folder, const char* file);
