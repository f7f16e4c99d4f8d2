// Hand-made marks in the document frame (pixels, v down), from seeded curves. Scribbles: lines 0.35 in
// apart from 55 % of the height, a wave of 0.08 in period and 0.05 in height under a slow wobble; the
// signature: a loop of 1.8 in at the lower right; the pencil line: level 170 at half strength, 1 px at 300
// dpi (or `pencildepth` levels under the paper, opaque and 0.3 mm wide); the stamp: a ring of 0.45 in radius
// over a disk of 0.3 in at a third strength, at the upper right; the logo: red, green and blue disks of
// 0.15 in at the upper left. Widths scale with the dpi.
#include "Drawings.h"

#include <algorithm>
#include <cmath>

#include "Random.h"

namespace synth {

namespace {

void Bound(Drawing& g) {
    std::array<double, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < g.points.size(); ++i) {
        double r = g.radii.empty() ? g.width / 2 : g.radii[i] + g.width / 2;
        b[0] = std::min(b[0], g.points[i].x - r);
        b[1] = std::min(b[1], g.points[i].y - r);
        b[2] = std::max(b[2], g.points[i].x + r);
        b[3] = std::max(b[3], g.points[i].y + r);
    }
    g.box = b;
}

}  // namespace

std::vector<Drawing> MakeDrawings(const Description& d, double w, double h, double dpi, uint32_t index) {
    const Content& c = d.content;
    std::vector<Drawing> out;
    const double px = dpi / 300;
    const double margin = c.margin * dpi;
    for (int k = 0; k < c.scribbles; ++k) {
        Drawing g{"scribble", {}, {}, {c.drawInk}, 1.5 * px, 1, {}};
        uint64_t hk = Hash(d.seed, kDrawing, index, uint64_t(k));
        double base = h * 0.55 + k * 0.35 * dpi;
        double length = std::min(w - 2 * margin, (2 + 2 * Uniform(Hash(hk, 1, 0))) * dpi);
        double phase = 2 * M_PI * Uniform(Hash(hk, 2, 0));
        for (double u = 0; u <= length; u += 0.005 * dpi) {
            double wave = 0.025 * dpi * std::sin(2 * M_PI * u / (0.08 * dpi) + phase);
            double wobble = 0.02 * dpi * std::sin(2 * M_PI * u / (0.9 * dpi) + 2 * phase);
            g.points.push_back({margin + u, base + wave + wobble});
        }
        Bound(g);
        out.push_back(g);
    }
    if (c.signature) {
        Drawing g{"signature", {}, {}, {c.drawInk}, 2 * px, 1, {}};
        double u0 = w - margin - 2.0 * dpi, v0 = h - margin - 0.5 * dpi;
        double phase = 2 * M_PI * Uniform(Hash(d.seed, kDrawing, index, 100));
        for (double t = 0; t <= 1.0; t += 0.002) {
            g.points.push_back(
                {u0 + t * 1.8 * dpi + 0.12 * dpi * std::sin(14 * M_PI * t),
                 v0 + 0.18 * dpi * std::sin(6 * M_PI * t + phase) - 0.1 * dpi * std::cos(14 * M_PI * t)});
        }
        Bound(g);
        out.push_back(g);
    }
    if (c.pencil) {
        const double depth = c.pencilDepth;
        const Colour lead = depth > 0
                                ? Colour{std::max(0.0, d.paper.r - depth), std::max(0.0, d.paper.g - depth),
                                         std::max(0.0, d.paper.b - depth)}
                                : Colour::Level(170);
        Drawing g{"pencil", {{margin, h * 0.3}, {w - margin, h * 0.3 + 0.2 * dpi}}, {},
                  {lead},   depth > 0 ? std::max(px, 0.3 / 25.4 * dpi) : px,        depth > 0 ? 1.0 : 0.5,
                  {}};
        Bound(g);
        out.push_back(g);
    }
    if (c.stamp) {
        Point at{w - margin - 0.5 * dpi, margin + 0.5 * dpi};
        Drawing g{"stamp", {at, at}, {0.45 * dpi, 0.3 * dpi}, {{200, 30, 40}}, 0.05 * dpi, 1.0 / 3, {}};
        Bound(g);
        out.push_back(g);
    }
    if (c.logo) {
        double r = 0.15 * dpi, u = margin + r, v = margin + r;
        Drawing g{"logo",    {{u, v}, {u + r, v}, {u + r / 2, v + r * 0.85}},
                  {r, r, r}, {{220, 40, 40}, {40, 170, 60}, {40, 70, 210}},
                  0,         0.8,
                  {}};
        Bound(g);
        out.push_back(g);
    }
    return out;
}

void DrawDrawing(cairo_t* cr, const Drawing& g) {
    auto source = [&](const Colour& c, double alpha) {
        cairo_set_source_rgba(cr, c.r / 255, c.g / 255, c.b / 255, alpha);
    };
    if (g.kind == "stamp") {
        source(g.colours[0], 1);
        cairo_set_line_width(cr, g.width);
        cairo_arc(cr, g.points[0].x, g.points[0].y, g.radii[0], 0, 2 * M_PI);
        cairo_stroke(cr);
        source(g.colours[0], g.alpha);
        cairo_arc(cr, g.points[1].x, g.points[1].y, g.radii[1], 0, 2 * M_PI);
        cairo_fill(cr);
        return;
    }
    if (!g.radii.empty()) {
        for (size_t i = 0; i < g.points.size(); ++i) {
            source(g.colours[i], g.alpha);
            cairo_arc(cr, g.points[i].x, g.points[i].y, g.radii[i], 0, 2 * M_PI);
            cairo_fill(cr);
        }
        return;
    }
    source(g.colours[0], g.alpha);
    cairo_set_line_width(cr, g.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, g.points[0].x, g.points[0].y);
    for (size_t i = 1; i < g.points.size(); ++i) cairo_line_to(cr, g.points[i].x, g.points[i].y);
    cairo_stroke(cr);
}

}  // namespace synth
