// An answer sheet drawn on a document, in the document frame (pixels at dpi from its upright top-left),
// which is also the frame of its template: black square reference marks 5 mm inside the four corners and
// evenly between them along the top and the left edge, and a grid of answer cells, filled in ink or left
// as gray outlines. Everything lies on whole pixels; boxes are inclusive, as the template holds them.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Description.h"
#include "Json.h"
#include "Placement.h"

namespace synth {

struct OmrBox {
    int32_t x0, y0, x1, y1;  // inclusive
    bool filled;
    // The centre the template's sort points take: the halves of the box's inclusive ends, rounded down.
    std::array<int32_t, 2> Centre() const { return {(x0 + x1) >> 1, (y0 + y1) >> 1}; }
};

class OmrLayout {
  public:
    static constexpr double kOutlineLevel = 140;

    OmrLayout(const Description& d, double widthPx, double heightPx, double dpi, uint32_t index);

    bool Present() const { return !marks_.empty(); }
    // Corners TL, TR, BL, BR first, then the top edge left to right and the left edge top to bottom.
    const std::vector<OmrBox>& Marks() const { return marks_; }
    // Row by row.
    const std::vector<OmrBox>& Cells() const { return cells_; }
    // The template's full size: the document's size in whole pixels.
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void Draw(cairo_t* cr, const Colour& ink) const;
    // "omr": the template size, each mark and cell with its template box and centre, its image box (around
    // the turned box) and centre, filled or not.
    void Truth(Json& j, const std::function<Point(double, double)>& toImage) const;

  private:
    std::vector<OmrBox> marks_, cells_;
    int32_t width_ = 0, height_ = 0, outline_ = 1;
};

}  // namespace synth
