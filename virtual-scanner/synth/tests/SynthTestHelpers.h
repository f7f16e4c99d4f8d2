// Helpers of the generator's tests: a page rendered whole, numbers read out of its truth.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "SynthPage.h"

namespace synth_test {

using Keywords = std::vector<std::string>;

inline std::vector<uint8_t> Render(synth::Page& page, uint32_t chunk) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buf(page.BytesPerRow() * chunk);
    while (page.RowsLeft() > 0) {
        uint32_t n = std::min(chunk, page.RowsLeft());
        EXPECT_TRUE(page.ReadRows(n, buf.data()));
        all.insert(all.end(), buf.begin(), buf.begin() + long(page.BytesPerRow() * n));
    }
    return all;
}

inline std::vector<uint8_t> Render(const Keywords& k, uint32_t chunk = 64) {
    auto page = synth::Page::FromKeywords(k);
    return Render(*page, chunk);
}

// The number after "KEY": in a JSON text, at the first place it stands after `from`.
inline double JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
    size_t at = json.find("\"" + key + "\":", from);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return NAN;
    return std::stod(json.substr(at + key.size() + 3));
}

// The numbers of a JSON array value after "KEY":, nested arrays and objects flattened (keys skipped).
inline std::vector<double> JsonNumbers(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    std::vector<double> out;
    if (at == std::string::npos) return out;
    size_t i = at + key.size() + 3;
    int depth = 0;
    do {
        char c = json[i];
        if (c == '[' || c == '{') {
            ++depth;
            ++i;
        } else if (c == ']' || c == '}') {
            --depth;
            ++i;
        } else if (c == ',' || c == ':') {
            ++i;
        } else if (c == '"') {
            i = json.find('"', i + 1) + 1;
        } else {
            size_t used = 0;
            out.push_back(std::stod(json.substr(i), &used));
            i += used;
        }
    } while (depth > 0);
    return out;
}

// The keywords are refused with a message that starts with the keyword's name.
inline void ExpectRefused(const Keywords& k, const std::string& name) {
    try {
        synth::Page::FromKeywords(k);
        ADD_FAILURE() << k.back() << " was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind(name + ":", 0), 0u) << e.what();
    }
}

}  // namespace synth_test
