// Skew of a bilevel page: the sharpest sheared row profile of its ink over the angles a page is turned by,
// then one slope fitted through the bottoms of every text line at once, and on large type where that fit
// is loose the slope that sharpens the strokes and letter bottoms inside windows of a few glyphs;
// turned only when the page is sure of it. Radians, positive when a text line rises to the right.
#pragma once

#include <vector>

#include "MImage.h"

class PageSkew {
  public:
    struct Point {
        double x, y;
    };
    // Steepest turn searched, in degrees.
    static constexpr double kSearchDegrees = 6.0;

    // The angle of the page's text lines; false (angle untouched) when the page has too few characters in
    // lines or the fit does not tell its angle from level.
    bool Measure(const MImage& bin, double& angle);

    // The named steps, public for the tests.
    // Bottom (or top) centres of the components of body-text size (within a factor 2 of the median height).
    static std::vector<Point> CharacterBottoms(const MImage& bin, double* median_height, bool tops);
    // The slope (dy/dx, image rows down) whose projection of the points stacks them into the sharpest
    // rows.
    static double SearchSlope(const std::vector<Point>& points);
    // The slope fitted through every row of points at once (each row its own offset), points far off
    // their row dropped; false with too few points. se: the slope's standard error.
    static bool FitSlope(const std::vector<Point>& points, double start, double row_gap, double& slope,
                         double& se);

    // Ink of the page counted per row in vertical strips: the sheared row profile of any slope from it.
    struct StripCounts {
        long width = 0, height = 0, strip = 0;
        std::vector<std::vector<int>> rows;  // per strip, the ink of each row
    };
    static StripCounts CountStrips(const MImage& bin, long strip);
    // Sharpness of the ink's row profile sheared by the slope: the sum of squared differences of
    // neighbouring rows, high when text lines run along the rows.
    static double Sharpness(const StripCounts& counts, double slope);
    // The slope of the sharpest profile between lo and hi degrees in steps, refined to a hundredth of a
    // degree; sharpness at it and at level.
    static double SharpestSlope(const StripCounts& counts, double lo, double hi, double step, double* best,
                                double* level);

    // Large type: characters of at least this many pixels (LayoutScale::CharacterSize) are measured in
    // windows where the fit's standard error is above 0.05 degree: a few glyphs on a line without a shared
    // baseline leave the fits and the page profile noisy by tenths of a degree.
    static constexpr long kWindowTypeSize = 96;
    // The page's ink in vertical windows `window` columns wide, the first ending `window - offset` columns
    // in, each point its column's distance from the window's centre.
    struct WindowInk {
        long height = 0, margin = 0;
        std::vector<std::vector<std::pair<float, int>>> windows;  // per window: (dx, row) of each ink pixel
    };
    static WindowInk CollectWindowInk(const MImage& bin, long window, long offset);
    // Sum over the windows of the sharpness of each window's own row profile sheared by the slope about its
    // centre, rows counted in quarters of a pixel and smoothed over one pixel (every slope blurred alike):
    // high when the horizontal strokes and the letter bottoms inside each window run along the rows. Only
    // the window's own glyphs meet, not strokes of distant ones at their different heights.
    static double WindowSharpness(const WindowInk& ink, double slope);
    // The slope of the sharpest windows (their sharpness summed over the sets) within a degree of `around`,
    // in steps of 0.05 degree and the vertex of the parabola through the best three.
    static double SharpestWindowSlope(const std::vector<WindowInk>& inks, double around);
};
