// A small image of 1, 3 or 4 bytes a pixel and its quarter turns, for the merge checks.
#pragma once

#include <cstdint>
#include <vector>

struct Img {
    int w = 0, h = 0, ch = 1;
    std::vector<uint8_t> px;
    uint8_t* at(int x, int y) { return px.data() + (size_t(y) * w + x) * ch; }
    const uint8_t* at(int x, int y) const { return px.data() + (size_t(y) * w + x) * ch; }
};

// Turned clockwise by t.
inline Img Turn(const Img& s, int t) {
    const bool q = t == 90 || t == 270;
    Img d{q ? s.h : s.w, q ? s.w : s.h, s.ch, std::vector<uint8_t>(s.px.size())};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            int X = x, Y = y;
            if (t == 90) X = s.h - 1 - y, Y = x;
            if (t == 180) X = s.w - 1 - x, Y = s.h - 1 - y;
            if (t == 270) X = y, Y = s.w - 1 - x;
            for (int c = 0; c < s.ch; ++c) d.at(X, Y)[c] = s.at(x, y)[c];
        }
    return d;
}
