// Generated open-book spreads: two pages of paper `paper` meeting at a binding (vertical: pages left and
// right; horizontal: above and below), text lines as ink blocks, and the paper and ink darkened
// multiplicatively toward the binding: factor 1 − (depth / paper)·(1 − d / band)³ within `band` pixels of it
// (steepest at the fold, as paper bending away from the glass).
// The truth: the binding's position, the ink mask and the shading factor of every pixel. Pages may be turned
// about their centres (degrees, counter-clockwise as seen with y down); the text lines' truth is that of
// unturned pages. A curl lifts the paper to curlHeight pixels at the binding, falling off as (1 − d /
// curlWidth)²: the page foreshortens by its projection (content laid out by the distance along the paper from
// the fold) and, nearer the lens, its text lines bow outward (scale 1 + z / (10 inches)).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
                             double angle1 = 0, int32_t curlHeight = 0, int32_t curlWidth = 0) {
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
    // Distance along the paper from the fold for each distance d on the glass.
    std::vector<double> along(size_t(std::max(s.width, s.height)) + 1, 0.0), lift(along.size(), 0.0);
    for (size_t d = 0; d < along.size(); ++d) {
        const double t = curlWidth > 0 && double(d) < curlWidth ? 1.0 - double(d) / curlWidth : 0.0;
        lift[d] = curlHeight * t * t;
        const double slope = curlWidth > 0 ? 2.0 * curlHeight * t / curlWidth : 0.0;
        if (d > 0) along[d] = along[d - 1] + std::sqrt(1.0 + slope * slope);
    }
    if (angle0 != 0 || angle1 != 0 || curlHeight > 0) {
        const std::vector<uint8_t> upright = s.ink;
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                const int32_t page = (vertical ? x : y) < s.binding ? 0 : 1;
                const double a = (page == 0 ? angle0 : angle1) * 3.141592653589793 / 180;
                const double cu = (page + 0.5) * pageAcross, cv = pageAlong / 2.0;
                const double cx = vertical ? cu : cv, cy = vertical ? cv : cu;
                const int32_t acrossAt = vertical ? x : y;
                const size_t d = size_t(std::abs(acrossAt - s.binding));
                const double u = s.binding + (acrossAt < s.binding ? -along[d] : along[d]);
                const double v = cv + ((vertical ? y : x) - cv) / (1.0 + lift[d] / (10.0 * dpi));
                const double dx = (vertical ? u : v) - cx, dy = (vertical ? v : u) - cy;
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
inline uint8_t GrayAt(const BookSpread& s, const uint8_t* image, size_t i) {
    const uint8_t* p = image + i * s.bytes;
    return s.bytes == 1 ? p[0] : static_cast<uint8_t>((10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5);
}

struct GutterFigures {
    double deviation = 0, mean = 0;
    double worstKept = 1e9;  // smallest ink–paper contrast ratio over the text lines, after / before
};

// Paper pixels of the gutter band, away from the fold's own pixels and from ink by `keep` pixels.
class GutterBand {
  public:
    explicit GutterBand(const BookSpread& s) : s_(s), keep_(2 * s.band / 100 + 1), nearInk_(s.ink.size(), 0) {
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                if (!s.ink[size_t(y) * s.width + x]) continue;
                for (int32_t yy = std::max(y - 2, 0); yy <= std::min(y + 2, s.height - 1); ++yy) {
                    for (int32_t xx = std::max(x - 2, 0); xx <= std::min(x + 2, s.width - 1); ++xx) {
                        nearInk_[size_t(yy) * s.width + xx] = 1;
                    }
                }
            }
        }
    }

    double FlatPaper() const {
        return s_.bytes == 1 ? s_.paper : (10 * s_.paper + 19 * (s_.paper - 8) + 3 * (s_.paper - 20)) >> 5;
    }

    bool Paper(int32_t x, int32_t y) const {
        const int32_t d = std::abs((s_.vertical ? x : y) - s_.binding);
        return d > keep_ && d < s_.band && !nearInk_[size_t(y) * s_.width + x];
    }

    GutterFigures Measure(const uint8_t* image) const {
        GutterFigures f;
        double sum = 0, dev = 0;
        int64_t count = 0;
        for (int32_t y = 0; y < s_.height; ++y) {
            for (int32_t x = 0; x < s_.width; ++x) {
                if (!Paper(x, y)) continue;
                const double v = GrayAt(s_, image, size_t(y) * s_.width + x);
                sum += v;
                dev += std::abs(v - FlatPaper());
                ++count;
            }
        }
        f.mean = sum / double(std::max<int64_t>(count, 1));
        f.deviation = dev / double(std::max<int64_t>(count, 1));
        return f;
    }

    // Ink–paper contrast of one text line's part inside the band.
    double Contrast(const BookSpread::Line& line, const uint8_t* image) const {
        double ink = 0, paper = 0;
        int64_t inks = 0, papers = 0;
        for (int32_t v = line.from; v <= line.to; ++v) {
            for (int32_t u = std::max(line.lo, s_.binding - s_.band);
                 u <= std::min(line.hi, s_.binding + s_.band); ++u) {
                const int32_t d = std::abs(u - s_.binding);
                if (d <= keep_ || d >= s_.band) continue;
                const size_t i = s_.vertical ? size_t(v) * s_.width + u : size_t(u) * s_.width + v;
                (s_.ink[i] ? ink : paper) += GrayAt(s_, image, i);
                ++(s_.ink[i] ? inks : papers);
            }
        }
        return inks == 0 || papers == 0 ? 0 : paper / double(papers) - ink / double(inks);
    }

  private:
    const BookSpread& s_;
    int32_t keep_;
    std::vector<uint8_t> nearInk_;
};
