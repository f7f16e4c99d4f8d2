// Text of a recognised line and its steps: the page x of every UTF-16 unit's centre.
#pragma once

#include <functional>
#include <string>
#include <utility>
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

// Runs of inked columns as [left, right) page x: column i of `inked` is page x origin + i.
std::vector<std::pair<int, int>> InkRuns(const std::vector<bool>& inked, int origin);

// An ideograph (U+3400-U+9FFF, or beyond U+FFFF) in UTF-8.
bool Ideograph(const std::string& utf8);
// An ideograph, CJK punctuation or a full-width form: no space stands between two of them.
bool WideForm(const std::string& utf8);

// Symbols (in reading order) moved onto the ink: each takes one or more consecutive runs, or none, so that
// over the whole line the edges of what it takes lie nearest its own box (half the distance counts) and an
// ideograph's ink is nearest `ideograph` wide (three times the difference counts). A run no symbol takes
// costs its width plus `spare`, a symbol that takes none `spare`; such a symbol keeps its box.
void FitToInk(const std::vector<std::pair<int, int>>& runs, int spare, int ideograph,
              std::vector<Symbol>* symbols);

// Which of `count` languages reads a line: `read(k)` reads it with language k and gives its confidence (-1
// for no reading). From `lead` on, in turn, until a reading reaches `accepted`; the most confident of those
// read, the first on equal confidence. Returns `lead` when there is no language.
size_t ChooseLanguage(size_t count, size_t lead, int accepted, const std::function<int(size_t)>& read);

// The symbols of a text laid evenly over [left, right): one per code point, spaces as word starts.
std::vector<Symbol> SpreadText(const std::string& text, int left, int right);

}  // namespace pocket
