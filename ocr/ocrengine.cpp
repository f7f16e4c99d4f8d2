// Run-time binding of the line recogniser (RTLD_NOW | RTLD_LOCAL, from the engine folder only).
#include "ocrengine.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineLog.h"

namespace {

const char kPocketLibrary[] = "libpocketengine.so";
const char kDeepLibrary[] = "libDaskoraEngine.so";

// Opens folder + file, logging the path and, on failure, the loader's message.
void* OpenFromFolder(const char* folder, const char* file) {
    // This test comes before the path is built, because a std::string must not be made from a null
    // folder.
    if (!EngineFolderUsable(folder, file)) {
        EngineLog("%s: engine folder refused (an absolute path ending in '/' is needed)\n",
                  folder ? folder : "");
        return nullptr;
    }
    const std::string path = std::string(folder) + file;
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
    // load and not a later call. RTLD_LOCAL keeps its symbols from being used by libraries loaded
    // afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EngineLog("strsopath %s\n", path.c_str());
    if (!handle) EngineLog("%s: dlopen () ERROR, Message(%s).\n", path.c_str(), dlerror());
    return handle;
}

// Stores the looked-up address in the slot even when it is null, and logs the member's name in
// that case. The callers combine the results with &= and not &&, so one failed load logs each
// missing function.
template <typename T>
bool Bind(void* handle, const char* name, T* slot, const char* member) {
    *slot = reinterpret_cast<T>(dlsym(handle, name));
    if (*slot) return true;
    EngineLog("%s = NULL\n", member);
    return false;
}

}  // namespace

// The folder is joined to the file name as it stands, so "/opt/ocr/" passes, while "/opt/ocr" is
// refused because the name would run on from "ocr". The strict comparison with PATH_MAX leaves
// room for the terminating null.
bool EngineFolderUsable(const char* folder, const char* file) {
    if (!folder) return false;
    const size_t n = std::strlen(folder);
    return n > 0 && folder[0] == '/' && folder[n - 1] == '/' && n + std::strlen(file) < PATH_MAX;
}

// A null pointer means unbound, and the forwarding methods test for it, so the object can be
// called before a library is loaded.
OcrEngine::OcrEngine()
    : _pocket_ocrengine_init(nullptr),
      _pocket_ocrengine_uninit(nullptr),
      _pocket_ocrengine_recognize(nullptr),
      _pocket_ocrengine_timestep(nullptr),
      _pocket_ocrengine_setinput_size(nullptr),
      _instance(nullptr),
      _pocket_read_ahead(nullptr) {}

// Any library already held is released first, so a repeated load does not leak its handle. The
// outcome is all or nothing for the five required functions: if one is missing, the object ends up
// unbound again.
bool OcrEngine::load_library(const char* dll_path) {
    free_library();
    void* handle = OpenFromFolder(dll_path, kPocketLibrary);
    if (!handle) return false;
    bool all = Bind(handle, "ds_pocket_init", &_pocket_ocrengine_init, "_pocket_ocrengine_init");
    all &= Bind(handle, "ds_pocket_uninit", &_pocket_ocrengine_uninit, "_pocket_ocrengine_uninit");
    all &= Bind(handle, "ds_pocket_recognize", &_pocket_ocrengine_recognize, "_pocket_ocrengine_recognize");
    all &= Bind(handle, "ds_pocket_get_timestep", &_pocket_ocrengine_timestep, "_pocket_ocrengine_timestep");
    all &= Bind(handle, "ds_set_input_size", &_pocket_ocrengine_setinput_size,
                "_pocket_ocrengine_setinput_size");
    // dlerror reports the latest failure only and may return null, hence the check where it is
    // logged.
    const char* error = dlerror();
    // The handle is stored before the outcome is tested, because free_library closes what
    // _instance holds.
    _instance = handle;
    if (all) {
        // This function is optional: if the library lacks it the load still succeeds, and
        // read_ahead does nothing.
        _pocket_read_ahead = reinterpret_cast<POCKET_READ_AHEAD>(dlsym(handle, "ds_pocket_read_ahead"));
        return true;
    }
    EngineLog("dlsym get interface api address is null ERROR, Message(%s).\n", error ? error : "");
    free_library();
    return false;
}

// The pointers are cleared before dlclose, so none is left pointing into unmapped code. A second
// call finds _instance null and closes nothing.
void OcrEngine::free_library() {
    _pocket_ocrengine_init = nullptr;
    _pocket_ocrengine_uninit = nullptr;
    _pocket_ocrengine_recognize = nullptr;
    _pocket_ocrengine_timestep = nullptr;
    _pocket_ocrengine_setinput_size = nullptr;
    _pocket_read_ahead = nullptr;
    if (_instance) dlclose(_instance);
    _instance = nullptr;
}

// -1 stands for an unbound library; other values are passed on from the library unchanged.
int OcrEngine::pocket_init(const char* param, const char* bin, const char* dic, int slot) {
    return _pocket_ocrengine_init ? _pocket_ocrengine_init(param, bin, dic, slot) : -1;
}

void OcrEngine::pocket_uninit(int slot) {
    if (_pocket_ocrengine_uninit) _pocket_ocrengine_uninit(slot);
}

// Needs both the init and the recognise function to be bound, but does not check that pocket_init
// was called for the slot. When unbound it returns an empty text, not null.
const char* OcrEngine::recognize_line(const unsigned char* image, int cols, int rows, int bitcount,
                                      int line_bytes, int left, int top, int right, int bottom,
                                      const float* mean_value, bool same_size, int slot) {
    if (!_pocket_ocrengine_init || !_pocket_ocrengine_recognize) return "";
    return _pocket_ocrengine_recognize(image, cols, rows, bitcount, line_bytes, left, top, right, bottom,
                                       mean_value, same_size, slot);
}

// When unbound it returns false and leaves steps unwritten.
bool OcrEngine::get_time_steps(int* steps, int num) {
    return _pocket_ocrengine_timestep ? _pocket_ocrengine_timestep(steps, num) : false;
}

void OcrEngine::pocket_set_input_size(int width, int height) {
    if (_pocket_ocrengine_setinput_size) _pocket_ocrengine_setinput_size(width, height);
}

void OcrEngine::read_ahead(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes,
                           const int* rects, int count, int slot) {
    if (_pocket_read_ahead) _pocket_read_ahead(image, cols, rows, bitcount, line_bytes, rects, count, slot);
}

// TessEngine: nothing is ever bound, so every call answers as unbound.
bool TessEngine::load_library(const char*) {
    return false;
}

// Assigning a fresh object resets the members together. There is no handle to close, because
// load_library opens nothing.
void TessEngine::free_library() {
    *this = TessEngine();
}

// The two errors are distinct: -1 means no library is held, and -2 that it is held but this
// function is not bound.
int TessEngine::init_tesseract(const char* data_path, const char* language, int psm, int oem) {
    if (!_instance) return -1;
    if (!_init_tesseract) return -2;
    return _init_tesseract(data_path, language, psm, oem);
}

void TessEngine::uninit_tesseract() {
    if (_instance && _uninit_tesseract) _uninit_tesseract();
}

void TessEngine::ocr_set_image(const unsigned char* pixels, int cols, int rows, int bytes_per_pixel,
                               int bytes_per_line) {
    if (_instance && _ocr_set_image) _ocr_set_image(pixels, cols, rows, bytes_per_pixel, bytes_per_line);
}

void TessEngine::ocr_set_rectangle(int left, int top, int width, int height) {
    if (_instance && _ocr_set_rectangle) _ocr_set_rectangle(left, top, width, height);
}

// Short-circuiting gives false when unbound, and chars and count then keep the caller's values.
bool TessEngine::ocr_recognize_line(TESS_CHAR* chars, int& count) {
    return _instance && _ocr_recognize_line && _ocr_recognize_line(chars, count);
}

bool TessEngine::ocr_find_lines(TESS_RECT* rects, int& count) {
    return _instance && _ocr_find_lines && _ocr_find_lines(rects, count);
}

void TessEngine::ocr_set_pageseg_mode(int mode) {
    if (_instance && _ocr_set_pageseg_mode) _ocr_set_pageseg_mode(mode);
}

// OpenEngine: binds nothing; forwards only to members that are set.
bool OpenEngine::load_library(const char*) {
    return false;
}

void OpenEngine::free_library() {
    *this = OpenEngine();
}

// Unlike TessEngine, the methods here test only the function pointer they are about to call, not
// an instance.
void OpenEngine::set_input_size(int width, int height) {
    if (_cv_set_input_size) _cv_set_input_size(width, height);
}

int OpenEngine::init(const char* model, const char* weights, const char* labels, int slot) {
    return _cv_init ? _cv_init(model, weights, labels, slot) : -1;
}

void OpenEngine::uninit(int slot) {
    if (_cv_uninit) _cv_uninit(slot);
}

const char* OpenEngine::recognize_line(const unsigned char* image, int cols, int rows, int bitcount,
                                       int line_bytes, int left, int top, int right, int bottom,
                                       const float* mean_value, bool same_size, int slot) {
    if (!_cv_recognize) return "";
    return _cv_recognize(image, cols, rows, bitcount, line_bytes, left, top, right, bottom, mean_value,
                         same_size, slot);
}

bool OpenEngine::get_time_steps(int* steps, int num) {
    return _cv_get_timestep && _cv_get_timestep(steps, num);
}

// Takes the model and the weights from memory with their lengths, where init takes them as
// strings; both answer -1 when unbound.
int OpenEngine::init_ex(const unsigned char* model, int model_len, const unsigned char* weights,
                        int weights_len, const char* labels, int slot) {
    return _cv_init_ex ? _cv_init_ex(model, model_len, weights, weights_len, labels, slot) : -1;
}

// Works like OcrEngine's load, but all six functions are required and none is optional.
bool DeepOcrEngine::load_library(const char* dll_path) {
    free_library();
    void* handle = OpenFromFolder(dll_path, kDeepLibrary);
    if (!handle) return false;
    // Clears any loader message left from earlier, so the one read after a failed binding comes
    // from these lookups.
    dlerror();
    bool all = Bind(handle, "ds_ocr_init", &_ds_ocr_init, "_ds_ocr_init");
    all &= Bind(handle, "ds_ocr_uninit", &_ds_ocr_uninit, "_ds_ocr_uninit");
    all &= Bind(handle, "ds_ocr_recognize", &_ds_ocr_recognize, "_ds_ocr_recognize");
    all &= Bind(handle, "ds_ocr_get_charpos", &_ds_ocr_get_charpos, "_ds_ocr_get_charpos");
    all &= Bind(handle, "ds_ocr_get_timestep", &_ds_ocr_get_timestep, "_ds_ocr_get_timestep");
    all &= Bind(handle, "ds_ocr_init_ex", &_ds_ocr_init_ex, "_ds_ocr_init_ex");
    _instance = handle;
    if (all) return true;
    const char* error = dlerror();
    EngineLog("dlsym get interface api address is null ERROR, Message(%s).\n", error ? error : "");
    free_library();
    return false;
}

// The handle is saved first, because the assignment resets _instance along with the function
// pointers. The library is closed last, when no member refers to it any more.
void DeepOcrEngine::free_library() {
    void* handle = _instance;
    *this = DeepOcrEngine();
    if (handle) dlclose(handle);
}

// Uses the same codes as TessEngine: -1 without a library, -2 without the function.
int DeepOcrEngine::init_model(const char* model, const char* weights, const char* labels, bool use_gpu,
                              int slot) {
    if (!_instance) return -1;
    if (!_ds_ocr_init) return -2;
    return _ds_ocr_init(model, weights, labels, use_gpu, slot);
}

int DeepOcrEngine::init_model_ex(const char* model, const unsigned char* weights, int length,
                                 const char* labels, bool use_gpu, int slot) {
    if (!_instance) return -1;
    if (!_ds_ocr_init_ex) return -2;
    return _ds_ocr_init_ex(model, weights, length, labels, use_gpu, slot);
}

// Returns null when unbound, where the other two recognize_line methods return an empty text, so a
// caller must test the result before reading it.
const char* DeepOcrEngine::recognize_line(const unsigned char* image, int cols, int rows, int bitcount,
                                          int line_bytes, int left, int top, int right, int bottom,
                                          const float* mean_value, bool same_size, int slot) {
    if (!_ds_ocr_recognize) return nullptr;
    return _ds_ocr_recognize(image, cols, rows, bitcount, line_bytes, left, top, right, bottom, mean_value,
                             same_size, slot);
}

void DeepOcrEngine::uninit_model(int slot) {
    if (_ds_ocr_uninit) _ds_ocr_uninit(slot);
}

// When unbound it returns false without setting the four coordinates, so they mean nothing unless
// the result is true.
bool DeepOcrEngine::get_char_pos(int index, long& left, long& top, long& right, long& bottom) {
    return _ds_ocr_get_charpos && _ds_ocr_get_charpos(index, left, top, right, bottom);
}

bool DeepOcrEngine::get_time_steps(int* steps, int num) {
    return _ds_ocr_get_timestep && _ds_ocr_get_timestep(steps, num);
}
