// A generated glass page held whole, with the truth boxes of its documents, for the crop's tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lumetra.h"
#include "Pnm.h"
#include "SynthPage.h"

struct TruthBox {
    double x0, y0, x1, y1;
};

// A document's upright size, angle (degrees, counter-clockwise on screen) and corners TL, TR, BR, BL.
struct TruthDoc {
    double w = 0, h = 0, angle = 0;
    double cx[4] = {}, cy[4] = {};
};

struct GlassPage {
    uint64_t w = 0, h = 0;
    int bpp = 1, dpi = 0;
    std::vector<unsigned char> px;
    std::vector<TruthBox> boxes;  // one per document, in the order of the keywords
    std::vector<TruthDoc> docs;   // likewise

    // The block of a whole-page flatbed scan of this page.
    NIDATA Block() const {
        NIDATA ni{};
        ni.InImage.ScanType = 0;
        ni.InImage.ScanMode = bpp == 3 ? 4 : 2;
        ni.InImage.BitsPerPixel = uint8_t(8 * bpp);
        ni.InImage.SamplePerPixel = uint8_t(bpp);
        ni.InImage.Pixel = uint32_t(w);
        ni.InImage.Line = uint32_t(h);
        ni.InImage.BytesPerLine = uint32_t(w) * uint32_t(bpp);
        ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
        ni.OutImage.OutMode = ni.InImage.ScanMode;
        return ni;
    }
    unsigned char At(uint64_t x, uint64_t y, int k) const {
        return px[(y * w + x) * uint64_t(bpp) + uint64_t(k)];
    }
};

// Renders the keywords whole; each document's "box" of the truth follows its "centre".
inline GlassPage RenderGlass(const std::vector<std::string>& keywords) {
    auto page = synth::Page::FromKeywords(keywords);
    GlassPage g;
    g.w = page->geometry().width;
    g.h = page->geometry().height;
    g.dpi = int(page->geometry().dpi);
    g.bpp = page->geometry().mode == synth::Mode::Rgb8 ? 3 : 1;
    g.px.resize(page->BytesPerRow() * g.h);
    page->ReadRows(uint32_t(g.h), g.px.data());
    const std::string truth = page->TruthJson();
    for (size_t at = truth.find("\"centre\":"); at != std::string::npos;
         at = truth.find("\"centre\":", at + 1)) {
        const size_t box = truth.find("\"box\":", at);
        if (box == std::string::npos) break;
        const char* p = truth.c_str() + box + 7;
        double v[4];
        for (double& d : v) {
            char* end = nullptr;
            d = std::strtod(p, &end);
            p = end + 1;
        }
        g.boxes.push_back({v[0], v[1], v[2], v[3]});
    }
    auto numbers = [&](size_t at, double* v, int n) {
        const char* p = truth.c_str() + at;
        for (int k = 0; k < n; ++k) {
            while (*p != 0 && *p != '-' && (*p < '0' || *p > '9')) ++p;
            char* end = nullptr;
            v[k] = std::strtod(p, &end);
            p = end;
        }
    };
    for (size_t at = truth.find("\"size_in\":"); at != std::string::npos;
         at = truth.find("\"size_in\":", at + 1)) {
        TruthDoc d;
        double v[8];
        numbers(truth.rfind("\"size\":", at) + 7, v, 2);
        d.w = v[0];
        d.h = v[1];
        numbers(truth.find("\"angle\":", at) + 8, &d.angle, 1);
        numbers(truth.find("\"corners\":", at) + 10, v, 8);
        for (int k = 0; k < 4; ++k) {
            d.cx[k] = v[2 * k];
            d.cy[k] = v[2 * k + 1];
        }
        g.docs.push_back(d);
    }
    return g;
}

// Pixels of the glass page's kind (w x h) written as a PNM file; false when it cannot be written.
inline bool WriteGlassKind(const std::string& file, const GlassPage& g, uint64_t w, uint64_t h,
                           const std::vector<unsigned char>& px) {
    PnmImage pnm;
    pnm.kind = g.bpp == 3 ? '6' : '5';
    pnm.width = long(w);
    pnm.height = long(h);
    pnm.data = px;
    return WritePnm(file, pnm);
}
