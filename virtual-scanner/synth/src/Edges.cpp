// Document edges in the document frame (pixels, v down). A dark rim is a strip of the rim level `depth`
// deep; a ramp goes from the rim level at the edge to the paper at `depth`; a torn side loses paper up
// to a random walk (steps of 0.02 in, moves of a quarter of the depth, kept in [0, depth]); a shadow
// takes `depth` levels off the background at the edge, falling linearly to none at `width` outside;
// a cut corner loses the triangle whose legs are `cut` long.
#include "Edges.h"

#include <algorithm>
#include <cmath>

#include "Random.h"

namespace synth {

DocumentEdges::DocumentEdges(const Description& d, const Placement& place, double dpi, uint32_t index)
    : e_(d.edges), place_(place), dpi_(dpi), w_(place.Width()), h_(place.Height()), step_(0.02 * dpi) {
    for (int s = 0; s < 4; ++s) {
        if (e_.rim[size_t(s)] == RimKind::None) continue;
        rims_ = true;
        if (e_.rim[size_t(s)] != RimKind::Torn) continue;
        removes_ = true;
        double depth = e_.rimDepth[size_t(s)] * dpi;
        double length = s % 2 ? w_ : h_;
        double at = depth / 2;
        for (uint64_t k = 0; double(k) * step_ <= length + 2 * step_; ++k) {
            walk_[size_t(s)].push_back(at);
            double next =
                std::clamp(at + depth / 4 * Gauss(Hash(d.seed, kEdges, index, uint64_t(s), k)), 0.0, depth);
            slope_[size_t(s)] = std::max(slope_[size_t(s)], std::fabs(next - at) / step_);
            at = next;
        }
    }
    if (e_.cut > 0) removes_ = true;
    for (int s = 0; s < 4; ++s) shadowReach_ = std::max(shadowReach_, e_.shadowWidth[size_t(s)] * dpi);
}

void DocumentEdges::SideFrame(int s, double u, double v, double& in, double& along) const {
    switch (s) {
        case 0:
            in = u, along = v;
            break;
        case 1:
            in = v, along = u;
            break;
        case 2:
            in = w_ - u, along = v;
            break;
        default:
            in = h_ - v, along = u;
            break;
    }
}

double DocumentEdges::TornDepth(int s, double along) const {
    const auto& walk = walk_[size_t(s)];
    double k = std::clamp(along / step_, 0.0, double(walk.size() - 1));
    size_t i = std::min(size_t(k), walk.size() - 2);
    double t = k - double(i);
    return walk[i] * (1 - t) + walk[i + 1] * t;
}

bool DocumentEdges::Removed(double u, double v) const {
    for (int s = 0; s < 4; ++s) {
        if (walk_[size_t(s)].empty()) continue;
        double in, along;
        SideFrame(s, u, v, in, along);
        if (in < TornDepth(s, along)) return true;
    }
    if (e_.cut > 0) {
        double c = e_.cut * dpi_;
        if (u + v < c || (w_ - u) + v < c || (w_ - u) + (h_ - v) < c || u + (h_ - v) < c) return true;
    }
    return false;
}

double DocumentEdges::Clearance(double u, double v) const {
    double clear = INFINITY;
    for (int s = 0; s < 4; ++s) {
        if (walk_[size_t(s)].empty()) continue;
        double in, along;
        SideFrame(s, u, v, in, along);
        // The edge rises at most slope per pixel along the side.
        double slope = slope_[size_t(s)];
        clear = std::min(clear, std::fabs(in - TornDepth(s, along)) / std::sqrt(1 + slope * slope));
    }
    if (e_.cut > 0) {
        double c = e_.cut * dpi_;
        for (double sum : {u + v, (w_ - u) + v, (w_ - u) + (h_ - v), u + (h_ - v)}) {
            clear = std::min(clear, std::fabs(sum - c) / std::sqrt(2.0));
        }
    }
    return clear;
}

void DocumentEdges::Rim(double u, double v, float* p) const {
    for (int s = 0; s < 4; ++s) {
        RimKind kind = e_.rim[size_t(s)];
        if (kind != RimKind::Dark && kind != RimKind::Ramp) continue;
        double in, along;
        SideFrame(s, u, v, in, along);
        double depth = e_.rimDepth[size_t(s)] * dpi_;
        if (in >= depth) continue;
        double strength = kind == RimKind::Dark ? 1 : 1 - std::max(0.0, in) / depth;
        const double level[3] = {e_.rimLevel.r, e_.rimLevel.g, e_.rimLevel.b};
        for (int c = 0; c < 3; ++c) p[c] += float(strength * (level[c] - p[c]));
    }
}

void DocumentEdges::ShadowRow(uint32_t y, uint32_t width, float* row) const {
    auto corners = place_.Corners();
    auto box = BoundsOf(corners.data(), 4);
    double x0 = std::max(0.0, std::floor(box[0] - shadowReach_));
    double x1 = std::min(double(width), std::ceil(box[2] + shadowReach_));
    if (y + 1 < box[1] - shadowReach_ || y > box[3] + shadowReach_) return;
    for (uint32_t x = uint32_t(x0); x < uint32_t(x1); ++x) {
        Point at = place_.ToDocument(x + 0.5, y + 0.5);
        double take = 0;
        for (int s = 0; s < 4; ++s) {
            double wide = e_.shadowWidth[size_t(s)] * dpi_;
            if (wide <= 0) continue;
            double in, along;
            SideFrame(s, at.x, at.y, in, along);
            double length = s % 2 ? w_ : h_;
            // Cut corners cast no shadow.
            double ends = e_.cut * dpi_;
            if (in >= 0 || in < -wide || along < ends || along > length - ends) continue;
            take = std::max(take, e_.shadowDepth[size_t(s)] * (1 + in / wide));
        }
        for (int c = 0; c < 3; ++c) row[3 * x + c] = std::max(0.0f, row[3 * x + c] - float(take));
    }
}

std::array<double, 4> DocumentEdges::RimDepths() const {
    std::array<double, 4> depths{};
    for (int s = 0; s < 4; ++s) {
        if (!walk_[size_t(s)].empty()) {
            depths[size_t(s)] = *std::max_element(walk_[size_t(s)].begin(), walk_[size_t(s)].end());
        } else if (e_.rim[size_t(s)] != RimKind::None) {
            depths[size_t(s)] = e_.rimDepth[size_t(s)] * dpi_;
        }
    }
    return depths;
}

std::array<double, 4> DocumentEdges::ShadowWidths() const {
    std::array<double, 4> widths{};
    for (int s = 0; s < 4; ++s) widths[size_t(s)] = e_.shadowWidth[size_t(s)] * dpi_;
    return widths;
}

}  // namespace synth
