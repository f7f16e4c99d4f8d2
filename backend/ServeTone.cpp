/*
 * Changes image bytes through lookup tables while they are copied out. SetServeTone works out once
 * how far the tables and the inversion reach and folds both into a single lookup per byte.
 * ServeToned then cuts the requested range at those two limits and copies what lies beyond them
 * unchanged. The table is chosen by the offset from the image start, so a read may begin or end
 * inside a pixel.
 */
#include "ServeTone.h"

#include <algorithm>
#include <cstring>

namespace {

bool Identity(const uint8_t* table) {
    for (int k = 0; k < 256; ++k) {
        if (table[k] != k) return false;
    }
    return true;
}

// Pixels from a pixel boundary: three tables in turn.
void ColourRun(const uint8_t (*t)[256], uint8_t* out, const uint8_t* in, size_t pixels) {
    for (size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
        const uint8_t r = in[0], g = in[1], b = in[2];
        out[0] = t[0][r];
        out[1] = t[1][g];
        out[2] = t[2][b];
    }
}

void OneTable(const uint8_t* t, uint8_t* out, const uint8_t* in, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = t[in[i]];
}

// The tabled span [from, from + n): bytes before the first pixel boundary, whole pixels, the rest.
void Tabled(const ServeTone& tone, uint8_t* out, const uint8_t* in, size_t from, size_t n) {
    if (tone.channels != 3) {
        OneTable(tone.table[0], out, in, n);
        return;
    }
    // With from = 4 and n = 7, the first loop takes offsets 4 and 5 through tables 1 and 2,
    // ColourRun takes the pixel at 6 to 8, and the last loop takes offsets 9 and 10 through tables
    // 0 and 1.
    size_t i = 0;
    for (; i < n && (from + i) % 3 != 0; ++i) out[i] = tone.table[(from + i) % 3][in[i]];
    const size_t pixels = (n - i) / 3;
    ColourRun(tone.table, out + i, in + i, pixels);
    for (i += 3 * pixels; i < n; ++i) out[i] = tone.table[(from + i) % 3][in[i]];
}

}  // namespace

void SetServeTone(ServeTone* tone, const uint8_t (*tables)[256], unsigned bitsPerPixel, bool invert,
                  size_t bytes) {
    std::memset(tone, 0, sizeof *tone);
    // One colour table that is not the identity is enough to send the pixels through all three.
    const bool colour =
        bitsPerPixel == 24 && !(Identity(tables[1]) && Identity(tables[2]) && Identity(tables[3]));
    const bool gray = bitsPerPixel == 8 && !Identity(tables[0]);
    if (!colour && !gray && !invert) return;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX));
    tone->active = 1;
    tone->channels = colour ? 3 : 1;
    // Colour takes whole pixels only: a last partial pixel keeps its bytes.
    tone->tabled = colour ? limit - limit % 3 : gray ? limit : 0;
    // Ten colour bytes with inversion give tabled 9 and inverted 10, so the last byte is inverted
    // only.
    tone->inverted = invert ? limit : 0;
    for (int k = 0; k < 256; ++k) {
        const auto inv = static_cast<uint8_t>(invert ? 255 - k : k);
        tone->invert[k] = inv;
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = colour ? tables[c + 1][k] : gray ? tables[0][k] : static_cast<uint8_t>(k);
            tone->table[c][k] = invert ? static_cast<uint8_t>(255 - v) : v;
        }
    }
}

void ServeToned(const ServeTone& tone, uint8_t* out, const uint8_t* image, size_t offset, size_t n) {
    const uint8_t* in = image + offset;
    if (!tone.active) {
        if (out != in) std::memmove(out, in, n);
        return;
    }
    const size_t end = offset + n;
    size_t at = offset;
    if (at < tone.tabled) {
        const size_t piece = std::min<size_t>(end, tone.tabled) - at;
        Tabled(tone, out, in, at, piece);
        at += piece;
    }
    // Starts past the tabled span, because those tables already hold the inversion and a second
    // one would undo it.
    if (at < end && at < tone.inverted) {
        const size_t piece = std::min<size_t>(end, tone.inverted) - at;
        OneTable(tone.invert, out + (at - offset), image + at, piece);
        at += piece;
    }
    if (at < end && out + (at - offset) != image + at)
        std::memmove(out + (at - offset), image + at, end - at);
}
