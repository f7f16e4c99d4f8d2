// Card layout. The print of an ID card is 3.14 x 1.89 in; its bands, in inches from the print's top-left
// with the long side across:
//   front, red print: a head block 0.32 to 0.56 across, 0.20 to 0.32 down, with a side block under it
//     reaching to 0.05 in from the near short edge (0.05 to 0.56 across, 0.32 to 0.62 down); a title 1.04
//     to 1.38 across at the height of the head; a foot band 2.19 to 3.06 across (0.08 in short of the far
//     edge), 1.60 to 1.80 down;
//   rear, dark and green print along the foot: a dark code block 0.26 to 1.87 across, 0.08 to 0.70 above
//     the bottom edge, and a green strip 2.06 to 2.80 across, 0.08 to 0.20 above it.
#include "Card.h"

#include <vector>

namespace synth {

namespace {

struct BandSpec {
    const char* name;
    Colour colour;
    double s0, t0, s1, t1;  // inches in the print
};

const Colour kRed{200, 40, 40}, kDark{30, 30, 30}, kGreen{40, 150, 60};
constexpr double kPrintHeight = 1.89;

const std::vector<BandSpec>& FrontBands() {
    static const std::vector<BandSpec> bands = {{"head", kRed, 0.32, 0.20, 0.56, 0.32},
                                                {"side", kRed, 0.05, 0.32, 0.56, 0.62},
                                                {"title", kRed, 1.04, 0.20, 1.38, 0.32},
                                                {"foot", kRed, 2.19, 1.60, 3.06, 1.80}};
    return bands;
}

const std::vector<BandSpec>& RearBands() {
    static const std::vector<BandSpec> bands = {
        {"code", kDark, 0.26, kPrintHeight - 0.70, 1.87, kPrintHeight - 0.08},
        {"strip", kGreen, 2.06, kPrintHeight - 0.20, 2.80, kPrintHeight - 0.08}};
    return bands;
}

void SetColour(cairo_t* cr, const Colour& c) {
    cairo_set_source_rgb(cr, c.r / 255, c.g / 255, c.b / 255);
}

}  // namespace

CardLayout::CardLayout(const Card& card, double widthPx, double heightPx, double dpi)
    : card_(card), w_(widthPx), h_(heightPx), rim_(card.Rim() * dpi) {
    bool across = card.turn == 90 || card.turn == 270;
    cw_ = across ? h_ : w_;
    ch_ = across ? w_ : h_;
    if (card.kind != CardKind::Id) return;
    for (const auto& b : card.rear ? RearBands() : FrontBands()) {
        bands_.push_back(
            {b.name, b.colour, {rim_ + b.s0 * dpi, rim_ + b.t0 * dpi, rim_ + b.s1 * dpi, rim_ + b.t1 * dpi}});
    }
}

Point CardLayout::ToDocument(double s, double t) const {
    return Turned(card_.turn, w_, h_, s, t);
}

std::array<Point, 4> CardLayout::Corners(const std::array<double, 4>& b) const {
    return {ToDocument(b[0], b[1]), ToDocument(b[2], b[1]), ToDocument(b[2], b[3]), ToDocument(b[0], b[3])};
}

void CardLayout::Draw(cairo_t* cr) const {
    if (!Present()) return;
    Point o = ToDocument(0, 0), su = ToDocument(1, 0), tv = ToDocument(0, 1);
    cairo_matrix_t turn;
    cairo_matrix_init(&turn, su.x - o.x, su.y - o.y, tv.x - o.x, tv.y - o.y, o.x, o.y);
    cairo_save(cr);
    cairo_transform(cr, &turn);
    if (rim_ > 0) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, 0, 0, cw_, ch_);
        cairo_rectangle(cr, rim_, rim_, cw_ - 2 * rim_, ch_ - 2 * rim_);
        SetColour(cr, card_.laminateLevel);
        cairo_fill(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    // The bands of one colour are filled as one path, so that touching bands leave no antialiased seam.
    std::vector<bool> done(bands_.size(), false);
    for (size_t i = 0; i < bands_.size(); ++i) {
        if (done[i]) continue;
        const Colour& c = bands_[i].colour;
        for (size_t j = i; j < bands_.size(); ++j) {
            const Colour& d = bands_[j].colour;
            if (done[j] || d.r != c.r || d.g != c.g || d.b != c.b) continue;
            const auto& box = bands_[j].box;
            cairo_rectangle(cr, box[0], box[1], box[2] - box[0], box[3] - box[1]);
            done[j] = true;
        }
        SetColour(cr, c);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

}  // namespace synth
