// The scale at which the layout runs: pages of large type (a title, 36 pt at 600 dpi, 72 pt at 300 dpi)
// are analysed on a reduced copy of their bilevel image, so that the analyser's and the line repair's
// pixel limits (merge gaps of 1-2 pixels, character sizes below 250, pieces of at most 50 or 100 pixels)
// meet characters of the size they were made for. Lines found there are scaled back to the page.
#pragma once

#include <vector>

#include "MImage.h"
#include "MainProcess.h"

class LayoutScale {
  public:
    // Typical character size of the page in pixels: the 90th percentile of max(width, height) of its
    // glyph-shaped components (at least 8 pixels, sides within 5 to 1; a frame or a picture over half
    // the page both ways does not count).
    static long CharacterSize(const MImage& bin);
    // 1 for ordinary type; else the smallest whole factor that brings the character size to at most
    // kLargestSize pixels.
    static int Of(const MImage& bin);
    // The same factor for a character size already measured.
    static int FactorFor(long size);
    // Each factor x factor cell of the page becomes one pixel, inked when any of its pixels is.
    static MImage Reduce(const MImage& bin, int factor);
    // Rectangles of the reduced page back on the page of width x height pixels (right and bottom the
    // last pixel of their cell).
    static void Enlarge(std::vector<REGION_INFO>& lines, int factor, long width, long height);

    static constexpr long kLargestSize = 120;
};
