// A ruled form on a document: table, list (tall rows beside short ones), writing lines or free long
// rules, in the document
// frame (pixels from the upright top-left, v down); a slant turns the whole form counter-clockwise on
// screen about its centre.
#pragma once

#include <cairo.h>

#include <array>
#include <vector>

#include "Description.h"

namespace synth {

struct Rule {
    double u0, v0, u1, v1;  // centre line, document frame, slant applied
};

class FormLayout {
  public:
    // `baselines`: the text's baselines (document-frame v) that writing lines sit under.
    FormLayout(const Description& d, double widthPx, double heightPx, double dpi, uint32_t index,
               const std::vector<double>& baselines);

    bool Empty() const { return rules_.empty() && cells_.empty(); }
    // Draws the tints (tints) and the rules (rules) in the current source colour or the form colour.
    void Draw(cairo_t* cr, bool tints, bool rules, bool ownColour) const;

    const std::vector<Rule>& Rules() const { return rules_; }
    // Cells as their four corners (TL, TR, BR, BL), document frame.
    const std::vector<std::array<double, 8>>& Cells() const { return cells_; }
    const std::vector<bool>& Tinted() const { return tinted_; }
    double RuleWidth() const { return width_; }

  private:
    void Segment(double u0, double v0, double u1, double v1);
    void Path(cairo_t* cr, const Rule& r, double s0, double s1) const;

    const Form& f_;
    double dpi_;
    uint32_t index_;
    uint64_t seed_;
    double width_;
    double cu_ = 0, cv_ = 0, cos_ = 1, sin_ = 0;  // slant about (cu, cv)
    std::vector<Rule> rules_;
    std::vector<std::array<double, 3>> pieces_;  // drawn pieces: rule, from, to (pixels along it)
    std::vector<std::array<double, 8>> cells_;
    std::vector<bool> tinted_;
};

}  // namespace synth
