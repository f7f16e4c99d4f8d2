// A carrier sheet as the page's outer document: a body at the sheet level, or clear (what lies under it
// with a little haze, between faint sealed side rims), with a header 0.835 in deep at its top
// holding the type's pattern (two rows of 1/8-in cells, or T3T4's dark bar). Lengths in inches in the
// description, pixels at dpi in the sheet frame (u right, v down from the upright top-left corner).
#pragma once

#include <memory>
#include <vector>

#include "Description.h"
#include "Json.h"
#include "Placement.h"

namespace synth {

class CarrierLayer {
  public:
    CarrierLayer(const Description& d, double dpi, double imageWidth);

    // Lays the sheet over row y (width x 3 floats); `shown` keeps the share of background.
    void Row(uint32_t y, uint32_t width, float* row, float* shown) const;
    void Truth(Json& j) const;
    const Placement& Place() const { return place_; }

  private:
    // Level's answers where a clear body or its rim shows what lies under it.
    static constexpr float kClearBody = -1, kClearRim = -2;
    double Level(double u, double v) const;  // sheet-frame pixels, the front's frame
    int Cell(int row, int j) const;          // +1 light, -1 dark (the header), 0 random

    const Description& d_;
    const CarrierSheet& c_;
    Placement place_;
    double dpi_;
    double w_, h_;       // pixels
    double start_ = 0;   // pattern's left edge, pixels
    int cells_ = 0;      // template length
    double depth_[2]{};  // cell rows, pixels
    const char* tpl_[2]{};
    double headerEnd_ = 0;  // the header's right end, pixels
    double bar_ = 0;        // T3T4's bar length, pixels
    double delta_ = 0;      // right-end offset of the recogniser, inches
};

// Documents of the keywords placed inside the sheet (below the header, turned with it): the sheet at
// angles[0], document i turned by angles[i + 1] more about its centre when given.
void PlaceInCarrier(Description& d, const std::vector<std::array<double, 2>>& sizes,
                    const std::vector<std::array<double, 2>>& at, double sheetX, double sheetY,
                    const std::vector<double>& angles);

}  // namespace synth
