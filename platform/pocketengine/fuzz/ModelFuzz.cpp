/*
 * Gives the same bytes to four parsers in turn and traps when an accepted word or answer list
 * holds an entry outside the bounds checked here.
 */
#include "ModelFuzz.h"

#include <string>
#include <vector>

#include "PocketModel.h"

int PocketModelFuzzOne(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    pocket::Param param;
    std::vector<std::string> words;
    std::vector<pocket::Answer> answers;
    int taken = 0;
    if (pocket::ParseParam(text, &param)) {
        taken += !param.languages.empty() && param.tessdata.front() == '/' && param.tessdata.back() == '/';
    }
    taken += pocket::ParseBin(text);
    if (pocket::ParseWords(text, &words)) {
        for (const std::string& word : words) {
            // FuzzMain.cpp drops the returned count, so only a trap can report a broken bound.
            if (word.empty() || word.size() > pocket::kMaxWord) __builtin_trap();
        }
        ++taken;
    }
    if (pocket::ParseAnswers(text, &answers)) {
        for (const pocket::Answer& answer : answers) {
            if (answer.right <= answer.left || answer.bottom <= answer.top) __builtin_trap();
        }
        ++taken;
    }
    return taken;
}
