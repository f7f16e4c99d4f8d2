// Where a document lies on the image, in image pixels (x right, y down, pixel (i, j) covering
// [i, i+1) x [j, j+1)). The document frame has (u, v) from its upright top-left corner, in pixels;
// a positive angle turns it counter-clockwise on screen:
//   x = cx + (u - w/2) cos a + (v - h/2) sin a,   y = cy - (u - w/2) sin a + (v - h/2) cos a.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Description.h"

namespace synth {

struct Point {
    double x = 0, y = 0;
};

class Placement {
  public:
    // The document at `dpi`; on a rear side its centre is mirrored across the image width and its angle
    // negated.
    Placement(const Document& doc, double dpi, double imageWidth, bool rear);

    Point ToImage(double u, double v) const;
    // The document-frame point (u, v) at image point (x, y).
    Point ToDocument(double x, double y) const;
    // Corners TL, TR, BR, BL of the upright document, in image pixels.
    std::array<Point, 4> Corners() const;
    double Width() const { return w_; }
    double Height() const { return h_; }
    double AngleDegrees() const { return degrees_; }
    Point Centre() const { return {cx_, cy_}; }
    // The cairo-style affine matrix (xx, yx, xy, yy, x0, y0) from the document frame to image pixels.
    std::array<double, 6> Matrix() const;
    // Rows [top, bottom) the document touches.
    void RowSpan(uint32_t height, uint32_t& top, uint32_t& bottom) const;
    // Adds the document's coverage of row y (0 to 1 per pixel, 4 x 4 samples a pixel) to `cover`
    // (one value a pixel of the row); returns the columns [first, last) it touched.
    void AddRowCoverage(uint32_t y, std::vector<float>& cover, uint32_t& first, uint32_t& last) const;

  private:
    double w_, h_, cx_, cy_, degrees_, cos_, sin_;
};

// The point (s, t) of a w x h frame turned `turn` degrees (0, 90, 180, 270) counter-clockwise on screen,
// in the turned frame; w and h are the turned frame's size.
Point Turned(int turn, double w, double h, double s, double t);

// The axis-parallel box [x0, y0, x1, y1] around points.
std::array<double, 4> BoundsOf(const Point* points, size_t count);

}  // namespace synth
