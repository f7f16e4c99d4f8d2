// Fixed-point rotation, layouts, bilinear sampling (weights in 1/2^22, one shift) and fill of the
// multi-document cutting routines.
#include "multicrop/MCDRotation.h"

#include <cmath>

namespace mcd {

// Turns walk points into fixed-point source positions and writes output pixels, either
// interpolated from the source or filled with a constant. A Layout is built first from the scan
// and output modes, since both writers take their channel order and path from it. At gives a
// position, whose whole-pixel part has to pass Inside before Sample reads it, because the right
// and lower neighbours are read too. Sample and Fill both end in Put on the colour path, so
// sampled and filled pixels share one byte order.
Rotation::Rotation(double angle) : zero(angle == 0.0) {
    C = static_cast<int64_t>(std::trunc(std::cos(angle) * double(kOne)));
    S = static_cast<int64_t>(std::trunc(std::sin(angle) * double(kOne)));
}

void Rotation::At(int64_t x, int64_t y, int64_t* X, int64_t* Y) const {
    if (zero) {
        *X = x * kOne;
        *Y = y * kOne;
        return;
    }
    *X = x * C - y * S;
    *Y = x * S + y * C;
}

Layout::Layout(NIDATA* ni, int channels) {
    // This writes to the caller's NIDATA: an OutMode of 0 is replaced for good, so later readers
    // see the scan mode there.
    if (ni->OutImage.OutMode == 0) ni->OutImage.OutMode = ni->InImage.ScanMode;
    outMode = ni->OutImage.OutMode;
    const int scan = ni->InImage.ScanMode & 0x7F;
    colour = channels == 3 || channels == 4 || scan == 8 || scan == 16;
    if (scan == 8 || scan == 16) {
        pixel = 4;
        offset = scan == 16 ? 1 : 0;
    } else if (scan == 4) {
        pixel = 3;
    } else {
        // Any scan mode other than 4, 8 or 16 takes the gray path, even when `channels` is 3 or 4.
        colour = false;
    }
    const int out = outMode & 0x7F;
    outStep = out == 4 ? 3 : (out == 8 || out == 16) ? 4 : 0;
}

namespace {

// The three colour bytes of an output pixel in the exact output mode's layout.
void Put(const Layout& layout, const unsigned char v[3], unsigned char* out) {
    switch (layout.outMode) {
        case 4:
            out[0] = v[0], out[1] = v[1], out[2] = v[2];
            break;
        case 8:
            out[0] = v[0], out[1] = v[1], out[2] = v[2], out[3] = 0;
            break;
        case 16:
            out[0] = 0, out[1] = v[0], out[2] = v[1], out[3] = v[2];
            break;
        default:
            break;
    }
}

}  // namespace

void Sample(const unsigned char* source, uint64_t width, const Layout& layout, int64_t X, int64_t Y,
            unsigned char* out) {
    // The shift rounds down, so the fractions below lie in 0 to 2047 and the four weights add up
    // to 2^22.
    const int64_t sx = X >> kShift, sy = Y >> kShift;
    const int64_t fx = X - sx * kOne, fy = Y - sy * kOne;
    const int64_t w00 = (kOne - fx) * (kOne - fy), w10 = fx * (kOne - fy), w01 = (kOne - fx) * fy,
                  w11 = fx * fy;
    const int px = layout.colour ? layout.pixel : 1;
    const uint64_t row = width * uint64_t(px);
    const unsigned char* p = source + uint64_t(sy) * row + uint64_t(sx) * uint64_t(px) + layout.offset;
    const int bytes = layout.colour ? 3 : 1;
    unsigned char v[3] = {0, 0, 0};
    for (int k = 0; k < bytes; ++k) {
        int64_t sum = w00 * p[k] + w10 * p[px + k];
        // With fy 0 the lower row has no weight and is not read.
        if (fy != 0) sum += w01 * p[row + k] + w11 * p[row + px + k];
        v[k] = static_cast<unsigned char>(sum >> (2 * kShift));
    }
    if (layout.colour)
        Put(layout, v, out);
    else
        *out = v[0];
}

void Fill(const Layout& layout, const unsigned char rgb[3], unsigned char gray, unsigned char* out) {
    if (layout.colour)
        Put(layout, rgb, out);
    else
        *out = gray;
}

}  // namespace mcd
