// Rectangles of the engine's page back on the caller's page: the quarter turn undone on pixel indices,
// then the straightening's sampling map (that of MainProcess::rotate_color_image) applied to the corners.
#include "PageTurns.h"

#include <algorithm>
#include <cmath>

void PageTurns::Reset(long width, long height) {
    width_ = width;
    height_ = height;
    angle_ = 0.0;
    quarter_ = 0;
}

RECT PageTurns::ToCaller(const RECT& r) const {
    return Unstraighten(Unquarter(r));
}

// Pixel (x, y) of the straightened page W × H went to (H−1−y, x) by option 1, (W−1−x, H−1−y) by option 2
// and (y, W−1−x) by option 3.
RECT PageTurns::Unquarter(const RECT& r) const {
    const long w = width_, h = height_;
    switch (quarter_) {
        case 1:
            return RECT{r.top, h - r.right, r.bottom, h - r.left};
        case 2:
            return RECT{w - r.right, h - r.bottom, w - r.left, h - r.top};
        case 3:
            return RECT{w - r.bottom, r.left, w - r.top, r.right};
        default:
            return r;
    }
}

RECT PageTurns::Unstraighten(const RECT& r) const {
    return DSEngineToCallerPage(r, angle_, width_, height_);
}
