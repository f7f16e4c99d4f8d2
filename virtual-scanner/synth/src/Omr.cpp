// An answer sheet's marks and cells in the document frame (whole pixels at dpi), as OMRSheet.h lays them
// out for the template: mark size D, the four corner marks 5 mm inside the corners, N marks evenly between
// the top corners and N between the left ones; the cells' centres evenly over the box from 2.5 D right of
// and below the top-left mark to D before the right and bottom marks. A cell is filled when it is listed,
// or when the seed's draw for it falls under the share.
#include "Omr.h"

#include <cmath>
#include <stdexcept>

#include "Random.h"

namespace synth {

namespace {

constexpr uint64_t kOmrCells = 0x4f4d52;  // the seed's stream for the filled cells

int32_t Px(double inches, double dpi) {
    return int32_t(std::lround(inches * dpi));
}

}  // namespace

OmrLayout::OmrLayout(const Description& d, double widthPx, double heightPx, double dpi, uint32_t index) {
    const OmrSpec& s = d.omr;
    if (s.cols <= 0 || s.rows <= 0) return;
    width_ = int32_t(std::lround(widthPx));
    height_ = int32_t(std::lround(heightPx));
    const int32_t m = Px(5 / 25.4, dpi), size = std::max(1, Px(s.markSize, dpi));
    const int32_t left = m, top = m, right = width_ - m - size, bottom = height_ - m - size;
    const int32_t cw = std::max(1, Px(s.cellW, dpi)), ch = std::max(1, Px(s.cellH, dpi));
    const double x0 = left + 2.5 * size, x1 = right - size, y0 = top + 2.5 * size, y1 = bottom - size;
    if (x1 - x0 < s.cols * (cw + 1.0) || y1 - y0 < s.rows * (ch + 1.0)) {
        throw std::invalid_argument("omr: the cells do not fit on the document inside its marks");
    }
    auto mark = [&](int32_t x, int32_t y) { marks_.push_back({x, y, x + size - 1, y + size - 1, true}); };
    mark(left, top);
    mark(right, top);
    mark(left, bottom);
    mark(right, bottom);
    for (int32_t i = 0; i < s.marks; ++i) mark(left + (i + 1) * (right - left) / (s.marks + 1), top);
    for (int32_t i = 0; i < s.marks; ++i) mark(left, top + (i + 1) * (bottom - top) / (s.marks + 1));
    for (int32_t r = 0; r < s.rows; ++r) {
        for (int32_t c = 0; c < s.cols; ++c) {
            const int n = r * s.cols + c;
            bool filled = false;
            if (s.listed) {
                for (int f : s.filledCells) filled = filled || f == n;
            } else {
                filled = Uniform(Hash(d.seed, kOmrCells, index, uint64_t(n))) < s.filledShare;
            }
            const auto cx = int32_t(x0 + (c + 0.5) * (x1 - x0) / s.cols);
            const auto cy = int32_t(y0 + (r + 0.5) * (y1 - y0) / s.rows);
            cells_.push_back({cx - cw / 2, cy - ch / 2, cx - cw / 2 + cw - 1, cy - ch / 2 + ch - 1, filled});
        }
    }
    outline_ = std::max(1, Px(0.2 / 25.4, dpi));
}

void OmrLayout::Draw(cairo_t* cr, const Colour& ink) const {
    cairo_set_source_rgb(cr, ink.r / 255, ink.g / 255, ink.b / 255);
    for (const OmrBox& b : marks_) cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    for (const OmrBox& b : cells_) {
        if (b.filled) cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    }
    cairo_fill(cr);
    // Outlines inside the empty cells' boxes, on whole pixels.
    cairo_set_source_rgb(cr, kOutlineLevel / 255, kOutlineLevel / 255, kOutlineLevel / 255);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const OmrBox& b : cells_) {
        if (b.filled) continue;
        const double w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1, t = outline_;
        cairo_rectangle(cr, b.x0, b.y0, w, h);
        if (w > 2 * t && h > 2 * t) cairo_rectangle(cr, b.x0 + t, b.y0 + t, w - 2 * t, h - 2 * t);
        cairo_fill(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void OmrLayout::Truth(Json& j, const std::function<Point(double, double)>& toImage) const {
    j.Key("omr");
    if (!Present()) {
        j.Null();
        return;
    }
    auto boxes = [&](const char* key, const std::vector<OmrBox>& list) {
        j.Key(key).Open('[');
        for (const OmrBox& b : list) {
            const double tb[4] = {double(b.x0), double(b.y0), double(b.x1), double(b.y1)};
            const auto c = b.Centre();
            // The box's pixels cover [x0, x1 + 1) x [y0, y1 + 1) in the frame.
            Point corner[4] = {toImage(b.x0, b.y0), toImage(b.x1 + 1, b.y0), toImage(b.x1 + 1, b.y1 + 1),
                               toImage(b.x0, b.y1 + 1)};
            const auto bounds = BoundsOf(corner, 4);
            const Point centre = toImage((b.x0 + b.x1 + 1) / 2.0, (b.y0 + b.y1 + 1) / 2.0);
            j.Open('{');
            j.Key("template_box").Numbers(tb, 4);
            j.Key("template_centre").Open('[').Int(c[0]).Int(c[1]).Close(']');
            j.Key("box").Numbers(bounds.data(), 4);
            j.Key("centre").Open('[').Number(centre.x).Number(centre.y).Close(']');
            j.Key("filled").Bool(b.filled);
            j.Close('}');
        }
        j.Close(']');
    };
    j.Open('{');
    j.Key("template_size").Open('[').Int(width_).Int(height_).Close(']');
    boxes("marks", marks_);
    boxes("cells", cells_);
    j.Close('}');
}

}  // namespace synth

#include "PageImpl.h"

namespace synth {

OmrTemplateData Page::OmrTemplate() const {
    OmrTemplateData t;
    if (impl_->contents.empty()) return t;
    const OmrLayout& omr = impl_->contents[0]->Omr();
    if (!omr.Present()) return t;
    t.width = omr.Width();
    t.height = omr.Height();
    for (const OmrBox& b : omr.Marks()) {
        t.marks.push_back({b.x0, b.y0, b.x1, b.y1});
        t.centres.push_back(b.Centre());
    }
    return t;
}

}  // namespace synth
