// Crop-and-deskew engine: the document's four edges and its angle at the input resolution, measured around
// the borders that the page core placed on its 100-dpi working image.
#pragma once

#include <cstdint>

// The page as the strip driver received it: 8-bit samples, 1, 3 or 4 bytes per pixel.
struct CDCSourceView {
    const uint8_t* px = nullptr;
    int bytes = 1, seq = 0;
    int64_t width = 0, height = 0, stride = 0;
    int xres = 0, yres = 0;
};

// Four straight lines in input pixels (continuous: pixel (i, j) covers [i, i + 1) x [j, j + 1)), one slope
// for all: the top and bottom lines are y = offset + tan * x, the left and right lines x = offset - tan * y
// (tan is the page core's tan: rows per column, negative when the document is turned counter-clockwise).
// Index 0 top, 1 left, 2 right, 3 bottom.
struct CDCEdgeLines {
    double tan = 0;
    double offset[4] = {0, 0, 0, 0};
    int measured[4] = {0, 0, 0, 0};  // 1 where the edge was found along the border
};

enum CDCRefineResult {
    kRefineNone = 0,     // no edge measured: the lines are the given ones
    kRefineDone = 1,     // lines measured (each border either measured or as given, on the fitted slope)
    kRefineCutsDoc = 2,  // a border lies neither on an edge nor on the learned background: the crop would cut
                         // through the document or keep what the engine cannot tell from it
};

// From `coarse` (the page core's borders and slope converted to input pixels), measures along each border
// where the luminance passes from the background outside to the document inside, fits one slope and four
// offsets to those points, and writes them to `out`. `bgLevel` is the learned background luminance (-1:
// none learned: the level outside most of the coarse lines stands in).
CDCRefineResult cdcRefineBorders(const CDCSourceView& src, const CDCEdgeLines& coarse, int bgLevel,
                                 CDCEdgeLines* out);
