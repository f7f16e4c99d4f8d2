// A synthetic page turned into the engine's working material at 100 dpi: the luminance image and an
// edge map with a 16-pixel zero frame, as preprocessing lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "TestRegex.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCResizeImage.h"

struct Point {
    double x, y;
};

// The first document's corners TL, TR, BR, BL in page pixels.
inline std::vector<Point> Corners(const std::string& truth) {
    const std::string num = "\\s*(-?[0-9.]+)\\s*";
    const std::string pt = "\\[" + num + "," + num + "\\]";
    const std::vector<std::string> m = orlix_test::RegexGroups(
        truth, "\"corners\"\\s*:\\s*\\[\\s*" + pt + "\\s*,\\s*" + pt + "\\s*,\\s*" + pt + "\\s*,\\s*" + pt);
    std::vector<Point> out;
    if (m.empty()) return out;
    for (int i = 0; i < 4; ++i) out.push_back({std::stod(m[1 + 2 * i]), std::stod(m[2 + 2 * i])});
    return out;
}

struct SynthWorking {
    int64_t width = 0, height = 0;  // page pixels
    int dpi = 0;
    std::string truth;
    std::vector<uint8_t> lum;
    std::vector<uint8_t> edge;
    CDCInfo info{};

    // Renders the page, resamples it to 100 dpi and builds the edge map against `background` with noise
    // steps `ld`. False when a step fails.
    bool Build(const std::vector<std::string>& keywords, int background, int ld) {
        auto page = synth::Page::FromKeywords(keywords);
        const auto& g = page->geometry();
        width = g.width;
        height = g.height;
        dpi = static_cast<int>(g.dpi);
        const int bytes = g.mode == synth::Mode::Rgb8 ? 3 : 1;
        std::vector<uint8_t> px(static_cast<size_t>(width * height * bytes));
        if (!page->ReadRows(static_cast<uint32_t>(height), px.data())) return false;
        truth = page->TruthJson();
        const float f = static_cast<float>(g.dpi / 100.0);
        int64_t sw = 0, sh = 0;
        if (cdcGetResizeInfo(width, height, 0, &sw, &sh, nullptr, f, f) != 1) return false;
        lum.assign(static_cast<size_t>(sw * sh), 0);
        if (cdcResize(px.data(), nullptr, lum.data(), 8, bytes, 0, f, f, width, height, width * bytes, sw, sh,
                      sw, 100) != 1)
            return false;
        const int64_t step = sw + 32;
        edge.assign(static_cast<size_t>(step * (sh + 32)), 0);
        info.SampleWidth = sw;
        info.SampleHeight = sh;
        info.SampleResolution = 100;
        info.EdgeWidthStep = step;
        info.EdgeOriginOffset = 16 * step + 16;
        info.pEdge = edge.data();
        info.pEdgeOrigin = edge.data() + info.EdgeOriginOffset;
        info.pSmpImageLum = lum.data();
        info.pSmpImageOrg = lum.data();
        return cdcGetDocEdges(1, 1, 0, 6, lum.data(), sw, sh, sw, info.pEdgeOrigin, sw, sh, step, 1,
                              background, ld, ld, background, background, 0, nullptr, nullptr) == 1;
    }
};
