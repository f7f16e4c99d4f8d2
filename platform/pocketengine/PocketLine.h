// Text of a recognised line and its steps: the page x of every UTF-16 unit's centre.
#pragma once

#include <string>
#include <vector>

namespace pocket {

// One recognised symbol: its UTF-8 text and its horizontal extent [left, right) in page pixels.
struct Symbol {
    std::string utf8;
    int left;
    int right;
    bool word_start;
};

// Words joined by one space (its step mid-gap), no line break; the code points of a symbol spread over
// its box, both units of a surrogate pair at one place; every step inside [clip_left, clip_right) and
// none left of the one before.
void BuildLine(const std::vector<Symbol>& symbols, int clip_left, int clip_right, std::string* text,
               std::vector<int>* steps);

// The symbols of a text laid evenly over [left, right): one per code point, spaces as word starts.
std::vector<Symbol> SpreadText(const std::string& text, int left, int right);

}  // namespace pocket
