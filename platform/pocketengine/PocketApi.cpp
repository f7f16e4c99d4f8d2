// State and checks shared by the Tesseract build and the scripted build of the line recogniser.
#include "PocketApi.h"

#include <algorithm>
#include <cstring>

namespace pocket {

LastLine& Last() {
    static LastLine last;
    return last;
}

bool ReadModels(const char* param_path, const char* bin_path, const char* dic_path, Param* param,
                std::string* dic) {
    std::string text;
    if (!ReadModelFile(param_path, kMaxModelFile, &text) || !ParseParam(text, param)) return false;
    if (!ReadModelFile(bin_path, 4096, &text) || !ParseBin(text)) return false;
    return ReadModelFile(dic_path, kMaxModelFile, dic);
}

bool Request(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes, int* left,
             int* top, int* right, int* bottom) {
    Last().text.clear();
    Last().steps.clear();
    if (!image || cols <= 0 || rows <= 0) return false;
    const long row = RowBytes(cols, bitcount);
    return row != 0 && line_bytes >= row && Clip(cols, rows, left, top, right, bottom);
}

bool Clip(int cols, int rows, int* left, int* top, int* right, int* bottom) {
    *left = std::max(*left, 0);
    *top = std::max(*top, 0);
    *right = std::min(*right, cols);
    *bottom = std::min(*bottom, rows);
    return *right > *left && *bottom > *top;
}

long RowBytes(int cols, int bitcount) {
    switch (bitcount) {
        case 1:
            return (static_cast<long>(cols) + 7) / 8;
        case 8:
            return cols;
        case 24:
            return 3L * cols;
        default:
            return 0;
    }
}

}  // namespace pocket

#ifndef POCKET_OMIT_ds_pocket_get_timestep
// The steps of the last text, when num is its unit count.
POCKET_API bool ds_pocket_get_timestep(int* steps, int num) {
    const std::vector<int>& last = pocket::Last().steps;
    if (!steps || num <= 0 || static_cast<size_t>(num) != last.size()) return false;
    std::memcpy(steps, last.data(), last.size() * sizeof(int));
    return true;
}
#endif

#ifndef POCKET_OMIT_ds_set_input_size
// The line images have no fixed size here.
POCKET_API void ds_set_input_size(int, int) {}
#endif
