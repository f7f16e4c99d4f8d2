// A card drawn on its document: the clear rim round it and, for an ID card, the printed bands the
// card's detector looks for. The card frame is the upright card, long side across, in pixels from its
// outer top-left (rim included); the document frame is that frame turned by the card's turn.
#pragma once

#include <cairo.h>

#include <array>
#include <string>
#include <vector>

#include "Description.h"
#include "Placement.h"

namespace synth {

struct CardBand {
    std::string name;
    Colour colour;
    std::array<double, 4> box;  // [s0, t0, s1, t1] in the card frame
};

class CardLayout {
  public:
    // A document of widthPx x heightPx (the turned card).
    CardLayout(const Card& card, double widthPx, double heightPx, double dpi);

    bool Present() const { return card_.kind != CardKind::None; }
    const Card& Info() const { return card_; }
    // Card-frame point in the document frame.
    Point ToDocument(double s, double t) const;
    // Corners of a card-frame box in the document frame, in the card's order TL, TR, BR, BL.
    std::array<Point, 4> Corners(const std::array<double, 4>& box) const;
    // The whole card and its print (inside the rim), card frame.
    std::array<double, 4> Outer() const { return {0, 0, cw_, ch_}; }
    std::array<double, 4> Print() const { return {rim_, rim_, cw_ - rim_, ch_ - rim_}; }
    double Rim() const { return rim_; }
    const std::vector<CardBand>& Bands() const { return bands_; }
    // The rim and the bands, into a context whose user space is the document frame.
    void Draw(cairo_t* cr) const;

  private:
    Card card_;
    double w_, h_;    // document
    double cw_, ch_;  // card frame
    double rim_;
    std::vector<CardBand> bands_;
};

}  // namespace synth
