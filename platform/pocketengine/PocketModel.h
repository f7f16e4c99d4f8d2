// The line recogniser's model files, read with bounds:
//   nc.param  "key=value" lines ('#' comments): languages (e.g. chi_sim+eng), tessdata (folder),
//             psm (page segmentation mode, default 7: one line), margin (white pixels round a line, default
//             10)
//   nc.bin    the version mark "POCKETENGINE-MODEL 1"
//   nc.dic    extra words, one a line (the scripted build: "left,top,right,bottom<TAB>text" answers)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pocket {

constexpr size_t kMaxModelFile = 4 << 20;
constexpr size_t kMaxWord = 64;
constexpr size_t kMaxWords = 100000;
constexpr size_t kMaxAnswer = 12000;

struct Param {
    std::string languages;
    std::string tessdata;
    int psm = 7;
    int margin = 10;
};

struct Answer {
    int left, top, right, bottom;
    std::string text;
};

// Whole file, false when it cannot be read or is larger than `limit` bytes.
bool ReadModelFile(const char* path, size_t limit, std::string* out);
bool ParseParam(const std::string& text, Param* out);
bool ParseBin(const std::string& text);
bool ParseWords(const std::string& text, std::vector<std::string>* out);
bool ParseAnswers(const std::string& text, std::vector<Answer>* out);
// True for well-formed UTF-8 of code points up to U+10FFFF outside the surrogates.
bool ValidUtf8(const std::string& text);

}  // namespace pocket
