// The scanner background row by row (level, side bands, stripe, pairs of dark one-pixel lines under the
// documents; stuck columns and the tail over everything): levels 0 to 255, noise as a gaussian deviation in
// levels, seeded per pixel of the output; columns and rows in image pixels.
#include "Background.h"

#include <algorithm>
#include <cmath>

#include "Random.h"

namespace synth {

Span PixelSpan(double from, double length, double dpi, uint32_t count) {
    auto edge = [&](double inches) { return std::clamp(std::ceil(inches * dpi - 0.5), 0.0, double(count)); };
    return {uint32_t(edge(from)), uint32_t(edge(from + length))};
}

SensorLayout LayoutOf(const Description& d, const Geometry& g) {
    SensorLayout s;
    if (d.bands > 0) {
        s.leftBand = PixelSpan(0, d.bands, g.dpi, g.width);
        s.rightBand = PixelSpan(g.width / g.dpi - d.bands, d.bands, g.dpi, g.width);
    }
    if (d.stripe) s.stripe = PixelSpan(d.stripeX, d.stripeW, g.dpi, g.width);
    for (double x : d.stuck) {
        double column = std::floor(x * g.dpi);
        if (column >= 0 && column < g.width) s.stuck.push_back(uint32_t(column));
    }
    for (double x : d.linePairs) {
        double left = std::floor(x * g.dpi), right = left + d.pairGap;
        if (left >= 0 && right < g.width) s.linePairs.push_back({uint32_t(left), uint32_t(right)});
    }
    std::sort(s.stuck.begin(), s.stuck.end());
    s.stuck.erase(std::unique(s.stuck.begin(), s.stuck.end()), s.stuck.end());
    double tailRows = std::min(double(g.height), std::round(d.tail * g.ydpi));
    s.tailTop = g.height - uint32_t(tailRows);
    return s;
}

namespace {

void FillSpan(float* row, Span span, const Colour& c) {
    for (uint32_t x = span.first; x < span.last; ++x) {
        row[3 * x] = float(c.r);
        row[3 * x + 1] = float(c.g);
        row[3 * x + 2] = float(c.b);
    }
}

}  // namespace

void BackgroundRow(const Description& d, const Geometry& g, const SensorLayout& s, float* row) {
    FillSpan(row, {0, g.width}, d.background);
    FillSpan(row, s.stripe, d.stripeLevel);
    FillSpan(row, s.leftBand, d.bandLevel);
    FillSpan(row, s.rightBand, d.bandLevel);
    for (const auto& p : s.linePairs) {
        FillSpan(row, {p[0], p[0] + 1}, d.lineLevel);
        FillSpan(row, {p[1], p[1] + 1}, d.lineLevel);
    }
}

void BackgroundNoise(const Description& d, const Geometry& g, uint32_t y, const float* share, float* row) {
    if (d.noise <= 0) return;
    for (uint32_t x = 0; x < g.width; ++x) {
        if (share[x] <= 0) continue;
        float n = float(d.noise * Gauss(Hash(d.seed, kBackgroundNoise, x, y))) * share[x];
        for (int c = 0; c < 3; ++c) row[3 * x + c] += n;
    }
}

void BackgroundTexture(const Description& d, const Geometry& g, uint32_t y, const float* share, float* row) {
    if (d.bgTexture <= 0) return;
    // Value noise on a lattice bgTextureScale apart, smoothstep between its nodes: no visible grid edges.
    const double cellX = d.bgTextureScale * g.dpi, cellY = d.bgTextureScale * g.ydpi;
    const double gv = (y + 0.5) / cellY, fv = std::floor(gv);
    const double tv = (gv - fv) * (gv - fv) * (3 - 2 * (gv - fv));
    auto node = [&](double i, double j) {
        return Gauss(
            Hash(d.seed, kBackdrop, uint64_t(int64_t(i) + (1 << 20)), uint64_t(int64_t(j) + (1 << 20))));
    };
    // The four nodes round the current cell, made again only when x enters another cell.
    double cell = NAN, n00 = 0, n10 = 0, n01 = 0, n11 = 0;
    for (uint32_t x = 0; x < g.width; ++x) {
        if (share[x] <= 0) continue;
        const double gu = (x + 0.5) / cellX, fu = std::floor(gu);
        const double tu = (gu - fu) * (gu - fu) * (3 - 2 * (gu - fu));
        if (fu != cell) {
            cell = fu;
            n00 = node(fu, fv);
            n10 = node(fu + 1, fv);
            n01 = node(fu, fv + 1);
            n11 = node(fu + 1, fv + 1);
        }
        const double top = n00 * (1 - tu) + n10 * tu;
        const double bottom = n01 * (1 - tu) + n11 * tu;
        const float n = float(d.bgTexture * (top * (1 - tv) + bottom * tv)) * share[x];
        for (int c = 0; c < 3; ++c) row[3 * x + c] += n;
    }
}

void Vignette(const Description& d, const Geometry& g, uint32_t y, float* row) {
    if (d.vignette <= 0) return;
    // Distances in inches, so that the fall-off is round whatever the two resolutions.
    const double cx = g.width / g.dpi / 2, cy = g.height / g.ydpi / 2;
    const double corner = cx * cx + cy * cy, dy = (y + 0.5) / g.ydpi - cy;
    for (uint32_t x = 0; x < g.width; ++x) {
        const double dx = (x + 0.5) / g.dpi - cx;
        const auto keep = float(1 - d.vignette * (dx * dx + dy * dy) / corner);
        for (int c = 0; c < 3; ++c) row[3 * x + c] *= keep;
    }
}

void SensorRow(const Description& d, const Geometry& g, const SensorLayout& s, uint32_t y, float* row) {
    if (y >= s.tailTop) {
        FillSpan(row, {0, g.width}, d.tailLevelSet ? d.tailLevel : d.background);
        return;
    }
    for (uint32_t x : s.stuck) FillSpan(row, {x, x + 1}, d.stuckLevel);
}

}  // namespace synth
