// The state of a page being rendered: its description, where its documents lie, and the band of rows
// made last. Rows are made in bands of kBandRows aligned to multiples of it, so the bytes of a row do
// not depend on how the caller reads. Documents are drawn at dpi on both axes; with ydpi apart from it,
// each output row is the area average of the drawn rows it covers, drawn again for every band.
#pragma once

#include <memory>
#include <vector>

#include "Background.h"
#include "Book.h"
#include "Carrier.h"
#include "ContForm.h"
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
              uint8_t* rule = nullptr, uint8_t* shade = nullptr);
    size_t BytesPerRow() const;
    std::string Truth() const;

    // The image y of a point drawn at dpi.
    double ImageY(double drawnY) const { return drawnY * g.ydpi / g.dpi; }

    Description d;
    Geometry g;      // the output, rows at g.ydpi
    Geometry drawn;  // where the documents are drawn: the output's columns, rows at g.dpi
    SensorLayout sensor;
    std::vector<Placement> places;
    std::vector<std::unique_ptr<DocumentContent>> contents;
    std::vector<std::unique_ptr<DocumentEdges>> edges;
    std::vector<std::unique_ptr<DocumentSurface>> surfaces;
    std::unique_ptr<BookLayer> book;          // two documents as an open book, when they are one
    std::unique_ptr<CarrierLayer> carrier;    // the sheet under the documents, when there is one
    std::unique_ptr<ContFormLayer> contform;  // the form paper under the documents, when there is one
    uint32_t next = 0;
    bool masks = false;  // the page has ink or a form, so its masks are made

  private:
    struct Band {
        std::vector<float> rgb;              // width x 3 a row
        std::vector<float> ink, form, rule;  // width a row, 0 to 255, when the page has masks
        std::vector<float> shown;  // width a row: the share of each pixel where the background shows
    };

    // The drawn row at which output row y begins.
    double DrawnRow(uint32_t y) const { return double(y) * g.dpi / g.ydpi; }
    void RenderBand(uint32_t top);
    // Drawn rows [top, top + rows): background, documents and their content.
    void Draw(uint32_t top, uint32_t rows, Band& b);
    void DrawContent(uint32_t top, uint32_t rows, Band& b);
    // Image rows [top, top + rows) of a book (Book.cpp).
    void DrawBook(uint32_t top, uint32_t rows, Band& b);
    // Output rows [top, top + rows) as area averages of the drawn rows from `first` held in `from`.
    void Resample(const Band& from, uint32_t first, uint32_t top, uint32_t rows, Band& to) const;
    void Quantise(const float* rgb, uint8_t* out) const;

    // Band buffers kept from band to band, so that their memory is allocated once.
    Band work_, drawnWork_;
    std::vector<uint8_t> band_;
    std::vector<uint8_t> inkMask_, formMask_, ruleMask_;
    std::vector<uint8_t> shadeMask_;  // a book's gutter factor, 255 = 1
    uint32_t bandTop_ = UINT32_MAX;
};

}  // namespace synth
