// An open book: two documents meeting at a binding line, the paper curled up off the glass beside it and
// darkened toward it. Pixels at dpi on both axes; "across" is the axis across the binding (x for a
// vertical binding, y for a horizontal one), "along" the other.
//   Curl: the paper lifts z(d) = H (1 - d / W)^2 at glass distance d < W from the binding. A point drawn at
//   paper distance s from the binding shows at the d whose arc length along the lifted paper is s (the page
//   foreshortens by its projection); along the binding it moves away from the spread's middle m, as the
//   lifted paper is nearer the lens: along' = m + (along - m)(1 + z / 10 in).
//   Gutter: paper and ink are multiplied by 1 - (DEPTH / paper level)(1 - d / W)^3 within W of the binding
//   (d measured on the glass), steepest at the fold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "Description.h"
#include "Json.h"
#include "Placement.h"

namespace synth {

class BookLayer {
  public:
    BookLayer(const Description& d, double dpi);

    bool Curled() const { return h_ > 0 && w_ > 0; }
    // The flat (drawn) point that shows at image point (x, y), and the image point of a flat point.
    Point Source(double x, double y) const;
    Point Image(double x, double y) const;
    // The factor the paper at image point (x, y) is multiplied by.
    double Factor(double x, double y) const;
    // Drawn rows [first, end) that image rows [top, top + rows) show, within [0, height).
    void SourceRows(uint32_t top, uint32_t rows, uint32_t width, uint32_t height, uint32_t& first,
                    uint32_t& end) const;
    // "book": binding, the binding line's ends, curl, gutter and the pages' angles.
    void Truth(Json& j) const;
    // A line's baseline from (u0, v) to (u1, v) of a document frame as image points every 0.05 in.
    void Baseline(Json& j, const std::function<Point(double, double)>& toFlat, double u0, double u1,
                  double v) const;

  private:
    double Lift(double d) const;
    double Along(double d) const;  // arc length from the binding to glass distance d >= 0
    double Glass(double s) const;  // its inverse
    Point Flip(Point p) const { return vertical_ ? p : Point{p.y, p.x}; }  // (across, along) <-> (x, y)

    const BookSpec spec_;
    bool vertical_;
    double dpi_, fold_, lo_, hi_, mid_;  // across of the binding; along of the spread's ends and middle
    double h_, w_, slope_, lens_;        // curl height, width, 2 H / W^2, 10 in
    double gw_, rel_;                    // gutter width, depth over the paper level
};

// Places the book's two documents (doc=, one size used for both) side by side or one above the other from
// offset=, each turned by pageangle= about its centre. Throws std::invalid_argument("book: ...").
void LayOutBook(Description& d);

}  // namespace synth
