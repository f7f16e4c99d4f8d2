// A document's edges: rims inside its sides (dark strip, shadow ramp, torn edge), shadows cast outside
// them on the background, and cut corners. Sides 0 left, 1 top, 2 right, 3 bottom; document frame in
// pixels from the upright top-left (v down); levels 0 to 255.
#pragma once

#include <array>
#include <vector>

#include "Description.h"
#include "Placement.h"

namespace synth {

class DocumentEdges {
  public:
    DocumentEdges(const Description& d, const Placement& place, double dpi, uint32_t index);

    bool Removes() const { return removes_; }  // torn sides or cut corners take paper away
    // True when the document-frame point is no paper (torn off or cut away).
    bool Removed(double u, double v) const;
    // Lower bound of the distance from (u, v) to the border of what is taken away.
    double Clearance(double u, double v) const;
    // Darkens the paper colour p at (u, v) by the rims.
    void Rim(double u, double v, float* p) const;
    bool HasRims() const { return rims_; }
    // Takes the shadows off the background of row y (width x 3 floats) before the document is laid over.
    void ShadowRow(uint32_t y, uint32_t width, float* row) const;
    bool HasShadow() const { return shadowReach_ > 0; }

    // The depth of each side's rim in pixels: for a torn side the deepest point of its edge.
    std::array<double, 4> RimDepths() const;
    std::array<double, 4> ShadowWidths() const;

  private:
    // The inward distance of the point from side s, and its place along that side.
    void SideFrame(int s, double u, double v, double& in, double& along) const;
    double TornDepth(int s, double along) const;

    const Edges& e_;
    const Placement& place_;
    double dpi_, w_, h_;
    bool removes_ = false, rims_ = false;
    double shadowReach_ = 0;
    std::array<std::vector<double>, 4> walk_;  // torn depth at every step along each side
    std::array<double, 4> slope_{};            // steepest slope of each walk
    double step_;
};

}  // namespace synth
