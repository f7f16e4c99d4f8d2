// A rendered CJK glyph as a character image of the stroke analysis: 0 ink (coverage of 128 or more),
// 255 paper, a margin of two pixels, rows S bytes apart in a 12 * S * S work area (S = twice the larger
// side), and the two frame columns and rows beyond the image left paper.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <vector>

struct AOGlyphImage {
    std::vector<uint8_t> work;
    int w = 0, h = 0, S = 0;
    uint8_t at(int r, int c) const { return work[static_cast<size_t>(r) * S + c]; }
};

// Quarter turns counter-clockwise (0..3) of the rendered bitmap.
inline bool AORenderGlyph(FT_Face face, char32_t ch, int px, int quarter, AOGlyphImage* out) {
    if (FT_Set_Pixel_Sizes(face, 0, px) != 0 || FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int bw = static_cast<int>(bm.width), bh = static_cast<int>(bm.rows);
    const bool swap = quarter % 2 == 1;
    out->w = (swap ? bh : bw) + 4;
    out->h = (swap ? bw : bh) + 4;
    out->S = 2 * std::max(out->w, out->h);
    out->work.assign(static_cast<size_t>(12) * out->S * out->S, 255);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            if (bm.buffer[y * bm.pitch + x] < 128) continue;
            int r = y, c = x;
            for (int q = 0; q < quarter; ++q) {
                const int cols = q % 2 == 0 ? bw : bh;
                const int nr = cols - 1 - c, nc = r;
                r = nr;
                c = nc;
            }
            out->work[static_cast<size_t>(r + 2) * out->S + c + 2] = 0;
        }
    return true;
}
