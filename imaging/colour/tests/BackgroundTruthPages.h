// Generated 4 x 4 in pages of textured paper with six lines of text and a 2 x 1.2 in photo for background
// smoothing: the page with its ink mask and photo box, BackgroundProcess with the backend's settings, the
// mean change of the photo and of the text, and the paper's deviation. Shared by the truth test and the
// bench.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "include/Lumetra.h"

namespace backgroundtruth {

struct Page {
    int w = 0, h = 0, dpi = 0, channels = 1;
    std::vector<uint8_t> px, ink;
    int photo[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in pixels
};

// A 4 x 4 in page, the whole of it paper, with a photo of 2 x 1.2 in at (1, 1.8) in.
inline Page Render(const std::string& mode, int dpi, const std::string& paper, int texture) {
    const std::vector<std::string> kw = {"size=4x4",
                                         "doc=4x4",
                                         "offset=0x0",
                                         "mode=" + mode,
                                         "dpi=" + std::to_string(dpi),
                                         "paper=" + paper,
                                         "texture=" + std::to_string(texture),
                                         "papernoise=2",
                                         "text=latin",
                                         "lines=6",
                                         "margin=0.3",
                                         "photo=1x1.8,2x1.2"};
    auto synth = synth::Page::FromKeywords(kw);
    Page p;
    p.w = int(synth->geometry().width);
    p.h = int(synth->geometry().height);
    p.dpi = dpi;
    p.channels = mode == "rgb8" ? 3 : 1;
    p.px.resize(size_t(p.w) * p.h * p.channels);
    p.ink.resize(size_t(p.w) * p.h);
    if (!synth->ReadRows(uint32_t(p.h), p.px.data(), p.ink.data(), nullptr, nullptr)) p.w = 0;
    p.photo[0] = dpi, p.photo[1] = int(1.8 * dpi), p.photo[2] = 3 * dpi, p.photo[3] = 3 * dpi;
    return p;
}

// The smoothed page, empty on failure.
inline std::vector<uint8_t> Smooth(const Page& p, int sensitivity, bool hatch) {
    NIDATA ni{};
    ni.InImage.ScanMode = p.channels == 3 ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.SamplePerPixel = uint8_t(p.channels);
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.BytesPerLine = uint32_t(p.w * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.InImage.BackgroundColor = 255;
    ni.OutImage.Mask.BackgroundSensitivity = uint8_t(sensitivity);
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG =
        ni.OutImage.Color.BackgroundColorB = 255;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    ni.OutImage.BackgroundSmooth = hatch ? 0x31 : 0x30;
    std::vector<uint8_t> page = p.px;
    void* dst = page.data();
    long status = 0;
    if (BackgroundProcess(page.data(), &dst, &ni, nullptr, &status) != 0 || dst != page.data()) page.clear();
    return page;
}

struct Change {
    double photo, text;
};

// Standard deviation of the paper below the photo (3.2 to 3.9 in down, 0.2 to 3.8 in across), the mean
// over the channels.
inline double PaperDeviation(const Page& p, const std::vector<uint8_t>& px) {
    double all = 0;
    for (int c = 0; c < p.channels; ++c) {
        double sum = 0, sum2 = 0;
        uint64_t n = 0;
        for (int y = int(3.2 * p.dpi); y < int(3.9 * p.dpi); ++y)
            for (int x = int(0.2 * p.dpi); x < int(3.8 * p.dpi); ++x) {
                const double v = px[(size_t(y) * p.w + x) * p.channels + c];
                sum += v, sum2 += v * v, ++n;
            }
        const double mean = sum / double(n);
        all += std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
    }
    return all / p.channels;
}

inline Change Measure(const Page& p, const std::vector<uint8_t>& out) {
    double photo = 0, text = 0;
    uint64_t np = 0, nt = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const size_t i = size_t(y) * p.w + x;
            double d = 0;
            for (int c = 0; c < p.channels; ++c)
                d += std::abs(int(out[i * p.channels + c]) - int(p.px[i * p.channels + c]));
            d /= p.channels;
            if (x >= p.photo[0] && x < p.photo[2] && y >= p.photo[1] && y < p.photo[3]) photo += d, ++np;
            if (p.ink[i] >= 128) text += d, ++nt;
        }
    return {np ? photo / double(np) : 0, nt ? text / double(nt) : 0};
}

}  // namespace backgroundtruth
