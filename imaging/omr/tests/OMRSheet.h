// Generated answer sheets in template coordinates: black square reference marks in the four corners and
// along the top and left edges, answer cells filled or left empty, and the matching template written by
// the module's own writer. Truth: every mark and cell box (pixels), filled or not.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "omr/OMR.h"

struct SheetSpec {
    int32_t dpi = 200;
    int32_t channels = 1;
    int32_t cols = 6, rows = 5;       // answer cells
    double cellW = 6.0, cellH = 4.0;  // mm
    int32_t marks = 6;                // reference marks along the top and along the left edge
    double markSize = 4.0;            // mm
    double widthMm = 90.0, heightMm = 70.0;
    double filledShare = 0.4;
    uint32_t seed = 1;
};

struct SheetBox {
    int32_t x0, y0, x1, y1;  // inclusive
    bool filled;
};

struct Sheet {
    int32_t width = 0, height = 0, channels = 1;
    std::vector<uint8_t> pixels;
    std::vector<SheetBox> marks;  // corners TL, TR, BL, BR first, then the top and the left edge
    std::vector<SheetBox> cells;
    std::vector<OMRPoint> sort;  // the marks' centres, in the same order
    uint8_t paper = 235, ink = 25;

    static int32_t Px(double mm, int32_t dpi) { return static_cast<int32_t>(std::lround(mm * dpi / 25.4)); }

    explicit Sheet(const SheetSpec& s) : channels(s.channels) {
        width = Px(s.widthMm, s.dpi);
        height = Px(s.heightMm, s.dpi);
        pixels.assign(size_t(width) * height * channels, paper);
        const int32_t m = Px(5.0, s.dpi), size = Px(s.markSize, s.dpi);
        const int32_t left = m, top = m, right = width - m - size, bottom = height - m - size;
        for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{
                 {left, top}, {right, top}, {left, bottom}, {right, bottom}})
            AddMark(x, y, size);
        for (int32_t i = 0; i < s.marks; ++i)
            AddMark(left + (i + 1) * (right - left) / (s.marks + 1), top, size);
        for (int32_t i = 0; i < s.marks; ++i)
            AddMark(left, top + (i + 1) * (bottom - top) / (s.marks + 1), size);
        const int32_t cw = Px(s.cellW, s.dpi), ch = Px(s.cellH, s.dpi);
        const double x0 = left + 2.5 * size, x1 = right - size, y0 = top + 2.5 * size, y1 = bottom - size;
        std::mt19937 rng(s.seed);
        std::bernoulli_distribution filled(s.filledShare);
        for (int32_t r = 0; r < s.rows; ++r) {
            for (int32_t c = 0; c < s.cols; ++c) {
                const auto cx = static_cast<int32_t>(x0 + (c + 0.5) * (x1 - x0) / s.cols);
                const auto cy = static_cast<int32_t>(y0 + (r + 0.5) * (y1 - y0) / s.rows);
                SheetBox b{cx - cw / 2, cy - ch / 2, cx - cw / 2 + cw - 1, cy - ch / 2 + ch - 1, filled(rng)};
                if (b.filled) {
                    Fill(b, 40);
                } else {
                    Outline(b, 140);
                }
                cells.push_back(b);
            }
        }
    }

    // The template: full size, one mark whose pos entries are the reference marks, the sort points.
    long WriteTemplate(const std::string& path) const {
        std::vector<OMRMarkNode> pos(marks.size());
        for (size_t i = 0; i < marks.size(); ++i) {
            const SheetBox& b = marks[i];
            pos[i] = OMRMarkNode{b.x0, b.y0, b.x1, b.y1, sort[i].x, sort[i].y, nullptr, nullptr};
            if (i > 0) pos[i - 1].next = &pos[i];
        }
        OMRMarkNode range{0, 0, width, height, 0, 0, nullptr, pos.data()};
        return OMRWriteTemplate(path.c_str(), width, height, &range, nullptr, sort.data(),
                                static_cast<int32_t>(sort.size()));
    }

    uint8_t Gray(int32_t x, int32_t y) const {
        const uint8_t* p = pixels.data() + (size_t(y) * width + x) * channels;
        return channels == 1 ? p[0] : uint8_t((p[0] + p[1] + p[2]) / 3);
    }

  private:
    void Set(int32_t x, int32_t y, uint8_t v) {
        uint8_t* p = pixels.data() + (size_t(y) * width + x) * channels;
        for (int32_t c = 0; c < channels; ++c) p[c] = channels == 1 ? v : uint8_t(v + 4 * c);
    }
    void Fill(const SheetBox& b, uint8_t v) {
        for (int32_t y = b.y0; y <= b.y1; ++y)
            for (int32_t x = b.x0; x <= b.x1; ++x) Set(x, y, v);
    }
    void Outline(const SheetBox& b, uint8_t v) {
        for (int32_t x = b.x0; x <= b.x1; ++x) {
            Set(x, b.y0, v);
            Set(x, b.y1, v);
        }
        for (int32_t y = b.y0; y <= b.y1; ++y) {
            Set(b.x0, y, v);
            Set(b.x1, y, v);
        }
    }
    void AddMark(int32_t x, int32_t y, int32_t size) {
        const SheetBox b{x, y, x + size - 1, y + size - 1, true};
        Fill(b, ink);
        marks.push_back(b);
        sort.push_back(OMRPoint{(b.x0 + b.x1) >> 1, (b.y0 + b.y1) >> 1});
    }
};

// The homography template → scan: a turn by `degrees` and a keystone of `keystone` (share of the width by
// which the bottom edge is wider than the top) about the sheet's centre, then a shift.
inline std::vector<double> SheetHomography(int32_t w, int32_t h, double degrees, double keystone, double dx,
                                           double dy) {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = w / 2.0, cy = h / 2.0, g = -keystone / h;
    // M = T(c + d) · R · K · T(−c), K = [[1, 0, 0], [0, 1, 0], [0, g, 1]].
    const double k[9] = {1, 0, 0, 0, 1, 0, 0, g, 1};
    const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    auto mul = [](const double* p, const double* q, double* o) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                o[i * 3 + j] = p[i * 3] * q[j] + p[i * 3 + 1] * q[3 + j] + p[i * 3 + 2] * q[6 + j];
    };
    const double t0[9] = {1, 0, -cx, 0, 1, -cy, 0, 0, 1};
    const double t1[9] = {1, 0, cx + dx, 0, 1, cy + dy, 0, 0, 1};
    double rk[9], rkt[9], m[9];
    mul(r, k, rk);
    mul(rk, t0, rkt);
    mul(t1, rkt, m);
    return std::vector<double>(m, m + 9);
}
