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
    if (angle_ == 0.0 || width_ <= 0 || height_ <= 0) return r;
    const double c = std::cos(angle_), s = std::sin(angle_);
    const double cx = static_cast<double>(width_ - 1) / 2.0, cy = static_cast<double>(height_ - 1) / 2.0;
    const double hx = static_cast<double>((width_ - 1) / 2), hy = static_cast<double>((height_ - 1) / 2);
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const double x : {static_cast<double>(r.left), static_cast<double>(r.right)})
        for (const double y : {static_cast<double>(r.top), static_cast<double>(r.bottom)}) {
            // The straightened pixel (x, y) was sampled at this point of the caller's page.
            const double xs = c * (x - cx) + s * (y - cy) + hx + 0.5;
            const double ys = -s * (x - cx) + c * (y - cy) + hy + 0.5;
            x0 = std::min(x0, xs);
            y0 = std::min(y0, ys);
            x1 = std::max(x1, xs);
            y1 = std::max(y1, ys);
        }
    const auto clip = [](double v, long hi) { return std::clamp(static_cast<long>(std::lround(v)), 0L, hi); };
    return RECT{clip(x0, width_), clip(y0, height_), clip(x1, width_), clip(y1, height_)};
}
