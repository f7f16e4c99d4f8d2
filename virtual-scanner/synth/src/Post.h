// What happens to a rendered band before the output mode: tone change, chroma noise, JPEG round trip.
// Levels 0 to 255 in rows of width x 3 floats (R, G, B).
#pragma once

#include <cstdint>
#include <vector>

#include "Description.h"

namespace synth {

// The gray level of an R, G, B pixel (a gray pixel keeps its level exactly).
inline float Luma(const float* p) {
    if (p[0] == p[1] && p[1] == p[2]) return p[0];
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// std::lround of v clamped to 0..max (max at most 65535), 0 for NaN: there v + 0.5 is exact in double, so
// its integer part is the rounding (halves away from zero), without a library call a sample.
inline uint32_t RoundLevel(float v, float max = 255.0f) {
    if (!(v > 0.0f)) return 0;
    return uint32_t(double(v < max ? v : max) + 0.5);
}

// One level through the tone change: clamped to 0..255, then 255 (v / 255)^(1 / gamma), then
// 127.5 + contrast (v - 127.5), clamped again.
double Tone(const Description& d, double level);
// True when the description changes the rendered levels after rendering.
bool HasPost(const Description& d);
// Tone change, chroma noise (per pixel and channel, seeded by image position) and the JPEG round trip of
// rows [top, top + rows) held in `rgb`. Gray output modes round-trip one gray channel.
void PostProcess(const Description& d, const Geometry& g, uint32_t top, uint32_t rows,
                 std::vector<float>& rgb);

}  // namespace synth
