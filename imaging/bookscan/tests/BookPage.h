// Generated open-book spreads: two pages of paper `paper` meeting at a binding (vertical: pages left and
// right; horizontal: above and below), text lines as ink blocks, and the paper and ink darkened
// multiplicatively toward the binding: factor 1 − (depth / paper)·(1 − d / band)³ within `band` pixels of it
// (steepest at the fold, as paper bending away from the glass).
// The truth: the binding's position, the ink mask and the shading factor of every pixel. Pages may be turned
// about their centres (degrees, counter-clockwise as seen with y down); the text lines' truth is that of
// unturned pages.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct BookSpread {
    int32_t width = 0, height = 0, bytes = 1;
    bool vertical = true;
    int32_t binding = 0;  // column (vertical) or row of the fold
    int32_t band = 0;     // shading width in pixels
    int32_t paper = 230;
    std::vector<uint8_t> pixels;  // packed, gray or R, G, B
    std::vector<uint8_t> ink;     // 1 on ink pixels
    std::vector<float> shade;     // multiplicative factor per pixel
    // Text lines: along the binding, the first and last coordinate across them (rows of a vertical book).
    struct Line {
        int32_t from, to, lo, hi;  // across: from..to; along: lo..hi
    };
    std::vector<Line> lines;
};

// `dpi` sizes the spread (two 2.5 × 3.5 inch pages) and the band (one inch); `depth` levels at the fold.
inline BookSpread MakeSpread(int32_t dpi, bool vertical, bool colour, int32_t depth, double angle0 = 0,
                             double angle1 = 0) {
    BookSpread s;
    const int32_t pageAcross = dpi * 5 / 2, pageAlong = dpi * 7 / 2;
    s.vertical = vertical;
    s.width = vertical ? 2 * pageAcross : pageAlong;
    s.height = vertical ? pageAlong : 2 * pageAcross;
    s.bytes = colour ? 3 : 1;
    s.binding = pageAcross;
    s.band = dpi;
    const size_t n = size_t(s.width) * s.height;
    s.ink.assign(n, 0);
    s.shade.assign(n, 1.0f);
    // Text lines in page coordinates: u across the pages (toward and away from the binding), v along.
    const int32_t lineHeight = dpi / 10, gap = dpi / 6, margin = dpi / 4;
    for (int32_t page = 0; page < 2; ++page) {
        const int32_t u0 = page * pageAcross + margin, u1 = (page + 1) * pageAcross - margin;
        for (int32_t v = margin; v + lineHeight < pageAlong - margin; v += lineHeight + gap) {
            s.lines.push_back({v, v + lineHeight - 1, u0, u1});
            // Words: ink blocks with spaces, strokes of a tenth of the line height.
            for (int32_t u = u0; u < u1; u += dpi / 3) {
                const int32_t wordEnd = std::min(u + dpi / 4, u1);
                for (int32_t vv = v; vv < v + lineHeight; ++vv) {
                    for (int32_t uu = u; uu < wordEnd; ++uu) {
                        const bool stroke = ((uu - u) % (dpi / 15)) < dpi / 60 + 1 || vv - v < dpi / 60 + 1;
                        if (!stroke) continue;
                        const int32_t x = vertical ? uu : vv, y = vertical ? vv : uu;
                        s.ink[size_t(y) * s.width + x] = 1;
                    }
                }
            }
        }
    }
    if (angle0 != 0 || angle1 != 0) {
        const std::vector<uint8_t> upright = s.ink;
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                const int32_t page = (vertical ? x : y) < s.binding ? 0 : 1;
                const double a = (page == 0 ? angle0 : angle1) * 3.141592653589793 / 180;
                const double cu = (page + 0.5) * pageAcross, cv = pageAlong / 2.0;
                const double cx = vertical ? cu : cv, cy = vertical ? cv : cu;
                const double dx = x - cx, dy = y - cy;
                const long ux = std::lround(cx + dx * std::cos(a) - dy * std::sin(a));
                const long uy = std::lround(cy + dx * std::sin(a) + dy * std::cos(a));
                const bool inside = ux >= 0 && ux < s.width && uy >= 0 && uy < s.height;
                s.ink[size_t(y) * s.width + x] = inside ? upright[size_t(uy) * s.width + size_t(ux)] : 0;
            }
        }
    }
    s.pixels.assign(n * s.bytes, 0);
    const double rel = double(depth) / s.paper;
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const size_t i = size_t(y) * s.width + x;
            const int32_t d = std::abs((vertical ? x : y) - s.binding);
            const double t = d < s.band ? 1.0 - double(d) / s.band : 0.0;
            s.shade[i] = static_cast<float>(1.0 - rel * t * t * t);
            const double base[3] = {s.ink[i] ? 30.0 : s.paper, s.ink[i] ? 40.0 : s.paper - 8.0,
                                    s.ink[i] ? 60.0 : s.paper - 20.0};
            for (int32_t c = 0; c < s.bytes; ++c) {
                const double v = (s.bytes == 1 ? (s.ink[i] ? 40.0 : s.paper) : base[c]) * s.shade[i];
                s.pixels[i * s.bytes + c] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    return s;
}
