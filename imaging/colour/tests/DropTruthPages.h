// Generated form pages with truth masks for the colour drop-out: the page, the library's drop-out as the
// backend calls it (AdvColorDrop, AdvColorDrop2 fast and quality; gray or black-and-white output) and the
// share of form pixels removed and of ink pixels kept. Shared by the truth test and the bench.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "include/Lumetra.h"

namespace droptruth {

enum class Road { Channel, Fast, Quality };
enum class Out { Gray, BW };

struct Rgb {
    int r, g, b;
    std::string Text() const { return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b); }
};

// Writing inks: black, blue-black, navy and pencil.
constexpr Rgb kBlack{20, 20, 20}, kBlueBlack{25, 25, 35}, kNavy{20, 20, 60}, kPencil{90, 90, 95};

// A generated form page with its ink and form masks.
struct Page {
    int w = 0, h = 0, dpi = 0;
    std::vector<uint8_t> rgb, ink, form;
};

// A 3 x 3 in page, the whole of it paper.
inline Page Render(const Rgb& formColour, const Rgb& inkColour, int dpi, bool tint) {
    const std::vector<std::string> kw = {"size=3x3",
                                         "mode=rgb8",
                                         "dpi=" + std::to_string(dpi),
                                         "doc=3x3",
                                         "offset=0x0",
                                         "paper=235",
                                         "form=table",
                                         "formrows=6",
                                         "formcols=3",
                                         "rule=2px",
                                         "formcolor=" + formColour.Text(),
                                         std::string("tint=") + (tint ? "1" : "0"),
                                         "text=latin",
                                         "lines=10",
                                         "ink=" + inkColour.Text(),
                                         "scribble=4",
                                         "signature=1",
                                         "drawink=" + inkColour.Text(),
                                         "margin=0.3",
                                         "chroma=3",
                                         "papernoise=2"};
    auto synth = synth::Page::FromKeywords(kw);
    Page p;
    p.w = int(synth->geometry().width);
    p.h = int(synth->geometry().height);
    p.dpi = dpi;
    const size_t n = size_t(p.w) * p.h;
    p.rgb.resize(n * 3);
    p.ink.resize(n);
    p.form.resize(n);
    if (!synth->ReadRows(uint32_t(p.h), p.rgb.data(), p.ink.data(), p.form.data(), nullptr)) p.w = 0;
    return p;
}

// The road's output as one byte a pixel (black and white: 0 black, 255 white); empty on failure.
inline std::vector<uint8_t> Drop(const Page& p, Road road, Out out, int filter) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_RGB;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.BytesPerLine = uint32_t(p.w) * 3;
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    NIOUTIMAGE& o = ni.OutImage;
    const uint8_t adv = road == Road::Channel ? 1 : road == Road::Fast ? 0x41 : 0x81;
    // The settings the backend gives each output.
    if (out == Out::Gray) {
        o.OutMode = 2;
        o.Gray.Mode = 2;
        o.Gray.AdvDrop = adv;
        o.Gray.ColorFilter = uint8_t(filter);
        o.Gray.DropThreshold = 10;
        o.Gray.BackgroundLevel = 247;
        o.Gray.BackgroundColor = 255;
    } else {
        o.OutMode = 1;
        o.BW.Mode = 0;
        o.BW.AdvDrop = adv;
        o.BW.ColorFilter = uint8_t(filter);
        o.BW.DropThreshold = 10;
        o.BW.BackgroundColor = 255;
        o.BW.BWThreshold = 128;
    }
    // In place, as the backend calls it.
    std::vector<uint8_t> src = p.rgb;
    void* dst = src.data();
    long status = 0;
    const long r = road == Road::Channel ? AdvColorDrop(src.data(), &dst, &ni, nullptr, &status)
                                         : AdvColorDrop2(src.data(), &dst, &ni, nullptr, &status);
    std::vector<uint8_t> page;
    if (r != 0 || dst != src.data()) return page;
    const auto* bytes = static_cast<const uint8_t*>(dst);
    page.resize(size_t(p.w) * p.h, 255);
    if (out == Out::Gray) {
        std::copy(bytes, bytes + page.size(), page.begin());
    } else {
        const size_t row = o.BW.BytesPerLine;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w && size_t(x / 8) < row; ++x)
                page[size_t(y) * p.w + x] = (bytes[y * row + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
    return page;
}

struct Score {
    double removed = 0, kept = 0;
};

inline int Luma(const uint8_t* p) {
    return (3 * p[0] + 6 * p[1] + p[2]) / 10;
}

// The value at index n / 2 of the n values of `histogram` in ascending order (the median that
// nth_element gives); 0 when there are none.
inline int Middle(const std::array<uint64_t, 256>& histogram) {
    uint64_t n = 0;
    for (const uint64_t c : histogram) n += c;
    uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[size_t(v)];
        if (seen > n / 2) return v;
    }
    return 0;
}

// Form pixels (form share at least a half, no ink) removed: as light as the output's paper less 10 levels
// (gray) or white. Ink pixels (ink share at least three quarters) kept: at least half as dark against the
// paper as they were (gray) or black.
inline Score Measure(const Page& p, const std::vector<uint8_t>& out, Out kind) {
    // Plain pointers: the tests run this unoptimised, a million pixels a page.
    const uint8_t *rgb = p.rgb.data(), *inkShare = p.ink.data(), *formShare = p.form.data(), *o = out.data();
    std::array<uint64_t, 256> paperIn{}, paperOut{};
    const size_t n = size_t(p.w) * p.h;
    for (size_t i = 0; i < n; ++i)
        if (inkShare[i] == 0 && formShare[i] == 0) {
            ++paperIn[size_t(Luma(rgb + i * 3))];
            ++paperOut[o[i]];
        }
    const int pin = Middle(paperIn), pout = Middle(paperOut);
    uint64_t form = 0, removed = 0, ink = 0, kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (formShare[i] >= 128 && inkShare[i] == 0) {
            ++form;
            removed += kind == Out::BW ? o[i] == 255 : o[i] >= pout - 10;
        }
        if (inkShare[i] >= 192) {
            ++ink;
            const int dark = pin - Luma(rgb + i * 3);
            kept += kind == Out::BW ? o[i] == 0 : 2 * (pout - o[i]) >= dark;
        }
    }
    return {form ? double(removed) / double(form) : 0, ink ? double(kept) / double(ink) : 0};
}

}  // namespace droptruth
