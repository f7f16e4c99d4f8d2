// A page made band by band: background, documents with 4 x 4 supersampled edges and their surface,
// their Cairo-drawn content, rows averaged down to ydpi, the background's texture and noise, the light
// falling off toward the corners, the sensor's faults, then the output mode. Levels are 0 to 255 floats until
// the output turns them to 8 bits (rounded), 16 bits (x 257, big-endian) or 1 bit (set = ink, below half).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "PageImpl.h"
#include "Post.h"

namespace synth {

namespace {

// Sizes are inches times the resolution, rounded and held to at least 1 pixel: 8.5 inches at 300
// dpi gives 2550. A ydpi of 0 or less means square pixels at dpi.
Geometry OwnGeometry(const Description& d) {
    const double ydpi = d.ydpi > 0 ? d.ydpi : d.dpi;
    return {d.dpi, uint32_t(std::max(1.0, std::round(d.width * d.dpi))),
            uint32_t(std::max(1.0, std::round(d.height * ydpi))), d.mode, ydpi};
}

void CheckGeometry(const Geometry& g) {
    // The first two tests are written as !(x > 0) so that a NaN resolution is refused as well; x
    // <= 0 would let it pass.
    if (!(g.dpi > 0) || !(g.ydpi > 0) || g.dpi > 64 * g.ydpi || g.ydpi > 64 * g.dpi) {
        throw std::invalid_argument("ydpi: the resolutions must be above 0 and within 64 times each other");
    }
    if (g.width == 0 || g.height == 0 || g.width > (1u << 18) || g.height > (1u << 22)) {
        throw std::invalid_argument("size: the page must be 1 to 262144 pixels wide and 1 to 4194304 high");
    }
}

// Adds `weight` times row `from` of `in` to row `to` of `out`, rows of n values.
void AddRow(const std::vector<float>& in, size_t from, float weight, std::vector<float>& out, size_t to,
            size_t n) {
    // `from` and `to` are row numbers, not offsets. The result accumulates, so the caller zeroes
    // `out` before the first row goes in.
    const float* a = in.data() + from * n;
    float* b = out.data() + to * n;
    for (size_t i = 0; i < n; ++i) b[i] += weight * a[i];
}

}  // namespace

Page::Impl::Impl(Description desc, const Geometry& geometry) : d(std::move(desc)), g(geometry) {
    // An imposed geometry arrives here as the caller gave it, so a ydpi of 0 is filled in before
    // the check, which would refuse it.
    if (g.ydpi == 0) g.ydpi = g.dpi;
    CheckGeometry(g);
    // `drawn` is the grid the page is drawn on: square pixels at dpi with the output's width. Its
    // height is rounded up so that the last output row still has drawn rows under its whole span.
    drawn = g;
    drawn.ydpi = g.dpi;
    if (g.ydpi != g.dpi) {
        drawn.height = uint32_t(std::max(1.0, std::ceil(DrawnRow(g.height))));
        // A page within the limits can need more drawn rows than allowed when ydpi is below dpi,
        // so the stretched grid is checked again.
        CheckGeometry(drawn);
    }
    sensor = LayoutOf(d, g);
    if (d.carrier.kind != CarrierKind::None) carrier = std::make_unique<CarrierLayer>(d, g.dpi, g.width);
    if (d.book.binding != 0) {
        // RenderBand sends a book straight to DrawBook and never through Resample, so a book has
        // no way to reach a different vertical resolution.
        if (g.ydpi != g.dpi) throw std::invalid_argument("book: ydpi must equal dpi");
        book = std::make_unique<BookLayer>(d, g.dpi);
    }
    if (d.contform.pages > 0) contform = std::make_unique<ContFormLayer>(d, g.dpi);
    places.reserve(d.documents.size());  // surfaces keep references to their places
    for (size_t i = 0; i < d.documents.size(); ++i) {
        places.emplace_back(d.documents[i], g.dpi, g.width, d.rear);
        // The rear of a folded document shows its other half: other content.
        const uint32_t index = uint32_t(i) + (d.rear && d.carrier.fold != 0 ? 1000u : 0u);
        contents.push_back(std::make_unique<DocumentContent>(d, places.back().Width(), places.back().Height(),
                                                             g.dpi, index));
        // Edges and surface take the plain i, not the shifted index, so both sides of a folded
        // document use the same number here. The surface refers to the edges object itself, which
        // stays put on the heap when the vector grows.
        edges.push_back(std::make_unique<DocumentEdges>(d, places.back(), g.dpi, uint32_t(i)));
        surfaces.push_back(
            std::make_unique<DocumentSurface>(d, places.back(), *edges.back(), g.dpi, uint32_t(i)));
        // One document with ink or form is enough to switch masks on for the whole page. The flag
        // decides whether bands carry mask levels at all.
        masks = masks || contents.back()->HasInk() || contents.back()->HasForm();
    }
}

size_t Page::Impl::BytesPerRow() const {
    switch (g.mode) {
        case Mode::Bitonal:
            // Eight pixels share a byte and a started byte counts whole: 10 pixels take 2 bytes.
            return (size_t(g.width) + 7) / 8;
        case Mode::Gray8:
            return g.width;
        case Mode::Gray16:
            return size_t(g.width) * 2;
        case Mode::Rgb8:
            return size_t(g.width) * 3;
        case Mode::Rgb16:
            return size_t(g.width) * 6;
    }
    return 0;
}

// Hands out the next rows in order and moves `next` on; there is no way back. `out` takes
// BytesPerRow() bytes a row, and each mask g.width bytes a row. A null mask pointer skips that
// mask.
bool Page::Impl::Read(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule,
                      uint8_t* shade) {
    // All or nothing: a request past the end writes nothing and leaves `next` alone. Comparing
    // with the rows left avoids the overflow that next + rows could have.
    if (rows > g.height - next) return false;
    size_t bpr = BytesPerRow();
    for (uint32_t i = 0; i < rows; ++i, ++next) {
        // Bands start at multiples of kBandRows however the caller splits its reads. If kBandRows
        // were 64, row 130 would belong to the band starting at 128.
        uint32_t top = next / kBandRows * kBandRows;
        if (top != bandTop_) RenderBand(top);
        std::memcpy(out + size_t(i) * bpr, band_.data() + size_t(next - top) * bpr, bpr);
        uint8_t* maskOut[3] = {ink, form, rule};
        const std::vector<uint8_t>* maskBand[3] = {&inkMask_, &formMask_, &ruleMask_};
        for (int m = 0; m < 3; ++m) {
            if (!maskOut[m]) continue;
            uint8_t* to = maskOut[m] + size_t(i) * g.width;
            if (masks) {
                std::memcpy(to, maskBand[m]->data() + size_t(next - top) * g.width, g.width);
            } else {
                // With masks off, RenderBand leaves the mask bands unfilled, so zeros are written
                // instead of copying from them.
                std::memset(to, 0, g.width);
            }
        }
        if (shade && book)
            std::memcpy(shade + size_t(i) * g.width, shadeMask_.data() + size_t(next - top) * g.width,
                        g.width);
        // Without a book there is no shade band to copy, and each pixel gets 255.
        if (shade && !book) std::memset(shade + size_t(i) * g.width, 255, g.width);
    }
    return true;
}

// Fills band_ and the masks for the band at `top`, a multiple of kBandRows. Geometry and content
// come first, then the effects on finished output rows, then the output mode; bandTop_ is set
// last, once the band can be read.
void Page::Impl::RenderBand(uint32_t top) {
    uint32_t rows = std::min(kBandRows, g.height - top);
    Band& b = work_;
    if (book) {
        DrawBook(top, rows, b);
    } else if (g.ydpi == g.dpi) {
        Draw(top, rows, b);
    } else {
        // Rounding outward takes in the drawn rows that the band covers only in part; Resample
        // weights them by their share.
        auto first = uint32_t(std::floor(DrawnRow(top)));
        uint32_t end = std::min(drawn.height, uint32_t(std::ceil(DrawnRow(top + rows))));
        Draw(first, end - first, drawnWork_);
        Resample(drawnWork_, first, top, rows, b);
    }
    size_t rowFloats = size_t(g.width) * 3;
    for (uint32_t r = 0; r < rows; ++r) {
        float* row = b.rgb.data() + r * rowFloats;
        // These steps run after the averaging and count in output rows, so noise and sensor faults
        // are not smoothed away by Resample. `shown` tells the two background steps how much of
        // the background is still visible at each pixel.
        BackgroundTexture(d, g, top + r, b.shown.data() + size_t(r) * g.width, row);
        BackgroundNoise(d, g, top + r, b.shown.data() + size_t(r) * g.width, row);
        Vignette(d, g, top + r, row);
        SensorRow(d, g, sensor, top + r, row);
    }
    if (HasPost(d)) PostProcess(d, g, top, rows, b.rgb);
    size_t bpr = BytesPerRow();
    // The zeros matter: in bitonal mode Quantise only sets bits and never clears one.
    band_.assign(bpr * rows, 0);
    for (uint32_t r = 0; r < rows; ++r) Quantise(b.rgb.data() + r * rowFloats, band_.data() + r * bpr);
    if (masks) {
        // Masks are taken from the drawn shares, not from the pixels, so noise, sensor faults and
        // post-processing do not change them.
        auto share = [](const std::vector<float>& in, std::vector<uint8_t>& out) {
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) out[i] = uint8_t(RoundLevel(in[i]));
        };
        share(b.ink, inkMask_);
        share(b.form, formMask_);
        share(b.rule, ruleMask_);
    }
    bandTop_ = top;
}

// Paints from back to front into `b`, with `top` and `rows` counted on the drawn grid. `shown`
// starts at 1, bare background, and is passed along to the layers that cover it.
void Page::Impl::Draw(uint32_t top, uint32_t rows, Band& b) {
    size_t rowFloats = size_t(g.width) * 3;
    b.rgb.assign(rowFloats * rows, 0);
    b.shown.assign(size_t(g.width) * rows, 1.0f);
    std::vector<float> cover(g.width);
    for (uint32_t r = 0; r < rows; ++r) {
        float* row = b.rgb.data() + r * rowFloats;
        float* shown = b.shown.data() + size_t(r) * g.width;
        uint32_t y = top + r;
        BackgroundRow(d, drawn, sensor, row);
        if (carrier) carrier->Row(y, g.width, row, shown);
        if (contform) contform->Row(y, g.width, row, shown);
        // All shadows go down before the first document's surface, so no shadow is painted over a
        // document.
        for (const auto& e : edges) {
            if (e->HasShadow()) e->ShadowRow(y, g.width, row);
        }
        for (size_t k = 0; k < places.size(); ++k) {
            uint32_t first = 0, last = 0;
            // The coverage buffer is shared by the documents; without clearing it, one document's
            // coverage would carry into the next.
            std::fill(cover.begin(), cover.end(), 0.0f);
            places[k].AddRowCoverage(y, cover, first, last);
            surfaces[k]->Row(y, cover, first, last, row, shown);
        }
    }
    DrawContent(top, rows, b);
}

// Makes each output row the average of the drawn rows it spans, weighted by overlap. `first` is
// the drawn row held at index 0 of `from`.
void Page::Impl::Resample(const Band& from, uint32_t first, uint32_t top, uint32_t rows, Band& to) const {
    const size_t w = g.width;
    const size_t have = from.shown.size() / w;
    to.rgb.assign(w * 3 * rows, 0);
    to.shown.assign(w * rows, 0);
    if (masks) {
        to.ink.assign(w * rows, 0);
        to.form.assign(w * rows, 0);
        to.rule.assign(w * rows, 0);
    }
    for (uint32_t r = 0; r < rows; ++r) {
        const double a = DrawnRow(top + r), z = DrawnRow(top + r + 1);
        for (auto y = uint32_t(std::floor(a)); y < first + have && double(y) < z; ++y) {
            // The weight is the overlap divided by the output row's span. A row spanning 2.5 to
            // 4.0 takes 0.5 / 1.5 = 1/3 of drawn row 2 and 2/3 of drawn row 3. When output rows
            // are finer than drawn ones, a row inside a single drawn row takes it with weight 1.
            const auto weight = float((std::min(z, y + 1.0) - std::max(a, double(y))) / (z - a));
            if (weight <= 0) continue;
            const size_t i = y - first;
            AddRow(from.rgb, i, weight, to.rgb, r, 3 * w);
            AddRow(from.shown, i, weight, to.shown, r, w);
            if (masks) {
                AddRow(from.ink, i, weight, to.ink, r, w);
                AddRow(from.form, i, weight, to.form, r, w);
                AddRow(from.rule, i, weight, to.rule, r, w);
            }
        }
    }
}

// Each document's content, drawn layer by layer in its frame into transparent bands and laid over the
// band's pixels in the order Under, Form, Ink; the masks come from the Form, Rules and Ink layers.
void Page::Impl::DrawContent(uint32_t top, uint32_t rows, Band& b) {
    // The indices are used as fixed numbers further down: alpha[1] is Form, alpha[2] Rules and
    // alpha[3] Ink. Reordering this list would mix up the masks and the blending.
    const Layer order[4] = {Layer::Under, Layer::Form, Layer::Rules, Layer::Ink};
    cairo_surface_t* surface[4] = {};
    cairo_t* cr[4] = {};
    for (size_t k = 0; k < places.size(); ++k) {
        uint32_t docTop = 0, docBottom = 0;
        places[k].RowSpan(drawn.height, docTop, docBottom);
        if (docBottom <= top || docTop >= top + rows) continue;
        auto m = places[k].Matrix();
        cairo_matrix_t matrix;
        // Subtracting `top` moves the page so that row 0 of the surface is the band's first row.
        cairo_matrix_init(&matrix, m[0], m[1], m[2], m[3], m[4], m[5] - top);
        for (int l = 0; l < 4; ++l) {
            // Rules never reach the pixels, so that layer is drawn only when masks are wanted.
            if (!contents[k]->Draws(order[l]) || (order[l] == Layer::Rules && !masks)) continue;
            // A layer's surface is made on first use and shared by the documents in the band.
            if (!surface[l]) {
                surface[l] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(g.width), int(rows));
                cr[l] = cairo_create(surface[l]);
                cairo_set_antialias(cr[l], CAIRO_ANTIALIAS_GRAY);
                cairo_set_source_rgb(cr[l], 0, 0, 0);
            }
            cairo_save(cr[l]);
            cairo_set_matrix(cr[l], &matrix);
            // The clip is set under the document's matrix, so it turns with the document and cuts
            // content at its edges. The restore removes it before the next document.
            cairo_rectangle(cr[l], 0, 0, places[k].Width(), places[k].Height());
            cairo_clip(cr[l]);
            contents[k]->Draw(cr[l], order[l]);
            cairo_restore(cr[l]);
        }
    }
    const unsigned char* data[4] = {};
    int stride[4] = {};
    for (int l = 0; l < 4; ++l) {
        if (!surface[l]) continue;
        // Cairo may hold back drawing; the flush is required before the pixels are read directly.
        cairo_surface_flush(surface[l]);
        data[l] = cairo_image_surface_get_data(surface[l]);
        stride[l] = cairo_image_surface_get_stride(surface[l]);
    }
    if (masks) {
        b.ink.assign(size_t(g.width) * rows, 0);
        b.form.assign(size_t(g.width) * rows, 0);
        b.rule.assign(size_t(g.width) * rows, 0);
    }
    // A band without a layer keeps its pixels and its zero masks.
    const bool anyLayer = data[0] || data[1] || data[2] || data[3];
    for (uint32_t r = 0; r < rows && anyLayer; ++r) {
        float* row = b.rgb.data() + size_t(r) * g.width * 3;
        float* shown = b.shown.data() + size_t(r) * g.width;
        const uint32_t* layer[4] = {};
        for (int l = 0; l < 4; ++l)
            if (data[l])
                layer[l] = reinterpret_cast<const uint32_t*>(data[l] + size_t(r) * size_t(stride[l]));
        for (uint32_t x = 0; x < g.width; ++x) {
            float alpha[4] = {};
            for (int l = 0; l < 4; ++l) {
                // A pixel of alpha 0 leaves the row alone.
                const uint32_t v = layer[l] ? layer[l][x] : 0u;
                if ((v >> 24) == 0) continue;
                alpha[l] = float(v >> 24) / 255.0f;
                if (order[l] == Layer::Rules) continue;
                float keep = 1.0f - alpha[l];
                shown[x] *= keep;
                // Cairo's ARGB32 colours are already multiplied by alpha, so they are added as
                // they are. Black at alpha 128 turns a level of 200 into 200 x 127 / 255, about
                // 99.6.
                row[3 * x] = row[3 * x] * keep + float((v >> 16) & 0xff);
                row[3 * x + 1] = row[3 * x + 1] * keep + float((v >> 8) & 0xff);
                row[3 * x + 2] = row[3 * x + 2] * keep + float(v & 0xff);
            }
            if (masks) {
                size_t at = size_t(r) * g.width + x;
                b.ink[at] = 255 * alpha[3];
                // Ink lies over the form, so the form keeps only what ink leaves visible: full
                // form under ink of alpha 0.6 gives 102 for form and 153 for ink. The rule mask is
                // not reduced this way.
                b.form[at] = 255 * alpha[1] * (1 - alpha[3]);
                b.rule[at] = 255 * alpha[2];
            }
        }
    }
    for (int l = 0; l < 4; ++l) {
        if (!surface[l]) continue;
        cairo_destroy(cr[l]);
        cairo_surface_destroy(surface[l]);
    }
}

void Page::Impl::Quantise(const float* rgb, uint8_t* out) const {
    auto level8 = [](float v) { return uint8_t(RoundLevel(v)); };
    auto level16 = [](float v, uint8_t* o) {
        // The scaling comes before the rounding, so fractions of a level survive: 100.5 becomes
        // about 25828, between 25700 for 100 and 25957 for 101.
        const uint32_t w = RoundLevel(v * 257.0f, 65535.0f);
        o[0] = uint8_t(w >> 8);
        o[1] = uint8_t(w);
    };
    for (uint32_t x = 0; x < g.width; ++x) {
        const float* p = rgb + 3 * size_t(x);
        switch (g.mode) {
            case Mode::Bitonal:
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                if (Luma(p) < 127.5f) out[x / 8] |= uint8_t(0x80u >> (x % 8));
                break;
            case Mode::Gray8:
                out[x] = level8(Luma(p));
                break;
            case Mode::Gray16:
                level16(Luma(p), out + 2 * size_t(x));
                break;
            case Mode::Rgb8:
                for (int c = 0; c < 3; ++c) out[3 * size_t(x) + c] = level8(p[c]);
                break;
            case Mode::Rgb16:
                for (int c = 0; c < 3; ++c) level16(p[c], out + 6 * size_t(x) + 2 * c);
                break;
        }
    }
}

Page::Page(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Page::~Page() = default;

std::unique_ptr<Page> Page::FromKeywords(const std::vector<std::string>& keywords) {
    Description d = ParseKeywords(keywords);
    // The geometry must be read before the description is moved into Impl.
    Geometry g = OwnGeometry(d);
    return std::unique_ptr<Page>(new Page(std::make_unique<Impl>(std::move(d), g)));
}

// The imposed resolution and mode replace the keywords' own in the description, so it agrees with
// the geometry. The pixel size comes from `imposed` alone.
std::unique_ptr<Page> Page::FromKeywords(const std::vector<std::string>& keywords, const Geometry& imposed) {
    const double ydpi = imposed.ydpi > 0 ? imposed.ydpi : imposed.dpi;
    Description d = ParseKeywords(keywords, imposed.dpi, ydpi);
    d.dpi = imposed.dpi;
    d.ydpi = ydpi;
    d.mode = imposed.mode;
    return std::unique_ptr<Page>(new Page(std::make_unique<Impl>(std::move(d), imposed)));
}

const Geometry& Page::geometry() const {
    return impl_->g;
}
size_t Page::BytesPerRow() const {
    return impl_->BytesPerRow();
}
bool Page::ReadRows(uint32_t rows, uint8_t* out) {
    return impl_->Read(rows, out);
}
bool Page::ReadRows(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule) {
    return impl_->Read(rows, out, ink, form, rule);
}
bool Page::ReadRows(uint32_t rows, uint8_t* out, uint8_t* ink, uint8_t* form, uint8_t* rule, uint8_t* shade) {
    return impl_->Read(rows, out, ink, form, rule, shade);
}
// When false, ReadRows still fills a requested shade buffer, with 255.
bool Page::HasShade() const {
    return impl_->book != nullptr;
}
// When false, requested mask buffers are filled with zeros.
bool Page::HasMasks() const {
    return impl_->masks;
}
// The largest count ReadRows still accepts; 0 once the page has been read.
uint32_t Page::RowsLeft() const {
    return impl_->g.height - impl_->next;
}
std::string Page::TruthJson() const {
    return impl_->Truth();
}

}  // namespace synth
