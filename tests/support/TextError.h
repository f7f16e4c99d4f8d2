// Character error of recognised text against a generated page's truth: the truth's text lines from its
// JSON, whitespace runs as one space, and the edit distance over the truth's length.
#pragma once

#include <cjson/cJSON.h>

#include <algorithm>
#include <string>
#include <vector>

namespace texterror {

// The text lines of every document in the truth, one line each.
inline std::string TruthText(const std::string& json) {
    std::string text;
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* docs = cJSON_GetObjectItem(root, "documents");
    const cJSON* doc;
    cJSON_ArrayForEach(doc, docs) {
        const cJSON* line;
        cJSON_ArrayForEach(line, cJSON_GetObjectItem(doc, "lines")) {
            const cJSON* t = cJSON_GetObjectItem(line, "text");
            if (cJSON_IsString(t)) text += std::string(t->valuestring) + "\n";
        }
    }
    cJSON_Delete(root);
    return text;
}

// Whitespace runs as one space, none at the ends.
inline std::string Normalise(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

// Edit distance of the normalised texts over the normalised truth's length (0 for an empty truth).
inline double ErrorRate(const std::string& ocr, const std::string& truth) {
    const std::string a = Normalise(ocr);
    const std::string b = Normalise(truth);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return b.empty() ? 0.0 : double(row[b.size()]) / double(b.size());
}

}  // namespace texterror
