// Gray test pages made by code: paper with noise and slow shading, and marks drawn on it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct GrayPage {
    int width = 0;
    int height = 0;
    int dpi = 0;
    std::vector<uint8_t> pixels;

    uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // A dark rectangle of millimetre position and size.
    void Mark(double xMm, double yMm, double wMm, double hMm, uint8_t level) {
        const double px = dpi / 25.4;
        for (int y = int(yMm * px); y < int((yMm + hMm) * px) && y < height; ++y) {
            for (int x = int(xMm * px); x < int((xMm + wMm) * px) && x < width; ++x) at(x, y) = level;
        }
    }
};

// Paper of `level` with Gaussian noise of `sigma` and a shading of `shade` levels from left to right.
GrayPage Paper(double widthMm, double heightMm, int dpi, int level, double sigma, int shade, unsigned seed);

// A line of word-like blocks, 3 mm high.
inline void Word(GrayPage* p, double xMm, double yMm, int letters, uint8_t level) {
    for (int i = 0; i < letters; ++i) p->Mark(xMm + i * 2.5, yMm, 1.8, 3.0, level);
}
