// An open book's geometry (see Book.h): the curl's arc length in closed form, its inverse by bisection,
// the image drawn flat and resampled bilinearly through the curl, then darkened by the gutter. Pixels at
// dpi; the factor mask holds 255 times the factor each pixel was multiplied by.
#include "Book.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "PageImpl.h"
#include "Post.h"

namespace synth {

namespace {

// The arc length of z = (k / 2) u^2 from 0 to u: the integral of sqrt(1 + (k u)^2).
double Arc(double u, double k) {
    // With k = 0 the closed form would divide by zero; a flat sheet's arc is u itself.
    if (k == 0) return u;
    return (u * std::sqrt(1 + k * k * u * u) + std::asinh(k * u) / k) / 2;
}

}  // namespace

// Reads documents[0] and documents[1], so two documents must be in place, as LayOutBook leaves
// them. The fold is the far edge of the first one; lo_ and hi_ take in both pages, which may
// differ in size.
BookLayer::BookLayer(const Description& d, double dpi)
    : spec_(d.book),
      vertical_(d.book.binding == 'v'),
      dpi_(dpi),
      h_(d.book.curlHeight * dpi),
      w_(d.book.curlWidth * dpi),
      lens_(10 * dpi),
      gw_(d.book.gutterWidth * dpi) {
    const Document& a = d.documents[0];
    const Document& b = d.documents[1];
    if (vertical_) {
        fold_ = (a.x + a.width) * dpi;
        lo_ = std::min(a.y, b.y) * dpi;
        hi_ = std::max(a.y + a.height, b.y + b.height) * dpi;
    } else {
        fold_ = (a.y + a.height) * dpi;
        lo_ = std::min(a.x, b.x) * dpi;
        hi_ = std::max(a.x + a.width, b.x + b.width) * dpi;
    }
    mid_ = (lo_ + hi_) / 2;
    // Measured back from the curl's outer edge as u = W - d, the lift H (1 - d / W)^2 is (k / 2)
    // u^2 with k = 2 H / W^2, the form Arc integrates.
    slope_ = w_ > 0 ? 2 * h_ / (w_ * w_) : 0;
    const float paper[3] = {float(d.paper.r), float(d.paper.g), float(d.paper.b)};
    // The floor of 1 keeps the division finite on black paper.
    rel_ = d.book.gutterDepth / std::max(1.0f, Luma(paper));
}

double BookLayer::Lift(double d) const {
    return w_ > 0 && d < w_ ? h_ * (1 - d / w_) * (1 - d / w_) : 0;
}

// Arc starts where the paper touches the glass, so the length from the binding is the whole arc
// less the part beyond d. With H = 30 and W = 300, k is 0.00067 and the whole arc about 302: paper
// drawn 302 pixels from the fold shows at 300, and everything farther out keeps that shift of 2.
double BookLayer::Along(double d) const {
    if (w_ <= 0) return d;
    const double whole = Arc(w_, slope_);
    return d >= w_ ? whole + (d - w_) : whole - Arc(w_ - d, slope_);
}

double BookLayer::Glass(double s) const {
    const double whole = w_ > 0 ? Arc(w_, slope_) : 0;
    if (s >= whole) return s - whole + std::max(w_, 0.0);
    double lo = 0, hi = w_;
    // Along grows steadily with d, so halving [0, W] closes in on the one d; 60 halvings take the
    // interval down to about the precision of a double.
    for (int i = 0; i < 60; ++i) {
        const double m = (lo + hi) / 2;
        (Along(m) < s ? lo : hi) = m;
    }
    return (lo + hi) / 2;
}

// Works in (across, along) and flips back at the end. The lift is taken at the glass distance,
// which Image finds first through Glass, so the two undo each other; a change to one needs the
// same change in the other.
Point BookLayer::Source(double x, double y) const {
    const Point p = Flip({x, y});
    const double d = std::fabs(p.x - fold_);
    const double across = fold_ + std::copysign(Along(d), p.x - fold_);
    const double along = mid_ + (p.y - mid_) / (1 + Lift(d) / lens_);
    return Flip({across, along});
}

Point BookLayer::Image(double x, double y) const {
    const Point p = Flip({x, y});
    const double d = Glass(std::fabs(p.x - fold_));
    return Flip({fold_ + std::copysign(d, p.x - fold_), mid_ + (p.y - mid_) * (1 + Lift(d) / lens_)});
}

double BookLayer::Factor(double x, double y) const {
    const double d = std::fabs(Flip({x, y}).x - fold_);
    const double t = gw_ > 0 && d < gw_ ? 1 - d / gw_ : 0;
    return 1 - rel_ * t * t * t;
}

void BookLayer::SourceRows(uint32_t top, uint32_t rows, uint32_t width, uint32_t height, uint32_t& first,
                           uint32_t& end) const {
    double lo = top, hi = top + rows;
    // Only the band's top and bottom edges are sampled, since at a fixed x the source row rises
    // with y. The margin of 2 rows below covers the columns skipped between samples and the
    // neighbour row that bilinear sampling reads.
    for (uint32_t y = top; y <= top + rows; y += std::max(1u, rows)) {
        for (uint32_t x = 0;; x = std::min(width, x + 8)) {
            const double sy = Source(x, y).y;
            lo = std::min(lo, sy);
            hi = std::max(hi, sy);
            if (x == width) break;
        }
    }
    first = uint32_t(std::clamp(std::floor(lo) - 2, 0.0, double(height - 1)));
    // At least one row is always returned, so DrawBook can subtract 1 from the row count.
    end = uint32_t(std::clamp(std::ceil(hi) + 2, double(first + 1), double(height)));
}

void BookLayer::Truth(Json& j) const {
    j.Key("book").Open('{');
    j.Key("binding").String(vertical_ ? "v" : "h");
    const Point ends[2] = {Image(Flip({fold_, lo_}).x, Flip({fold_, lo_}).y),
                           Image(Flip({fold_, hi_}).x, Flip({fold_, hi_}).y)};
    j.Key("line").Open('[');
    for (const Point& e : ends) j.Open('[').Number(e.x).Number(e.y).Close(']');
    j.Close(']');
    j.Key("curl").Open('[').Number(h_).Number(w_).Close(']');
    j.Key("gutter").Open('[').Number(gw_).Number(spec_.gutterDepth).Close(']');
    j.Key("page_angles").Open('[').Number(spec_.angle0).Number(spec_.angle1).Close(']');
    j.Close('}');
}

void BookLayer::Baseline(Json& j, const std::function<Point(double, double)>& toFlat, double u0, double u1,
                         double v) const {
    const double step = dpi_ / 20;
    // At least one step, so both ends are written and the division by n holds even for an empty
    // line. At 300 dpi a step is 15 pixels: a line of 40 takes 3 steps and 4 points.
    const int n = std::max(1, int(std::ceil((u1 - u0) / step)));
    j.Key("baseline").Open('[');
    for (int i = 0; i <= n; ++i) {
        const Point flat = toFlat(u0 + (u1 - u0) * i / n, v);
        const Point at = Image(flat.x, flat.y);
        j.Open('[').Number(at.x).Number(at.y).Close(']');
    }
    j.Close(']');
}

void LayOutBook(Description& d) {
    BookSpec& b = d.book;
    if (b.binding == 0) {
        if (b.curlHeight > 0 || b.gutterWidth > 0 || b.angled) {
            throw std::invalid_argument("book: curl=, gutter= and pageangle= need book=v or book=h");
        }
        return;
    }
    if (d.rear) throw std::invalid_argument("book: only on a front side");
    // BookLayer scales both axes by a single dpi.
    if (d.ydpi > 0 && d.ydpi != d.dpi) throw std::invalid_argument("book: ydpi must equal dpi");
    if (d.documents.size() == 1) d.documents.push_back(d.documents[0]);
    if (d.documents.size() != 2) throw std::invalid_argument("book: give one or two page sizes with doc=");
    // Taken only after the push_back above, which may move the documents and leave earlier
    // references dangling.
    Document& first = d.documents[0];
    Document& second = d.documents[1];
    // The second page's own offset is overwritten so that the two edges meet at the fold BookLayer
    // computes: x = 1 and width 5 put it at 6.
    second.x = b.binding == 'v' ? first.x + first.width : first.x;
    second.y = b.binding == 'v' ? first.y : first.y + first.height;
    if (b.angled) {
        first.angle = b.angle0;
        second.angle = b.angle1;
    }
}

// Image rows [top, top + rows) of a book: the flat rows they show, resampled through the curl, then the
// gutter laid over the documents' share of each pixel.
void Page::Impl::DrawBook(uint32_t top, uint32_t rows, Band& b) {
    const size_t w = g.width;
    if (!book->Curled()) {
        Draw(top, rows, b);
    } else {
        uint32_t first = 0, end = 0;
        book->SourceRows(top, rows, g.width, drawn.height, first, end);
        Band at;
        Draw(first, end - first, at);
        const size_t have = end - first;
        b.rgb.assign(w * 3 * rows, 0);
        b.shown.assign(w * rows, 0);
        // The first two planes are always resampled and the last three only with masks, so the
        // order here must match count, from and channels.
        std::vector<float>* planes[5] = {&b.rgb, &b.shown, &b.ink, &b.form, &b.rule};
        const std::vector<float>* from[5] = {&at.rgb, &at.shown, &at.ink, &at.form, &at.rule};
        const size_t channels[5] = {3, 1, 1, 1, 1};
        const int count = masks ? 5 : 2;
        for (int k = 2; k < count; ++k) planes[k]->assign(w * rows, 0);
        for (uint32_t r = 0; r < rows; ++r) {
            for (size_t x = 0; x < w; ++x) {
                const Point s = book->Source(x + 0.5, top + r + 0.5);
                // Pixel centres lie at half coordinates: a source x of 10.75 becomes 10.25, three
                // quarters of column 10 and one quarter of column 11. Points off the drawn rows or
                // columns repeat the edge pixel. Subtracting first turns a drawn row into a row of
                // this band.
                const double fx = std::clamp(s.x - 0.5, 0.0, double(w - 1));
                const double fy = std::clamp(s.y - 0.5 - first, 0.0, double(have - 1));
                const auto x0 = size_t(fx), y0 = size_t(fy);
                const size_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, have - 1);
                const auto ax = float(fx - double(x0)), ay = float(fy - double(y0));
                for (int k = 0; k < count; ++k) {
                    const size_t c = channels[k];
                    const float* p = from[k]->data();
                    float* o = planes[k]->data() + (size_t(r) * w + x) * c;
                    for (size_t i = 0; i < c; ++i) {
                        const float top0 =
                            p[(y0 * w + x0) * c + i] * (1 - ax) + p[(y0 * w + x1) * c + i] * ax;
                        const float bot0 =
                            p[(y1 * w + x0) * c + i] * (1 - ax) + p[(y1 * w + x1) * c + i] * ax;
                        o[i] = top0 * (1 - ay) + bot0 * ay;
                    }
                }
            }
        }
    }
    shadeMask_.assign(w * rows, 255);
    for (uint32_t r = 0; r < rows; ++r) {
        for (size_t x = 0; x < w; ++x) {
            const size_t i = size_t(r) * w + x;
            // `shown` is the background's share, which the gutter must not darken. With half
            // background and a factor of 0.6, f is 1 - 0.5 * 0.4 = 0.8 and the mask holds 204;
            // pure background stays at 255. This follows the resampling because Factor measures
            // distance on the image, not on the flat page.
            const double f = 1 - (1 - double(b.shown[i])) * (1 - book->Factor(x + 0.5, top + r + 0.5));
            if (f >= 1) continue;
            for (int c = 0; c < 3; ++c) b.rgb[3 * i + c] *= float(f);
            shadeMask_[i] = uint8_t(std::lround(255 * f));
        }
    }
}

}  // namespace synth
