// The document's surface pixel by pixel: paper level with texture and fine noise, photo blocks and
// sum-of-sinusoids blocks. Positions in the document frame (pixels from the upright top-left, v down);
// levels 0 to 255; frequencies in cycles per inch.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Description.h"
#include "Edges.h"
#include "Placement.h"
#include "Random.h"

namespace synth {

struct Sinusoid {
    double amplitude;  // levels
    double fu, fv;     // cycles per inch along u and v
    double phase;      // radians
};

// One punch hole in the document frame: centre (u, v) and size (w across, h down), pixels.
struct PunchHole {
    HoleShape shape;
    double u, v, w, h;
    // Distance from the hole's outline, negative inside.
    double Outside(double pu, double pv) const;
    // Its box [u0, v0, u1, v1].
    std::array<double, 4> Box() const;
};

struct SinesBlock {
    Box box;  // document-frame pixels
    std::vector<Sinusoid> waves;
};

class DocumentSurface {
  public:
    DocumentSurface(const Description& d, const Placement& place, const DocumentEdges& edges, double dpi,
                    uint32_t index);

    // Lays the document over row y of the band (width x 3 floats) where `cover` (its share of each pixel)
    // is above 0, in columns [first, last); `shown` (one value a pixel) keeps the share of what lay there.
    void Row(uint32_t y, const std::vector<float>& cover, uint32_t first, uint32_t last, float* row,
             float* shown) const;

    const std::vector<Box>& Photos() const { return photos_; }
    const std::vector<SinesBlock>& Sines() const { return sines_; }
    bool Plain() const;  // nothing but flat paper
    // Punch holes, document-frame pixels.
    const std::vector<PunchHole>& Holes() const { return holes_; }
    // Bleed-through: the box [u0, v0, u1, v1] of its blobs, document-frame pixels (empty without it).
    const std::array<double, 4>& BleedBox() const { return bleedBox_; }

  private:
    struct Blob {
        double u, v, radius;  // relative to the photo box (0 to 1)
        Colour colour;
    };
    struct Photo {
        Colour top, bottom;
        std::vector<Blob> blobs;
    };

    // The share of the pixel at (x, y) inside a document-frame box, from 4 x 4 samples near its edges.
    double BoxShare(const Box& b, double x, double y) const;
    // The share of the pixel at (x, y) that punch holes, torn sides and cut corners take away.
    double RemovedShare(double x, double y) const;
    bool Removed(double u, double v) const;
    // The share of the pixel at (x, y) within the rim around a hole.
    double RimShare(double x, double y) const;
    void Paper(uint32_t x, uint32_t y, double u, double v, float* out) const;
    // How much of the bleed depth shows at (u, v), 0 to 1.
    double BleedShare(double u, double v) const;

    const Description& d_;
    const Placement& place_;
    const DocumentEdges& edges_;
    double dpi_;
    uint32_t index_;
    std::vector<Box> photos_;
    std::vector<Photo> looks_;
    std::vector<SinesBlock> sines_;
    std::vector<PunchHole> holes_;
    double rimWidth_ = 0;  // pixels
    Colour rimLevel_;
    // Bleed-through: per line the word spans [u0, u1]; lines from bleedTop_ every bleedPitch_.
    std::vector<std::vector<std::array<double, 2>>> bleedWords_;
    double bleedTop_ = 0, bleedPitch_ = 1;
    std::array<double, 4> bleedBox_{};
    // The paper noise's hash of the rows drawn (a page is drawn by one thread), made at the first row.
    mutable std::unique_ptr<ColumnHash> paperNoise_;
};

}  // namespace synth
