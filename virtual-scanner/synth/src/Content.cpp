// A document's drawn elements in its frame (pixels from the upright top-left corner): corner marks
// (disks whose centres lie 0.25 in inside each corner) and flat colour blocks.
#include "Content.h"

#include <cmath>

namespace synth {

namespace {

void SetColour(cairo_t* cr, const Colour& c) {
    cairo_set_source_rgb(cr, c.r / 255, c.g / 255, c.b / 255);
}

}  // namespace

DocumentContent::DocumentContent(const Description& d, double widthPx, double heightPx, double dpi,
                                 uint32_t index)
    : d_(d), w_(widthPx), h_(heightPx), dpi_(dpi), index_(index) {
    if (d.marks) {
        double in = 0.25 * dpi;
        marks_ = {{in, in}, {w_ - in, in}, {w_ - in, h_ - in}, {in, h_ - in}};
    }
    for (const auto& b : d.content.blocks) {
        blocksPx_.push_back({{b.box.x * dpi, b.box.y * dpi, b.box.w * dpi, b.box.h * dpi}, b.colour});
    }
    LayOutText();
}

bool DocumentContent::Draws() const {
    return !marks_.empty() || !blocksPx_.empty() || !lines_.empty();
}

bool DocumentContent::HasInk() const {
    return !marks_.empty() || !lines_.empty();
}

void DocumentContent::Draw(cairo_t* cr) const {
    for (const auto& b : blocksPx_) {
        SetColour(cr, b.colour);
        cairo_rectangle(cr, b.box.x, b.box.y, b.box.w, b.box.h);
        cairo_fill(cr);
    }
    for (size_t i = 0; i < marks_.size(); ++i) {
        SetColour(cr, d_.markColours[i]);
        cairo_arc(cr, marks_[i].x, marks_[i].y, d_.markSize * dpi_ / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    DrawText(cr);
}

}  // namespace synth
