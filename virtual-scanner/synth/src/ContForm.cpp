// The continuous-form web drawn into the rows under the documents: paper with 4 x 4 coverage at its edges
// and holes, holes showing the background, perforation dashes a few levels under the paper.
#include "ContForm.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

constexpr double kHoleRadius = 0.156 / 2;
constexpr double kHoleInset = 0.25;
constexpr double kPerforationDepth = 15;  // levels: faint, under the cut's edge threshold
constexpr double kDashOn = 0.06, kDashPeriod = 0.1, kPerforationWidth = 0.01;

}  // namespace

ContFormLayer::ContFormLayer(const Description& d, double dpi)
    : f_(d.contform), paper_(d.paper), dpi_(dpi), x0_((d.width - d.contform.width) / 2) {}

bool ContFormLayer::Paper(double u, double v) const {
    if (u < 0 || u >= f_.width || v < 0 || v >= f_.pages * f_.length) return false;
    const double s = f_.length / f_.holes;
    const double k = std::floor(v / s);
    const double dv = v - (k + 0.5) * s;
    for (double cx : {kHoleInset, f_.width - kHoleInset}) {
        const double du = u - cx;
        if (du * du + dv * dv < kHoleRadius * kHoleRadius) return false;
    }
    return true;
}

double ContFormLayer::Perforation(double u, double v) const {
    const double n = std::round(v / f_.length);
    if (n < 1 || n >= f_.pages || std::fabs(v - n * f_.length) > kPerforationWidth / 2) return 0;
    return std::fmod(u, kDashPeriod) < kDashOn ? kPerforationDepth : 0;
}

void ContFormLayer::Row(uint32_t y, uint32_t width, float* row, float* shown) const {
    const double v0 = y / dpi_ - f_.leadin, step = 1 / dpi_;
    if (v0 + step <= 0 || v0 >= f_.pages * f_.length) return;
    const auto first = uint32_t(std::clamp(std::floor(x0_ * dpi_), 0.0, double(width)));
    const auto last = uint32_t(std::clamp(std::ceil((x0_ + f_.width) * dpi_), 0.0, double(width)));
    for (uint32_t x = first; x < last; ++x) {
        const double u0 = x / dpi_ - x0_;
        // A pixel whose corners agree lies wholly on one side (holes are wider than a pixel).
        const int corners =
            Paper(u0, v0) + Paper(u0 + step, v0) + Paper(u0, v0 + step) + Paper(u0 + step, v0 + step);
        int inside = corners == 4 ? 16 : 0;
        if (corners % 4 != 0) {
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    inside += Paper(u0 + (i + 0.5) * step / 4, v0 + (j + 0.5) * step / 4);
        }
        if (inside == 0) continue;
        const float c = float(inside) / 16;
        const double under = Perforation(u0 + step / 2, v0 + step / 2);
        const double level[3] = {paper_.r - under, paper_.g - under, paper_.b - under};
        for (int k = 0; k < 3; ++k) row[3 * x + k] = row[3 * x + k] * (1 - c) + float(level[k]) * c;
        shown[x] *= 1 - c;
    }
}

void ContFormLayer::Truth(Json& j, double ydpi) const {
    j.Key("contform").Open('{');
    j.Key("pages").Int(f_.pages);
    j.Key("length_in").Number(f_.length);
    j.Key("holes").Int(f_.holes);
    j.Key("width_in").Number(f_.width);
    j.Key("leadin_in").Number(f_.leadin);
    j.Key("paper_columns").Open('[').Number(x0_ * dpi_).Number((x0_ + f_.width) * dpi_).Close(']');
    // The paper's top, each boundary between two pages, the paper's end.
    j.Key("boundary_rows").Open('[');
    for (int n = 0; n <= f_.pages; ++n) j.Number((f_.leadin + n * f_.length) * ydpi);
    j.Close(']');
    j.Key("hole_centres").Open('[');
    const double s = f_.length / f_.holes;
    for (int k = 0; k < f_.pages * f_.holes; ++k)
        for (double cx : {kHoleInset, f_.width - kHoleInset})
            j.Open('[').Number((x0_ + cx) * dpi_).Number((f_.leadin + (k + 0.5) * s) * ydpi).Close(']');
    j.Close(']');
    j.Close('}');
}

}  // namespace synth
