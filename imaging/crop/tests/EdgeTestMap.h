// A byte image with a stride wider than its rows, for the edge-map tests.
#pragma once

#include <cstdint>
#include <vector>

struct Map {
    int64_t w, h, step;
    std::vector<uint8_t> px;
    Map(int64_t w_, int64_t h_, uint8_t v = 0)
        : w(w_), h(h_), step(w_ + 3), px(static_cast<size_t>((w_ + 3) * h_), v) {}
    uint8_t& at(int64_t x, int64_t y) { return px[static_cast<size_t>(y * step + x)]; }
    void fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t v) {
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) at(x, y) = v;
    }
};
