// The scanner background and the sensor's faults, one row at a time: levels 0 to 255 per channel in
// rows of width x 3 floats (R, G, B); columns and rows are image pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Description.h"

namespace synth {

struct Span {
    uint32_t first = 0, last = 0;  // [first, last)
    bool Empty() const { return first >= last; }
};

// The pixels whose centres lie in [from, from + length) inches, cut to [0, count).
Span PixelSpan(double from, double length, double dpi, uint32_t count);

struct SensorLayout {
    Span leftBand, rightBand, stripe;
    std::vector<uint32_t> stuck;                     // sorted, unique, inside the image
    std::vector<std::array<uint32_t, 2>> linePairs;  // the two columns of each pair inside the image
    uint32_t tailTop = 0;  // first row of the uniform tail (= height without a tail), at ydpi
};

SensorLayout LayoutOf(const Description& d, const Geometry& g);

// The background of a row: level or colour, side bands and calibration stripe.
void BackgroundRow(const Description& d, const Geometry& g, const SensorLayout& s, float* row);
// The background's noise over output row y, `share` of it in each pixel (where the background shows).
void BackgroundNoise(const Description& d, const Geometry& g, uint32_t y, const float* share, float* row);
// The backdrop's smooth texture over output row y, `share` of it in each pixel (where the background shows).
void BackgroundTexture(const Description& d, const Geometry& g, uint32_t y, const float* share, float* row);
// Light falling off toward the corners of output row y, over everything.
void Vignette(const Description& d, const Geometry& g, uint32_t y, float* row);
// What the sensor puts over everything: stuck columns and the uniform tail of rows.
void SensorRow(const Description& d, const Geometry& g, const SensorLayout& s, uint32_t y, float* row);

}  // namespace synth
