// Text of a recognised line and its steps: the page x of every UTF-16 unit's centre.
#pragma once

#include <cstdint>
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

// What a unit of the line covers: its symbol's share of the ink [left, right), or for a space the gap
// from the ink before it to the ink after it.
struct UnitSpan {
    int left;
    int right;
    bool ink;
};

// Words joined by one space (its step mid-gap), no line break; the code points of a symbol spread over
// its box, both units of a surrogate pair at one place; every step inside [clip_left, clip_right) and
// none left of the one before. `spans`, when given, gets one entry per step.
void BuildLine(const std::vector<Symbol>& symbols, int clip_left, int clip_right, std::string* text,
               std::vector<int>* steps, std::vector<UnitSpan>* spans = nullptr);

// Moves the steps, each within its own span and as little as it can, so that the midpoint of two
// neighbours, (a + b) / 2, falls between the ink of the two units, the first step lies at most
// `height` / 2 right of its ink and the last at most `height` / 2 left of its ink end: boxes cut at the
// midpoints then hold one character's ink each. Steps stay in reading order.
void CutBetweenInk(const std::vector<UnitSpan>& spans, int height, std::vector<int>* steps);

// Columns of a gray crop (rows `width` bytes apart) holding a dark pixel (below 128), and the ink height
// of one character: the median, over windows of `height` columns with ink, of the rows from the first
// inked one to the last (a turned line's ink over its whole length is higher than one character).
std::vector<bool> InkedColumns(const std::vector<uint8_t>& crop, int width, int height, int* ink_height);

// Runs of inked columns as [left, right) page x: column i of `inked` is page x origin + i.
std::vector<std::pair<int, int>> InkRuns(const std::vector<bool>& inked, int origin);

// An ideograph (U+3400-U+9FFF, or beyond U+FFFF) in UTF-8.
bool Ideograph(const std::string& utf8);
// An ideograph, CJK punctuation or a full-width form: no space stands between two of them.
bool WideForm(const std::string& utf8);

// Runs at least 1.7 ideographs wide cut into as many equal runs as ideographs fit (rounded): ideographs
// that touch make one run of ink, and each should claim its own part.
std::vector<std::pair<int, int>> SplitTouchingIdeographs(const std::vector<std::pair<int, int>>& runs,
                                                         int ideograph);

// Symbols (in reading order) moved onto the ink: each takes one or more consecutive runs, or none, so that
// over the whole line the edges of what it takes lie nearest its own box (half the distance counts) and an
// ideograph's ink is nearest `ideograph` wide (three times the difference counts). A run no symbol takes
// costs its width plus `spare`, a symbol that takes none 8 × `spare`; such a symbol keeps its box.
void FitToInk(const std::vector<std::pair<int, int>>& runs, int spare, int ideograph,
              std::vector<Symbol>* symbols);

// Which of `count` languages reads a line: `read(k)` reads it with language k and gives its confidence (-1
// for no reading). From `lead` on, in turn, until a reading reaches `accepted`; the most confident of those
// read, the first on equal confidence. Returns `lead` when there is no language.
size_t ChooseLanguage(size_t count, size_t lead, int accepted, const std::function<int(size_t)>& read);

// A language written in ideographs (Chinese, Japanese): a Tesseract language name starting "chi_" or
// "jpn".
bool IdeographicLanguage(const std::string& name);
// The confidence a reading counts with when languages compete: a reading of an ideographic language
// that holds no ideograph is a Latin line read with the wrong letters (capitals, dots read as quotes,
// full-width commas) and counts 0, below any reading of another language; otherwise its confidence.
int CountedConfidence(bool ideographic, const std::vector<Symbol>& symbols, int confidence);

// The symbols of a text laid evenly over [left, right): one per code point, spaces as word starts.
std::vector<Symbol> SpreadText(const std::string& text, int left, int right);

}  // namespace pocket
