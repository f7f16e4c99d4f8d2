// The state of a page being rendered: its description, where its documents lie, and the band of rows
// made last. Rows are made in bands of kBandRows aligned to multiples of it, so the bytes of a row do
// not depend on how the caller reads.
#pragma once

#include <memory>
#include <vector>

#include "Background.h"
#include "Content.h"
#include "Description.h"
#include "Edges.h"
#include "Placement.h"
#include "Surface.h"
#include "SynthPage.h"

namespace synth {

class Page::Impl {
  public:
    static constexpr uint32_t kBandRows = 64;

    Impl(Description d, const Geometry& g);

    // Masks, when not null: width bytes a row each, the share 0 to 255 of ink, of form colour seen, and of
    // rules in each pixel.
    bool Read(uint32_t rows, uint8_t* out, uint8_t* ink = nullptr, uint8_t* form = nullptr,
              uint8_t* rule = nullptr);
    size_t BytesPerRow() const;
    std::string Truth() const;

    Description d;
    Geometry g;
    SensorLayout sensor;
    std::vector<Placement> places;
    std::vector<std::unique_ptr<DocumentContent>> contents;
    std::vector<std::unique_ptr<DocumentEdges>> edges;
    std::vector<std::unique_ptr<DocumentSurface>> surfaces;
    uint32_t next = 0;
    bool masks = false;  // the page has ink or a form, so its masks are made

  private:
    void RenderBand(uint32_t top);
    void DrawContent(uint32_t top, uint32_t rows, std::vector<float>& rgb);
    void Quantise(const float* rgb, uint8_t* out) const;

    std::vector<uint8_t> band_;
    std::vector<uint8_t> inkMask_, formMask_, ruleMask_;
    uint32_t bandTop_ = UINT32_MAX;
};

}  // namespace synth
