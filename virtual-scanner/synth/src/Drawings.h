// Hand-made marks on a document, in the document frame (pixels from the upright top-left, v down):
// handwriting-like lines, a signature, a faint pencil line, a stamp disk and a coloured logo.
#pragma once

#include <cairo.h>

#include <array>
#include <string>
#include <vector>

#include "Description.h"
#include "Placement.h"

namespace synth {

struct Drawing {
    std::string kind;           // scribble, signature, pencil, stamp, logo
    std::vector<Point> points;  // polyline, or the centres of disks
    std::vector<double> radii;  // disks: their radii (empty for a polyline)
    std::vector<Colour> colours;
    double width = 0;             // stroke width in pixels (a ring for a stamp)
    double alpha = 1;             // opacity of the stroke or the fill
    std::array<double, 4> box{};  // ink box [u0, v0, u1, v1]
};

std::vector<Drawing> MakeDrawings(const Description& d, double widthPx, double heightPx, double dpi,
                                  uint32_t index);
void DrawDrawing(cairo_t* cr, const Drawing& drawing);

}  // namespace synth
