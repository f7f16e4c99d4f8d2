// Continuous form paper as one long web on the scanner background: `pages` pages of `length` inches one
// below the other from `leadin` down, `width` wide and centred across the page, with round feed holes
// 0.156 in across centred 0.25 in inside each edge, length / holes apart (the first half a spacing below
// a page's top), and a faint dashed perforation at each boundary between two pages. Inches in the
// description, pixels at dpi on both axes where it is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "Description.h"
#include "Json.h"

namespace synth {

class ContFormLayer {
  public:
    ContFormLayer(const Description& d, double dpi);

    // Lays the web over drawn row y (width x 3 floats); `shown` keeps the share of background.
    void Row(uint32_t y, uint32_t width, float* row, float* shown) const;
    // Truth rows at ydpi.
    void Truth(Json& j, double ydpi) const;

  private:
    // Whether the point (inches in the web frame) is paper: on the web and not in a hole.
    bool Paper(double u, double v) const;
    double Perforation(double u, double v) const;  // levels under the paper

    const ContinuousForm& f_;
    Colour paper_;
    double dpi_;
    double x0_;  // the web's left edge on the page, inches
};

}  // namespace synth
