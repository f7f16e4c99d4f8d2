// The job gamma and the inversion of a prepared image, applied while read calls copy it out instead of
// in a pass of their own. A zeroed record changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct ServeTone {
    uint8_t active;     // 0: bytes are served as stored
    uint8_t channels;   // 3: bytes take the tables by their offset from the image start, modulo 3
    uint32_t tabled;    // bytes from the image start that take the tables
    uint32_t inverted;  // bytes from the image start that are inverted (after the tables)
    uint8_t table[3][256];
    uint8_t invert[256];  // identity or inversion, for inverted bytes beyond the tabled ones
};

// The job tables (intensity, red, green, blue) as the serving step of an image of `bytes` bytes and
// `bitsPerPixel`: colour takes whole pixels through the three colour tables, gray the intensity table,
// other depths none; with `invert` every byte is then inverted.
void SetServeTone(ServeTone* tone, const uint8_t (*tables)[256], unsigned bitsPerPixel, bool invert,
                  size_t bytes);
// Copies `n` bytes of the image at `offset` from its start to `out` through the tone; `out` may be
// the image's own bytes.
void ServeToned(const ServeTone& tone, uint8_t* out, const uint8_t* image, size_t offset, size_t n);
