// The continuous crop-and-deskew step on a generated page: one call with the options a scanner job uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "SynthWorkingImage.h"
#include "TestRegex.h"
#include "crop/CDCCropDeskewCont.h"

// A rendered page and the truth of its documents.
struct RenderedPage {
    int64_t width = 0, height = 0;
    int dpi = 0, channels = 1;
    std::vector<uint8_t> px;
    std::string truth;
    int64_t stride() const { return width * channels; }
};

inline bool Render(const std::vector<std::string>& keywords, RenderedPage* out) {
    auto page = synth::Page::FromKeywords(keywords);
    if (!page) return false;
    const auto& g = page->geometry();
    out->width = g.width;
    out->height = g.height;
    out->dpi = static_cast<int>(g.dpi);
    out->channels = g.mode == synth::Mode::Rgb8 ? 3 : 1;
    out->px.assign(static_cast<size_t>(out->stride() * out->height), 0);
    if (!page->ReadRows(static_cast<uint32_t>(out->height), out->px.data())) return false;
    out->truth = page->TruthJson();
    return true;
}

// Options of one step; the defaults are a cropping and deskewing job in 300-dpi units.
struct StepOptions {
    int rear = 0, firstDoc = 1, crop = 1, deskew = 1, pageMode = 1, keepShadow = 0, cropReferFront = 0;
    int deskewReferFront = 0, cropWithin = 0, erode = 0, detectDocType = 0, switchBackground = 0;
    int64_t extraT = 0, extraB = 0, extraL = 0, extraR = 0;
    int64_t orientation = 0, channelSeq = 0;
};

struct StepResult {
    long ret = 1;
    int64_t status = 1, badPixels = -1, request = -1, dstWidth = -1, dstHeight = -1;
    float angle = -99;
};

// One step over rows [row0, row0 + rows) of the page.
inline StepResult RunStep(const RenderedPage& p, const StepOptions& o, int64_t row0 = 0, int64_t rows = -1) {
    if (rows < 0) rows = p.height - row0;
    StepResult r;
    cdcRun();
    r.ret = cdcCropDeskewCont(0, 0, p.px.data() + row0 * p.stride(), o.rear, 1, 0, o.firstDoc, o.crop,
                              o.cropReferFront, o.cropWithin, 0, 0, o.deskew, o.deskewReferFront,
                              o.keepShadow, o.switchBackground, 1, 0, o.erode, o.detectDocType, o.pageMode, 0,
                              0, 1, 1, 8 * p.channels, o.channelSeq, p.width, rows, p.stride(), p.dpi, p.dpi,
                              0, 300, o.extraT, o.extraB, o.extraL, o.extraR, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              o.orientation, 255, 255, 255, &r.badPixels, &r.angle, &r.request, &r.dstWidth,
                              &r.dstHeight, &r.status);
    cdcEndRun();
    return r;
}

// Upright size (width, height) of the first document, in page pixels.
inline bool DocSize(const std::string& truth, double* w, double* h) {
    const std::vector<std::string> m =
        orlix_test::RegexGroups(truth, "\"size\"\\s*:\\s*\\[\\s*(-?[0-9.]+)\\s*,\\s*(-?[0-9.]+)\\s*\\]");
    if (m.empty()) return false;
    *w = std::stod(m[1]);
    *h = std::stod(m[2]);
    return true;
}

// Bounding boxes [x0, y0, x1, y1] of every document.
inline std::vector<std::vector<double>> Boxes(const std::string& truth) {
    std::vector<std::vector<double>> out;
    const std::string num = "\\s*(-?[0-9.]+)\\s*";
    // A document's box follows its corners; text lines have boxes of their own.
    const std::string re =
        "\"corners\"\\s*:\\s*\\[(?:\\s*\\[[^\\]]*\\]\\s*,?)+\\]\\s*,\\s*\"box\"\\s*:\\s*\\[" + num + "," +
        num + "," + num + "," + num + "\\]";
    for (const auto& m : orlix_test::RegexAllGroups(truth, re))
        out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    return out;
}

// The rows [row0, row0 + rows) of a page as a page of their own.
inline RenderedPage Rows(const RenderedPage& p, int64_t row0, int64_t rows) {
    RenderedPage s = p;
    s.height = rows;
    s.px.assign(p.px.begin() + row0 * p.stride(), p.px.begin() + (row0 + rows) * p.stride());
    return s;
}

// Strip boundaries of a long scan: row 0, then 0.2 in below each document's box (at most the page's end).
inline std::vector<int64_t> DocumentStrips(const RenderedPage& p) {
    std::vector<int64_t> rows = {0};
    for (const auto& box : Boxes(p.truth))
        rows.push_back(std::min<int64_t>(p.height, static_cast<int64_t>(box[3] + 0.2 * p.dpi)));
    return rows;
}
