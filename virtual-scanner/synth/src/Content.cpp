// A document's drawn elements in its frame (pixels from the upright top-left corner): corner marks
// (disks whose centres lie 0.25 in inside each corner), flat colour blocks and specks (dark dots of
// 0.004 to 0.012 in radius, levels 40 to 140, that are dirt, not ink).
#include "Content.h"

#include <cmath>

#include "Omr.h"
#include "Random.h"

namespace synth {

namespace {

void SetColour(cairo_t* cr, const Colour& c) {
    // Cairo takes channels from 0 to 1, hence the division of the 0 to 255 levels.
    cairo_set_source_rgb(cr, c.r / 255, c.g / 255, c.b / 255);
}

}  // namespace

// Keeps a reference to the description, which must outlive this object. Form and patch bars are
// laid out with the text frame's size, the other parts with the document's.
DocumentContent::DocumentContent(const Description& d, double widthPx, double heightPx, double dpi,
                                 uint32_t index)
    : d_(d), w_(widthPx), h_(heightPx), dpi_(dpi), index_(index), card_(d.card, widthPx, heightPx, dpi) {
    // A quarter turn swaps the sides: content turned by 90 on an 850 x 1100 document is laid out
    // in a frame 1100 wide and 850 high.
    bool across = d.content.turn == 90 || d.content.turn == 270;
    fw_ = across ? h_ : w_;
    fh_ = across ? w_ : h_;
    if (d.marks) {
        double in = 0.25 * dpi;
        // Clockwise from the top left; Draw pairs each centre with the entry of markColours at the
        // same index, so the order matters.
        marks_ = {{in, in}, {w_ - in, in}, {w_ - in, h_ - in}, {in, h_ - in}};
    }
    for (const auto& b : d.content.blocks) {
        // A negative width: a band across the whole document.
        double bw = b.box.w < 0 ? w_ : b.box.w * dpi;
        blocksPx_.push_back({{b.box.x * dpi, b.box.y * dpi, bw, b.box.h * dpi}, b.colour});
    }
    for (int i = 0; i < d.content.specks; ++i) {
        // Each speck has its own hash from the seed, document index and speck number, so raising
        // the count leaves the earlier specks where they were.
        uint64_t h = Hash(d.seed, kSpecks, index, uint64_t(i));
        specks_.push_back({Uniform(Hash(h, 1, 0)) * w_, Uniform(Hash(h, 2, 0)) * h_,
                           (0.004 + 0.008 * Uniform(Hash(h, 3, 0))) * dpi,
                           40 + 100 * Uniform(Hash(h, 4, 0))});
    }
    drawings_ = MakeDrawings(d, w_, h_, dpi, index);
    omr_ = std::make_shared<OmrLayout>(d, w_, h_, dpi, index);
    patchBars_ = synth::PatchBars(d.content, fw_, fh_, dpi);
    // Text comes before the form, because the form is built from the baselines of the lines; in
    // the other order it would get an empty list.
    LayOutText();
    std::vector<double> baselines;
    for (const auto& line : lines_) baselines.push_back(line.baseline);
    form_ = std::make_unique<FormLayout>(d, fw_, fh_, dpi, index, baselines);
}

Point DocumentContent::TextToDocument(double s, double t) const {
    return Turned(d_.content.turn, w_, h_, s, t);
}

std::array<double, 4> DocumentContent::TextBoxToDocument(const std::array<double, 4>& b) const {
    // Two opposite corners are enough, since a box turned in quarter steps keeps its sides along
    // the axes. The turn can swap which corner is the smaller, so the bounds are taken again.
    Point p[2] = {TextToDocument(b[0], b[1]), TextToDocument(b[2], b[3])};
    return BoundsOf(p, 2);
}

bool DocumentContent::Draws(Layer layer) const {
    switch (layer) {
        case Layer::Under:
            return !blocksPx_.empty() || !specks_.empty() || card_.Present();
        case Layer::Form:
            return HasForm();
        case Layer::Rules:
            return HasForm() && d_.content.form.rules;
        case Layer::Ink:
            return HasInk();
    }
    return false;
}

bool DocumentContent::HasInk() const {
    // Card, blocks, specks and form do not count as ink.
    return !marks_.empty() || !lines_.empty() || !drawings_.empty() || omr_->Present() || !patchBars_.empty();
}

void DocumentContent::Draw(cairo_t* cr, Layer layer) const {
    if (layer == Layer::Under) {
        // The card goes down first, so blocks and specks lie over its bands and rim.
        card_.Draw(cr);
        for (const auto& b : blocksPx_) {
            SetColour(cr, b.colour);
            cairo_rectangle(cr, b.box.x, b.box.y, b.box.w, b.box.h);
            cairo_fill(cr);
        }
        for (const auto& s : specks_) {
            SetColour(cr, Colour::Level(s.level));
            cairo_arc(cr, s.u, s.v, s.radius, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        return;
    }
    // Form and text are drawn in the text frame.
    Point o = TextToDocument(0, 0), su = TextToDocument(1, 0), tv = TextToDocument(0, 1);
    cairo_matrix_t turn;
    // The matrix is read off from where the origin and the two unit steps land, so drawing follows
    // the same turn as TextToDocument and the stored boxes agree with the picture.
    cairo_matrix_init(&turn, su.x - o.x, su.y - o.y, tv.x - o.x, tv.y - o.y, o.x, o.y);
    if (layer == Layer::Form || layer == Layer::Rules) {
        cairo_save(cr);
        cairo_transform(cr, &turn);
        if (form_) form_->Draw(cr, layer == Layer::Form, true, layer == Layer::Form);
        cairo_restore(cr);
    } else {
        for (size_t i = 0; i < marks_.size(); ++i) {
            SetColour(cr, d_.markColours[i]);
            // markSize is a diameter in inches. The fill after each arc clears the path; otherwise
            // Cairo would join the next arc to it with a line.
            cairo_arc(cr, marks_[i].x, marks_[i].y, d_.markSize * dpi_ / 2, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        for (const auto& g : drawings_) DrawDrawing(cr, g);
        omr_->Draw(cr, d_.content.ink);
        // Marks, drawings and the OMR part are already in document coordinates and are drawn
        // before the turn; patch bars and text are in the text frame and need it.
        cairo_save(cr);
        cairo_transform(cr, &turn);
        SetColour(cr, Colour::Level(0));
        for (const auto& bar : patchBars_) {
            cairo_rectangle(cr, bar.box[0], bar.box[1], bar.box[2] - bar.box[0], bar.box[3] - bar.box[1]);
            cairo_fill(cr);
        }
        DrawText(cr);
        cairo_restore(cr);
    }
}

}  // namespace synth
