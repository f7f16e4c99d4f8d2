// Gray paper pages for the blank-page tests: level minus a left-to-right shading plus Gaussian noise,
// rounded and clamped to 0..255. Test equipment, compiled optimised (an A3 page at 600 dpi is 70 million
// draws).
#include "GrayPages.h"

#include <cmath>
#include <random>

#include "TestEngine.h"

// Paper of `level` with Gaussian noise of `sigma` and a shading of `shade` levels from left to right.
GrayPage Paper(double widthMm, double heightMm, int dpi, int level, double sigma, int shade, unsigned seed) {
    GrayPage p;
    p.dpi = dpi;
    p.width = int(widthMm * dpi / 25.4);
    p.height = int(heightMm * dpi / 25.4);
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    TestEngine gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double v = level - shade * double(x) / p.width + noise(gen);
            p.at(x, y) = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
        }
    }
    return p;
}
