// Generated form pages for the frame-line detectors: the page as an engine image (1 bit, set bit = ink,
// or 8-bit gray), its rule and ink masks, and the rules of the truth.
#pragma once

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MDIB.h"
#include "SynthPage.h"
#include "formline/FormHelpers.h"
#include "formline/RawLine.h"

namespace formline_test {

struct Rule {
    double x0, y0, x1, y1;  // centre line, image pixels (y down)
    bool horizontal;
};

struct FormPage {
    MDIB image;
    int width = 0, height = 0;
    std::vector<uint8_t> rule, ink;  // one byte a pixel, 0..255 share
    std::vector<Rule> rules;
    std::vector<std::array<double, 4>> cells;  // truth cells' bounding boxes (left, top, right, bottom)
    double ruleWidth = 0;
    double charHeight = 0;  // median ink height of the truth's characters
};

inline std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        const size_t j = s.find(' ', i);
        const size_t e = j == std::string::npos ? s.size() : j;
        if (e > i) out.push_back(s.substr(i, e - i));
        i = e + 1;
    }
    return out;
}

// Renders the page (`gray`: 8-bit, else 1-bit) into an engine image with its masks and truth rules.
inline std::unique_ptr<FormPage> Render(const std::string& keywords, bool gray) {
    auto words = Words(keywords);
    words.push_back(gray ? "mode=gray8" : "mode=bitonal");
    auto page = synth::Page::FromKeywords(words);
    auto out = std::make_unique<FormPage>();
    const auto& g = page->geometry();
    out->width = static_cast<int>(g.width);
    out->height = static_cast<int>(g.height);
    if (!out->image.Init(out->width, out->height, gray ? 8 : 1, 300)) return nullptr;
    const size_t n = static_cast<size_t>(out->width);
    out->rule.resize(n * static_cast<size_t>(out->height));
    out->ink.resize(n * static_cast<size_t>(out->height));
    std::vector<uint8_t> row(page->BytesPerRow());
    for (int y = 0; y < out->height; ++y) {
        if (!page->ReadRows(1, row.data(), &out->ink[n * static_cast<size_t>(y)], nullptr,
                            &out->rule[n * static_cast<size_t>(y)]))
            return nullptr;
        std::copy(row.begin(), row.end(), out->image.m_lpLine[y]);
    }
    cJSON* truth = cJSON_Parse(page->TruthJson().c_str());
    const cJSON* doc = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(truth, "documents"), 0);
    const cJSON* form = cJSON_GetObjectItemCaseSensitive(doc, "form");
    if (form != nullptr && cJSON_IsObject(form)) {
        out->ruleWidth = cJSON_GetObjectItemCaseSensitive(form, "rule_width")->valuedouble;
        const cJSON* r = nullptr;
        cJSON_ArrayForEach(r, cJSON_GetObjectItemCaseSensitive(form, "rules")) {
            Rule rule{cJSON_GetArrayItem(r, 0)->valuedouble, cJSON_GetArrayItem(r, 1)->valuedouble,
                      cJSON_GetArrayItem(r, 2)->valuedouble, cJSON_GetArrayItem(r, 3)->valuedouble, false};
            rule.horizontal = std::abs(rule.x1 - rule.x0) > std::abs(rule.y1 - rule.y0);
            out->rules.push_back(rule);
        }
        const cJSON* cell = nullptr;
        cJSON_ArrayForEach(cell, cJSON_GetObjectItemCaseSensitive(form, "cells")) {
            std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
            const cJSON* corner = nullptr;
            cJSON_ArrayForEach(corner, cJSON_GetObjectItemCaseSensitive(cell, "corners")) {
                const double x = cJSON_GetArrayItem(corner, 0)->valuedouble,
                             y = cJSON_GetArrayItem(corner, 1)->valuedouble;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
            out->cells.push_back(box);
        }
    }
    std::vector<double> heights;
    const cJSON* line = nullptr;
    cJSON_ArrayForEach(line, cJSON_GetObjectItemCaseSensitive(doc, "lines")) {
        const cJSON* c = nullptr;
        cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(line, "chars")) {
            const cJSON* box = cJSON_GetObjectItemCaseSensitive(c, "box");
            heights.push_back(cJSON_GetArrayItem(box, 3)->valuedouble -
                              cJSON_GetArrayItem(box, 1)->valuedouble);
        }
    }
    if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        out->charHeight = heights[heights.size() / 2];
    }
    cJSON_Delete(truth);
    return out;
}

inline bool Black(const MDIB& image, int x, int y) {
    return (image.m_lpLine[y][x >> 3] & dsline::mask1[x & 7]) != 0;
}

// The ink of a 1-bit engine image, one byte a pixel (1 ink, 0 not), row by row.
inline std::vector<uint8_t> InkOf(const MDIB& image) {
    const size_t w = static_cast<size_t>(image.m_nWidth);
    std::vector<uint8_t> ink(w * static_cast<size_t>(image.m_nHeight));
    for (int y = 0; y < image.m_nHeight; ++y) {
        const uint8_t* row = image.m_lpLine[y];
        uint8_t* out = ink.data() + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) out[x] = (row[x >> 3] & dsline::mask1[x & 7]) != 0;
    }
    return ink;
}

// Rule ink (rule mask, not under a character) removed and text ink (ink mask, also where it crosses a
// rule) kept, counted over the pixels that were ink before.
struct InkShares {
    long rule = 0, ruleRemoved = 0, text = 0, textKept = 0;
    double Removed() const { return rule ? static_cast<double>(ruleRemoved) / rule : 1; }
    double Kept() const { return text ? static_cast<double>(textKept) / text : 1; }
    void Add(const InkShares& o) {
        rule += o.rule, ruleRemoved += o.ruleRemoved, text += o.text, textKept += o.textKept;
    }
};

// `after(x, y)`: whether the pixel is ink after the removal.
template <typename After>
InkShares CountInk(const FormPage& page, const std::vector<uint8_t>& before, After after) {
    InkShares c;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const size_t at = static_cast<size_t>(y) * page.width + x;
            if (!before[at]) continue;
            const bool text = page.ink[at] > 127, rule = page.rule[at] > 127 && !text, now = after(x, y);
            if (rule) ++c.rule, c.ruleRemoved += now ? 0 : 1;
            if (text) ++c.text, c.textKept += now ? 1 : 0;
        }
    return c;
}

// A 1-bit engine image written as PBM (set bit = black in both).
inline bool WritePbm(const MDIB& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << image.m_nWidth << " " << image.m_nHeight << "\n";
    for (int y = 0; y < image.m_nHeight; ++y)
        out.write(reinterpret_cast<const char*>(image.m_lpLine[y]), (image.m_nWidth + 7) / 8);
    return static_cast<bool>(out);
}

// A found line in image pixels (y down), start and end as the detector orders them along the line.
struct Found {
    double x0, y0, x1, y1, width, q;
};

// Both detectors run as the form model runs them: fixed parameters, the region {5, 5, w - 3, h - 3}.
struct Detection {
    std::vector<Found> hor, ver;
    int charWidth = 0, charHeight = 0;
    int horResult = 0, verResult = 0;
};

inline Detection DetectLines(MDIB& image) {
    Detection d;
    auto hor = std::make_unique<dsline::RawLine>();
    auto ver = std::make_unique<dsline::RawLine>();
    hor->SetDetectParams(dsline::TRUE, dsline::FixedFormParameters());
    ver->SetDetectParams(dsline::FALSE, dsline::FixedFormParameters());
    const RECT region{5, 5, image.m_nWidth - 3, image.m_nHeight - 3};
    d.horResult = hor->Detect(image, region);
    d.verResult = ver->Detect(image, region);
    const int h = image.m_nHeight;
    const auto take = [h](const dsline::RawLine& det, std::vector<Found>& out) {
        for (int i = 0; i < det.m_nLine; ++i) {
            const dsline::FORMLINE& l = det.m_pLine[static_cast<size_t>(i)];
            const auto row = [h](long y) {
                return static_cast<double>(dsline::FrameRow(h, static_cast<int>(y)));
            };
            out.push_back(Found{static_cast<double>(l.StPnt.x), row(l.StPnt.y),
                                static_cast<double>(l.EdPnt.x), row(l.EdPnt.y), l.Width, l.Q});
        }
    };
    take(*hor, d.hor);
    take(*ver, d.ver);
    d.charWidth = hor->m_nCharWidth;
    d.charHeight = hor->m_nCharHeight;
    return d;
}

}  // namespace formline_test
