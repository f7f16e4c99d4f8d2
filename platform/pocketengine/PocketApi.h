// The functions the text recogniser binds by name, and what both builds of the layer share.
#pragma once

#include <string>
#include <vector>

#include "PocketModel.h"

#define POCKET_API extern "C" __attribute__((visibility("default")))

POCKET_API int ds_pocket_init(const char* param_path, const char* bin_path, const char* dic_path, int slot);
POCKET_API void ds_pocket_uninit(int slot);
POCKET_API const char* ds_pocket_recognize(const unsigned char* image, int cols, int rows, int bitcount,
                                           int line_bytes, int left, int top, int right, int bottom,
                                           const float* mean_value, bool same_size, int slot);
POCKET_API bool ds_pocket_get_timestep(int* steps, int num);
POCKET_API void ds_set_input_size(int width, int height);
// The Tesseract build's sixth function, which the engine binds when it is there.
POCKET_API int ds_pocket_read_ahead(const unsigned char* image, int cols, int rows, int bitcount,
                                    int line_bytes, const int* rects, int count, int slot);

namespace pocket {

constexpr int kSlots = 4;
inline bool SlotValid(int slot) {
    return slot >= 0 && slot < kSlots;
}

// Text and steps of the last recognition; the text stays valid until the next one.
struct LastLine {
    std::string text;
    std::vector<int> steps;
};
LastLine& Last();

// Reads and checks the three model files; the nc.dic text is handed back for the build to parse.
bool ReadModels(const char* param_path, const char* bin_path, const char* dic_path, Param* param,
                std::string* dic);
// Empties the last line and checks a request: an image, a depth and row length that fit, and a
// rectangle that keeps pixels once clipped (clipped in place).
bool Request(const unsigned char* image, int cols, int rows, int bitcount, int line_bytes, int* left,
             int* top, int* right, int* bottom);
// Clips [left, right) x [top, bottom) to the image; false when nothing is left.
bool Clip(int cols, int rows, int* left, int* top, int* right, int* bottom);
// Bytes of a row of `cols` pixels at 1, 8 or 24 bits; 0 for another depth.
long RowBytes(int cols, int bitcount);

}  // namespace pocket
