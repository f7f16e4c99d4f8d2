// Reading synthetic pages: their truth lines, and the character error rate of a reading against the
// truth (whitespace collapsed, removed for Chinese; full-width punctuation folded).
#pragma once

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "Pnm.h"
#include "StringFormat.h"
#include "SynthPage.h"
#include "TempDir.h"

namespace reading {

inline std::u32string CodePoints(const std::string& utf8) {
    std::vector<wchar_t> wide(utf8.size() + 1, 0);
    ds::StringFormat::utf8towchar(wide.data(), utf8.c_str(), wide.size());
    std::u32string out;
    for (size_t i = 0; wide[i]; ++i) {
        const uint32_t u = static_cast<uint32_t>(wide[i]);
        if (u >= 0xD800 && u <= 0xDBFF && wide[i + 1]) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// Full-width punctuation folded to its ASCII form.
inline char32_t Fold(char32_t c) {
    const std::u32string folded_from = U"，。：；！？（）、“”", folded_to = U",.:;!?(),\"\"";
    const size_t k = folded_from.find(c);
    return k == std::u32string::npos ? c : folded_to[k];
}

inline std::u32string Normal(const std::string& text, bool chinese) {
    std::u32string out;
    bool space = false;
    for (char32_t c : CodePoints(text)) {
        c = Fold(c);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 0x3000) {
            space = !out.empty();
            continue;
        }
        if (space && !chinese) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

inline size_t Distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// In percent of the truth's characters.
inline double ErrorRate(const std::string& truth, const std::string& read, bool chinese) {
    const std::u32string t = Normal(truth, chinese), r = Normal(read, chinese);
    return t.empty() ? 100.0 : 100.0 * static_cast<double>(Distance(t, r)) / static_cast<double>(t.size());
}

struct Line {
    std::string text;
    double box[4];  // ink box x0, y0, x1, y1 in image pixels
    // The rectangle a layout would give: the ink box and a quarter of its height round it.
    void Rectangle(long* left, long* top, long* right, long* bottom) const {
        const double pad = 0.25 * (box[3] - box[1]);
        *left = static_cast<long>(box[0] - pad);
        *top = static_cast<long>(box[1] - pad);
        *right = static_cast<long>(box[2] + pad) + 1;
        *bottom = static_cast<long>(box[3] + pad) + 1;
    }
};

// The text lines of the first document of a truth JSON text.
inline std::vector<Line> TruthLines(const std::string& json) {
    std::vector<Line> lines;
    cJSON* truth = cJSON_Parse(json.c_str());
    const cJSON* doc = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(truth, "documents"), 0);
    const cJSON* line = nullptr;
    cJSON_ArrayForEach(line, cJSON_GetObjectItemCaseSensitive(doc, "lines")) {
        Line l;
        l.text = cJSON_GetObjectItemCaseSensitive(line, "text")->valuestring;
        const cJSON* box = cJSON_GetObjectItemCaseSensitive(line, "box");
        for (int k = 0; k < 4; ++k) l.box[k] = cJSON_GetArrayItem(box, k)->valuedouble;
        lines.push_back(l);
    }
    cJSON_Delete(truth);
    return lines;
}

// Renders the page of space-separated keywords into path (PNM, truth beside it) and reads it back.
inline PnmImage RenderPage(const std::string& keywords, const std::string& path, std::vector<Line>* lines) {
    std::vector<std::string> words;
    for (size_t start = 0; start < keywords.size();) {
        size_t end = keywords.find(' ', start);
        if (end == std::string::npos) end = keywords.size();
        if (end > start) words.push_back(keywords.substr(start, end - start));
        start = end + 1;
    }
    {
        std::unique_ptr<synth::Page> page = synth::Page::FromKeywords(words);
        synth::WritePage(*page, path, path + ".json");
    }
    PnmImage image;
    ReadPnm(path, &image);
    if (lines) *lines = TruthLines(ReadFile(path + ".json"));
    return image;
}

// The page read through ds_recognize, lines joined in reading order.
inline std::string ReadPage() {
    std::string text;
    if (ds_recognize() != 0) return text;
    for (int i = 0; i < ds_get_lines_num(); ++i) {
        long l = 0, t = 0, r = 0, b = 0;
        const char* line = ds_get_line_info(i, l, t, r, b);
        if (line) text += std::string(line) + "\n";
    }
    return text;
}

// A gray (PGM) page handed in as caller rows of its width in bytes.
inline int SetGrayPage(const PnmImage& image, int imgpro) {
    return ds_set_image_data(image.data.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                             8, static_cast<int>(image.width), imgpro);
}

}  // namespace reading
