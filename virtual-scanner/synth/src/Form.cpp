// Form rules and cells in the document frame (pixels, v down). Rule widths in pixels; dashed rules are
// 0.12 in on, 0.06 in off; broken rules miss `breaks` pieces of 0.02 to 0.06 in at seeded places; wavy
// rules bend `wave` pixels to either side with a period of 1 in. Tints are the form colour at a quarter
// strength.
#include "Form.h"

#include <algorithm>
#include <cmath>

#include "Random.h"

namespace synth {

FormLayout::FormLayout(const Description& d, double widthPx, double heightPx, double dpi, uint32_t index,
                       const std::vector<double>& baselines)
    : f_(d.content.form), dpi_(dpi), index_(index), seed_(d.seed) {
    width_ = f_.ruleWidth > 0 ? f_.ruleWidth * dpi : 2;
    if (f_.kind == FormKind::None) return;
    const double margin = d.content.margin * dpi;
    Box b = f_.box.w > 0 ? Box{f_.box.x * dpi, f_.box.y * dpi, f_.box.w * dpi, f_.box.h * dpi}
                         : Box{margin, margin, widthPx - 2 * margin, heightPx - 2 * margin};
    cu_ = b.x + b.w / 2;
    cv_ = b.y + b.h / 2;
    cos_ = std::cos(f_.slant * M_PI / 180);
    sin_ = std::sin(f_.slant * M_PI / 180);
    std::vector<double> rows;  // row edges in v
    if (f_.kind == FormKind::Writing) {
        // The rule's top edge on each baseline, so descenders cross it.
        for (double base : baselines) rows.push_back(base + width_ / 2);
        if (rows.empty()) {
            double pitch = 1.5 * d.content.fontPoints * dpi / 72;
            for (double v = b.y + pitch; v <= b.y + b.h; v += pitch) rows.push_back(v);
        }
        for (double v : rows) Segment(b.x, v, b.x + b.w, v);
        return;
    }
    if (f_.kind == FormKind::Free) {
        // Free rules: formrows long rules spread over the box, the first at its top.
        for (int r = 0; r < f_.rows; ++r) {
            double at = b.y + (f_.rows > 1 ? b.h * r / (f_.rows - 1) : 0);
            Segment(b.x, at, b.x + b.w, at);
        }
        return;
    }
    // Table rows of one height; list rows alternate 1 and 2.5 units.
    double units = 0;
    for (int r = 0; r < f_.rows; ++r) units += f_.kind == FormKind::List && r % 2 ? 2.5 : 1;
    double v = b.y;
    rows.push_back(v);
    for (int r = 0; r < f_.rows; ++r) {
        v += b.h * (f_.kind == FormKind::List && r % 2 ? 2.5 : 1) / units;
        rows.push_back(v);
    }
    for (double edge : rows) Segment(b.x, edge, b.x + b.w, edge);
    for (int c = 0; c <= f_.cols; ++c) {
        double u = b.x + b.w * c / f_.cols;
        Segment(u, b.y, u, b.y + b.h);
    }
    auto turn = [&](double u, double vv, double* out) {
        out[0] = cu_ + (u - cu_) * cos_ + (vv - cv_) * sin_;
        out[1] = cv_ - (u - cu_) * sin_ + (vv - cv_) * cos_;
    };
    for (int r = 0; r < f_.rows; ++r) {
        for (int c = 0; c < f_.cols; ++c) {
            double u0 = b.x + b.w * c / f_.cols, u1 = b.x + b.w * (c + 1) / f_.cols;
            std::array<double, 8> cell{};
            turn(u0, rows[size_t(r)], &cell[0]);
            turn(u1, rows[size_t(r)], &cell[2]);
            turn(u1, rows[size_t(r) + 1], &cell[4]);
            turn(u0, rows[size_t(r) + 1], &cell[6]);
            cells_.push_back(cell);
            tinted_.push_back(f_.tint && r % 2 == 1);
        }
    }
}

void FormLayout::Segment(double u0, double v0, double u1, double v1) {
    auto tu = [&](double u, double v) { return cu_ + (u - cu_) * cos_ + (v - cv_) * sin_; };
    auto tv = [&](double u, double v) { return cv_ - (u - cu_) * sin_ + (v - cv_) * cos_; };
    Rule r{tu(u0, v0), tv(u0, v0), tu(u1, v1), tv(u1, v1)};
    size_t n = rules_.size();
    rules_.push_back(r);
    double length = std::hypot(r.u1 - r.u0, r.v1 - r.v0);
    if (f_.style != RuleStyle::Broken) {
        pieces_.push_back({double(n), 0, length});
        return;
    }
    // Gaps at seeded places along the rule, drawn as the pieces between them.
    std::vector<std::array<double, 2>> gaps;
    for (uint64_t k = 0; k < uint64_t(f_.breaks); ++k) {
        uint64_t h = Hash(seed_, kForm, index_, n, k);
        double size = (0.02 + 0.04 * Uniform(Hash(h, 1, 0))) * dpi_;
        double at = Uniform(Hash(h, 2, 0)) * std::max(0.0, length - size);
        gaps.push_back({at, at + size});
    }
    std::sort(gaps.begin(), gaps.end());
    double from = 0;
    for (const auto& g : gaps) {
        if (g[0] > from) pieces_.push_back({double(n), from, g[0]});
        from = std::max(from, g[1]);
    }
    if (length > from) pieces_.push_back({double(n), from, length});
}

// The piece [s0, s1] of a rule, bent by the waviness: wave sin(2 pi s / 1 in) across the rule.
void FormLayout::Path(cairo_t* cr, const Rule& r, double s0, double s1) const {
    double length = std::hypot(r.u1 - r.u0, r.v1 - r.v0);
    double du = (r.u1 - r.u0) / length, dv = (r.v1 - r.v0) / length;
    double wave = f_.wave;
    double step = wave > 0 ? 0.01 * dpi_ : s1 - s0;
    for (double s = s0;; s = std::min(s1, s + step)) {
        double off = wave > 0 ? wave * std::sin(2 * M_PI * s / dpi_) : 0;
        double u = r.u0 + du * s - dv * off, v = r.v0 + dv * s + du * off;
        if (s == s0) {
            cairo_move_to(cr, u, v);
        } else {
            cairo_line_to(cr, u, v);
        }
        if (s >= s1) break;
    }
}

void FormLayout::Draw(cairo_t* cr, bool tints, bool rules, bool ownColour) const {
    const Colour& c = f_.colour;
    if (tints) {
        for (size_t i = 0; i < cells_.size(); ++i) {
            if (!tinted_[i]) continue;
            const auto& q = cells_[i];
            if (ownColour) cairo_set_source_rgba(cr, c.r / 255, c.g / 255, c.b / 255, 0.25);
            cairo_move_to(cr, q[0], q[1]);
            for (int k = 1; k < 4; ++k) cairo_line_to(cr, q[2 * k], q[2 * k + 1]);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    if (!rules || !f_.rules) return;
    if (ownColour) cairo_set_source_rgb(cr, c.r / 255, c.g / 255, c.b / 255);
    cairo_set_line_width(cr, width_);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    if (f_.style == RuleStyle::Dashed) {
        const double dash[2] = {0.12 * dpi_, 0.06 * dpi_};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
    if (f_.style == RuleStyle::Broken) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (const auto& p : pieces_) Path(cr, rules_[size_t(p[0])], p[1], p[2]);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

}  // namespace synth
