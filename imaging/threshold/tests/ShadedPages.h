// Generated pages of text over shaded cells and tinted blocks with their ink masks, lThreshold and
// Leptonica's Sauvola binarisation of them, ImageMagick's local adaptive threshold (-lat) through the
// convert program, black pixels inside the cells where the ink mask has no ink (false ink, per cent of the
// cells' paper), the text's ink kept (per cent) and Tesseract's character error rate (0..1) against the
// page's known text. Shared by the shaded-cell test and the threshold bench.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "TextError.h"
#include "include/Lumetra.h"

namespace shaded {

struct Page {
    int w = 0, h = 0, dpi = 0;
    std::vector<uint8_t> gray, ink;
    std::vector<uint8_t> cell;  // 1 inside a shaded cell or tinted block
    std::string text;           // the truth's text lines
};

struct Block {
    double x, y, w, h;  // inches
    std::string level;  // gray level or R,G,B
};

// The block sets of the pages: cells at 120, 140 and 160; at 180 and 200; three text blocks tinted red,
// green and blue; a cell at 150 beside a blue tint.
inline const std::vector<Block> kDarkCells = {
    {0.3, 0.3, 1.5, 1.0, "120"}, {2.1, 0.3, 1.5, 1.0, "140"}, {0.3, 1.6, 1.5, 1.0, "160"}};
inline const std::vector<Block> kLightCells = {{0.3, 0.3, 1.5, 1.0, "180"}, {2.1, 1.6, 1.5, 1.0, "200"}};
inline const std::vector<Block> kTintedBlocks = {{0.3, 0.3, 3.4, 0.7, "240,190,180"},
                                                 {0.3, 1.1, 3.4, 0.7, "190,225,190"},
                                                 {0.3, 1.9, 3.4, 0.7, "190,205,240"}};
inline const std::vector<Block> kCellAndTint = {{0.3, 0.3, 1.5, 1.0, "150"},
                                                {2.1, 1.6, 1.5, 1.0, "170,190,230"}};

// A 4 x 3 in page on paper 235 with the blocks under eight lines of text in `ink`; w 0 on failure.
inline Page Render(int dpi, const std::vector<Block>& blocks, const std::string& ink) {
    std::vector<std::string> kw = {"size=4x3",
                                   "doc=4x3",
                                   "offset=0x0",
                                   "paper=235",
                                   "mode=rgb8",
                                   "text=latin",
                                   "margin=0.2",
                                   "lines=8",
                                   "papernoise=2",
                                   "ink=" + ink,
                                   "dpi=" + std::to_string(dpi)};
    for (const Block& b : blocks)
        kw.push_back("block=" + std::to_string(b.x) + "x" + std::to_string(b.y) + "," + std::to_string(b.w) +
                     "x" + std::to_string(b.h) + "," + b.level);
    auto synth = synth::Page::FromKeywords(kw);
    Page p;
    p.w = int(synth->geometry().width);
    p.h = int(synth->geometry().height);
    p.dpi = dpi;
    const size_t n = size_t(p.w) * p.h;
    std::vector<uint8_t> rgb(n * 3);
    p.ink.resize(n);
    if (!synth->ReadRows(uint32_t(p.h), rgb.data(), p.ink.data(), nullptr, nullptr)) return Page{};
    p.text = texterror::TruthText(synth->TruthJson());
    p.gray.resize(n);
    for (size_t i = 0; i < n; ++i)
        p.gray[i] = uint8_t((3 * rgb[i * 3] + 6 * rgb[i * 3 + 1] + rgb[i * 3 + 2]) / 10);
    p.cell.assign(n, 0);
    // One pixel in from each block's edge, where the rendering blends the block with the paper.
    for (const Block& b : blocks) {
        const int x0 = int(b.x * dpi) + 1, y0 = int(b.y * dpi) + 1;
        const int x1 = int((b.x + b.w) * dpi) - 1, y1 = int((b.y + b.h) * dpi) - 1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) p.cell[size_t(y) * p.w + x] = 1;
    }
    return p;
}

// One byte a pixel, 1 = black.
using Bits = std::vector<uint8_t>;

// lThreshold (BW.Mode 1, sensitivity 20) on the gray page; empty on failure.
inline Bits Ours(const Page& p) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.BytesPerLine = uint32_t(p.w);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    ni.OutImage.BW.BWThreshold = 128;
    ni.OutImage.BW.BytesPerLine = uint16_t(p.w / 8);
    std::vector<uint8_t> src = p.gray, out(size_t(p.w / 8) * p.h);
    void* dst = out.data();
    long status = 0;
    Bits bits;
    if (lThreshold(src.data(), &dst, &ni, nullptr, &status) != 0 || dst != out.data()) return bits;
    bits.assign(size_t(p.w) * p.h, 0);
    const int row = p.w / 8;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < row * 8; ++x)
            bits[size_t(y) * p.w + x] = (out[size_t(y) * row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 1;
    return bits;
}

// The peers' window: an eighth of an inch, odd.
inline int Window(int dpi) {
    return dpi / 8 | 1;
}

inline Bits Sauvola(const Page& p) {
    Bits bits;
    PIX* pix = pixCreate(p.w, p.h, 8);
    if (pix == nullptr) return bits;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) pixSetPixel(pix, x, y, p.gray[size_t(y) * p.w + x]);
    PIX* bw = nullptr;
    const bool ok = pixSauvolaBinarize(pix, Window(p.dpi) / 2, 0.34f, 1, nullptr, nullptr, nullptr, &bw) == 0;
    pixDestroy(&pix);
    if (!ok || bw == nullptr) return bits;
    bits.assign(size_t(p.w) * p.h, 0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(bw, x, y, &v);
            bits[size_t(y) * p.w + x] = uint8_t(v);
        }
    pixDestroy(&bw);
    return bits;
}

inline void WriteGray(const Page& p, const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << p.w << " " << p.h << "\n255\n";
    f.write(reinterpret_cast<const char*>(p.gray.data()), std::streamsize(p.gray.size()));
}

// An 8-bit PGM of the page's size as bits (below 128 black); empty when it is not one.
inline Bits ReadBits(const Page& p, const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    f >> magic >> width >> height >> maxval;
    f.get();
    std::vector<uint8_t> g(size_t(p.w) * p.h);
    f.read(reinterpret_cast<char*>(g.data()), std::streamsize(g.size()));
    Bits bits;
    if (magic != "P5" || width != p.w || height != p.h || maxval != 255 || !f) return bits;
    bits.resize(g.size());
    for (size_t i = 0; i < g.size(); ++i) bits[i] = g[i] < 128;
    return bits;
}

// ImageMagick's -lat over the window, 5 % below the local mean, through `convert` in `folder`.
inline Bits Lat(const Page& p, const std::string& folder, const std::string& convert) {
    const std::string in = folder + "/page.pgm", out = folder + "/lat.pgm";
    WriteGray(p, in);
    const int w = Window(p.dpi);
    const std::string cmd =
        convert + " " + in + " -lat " + std::to_string(w) + "x" + std::to_string(w) + "-5% -depth 8 " + out;
    if (std::system(cmd.c_str()) != 0) return Bits{};
    return ReadBits(p, out);
}

struct Figures {
    double falseInk, kept;
};

inline Figures Measure(const Page& p, const Bits& b) {
    uint64_t cell = 0, black = 0, ink = 0, kept = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        if (p.cell[i] && p.ink[i] == 0) ++cell, black += b[i];
        if (p.ink[i] >= 192) ++ink, kept += b[i];
    }
    return {cell ? 100.0 * double(black) / double(cell) : 0, ink ? 100.0 * double(kept) / double(ink) : 0};
}

// Tesseract's character error on a binarised page (one line of text per line, --psm 6); 1 when it fails.
inline double ReadError(const Page& p, const Bits& b, const std::string& folder,
                        const std::string& tesseract) {
    const std::string in = folder + "/read.pgm";
    {
        std::ofstream f(in, std::ios::binary);
        f << "P5\n" << p.w << " " << p.h << "\n255\n";
        for (uint8_t v : b) f.put(char(v ? 0 : 255));
    }
    const std::string cmd = "OMP_THREAD_LIMIT=1 " + tesseract + " " + in + " - --psm 6 2>/dev/null";
    std::string text;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return 1.0;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (pclose(pipe) != 0) return 1.0;
    return texterror::ErrorRate(text, p.text);
}

}  // namespace shaded
