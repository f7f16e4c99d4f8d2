// The recogniser's character boxes taken into the frame of the stored page, so that each lies on its
// glyph there and within the page. The engine may give a box in the page it straightened at intake (the
// stored page turned by its skew angle about the centre, at the same size) or already in the page it was
// handed; of these frames the one in which the page's boxes hold the most ink is taken.
#pragma once

#include <optional>
#include <vector>

#include "DSEngine.h"

struct FIBITMAP;

// Pixels of the stored page, x right, y down; right and bottom one past the last pixel.
struct PixelBox {
    double left, top, right, bottom;
};

class StoredPageBoxes {
  public:
    // `skew`: the engine's turn at intake in radians (ds_get_skew_angle), 0 for none.
    StoredPageBoxes(FIBITMAP* page, double skew);
    // Each character's box with left < right and top < bottom, clipped to the page; none when nothing of
    // it lies in the page.
    std::vector<std::optional<PixelBox>> map(const std::vector<OCR_CHAR>& chars) const;

  private:
    // The box of the engine's page straightened by `angle` as the smallest box of the stored page
    // holding it.
    PixelBox unturned(const OCR_CHAR& c, double angle) const;
    long inkIn(const PixelBox& b) const;
    std::optional<PixelBox> clipped(PixelBox b) const;

    int m_width, m_height;
    double m_skew;
    std::vector<unsigned char> m_ink;  // 1 for a pixel darker than mid-grey, rows top-down
};
