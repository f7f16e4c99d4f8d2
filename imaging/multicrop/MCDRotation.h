// The fixed-point rotation shared by the multi-document cutting routines: positions in 1/2048 pixel, the
// source position of walk point (x, y) is X = x*C - y*S, Y = x*S + y*C with C, S = trunc(2048 cos, sin of
// the angle in radians); pixel layouts by scan mode and output mode, bilinear sampling and the fill.
#pragma once

#include <cstdint>

#include "Lumetra.h"

namespace mcd {

constexpr int kShift = 11;
constexpr int64_t kOne = int64_t{1} << kShift;

// C and S of an angle in radians, truncated toward zero.
struct Rotation {
    explicit Rotation(double angle);
    int64_t C = kOne, S = 0;
    bool zero = true;  // the angle is exactly 0.0: exact copy positions
    // Source position of walk point (x, y), 1/2048 pixel.
    void At(int64_t x, int64_t y, int64_t* X, int64_t* Y) const;
};

// Source and output layouts of one call.
struct Layout {
    // From InImage.ScanMode & 0x7F and OutImage.OutMode (set to ScanMode when 0), for `channels` 3 or 4
    // (colour path) or any other value (gray path).
    Layout(NIDATA* ni, int channels);
    bool colour = false;
    int pixel = 1;    // source bytes per pixel
    int offset = 0;   // first colour byte of a source pixel
    int outStep = 0;  // output bytes per pixel on the colour path (0: nothing is written)
    uint16_t outMode = 0;
};

// Whether whole-pixel position (sx, sy) may be sampled with its right and lower neighbours.
inline bool Inside(int64_t sx, int64_t sy, uint64_t width, uint64_t height) {
    return sx >= 0 && sy >= 0 && sx <= int64_t(width) - 2 && sy <= int64_t(height) - 2;
}

// Writes the output pixel from source position (X, Y), which must be inside.
void Sample(const unsigned char* source, uint64_t width, const Layout& layout, int64_t X, int64_t Y,
            unsigned char* out);
// Writes the fill into one output pixel.
void Fill(const Layout& layout, const unsigned char rgb[3], unsigned char gray, unsigned char* out);

}  // namespace mcd
