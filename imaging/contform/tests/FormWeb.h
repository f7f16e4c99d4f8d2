// A continuous form drawn for the tests: paper columns on a dark background, a lead-in above it, pages of
// pageRows rows with rectangular feed holes along both edges, and optional content bars across a page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct FormWeb {
    int width = 1900;    // pixels a row
    int channels = 1;    // 1 gray, 3 RGB
    int leadRows = 60;   // background rows above the paper
    int tailRows = 60;   // background rows below it
    int paperLeft = 50;  // first paper column
    int paperWidth = 1800;
    int pages = 2;
    int pageRows = 2200;
    int holes = 22;     // per page and edge
    int holeRows = 31;  // rows of each hole
    int holeCols = 31;
    int holeInset = 50;  // paper edge to the hole's centre column
    int holeShift = 0;   // rows every hole moves down from its place
    uint8_t paper = 235, background = 20, ink = 0;
    std::vector<std::pair<int, int>> bars;  // content: [first, end) rows of the web, from the paper's top

    int Height() const { return leadRows + pages * pageRows + tailRows; }
    int Stride() const { return width * channels; }
    int Boundary(int page) const { return leadRows + page * pageRows; }  // row of the web

    std::vector<uint8_t> Draw() const {
        std::vector<uint8_t> img(size_t(Height()) * Stride(), background);
        auto fill = [&](int y0, int y1, int x0, int x1, uint8_t v) {
            y0 = std::max(y0, 0), y1 = std::min(y1, Height());
            x0 = std::max(x0, 0), x1 = std::min(x1, width);
            for (int y = y0; y < y1; ++y)
                std::fill(img.begin() + int64_t(y) * Stride() + x0 * channels,
                          img.begin() + int64_t(y) * Stride() + x1 * channels, v);
        };
        const int top = leadRows, bottom = leadRows + pages * pageRows;
        fill(top, bottom, paperLeft, paperLeft + paperWidth, paper);
        const double spacing = double(pageRows) / holes;
        for (int k = 0; k < pages * holes; ++k) {
            const int cy = top + int((k + 0.5) * spacing) + holeShift;
            for (int cx : {paperLeft + holeInset, paperLeft + paperWidth - holeInset})
                fill(std::max(cy - holeRows / 2, top), std::min(cy - holeRows / 2 + holeRows, bottom),
                     cx - holeCols / 2, cx - holeCols / 2 + holeCols, background);
        }
        for (auto [a, b] : bars) {
            for (int x = paperLeft + 200; x + 20 < paperLeft + paperWidth - 200; x += 40)
                fill(top + a, top + b, x, x + 20, ink);
        }
        return img;
    }
};
